#pragma once

#include <QString>

namespace zprobe {

// Local sockets and locks of one station live in that station's runtime folder, which the
// program and its watchdog derive from the station folder alone: never from XDG_RUNTIME_DIR or
// TMPDIR, so a desktop start and a service start of the same station meet, and two stations on
// one computer never answer for each other.

// The station folder: programDir, else ZORVANE_DIR, else the executable's folder; canonical,
// without a trailing slash. Peers compare it to know they serve the same station.
QString stationKey(const QString& programDir = {});

// <station>/.run, created with mode 0700 when missing. When the station folder's path is too
// long for a socket name, /tmp/zorvane-<uid>/<hash of the station> instead. Empty when the
// folder cannot be made safe (not ours, not a folder, or cannot be closed to others).
QString runtimeDir(const QString& programDir = {});

// <runtimeDir>/<baseName>.sock; empty without a runtime folder.
QString runtimeSocketPath(const QString& baseName, const QString& programDir = {});

// The main program's probe socket.
QString probeSocketPath(const QString& programDir = {});
// The watchdog link's socket, when the link is not configured to go over the network.
QString linkSocketPath(const QString& programDir = {});

}  // namespace zprobe
