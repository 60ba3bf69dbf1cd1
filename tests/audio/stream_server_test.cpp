/*
 * Exercises StreamServer as a real HTTP client would, over loopback sockets, to pin down who
 * occupies a listener's place and for how long. The helpers connect, send a request and read with
 * bounded waits, so a broken server fails a test instead of hanging it. The tests rely on
 * clientCount to learn when the server has noticed a request or a disconnect, and wait for it
 * before the next step that depends on it.
 */
#include "platform/audio/StreamServer.h"
#include "support/Hung.h"
#include "support/WaitUntil.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// Takes the port in host byte order and returns a connected descriptor that the caller must close,
// or -1. A failed socket call needs no check of its own: connect on -1 fails too and leads to the
// same result.
int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads until want bytes came, the peer closed, or ms passed.
std::string readSome(int fd, size_t want, int ms)
{
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < want && std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        // Waiting in slices of 50 ms lets the loop look at the deadline again, so a silent peer
        // delays the return by little more than one slice.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Zero is an orderly close and a negative value an error; both end the reading, and the
        // caller gets what came before.
        if (n <= 0)
            break;
        got.append(buf, size_t(n));
    }
    return got;
}

// True when the server closed the connection within ms (without sending anything).
bool peerClosed(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0)
        return false;
    char c;
    // Only an orderly close gives 0. A byte of data gives 1 and a connection reset gives -1, and
    // both make the answer false.
    return ::recv(fd, &c, 1, 0) == 0;
}

}  // namespace

bool sendRequest(int fd)
{
    const std::string request = "GET / HTTP/1.0\r\n\r\n";
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // could end the whole test process. A partial send counts as failure.
    return ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
}

bool waitForListeners(const zaudio::StreamServer& server, int n)
{
    return waitUntil([&] { return server.clientCount() == n; });
}

TEST(StreamServer, SilentConnectionsHoldNoListenersPlaceAndAreClosed)
{
    zaudio::StreamServer server;
    zaudio::Err err = zaudio::OK;
    // Port 0 lets the system choose a free port, which start returns, so parallel runs do not
    // collide.
    const int port = server.start("127.0.0.1:0", 1 << 20, 4096, err);
    ASSERT_GT(port, 0);
    server.setRequestTimeout(1000);

    std::vector<int> silent;
    // As many silent sockets as the limit test below has listeners: if they took places, the real
    // listener would find none left.
    for (int i = 0; i < 64; ++i) {
        const int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        silent.push_back(fd);
    }
    // A listener that asks is served at once, silent sockets or not.
    const int listener = connectTo(port);
    ASSERT_GE(listener, 0);
    ASSERT_TRUE(sendRequest(listener));
    ASSERT_TRUE(waitForListeners(server, 1));
    const std::string mp3(1000, '\x55');
    server.push(reinterpret_cast<const uint8_t*>(mp3.data()), mp3.size());
    const std::string got = readSome(listener, 1000, kHungMs);
    EXPECT_EQ(got.rfind("HTTP/1.0 200 OK", 0), 0u);
    EXPECT_NE(got.find(mp3), std::string::npos);

    // After the request time-out the silent ones are gone; the listener stays.
    for (int fd : silent)
        EXPECT_TRUE(peerClosed(fd, kHungMs));
    EXPECT_EQ(server.clientCount(), 1);
    ::close(listener);
    for (int fd : silent)
        ::close(fd);
}

TEST(StreamServer, ListenersPlacesAreLimitedAndTheNextOneIsTurnedAway)
{
    zaudio::StreamServer server;
    zaudio::Err err = zaudio::OK;
    const int port = server.start("127.0.0.1:0", 1 << 20, 0, err);
    ASSERT_GT(port, 0);
    std::vector<int> listeners;
    for (int i = 0; i < 64; ++i) {
        const int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(sendRequest(fd));
        listeners.push_back(fd);
    }
    // The 64 must be counted before the extra one connects, or it could get a place ahead of one
    // of them.
    ASSERT_TRUE(waitForListeners(server, 64));
    const int extra = connectTo(port);
    ASSERT_GE(extra, 0);
    ASSERT_TRUE(sendRequest(extra));
    EXPECT_TRUE(peerClosed(extra, 10000));
    ::close(extra);
    // a place that comes free is taken by the next one who asks
    ::close(listeners.back());
    listeners.pop_back();
    // The server has to notice the disconnect first; a request sent earlier could still be turned
    // away like the extra one.
    ASSERT_TRUE(waitForListeners(server, 63));
    const int next = connectTo(port);
    ASSERT_TRUE(sendRequest(next));
    EXPECT_TRUE(waitForListeners(server, 64));
    ::close(next);
    for (int fd : listeners)
        ::close(fd);
}

TEST(StreamServer, AListenerThatSentItsRequestIsNeverTimedOut)
{
    zaudio::StreamServer server;
    zaudio::Err err = zaudio::OK;
    const int port = server.start("127.0.0.1:0", 1 << 20, 0, err);
    ASSERT_GT(port, 0);
    server.setRequestTimeout(300);
    const int fd = connectTo(port);
    const std::string request = "GET /stream HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), 0), ssize_t(request.size()));
    // Five times the 300 ms time-out, so a listener wrongly held to it would be gone by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(server.clientCount(), 1);
    const std::string data(10, 'x');
    server.push(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    EXPECT_NE(readSome(fd, 100, kHungMs).find(data), std::string::npos);
    ::close(fd);
}
