// The remote-control server against clients that hold connections without finishing a request,
// many connections from one address, and requests from plain scripts; real sockets on loopback.
#include "WebHarness.h"
#include "support/Hung.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace {

// A connection to 127.0.0.1:port from the loopback address `from`; -1 when refused.
int connectFrom(int port, const char* from = "127.0.0.1")
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &src.sin_addr);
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

// Waits for the server to close the connection: true on end of stream or reset within ms.
bool closedByServer(int fd, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buf[512];
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return true;
    }
    return false;
}

// The whole reply to a raw request, read until the server closes.
std::string exchange(int fd, const std::string& request)
{
    if (fd < 0 || ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
        return {};
    std::string reply;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0)
            break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        reply.append(buf, size_t(n));
    }
    return reply;
}

}  // namespace

class SlowClients : public WebFixture {
protected:
    void configure() override
    {
        writeFile("Web/index.html", "<html>index</html>");
        auto o = WebDataModule->IdHTTPServer.options();
        o.headTimeoutMs = headTimeoutMs;
        WebDataModule->IdHTTPServer.setOptions(o);
    }
    void TearDown() override
    {
        for (int fd : held)
            ::close(fd);
        WebFixture::TearDown();
    }
    // A raw request on another thread while this one runs the main loop (nextTrack needs it).
    std::string raw(const std::string& request, const char* from = "127.0.0.1")
    {
        auto fut = std::async(std::launch::async, [&] {
            const int fd = connectFrom(port, from);
            std::string r = exchange(fd, request);
            if (fd >= 0)
                ::close(fd);
            return r;
        });
        while (fut.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return fut.get();
    }
    int headTimeoutMs = 1000;
    std::vector<int> held;
};

TEST_F(SlowClients, AScriptWithoutHostOriginOrRefererIsServed)
{
    const std::string reply = raw("GET /?action=nextTrack HTTP/1.0\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
    EXPECT_NE(reply.find("трек переключен"), std::string::npos);
    EXPECT_EQ(remote->playCalls.size(), 1u);
    // a request in several pieces and a form body that comes after the head
    const std::string body = "action=status";
    EXPECT_NE(raw("POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body)
                  .find("currentLabel"),
              std::string::npos);
}

TEST_F(SlowClients, AHeadThatTricklesInIsCutAtItsDeadlineAndOthersAreServedMeanwhile)
{
    const int slow = connectFrom(port);
    ASSERT_GE(slow, 0);
    held.push_back(slow);
    ASSERT_GT(::send(slow, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL), 0);
    // one header line now and then, never the blank line
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        for (int i = 0; !stop && i < 400; ++i) {
            const std::string line = "X-Slow-" + std::to_string(i) + ": 1\r\n";
            if (::send(slow, line.data(), line.size(), MSG_NOSIGNAL) < 0)
                return;
            // The next line follows a moment later, unless the server has closed by then.
            pollfd closing{slow, POLLIN | POLLRDHUP, 0};
            if (::poll(&closing, 1, 50) > 0)
                return;
        }
    });
    EXPECT_EQ(raw("GET /?action=status HTTP/1.0\r\n\r\n").rfind("HTTP/1.1 200", 0), 0u);
    const bool closed = closedByServer(slow, kHungMs);
    stop = true;
    trickle.join();
    EXPECT_TRUE(closed);
    WebDataModule->flushRefusedLog();
    EXPECT_TRUE(logText().contains("web: закрыто: запрос не пришёл за отведённое время: 1 за "));
}

// Nothing here may be closed by the head deadline.
class SlowClientsWithoutDeadline : public SlowClients {
protected:
    SlowClientsWithoutDeadline() { headTimeoutMs = 60000; }
};

TEST_F(SlowClientsWithoutDeadline, OneAddressHoldsAtMostSixteenConnectionsOthersAreServed)
{
    for (int i = 0; i < 16; ++i) {
        const int fd = connectFrom(port, "127.0.0.3");
        ASSERT_GE(fd, 0);
        held.push_back(fd);
    }
    const int extra = connectFrom(port, "127.0.0.3");
    ASSERT_GE(extra, 0);
    held.push_back(extra);
    EXPECT_TRUE(closedByServer(extra, kHungMs));
    for (size_t i = 0; i + 1 < held.size(); ++i) {
        pollfd p{held[i], POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 0), 0) << "a connection within the cap was closed";
    }
    // another address is served, and so is this one once a connection of its own ends
    EXPECT_EQ(raw("GET / HTTP/1.0\r\n\r\n", "127.0.0.4").rfind("HTTP/1.1 200", 0), 0u);
    ::close(held[0]);
    held.erase(held.begin());
    std::string reply;
    for (int i = 0; i < 100 && reply.rfind("HTTP/1.1 200", 0) != 0; ++i)
        reply = raw("GET / HTTP/1.0\r\n\r\n", "127.0.0.3");  // the server sees the close a moment later
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u);
}

TEST_F(SlowClients, RefusedRequestsAreCountedInOneLogLine)
{
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(raw("GET /?action=nextTrack HTTP/1.0\r\nReferer: http://evil.example/\r\n\r\n").rfind("HTTP/1.1 403", 0), 0u);
    EXPECT_TRUE(remote->playCalls.empty());
    WebDataModule->flushRefusedLog();
    const QString log = logText();
    EXPECT_EQ(log.count("со страницы другого сайта"), 1);
    EXPECT_TRUE(log.contains("web: отказано: nextTrack со страницы другого сайта: 200 за минуту, последний: http://evil.example/"));
}
