/*
 * Log lines are stamped and appended to a daily text file under one lock, and the file changes
 * when a line's date passes LoggingDate. LoggingDate is also the switch: while it is zero, Log
 * writes nothing to disk, so CreateZrvLog has to succeed first. On its way to disk a line passes a
 * free-space check and a size cap, which can pause the log and count what is dropped. DTMF
 * messages and the playlist dump go to files of their own and report their outcome through Log.
 */
#include "core/AppUnit.h"

#include "platform/sys/Clock.h"

#include "platform/sys/MainThread.h"

#include <QDir>
#include <QPointer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sys/statvfs.h>

namespace {

const QString kStampFormat = QStringLiteral("dd.MM.yy HH:mm:ss:zzz");

// Where a debugger would listen on Windows: standard error, when asked for.
void debugOutput(const QString& s)
{
    // Read once per process: setting the variable later has no effect.
    static const bool wanted = qEnvironmentVariableIsSet("ZORVANE_LOG_STDERR");
    if (wanted) {
        const QByteArray b = s.toUtf8();
        std::fprintf(stderr, "%s\n", b.constData());
    }
}

}  // namespace

// Index 0 gives dd_MM_yyyy.log and index 2 gives dd_MM_yyyy_2.log; the suffixed names are the
// fallbacks CreateZrvLog tries.
QString TApp::logFileNameFor(const QDateTime& now, int idx)
{
    // The name already carries tomorrow's date in the last second before midnight.
    QString name = now.addSecs(1).toString(QStringLiteral("dd_MM_yyyy"));
    if (idx > 0)
        name += QStringLiteral("_%1").arg(idx);
    return name + QStringLiteral(".log");
}

// The mutex has to be recursive: on a date change CreateZrvLog is called with it held, locks it
// again and calls back into Log.
void TApp::Log(const QString& s)
{
    const QDateTime now = zsys::Clock::now();
    debugOutput(now.toString(QStringLiteral("HH:mm:ss:zzz")) + QStringLiteral(": ") + s);

    // Any thread writes under the lock; nobody waits for the main thread.
    QMutexLocker lock(&logMutex_);
    // A line dropped here is not counted in logDropped_, which belongs to pauses of an open log.
    if (LoggingDate == 0)
        return;
    writeLogLine(now.toString(kStampFormat) + QStringLiteral(": ") + s);
    // The line that reveals the new date still lands in the old file, and the new file begins
    // after it. A clock set back to an earlier date switches nothing.
    if (zsys::dateOf(zsys::toDays(now)) > LoggingDate) {
        LoggingDate = 0;
        CreateZrvLog(false, 0);
    }
}

void TApp::readLogLimits()
{
    // Without settings the limits already in the fields stay in force.
    if (!Ini)
        return;
    const qint64 cap = Ini->readInteger(QStringLiteral("main"), QStringLiteral("logCapMB"), 50);
    const qint64 floor = Ini->readInteger(QStringLiteral("main"), QStringLiteral("diskFloorMB"), 200);
    QMutexLocker lock(&logMutex_);
    // The shift by 20 turns megabytes into bytes, so the default 50 becomes 52428800. The cap
    // cannot go below 1 MB, while a floor of 0 turns the disk check off, because a known free
    // space is never below zero.
    logCapBytes_ = std::max<qint64>(cap, 1) << 20;
    diskFloorBytes_ = std::max<qint64>(floor, 0) << 20;
}

// Returns -1 when the figure is unknown; noteFreeSpace and writeLogLine then act as if there were
// room.
qint64 TApp::freeDiskBytes() const
{
    if (health.freeDiskBytes)
        return health.freeDiskBytes(ZorvanePath);
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(ZorvanePath).constData(), &st) != 0)
        return -1;
    // f_bavail leaves out the blocks reserved for root, and its unit is f_frsize.
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

// Low space is shown well before the log stops and long before the disk is full.
void TApp::noteFreeSpace(qint64 freeBytes)
{
    if (freeBytes < 0)
        return;
    // With a floor of 200 MB the warning starts below 400 MB and the pause below 200 MB.
    const bool low = freeBytes < 2 * diskFloorBytes_;
    // This runs for each line on its way to the file, so only a change of state is passed on.
    if (low == diskLowShown_)
        return;
    diskLowShown_ = low;
    const QString text = low ? QStringLiteral("Мало места на диске: %1 МБ свободно").arg(freeBytes >> 20) : QString();
    QPointer<TApp> self(this);
    // Log may run on any thread, so the hooks are called on the main one. The empty text sent when
    // space returns clears the status line.
    zsys::runOnMainQueued([self, low, text] {
        if (!self)
            return;
        if (self->health.statusLine)
            self->health.statusLine(text);
        if (low && self->health.bugsBadgeInc)
            self->health.bugsBadgeInc(text);
    });
}

// Call with logMutex_ held: it guards the byte count, the pause state and the limits.
void TApp::writeLogLine(const QString& line)
{
    QString text = line;
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // Undoes the doubling for text that already had Windows line ends: "a\r\nb" became "a\r\r\nb"
    // in the step above and is "a\r\nb" again here.
    text.replace(QStringLiteral("\r\r\n"), QStringLiteral("\r\n"));
    const qint64 freeBytes = freeDiskBytes();
    noteFreeSpace(freeBytes);
    // A short disk outranks the size cap. A line that brings the sum exactly to the cap is still
    // written.
    const int held = freeBytes >= 0 && freeBytes < diskFloorBytes_ ? 2
                     : logBytes_ + text.size() > logCapBytes_ ? 1
                                                              : 0;
    const QString stamp = zsys::Clock::now().toString(kStampFormat) + QStringLiteral(": ");
    if (held != 0) {
        // The notice is written once per pause, past the limit itself; later lines are just
        // counted, even if the reason changes from one to the other.
        if (logHeld_ == 0)
            appendLogText(stamp + (held == 2 ? QStringLiteral("Лог приостановлен: на диске меньше %1 МБ").arg(diskFloorBytes_ >> 20)
                                             : QStringLiteral("Лог приостановлен: за день записано больше %1 МБ")
                                                   .arg(logCapBytes_ >> 20)));
        logHeld_ = held;
        ++logDropped_;
        if (held == 1)
            logBytes_ = std::max(logBytes_, logCapBytes_);  // full for the day: short lines wait too
        return;
    }
    // A pause for size can end when a new day's file resets logBytes_, and the notice then appears
    // in that new file with the count from the old one.
    if (logHeld_ != 0) {
        appendLogText(stamp + QStringLiteral("Лог возобновлён: пропущено строк: %1").arg(logDropped_));
        logHeld_ = 0;
        logDropped_ = 0;
    }
    appendLogText(text);
}

void TApp::appendLogText(const QString& line)
{
    QFile f(LogFileName);
    const QByteArray bytes = (line + QStringLiteral("\r\n")).toUtf8();
    // A failure goes to debugOutput because Log would lead straight back here. Bytes that were not
    // written are not counted towards the cap.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.write(bytes) < 0)
        debugOutput(QStringLiteral("файл логгинга недоступен! ") + f.errorString());
    else
        logBytes_ += bytes.size();
}

// Starting from index 0, failed tries go on up to index 100, 50 ms apart, so it gives up after
// about five seconds and leaves file logging off.
void TApp::CreateZrvLog(bool isNew, int idx)
{
    readLogLimits();
    QMutexLocker lock(&logMutex_);
    if (createLogLocked(isNew, idx)) {
        Log(QStringLiteral("Логгируем в ") + LogFileName);
        return;
    }
    LoggingDate = 0;
    const QString name = ZorvanePath + QStringLiteral("Logs/") + logFileNameFor(zsys::Clock::now(), idx);
    if (idx > 0)
        debugOutput(QStringLiteral("CreateZrvLog: Невозможно создание ") + name);
    if (idx >= 100) {
        debugOutput(QStringLiteral("CreateZrvLog: окончательно невозможно создание ") + name);
        return;
    }
    // A timer instead of a loop lets the lock go between tries; lines logged meanwhile do not
    // reach a file.
    QTimer::singleShot(50, this, [this, isNew, idx] { CreateZrvLog(isNew, idx + 1); });
}

// Call with logMutex_ held. LoggingDate is set last, so file logging starts only once the header
// has been accepted.
bool TApp::createLogLocked(bool isNew, int idx)
{
    const QString folder = ZorvanePath + QStringLiteral("Logs");
    // The second test catches a plain file that bears the folder's name.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        return false;
    const QDateTime now = zsys::Clock::now();
    LogFileName = folder + QLatin1Char('/') + logFileNameFor(now, idx);
    QFile f(LogFileName);
    // Appending keeps what earlier runs wrote that day; the empty first header item puts a blank
    // line between them.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QFileInfo exe(executablePath());
    const QStringList header = {
        QString(),
        QStringLiteral("Зорвейн"),
        QStringLiteral("Версия ") + getVersion() + QStringLiteral(" от ") +
            exe.lastModified().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")),
        (isNew ? QStringLiteral("Запуск") : QStringLiteral("Продолжение работы")) + QLatin1Char(' ') +
            now.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")),
        QString(56, QLatin1Char('-')),
    };
    if (f.write((header.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8()) < 0)
        return false;
    // The size includes those earlier runs, so restarting the program does not start the cap
    // afresh.
    logBytes_ = f.size();
    f.close();
    LoggingDate = zsys::dateOf(zsys::toDays(now));
    return true;
}

void TApp::LogDTMF(const QString& s)
{
    const QString path = ZorvanePath + QStringLiteral("Logs/DTMF.log");
    Log(QStringLiteral("LogDTMF: ") + s + QStringLiteral(" (log size ") + QString::number(QFileInfo(path).size()) +
        QStringLiteral(")"));
    // Kept even when the separate DTMF file is switched off.
    dtmfLastMessage = s;
    if (!Ini || !Ini->readBool(QStringLiteral("audio"), QStringLiteral("dtmfLog"), false))
        return;
    LogDTMFFileAssigned = true;
    QDir().mkpath(ZorvanePath + QStringLiteral("Logs"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        Log(QStringLiteral("LogDTMF: файл недоступен ") + path + QStringLiteral("! ") + f.errorString());
        return;
    }
    const QString stamp = zsys::Clock::now().toString(QStringLiteral("dd.MM.yy HH:mm:ss"));
    f.write((stamp + QStringLiteral(": ") + s + QStringLiteral("\r\n")).toUtf8());
    f.flush();
    // Past 1 MiB the setting is switched off, so the next call stops before the file. The file is
    // not emptied: if the setting is turned on again, one more message is written and it goes off
    // again.
    if (f.size() > 1048576) {
        f.write((stamp + QStringLiteral(": ") + QStringLiteral("отключено, превышен размер ") +
                 QString::number(f.size()) + QStringLiteral("\r\n"))
                    .toUtf8());
        Ini->writeBool(QStringLiteral("audio"), QStringLiteral("dtmfLog"), false);
    }
    f.close();
}

void TApp::dumpPlaylist()
{
    Splash(QStringLiteral("Аварийный дамп предыдущего эфира"));
    const QString name = ZorvanePath + QStringLiteral("Logs/playlist_dump_") +
                         zsys::Clock::now().toString(QStringLiteral("dd_MM_yyyy_HH_mm_ss")) + QStringLiteral(".log");
    try {
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly))
            throw std::runtime_error(f.errorString().toStdString());
        auto q = FDConnectionTracks.query(QStringLiteral("select * from playlist order by startdatetime"));
        int rows = 0;
        while (q.next()) {
            const QVariant start = q.value(QStringLiteral("startdatetime"));
            // The column may hold text, which is used as it is, or a day number, which is
            // converted first.
            const QString startText = start.typeId() == QMetaType::QString
                                          ? start.toString()
                                          : zsys::fromDays(start.toDouble()).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
            QString line = startText + QLatin1Char(' ');
            if (q.integer(QStringLiteral("protected")) == 10)
                line += QStringLiteral("### ");
            line += q.text(QStringLiteral("title")) + QLatin1Char(' ');
            f.write((line + QStringLiteral("\r\n")).toUtf8());
            ++rows;
        }
        f.close();
        Log(QStringLiteral("dumpPlaylist слито ") + QString::number(rows) + QStringLiteral(" строк в файл ") + name);
    } catch (const std::exception& e) {
        Log(QStringLiteral("dumpPlaylist файл недоступен ") + name + QStringLiteral("! ") + QString::fromUtf8(e.what()));
    }
}
