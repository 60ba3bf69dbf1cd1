#include "platform/probe/RuntimeSocket.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace zprobe {

QString runtimeDir()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString dir = base.isEmpty() ? QDir::tempPath() + QStringLiteral("/zorvane-%1").arg(::getuid())
                                 : base + QStringLiteral("/zorvane");
    const QByteArray native = QFile::encodeName(dir);
    ::mkdir(native.constData(), 0700);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return {};
    // A folder others can enter would let them plant or reach our sockets.
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return {};
    return dir;
}

QString runtimeSocketPath(const QString& baseName, const QString& programDir)
{
    const QString dir = runtimeDir();
    if (dir.isEmpty())
        return {};
    QString folder = programDir.isEmpty() ? qEnvironmentVariable("ZORVANE_DIR") : programDir;
    if (folder.isEmpty())
        return dir + QLatin1Char('/') + baseName + QStringLiteral(".sock");
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (!canonical.isEmpty())
        folder = canonical;
    const QByteArray tag = QCryptographicHash::hash(QFile::encodeName(QDir::cleanPath(folder)),
                                                    QCryptographicHash::Sha256).toHex().left(16);
    return dir + QLatin1Char('/') + baseName + QLatin1Char('-') + QString::fromLatin1(tag) + QStringLiteral(".sock");
}

QString probeSocketPath(const QString& programDir)
{
    return runtimeSocketPath(QStringLiteral("probe"), programDir);
}

}  // namespace zprobe
