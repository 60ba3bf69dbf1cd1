/*
 * Talks to a remote web service in the background: it registers the installation, uploads the log
 * after a crash, and fetches the text and cover for a song. The timers and loadSongInfo hand their
 * jobs to runServiceTask, which runs them on the global thread pool and counts them so that
 * waitServiceTasks can wait for the last one. The jobs share HTTP clients prepared by
 * configureClients and leave their results in the settings or in the temp folder. A song job
 * finishes through onMain, which calls the object given to setServiceUi.
 */
#include "core/AppUnit.h"
#include "web/WebUnit.h"
#include "web/WebUnitCommon.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThreadPool>
#include <QUuid>
#include <nlohmann/json.hpp>
#include <stdexcept>

using zweb::exceptionText;
using zweb::jsonText;
using zweb::logLine;
using zweb::parseServiceReply;
using zweb::stationTitle;
using zweb::stringMember;
using zweb::writeWholeFile;

namespace {

// 1 MiB, the reply limit that configureClients gives to IdHTTP and IdHTTPlastfm.
constexpr qint64 kJsonCap = 1 << 20;
// 5 MiB, used instead of kJsonCap for the one request that fetches a cover.
constexpr qint64 kCoverCap = 5 << 20;

QString S(const char* utf8) { return QString::fromUtf8(utf8); }

// Accepts only the braced form with upper-case hex digits, 38 characters in all. An id in lower
// case is refused, which is why registerMe converts a new one to upper case before storing it.
bool isInstallationId(const QString& s)
{
    static const QRegularExpression re(QStringLiteral(
        "^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    return re.match(s).hasMatch();
}

// The id kept in a uuid file; empty (and logged) when the file is missing or holds something else.
QString readIdFile(const QString& path, const char* tag)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        logLine(S("TWebDataModule.registerMe ") + QLatin1String(tag) + QLatin1Char(' ') + path + QStringLiteral(": ") +
                f.errorString());
        return {};
    }
    // The read is bounded because an id needs only 38 characters. Trimming lets a file that ends
    // in a line break pass the check. A blank file also returns empty, but without a log line.
    const QString text = QString::fromUtf8(f.read(256)).trimmed();
    if (!text.isEmpty() && !isInstallationId(text)) {
        logLine(S("TWebDataModule.registerMe ") + QLatin1String(tag) + QLatin1Char(' ') + path +
                QStringLiteral(": not an installation id"));
        return {};
    }
    return text;
}

QString platformName()
{
    // Looks at the processor name: x86_64 and arm64 end in 64, while i386 does not and is reported
    // as 32.
    const bool wide = QSysInfo::currentCpuArchitecture().endsWith(QLatin1String("64"));
    return QSysInfo::prettyProductName() + QStringLiteral(", ") + (wide ? QStringLiteral("64") : QStringLiteral("32"));
}

}  // namespace

// --- Clients and tasks.

void TWebDataModule::configureClients()
{
    // One options object is changed step by step and handed over three times, so the order
    // matters: each setOptions call gets what has been set up to that point, and a line moved
    // across one changes another client.
    znet::HttpOptions o;
    if (App && App->Ini) {
        o.caFile = App->Ini->readString(QStringLiteral("system"), QStringLiteral("caFile"));
        // A relative certificate path is taken from the program folder, not from the current
        // directory of the process.
        if (!o.caFile.isEmpty() && QDir::isRelativePath(o.caFile))
            o.caFile = App->ZorvanePath + o.caFile;
    }
    o.connectTimeoutMs = connectTimeoutMs;
    o.timeoutMs = requestTimeoutMs;
    o.lowSpeedBytes = 0;
    o.maxReplyBytes = kJsonCap;
    // All three clients get a pointer to the same flag, so the flag must outlive their requests.
    o.cancel = &stopping_;
    IdHTTPlastfm.setOptions(o);
    // Set after IdHTTPlastfm got its options, so this header goes to IdHTTP and, since it is not
    // cleared, to IdHTTPupdate.
    o.headers = {QByteArrayLiteral("Cache-Control: no-cache")};
    IdHTTP.setOptions(o);
    // A download has no total time-out: it is given up when it stalls.
    o.timeoutMs = 0;
    o.lowSpeedBytes = 1024;
    o.lowSpeedSeconds = downloadLowSpeedSeconds;
    o.maxReplyBytes = 0;
    IdHTTPupdate.setOptions(o);
}

// Takes ownership. It has to be called with a real object before the first loadSongInfo, because
// serviceUi dereferences the pointer without a check.
void TWebDataModule::setServiceUi(std::unique_ptr<IWebServiceUi> ui) { serviceUi_ = std::move(ui); }

IWebServiceUi& TWebDataModule::serviceUi() { return *serviceUi_; }

// Adds the slash between base and path when the base lacks it, so pathAndQuery should be given
// without a leading one.
QString TWebDataModule::serviceUrl(const QString& pathAndQuery) const
{
    QString base = App ? App->zorvaneBaseSite : QString();
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + pathAndQuery;
}

// The name is kept as a bare pointer until the task ends, so pass a string literal. The task also
// holds this, so the module must stay alive until the count is back to zero.
void TWebDataModule::runServiceTask(const char* name, std::function<void()> fn)
{
    {
        std::lock_guard lock(tasksMutex_);
        // Counted before the task is queued, not when it starts. Otherwise waitServiceTasks,
        // called right after this method, could see zero while the task still waits for a thread.
        ++tasksRunning_;
    }
    QThreadPool::globalInstance()->start([this, name, fn = std::move(fn)] {
        // Catching everything here keeps exceptions out of the pool thread and lets the code go on
        // to lower the count; a task left counted would block waitServiceTasks for good.
        try {
            fn();
        } catch (...) {
            logLine(QStringLiteral("TWebDataModule.") + QLatin1String(name) + QStringLiteral(" err: ") +
                    exceptionText(std::current_exception()));
        }
        {
            std::lock_guard lock(tasksMutex_);
            --tasksRunning_;
        }
        tasksCv_.notify_all();
    });
}

int TWebDataModule::serviceTasksRunning()
{
    std::lock_guard lock(tasksMutex_);
    return tasksRunning_;
}

// Has no time limit. It must not be called from inside a service task, whose own count would keep
// it waiting forever.
void TWebDataModule::waitServiceTasks()
{
    std::unique_lock lock(tasksMutex_);
    tasksCv_.wait(lock, [this] { return tasksRunning_ == 0; });
}

// Failures of fn are caught and logged inside the call made on the main thread. The result of
// runOnMainBounded is dropped, so the caller does not learn whether fn ran in time.
void TWebDataModule::onMain(const char* name, const std::function<void()>& fn)
{
    runOnMainBounded(
        [name, &fn] {
            try {
                fn();
            } catch (...) {
                logLine(QStringLiteral("TWebDataModule.") + QLatin1String(name) + QStringLiteral(" err: ") +
                        exceptionText(std::current_exception()));
            }
        },
        mainThreadWaitMs);
}

void TWebDataModule::setToast(const QString& s)
{
    if (App)
        App->setSharedToast(s);
}

// --- Registration.

void TWebDataModule::registerMe()
{
    setToast(S("Регистрация ПО"));
    zsys::IniFile& settings = zweb::settings();
    QString uuid = settings.readString(QStringLiteral("system"), QStringLiteral("uuid"));
    // The id is looked for in the settings, then in the program folder, then in the documents
    // folder; a new one is made only when all three have none. Lost settings therefore do not turn
    // the installation into a new one while either copy survives.
    if (uuid.isEmpty()) {
        const QString programCopy = App->ZorvanePath + QStringLiteral("uuid");
        const QString docsCopy = App->docsDirectory + QStringLiteral("uuid");
        uuid = readIdFile(programCopy, "err1");
        if (uuid.isEmpty())
            uuid = readIdFile(docsCopy, "err2");
        if (uuid.isEmpty())
            uuid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
        // Whatever the source, the id is written to all three places, which restores a missing or
        // damaged copy. Later runs find it in the settings and skip this block.
        settings.writeString(QStringLiteral("system"), QStringLiteral("uuid"), uuid);
        writeWholeFile(programCopy, uuid.toUtf8());
        writeWholeFile(docsCopy, uuid.toUtf8());
    }
    try {
        // Zero stands for not registered yet; OneshotTimerTimer starts the registration only for
        // that value.
        const qint64 sent = settings.readInteger(QStringLiteral("system"), QStringLiteral("deviceId"), 0);
        nlohmann::ordered_json rq;
        rq["deviceId"] = sent;
        rq["uuid"] = uuid.toStdString();
        rq["version"] = App->getVersion().toStdString();
        rq["platform"] = platformName().toStdString();
        rq["station"] = stationTitle().toStdString();
        const QString url = serviceUrl(QStringLiteral("zrv_ajax.php?register=1"));
        const QString body = jsonText(rq);
        logLine(QStringLiteral("registerMe: ") + url + QStringLiteral("&json=") + body);
        const znet::HttpReply r = IdHTTP.post(url, QByteArrayLiteral("application/json"), body.toUtf8());
        if (!r.ok)
            throw std::runtime_error(r.error.toStdString());
        logLine(QStringLiteral("registerMe: res=") + QString::fromUtf8(r.body));
        const auto reply = parseServiceReply(r.body);
        logLine(QStringLiteral("registerMe: JsonObject=") + jsonText(reply));
        const QString error = stringMember(reply, "error");
        // An error in the reply leaves the stored deviceId as it was, so a value of zero leads to
        // another attempt when OneshotTimerTimer next runs.
        if (!error.isEmpty()) {
            logLine(S("registerMe: Ошибка регистрации: ") + error);
        } else {
            // Starts from the number that was sent, so a reply without deviceId writes the same
            // value back. If the member is there it must be a JSON integer: 12 is taken, while
            // "12" or 12.0 throws and ends in the catch below with nothing stored.
            qint64 deviceId = sent;
            const auto it = reply.find("deviceId");
            if (it != reply.end()) {
                if (!it->is_number_integer())
                    throw std::runtime_error("\"deviceId\" is not a whole number");
                deviceId = it->get<qint64>();
            }
            logLine(S("registerMe: Получен deviceId=") + QString::number(deviceId));
            settings.writeInteger(QStringLiteral("system"), QStringLiteral("deviceId"), int(deviceId));
        }
        logLine(QStringLiteral("registerMe: ok! will free1..."));
        logLine(QStringLiteral("registerMe: ok! will free2..."));
    } catch (...) {
        logLine(QStringLiteral("registerMe: Exception ") + exceptionText(std::current_exception()));
        setToast(S("Ошибка регистрации или сбой связи"));
    }
}

void TWebDataModule::OneshotTimerTimer()
{
    // Stopped first, so the timer fires once even if it is a repeating one or the code below
    // throws.
    OneshotTimer.stop();
    try {
        if (zweb::settings().readInteger(QStringLiteral("system"), QStringLiteral("deviceId"), 0) == 0)
            runServiceTask("OneshotTimerTimer", [this] { registerMe(); });
    } catch (...) {
        logLine(QStringLiteral("TWebDataModule.OneshotTimerTimer err: ") + exceptionText(std::current_exception()));
    }
}

// --- Crash log.

void TWebDataModule::postlogTimerTimer()
{
    try {
        zsys::IniFile& settings = zweb::settings();
        if (!settings.readBool(QStringLiteral("main"), QStringLiteral("need2sendCrashLog"), false))
            return;
        // Cleared before the upload: a failed upload is not repeated, the next crash sets it again.
        settings.writeBool(QStringLiteral("main"), QStringLiteral("need2sendCrashLog"), false);
        runServiceTask("postlogTimerTimer", [this] { postCrashLog(); });
    } catch (...) {
        logLine(QStringLiteral("TWebDataModule.postlogTimerTimer err: ") + exceptionText(std::current_exception()));
    }
}

void TWebDataModule::postCrashLog()
{
    // This text reaches the last log line unchanged when copying or posting throws; a reply from
    // the server replaces it.
    QString reply = QStringLiteral("not connected");
    const QString copy = App->ZorvanePath + QStringLiteral("templog.txt");
    try {
        // QFile::copy refuses to overwrite, so a copy left by an interrupted run would make the
        // next one fail.
        QFile::remove(copy);
        if (!QFile::copy(App->LogFileName, copy))
            throw std::runtime_error(("cannot copy " + App->LogFileName + " to " + copy).toStdString());
        // The first two parts carry their value directly; the log part leaves it empty and names
        // the file to read and the file name to send.
        const std::vector<znet::FormPart> parts = {
            {QByteArrayLiteral("version"), App->getVersion().toUtf8(), {}, {}},
            {QByteArrayLiteral("deviceId"), zweb::settings().readString(QStringLiteral("system"), QStringLiteral("deviceId")).toUtf8(),
             {}, {}},
            {QByteArrayLiteral("log"), {}, copy, QByteArrayLiteral("templog.txt")},
        };
        const znet::HttpReply r = IdHTTP.postForm(serviceUrl(QStringLiteral("postlog.php")), parts);
        if (!r.ok)
            throw std::runtime_error(r.error.toStdString());
        reply = QString::fromUtf8(r.body);
    } catch (...) {
        logLine(QStringLiteral("need2sendCrashLog Exception ") + exceptionText(std::current_exception()));
    }
    logLine(QStringLiteral("need2sendCrashLog saved! Reply=") + reply);
    // Stands after the catch so that the copy is removed whether or not the upload worked.
    QFile::remove(copy);
}

// --- Song information.

QString TWebDataModule::songInfoHash(const QString& title)
{
    // The 40 hex digits make a file name of fixed length from any title, even one with slashes or
    // quotes. The match is exact: a title differing in one letter's case gets another hash and
    // other files.
    return QString::fromLatin1(QCryptographicHash::hash(title.toUtf8(), QCryptographicHash::Sha1).toHex());
}

void TWebDataModule::loadSongInfo(const QString& title)
{
    // The title is captured by value because the task may run after the caller's string is gone.
    runServiceTask("loadSongInfo", [this, title] { songInfoTask(title); });
}

void TWebDataModule::songInfoTask(const QString& title)
{
    try {
        nlohmann::ordered_json rq;
        rq["deviceId"] = QString::number(zweb::settings().readInteger(QStringLiteral("system"), QStringLiteral("deviceId"), 0)).toStdString();
        rq["title"] = title.toStdString();
        const QString url = serviceUrl(QStringLiteral("zrv_ajax.php?getSongInfo=1"));
        logLine(QStringLiteral("loadSongInfo: ") + url + QStringLiteral(", ") + title);
        const znet::HttpReply r = IdHTTPlastfm.post(url, QByteArrayLiteral("application/json"), jsonText(rq).toUtf8());
        if (!r.ok)
            throw std::runtime_error(r.error.toStdString());
        const auto reply = parseServiceReply(r.body);
        const QString text = jsonText(reply);
        logLine(QStringLiteral("loadSongInfo: ") + text);
        // With an error in the reply neither file is written, but the main thread is still called
        // at the end.
        if (stringMember(reply, "error").isEmpty()) {
            const QString hash = songInfoHash(title);
            const QString infoFile = App->tempDirectory + QStringLiteral("song_info_") + hash + QStringLiteral(".txt");
            // Has its own catch so that a failure to save the text does not stop the cover from
            // being fetched.
            try {
                writeWholeFile(infoFile, text.toUtf8());
            } catch (...) {
                logLine(QStringLiteral("loadSongInfo: save songinfo Exception ") + exceptionText(std::current_exception()) +
                        QStringLiteral(" to ") + infoFile);
            }
            const QString imageUrl = stringMember(reply, "imageUrl");
            if (!imageUrl.isEmpty()) {
                // Works on a copy of the client's options, so plain HTTP and the larger limit
                // apply to this one download and not to later service requests. Time-outs and the
                // stop flag carry over from the client.
                znet::HttpOptions o = IdHTTPlastfm.options();
                o.plainHttpAllowed = true;
                o.maxReplyBytes = kCoverCap;
                const znet::HttpReply cover = IdHTTPlastfm.get(imageUrl, o);
                if (!cover.ok)
                    throw std::runtime_error((imageUrl + QStringLiteral(": ") + cover.error).toStdString());
                // Uses the same hash as the text file, so both can be found from the title alone.
                writeWholeFile(App->tempDirectory + QStringLiteral("cover_") + hash, cover.body);
            }
        }
    } catch (...) {
        logLine(S("loadSongInfo: нет связи? Exception ") + exceptionText(std::current_exception()));
    }
    // Outside the try, so it is reached after success, a service error or a lost connection alike;
    // the files may therefore be missing when it runs.
    onMain("loadCurrTrackCover", [this, title] { serviceUi().loadCurrTrackCover(title, 1, true); });
}
