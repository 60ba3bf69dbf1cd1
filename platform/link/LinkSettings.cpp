#include "platform/link/LinkSettings.h"

#include "platform/sys/IniFile.h"

namespace zlink {

LinkConfig readLinkConfig(const zsys::IniFile& ini)
{
    LinkConfig c;
    c.bindHost = ini.readString(QStringLiteral("main"), QStringLiteral("linkBind"), c.bindHost);
    const int port = ini.readInteger(QStringLiteral("main"), QStringLiteral("linkPort"), c.port);
    if (port > 0 && port < 65536)
        c.port = quint16(port);
    c.password = ini.readString(QStringLiteral("main"), QStringLiteral("linkPassword"), c.password);
    return c;
}

QString defaultPasswordWarning()
{
    return QStringLiteral("Внимание: пароль связи со сторожем [main] linkPassword не задан, используется встроенный. "
                          "Задайте один и тот же пароль в zorvane.ini и в zrv_watchdog.ini");
}

}  // namespace zlink
