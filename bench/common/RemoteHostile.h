#pragma once
// The remote-control server and the preview stream against hostile clients on loopback: idle and
// trickling sockets held and renewed while the page and the status are loaded, silent sockets on
// the preview stream while listeners connect, and the log that refused requests leave. Clients
// bind addresses of their own in 127.0.0.0/8, as computers of a network would come from theirs.
#include "platform/audio/StreamServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench::hostile {

using SteadyClock = std::chrono::steady_clock;

// 127.0.group.host as text.
inline std::string loopback(int group, int host) { return "127.0." + std::to_string(group) + "." + std::to_string(host); }

// A blocking connection from `from` to 127.0.0.1:port with send and receive time-outs; -1 on failure.
inline int connectFrom(int port, const std::string& from, int timeoutMs = 2000)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &src.sin_addr);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One request on a new connection; the reply's status code, 0 when none came.
inline int fetch(int port, const std::string& from, const std::string& request, int timeoutMs = 5000,
                 std::string* whole = nullptr)
{
    const int fd = connectFrom(port, from, timeoutMs);
    if (fd < 0)
        return 0;
    std::string reply;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        char buf[16384];
        for (;;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            reply.append(buf, size_t(n));
        }
    }
    ::close(fd);
    if (whole)
        *whole = reply;
    if (reply.compare(0, 9, "HTTP/1.1 ") != 0 || reply.size() < 12)
        return 0;
    return std::atoi(reply.substr(9, 3).c_str());
}

inline double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// Sockets held against a server and renewed when it closes them: `idle` that send nothing and
// `trickling` that send a request line and then a header line every 2 s, never the end of the head.
// At most perAddress sockets come from one address.
class Holder {
public:
    Holder(int port, int idle, int trickling, int firstGroup, int perAddress = 16)
        : port_(port)
    {
        for (int i = 0; i < idle + trickling; ++i) {
            Sock s;
            s.trickle = i >= idle;
            s.from = loopback(firstGroup + i / perAddress / 250, 1 + (i / perAddress) % 250);
            socks_.push_back(s);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~Holder()
    {
        stop_ = true;
        thread_.join();
        for (Sock& s : socks_)
            if (s.fd >= 0)
                ::close(s.fd);
    }
    // Sockets opened in all, counting renewals.
    long opened() const { return opened_; }
    int held() const { return held_; }

private:
    struct Sock {
        int fd = -1;
        bool trickle = false;
        std::string from;
        int lines = 0;
    };
    void open(Sock& s)
    {
        s.fd = connectFrom(port_, s.from, 500);
        s.lines = 0;
        if (s.fd < 0)
            return;
        ++opened_;
        if (s.trickle && ::send(s.fd, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL) < 0) {
            ::close(s.fd);
            s.fd = -1;
        }
    }
    void run()
    {
        auto nextLine = SteadyClock::now();
        std::vector<pollfd> fds;
        std::vector<Sock*> of;
        while (!stop_) {
            // renew what the server closed, a few hundred at a time
            int renewed = 0;
            for (Sock& s : socks_)
                if (s.fd < 0 && renewed++ < 300 && !stop_)
                    open(s);
            if (SteadyClock::now() >= nextLine) {
                nextLine += std::chrono::seconds(2);
                for (Sock& s : socks_)
                    if (s.fd >= 0 && s.trickle) {
                        const std::string line = "X-Trickle-" + std::to_string(++s.lines) + ": 1\r\n";
                        [[maybe_unused]] ssize_t n = ::send(s.fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                    }
            }
            fds.clear();
            of.clear();
            for (Sock& s : socks_)
                if (s.fd >= 0) {
                    fds.push_back({s.fd, POLLIN, 0});
                    of.push_back(&s);
                }
            held_ = int(fds.size());
            ::poll(fds.data(), nfds_t(fds.size()), 100);
            for (size_t i = 0; i < fds.size(); ++i)
                if (fds[i].revents) {  // any reply or close: the server let go of it
                    ::close(of[i]->fd);
                    of[i]->fd = -1;
                }
        }
    }
    int port_;
    std::vector<Sock> socks_;
    std::atomic<bool> stop_{false};
    std::atomic<long> opened_{0};
    std::atomic<int> held_{0};
    std::thread thread_;
};

struct LoadResult {
    std::vector<double> statusMs, pageMs;
    long errors = 0;
};

// `clients` threads, each from an address of its own, ask for the status and the page in turn,
// a new connection per request, for `seconds`.
inline LoadResult loadStatusAndPage(int port, int clients, double seconds, int group)
{
    LoadResult all;
    std::mutex m;
    const auto until = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            LoadResult mine;
            const std::string from = loopback(group, c + 1);
            for (int i = 0; SteadyClock::now() < until; ++i) {
                const bool status = i % 2 == 0;
                const auto t0 = SteadyClock::now();
                const int code = fetch(port, from,
                                       std::string("GET ") + (status ? "/?action=status" : "/") +
                                           " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
                const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count();
                if (code != 200)
                    ++mine.errors;
                (status ? mine.statusMs : mine.pageMs).push_back(ms);  // a failure counts with its time
            }
            std::lock_guard lock(m);
            all.statusMs.insert(all.statusMs.end(), mine.statusMs.begin(), mine.statusMs.end());
            all.pageMs.insert(all.pageMs.end(), mine.pageMs.begin(), mine.pageMs.end());
            all.errors += mine.errors;
        });
    for (auto& t : threads)
        t.join();
    return all;
}

struct StreamResult {
    int tried = 0;
    int served = 0;
};

// A preview stream server fed 16 kB/s while 64 silent sockets, renewed when closed, sit on it;
// `listeners` listeners connect, 8 at a time, and count as served when the stream starts within 5 s.
inline StreamResult streamUnderSilentSockets(int listeners, int group)
{
    StreamResult r;
    zaudio::StreamServer server;
    zaudio::Err err = zaudio::OK;
    const int port = server.start("127.0.0.1:0", 64000, 64000, err);
    if (port <= 0)
        return r;
    std::atomic<bool> stop{false};
    std::thread feed([&] {
        const std::string chunk(4000, '\x55');
        while (!stop) {
            server.push(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    });
    {
        Holder silent(port, 64, 0, group);
        while (silent.held() < 64)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::atomic<int> next{0}, served{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                for (int i; (i = next++) < listeners;) {
                    const int fd = connectFrom(port, loopback(group + 10, t + 1), 5000);
                    if (fd < 0)
                        continue;
                    const std::string req = "GET / HTTP/1.0\r\n\r\n";
                    std::string got;
                    const auto until = SteadyClock::now() + std::chrono::seconds(5);
                    if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == ssize_t(req.size())) {
                        char buf[8192];
                        while (got.size() < 1024 + 80 && SteadyClock::now() < until) {
                            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                            if (n <= 0)
                                break;
                            got.append(buf, size_t(n));
                        }
                    }
                    ::close(fd);
                    if (got.rfind("HTTP/1.0 200", 0) == 0 && got.size() >= 1024)
                        ++served;
                }
            });
        for (auto& t : threads)
            t.join();
        r.tried = listeners;
        r.served = served;
    }
    stop = true;
    feed.join();
    return r;
}

}  // namespace bench::hostile
