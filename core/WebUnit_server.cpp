// The remote-control API and the static files of the Web folder.
#include "core/AppUnit.h"
#include "core/Resources.h"
#include "core/WebUnit.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeDatabase>
#include <QUrl>
#include <nlohmann/json.hpp>

using ojson = nlohmann::ordered_json;

namespace {

// Longest request text in a log line, counted in QChars before the ellipsis.
constexpr int kLogCap = 300;

void logLine(const QString& s)
{
    if (App)
        App->Log(s);
}

// Text from a request, fit for one log line: no control characters, bounded length.
QString forLog(const std::string& raw)
{
    // Cutting the bytes first bounds the decoding work. 1200 bytes of UTF-8 still decode to at
    // least 400 QChars, so a character split at the cut lies beyond the 300 that are kept.
    QString s = QString::fromUtf8(raw.data(), qsizetype(std::min<size_t>(raw.size(), kLogCap * 4)));
    for (QChar& c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    if (s.size() > kLogCap)
        s = s.left(kLogCap) + QStringLiteral("…");
    return s;
}

std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }

// Cyrillic stays as plain UTF-8, and invalid bytes become the replacement character; the default
// handler would throw and lose the whole answer.
std::string dump(const ojson& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

// Base64 in its MIME form: lines of 76 characters separated by CR LF.
std::string mimeBase64(const QByteArray& bytes)
{
    const QByteArray b64 = bytes.toBase64();
    std::string out;
    // Room for the text plus two bytes per line break: 200 characters reserve 200 + 4 + 2 = 206,
    // and 204 are used.
    out.reserve(size_t(b64.size()) + size_t(b64.size() / 76) * 2 + 2);
    for (qsizetype i = 0; i < b64.size(); i += 76) {
        // The break goes before each line but the first, so the text does not end with CR LF.
        if (i)
            out += "\r\n";
        out.append(b64.constData() + i, size_t(std::min<qsizetype>(76, b64.size() - i)));
    }
    return out;
}

// The browser says the request comes from a page of another site: an Origin naming another host
// than the one asked, or Sec-Fetch-Site: cross-site. Phones, the page itself and other clients
// send neither.
bool crossSite(const zhttp::Request& rq)
{
    if (rq.header("Sec-Fetch-Site") == "cross-site")
        return true;
    const std::string origin = rq.header("Origin");
    if (origin.empty())
        return false;
    const QUrl url(QString::fromStdString(origin));
    QString authority = url.host();
    if (url.port() != -1)
        authority += QLatin1Char(':') + QString::number(url.port());
    const QString host = QString::fromStdString(rq.header("Host")).toLower();
    // An Origin without a host, such as the literal "null" browsers send for opaque pages, counts
    // as another site.
    if (authority.isEmpty() || host.isEmpty())
        return true;
    if (authority.compare(host, Qt::CaseInsensitive) == 0)
        return false;
    // An Origin with the scheme's default port names the host without it.
    return !(url.port() == -1 && host == authority.toLower() + QStringLiteral(":80"));
}

}  // namespace

QString TWebDataModule::webFolder() const
{
    // The folder that has the page: a Web folder without index.html is passed over.
    const QString index = zorvaneResource(QStringLiteral("Web/index.html"));
    if (!index.isEmpty())
        return QFileInfo(index).absolutePath() + QLatin1Char('/');
    // This folder may not exist; serveStatic then gets an empty root and answers 404.
    return zorvaneProgramFolder() + QStringLiteral("Web/");
}

void TWebDataModule::IdHTTPServerException(const QString& message)
{
    logLine(QStringLiteral("IdHTTPServerException ") + message);
}

void TWebDataModule::IdHTTPServerCommandGet(const zhttp::Request& rq, zhttp::Response& rs)
{
    // Comes before the headers and any action, so a module that is not set up answers with a bare
    // 503.
    if (!inited) {
        rs.status = 503;
        return;
    }
    rs.setHeader("Cache-Control", "no-cache");
    rs.setHeader("Access-Control-Allow-Headers", "Content-Type");
    rs.setHeader("Access-Control-Allow-methods", "GET,POST,OPTIONS");
    rs.setHeader("Access-Control-Allow-origin", "*");
    rs.setHeader("Pragma", "Public");
    rs.setHeader("Server", "Zorvane");
    rs.status = 200;
    // A preflight needs only the headers above; returning here keeps it from running the action
    // named in its query.
    if (rq.method == "OPTIONS")
        return;

    const std::string action = rq.param("action");
    // serveStatic sets its own status and content type, so the JSON ending below must be skipped.
    if (rq.params.empty() || action.empty()) {
        serveStatic(rq.path, rs);
        return;
    }
    // This empty object is also the answer to an unknown action and, through the catch, to one
    // that throws; the status stays 200 in both cases.
    std::string body = "{}";
    try {
        if (action == "status") {
            body = actionStatus();
        } else if (action == "getFx") {
            body = actionGetFx();
        } else if (action == "nextTrack" || action == "fx") {
            // These two actions change what plays, so they are refused to pages of other sites;
            // status and getFx only report and skip the check.
            if (crossSite(rq)) {
                logLine(QStringLiteral("web: отказано ") + QString::fromStdString(action) +
                        QStringLiteral(" со страницы ") + forLog(rq.header("Origin")));
                rs.status = 403;
                body = dump(ojson{{"error", "отказано: запрос со страницы другого сайта"}});
            } else {
                body = action == "nextTrack" ? actionNextTrack() : actionFx(rq.param("json"));
            }
        }
    } catch (const std::exception& e) {
        logLine(QStringLiteral("TWebDataModule.IdHTTPServerCommandGet err ") + QString::fromUtf8(e.what()));
        body = "{}";
    }
    rs.contentType = "application/json; charset=utf-8";
    rs.body = std::move(body);
}

std::string TWebDataModule::actionStatus()
{
    const TWebStatusTexts t = statusTexts();
    int stream2Port = 0;
    // The port stays 0 while the second MP3 stream is switched off; switched on without a port
    // setting, it is 8089.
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
    // If the main thread does not answer in time, rows stays empty and the client gets an empty
    // list, with the reason only in the log.
    bool ran = runOnMainBounded([&] { rows = remote_->activeFx(); }, mainThreadWaitMs);
    if (!ran)
        logLine(QStringLiteral("TWebDataModule.IdHTTPServerCommandGet getFx: нет ответа от программы"));
    ojson all = ojson::array();
    for (const auto& row : rows) {
        // An effect whose file is gone is left out, as actionFx would refuse to play it.
        if (!QFileInfo(row.filename).isFile())
            continue;
        ojson entry;
        entry["filename"] = utf8(row.filename);
        entry["name"] = utf8(row.title);
        if (!row.avatara.isEmpty()) {
            QImage picture;
            // A picture that cannot be decoded costs only the avatara field; the effect itself is
            // still listed.
            if (!picture.loadFromData(row.avatara)) {
                logLine(QStringLiteral("TWebDataModule.IdHTTPServerCommandGet err картинка эффекта не читается: ") +
                        row.filename);
            } else if (picture.width() >= 1 && picture.height() >= 1) {
                QByteArray bmp;
                QBuffer buffer(&bmp);
                buffer.open(QIODevice::WriteOnly);
                if (picture.save(&buffer, "BMP"))
                    entry["avatara"] = mimeBase64(bmp);
                else
                    logLine(QStringLiteral("TWebDataModule.IdHTTPServerCommandGet err BMP не записан: ") + row.filename);
            }
        }
        all.push_back(std::move(entry));
    }
    logLine(QStringLiteral("TWebDataModule.IdHTTPServerCommandGet getFx done"));
    // A braced pair that starts with a string makes the library build an object, so the result is
    // {"all":[...]} and not a nested array.
    return dump(ojson{{"all", std::move(all)}});
}

std::string TWebDataModule::actionNextTrack()
{
    bool ok = false;
    // The lambda writes to ok by reference, so this code relies on it not running after
    // runOnMainBounded has returned.
    const bool ran = runOnMainBounded(
        [&] {
            ok = remote_->PlayButtonClick(0, true);
            if (ok)
                remote_->mytoast(QStringLiteral("Трек переключен удалённо"));
        },
        mainThreadWaitMs);
    ojson j = ojson::object();
    // Tested first because ok is false after a timeout too, and the two cases need different
    // messages.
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
        // Broken JSON is logged and then treated like a missing filename: file stays empty and
        // nothing plays.
        try {
            const auto parsed = nlohmann::json::parse(jsonText);
            if (parsed.is_object()) {
                auto it = parsed.find("filename");
                // A number, null or other non-string value is ignored; get<std::string> would
                // throw on it.
                if (it != parsed.end() && it->is_string())
                    file = QString::fromStdString(it->get<std::string>());
            }
        } catch (const std::exception& e) {
            logLine(QStringLiteral("IdHTTPServerCommandGet incoming json error: ") + forLog(e.what()));
        }
    }
    logLine(QStringLiteral("web: filename=") + forLog(utf8(file)) + QStringLiteral(", json=") + forLog(jsonText));
    if (file.isEmpty())
        return "{}";
    // Only an effect of the jingle machine may play: a path, a URL or "linein" from outside may not.
    bool played = false;
    runOnMainBounded(
        [&] {
            bool known = false;
            // The list is read again at the moment of playing, on the main thread, so an effect
            // removed since the client's getFx is refused. The name must match exactly, including
            // case.
            for (const auto& row : remote_->activeFx())
                known = known || row.filename == file;
            if (!known || !QFileInfo(file).isFile())
                return;
            const double volume =
                App && App->Ini ? App->Ini->readFloat(QStringLiteral("audio"), QStringLiteral("fxVolume"), 0.8) : 0.8;
            remote_->bassPlay(5, file, -1);
            // Set after bassPlay and on the same index 5, so the fxVolume setting applies to the
            // effect just started.
            remote_->bassSetVol(5, float(volume), 0);
            played = true;
        },
        mainThreadWaitMs);
    // played also stays false when the main thread did not answer; the client gets the same empty
    // object in every case.
    if (!played)
        logLine(QStringLiteral("web: fx отклонён (не активный эффект или нет файла): ") + forLog(utf8(file)));
    return "{}";
}

void TWebDataModule::serveStatic(const std::string& path, zhttp::Response& rs)
{
    try {
        QString doc = QString::fromUtf8(path.data(), qsizetype(path.size()));
        if (doc.isEmpty() || doc == QStringLiteral("/"))
            doc = QStringLiteral("index.html");
        const QString folder = webFolder();
        // Empty when the folder does not exist, which makes every request end in 404.
        const QString root = QFileInfo(folder).canonicalFilePath();
        // Only a regular file whose real path (links resolved) lies inside the web folder.
        QString target;
        if (!root.isEmpty() && !doc.contains(QChar(0))) {
            const QFileInfo fi(folder + doc);
            // Resolves links and ".." and is empty for a missing file. A leading slash in doc
            // merely doubles the separator.
            const QString real = fi.canonicalFilePath();
            // The added slash matters: without it a root of /opt/Web would also accept
            // /opt/Web2/page.html.
            if (!real.isEmpty() && real.startsWith(root + QLatin1Char('/')) && QFileInfo(real).isFile())
                target = real;
        }
        if (target.isEmpty()) {
            rs.status = 404;
            QFile page(folder + QStringLiteral("404.html"));
            // The error page must pass the same folder test as other files; if it is missing or
            // lies outside, the 404 goes out with an empty body.
            if (!root.isEmpty() && QFileInfo(page).canonicalFilePath().startsWith(root + QLatin1Char('/')) &&
                page.open(QIODevice::ReadOnly)) {
                rs.body = page.readAll().toStdString();
                rs.contentType = "text/html; charset=utf-8";
            }
            return;
        }
        QFile f(target);
        // The throw leads to the catch below, so a file that exists but cannot be read gives 500,
        // not 404.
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
        // Drops whatever was filled in before the failure, so the 500 carries no partial content
        // or stale type.
        rs.body.clear();
        rs.contentType.clear();
    }
}
