#pragma once

#include "platform/probe/Process.h"
#include "watchdog/WatchdogCheck.h"

#include <QString>
#include <QStringList>

class QObject;
namespace zsys {
class IniFile;
}

namespace zwd {

inline constexpr const char* kIniName = "zrv_watchdog.ini";
inline constexpr const char* kDefaultZorvanePath = "zorvane";

struct CommandLine {
    bool immediately = false;  // restart at the first check when the program is missing
    bool autoplay = false;     // start the program with "/autoplay"
};
// Every parameter containing "/immediately" or "/autoplay" (case-sensitive, anywhere) counts.
CommandLine parseCommandLine(const QStringList& params);

// The watchdog's own folder for its settings file and Logs/: ZORVANE_DIR when set, else the
// executable's folder; with a trailing slash.
QString watchdogFolder();

// [main] ZorvanePath resolved: the default name alone is looked for beside the watchdog's
// executable, and the full path found is written back. *exists says whether the file is there.
QString checkExePath(zsys::IniFile& ini, const QString& exeDir, bool* exists);
// The text of the path state label.
QString exePathLabel(bool exists);

// Desktop screenshot as Logs/watchdog_<yyyy-MM-dd>_<seconds since midnight>.jpg in folder;
// empty when it could not be taken or saved (logged).
QString saveScreenshot(const QString& folder, const QDateTime& now, const std::function<void(const QString&)>& log);

struct SystemOptions {
    QString probeSocket;               // the main program's probe socket
    int probeTimeoutMs = 1000;
    zprobe::ProcessFilter filter;      // which processes are the main program
    QString folder;                    // where screenshots go (Logs/ under it)
    std::function<void(const QString&)> log;
};
// The real world: probe socket, /proc, signals, direct start, screen, timers, the clock.
WatchdogDeps systemDeps(QObject* context, const SystemOptions& options);

// Appends a line to the station's day log in folder (Logs/dd_MM_yyyy.log, the program's own
// form), for the few things the staff must find there; false when it cannot be written.
bool appendStationLog(const QString& folder, const QDateTime& now, const QString& text);

// Debug output line to stderr.
void Logg(const QString& text);

}  // namespace zwd
