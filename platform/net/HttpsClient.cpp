/*
 * Sends HTTP requests over one reused libcurl handle and turns each outcome into an HttpReply.
 * post, postForm, get and download fill a Transfer and pass it to perform, which sets the handle
 * up, runs it and works out the error text. Meanwhile libcurl calls onWrite and onProgress with
 * that Transfer, so the body lands in memory or on a device and a cancel flag is noticed.
 * requestMutex_ is held for the whole of perform, optionsMutex_ only while the options are read or
 * replaced.
 */
#include "platform/net/HttpsClient.h"

#include <QFile>
#include <QUrl>
#include <curl/curl.h>

namespace znet {

namespace {

constexpr const char* kAccept = "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";

// curl_global_init is not thread-safe: done once, before any handle.
void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns a curl header list. libcurl does not copy the list, so it has to outlive the transfer.
struct SList {
    curl_slist* list = nullptr;
    void add(const QByteArray& line) { list = curl_slist_append(list, line.constData()); }
    ~SList() { curl_slist_free_all(list); }
};

}  // namespace

// State of one request, kept on the stack of the calling method. parts, memory, device and events
// are borrowed pointers that must stay valid until perform returns. When memory is set, device is
// not looked at.
struct HttpsClient::Transfer {
    enum class Kind { Post, Form, Get } kind = Kind::Get;
    QByteArray contentType;
    QByteArray body;
    const std::vector<FormPart>* parts = nullptr;
    QByteArray* memory = nullptr;
    QIODevice* device = nullptr;
    const DownloadEvents* events = nullptr;
    HttpOptions options;
    CURL* curl = nullptr;

    qint64 received = 0;
    bool begun = false;
    bool overCap = false;
    bool writeFailed = false;

    // Returning anything but n makes libcurl stop with a write error; overCap and writeFailed tell
    // perform which reason it was.
    static size_t onWrite(char* data, size_t size, size_t count, void* self)
    {
        auto* t = static_cast<Transfer*>(self);
        const size_t n = size * count;
        if (!t->begun) {
            t->begun = true;
            if (t->events && t->events->begin) {
                curl_off_t length = -1;
                curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
                t->events->begin(qint64(length));
            }
        }
        if (t->memory) {
            // Checked before appending, so the stored body stays within the cap: with a cap of
            // 1048576 and 1040000 bytes held, a chunk of 16384 would make 1056384 and is refused
            // whole.
            if (t->options.maxReplyBytes > 0 && t->received + qint64(n) > t->options.maxReplyBytes) {
                t->overCap = true;
                return 0;
            }
            t->memory->append(data, qsizetype(n));
        } else if (t->device) {
            if (t->device->write(data, qint64(n)) != qint64(n)) {
                t->writeFailed = true;
                return 0;
            }
        }
        t->received += qint64(n);
        if (t->events && t->events->work)
            t->events->work(t->received);
        return n;
    }

    // A non-zero result makes libcurl abort. The flag is read through the caller's pointer, so it
    // has to live as long as the request.
    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto* t = static_cast<Transfer*>(self);
        return t->options.cancel && t->options.cancel->load() ? 1 : 0;
    }
};

HttpsClient::HttpsClient(HttpOptions options) : options_(std::move(options))
{
    globalInit();
    curl_ = curl_easy_init();
}

HttpsClient::~HttpsClient()
{
    // Waits for a request under way, which still uses the handle.
    std::lock_guard lock(requestMutex_);
    if (curl_)
        curl_easy_cleanup(static_cast<CURL*>(curl_));
}

void HttpsClient::setOptions(const HttpOptions& options)
{
    // A running request works on its own copy, so the change takes effect from the next one.
    std::lock_guard lock(optionsMutex_);
    options_ = options;
}

HttpOptions HttpsClient::options() const
{
    std::lock_guard lock(optionsMutex_);
    return options_;
}

const char* HttpsClient::userAgent() { return "Mozilla/3.0 (compatible; Indy Library)"; }

HttpReply HttpsClient::post(const QString& url, const QByteArray& contentType, const QByteArray& body)
{
    QByteArray memory;
    Transfer t;
    t.kind = Transfer::Kind::Post;
    t.contentType = contentType;
    t.body = body;
    t.memory = &memory;
    HttpReply r = perform(url, t);
    r.body = std::move(memory);
    return r;
}

HttpReply HttpsClient::postForm(const QString& url, const std::vector<FormPart>& parts)
{
    QByteArray memory;
    Transfer t;
    t.kind = Transfer::Kind::Form;
    t.parts = &parts;
    t.memory = &memory;
    HttpReply r = perform(url, t);
    r.body = std::move(memory);
    return r;
}

HttpReply HttpsClient::get(const QString& url)
{
    return get(url, options());
}

HttpReply HttpsClient::get(const QString& url, const HttpOptions& options)
{
    QByteArray memory;
    Transfer t;
    t.memory = &memory;
    HttpReply r = perform(url, t, &options);
    r.body = std::move(memory);
    return r;
}

HttpReply HttpsClient::download(const QString& url, QIODevice& out, const DownloadEvents& events)
{
    Transfer t;
    t.device = &out;
    t.events = &events;
    HttpReply r = perform(url, t);
    // end is paired with the point in onWrite where begin is called; a failed connection yields
    // neither.
    if (t.begun && events.end)
        events.end();
    return r;
}

HttpReply HttpsClient::perform(const QString& url, Transfer& t, const HttpOptions* own)
{
    // The begin, work and status callbacks run under this lock, so they must not start a request
    // on the same client. optionsMutex_ is taken inside it, never the other way round.
    std::lock_guard lock(requestMutex_);
    HttpReply reply;
    CURL* c = static_cast<CURL*>(curl_);
    if (!c) {
        reply.error = QStringLiteral("no HTTP client");
        return reply;
    }
    t.options = own ? *own : options();
    t.curl = c;
    // Reset keeps the cookies and live connections; every option is set anew below.
    curl_easy_reset(c);

    const QByteArray urlBytes = url.toUtf8();
    // The same list goes to the redirect option, so an https address cannot redirect to http
    // unless plain http is allowed.
    const char* schemes = t.options.plainHttpAllowed ? "http,https" : "https";
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, schemes);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, schemes);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray caFile = QFile::encodeName(t.options.caFile);
    if (!caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");
    // Keeps libcurl from using signals for its time-outs, which do not go well with requests on
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, userAgent());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(t.options.connectTimeoutMs));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(t.options.timeoutMs));
    if (t.options.lowSpeedBytes > 0 && t.options.lowSpeedSeconds > 0) {
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, long(t.options.lowSpeedBytes));
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(t.options.lowSpeedSeconds));
    }
    // Refuses early a reply that announces too large a size; onWrite catches one whose size is not
    // announced.
    if (t.memory && t.options.maxReplyBytes > 0)
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(t.options.maxReplyBytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::onWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    // Without this libcurl does not call onProgress, and cancel would have no effect.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

    SList headers;
    headers.add(kAccept);
    for (const QByteArray& h : t.options.headers)
        headers.add(h);
    if (t.kind == Transfer::Kind::Post)
        headers.add("Content-Type: " + t.contentType);

    curl_mime* mime = nullptr;
    if (t.kind == Transfer::Kind::Post) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // libcurl keeps only the pointer, and t.body lives until perform returns. The size is
        // given explicitly, so zero bytes in the body do not cut it short.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, t.body.constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t.body.size()));
    } else if (t.kind == Transfer::Kind::Form) {
        mime = curl_mime_init(c);
        for (const FormPart& p : *t.parts) {
            curl_mimepart* part = curl_mime_addpart(mime);
            curl_mime_name(part, p.name.constData());
            if (p.filePath.isEmpty()) {
                curl_mime_data(part, p.value.constData(), size_t(p.value.size()));
            } else {
                if (curl_mime_filedata(part, QFile::encodeName(p.filePath).constData()) != CURLE_OK) {
                    curl_mime_free(mime);
                    reply.error = QStringLiteral("cannot read ") + p.filePath;
                    return reply;
                }
                // Comes after curl_mime_filedata, which takes the part's file name from the path;
                // this replaces it with the name to be sent.
                curl_mime_filename(part, p.fileName.constData());
            }
        }
        curl_easy_setopt(c, CURLOPT_MIMEPOST, mime);
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.list);

    if (t.events && t.events->status)
        t.events->status(QStringLiteral("Connecting to ") + QUrl(url).host());
    const CURLcode rc = curl_easy_perform(c);
    if (t.events && t.events->status)
        t.events->status(QStringLiteral("Disconnected."));
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_off_t length = -1;
    curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    reply.announcedSize = qint64(length);
    // The handle must not point at this frame's buffers once it returns.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(c, CURLOPT_MIMEPOST, nullptr);
    // Freed only after the transfer, since the parts are read while it runs.
    if (mime)
        curl_mime_free(mime);

    if (rc != CURLE_OK) {
        // A stop made by onWrite arrives as a plain write error, so its flags are looked at before
        // the general texts. The last branch prefers libcurl's detailed message and falls back to
        // the standard one for the code when errorBuffer stayed empty.
        if (t.overCap || rc == CURLE_FILESIZE_EXCEEDED)
            reply.error = QStringLiteral("the reply is larger than %1 bytes").arg(t.options.maxReplyBytes);
        else if (t.writeFailed)
            reply.error = QStringLiteral("cannot write the received data");
        else if (rc == CURLE_ABORTED_BY_CALLBACK)
            reply.error = QStringLiteral("cancelled");
        else
            reply.error = QString::fromUtf8(*errorBuffer ? errorBuffer : curl_easy_strerror(rc));
        return reply;
    }
    // libcurl counts an HTTP error status as a finished transfer, so it is sorted out here: a 404
    // leaves ok false with the error "HTTP/1.1 404", while the body received is still kept.
    if (reply.status >= 400) {
        reply.error = QStringLiteral("HTTP/1.1 %1").arg(reply.status);
        return reply;
    }
    // A transfer that ends before its announced length is reported by curl (error 18), so here
    // the body is whole.
    reply.ok = true;
    return reply;
}

}  // namespace znet
