#pragma once

#include <QDateTime>

namespace zsys {
class IniFile;
}

// The mourning period's rules ([events] mourning, mourningDate, mourningDuration), without a window.
namespace mourning {
// The stored duration of a typed text: 24 when it is not a number, at least 1.
int durationFromText(const QString& text);
// The period check: on when now is at or before start + hours and the switch is off. It never
// turns the switch off; the end of the period is the main window's to observe.
bool shouldTurnOn(const QDateTime& now, const QDateTime& start, int hours, bool on);
// The start the page shows when none is stored: the next midnight.
QDateTime nextMidnight(const QDateTime& now);
// The stored start of the period; a switch stored without its date means the period the page
// showed, from the next midnight (missing says so).
QDateTime storedStart(const zsys::IniFile& ini, const QDateTime& now, bool* missing = nullptr);
}  // namespace mourning
