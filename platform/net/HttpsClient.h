#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace znet {

// How one client talks: trust, allowed schemes, time-outs, reply cap and extra headers.
struct HttpOptions {
    QString caFile;                // empty: the system's trust store
    bool plainHttpAllowed = false; // http as well as https, redirects included
    int connectTimeoutMs = 10000;
    int timeoutMs = 30000;         // the whole request; 0: none (downloads rely on the low-speed limit)
    int lowSpeedBytes = 1024;      // a transfer slower than this many bytes a second...
    int lowSpeedSeconds = 60;      // ...for this long is given up
    qint64 maxReplyBytes = 1 << 20;  // 0: no cap
    QList<QByteArray> headers;     // "Name: value"
    const std::atomic<bool>* cancel = nullptr;  // set: the request under way is given up
};

struct HttpReply {
    bool ok = false;   // a whole reply with a status below 400 came
    long status = 0;
    QByteArray body;
    QString error;     // why not ok
    qint64 announcedSize = -1;  // Content-Length of the final reply, -1 when none
};

// One part of a multipart form: a text field, or a file part when filePath is set.
struct FormPart {
    QByteArray name;
    QByteArray value;
    QString filePath;
    QByteArray fileName;
};

// What a download reports, all on the downloading thread.
struct DownloadEvents {
    std::function<void(qint64 announcedSize)> begin;  // the reply's body starts (-1: size unknown)
    std::function<void(qint64 bytesSoFar)> work;
    std::function<void()> end;                         // after a begun body, whatever the result
    std::function<void(const QString&)> status;        // connection status texts
};

// An HTTPS client over one libcurl handle: TLS 1.2 or later with the peer and host verified,
// redirects followed within the allowed schemes, cookies kept for the handle's life, the same
// user agent and Accept header on every request.
//
// Threads: any thread; one request at a time (a second caller waits for the first).
class HttpsClient {
public:
    explicit HttpsClient(HttpOptions options = {});
    ~HttpsClient();
    HttpsClient(const HttpsClient&) = delete;
    HttpsClient& operator=(const HttpsClient&) = delete;

    void setOptions(const HttpOptions& options);
    HttpOptions options() const;

    HttpReply post(const QString& url, const QByteArray& contentType, const QByteArray& body);
    HttpReply postForm(const QString& url, const std::vector<FormPart>& parts);
    HttpReply get(const QString& url);
    // A GET under other options than the client's own (a cover over http, another cap).
    HttpReply get(const QString& url, const HttpOptions& options);
    // The body goes to out (not into the reply); the reply cap does not apply.
    HttpReply download(const QString& url, QIODevice& out, const DownloadEvents& events);

    static const char* userAgent();

private:
    struct Transfer;
    HttpReply perform(const QString& url, Transfer& t, const HttpOptions* own = nullptr);

    mutable std::mutex optionsMutex_;
    HttpOptions options_;
    std::mutex requestMutex_;
    void* curl_ = nullptr;
};

}  // namespace znet
