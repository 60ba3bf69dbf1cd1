#pragma once

#include <QString>
#include <cmath>

// Day-number arithmetic of the generator. Thresholds are compared in whole milliseconds:
// sums of day fractions drift, and a fill that should end on the second must not miss it by 1e-12.
namespace gentime {

constexpr qint64 kDayMs = 86400000;
constexpr double kSec = 1.0 / 86400.0;

inline qint64 ms(double days) { return std::llround(days * 86400000.0); }
inline double days(qint64 ms) { return static_cast<double>(ms) / 86400000.0; }
inline qint64 msOfDay(double d)
{
    const qint64 m = ms(d) % kDayMs;
    return m < 0 ? m + kDayMs : m;
}
inline int hourOf(double d) { return static_cast<int>(msOfDay(d) / 3600000); }
inline int roundHalfEven(double v) { return static_cast<int>(std::nearbyint(v)); }
// Whole minutes of a span in milliseconds, halves to even, without floating point.
inline int minutesHalfEven(qint64 spanMs)
{
    qint64 q = spanMs / 60000, r = spanMs % 60000;
    if (r < 0) {
        r += 60000;
        --q;
    }
    if (2 * r > 60000 || (2 * r == 60000 && (q & 1)))
        ++q;
    return static_cast<int>(q);
}
inline int wholeSeconds(double d) { return roundHalfEven(d * 86400.0); }
// A moment as milliseconds on the wall clock's own axis (0 stays 0, "never"): spans across a
// daylight-saving change come out as they pass, not as the day numbers differ.
qint64 wallMs(double days);
// A planned slot as a moment: as wallMs, except that in the hour the clock repeats a slot is in
// the first pass while the clock has not gone back yet (the zone's rules read it as the second).
qint64 slotMs(double days);
// slotMs in two steps: what depends on the day number alone (worth keeping), then the choice that
// depends on the present moment for a time the clock shows twice.
struct Slot {
    qint64 second = 0;  // the moment as wallMs reads it
    bool twice = false; // the clock shows this time twice:
    qint64 first = 0;   // its first pass
    int before = 0;     // the zone's offset before the change, seconds
};
Slot slotOf(double days);
qint64 slotMs(const Slot& s);

// Playable length: up to the cross-fade point when set, else the whole file, minus the lead-in.
inline double playableDays(qint64 durationTenths, double fadeInPos, double fadeOutPos)
{
    double sec = fadeOutPos > 0 ? fadeOutPos : static_cast<double>(durationTenths) / 10.0;
    if (fadeInPos > 0)
        sec -= fadeInPos;
    return sec / 86400.0;
}

QString timeText(double d);      // "HH:mm:ss" of a time of day or a length; negative lengths get a sign
QString dateTimeText(double d);  // "dd.MM.yyyy HH:mm:ss"

}  // namespace gentime
