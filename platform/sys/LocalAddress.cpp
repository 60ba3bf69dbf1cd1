/*
 * Lists the machine's usable IPv4 addresses from Qt's network interfaces and, separately, picks
 * one address out of such a list.
 */
#include "platform/sys/LocalAddress.h"

#include <QNetworkInterface>

namespace zsys {

QStringList localIPv4Addresses()
{
    QStringList out;
    for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
        const auto flags = nic.flags();
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& e : nic.addressEntries()) {
            const QHostAddress a = e.ip();
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
                out << a.toString();
        }
    }
    return out;
}

QString chooseLocalIP(const QStringList& addresses)
{
    QString result;
    for (const QString& a : addresses) {
        result = a;
        if (a.startsWith(QLatin1String("192.168.")))
            break;
    }
    return result;
}

}  // namespace zsys
