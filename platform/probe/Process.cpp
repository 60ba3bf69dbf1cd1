/*
 * Recognises the main program among the processes listed under procRoot, and can kill it or start
 * it. matchProcess holds the whole test; findProcess applies it to each numeric folder, and
 * killProcess repeats it right before the signal. Nothing is remembered between calls, so a result
 * describes only the moment it was read.
 */
#include "platform/probe/Process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>

#include <signal.h>
#include <unistd.h>

namespace zprobe {
namespace {

QString readLink(const QString& path)
{
    QByteArray buf(4096, '\0');
    // readlink adds no terminating zero, so only n tells where the target ends.
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buf.data(), size_t(buf.size()));
    if (n <= 0)
        return {};
    QString target = QFile::decodeName(buf.left(n));
    // With the 10-character suffix left on, the file name would read "zorvane (deleted)" and fail
    // the name test.
    if (target.endsWith(QLatin1String(" (deleted)")))  // replaced on disk while running
        target.chop(10);
    return target;
}

QString sameFolderKey(const QString& dir)
{
    // Empty stays empty: two unset folders compare equal, and neither turns into the current
    // directory.
    if (dir.isEmpty())
        return {};
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    return QDir::cleanPath(canonical.isEmpty() ? QDir(dir).absolutePath() : canonical);
}

QString environmentValue(const QString& environFile, const QByteArray& name)
{
    QFile f(environFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The "=" belongs to the prefix, so a longer name such as ZORVANE_DIR2 does not match.
    const QByteArray prefix = name + '=';
    for (const QByteArray& entry : f.readAll().split('\0'))
        if (entry.startsWith(prefix))
            return QFile::decodeName(entry.mid(prefix.size()));
    return {};
}

}  // namespace

ProcessFilter::ProcessFilter() : uid(::getuid()), programDir(qEnvironmentVariable("ZORVANE_DIR")) {}

std::optional<ProcessMatch> matchProcess(qint64 pid, const ProcessFilter& filter)
{
    if (pid <= 0)
        return std::nullopt;
    const QString dir = filter.procRoot + QLatin1Char('/') + QString::number(pid);
    QFile status(dir + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    QString name;
    bool uidSeen = false;
    for (const QByteArray& raw : status.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith("Name:")) {
            name = QString::fromUtf8(line.mid(5).trimmed());
        } else if (line.startsWith("State:")) {
            if (line.mid(6).trimmed().startsWith('Z'))
                return std::nullopt;
        } else if (line.startsWith("Uid:")) {
            // The line holds several ids; the first is the real uid, the counterpart of getuid().
            // A failed parse yields 0, which is root's uid, hence the extra check of ok.
            const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
            bool ok = false;
            if (ids.isEmpty() || ids[0].toUInt(&ok) != filter.uid || !ok)
                return std::nullopt;
            uidSeen = true;
        }
    }
    if (!uidSeen)
        return std::nullopt;
    const QString exe = readLink(dir + QStringLiteral("/exe"));
    const QString exeBase = exe.isEmpty() ? name : QFileInfo(exe).fileName();
    if (exeBase.compare(filter.exeName, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QString theirs = environmentValue(dir + QStringLiteral("/environ"), "ZORVANE_DIR");
    if (sameFolderKey(theirs) != sameFolderKey(filter.programDir))
        return std::nullopt;
    return ProcessMatch{pid, exe};
}

std::optional<ProcessMatch> findProcess(const ProcessFilter& filter)
{
    QList<qint64> pids;
    const QStringList entries = QDir(filter.procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        if (ok && pid > 0)
            pids.append(pid);
    }
    // Sorted as numbers, because the folder listing is in text order, where "10" comes before "9".
    // The highest matching pid is therefore the one returned.
    std::sort(pids.begin(), pids.end());
    std::optional<ProcessMatch> last;
    for (qint64 pid : pids)
        if (auto m = matchProcess(pid, filter))
            last = m;
    return last;
}

bool killProcess(qint64 pid, const ProcessFilter& filter)
{
    if (!matchProcess(pid, filter))
        return false;
    // True means the signal was sent, not that the process has already gone.
    return ::kill(pid_t(pid), SIGKILL) == 0;
}

qint64 startProgram(const QString& path, const QStringList& args)
{
    qint64 pid = 0;
    if (path.isEmpty())
        return 0;
    // Made absolute first: a bare name would otherwise be searched for in PATH.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (!QProcess::startDetached(absolute, args, QFileInfo(absolute).absolutePath(), &pid))
        return 0;
    return pid;
}

}  // namespace zprobe
