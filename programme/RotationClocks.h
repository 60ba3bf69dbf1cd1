#pragma once

#include <QString>
#include <QVector>
#include <array>

namespace zsys {
class IniFile;
}

// A clock's pattern for one scale: one value per song position of the hour.
// 0..2 ask for that level (neighbours score half); 3..5 pin level value-3. In general the level
// is v mod 3 and the position is pinned when v div 3 > 0. Empty: the normal level everywhere.
using TatPositions = QVector<qint8>;

struct TformatClockScale {
    TatPositions atPosition;
    std::array<double, 3> averages{0.0, 0.0, 0.0};
    QString averageHint;
    QString resultingHint;
};

struct TformatClock {
    QString title;
    double timeFrom = 0.0;     // time of day (days); only its hour counts
    double timeTo = 23.0 / 24; // last hour, inclusive
    bool hidden = false;       // collapsed on the rotator page; not stored
    std::array<TformatClockScale, 6> formats;

    bool coversHour(int h) const;
};

using TformatClocks = QVector<TformatClock>;

namespace rotation {

// The no-repeat windows of [rotator], by a song's level on its first scale (0 rare .. 2 frequent).
struct RepeatWindows {
    int hours[3] = {36, 12, 3};
    bool strict = true;

    static RepeatWindows read(const zsys::IniFile& ini);
    int limitMinutes(int level) const { return hours[level < 0 ? 0 : (level > 2 ? 2 : level)] * 60; }
    // Whether a song this many minutes from its nearest play may score at all.
    bool allows(int level, int diffHM) const { return diffHM > limitMinutes(level) || (!strict && diffHM >= 120); }
};

// Levels of a song's format code, scale by scale: a non-digit counts as normal, "any" (3) and
// above as frequent. The first is the level its no-repeat window goes by.
std::array<qint8, 6> formatLevels(const QString& format);

// Reads the clocks of section [rotator]; there is always at least one.
TformatClocks loadClocks(const zsys::IniFile& ini);
void saveClocks(zsys::IniFile& ini, const TformatClocks& clocks);

// The pattern text: one decimal digit per position; a character that is not a digit gives 1.
TatPositions parsePattern(const QString& text);
QString patternText(const TatPositions& pattern);

// Index of the clock of an hour: the last in list order that covers it, -1 when none does.
int clockOfHour(const TformatClocks& clocks, int hour);

// Time-of-day values as the settings file holds them ("HH:mm:ss").
double parseTimeOfDay(const QString& text, double def);
QString timeOfDayText(double days);

}  // namespace rotation
