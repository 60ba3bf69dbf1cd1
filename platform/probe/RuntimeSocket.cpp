#include "platform/probe/RuntimeSocket.h"

#include "platform/sys/PrivateFolder.h"

#include <QDir>

#include <unistd.h>

namespace zprobe {

QString runtimeDir()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString dir = base.isEmpty() ? QDir::tempPath() + QStringLiteral("/zorvane-%1").arg(::getuid())
                                 : base + QStringLiteral("/zorvane");
    return zsys::makePrivateFolder(dir) ? dir : QString();
}

QString runtimeSocketPath(const QString& baseName, const QString& programDir)
{
    const QString dir = runtimeDir();
    if (dir.isEmpty())
        return {};
    const QString folder = programDir.isEmpty() ? qEnvironmentVariable("ZORVANE_DIR") : programDir;
    if (folder.isEmpty())
        return dir + QLatin1Char('/') + baseName + QStringLiteral(".sock");
    return dir + QLatin1Char('/') + baseName + QLatin1Char('-') + zsys::folderTag(folder) + QStringLiteral(".sock");
}

QString probeSocketPath(const QString& programDir)
{
    return runtimeSocketPath(QStringLiteral("probe"), programDir);
}

}  // namespace zprobe
