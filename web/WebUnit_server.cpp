// The remote-control API and the static files of the Web folder.
#include "core/AppUnit.h"
#include "core/Resources.h"
#include "web/WebUnit.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QHostAddress>
#include <QHostInfo>
#include <QMimeDatabase>
#include <QNetworkInterface>
#include <QUrl>
#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>

using ojson = nlohmann::ordered_json;

namespace {

constexpr int kLogCap = 300;

void logLine(const QString& s)
{
    if (App)
        App->Log(s);
}

// Text from a request, fit for one log line: no control characters, bounded length.
QString forLog(const std::string& raw)
{
    QString s = QString::fromUtf8(raw.data(), qsizetype(std::min<size_t>(raw.size(), kLogCap * 4)));
    for (QChar& c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    if (s.size() > kLogCap)
        s = s.left(kLogCap) + QStringLiteral("…");
    return s;
}

std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }

std::string dump(const ojson& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

// Base64 in its MIME form: lines of 76 characters separated by CR LF.
std::string mimeBase64(const QByteArray& bytes)
{
    const QByteArray b64 = bytes.toBase64();
    std::string out;
    out.reserve(size_t(b64.size()) + size_t(b64.size() / 76) * 2 + 2);
    for (qsizetype i = 0; i < b64.size(); i += 76) {
        if (i)
            out += "\r\n";
        out.append(b64.constData() + i, size_t(std::min<qsizetype>(76, b64.size() - i)));
    }
    return out;
}

// "host", "host:port", "[v6]" or "[v6]:port" without the port and brackets, lower case.
QString hostWithoutPort(const std::string& hostHeader)
{
    QString h = QString::fromStdString(hostHeader).trimmed().toLower();
    if (h.startsWith(QLatin1Char('['))) {
        const qsizetype close = h.indexOf(QLatin1Char(']'));
        return close < 0 ? QString() : h.mid(1, close - 1);
    }
    const qsizetype colon = h.indexOf(QLatin1Char(':'));
    return colon < 0 ? h : h.left(colon);
}

// The names this computer answers to: its addresses, "localhost" and its host name (also with
// ".local", its name on the local network, and with its domain). Addresses
// change (a new lease, a cable plugged in), so a name not known is looked up again, at most
// every few seconds.
class LocalNames {
public:
    bool contains(const QString& host)
    {
        if (host.isEmpty())
            return false;
        std::lock_guard lock(m_);
        if (known(host))
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now - readAt_ < std::chrono::seconds(5) && readAt_.time_since_epoch().count() != 0)
            return false;
        readAt_ = now;
        names_.clear();
        const QString me = QHostInfo::localHostName().toLower();
        names_ << QStringLiteral("localhost") << me << me + QStringLiteral(".local");
        if (const QString domain = QHostInfo::localDomainName().toLower(); !domain.isEmpty())
            names_ << me + QLatin1Char('.') + domain;
        for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
            QHostAddress plain(a);
            plain.setScopeId(QString());
            names_ << plain.toString().toLower();
        }
        return known(host);
    }

private:
    bool known(const QString& host) const
    {
        if (names_.contains(host))
            return true;
        // an address literal in another spelling (::ffff:127.0.0.1, 0:0::1)
        QHostAddress a;
        if (!a.setAddress(host))
            return false;
        if (a.isLoopback())
            return true;
        a.setScopeId(QString());
        return names_.contains(a.toString().toLower());
    }

    std::mutex m_;
    QStringList names_;
    std::chrono::steady_clock::time_point readAt_{};
};

LocalNames& localNames()
{
    static LocalNames names;
    return names;
}

// A request naming a host that is not this computer: a page of another site whose name was made
// to point here (DNS rebinding). Clients that send no Host are let through.
bool foreignHost(const zhttp::Request& rq)
{
    const std::string host = rq.header("Host");
    return !host.empty() && !localNames().contains(hostWithoutPort(host));
}

// Whether the URL (an Origin or a Referer) names the same host and port as the Host header.
bool sameOrigin(const std::string& urlText, const std::string& hostHeader)
{
    const QUrl url(QString::fromStdString(urlText));
    QString authority = url.host();
    if (authority.contains(QLatin1Char(':')))
        authority = QLatin1Char('[') + authority + QLatin1Char(']');
    if (url.port() != -1)
        authority += QLatin1Char(':') + QString::number(url.port());
    const QString host = QString::fromStdString(hostHeader).trimmed().toLower();
    if (url.host().isEmpty() || host.isEmpty())
        return false;
    if (authority.compare(host, Qt::CaseInsensitive) == 0)
        return true;
    // An Origin with the scheme's default port names the host without it.
    return url.port() == -1 && host == authority.toLower() + QStringLiteral(":80");
}

// The browser says the request comes from a page of another site: an Origin, or lacking that a
// Referer, naming another host and port than the one asked, or Sec-Fetch-Site: cross-site.
// Scripts and curl send none of these.
bool crossSite(const zhttp::Request& rq)
{
    if (rq.header("Sec-Fetch-Site") == "cross-site")
        return true;
    std::string from = rq.header("Origin");
    if (from.empty())
        from = rq.header("Referer");
    return !from.empty() && !sameOrigin(from, rq.header("Host"));
}

// Actions that change what goes on air; the others only read.
bool changesAir(const std::string& action) { return action == "nextTrack" || action == "fx"; }

}  // namespace

QString TWebDataModule::webFolder() const
{
    // The folder that has the page: a Web folder without index.html is passed over.
    const QString index = zorvaneResource(QStringLiteral("Web/index.html"));
    if (!index.isEmpty())
        return QFileInfo(index).absolutePath() + QLatin1Char('/');
    return zorvaneProgramFolder() + QStringLiteral("Web/");
}

void TWebDataModule::IdHTTPServerException(const QString& message)
{
    noteRequest("IdHTTPServerException", forLog(utf8(message)));
}

void TWebDataModule::noteRefused(const std::string& kind, const QString& detail)
{
    if (refusedLog_)
        refusedLog_->note(kind, utf8(detail));
    else
        logLine(QString::fromStdString(kind) + QStringLiteral(": ") + detail);
}

void TWebDataModule::noteRequest(const std::string& kind, const QString& detail)
{
    if (requestLog_)
        requestLog_->note(kind, utf8(detail));
    else
        logLine(detail.isEmpty() ? QString::fromStdString(kind) : QString::fromStdString(kind) + QStringLiteral(": ") + detail);
}

void TWebDataModule::IdHTTPServerCommandGet(const zhttp::Request& rq, zhttp::Response& rs)
{
    if (!inited) {
        rs.status = 503;
        return;
    }
    const std::string action = rq.params.empty() ? std::string() : rq.param("action");
    rs.setHeader("Server", "Zorvane");
    if (foreignHost(rq)) {
        noteRefused("web: отказано: чужое имя в Host", forLog(rq.header("Host")));
        rs.status = 421;
        return;
    }
    rs.setHeader("Cache-Control", "no-cache");
    rs.setHeader("Access-Control-Allow-Headers", "Content-Type");
    rs.setHeader("Access-Control-Allow-methods", "GET,POST,OPTIONS");
    // any page may read the status; only the station's own page may change the air
    if (!changesAir(action))
        rs.setHeader("Access-Control-Allow-origin", "*");
    rs.setHeader("Pragma", "Public");
    rs.status = 200;
    if (rq.method == "OPTIONS")
        return;

    if (action.empty()) {
        serveStatic(rq.path, rs);
        return;
    }
    std::string body = "{}";
    try {
        if (action == "status") {
            body = actionStatus();
        } else if (action == "getFx") {
            body = actionGetFx();
        } else if (changesAir(action)) {
            if (crossSite(rq)) {
                std::string from = rq.header("Origin");
                if (from.empty())
                    from = rq.header("Referer");
                noteRefused("web: отказано: " + action + " со страницы другого сайта", forLog(from));
                rs.status = 403;
                body = dump(ojson{{"error", "отказано: запрос со страницы другого сайта"}});
            } else {
                body = action == "nextTrack" ? actionNextTrack() : actionFx(rq.param("json"));
            }
        }
    } catch (const std::exception& e) {
        noteRequest("TWebDataModule.IdHTTPServerCommandGet err", forLog(e.what()));
        body = "{}";
    }
    rs.contentType = "application/json; charset=utf-8";
    rs.body = std::move(body);
}

std::string TWebDataModule::actionStatus()
{
    const TWebStatusTexts t = statusTexts();
    int stream2Port = 0;
    if (App && App->Ini && App->Ini->readBool(QStringLiteral("audio"), QStringLiteral("output2Mp3Stream"), false))
        stream2Port = App->Ini->readInteger(QStringLiteral("audio"), QStringLiteral("output2Mp3StreamPort"), 8089);
    ojson j;
    j["currentLabel"] = utf8(t.currentLabel);
    j["nextLabel"] = utf8(t.nextLabel);
    j["grandNextTrack"] = utf8(t.grandNextTrack);
    j["timeLabel"] = utf8(t.timeLabel);
    j["cutTimeLabel"] = utf8(t.cutTimeLabel);
    j["previewTitle"] = utf8(t.previewTitle);
    j["stream2Port"] = stream2Port;
    return dump(j);
}

std::string TWebDataModule::actionGetFx()
{
    // The effects database belongs to the main thread; pictures are encoded here afterwards.
    std::vector<TWebFxRow> rows;
    bool ran = runOnMainBounded([&] { rows = remote_->activeFx(); }, mainThreadWaitMs);
    if (!ran)
        noteRequest("TWebDataModule.IdHTTPServerCommandGet getFx: нет ответа от программы");
    ojson all = ojson::array();
    for (const auto& row : rows) {
        if (!QFileInfo(row.filename).isFile())
            continue;
        ojson entry;
        entry["filename"] = utf8(row.filename);
        entry["name"] = utf8(row.title);
        if (!row.avatara.isEmpty()) {
            QImage picture;
            if (!picture.loadFromData(row.avatara)) {
                noteRequest("TWebDataModule.IdHTTPServerCommandGet err картинка эффекта не читается", row.filename);
            } else if (picture.width() >= 1 && picture.height() >= 1) {
                QByteArray bmp;
                QBuffer buffer(&bmp);
                buffer.open(QIODevice::WriteOnly);
                if (picture.save(&buffer, "BMP"))
                    entry["avatara"] = mimeBase64(bmp);
                else
                    noteRequest("TWebDataModule.IdHTTPServerCommandGet err BMP не записан", row.filename);
            }
        }
        all.push_back(std::move(entry));
    }
    noteRequest("TWebDataModule.IdHTTPServerCommandGet getFx done");
    return dump(ojson{{"all", std::move(all)}});
}

std::string TWebDataModule::actionNextTrack()
{
    bool ok = false;
    const bool ran = runOnMainBounded(
        [&] {
            ok = remote_->PlayButtonClick(0, true);
            if (ok)
                remote_->mytoast(QStringLiteral("Трек переключен удалённо"));
        },
        mainThreadWaitMs);
    ojson j = ojson::object();
    if (!ran)
        j["error"] = "нет ответа от программы";
    else if (ok)
        j["ok"] = "трек переключен";
    else
        j["error"] = "отказано. идёт микс";
    return dump(j);
}

std::string TWebDataModule::actionFx(const std::string& jsonText)
{
    QString file;
    if (!jsonText.empty()) {
        try {
            const auto parsed = nlohmann::json::parse(jsonText);
            if (parsed.is_object()) {
                auto it = parsed.find("filename");
                if (it != parsed.end() && it->is_string())
                    file = QString::fromStdString(it->get<std::string>());
            }
        } catch (const std::exception& e) {
            noteRefused("IdHTTPServerCommandGet incoming json error", forLog(e.what()));
        }
    }
    if (file.isEmpty()) {
        noteRefused("web: fx без имени файла", forLog(jsonText));
        return "{}";
    }
    // Only an effect of the jingle machine may play: a path, a URL or "linein" from outside may not.
    bool played = false;
    runOnMainBounded(
        [&] {
            bool known = false;
            for (const auto& row : remote_->activeFx())
                known = known || row.filename == file;
            if (!known || !QFileInfo(file).isFile())
                return;
            const double volume =
                App && App->Ini ? App->Ini->readFloat(QStringLiteral("audio"), QStringLiteral("fxVolume"), 0.8) : 0.8;
            noteRequest("web: эффект", QStringLiteral("filename=") + forLog(utf8(file)) + QStringLiteral(", json=") + forLog(jsonText));
            remote_->bassPlay(5, file, -1);
            remote_->bassSetVol(5, float(volume), 0);
            played = true;
        },
        mainThreadWaitMs);
    if (!played)
        noteRefused("web: fx отклонён (не активный эффект или нет файла)", forLog(utf8(file)));
    return "{}";
}

void TWebDataModule::serveStatic(const std::string& path, zhttp::Response& rs)
{
    try {
        QString doc = QString::fromUtf8(path.data(), qsizetype(path.size()));
        if (doc.isEmpty() || doc == QStringLiteral("/"))
            doc = QStringLiteral("index.html");
        const QString folder = webFolder();
        const QString root = QFileInfo(folder).canonicalFilePath();
        // Only a regular file whose real path (links resolved) lies inside the web folder.
        QString target;
        if (!root.isEmpty() && !doc.contains(QChar(0))) {
            const QFileInfo fi(folder + doc);
            const QString real = fi.canonicalFilePath();
            if (!real.isEmpty() && real.startsWith(root + QLatin1Char('/')) && QFileInfo(real).isFile())
                target = real;
        }
        if (target.isEmpty()) {
            rs.status = 404;
            QFile page(folder + QStringLiteral("404.html"));
            if (!root.isEmpty() && QFileInfo(page).canonicalFilePath().startsWith(root + QLatin1Char('/')) &&
                page.open(QIODevice::ReadOnly)) {
                rs.body = page.readAll().toStdString();
                rs.contentType = "text/html; charset=utf-8";
            }
            return;
        }
        QFile f(target);
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error(utf8(f.errorString()));
        rs.body = f.readAll().toStdString();
        const QString ext = QFileInfo(target).suffix().toLower();
        if (ext == QLatin1String("html") || ext == QLatin1String("htm"))
            rs.contentType = "text/html; charset=utf-8";
        else if (ext == QLatin1String("js"))
            rs.contentType = "text/plain; charset=utf-8";
        else
            rs.contentType = utf8(QMimeDatabase().mimeTypeForFile(target, QMimeDatabase::MatchExtension).name());
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Webserver error: ") + QString::fromUtf8(e.what()));
        rs.status = 500;
        rs.body.clear();
        rs.contentType.clear();
    }
}
