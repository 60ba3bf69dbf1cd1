#pragma once

#include <QString>

namespace zapp {

// A fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL) cannot be survived in C++: its handler
// writes the stack and the process's mappings into folder/crash.dump using only async-signal-safe
// calls, then lets the signal end the process as usual.
void installFatalSignalHandlers(const QString& folder);

// The report of a dump left by an earlier run (modules and offsets per frame), empty when there
// is none; the dump is removed once read.
QString takeFatalSignalReport(const QString& folder);

// Tests: the report text for a dump's contents.
QString fatalSignalReport(const QByteArray& dump);

}  // namespace zapp
