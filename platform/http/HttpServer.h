#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zhttp {

// One request as the handler sees it: the path already percent-decoded (it may hold "/../" or
// backslashes: the handler decides what a path may reach), query parameters and, for form POSTs,
// the form fields in one list.
struct Request {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> params;
    std::multimap<std::string, std::string> headers;  // names as the client sent them
    std::string remoteAddr;

    bool hasParam(const std::string& name) const { return params.count(name) > 0; }
    std::string param(const std::string& name) const;
    std::string header(const std::string& name) const;  // case-insensitive
};

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string contentType;

    void setHeader(const std::string& name, const std::string& value);
};

// An HTTP/1.1 server over cpp-httplib: a thread per connection from a fixed pool, Nagle off,
// one request per connection, request bodies capped.
//
// Threads: start, stop and the getters from any thread (one at a time); the handler runs on the
// connection threads and must not block on the thread that calls stop().
class Server {
public:
    using Handler = std::function<void(const Request&, Response&)>;
    using ErrorHandler = std::function<void(const QString& message)>;

    struct Options {
        std::string host = "0.0.0.0";
        int threads = 100;
        int backlog = 128;  // connections the kernel queues before accept
        int readTimeoutSec = 5;
        int writeTimeoutSec = 5;
        size_t maxBodyBytes = 64 * 1024;
    };

    Server();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void setHandler(Handler h) { handler_ = std::move(h); }
    void setErrorHandler(ErrorHandler h) { onError_ = std::move(h); }
    void setOptions(const Options& o) { options_ = o; }
    const Options& options() const { return options_; }

    // The port for the next start (0: any free port).
    void setPort(int port) { port_ = port; }
    int port() const { return port_; }
    // Binds and starts serving; false with the reason when the port is taken or not permitted.
    bool start(QString* error = nullptr);
    // Stops accepting, waits for the running handlers and the listening thread.
    void stop();
    bool listening() const { return listening_.load(); }
    // The port it listens on now, 0 when it does not listen.
    int boundPort() const { return listening_.load() ? boundPort_.load() : 0; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::mutex lifecycle_;
    Handler handler_;
    ErrorHandler onError_;
    Options options_;
    int port_ = 80;
    std::atomic<int> boundPort_{0};
    std::atomic<bool> listening_{false};
    std::thread thread_;
};

}  // namespace zhttp
