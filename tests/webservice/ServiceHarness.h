#pragma once

#include "TestPki.h"
#include "core/AppUnit.h"
#include "web/WebUnit.h"
#include "support/AppFixture.h"

#include <QElapsedTimer>
#include <httplib.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <mutex>
#include <thread>

// One request as the stand-in service received it.
struct ServiceRequest {
    // The query is put together again from the parsed parameters, so it holds decoded values in
    // httplib's order, sorted by name: "?b=2&a=1" is recorded as "a=1&b=2". A name sent twice
    // appears twice here but once in params, with its last value.
    std::string method, path, query, body, contentType, userAgent, cacheControl;
    std::map<std::string, std::string> params;
    httplib::MultipartFormDataMap files;
};

// The maker's service on a loopback port: HTTPS with a test certificate (or plain HTTP), records
// what it receives and answers what the test set for a path ("/zrv_ajax.php?register=1" style keys
// first, then the path alone); unknown paths get 404.
class StandInService {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        std::string location;  // a redirect
        int pauseMs = 0;       // wait before answering
        // A negative value sends the body whole; 0 announces the length and sends none of it.
        long cutAfter = -1;    // announce the whole body, send this many bytes, then hang up
    };
    // Https is the one kind that the client should accept. Tls11Only presents the same good
    // certificate and differs in the protocol alone, so a refusal there cannot be blamed on the
    // certificate.
    enum class Kind { Https, Http, Tls11Only, OtherName, Stranger };

    explicit StandInService(Kind kind = Kind::Https)
    {
        TestPki& pki = TestPki::instance();
        const char* cert = kind == Kind::OtherName ? "othername" : kind == Kind::Stranger ? "stranger" : "server";
        if (kind == Kind::Http) {
            server_ = std::make_unique<httplib::Server>();
        } else {
            auto ssl = std::make_unique<httplib::SSLServer>(QFile::encodeName(pki.certPath(cert)).constData(),
                                                            QFile::encodeName(pki.keyPath(cert)).constData());
            if (kind == Kind::Tls11Only) {
                SSL_CTX* ctx = ssl->ssl_context();
                // Recent OpenSSL allows TLS 1.1 only at security level 0. Without this line the
                // server could not complete a TLS 1.1 handshake even with a willing client, and
                // the test would prove nothing about the client.
                SSL_CTX_set_security_level(ctx, 0);
                SSL_CTX_set_min_proto_version(ctx, TLS1_1_VERSION);
                SSL_CTX_set_max_proto_version(ctx, TLS1_1_VERSION);
            }
            server_ = std::move(ssl);
        }
        https_ = kind != Kind::Http;
        auto handler = [this](const httplib::Request& rq, httplib::Response& rs) { handle(rq, rs); };
        server_->Get(".*", handler);
        server_->Post(".*", handler);
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // The constructor returns once the server loop runs, so a test may send immediately and
        // the destructor's stop() has a running loop to end.
        while (!server_->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~StandInService()
    {
        // stop() makes the blocking listen call return; joining before the members go away matters
        // because the handler uses the answers, the requests and the mutex.
        server_->stop();
        if (thread_.joinable())
            thread_.join();
    }
    // Ends with a slash, so callers append "zrv_ajax.php" without one.
    std::string base() const { return (https_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + "/"; }
    int port() const { return port_; }

    // A second answer for the same key replaces the first, also while the server is running.
    void answer(const std::string& key, Answer a)
    {
        std::lock_guard lock(m_);
        answers_[key] = std::move(a);
    }
    void answerJson(const std::string& key, const std::string& json) { answer(key, Answer{200, json}); }
    // Returns a copy, so the caller can walk through it while server threads add more.
    std::vector<ServiceRequest> requests()
    {
        std::lock_guard lock(m_);
        return requests_;
    }
    int count(const std::string& path)
    {
        // Compares the path without its query. The lock is taken inside requests(); taking it here
        // as well would deadlock, since std::mutex is not recursive.
        int n = 0;
        for (const auto& r : requests())
            n += r.path == path;
        return n;
    }

private:
    void handle(const httplib::Request& rq, httplib::Response& rs)
    {
        ServiceRequest r;
        r.method = rq.method;
        r.path = rq.path;
        r.body = rq.body;
        r.contentType = rq.get_header_value("Content-Type");
        r.userAgent = rq.get_header_value("User-Agent");
        r.cacheControl = rq.get_header_value("Cache-Control");
        std::string query;
        for (const auto& [k, v] : rq.params) {
            r.params[k] = v;
            query += (query.empty() ? "" : "&") + k + "=" + v;
        }
        r.query = query;
        r.files = rq.files;
        Answer a{404, "<html>no</html>", "text/html"};
        {
            // The lock covers the record and the lookup but not the pause below, so a slow answer
            // does not hold up other requests or a test reading the record. The request is
            // recorded before it is answered: a client that has its reply can rely on finding it
            // in requests().
            std::lock_guard lock(m_);
            requests_.push_back(r);
            // For "/zrv_ajax.php?register=1" this looks up that whole string, then
            // "/zrv_ajax.php". Without a query the first key ends in a bare "?", and the second
            // lookup finds the answer.
            auto it = answers_.find(rq.path + "?" + query);
            if (it == answers_.end())
                it = answers_.find(rq.path);
            if (it != answers_.end())
                a = it->second;
        }
        if (a.pauseMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(a.pauseMs));
        rs.status = a.status;
        if (!a.location.empty())
            rs.set_header("Location", a.location);
        if (a.cutAfter >= 0) {
            // Shared with the provider below, which httplib calls after this function has returned
            // and its locals are gone. With the body "abcdef" and cutAfter 2, six bytes are
            // announced; the first call sends "ab", the next comes with offset 2 and returns
            // false, which breaks the connection off.
            auto body = std::make_shared<std::string>(a.body.substr(0, size_t(a.cutAfter)));
            rs.set_content_provider(a.body.size(), a.contentType.c_str(),
                                    [body](size_t offset, size_t, httplib::DataSink& sink) {
                                        if (offset < body->size())
                                            sink.write(body->data() + offset, body->size() - offset);
                                        return offset < body->size();
                                    });
            return;
        }
        rs.set_content(a.body, a.contentType.c_str());
    }

    std::unique_ptr<httplib::Server> server_;
    bool https_ = true;
    int port_ = 0;
    std::thread thread_;
    std::mutex m_;
    std::map<std::string, Answer> answers_;
    std::vector<ServiceRequest> requests_;
};

// A loopback port that takes connections and never says a word.
class SilentPort {
public:
    SilentPort()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and the system picks a free one, which getsockname() reads
        // back. Nothing ever calls accept(): the kernel completes the connections in the listen
        // queue by itself, and a client then waits for bytes that do not come.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
    }
    ~SilentPort() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The window's side: records every call; the prompt answers what the test set.
class FakeServiceUi : public IWebServiceUi {
public:
    void updateTitlelogo() override { ++titleCalls; }
    void mytoast(const QString& text) override { toasts << text; }
    void messageBox(const QString& text) override { messages << text; }
    // The three progress calls share one list, so a test can check their order: "show 100", then
    // the panel texts, then "hide " and the last text. The step's position is not recorded.
    void progressShow(qint64 maximum) override { progress << QStringLiteral("show %1").arg(maximum); }
    void progressStep(qint64, const QString& panelText) override { progress << panelText; }
    void progressHide(const QString& panelText) override { progress << QStringLiteral("hide ") + panelText; }
    void loadCurrTrackCover(const QString& title, int type, bool directOnly) override
    {
        covers << QStringLiteral("%1|%2|%3").arg(title).arg(type).arg(directOnly);
    }
    TUpdateAnswer askUpdate(const TUpdatePrompt& prompt) override
    {
        prompts.push_back(prompt);
        return answer;
    }
    bool startInstaller(const QString& path, const QStringList& arguments, QString* error) override
    {
        started << path;
        // Really starts the program, so a test has to supply a harmless one; the path is recorded
        // first and is there even when the start fails.
        return startProgramDirectly(path, arguments, error);
    }
    void exitApplication() override { ++exits; }

    int titleCalls = 0;
    QStringList toasts, messages, progress, covers, started;
    std::vector<TUpdatePrompt> prompts;
    TUpdateAnswer answer = TUpdateAnswer::Cancel;
    int exits = 0;
};

// The core in a temporary program folder, the module's clients pointed at a stand-in service
// that the test CA certifies, and the window's side faked.
class ServiceFixture : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // The core's start (and its look for a waiting installer) is over before the test begins.
        ASSERT_TRUE(waitFor([] { return App->inited.load(); }));
        useService(service);
        App->Ini->writeString("system", "caFile", TestPki::instance().caPath());
        auto ui = std::make_unique<FakeServiceUi>();
        // The module takes ownership of the fake; this plain pointer is for reading its records
        // and is good only while the module keeps it.
        this->ui = ui.get();
        WebDataModule->setServiceUi(std::move(ui));
        // Comes after the site and caFile are set, so that the clients are configured with the
        // test authority.
        WebDataModule->configureClients();
    }
    void TearDown() override
    {
        settle();
        AppFixture::TearDown();
    }
    void useService(const StandInService& s) { App->zorvaneBaseSite = QString::fromStdString(s.base()); }
    // Waits (with the event loop going) until the module's tasks have ended.
    bool settle(int ms = kHungMs)
    {
        return waitFor([] { return WebDataModule->serviceTasksRunning() == 0; }, ms);
    }
    QString ini(const char* section, const char* key) { return App->Ini->readString(section, key); }
    static QString readFile(const QString& path) { return TempProgramFolder::readText(path); }
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        // The folder may not exist yet in a fresh temporary home, and QFile does not create it.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    StandInService service;
    FakeServiceUi* ui = nullptr;
};
