#include "platform/audio/StreamServer.h"
#include "support/Hung.h"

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
        if (::poll(&p, 1, 50) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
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
    return ::recv(fd, &c, 1, 0) == 0;
}

}  // namespace

TEST(StreamServer, SilentConnectionsAreDroppedSoARealListenerGetsTheStream)
{
    zaudio::StreamServer server;
    zaudio::Err err = zaudio::OK;
    const int port = server.start("127.0.0.1:0", 1 << 20, 4096, err);
    ASSERT_GT(port, 0);
    server.setRequestTimeout(1000);

    std::vector<int> silent;
    for (int i = 0; i < 64; ++i) {
        const int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        silent.push_back(fd);
    }
    // Every slot is held: a 65th connection, accepted after them, is closed at once.
    const int locked = connectTo(port);
    ASSERT_GE(locked, 0);
    EXPECT_TRUE(peerClosed(locked, kHungMs));
    ::close(locked);

    // After the request time-out the silent ones are gone.
    for (int fd : silent)
        EXPECT_TRUE(peerClosed(fd, kHungMs));
    const int listener = connectTo(port);
    ASSERT_GE(listener, 0);
    const std::string request = "GET / HTTP/1.0\r\n\r\n";
    ASSERT_EQ(::send(listener, request.data(), request.size(), 0), ssize_t(request.size()));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHungMs);
    while (server.clientCount() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(server.clientCount(), 1);
    const std::string mp3(1000, '\x55');
    server.push(reinterpret_cast<const uint8_t*>(mp3.data()), mp3.size());
    const std::string got = readSome(listener, 1000, kHungMs);
    EXPECT_EQ(got.rfind("HTTP/1.0 200 OK", 0), 0u);
    EXPECT_NE(got.find(mp3), std::string::npos);
    ::close(listener);
    for (int fd : silent)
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
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(server.clientCount(), 1);
    const std::string data(10, 'x');
    server.push(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    EXPECT_NE(readSome(fd, 100, kHungMs).find(data), std::string::npos);
    ::close(fd);
}
