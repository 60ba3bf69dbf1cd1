#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include <sys/types.h>

namespace zprobe {

// Processes of the main program as the watchdog sees them through /proc.
struct ProcessMatch {
    qint64 pid = 0;
    QString exePath;
};

struct ProcessFilter {
    QString exeName = QStringLiteral("zorvane");  // compared without case
    QString procRoot = QStringLiteral("/proc");
    uid_t uid;                                    // only this user's processes
    // Only processes of this program folder: their ZORVANE_DIR must name the same folder
    // (both unset counts as the same). Taken from our own environment by default, so the
    // watchdog of one station never touches the program of another.
    QString programDir;
    ProcessFilter();
};

// Scans procRoot/[0-9]* in rising pid order: same user, not a zombie, executable named
// exeName (from the exe link, else the process name), same program folder. The last match wins.
std::optional<ProcessMatch> findProcess(const ProcessFilter& filter = {});

// The same test for one pid, so a kill never hits a pid that has since been reused.
std::optional<ProcessMatch> matchProcess(qint64 pid, const ProcessFilter& filter = {});

// SIGKILL to pid when it still is the main program of this user; false otherwise.
bool killProcess(qint64 pid, const ProcessFilter& filter = {});

// Starts the executable directly with an argument list (never through a shell), in its own
// folder, detached. Returns its pid, or 0 when it could not start.
qint64 startProgram(const QString& path, const QStringList& args);

}  // namespace zprobe
