#pragma once

#include <QDateTime>
#include <cmath>
#include <optional>

namespace zsys {

// The one clock of all program logic. Tests fix it; the SQL function now() reads it too.
// Date-times are day numbers where stored: days since 1899-12-30, local time, fraction = time of day.
class Clock {
public:
    static QDateTime now();
    static double nowDays();

    // Tests: a fixed time that moves only when told.
    static void setFixed(const QDateTime& t);
    static void advanceMs(qint64 ms);
    static void useSystem();
    static bool isFixed();
};

double toDays(const QDateTime& t);
QDateTime fromDays(double days);
// Whole days of a day number (the date part), as the stored form counts them.
inline double dateOf(double days) { return std::floor(days); }

// The clock going back (daylight saving's end) between two moments: the instant, the day number
// the old offset would have shown then (the end of the hour the clock repeats), and by how much
// the offset fell. Local time of the process's zone.
struct ClockBack {
    qint64 atUtcMs = 0;
    double foldDays = 0;
    int shiftSecs = 0;
};
std::optional<ClockBack> clockGoesBack(qint64 fromUtcMs, qint64 toUtcMs);

constexpr double kSecond = 1.0 / 86400.0;
constexpr double kMinute = 1.0 / 1440.0;
constexpr double kHour = 1.0 / 24.0;

}  // namespace zsys
