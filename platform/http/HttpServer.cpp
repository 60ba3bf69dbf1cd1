/*
 * Serves HTTP with one front thread that accepts and collects requests and a pool of workers that
 * answer them. The front watches its connections with epoll and passes one on when its request is
 * complete, so a slow sender costs a place but no worker. The worker runs cpp-httplib over the
 * bytes already read, calls the handler, writes one reply and closes. The connection counts, the
 * ready queue and the stop flag are shared under one mutex, while waiting connections belong to
 * the front alone. Stopping joins the threads before the sockets and shared state are released.
 */
#include "platform/http/HttpServer.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>

namespace zhttp {

namespace {

bool equalsNoCase(const std::string& a, const std::string& b)
{
    // The casts below matter: tolower is undefined for a negative char, which a byte above 127 can
    // be.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

std::string Request::param(const std::string& name) const
{
    // A parameter that is absent and one that is present but empty look the same to the caller.
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

std::string Request::header(const std::string& name) const
{
    // Searched in order because the comparison ignores case; the first match wins.
    for (const auto& [k, v] : headers)
        if (equalsNoCase(k, name))
            return v;
    return {};
}

void Response::setHeader(const std::string& name, const std::string& value)
{
    for (auto& h : headers)
        if (equalsNoCase(h.first, name)) {
            // Replaces the value and keeps the first spelling of the name: setting "content-type"
            // after "Content-Type" leaves one header.
            h.second = value;
            return;
        }
    headers.emplace_back(name, value);
}

namespace {

using SteadyClock = std::chrono::steady_clock;

// A head longer than this is handed on as it is: the parser answers 414 or 400.
constexpr size_t kHeadMax = 64 * 1024;

// One client connection, from accept until its request is complete.
struct Conn {
    int fd = -1;
    std::string addr;
    int port = 0;
    std::string in;      // what the client sent so far
    size_t headEnd = 0;  // past the blank line; 0 while the head is incomplete
    size_t need = 0;     // head and body, when the body has a length
    bool chunked = false;
    // The time for the head runs from here, so sending it byte by byte gains a client nothing.
    SteadyClock::time_point accepted;
    // Set once when the head is complete; has no meaning while headEnd is 0.
    SteadyClock::time_point bodyBy;
};

// Waits until an absolute time, so repeated calls share one deadline instead of each getting a
// fresh one. True also comes for an error or a hang-up on the socket; the recv or send that
// follows finds out which.
bool waitFor(int fd, short events, SteadyClock::time_point until)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - SteadyClock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd, events, 0};
        // At most a second per poll, which also keeps a long wait within the int that poll takes.
        const int n = ::poll(&p, 1, int(std::min<long long>(left, 1000)));
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

// The request as the front read it, then the socket up to the request's deadline; the reply is
// written within its own deadline.
class ConnStream : public httplib::Stream {
public:
    // Keeps a reference to the connection, which must outlive the stream. Both deadlines are
    // points in time for the whole exchange, not for a single call.
    ConnStream(const Conn& c, SteadyClock::time_point readBy, SteadyClock::time_point writeBy)
        : c_(c), readBy_(readBy), writeBy_(writeBy)
    {
    }
    bool is_readable() const override { return pos_ < c_.in.size() || waitFor(c_.fd, POLLIN, readBy_); }
    bool is_writable() const override { return waitFor(c_.fd, POLLOUT, writeBy_); }
    ssize_t read(char* ptr, size_t size) override
    {
        // The bytes the front collected come first; a call does not mix them with socket data, so
        // it may return less than was asked for. After them 0 means the client closed and -1 an
        // error or a passed deadline.
        if (pos_ < c_.in.size()) {
            const size_t n = std::min(size, c_.in.size() - pos_);
            std::memcpy(ptr, c_.in.data() + pos_, n);
            pos_ += n;
            return ssize_t(n);
        }
        for (;;) {
            const ssize_t n = ::recv(c_.fd, ptr, size, 0);
            if (n >= 0)
                return n;
            if (errno == EINTR)
                continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(c_.fd, POLLIN, readBy_))
                return -1;
        }
    }
    // Sends everything or returns -1; a partial count is not reported. The socket does not block,
    // so a full send buffer leads to a wait for room until writeBy_.
    ssize_t write(const char* ptr, size_t size) override
    {
        size_t done = 0;
        while (done < size) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE
            // could end the process.
            const ssize_t n = ::send(c_.fd, ptr + done, size - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if ((n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(c_.fd, POLLOUT, writeBy_))
                return -1;
        }
        return ssize_t(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        ip = c_.addr;
        port = c_.port;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage sa{};
        socklen_t len = sizeof sa;
        ip.clear();
        port = 0;
        if (::getsockname(c_.fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
            addressOf(sa, ip, port);
    }
    socket_t socket() const override { return c_.fd; }

    // For a family other than IPv4 and IPv6 the address becomes empty and the port keeps its old
    // value, so callers set it beforehand.
    static void addressOf(const sockaddr_storage& sa, std::string& ip, int& port)
    {
        char buf[INET6_ADDRSTRLEN] = {};
        if (sa.ss_family == AF_INET) {
            const auto* a = reinterpret_cast<const sockaddr_in*>(&sa);
            ::inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
            port = ntohs(a->sin_port);
        } else if (sa.ss_family == AF_INET6) {
            const auto* a = reinterpret_cast<const sockaddr_in6*>(&sa);
            ::inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
            port = ntohs(a->sin6_port);
        }
        ip = buf;
    }

private:
    const Conn& c_;
    size_t pos_ = 0;
    SteadyClock::time_point readBy_, writeBy_;
};

// cpp-httplib's parser and reply writer over a stream of ours.
class Engine : public httplib::Server {
public:
    void serve(httplib::Stream& s)
    {
        bool closed = false;
        // The true asks for the connection to be closed after this reply, so a connection carries
        // one request. That matches the worker, which closes the socket afterwards.
        process_request(s, true, closed, nullptr);
    }
};

// The value of a header in a request head, empty when absent (the first one).
std::string headerIn(const std::string& head, const char* name)
{
    const size_t len = std::strlen(name);
    // The search starts at the end of the request line, so that line is not taken for a header.
    size_t pos = head.find("\r\n");
    while (pos != std::string::npos && pos + 2 < head.size()) {
        const size_t line = pos + 2;
        const size_t end = head.find("\r\n", line);
        if (end == std::string::npos || end == line)
            break;
        // The length test comes first, so that the colon is looked up inside this line. For
        // "Content-Length: 12" the colon is at 14 and the value starts at 16.
        if (end - line > len && head[line + len] == ':' && equalsNoCase(head.substr(line, len), name)) {
            size_t v = line + len + 1;
            while (v < end && (head[v] == ' ' || head[v] == '\t'))
                ++v;
            return head.substr(v, end - v);
        }
        pos = end;
    }
    return {};
}

}  // namespace

// A connection moves from waiting to ready to a worker, and exactly one of them owns it at a time.
// It stays in the counts until it is closed, whichever stage it is in.
struct Server::Impl {
    Engine engine;
    Options o;
    DropHandler onDrop;
    int listenFd = -1;
    int epollFd = -1;
    // An eventfd in the epoll set; writing to it makes the front notice a stop without waiting for
    // its timeout.
    int wakeFd = -1;
    std::thread front;
    std::vector<std::thread> workers;

    std::mutex m;  // the counts, the ready queue, stopping
    std::condition_variable cv;
    std::deque<std::unique_ptr<Conn>> ready;
    // Open connections by client address, counted from accept to close.
    std::map<std::string, int> perAddress;
    int total = 0;
    bool stopping = false;

    std::map<int, std::unique_ptr<Conn>> waiting;  // the front thread's own
    // The zero time point means that accepting is not paused.
    SteadyClock::time_point acceptPausedUntil{};

    // Closes only the server's own descriptors, also after a start that failed half way; client
    // sockets are closed by the threads and by stop().
    ~Impl()
    {
        for (int fd : {listenFd, epollFd, wakeFd})
            if (fd >= 0)
                ::close(fd);
    }

    // Called by the front without m held. The handler runs on the front thread, so accepting and
    // reading wait until it returns.
    void drop(Drop why, const std::string& addr)
    {
        if (onDrop)
            onDrop(why, addr);
    }

    // Under m.
    void releaseLocked(const std::string& addr)
    {
        // An address without connections is erased, so the map does not grow with every client
        // ever seen.
        auto it = perAddress.find(addr);
        if (it != perAddress.end() && --it->second <= 0)
            perAddress.erase(it);
        --total;
    }

    // Takes m itself, so the caller must not hold it. The descriptor number may be reused at once,
    // so the Conn must not be used afterwards.
    void closeConn(Conn& c)
    {
        ::shutdown(c.fd, SHUT_RDWR);
        ::close(c.fd);
        std::lock_guard lock(m);
        releaseLocked(c.addr);
    }

    // Front thread: a waiting connection closed (its request never came, or it hung up).
    void closeWaiting(int fd, const char* reply = nullptr)
    {
        auto it = waiting.find(fd);
        if (it == waiting.end())
            return;
        if (reply) {
            // The front must not wait for a client: a reply that does not fit into the send buffer
            // at once is given up.
            [[maybe_unused]] ssize_t n = ::send(fd, reply, std::strlen(reply), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        ::epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
        closeConn(*it->second);
        waiting.erase(it);
    }

    // The waiting connection to give up when the server is full: one that has sent nothing yet,
    // the oldest first, else the oldest with an unfinished head. -1: none.
    int victim() const
    {
        // Connections with a complete head are passed over. With one that sent half a head 9 s ago
        // and a silent one from 1 s ago, the silent one is chosen.
        int best = -1;
        bool bestSilent = false;
        SteadyClock::time_point bestAt{};
        for (const auto& [fd, c] : waiting) {
            if (c->headEnd)
                continue;
            const bool silent = c->in.empty();
            if (best < 0 || (silent && !bestSilent) || (silent == bestSilent && c->accepted < bestAt)) {
                best = fd;
                bestSilent = silent;
                bestAt = c->accepted;
            }
        }
        return best;
    }

    // Accepts until the kernel's queue is empty, which ends the loop through EAGAIN.
    void acceptAll()
    {
        for (;;) {
            sockaddr_storage sa{};
            socklen_t len = sizeof sa;
            const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // out of descriptors: make room, or wait a moment rather than spin
                    const int v = victim();
                    if (v >= 0) {
                        drop(Drop::ServerFull, waiting[v]->addr);
                        closeWaiting(v);
                        // Tries again with the freed descriptor. Each round shrinks waiting, so
                        // this ends when no victim is left.
                        continue;
                    }
                    pauseAccept();
                }
                return;
            }
            auto c = std::make_unique<Conn>();
            c->fd = fd;
            c->accepted = SteadyClock::now();
            ConnStream::addressOf(sa, c->addr, c->port);
            bool refuse = false, full = false;
            {
                // Locked because the workers lower the counts. The limit per address is tested
                // first: a client over its own limit must not push out someone else's connection.
                std::lock_guard lock(m);
                auto it = perAddress.find(c->addr);
                refuse = it != perAddress.end() && it->second >= o.maxPerAddress;
                full = !refuse && total >= o.maxConnections;
            }
            if (!refuse && full) {
                const int v = victim();
                // Closing the victim lowers total by one and the newcomer raises it again, so the
                // limit holds. Without a victim the newcomer is closed without a reply.
                if (v >= 0) {
                    drop(Drop::ServerFull, waiting[v]->addr);
                    closeWaiting(v);
                } else {
                    drop(Drop::ServerFull, c->addr);
                    ::close(fd);
                    continue;
                }
            }
            if (refuse) {
                drop(Drop::TooManyFromAddress, c->addr);
                ::close(fd);
                continue;
            }
            {
                std::lock_guard lock(m);
                ++perAddress[c->addr];
                ++total;
            }
            int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            epoll_event ev{};
            ev.events = EPOLLIN | EPOLLRDHUP;
            ev.data.fd = fd;
            ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev);
            // Being in the epoll set before this is no race: the thread that fills the map is also
            // the one that handles the events.
            waiting[fd] = std::move(c);
        }
    }

    // With no events set the listening socket stays in the set but is silent, while clients queue
    // in the kernel. Otherwise epoll would report it at once again and the front would spin.
    // sweep() switches it back on.
    void pauseAccept()
    {
        acceptPausedUntil = SteadyClock::now() + std::chrono::milliseconds(100);
        epoll_event ev{};
        ev.data.fd = listenFd;
        ::epoll_ctl(epollFd, EPOLL_CTL_MOD, listenFd, &ev);
    }

    // Leaves the epoll set before it is queued: from then on a worker may close the descriptor,
    // and its number can come back with a new client. A reference to the Conn held by the caller
    // is no longer the front's to use.
    void handOver(int fd)
    {
        auto it = waiting.find(fd);
        ::epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
        {
            std::lock_guard lock(m);
            ready.push_back(std::move(it->second));
        }
        waiting.erase(it);
        cv.notify_one();
    }

    // Reads what the client sent; a complete request goes to the pool.
    void readConn(int fd)
    {
        Conn& c = *waiting.at(fd);
        char buf[16384];
        bool ended = false;  // hung up, or half-closed after its request
        for (;;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            if (n <= 0) {
                ended = true;
                break;
            }
            c.in.append(buf, size_t(n));
            // Bounds what one connection can keep in memory; the rest stays in the kernel.
            if (c.in.size() > kHeadMax + o.maxBodyBytes)
                break;
        }
        if (!c.headEnd) {
            const size_t end = c.in.find("\r\n\r\n");
            if (end == std::string::npos) {
                // headEnd stays 0 here, which tells the worker to keep to the head's deadline.
                if (c.in.size() > kHeadMax)
                    handOver(fd);
                else if (ended)
                    closeWaiting(fd);
                return;
            }
            // For "GET / HTTP/1.1" and a blank line the end is found at 14, so headEnd is 18.
            c.headEnd = end + 4;
            c.need = c.headEnd;
            c.bodyBy = SteadyClock::now() + std::chrono::milliseconds(o.bodyTimeoutMs);
            const std::string head = c.in.substr(0, c.headEnd);
            c.chunked = !headerIn(head, "Transfer-Encoding").empty();
            const std::string length = headerIn(head, "Content-Length");
            // At most 11 digits and nothing else, so stoull can neither overflow nor throw. Any
            // other length leaves need at the head's end, and the parser deals with it.
            if (!c.chunked && !length.empty() && length.size() < 12 &&
                length.find_first_not_of("0123456789") == std::string::npos) {
                const size_t body = size_t(std::stoull(length));
                // A 120-byte head with a length of 30 is complete at 150 bytes.
                if (body <= o.maxBodyBytes)  // a longer one is refused by the parser without reading it
                    c.need += body;
            }
        }
        // For a chunked body only the last five bytes are compared with the closing chunk; the
        // chunks are not parsed here. If the parser wants more, ConnStream goes on reading from
        // the socket. A chunked body over the limit is passed on as well, so that it does not wait
        // for its end.
        const bool complete =
            c.chunked ? (c.in.size() >= c.headEnd + 5 && c.in.compare(c.in.size() - 5, 5, "0\r\n\r\n") == 0) ||
                            c.in.size() > c.headEnd + o.maxBodyBytes
                      : c.in.size() >= c.need;
        // a client that hung up mid-body still gets its answer from the parser (400)
        if (complete || ended)
            handOver(fd);
    }

    // Closes what is past its deadline and ends a pause in accepting. Late connections are
    // collected first, because closeWaiting erases from the map that is being walked.
    void sweep()
    {
        const auto now = SteadyClock::now();
        static const char kTimeout[] = "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
        std::vector<std::pair<int, Drop>> late;
        for (const auto& [fd, c] : waiting) {
            if (!c->headEnd && now - c->accepted > std::chrono::milliseconds(o.headTimeoutMs))
                late.emplace_back(fd, Drop::HeadTimeout);
            else if (c->headEnd && now > c->bodyBy)
                late.emplace_back(fd, Drop::BodyTimeout);
        }
        for (const auto& [fd, why] : late) {
            // The address is reported before the close, which destroys the string.
            drop(why, waiting[fd]->addr);
            closeWaiting(fd, kTimeout);
        }
        if (acceptPausedUntil != SteadyClock::time_point{} && now >= acceptPausedUntil) {
            acceptPausedUntil = {};
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = listenFd;
            ::epoll_ctl(epollFd, EPOLL_CTL_MOD, listenFd, &ev);
        }
    }

    void runFront()
    {
        epoll_event events[128];
        auto nextSweep = SteadyClock::now();
        for (;;) {
            // The timeout keeps the sweep going when there is no traffic. More than 128 ready
            // descriptors are not lost; the next round reports them.
            const int n = ::epoll_wait(epollFd, events, 128, 100);
            if (n < 0 && errno != EINTR)
                break;
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                if (fd == wakeFd) {
                    std::lock_guard lock(m);
                    if (stopping) {
                        closeAllWaiting();
                        return;
                    }
                } else if (fd == listenFd) {
                    // This may close a connection that has an event later in the same batch. The
                    // lookup below skips it, or, if a new client got the number, readConn finds
                    // nothing to read and keeps waiting.
                    acceptAll();
                } else if (waiting.count(fd)) {
                    readConn(fd);
                }
            }
            // Tested after each batch, so steady traffic cannot put off the deadlines; they are
            // checked at most about ten times a second.
            if (SteadyClock::now() >= nextSweep) {
                sweep();
                nextSweep = SteadyClock::now() + std::chrono::milliseconds(100);
            }
        }
        std::lock_guard lock(m);
        closeAllWaiting();
    }

    // Under m, front thread.
    void closeAllWaiting()
    {
        // Does not go through closeConn, which would lock m a second time.
        for (auto& [fd, c] : waiting) {
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
            releaseLocked(c->addr);
        }
        waiting.clear();
    }

    void runWorker()
    {
        for (;;) {
            std::unique_ptr<Conn> c;
            {
                std::unique_lock lock(m);
                // Stopping comes before queued work: requests still in ready are not answered, and
                // stop() closes them.
                cv.wait(lock, [&] { return stopping || !ready.empty(); });
                if (stopping)
                    return;
                c = std::move(ready.front());
                ready.pop_front();
            }
            const auto readBy = c->headEnd ? c->bodyBy : c->accepted + std::chrono::milliseconds(o.headTimeoutMs);
            // The write deadline starts before the request is parsed, so the time spent in the
            // handler counts towards it.
            ConnStream stream(*c, readBy, SteadyClock::now() + std::chrono::seconds(o.writeTimeoutSec));
            try {
                engine.serve(stream);
            } catch (...) {
                // the parser's own errors end this connection only
            }
            closeConn(*c);
        }
    }
};

Server::Server() = default;

// The routes capture this, so the workers must have ended before the members go.
Server::~Server() { stop(); }

bool Server::start(QString* error)
{
    // Keeps start and stop from overlapping. When already listening, nothing changes, and new
    // options wait for the next start.
    std::lock_guard lock(lifecycle_);
    if (listening_.load())
        return true;
    // Built aside and moved to impl_ only when everything is set up: an early return destroys it
    // and closes what it had opened.
    auto impl = std::make_unique<Impl>();
    auto& svr = impl->engine;
    const Options o = options_;
    impl->o = o;
    impl->onDrop = onDrop_;
    svr.set_payload_max_length(o.maxBodyBytes);

    // Runs on the worker threads, so handler_ can be called by several at once when there is more
    // than one worker.
    auto serve = [this](const httplib::Request& hreq, httplib::Response& hres) {
        Request req;
        req.method = hreq.method;
        req.path = hreq.path;
        req.params.insert(hreq.params.begin(), hreq.params.end());
        req.headers.insert(hreq.headers.begin(), hreq.headers.end());
        req.remoteAddr = hreq.remote_addr;
        Response res;
        if (handler_)
            handler_(req, res);
        hres.status = res.status;
        for (const auto& [k, v] : res.headers)
            hres.set_header(k, v);
        // set_content also sets the Content-Type header, so a body without a type is moved in
        // directly.
        if (!res.contentType.empty())
            hres.set_content(std::move(res.body), res.contentType);
        else
            hres.body = std::move(res.body);
    };
    svr.Get(".*", serve);
    svr.Post(".*", serve);
    svr.Options(".*", serve);
    // An exception from the handler lands here: its text goes to onError_, and the client gets a
    // bare 500.
    svr.set_exception_handler([this](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        QString message = QStringLiteral("unknown error");
        try {
            if (ep)
                std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            message = QString::fromUtf8(e.what());
        } catch (...) {
        }
        if (onError_)
            onError_(message);
        res.status = 500;
        res.body.clear();
    });

    auto fail = [&](int err) {
        if (error)
            *error = err ? QString::fromLocal8Bit(std::strerror(err)) : QStringLiteral("bind failed");
        return false;
    };
    sockaddr_storage sa{};
    socklen_t saLen = 0;
    // Only literal addresses are taken, IPv4 tried before IPv6; a host name such as localhost ends
    // in EINVAL.
    if (auto* v4 = reinterpret_cast<sockaddr_in*>(&sa); ::inet_pton(AF_INET, o.host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(uint16_t(port_));
        saLen = sizeof(sockaddr_in);
    } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&sa); ::inet_pton(AF_INET6, o.host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(uint16_t(port_));
        saLen = sizeof(sockaddr_in6);
    } else {
        return fail(EINVAL);
    }
    // The cast to 16 bits above would turn 70000 into 4464, so the range is checked before
    // anything is bound.
    if (port_ < 0 || port_ > 65535)
        return fail(EINVAL);
    const int fd = ::socket(sa.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(errno);
    impl->listenFd = fd;
    // SO_REUSEADDR only: with SO_REUSEPORT a second program could bind the same port and share
    // its connections instead of being told the port is taken.
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // A burst of phones and pollers must not overflow the kernel's queue: each refused handshake
    // costs its client a second.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), saLen) != 0 || ::listen(fd, o.backlog) != 0)
        return fail(errno);
    // Asks the kernel for the port, because with port 0 it chose one itself.
    sockaddr_storage bound{};
    socklen_t boundLen = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLen);
    std::string ignored;
    int boundPort = 0;
    ConnStream::addressOf(bound, ignored, boundPort);
    impl->epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    impl->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl->epollFd < 0 || impl->wakeFd < 0)
        return fail(errno);
    for (int watched : {fd, impl->wakeFd}) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = watched;
        ::epoll_ctl(impl->epollFd, EPOLL_CTL_ADD, watched, &ev);
    }
    boundPort_ = boundPort;
    impl_ = std::move(impl);
    // The threads use this pointer; moving the unique_ptr did not move the object, and stop()
    // joins them before it is freed.
    Impl* raw = impl_.get();
    // At least one worker, or complete requests would stay in the queue.
    for (int i = 0; i < std::max(1, o.threads); ++i)
        raw->workers.emplace_back([raw] { raw->runWorker(); });
    raw->front = std::thread([raw] { raw->runFront(); });
    listening_ = true;
    return true;
}

// Must not be called from a handler, whose thread would then be joining itself. Without a running
// server it only resets the state.
void Server::stop()
{
    std::lock_guard lock(lifecycle_);
    if (impl_) {
        {
            // Set under m, so that a worker between testing the condition and going to sleep
            // cannot miss the wake-up.
            std::lock_guard l(impl_->m);
            impl_->stopping = true;
        }
        impl_->cv.notify_all();
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(impl_->wakeFd, &one, sizeof one);
        if (impl_->front.joinable())
            impl_->front.join();
        // Waits for requests in progress to finish their handler and reply.
        for (auto& t : impl_->workers)
            t.join();
        // No thread is left, so no lock is needed; the counts are not lowered because they go with
        // Impl.
        for (auto& c : impl_->ready) {
            ::shutdown(c->fd, SHUT_RDWR);
            ::close(c->fd);
        }
        impl_->ready.clear();
    }
    listening_ = false;
    boundPort_ = 0;
    impl_.reset();
}

}  // namespace zhttp
