#pragma once

#include <QHash>
#include <QString>
#include <QVector>
#include <limits>

// What a schedule rule means, without any window or database.
//
// A rule airs at startdatetime + k * repeatMinutes for k = 0 .. RepeatCount. RepeatCount of
// kEndlessRepeats or more never runs out; a rule without an interval airs once.
//
// Starts are whole minutes. They are kept as minute keys (day * 1440 + minute of day) and written
// as day + minute / 1440 from those integers, so the grid, the rule dialog and the media-plan import
// all produce the same stored value. Two starts are the same start when they fall on the same minute
// key; a stored value more than a second off a whole minute (an old row) matches no minute.
namespace zsched {

constexpr int kEndlessRepeats = 9999;
constexpr qint64 kNoEnd = std::numeric_limits<qint64>::max();

inline bool isEndless(qint64 repeatCount) { return repeatCount >= kEndlessRepeats; }

// Floor division: minute keys before 1899-12-30 are negative.
inline qint64 dayOfKey(qint64 key) { return key >= 0 ? key / 1440 : -((-key + 1439) / 1440); }
inline int minuteOfKey(qint64 key) { return static_cast<int>(key - dayOfKey(key) * 1440); }
inline qint64 minuteKey(qint64 day, int minuteOfDay) { return day * 1440 + minuteOfDay; }

// The stored form of a minute key.
double startOfKey(qint64 key);
// The minute key of a stored start; false when it lies more than a second off a whole minute.
bool keyOfStart(double days, qint64* key);
// A rule's start in whole milliseconds, pulled onto its minute when it is one.
qint64 startMs(double days);
// The minute key of a moment, rounded to the nearest minute.
qint64 nearestKey(double days);

}  // namespace zsched

// One rule row as the editor holds it.
struct TRuleEntry {
    double startdatetime = 0;
    qint32 repeatMinutes = 0;
    qint32 RepeatCount = 0;
    qint8 active = 1;  // the row's Active: 1 airs, anything else is kept but silent
    qint64 id = 0;     // rule id, to act on a list line whatever its start

    bool airs() const { return active == 1; }
    // Airings after the first one that really happen: none without an interval.
    qint64 repeats() const
    {
        if (repeatMinutes <= 0 || RepeatCount <= 0)
            return 0;
        return zsched::isEndless(RepeatCount) ? zsched::kNoEnd : RepeatCount;
    }
};

namespace zsched {

// Cell states of a minute.
enum CellState {
    kNone = -1,         // no rule starts here, no active rule repeats here
    kInactive = 0,      // an inactive rule starts here
    kOnce = 1,          // an active rule without repeats starts here
    kRepeating = 2,     // an active repeating rule starts here
    kRepeat = 11,       // an active rule repeats here, none starts here
    kClash = -10,       // an active rule starts here and another one repeats here
};

// The state of one minute (Algorithms of the cell state); entries in start order.
int cellState(const QVector<TRuleEntry>& entries, qint64 key);
// cellState for many minutes: the starts are hashed once and only repeating rules are walked
// per minute, so painting a screen of cells does not scan every rule for each of them.
class CellIndex {
public:
    void build(const QVector<TRuleEntry>& entries);
    int state(qint64 key) const;

private:
    QHash<qint64, int> starts_;      // minute key -> state of the first rule starting there
    QVector<TRuleEntry> repeaters_;  // active rules with repeats, in start order
};

// Airings of the active rules on one day.
int airingsOnDay(const QVector<TRuleEntry>& entries, qint64 day);
// Whether some airing of the rule falls on that minute.
bool airsAt(const TRuleEntry& e, qint64 key);

struct Totals {
    int airings = 0;  // counted airings of the active rules
    int endless = 0;  // active rules that never run out
    QString caption() const;
};
Totals totalsOf(const QVector<TRuleEntry>& entries);

// A line of the rule list: start, and the repeat count when there is one.
QString ruleLine(const TRuleEntry& e);

}  // namespace zsched
