#include "platform/link/LinkSettings.h"

#include "platform/probe/RuntimeSocket.h"
#include "platform/sys/IniFile.h"

namespace zlink {

LinkConfig readLinkConfig(const zsys::IniFile& ini, const QString& programDir)
{
    const QString main = QStringLiteral("main");
    LinkConfig c;
    c.station = zprobe::stationKey(programDir);
    if (ini.valueExists(main, QStringLiteral("linkPort")) || ini.valueExists(main, QStringLiteral("linkBind"))) {
        c.bindHost = ini.readString(main, QStringLiteral("linkBind"), c.bindHost);
        const int port = ini.readInteger(main, QStringLiteral("linkPort"), c.port);
        if (port > 0 && port < 65536)
            c.port = quint16(port);
    } else {
        c.localSocket = zprobe::linkSocketPath(programDir);
        // Without a safe runtime folder the link stays where it cannot be reached, so the
        // failure shows, rather than on a port other stations share.
        if (c.localSocket.isEmpty())
            c.localSocket = c.station + QStringLiteral("/.run/link.sock");
    }
    c.password = ini.readString(main, QStringLiteral("linkPassword"), c.password);
    return c;
}

QString defaultPasswordWarning()
{
    return QStringLiteral("Внимание: пароль связи со сторожем [main] linkPassword не задан, используется встроенный. "
                          "Задайте один и тот же пароль в zorvane.ini и в zrv_watchdog.ini");
}

}  // namespace zlink
