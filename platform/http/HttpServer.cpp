#include "platform/http/HttpServer.h"

#include <httplib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace zhttp {

namespace {

bool equalsNoCase(const std::string& a, const std::string& b)
{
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
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

std::string Request::header(const std::string& name) const
{
    for (const auto& [k, v] : headers)
        if (equalsNoCase(k, name))
            return v;
    return {};
}

void Response::setHeader(const std::string& name, const std::string& value)
{
    for (auto& h : headers)
        if (equalsNoCase(h.first, name)) {
            h.second = value;
            return;
        }
    headers.emplace_back(name, value);
}

struct Server::Impl {
    httplib::Server svr;
};

Server::Server() = default;

Server::~Server() { stop(); }

bool Server::start(QString* error)
{
    std::lock_guard lock(lifecycle_);
    if (listening_.load())
        return true;
    if (thread_.joinable())
        thread_.join();
    auto impl = std::make_unique<Impl>();
    auto& svr = impl->svr;
    const Options o = options_;
    svr.new_task_queue = [n = o.threads] { return new httplib::ThreadPool(size_t(n)); };
    // SO_REUSEADDR only: with SO_REUSEPORT (the library's default) a second program could bind the
    // same port and share its connections instead of being told the port is taken.
    std::atomic<int> listenFd{-1};
    svr.set_socket_options([&listenFd](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        listenFd = sock;
    });
    svr.set_tcp_nodelay(true);
    svr.set_keep_alive_max_count(1);
    svr.set_read_timeout(o.readTimeoutSec, 0);
    svr.set_write_timeout(o.writeTimeoutSec, 0);
    svr.set_keep_alive_timeout(o.readTimeoutSec);
    svr.set_payload_max_length(o.maxBodyBytes);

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
        if (!res.contentType.empty())
            hres.set_content(std::move(res.body), res.contentType);
        else
            hres.body = std::move(res.body);
    };
    svr.Get(".*", serve);
    svr.Post(".*", serve);
    svr.Options(".*", serve);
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

    errno = 0;
    int bound = 0;
    if (port_ == 0) {
        bound = svr.bind_to_any_port(o.host);
    } else if (svr.bind_to_port(o.host, port_)) {
        bound = port_;
    }
    if (bound <= 0) {
        const int err = errno;
        if (error)
            *error = err ? QString::fromLocal8Bit(std::strerror(err)) : QStringLiteral("bind failed");
        return false;
    }
    // The library listens with a backlog of 5: a burst of phones and pollers overflows it and each
    // refused handshake costs its client a second. A second listen() only widens the queue.
    if (listenFd >= 0)
        ::listen(listenFd, o.backlog);
    boundPort_ = bound;
    impl_ = std::move(impl);
    auto* raw = &impl_->svr;
    thread_ = std::thread([this, raw] {
        raw->listen_after_bind();
        listening_ = false;
    });
    // stop() before the loop runs would be lost: wait until it is there.
    for (int i = 0; i < 2000 && !raw->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    listening_ = raw->is_running();
    return listening_.load();
}

void Server::stop()
{
    std::lock_guard lock(lifecycle_);
    if (impl_)
        impl_->svr.stop();
    if (thread_.joinable())
        thread_.join();
    listening_ = false;
    boundPort_ = 0;
    impl_.reset();
}

}  // namespace zhttp
