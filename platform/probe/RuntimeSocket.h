#pragma once

#include <QString>

namespace zprobe {

// Local sockets of this user live in $XDG_RUNTIME_DIR/zorvane (else /tmp/zorvane-<uid>),
// a folder only this user may enter. With ZORVANE_DIR set, every program folder gets
// sockets of its own, so two stations on one computer never answer for each other.

// The folder, created with mode 0700 when missing; empty when it cannot be made safe
// (not ours, or open to others).
QString runtimeDir();

// <runtimeDir>/<baseName>[-<folder tag>].sock; programDir empty means ZORVANE_DIR.
QString runtimeSocketPath(const QString& baseName, const QString& programDir = {});

// The main program's probe socket.
QString probeSocketPath(const QString& programDir = {});

}  // namespace zprobe
