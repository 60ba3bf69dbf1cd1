#pragma once

#include "platform/sys/Clock.h"

#include <QString>

// How the keeper and the inserter write times, numbers and flags into their log lines.
namespace playlistlog {
inline QString timeText(double d) { return zsys::fromDays(d).toString(QStringLiteral("HH:mm:ss")); }
inline QString dateTimeText(double d) { return zsys::fromDays(d).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")); }
inline QString num(double v) { return QString::number(v, 'g', 15); }
inline QString flag(bool b) { return b ? QStringLiteral("-1") : QStringLiteral("0"); }
}  // namespace playlistlog
