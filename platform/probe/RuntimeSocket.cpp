/*
 * Works out where a station keeps its sockets. stationKey turns the folder into one canonical
 * spelling, runtimeDir makes a private folder from it, and the path functions append a file name.
 * An empty string from runtimeDir passes through to the callers as the sign of failure.
 */
#include "platform/probe/RuntimeSocket.h"

#include "platform/sys/PrivateFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <sys/un.h>
#include <unistd.h>

namespace zprobe {
namespace {

// The longest name kept in the folder ("watchdog.sock", "watchdog.lock").
constexpr int kLongestName = 13;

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
    // One byte is kept for the terminating zero. Where sun_path has 108 bytes, 107 remain; less
    // the slash and 13 for the name, the encoded folder may take 93.
    const int maxPath = int(sizeof(sockaddr_un::sun_path)) - 1;
    if (QFile::encodeName(inside).size() + 1 + kLongestName <= maxPath)
        return zsys::makePrivateFolder(inside) ? inside : QString();
    // The literal /tmp, not TMPDIR: both ends must find the same place whatever their environment.
    const QString base = QStringLiteral("/tmp/zorvane-%1").arg(::getuid());
    const QString dir = base + QLatin1Char('/') + zsys::folderTag(station);
    return zsys::makePrivateFolder(base) && zsys::makePrivateFolder(dir) ? dir : QString();
}

// baseName may have at most 8 bytes: with ".sock" that fills the 13 runtimeDir reserves.
QString runtimeSocketPath(const QString& baseName, const QString& programDir)
{
    const QString dir = runtimeDir(programDir);
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + baseName + QStringLiteral(".sock");
}

QString probeSocketPath(const QString& programDir) { return runtimeSocketPath(QStringLiteral("probe"), programDir); }

QString linkSocketPath(const QString& programDir) { return runtimeSocketPath(QStringLiteral("link"), programDir); }

}  // namespace zprobe
