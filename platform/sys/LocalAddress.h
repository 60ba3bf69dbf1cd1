#pragma once

#include <QString>
#include <QStringList>

namespace zsys {

// The machine's IPv4 addresses of interfaces that are up, loopback left out, in interface order.
// (On Debian the host name resolves to a loopback address, so it is not asked.)
QStringList localIPv4Addresses();

// The address to offer to other computers: the first "192.168." one, else the last of the list;
// empty for an empty list.
QString chooseLocalIP(const QStringList& addresses);

}  // namespace zsys
