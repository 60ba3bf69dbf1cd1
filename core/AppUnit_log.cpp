#include "core/AppUnit.h"

#include "platform/sys/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <cstdio>

namespace {

const QString kStampFormat = QStringLiteral("dd.MM.yy HH:mm:ss:zzz");

// Where a debugger would listen on Windows: standard error, when asked for.
void debugOutput(const QString& s)
{
    static const bool wanted = qEnvironmentVariableIsSet("ZORVANE_LOG_STDERR");
    if (wanted) {
        const QByteArray b = s.toUtf8();
        std::fprintf(stderr, "%s\n", b.constData());
    }
}

}  // namespace

QString TApp::logFileNameFor(const QDateTime& now, int idx)
{
    // The name already carries tomorrow's date in the last second before midnight.
    QString name = now.addSecs(1).toString(QStringLiteral("dd_MM_yyyy"));
    if (idx > 0)
        name += QStringLiteral("_%1").arg(idx);
    return name + QStringLiteral(".log");
}

void TApp::Log(const QString& s)
{
    const QDateTime now = zsys::Clock::now();
    debugOutput(now.toString(QStringLiteral("HH:mm:ss:zzz")) + QStringLiteral(": ") + s);

    // Any thread writes under the lock; nobody waits for the main thread.
    QMutexLocker lock(&logMutex_);
    if (LoggingDate == 0)
        return;
    writeLogLine(now.toString(kStampFormat) + QStringLiteral(": ") + s);
    if (zsys::dateOf(zsys::toDays(now)) > LoggingDate) {
        LoggingDate = 0;
        CreateZrvLog(false, 0);
    }
}

void TApp::writeLogLine(const QString& line)
{
    QFile f(LogFileName);
    QString text = line;
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    text.replace(QStringLiteral("\r\r\n"), QStringLiteral("\r\n"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.write((text + QStringLiteral("\r\n")).toUtf8()) < 0)
        debugOutput(QStringLiteral("файл логгинга недоступен! ") + f.errorString());
}

void TApp::CreateZrvLog(bool isNew, int idx)
{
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
    QTimer::singleShot(50, this, [this, isNew, idx] { CreateZrvLog(isNew, idx + 1); });
}

bool TApp::createLogLocked(bool isNew, int idx)
{
    const QString folder = ZorvanePath + QStringLiteral("Logs");
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        return false;
    const QDateTime now = zsys::Clock::now();
    LogFileName = folder + QLatin1Char('/') + logFileNameFor(now, idx);
    QFile f(LogFileName);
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
    f.close();
    LoggingDate = zsys::dateOf(zsys::toDays(now));
    return true;
}

void TApp::LogDTMF(const QString& s)
{
    const QString path = ZorvanePath + QStringLiteral("Logs/DTMF.log");
    Log(QStringLiteral("LogDTMF: ") + s + QStringLiteral(" (log size ") + QString::number(QFileInfo(path).size()) +
        QStringLiteral(")"));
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
