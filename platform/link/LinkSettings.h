#pragma once

#include "platform/link/LinkProtocol.h"

namespace zsys {
class IniFile;
}

namespace zlink {

// [main] linkBind, linkPort and linkPassword of either program's settings file; both ends
// must hold the same password and port.
LinkConfig readLinkConfig(const zsys::IniFile& ini);

// The log line either program writes while the built-in password is in use.
QString defaultPasswordWarning();

}  // namespace zlink
