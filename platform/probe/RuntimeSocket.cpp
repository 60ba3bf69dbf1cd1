#include "platform/probe/RuntimeSocket.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zprobe {
namespace {

// The longest name kept in the folder ("watchdog.sock", "watchdog.lock").
constexpr int kLongestName = 13;

// A folder only this user may enter, created when missing.
bool makePrivate(const QString& dir)
{
    const QByteArray native = QFile::encodeName(dir);
    ::mkdir(native.constData(), 0700);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // A folder others can enter would let them plant or reach our sockets.
    return (st.st_mode & 077) == 0 || ::chmod(native.constData(), 0700) == 0;
}

}  // namespace

QString stationKey(const QString& programDir)
{
    QString folder = programDir.isEmpty() ? qEnvironmentVariable("ZORVANE_DIR") : programDir;
    if (folder.isEmpty())
        folder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return QDir::cleanPath(canonical.isEmpty() ? QDir(folder).absolutePath() : canonical);
}

QString runtimeDir(const QString& programDir)
{
    const QString station = stationKey(programDir);
    const QString inside = station + QStringLiteral("/.run");
    const int maxPath = int(sizeof(sockaddr_un::sun_path)) - 1;
    if (QFile::encodeName(inside).size() + 1 + kLongestName <= maxPath)
        return makePrivate(inside) ? inside : QString();
    // The literal /tmp, not TMPDIR: both ends must find the same place whatever their environment.
    const QString base = QStringLiteral("/tmp/zorvane-%1").arg(::getuid());
    const QByteArray tag = QCryptographicHash::hash(QFile::encodeName(station), QCryptographicHash::Sha256).toHex().left(16);
    const QString dir = base + QLatin1Char('/') + QString::fromLatin1(tag);
    return makePrivate(base) && makePrivate(dir) ? dir : QString();
}

QString runtimeSocketPath(const QString& baseName, const QString& programDir)
{
    const QString dir = runtimeDir(programDir);
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + baseName + QStringLiteral(".sock");
}

QString probeSocketPath(const QString& programDir) { return runtimeSocketPath(QStringLiteral("probe"), programDir); }

QString linkSocketPath(const QString& programDir) { return runtimeSocketPath(QStringLiteral("link"), programDir); }

}  // namespace zprobe
