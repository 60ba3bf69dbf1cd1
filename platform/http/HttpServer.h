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

// An HTTP/1.1 server: a front thread of our own accepts the connections and reads each request
// (head and body) without blocking, so slow or silent clients cost a socket, never a thread; a
// complete request goes to a fixed pool of threads where cpp-httplib parses and answers it. Nagle
// off, one request per connection, request bodies capped.
//
// Threads: start, stop and the getters from any thread (one at a time); the handler runs on the
// pool threads and must not block on the thread that calls stop().
class Server {
public:
    using Handler = std::function<void(const Request&, Response&)>;
    using ErrorHandler = std::function<void(const QString& message)>;
    // Connections closed or refused before their request was read.
    enum class Drop {
        TooManyFromAddress,  // the address already holds maxPerAddress connections
        ServerFull,          // maxConnections reached: the longest-idle waiting connection was closed
        HeadTimeout,         // the request head did not come within headTimeoutMs of connecting
        BodyTimeout,         // the body did not come within bodyTimeoutMs of the head
    };
    // Called from the front thread for each drop, with the client's address; must not block.
    using DropHandler = std::function<void(Drop why, const std::string& address)>;

    struct Options {
        std::string host = "0.0.0.0";
        int threads = 100;
        int backlog = 128;  // connections the kernel queues before accept
        int headTimeoutMs = 5000;   // from connect to the end of the request head
        int bodyTimeoutMs = 10000;  // from the head to the end of the body
        int writeTimeoutSec = 5;    // for the whole reply
        size_t maxBodyBytes = 64 * 1024;
        int maxPerAddress = 16;     // connections one client address may hold at once
        // Connections held at once, well below the process's descriptor limit; when reached, the
        // waiting connection that has sent least is closed for the new one.
        int maxConnections = 512;
    };

    Server();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void setHandler(Handler h) { handler_ = std::move(h); }
    void setErrorHandler(ErrorHandler h) { onError_ = std::move(h); }
    void setDropHandler(DropHandler h) { onDrop_ = std::move(h); }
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
    DropHandler onDrop_;
    Options options_;
    int port_ = 80;
    std::atomic<int> boundPort_{0};
    std::atomic<bool> listening_{false};
};

}  // namespace zhttp
