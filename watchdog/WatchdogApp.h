#pragma once

#include <QStringList>

namespace zwd {

class WatchdogInstance;

// The whole watchdog after the single-instance check: settings, check, window, link.
int runWatchdog(const QStringList& params, WatchdogInstance& instance);

}  // namespace zwd
