#pragma once

#include "platform/link/LinkProtocol.h"

namespace zsys {
class IniFile;
}

namespace zlink {

// The link of one station, from either program's settings file. By default it is a local
// socket in the station's runtime folder, so each station has its own and only its user can
// reach it. [main] linkPort or linkBind, when written, put it on TCP instead (both ends must
// then hold the same values). [main] linkPassword must be the same at both ends.
// programDir: the station folder (empty: ZORVANE_DIR, else the executable's folder).
LinkConfig readLinkConfig(const zsys::IniFile& ini, const QString& programDir = {});

// The log line either program writes while the built-in password is in use.
QString defaultPasswordWarning();

}  // namespace zlink
