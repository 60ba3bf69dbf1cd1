/*
 * Finds, downloads, checks and starts a new installer of the program. checkUpdates asks the
 * service in a task and stores the answer in the "system" settings; if updateUrl is then filled,
 * downloadUpdate follows through onMain and hands the transfer to downloadTask. That task writes a
 * .part file, renames it, verifies its signature and passes on to installUpdate or the updateMe
 * prompt. The steps share their state through those settings: updateUrl is what waits for
 * download, updateVersion what the service offers, updateFile and updateFileVer what has been
 * downloaded.
 */
#include "core/AppUnit.h"
#include "web/WebUnit.h"
#include "web/WebUnitCommon.h"
#include "platform/net/Signature.h"
#include "platform/sys/Clock.h"

#include <QFile>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>

#ifndef ZRV_UPDATE_PUBLIC_KEY
#define ZRV_UPDATE_PUBLIC_KEY ""
#endif

using zweb::exceptionText;
using zweb::jsonText;
using zweb::logLine;
using zweb::stringMember;

namespace {

constexpr qint64 kProgressFrom = 5000000;  // smaller downloads show no progress
constexpr qint64 kSignatureCap = 4096;

// The installer file as the download writes it: refuses (and so ends the transfer) past the size
// cap, past the size the server announced, or after the time limit, so an endless or oversized
// reply cannot fill the station's disk.
class BoundedDownload : public QIODevice {
public:
    BoundedDownload(QFile& file, qint64 capBytes, qint64 limitMs) : file_(file), cap_(capBytes), limitMs_(limitMs)
    {
        // The time limit counts from construction, so connecting and waiting for the first byte
        // are included.
        clock_.start();
        open(QIODevice::WriteOnly);
    }
    // A negative size means unknown and leaves the cap alone; a size within the cap becomes the
    // new cap. With a cap of 1000, announce(300) makes byte 301 a refusal, while announce(1200)
    // refuses at once and the next write fails.
    void announce(qint64 size)
    {
        if (size >= 0 && size > cap_)
            refused_ = QStringLiteral("announced %1 bytes, more than the cap of %2").arg(size).arg(cap_);
        else if (size >= 0)
            cap_ = size;
    }
    QString refused() const { return refused_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // Tests size, then time, before writing, so the file does not grow past the cap: with a cap of
    // 1000 and 900 written, a block of 200 is refused whole. The clock is read when data arrives,
    // not by a timer.
    qint64 writeData(const char* data, qint64 n) override
    {
        if (refused_.isEmpty() && written_ + n > cap_)
            refused_ = QStringLiteral("more than %1 bytes").arg(cap_);
        if (refused_.isEmpty() && clock_.elapsed() > limitMs_)
            refused_ = QStringLiteral("not done in %1 s").arg(limitMs_ / 1000);
        if (!refused_.isEmpty())
            return -1;
        // A short write, as on a full disk, fails the transfer but leaves refused_ empty.
        if (file_.write(data, n) != n)
            return -1;
        written_ += n;
        return n;
    }

private:
    QFile& file_;
    qint64 cap_, limitMs_, written_ = 0;
    QElapsedTimer clock_;
    QString refused_;
};

// An installer whose signature the download task checked, off the main thread; installUpdate
// does not check it again while the file is the same.
struct CheckedInstaller {
    QString path;
    // -1 matches no file, since QFileInfo::size() gives 0 for a missing one.
    qint64 size = -1;
    QDateTime modified;
};
// Guards checked: downloadTask writes it on its own thread, and installUpdate reads it through
// alreadyChecked.
std::mutex checkedMutex;
CheckedInstaller checked;

// True while path, size and modification time equal those recorded after the last good signature
// check. The record lives in memory, so after a restart installUpdate verifies the file again.
bool alreadyChecked(const QString& path)
{
    const QFileInfo fi(path);
    std::lock_guard lock(checkedMutex);
    return checked.path == path && fi.size() == checked.size && fi.lastModified() == checked.modified;
}
const QString kSystem = QStringLiteral("system");

QString S(const char* utf8) { return QString::fromUtf8(utf8); }

QString sys(const char* key) { return zweb::settings().readString(kSystem, QLatin1String(key)); }
void setSys(const char* key, const QString& value) { zweb::settings().writeString(kSystem, QLatin1String(key), value); }

// A file name that stays inside the documents folder and means nothing to a shell or a program.
bool isSafeFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // Letters and digits of other scripts pass too; separators, spaces, quotes and percent signs
    // do not. "setup-1.2.exe" is accepted, "my setup.exe" is not.
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('-')))
            return false;
    return true;
}

const QString kDownloadFailed = S("Ошибка закачки апдейта (см. логи)");

}  // namespace

// --- Names and figures.

QString TWebDataModule::installerNameOf(const QString& url)
{
    // Strict mode rejects a malformed address instead of repairing it; the empty result makes
    // downloadUpdate refuse it.
    const QUrl u(url, QUrl::StrictMode);
    if (!u.isValid())
        return {};
    // The path is split while still encoded and decoded afterwards, so an encoded slash cannot act
    // as a separator: /files/a%2Fb.exe yields a/b.exe, which isSafeFileName refuses.
    // /files/setup-1.2.exe?x=1 yields setup-1.2.exe, as the query is not part of the path. A path
    // ending in a slash yields an empty name, refused as well.
    const QString encodedPath = u.path(QUrl::FullyEncoded);
    const QString last = encodedPath.mid(encodedPath.lastIndexOf(QLatin1Char('/')) + 1);
    const QString name = QUrl::fromPercentEncoding(last.toUtf8());
    return isSafeFileName(name) ? name : QString();
}

// Gives 0 while the total is unknown. In its default mode nearbyint rounds halves to the even
// number: 1 of 8 bytes is 12.5 and gives 12, 3 of 8 is 37.5 and gives 38.
int TWebDataModule::downloadPercent(qint64 bytesSoFar, qint64 total)
{
    if (total <= 0)
        return 0;
    return int(std::nearbyint(100.0 * double(bytesSoFar) / double(total)));
}

// --- Daily alarm and check.

void TWebDataModule::JvAlarms1Alarms0Alarm()
{
    try {
        zsys::IniFile& settings = zweb::settings();
        if (!settings.readBool(QStringLiteral("main"), QStringLiteral("checkUpdates"), true))
            return;
        // 0.05 day, counted in whole milliseconds: day fractions do not hold 72 minutes exactly.
        const QDateTime now = zsys::Clock::now();
        // With no stored time the default is a day ago, so the first check is due at once. A
        // stored time in the future gives a negative difference and postpones the check.
        const QDateTime last = settings.readDateTime(kSystem, QStringLiteral("lastUpdateCheck"), now.addDays(-1));
        if (last.msecsTo(now) <= 72LL * 60 * 1000)
            return;
        checkUpdates(settings.readInteger(QStringLiteral("main"), QStringLiteral("installMoment"), 1) == 1, false);
    } catch (...) {
        logLine(QStringLiteral("TWebDataModule.JvAlarms1Alarms0Alarm err: ") + exceptionText(std::current_exception()));
    }
}

void TWebDataModule::checkUpdates(bool andInstall, bool andPrompt)
{
    runServiceTask("checkUpdates", [this, andInstall, andPrompt] { checkUpdatesTask(andInstall, andPrompt); });
}

void TWebDataModule::checkUpdatesTask(bool andInstall, bool andPrompt)
{
    // Read before registerMe, which may store a new deviceId; read afterwards, it could not tell a
    // fresh installation from a known one.
    const int before = zweb::settings().readInteger(kSystem, QStringLiteral("deviceId"), 0);
    registerMe();
    // A fresh installation only registers on its first check.
    if (before == 0)
        return;
    try {
        // Emptied first: after a failed request, an error reply or a known version it stays empty,
        // and the onMain step at the end starts no download.
        setSys("updateUrl", QString());
        // Noted before the request, so a failed attempt also holds the alarm's next check back for
        // 72 minutes.
        zweb::settings().writeDateTime(kSystem, QStringLiteral("lastUpdateCheck"), zsys::Clock::now());
        setToast(S("Ищем обновления"));
        nlohmann::ordered_json rq;
        rq["version"] = App->getVersion().toStdString();
        rq["station"] = zweb::stationTitle().toStdString();
        const QString url = serviceUrl(QStringLiteral("zrv_ajax.php?updatesForDeviceId=") +
                                       QString::number(zweb::settings().readInteger(kSystem, QStringLiteral("deviceId"), 0)));
        const znet::HttpReply r = IdHTTP.post(url, QByteArrayLiteral("application/json"), jsonText(rq).toUtf8());
        if (!r.ok)
            throw std::runtime_error(r.error.toStdString());
        logLine(QStringLiteral("checkUpdates: result=") + QString::fromUtf8(r.body));
        const auto reply = zweb::parseServiceReply(r.body);
        logLine(QStringLiteral("checkUpdates: JsonObject=") + jsonText(reply));
        if (stringMember(reply, "error").isEmpty()) {
            const QString version = stringMember(reply, "version");
            QString toast;
            // updateFileVer is the version last downloaded in full, even if its installer was
            // since started or ignored, so that version is not offered twice: stored 2.5 and
            // offered 2.5 leave updateUrl empty. The test is for inequality, not order, so a lower
            // number counts as an update too.
            if (version != sys("updateFileVer")) {
                const QString address = stringMember(reply, "url");
                setSys("updateVersion", version);
                setSys("updateDescr", stringMember(reply, "description"));
                setSys("updateUrl", address);
                toast = address.isEmpty() ? S("Нет обновлений") : S("Обновление найдено");
            } else {
                toast = S("Последний апдейт уже установлен");
            }
            setToast(toast);
            logLine(QStringLiteral("checkUpdates: sharedToast=") + toast);
        }
    } catch (...) {
        logLine(QStringLiteral("checkUpdates: Exception ") + exceptionText(std::current_exception()));
        setToast(S("Ошибка доступа или сбой связи"));
    }
    onMain("checkUpdates", [this, andInstall, andPrompt] {
        if (andPrompt)
            serviceUi().updateTitlelogo();
        if (!sys("updateUrl").isEmpty())
            downloadUpdate(andInstall, andPrompt);
    });
}

// --- Download.

void TWebDataModule::downloadUpdate(bool andInstall, bool andPrompt)
{
    // Settles the cases that need no transfer (no address, unusable name, file already here) and
    // starts downloadTask for the rest. Settings and toast are set before onMain posts the screen
    // step, because that step may read them.
    try {
        const QString url = sys("updateUrl");
        if (url.isEmpty()) {
            setToast(S("Нет обновлений"));
            onMain("downloadUpdate", [this, andPrompt] {
                serviceUi().updateTitlelogo();
                if (andPrompt)
                    serviceUi().messageBox(App->sharedToast());
            });
            return;
        }
        const QString name = installerNameOf(url);
        if (name.isEmpty()) {
            logLine(S("downloadUpdate: имя файла в адресе не годится, не качаем: ") + zweb::shownUrl(url));
            setSys("updateUrl", QString());
            setSys("updateFile", QString());
            setToast(kDownloadFailed);
            onMain("downloadUpdate", [this, andPrompt] {
                if (andPrompt)
                    serviceUi().messageBox(kDownloadFailed);
                serviceUi().updateTitlelogo();
            });
            return;
        }
        const QString full = App->docsDirectory + name;
        logLine(QStringLiteral("downloadUpdate: andInstall=") + (andInstall ? QStringLiteral("-1") : QStringLiteral("0")) +
                QStringLiteral(", filenameFull=") + full);
        zweb::settings().writeDateTime(kSystem, QStringLiteral("lastUpdateCheck"), zsys::Clock::now());
        const QFileInfo existing(full);
        // Nothing is fetched if version and file name match the recorded ones and the file is not
        // empty. All of it is needed: a new version may reuse the old file name, and the settings
        // may outlive a deleted file.
        if (sys("updateVersion") == sys("updateFileVer") && sys("updateFile") == name && existing.exists() &&
            existing.size() > 0) {
            logLine(S("downloadUpdate: а уже скачано."));
            setSys("updateUrl", QString());
            setToast(S("Скачан апдейт") + QStringLiteral("\r\n") + full);
            onMain("downloadUpdate", [this, andInstall] {
                serviceUi().updateTitlelogo();
                if (andInstall)
                    installUpdate();
            });
            return;
        }
        // One download at a time: a second one could not write the file the first one writes.
        if (downloading_.exchange(true)) {
            logLine(S("downloadUpdate: уже качаем, второй раз не начинаем ") + zweb::shownUrl(url));
            return;
        }
        logLine(S("downloadUpdate: будем качать ") + zweb::shownUrl(url));
        setToast(S("Качаем апдейт:") + QStringLiteral("\r\n") + zweb::shownUrl(url));
        // The task gets copies of url and name, so a later change of the settings does not
        // redirect a running transfer.
        runServiceTask("downloadUpdate", [this, url, name, andInstall, andPrompt] {
            downloadTask(url, name, andInstall, andPrompt);
        });
    } catch (...) {
        logLine(QStringLiteral("TWebDataModule.downloadUpdate err: ") + exceptionText(std::current_exception()));
    }
}

// Works in a fixed order: fetch to .part, compare sizes, fetch the signature, rename, verify,
// record. A failed step throws to the single catch and leaves whole false, so the code after the
// catch serves both outcomes.
void TWebDataModule::downloadTask(const QString& url, const QString& name, bool andInstall, bool andPrompt)
{
    const QString full = App->docsDirectory + name;
    // The separate name keeps an unfinished transfer from being taken for the installer, which
    // downloadUpdate and installUpdate look for under its final name.
    const QString part = full + QStringLiteral(".part");
    bool whole = false;
    try {
        logLine(QStringLiteral("downloadUpdate: create stream ") + full);
        QFile file(part);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error((part + QStringLiteral(": ") + file.errorString()).toStdString());
        // Settings system/updateMaxMB (500) and system/updateMaxMinutes (60).
        const qint64 capMb = std::max(1, zweb::settings().readInteger(kSystem, QStringLiteral("updateMaxMB"), 500));
        const qint64 minutes = std::max(1, zweb::settings().readInteger(kSystem, QStringLiteral("updateMaxMinutes"), 60));
        // A setting of zero or less counts as 1. The defaults give 500 << 20 = 524288000 bytes and
        // 60 * 60000 = 3600000 ms.
        BoundedDownload out(file, capMb << 20, minutes * 60000);
        logLine(QStringLiteral("downloadUpdate: GET ") + zweb::shownUrl(url));
        znet::DownloadEvents events;
        events.begin = [this, &out](qint64 size) {
            out.announce(size);
            IdHTTPWorkBegin(size);
        };
        events.work = [this](qint64 done) { IdHTTPWork(done); };
        events.end = [this] { IdHTTPWorkEnd(); };
        events.status = [this](const QString& s) { IdHTTPupdateStatus(s); };
        const znet::HttpReply r = IdHTTPupdate.download(url, out, events);
        out.close();
        const bool flushed = file.flush();
        file.close();
        // The device's own refusal is reported ahead of the transfer error, as it names the limit
        // that was passed.
        if (!out.refused().isEmpty())
            throw std::runtime_error(out.refused().toStdString());
        if (!r.ok)
            throw std::runtime_error(r.error.toStdString());
        if (!flushed)
            throw std::runtime_error((part + QStringLiteral(": ") + file.errorString()).toStdString());
        // Catches a transfer that ended early without an error. A negative announcedSize means the
        // size is unknown, and the comparison is dropped.
        const qint64 got = QFileInfo(part).size();
        if (r.announcedSize >= 0 && got != r.announcedSize)
            throw std::runtime_error(QStringLiteral("got %1 of %2 bytes").arg(got).arg(r.announcedSize).toStdString());
        logLine(QStringLiteral("downloadUpdate: got ") + zweb::shownUrl(url));

        // The detached signature lies beside the installer; installUpdate checks it.
        znet::HttpOptions o = IdHTTPupdate.options();
        o.maxReplyBytes = kSignatureCap;
        o.timeoutMs = requestTimeoutMs;
        const znet::HttpReply sig = IdHTTPupdate.get(url + QStringLiteral(".sig"), o);
        if (!sig.ok)
            throw std::runtime_error((QStringLiteral("no signature at ") + zweb::shownUrl(url) + QStringLiteral(".sig: ") + sig.error).toStdString());
        zweb::writeWholeFile(full + QStringLiteral(".sig"), sig.body);
        // QFile::rename does not replace an existing file, so an earlier installer of the same
        // name has to go first.
        QFile::remove(full);
        if (!QFile::rename(part, full))
            throw std::runtime_error((QStringLiteral("cannot rename ") + part + QStringLiteral(" to ") + full).toStdString());
        // Checked here, on the download's thread: a large installer takes seconds to check.
        QString why;
        if (!znet::verifyDetachedSignature(full, full + QStringLiteral(".sig"),
                                           zweb::settings().readString(kSystem, QStringLiteral("updatePublicKey"),
                                                                       QStringLiteral(ZRV_UPDATE_PUBLIC_KEY)),
                                           &why)) {
            // Both files go, so a rejected installer is not left under the final name.
            QFile::remove(full);
            QFile::remove(full + QStringLiteral(".sig"));
            throw std::runtime_error((QStringLiteral("bad signature: ") + why).toStdString());
        }
        {
            const QFileInfo fi(full);
            std::lock_guard lock(checkedMutex);
            checked = {full, fi.size(), fi.lastModified()};
        }
        whole = true;
    } catch (...) {
        logLine(S("downloadUpdate ошибка закачки, отключите антивирус! ") + exceptionText(std::current_exception()));
    }
    // After a successful rename there is no .part file and this does nothing; after a failure it
    // clears the remains.
    QFile::remove(part);
    logLine(S("downloadUpdate: скачано?"));
    setSys("updateUrl", QString());
    // Released before the outcome is posted, since updateMe may lead to downloadUpdate again.
    downloading_ = false;
    const QFileInfo done(full);
    if (whole && done.exists() && done.size() > 0) {
        const QString toast = S("Апдейт готов") + QStringLiteral("\r\n") + full;
        setToast(toast);
        logLine(QStringLiteral("downloadUpdate: ") + toast);
        // Recorded after success: downloadUpdate uses the pair to recognise a finished download,
        // checkUpdatesTask uses the version to recognise one it need not offer.
        setSys("updateFile", name);
        setSys("updateFileVer", sys("updateVersion"));
        onMain("downloadUpdate", [this, andInstall, andPrompt] {
            if (andInstall)
                installUpdate();
            else if (andPrompt)
                updateMe();
        });
    } else {
        setToast(kDownloadFailed);
        logLine(QStringLiteral("downloadUpdate: ") + kDownloadFailed);
        // updateFileVer is left alone, so a version that failed to arrive can be offered again.
        setSys("updateFile", QString());
        onMain("downloadUpdate", [this, andPrompt] {
            if (andPrompt)
                serviceUi().messageBox(kDownloadFailed);
        });
    }
    onMain("downloadUpdate", [this] { serviceUi().updateTitlelogo(); });
}

void TWebDataModule::IdHTTPWorkBegin(qint64 announcedSize)
{
    updateFileSize = announcedSize;
    // -1 equals no percentage, so the 0 % of a new download is shown as well.
    lastShownPercent_ = -1;
    if (announcedSize > kProgressFrom)
        onMain("IdHTTPWorkBegin", [this, announcedSize] { serviceUi().progressShow(announcedSize); });
}

void TWebDataModule::IdHTTPWork(qint64 bytesSoFar)
{
    const qint64 size = updateFileSize;
    if (size <= kProgressFrom)
        return;
    // A call is shown when its rounded percentage is a multiple of ten: of 20000000 bytes, 1950000
    // round to 10 and are shown, 2400000 give 12 and are not. A tenth jumped over between two
    // calls is left out.
    const int percent = downloadPercent(bytesSoFar, size);
    // Each tenth once: the same text again would change nothing on the screen.
    if (percent % 10 != 0 || percent == lastShownPercent_)
        return;
    lastShownPercent_ = percent;
    const QString text = S("Качаем апдейт ") + QString::number(percent) + QLatin1Char('%');
    onMain("IdHTTPWork", [this, bytesSoFar, text] { serviceUi().progressStep(bytesSoFar, text); });
    setToast(text);
}

void TWebDataModule::IdHTTPWorkEnd()
{
    const qint64 size = updateFileSize;
    // The same threshold as in IdHTTPWorkBegin, so progressShow and progressHide stay paired.
    if (size <= kProgressFrom)
        return;
    logLine(QStringLiteral("IdHTTPWorkEnd: updateFileSize=") + QString::number(size));
    const QString text = S("Апдейт закачан!");
    onMain("IdHTTPWorkEnd", [this, text] { serviceUi().progressHide(text); });
    setToast(text);
}

void TWebDataModule::IdHTTPupdateStatus(const QString& AStatusText)
{
    logLine(QStringLiteral("IdHTTPupdateStatus: AStatusText=") + AStatusText);
}

// --- Install and prompt.

bool TWebDataModule::installUpdate()
{
    try {
        const QString file = sys("updateFile");
        if (file.isEmpty()) {
            setToast(S("Файл не указан"));
            return false;
        }
        logLine(QStringLiteral("installUpdate: ") + file);
        const QString path = App->docsDirectory + file;
        const QString refused = S("Файл не найден или пустой") + QStringLiteral("\r\n") + path;
        QString why;
        const QFileInfo fi(path);
        // The name comes from the settings and is joined to a folder, so it is tested again here.
        // The costly signature check comes last, and is skipped if downloadTask recorded this same
        // file.
        if (!isSafeFileName(file))
            why = QStringLiteral("the file name is not safe");
        else if (!fi.exists() || fi.size() <= 0)
            why = QStringLiteral("no such file or an empty one");
        else if (!alreadyChecked(path))
            znet::verifyDetachedSignature(path, path + QStringLiteral(".sig"),
                                          zweb::settings().readString(kSystem, QStringLiteral("updatePublicKey"),
                                                           QStringLiteral(ZRV_UPDATE_PUBLIC_KEY)),
                                          &why);
        if (!why.isEmpty()) {
            logLine(S("installUpdate: не запускаем ") + path + QStringLiteral(": ") + why);
            setToast(refused);
            return false;
        }
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
        const QString toast = S("Начинаем апдейт.") + QStringLiteral("\r\n") + S("Выход и запуск") +
                              QStringLiteral("\r\n") + path;
        setToast(toast);
        QString error;
        if (!serviceUi().startInstaller(path, {QStringLiteral("/SILENT"), QStringLiteral("/SUPPRESSMSGBOXES")}, &error)) {
            logLine(S("installUpdate: не запускается ") + path + QStringLiteral(": ") + error);
            setToast(refused);
            return false;
        }
        // Emptied after the installer has started and before the program exits: a failed start
        // keeps the name for another try, while the restarted program does not run the same
        // installer again.
        setSys("updateFile", QString());
        logLine(QStringLiteral("installUpdate: Application.Terminate"));
        serviceUi().exitApplication();
        return true;
    } catch (...) {
        logLine(QStringLiteral("installUpdate: Exception ") + exceptionText(std::current_exception()));
        return false;
    }
}

// Turns the user's answer into a setting or a call of installUpdate or downloadUpdate. An empty
// updateFile means the installer is still to be fetched, which decides both the wording and what
// Yes does.
void TWebDataModule::updateMe()
{
    try {
        TUpdatePrompt p;
        p.caption = S("Апдейт? Зорвейн!");
        p.title = S("Готово обновление вашей программы");
        p.text = (sys("updateFile").isEmpty() ? S("Файл обновления будет скачан с сервера, а затем перезапустит программу.")
                                              : S("Нужные файлы уже скачаны. Необходимо перезапустить программу.")) +
                 S(" Эфир прервётся на 7 секунд");
        p.buttons = {S("Обновить!"), S("В 5 утра"), S("Игнорировать")};
        p.expanderCaption = S("Что нового?");
        // A backslash followed by the letter n in the stored text becomes a real line break.
        p.expandedText = sys("updateDescr").replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        p.footer = S("Новая версия ") + sys("updateVersion");
        switch (serviceUi().askUpdate(p)) {
        case TUpdateAnswer::Yes:
            // Cleared first, so the toast shown below is not one left over from an earlier step.
            setToast(QString());
            if (!sys("updateFile").isEmpty())
                installUpdate();
            else
                downloadUpdate(true, true);
            if (const QString t = App->sharedToast(); !t.isEmpty())
                serviceUi().mytoast(t);
            break;
        case TUpdateAnswer::Retry:
            // JvAlarms1Alarms0Alarm reads this 1 as a request to install what its check finds.
            zweb::settings().writeInteger(QStringLiteral("main"), QStringLiteral("installMoment"), 1);
            break;
        case TUpdateAnswer::Ignore:
            // Drops the name of a downloaded file but keeps updateFileVer, so checkUpdatesTask
            // does not offer that version again.
            setSys("updateFile", QString());
            break;
        case TUpdateAnswer::Cancel:
            break;
        }
    } catch (...) {
        logLine(QStringLiteral("TWebDataModule.updateMe err: ") + exceptionText(std::current_exception()));
    }
}
