/*
 * Serves a live mp3 stream over HTTP to many listeners from one thread built around poll. push,
 * called from another thread, adds bytes to a backlog of recent audio and to each listener's
 * queue, then wakes the server thread, which does the socket work: it accepts, reads requests,
 * sends the queues and closes. The mutex mx covers what both threads touch. A connection is given
 * up by setting its drop flag, and the thread closes it at the start of a later pass, so its list
 * of clients changes at known points only.
 */
#include "platform/audio/StreamServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zaudio {

namespace {

// Bytes a request may reach without its blank line before the connection is dropped.
constexpr size_t kMaxRequest = 8192;
constexpr size_t kMaxListeners = 64;
// Connections that have not sent their request yet are counted apart: they never take a
// listener's place, and when there are this many the oldest goes for the new one.
constexpr size_t kMaxPending = 256;

// There is no Content-Length, so the body lasts until the connection closes, which is what an
// endless stream needs.
const char kReply[] =
    "HTTP/1.0 200 OK\r\n"
    "Content-Type: audio/mpeg\r\n"
    "Cache-Control: no-cache\r\n"
    "Connection: close\r\n"
    "\r\n";

// Adds the flag to those already set. The sockets are read and written while mx is held, so a
// blocking call would stall push as well.
void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK); }

// "8089" or "address:port"; false when the text is not that.
bool parsePortText(const std::string& text, in_addr& addr, int& port)
{
    std::string host, p = text;
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        host = text.substr(0, colon);
        p = text.substr(colon + 1);
    }
    // Five digits at most keep atoi within int; "99999" gets through here and is refused by the
    // range check. Port 0 is valid and lets the system choose.
    if (p.empty() || p.find_first_not_of("0123456789") != std::string::npos || p.size() > 5)
        return false;
    port = std::atoi(p.c_str());
    if (port > 65535)
        return false;
    // The default for a bare port: all interfaces. A host part has to be a numeric IPv4 address,
    // as inet_pton resolves no names.
    addr.s_addr = htonl(INADDR_ANY);
    return host.empty() || ::inet_pton(AF_INET, host.c_str(), &addr) == 1;
}

// One connection, first collecting its request and then streaming. It does not own fd in the C++
// sense: destroying or moving a Client closes nothing, so whoever erases one has to close the
// descriptor first.
struct Client {
    int fd = -1;
    std::string request;  // until the blank line
    bool streaming = false;
    std::string out;      // bytes not yet written
    // Set under mx by either thread; the closing itself is left to run.
    bool drop = false;
    std::chrono::steady_clock::time_point accepted = std::chrono::steady_clock::now();
};

}  // namespace

struct StreamServer::Impl {
    int listenFd = -1;
    // An eventfd polled beside the sockets, so that push and the destructor can interrupt the
    // wait.
    int wakeFd = -1;
    int port = 0;
    size_t bufferBytes = 0;
    size_t burstBytes = 0;
    // A connection that has not sent its whole request by then is closed: silent ones would
    // otherwise hold every slot for ever.
    std::chrono::milliseconds requestTimeout{2000};
    std::thread thread;
    bool stop = false;

    mutable std::mutex mx;  // burst, clients' out queues and flags, stop
    // The newest burstBytes of the stream, given to a new listener at once so that playback can
    // begin without waiting.
    std::string burst;
    std::vector<Client> clients;

    // The thread has to be gone before the descriptors are closed, as it polls them without a
    // lock. Without the wake it would notice stop only when poll times out, up to 500 ms later.
    ~Impl()
    {
        {
            std::lock_guard<std::mutex> lock(mx);
            stop = true;
        }
        wake();
        if (thread.joinable())
            thread.join();
        for (Client& c : clients)
            ::close(c.fd);
        if (listenFd >= 0)
            ::close(listenFd);
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    void wake() const
    {
        if (wakeFd >= 0) {
            const uint64_t one = 1;
            // The result can be ignored: the write would fail for a full counter, and then the
            // descriptor is readable already.
            [[maybe_unused]] ssize_t r = ::write(wakeFd, &one, sizeof one);
        }
    }

    void push(const uint8_t* data, size_t len)
    {
        {
            std::lock_guard<std::mutex> lock(mx);
            burst.append(reinterpret_cast<const char*>(data), len);
            // Cuts from the front: with burstBytes 1000, 900 bytes held and 300 added, the oldest
            // 200 go. A size of 0 keeps no backlog.
            if (burst.size() > burstBytes)
                burst.erase(0, burst.size() - burstBytes);
            for (Client& c : clients) {
                if (!c.streaming || c.drop)
                    continue;
                c.out.append(reinterpret_cast<const char*>(data), len);
                // The reply and burst queued at the start count here too while unsent, so
                // bufferBytes has to leave room for them.
                if (c.out.size() > bufferBytes)
                    c.drop = true;  // this listener cannot keep up
            }
        }
        wake();
    }

    // Under mx.
    size_t count(bool streaming) const
    {
        // Dropped connections are left out, so their places are free at once, before the sockets
        // are closed.
        return size_t(std::count_if(clients.begin(), clients.end(),
                                    [streaming](const Client& c) { return c.streaming == streaming && !c.drop; }));
    }

    // Takes mx itself, so it must be called without it. It runs after the client loop in run,
    // because a client added earlier would have no entry in fds.
    void acceptAll()
    {
        for (;;) {
            // The listening socket is non-blocking, so this fails once the queue of waiting
            // connections is empty, which ends the loop.
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            std::lock_guard<std::mutex> lock(mx);
            if (count(false) >= kMaxPending) {
                auto oldest = clients.end();
                for (auto it = clients.begin(); it != clients.end(); ++it)
                    if (!it->streaming && !it->drop && (oldest == clients.end() || it->accepted < oldest->accepted))
                        oldest = it;
                if (oldest != clients.end())
                    oldest->drop = true;
            }
            // On Linux an accepted socket does not inherit the listener's non-blocking flag.
            setNonBlocking(fd);
            Client c;
            c.fd = fd;
            clients.push_back(std::move(c));
        }
    }

    // Reads the request; the blank line starts the stream with the burst. Under mx.
    void readRequest(Client& c)
    {
        char buf[1024];
        for (;;) {
            // Reads until the socket is empty. Bytes sent after the request are consumed too, or
            // poll would keep reporting them.
            const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                c.drop = true;
                return;
            }
            if (n < 0)
                break;
            if (c.streaming)
                continue;  // whatever a listener sends later is ignored
            c.request.append(buf, size_t(n));
            // The request may arrive in pieces, so the search covers all that was collected. Bare
            // line feeds are accepted as well as CR LF.
            if (c.request.find("\r\n\r\n") != std::string::npos || c.request.find("\n\n") != std::string::npos) {
                // every listener's place is taken: this one is turned away
                if (c.request.compare(0, 4, "GET ") != 0 || count(true) >= kMaxListeners) {
                    c.drop = true;
                    return;
                }
                c.streaming = true;
                c.request.clear();
                // Done under the same lock as push, so the next bytes pushed follow the burst with
                // no gap and no repeat.
                c.out = std::string(kReply) + burst;
            } else if (c.request.size() > kMaxRequest) {
                c.drop = true;
                return;
            }
        }
    }

    // Under mx.
    void writeOut(Client& c)
    {
        while (!c.out.empty()) {
            // A send may take only part of the queue; the rest stays in out and run asks for
            // POLLOUT. MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that
            // could end the process.
            const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    c.drop = true;
                return;
            }
            c.out.erase(0, size_t(n));
        }
    }

    // Each pass closes what was dropped, builds the poll list, waits without the lock and then
    // serves what is ready. Entry 0 is the listener, entry 1 the wake descriptor, and client i
    // sits at entry i + 2.
    void run()
    {
        std::vector<pollfd> fds;
        for (;;) {
            fds.clear();
            fds.push_back({listenFd, POLLIN, 0});
            fds.push_back({wakeFd, POLLIN, 0});
            {
                std::lock_guard<std::mutex> lock(mx);
                if (stop)
                    return;
                // closing happens here only, so the indexes below stay valid
                const auto now = std::chrono::steady_clock::now();
                for (auto it = clients.begin(); it != clients.end();) {
                    if (!it->streaming && now - it->accepted > requestTimeout)
                        it->drop = true;
                    if (it->drop) {
                        ::close(it->fd);
                        it = clients.erase(it);
                    } else {
                        ++it;
                    }
                }
                // POLLOUT is asked for only with bytes waiting: an idle socket is nearly always
                // writable, and poll would return at once over and over.
                for (const Client& c : clients)
                    fds.push_back({c.fd, short(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
            }
            // The 500 ms limit keeps the request timeout running when nothing happens, so with the
            // default a silent connection goes after about 2 to 2.5 seconds. An interrupted wait
            // leaves revents at 0, and the pass does nothing.
            if (::poll(fds.data(), nfds_t(fds.size()), 500) < 0 && errno != EINTR)
                return;
            if (fds[1].revents & POLLIN) {
                uint64_t v;
                // Resets the counter, however many wakes it gathered; left unread, it would make
                // the next poll return immediately.
                [[maybe_unused]] ssize_t r = ::read(wakeFd, &v, sizeof v);
            }
            std::unique_lock<std::mutex> lock(mx);  // sockets are non-blocking: held briefly
            for (size_t i = 2; i < fds.size(); ++i) {
                Client& c = clients[i - 2];
                if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL))
                    c.drop = true;
                if (fds[i].revents & POLLIN)
                    readRequest(c);
                // Tried without looking at POLLOUT, since push may have queued bytes after the
                // list was built. A full socket just reports EAGAIN.
                if (!c.drop)
                    writeOut(c);
            }
            lock.unlock();
            if (fds[0].revents & POLLIN)
                acceptAll();
        }
    }
};

StreamServer::StreamServer() : d(std::make_unique<Impl>()) {}

StreamServer::~StreamServer() = default;

// Returns the port in use, or 0 with the reason in err. Once it has succeeded, another call is
// refused as a bad parameter.
int StreamServer::start(const std::string& portText, int bufferBytes, int burstBytes, Err& err)
{
    in_addr addr{};
    int port = 0;
    if (d->listenFd >= 0 || bufferBytes <= 0 || burstBytes < 0 || !parsePortText(portText, addr, port)) {
        err = ERR_ILLPARAM;
        return 0;
    }
    d->bufferBytes = size_t(bufferBytes);
    d->burstBytes = size_t(burstBytes);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        err = ERR_UNKNOWN;
        return 0;
    }
    // Lets a restarted server bind its port while old connections still linger in TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = addr;
    sa.sin_port = htons(uint16_t(port));
    socklen_t len = sizeof sa;
    // getsockname writes the real port into sa, which matters when port 0 was asked for.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        ::close(fd);
        err = ERR_START;  // the port is taken or not ours to use
        return 0;
    }
    setNonBlocking(fd);
    // These members are filled in before the thread starts, as run reads the descriptors without
    // the lock.
    d->listenFd = fd;
    d->port = ntohs(sa.sin_port);
    d->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    d->thread = std::thread([this] { d->run(); });
    err = OK;
    return ntohs(sa.sin_port);
}

void StreamServer::push(const uint8_t* data, size_t len) { d->push(data, len); }

// Only the backlog is emptied. Connected listeners keep their queues and play on into the new
// source.
void StreamServer::newSource()
{
    std::lock_guard<std::mutex> lock(d->mx);
    d->burst.clear();
}

int StreamServer::port() const { return d->port; }

// Applies to connections already waiting too, from the next pass of run, since their age is
// measured from when they were accepted.
void StreamServer::setRequestTimeout(int ms)
{
    std::lock_guard<std::mutex> lock(d->mx);
    d->requestTimeout = std::chrono::milliseconds(ms);
}

// Counts a dropped listener until run has closed it, unlike the count used for the limits.
int StreamServer::clientCount() const
{
    std::lock_guard<std::mutex> lock(d->mx);
    return int(std::count_if(d->clients.begin(), d->clients.end(), [](const Client& c) { return c.streaming; }));
}

}  // namespace zaudio
