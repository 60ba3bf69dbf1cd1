#pragma once
// An HTTP server on a free loopback port for the stream tests: /full.mp3 serves the body in full,
// /stall.mp3 sends half of it and then holds the connection open without data until stopped.
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace zaudio::test {

// A TCP socket bound to a free loopback port (listening when asked); returns the descriptor.
inline int loopbackSocket(bool listening, int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || (listening && ::listen(fd, 4) != 0)) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

class LoopbackServer {
public:
    explicit LoopbackServer(std::string body) : body_(std::move(body))
    {
        server_.Get("/full.mp3", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(body_, "audio/mpeg");
        });
        server_.Get("/stall.mp3", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider("audio/mpeg", [this](size_t offset, httplib::DataSink& sink) {
                if (offset == 0) {
                    sink.write(body_.data(), body_.size() / 2);
                    return true;
                }
                std::unique_lock<std::mutex> lock(mx_);
                cv_.wait_for(lock, std::chrono::seconds(20), [this] { return release_; });
                return false;
            });
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ > 0) {
            thread_ = std::thread([this] { server_.listen_after_bind(); });
            while (!server_.is_running())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~LoopbackServer()
    {
        {
            std::lock_guard<std::mutex> lock(mx_);
            release_ = true;
        }
        cv_.notify_all();
        server_.stop();
        if (thread_.joinable())
            thread_.join();
    }
    int port() const { return port_; }
    std::string url(const char* scheme, const char* file) const
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + file;
    }

private:
    std::string body_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mx_;
    std::condition_variable cv_;
    bool release_ = false;
};

}  // namespace zaudio::test
