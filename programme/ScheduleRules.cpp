/*
 * Does the arithmetic of schedule rules on integer minute keys: it converts stored day fractions
 * to keys and back, tests whether a rule airs at a minute, classifies grid cells and counts
 * airings. keyOfStart decides whether a start matches a minute, and minutesFromStart measures the
 * distance that repeats are checked against. cellState scans the full list for one minute;
 * CellIndex gives the same answer from prepared data, so build must run again whenever the rules
 * change.
 */
#include "programme/ScheduleRules.h"

#include "programme/GeneratorTime.h"

#include <algorithm>
#include <cmath>

namespace zsched {

namespace {

constexpr double kSecondOfMinute = 1.0 / 60.0;

// Expects b above 0. Plain division would round -1 / 1440 to 0; this gives -1.
qint64 floorDiv(qint64 a, qint64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
qint64 ceilDiv(qint64 a, qint64 b) { return -floorDiv(-a, b); }

// Whole minutes from a rule's start to a minute key (halves to even, as the grid rounds).
qint64 minutesFromStart(const TRuleEntry& e, qint64 key)
{
    return static_cast<qint64>(std::nearbyint(static_cast<double>(key) - e.startdatetime * 1440.0));
}

bool startsAt(const TRuleEntry& e, qint64 key)
{
    qint64 own = 0;
    return keyOfStart(e.startdatetime, &own) && own == key;
}

}  // namespace

double startOfKey(qint64 key)
{
    return static_cast<double>(dayOfKey(key)) + static_cast<double>(minuteOfKey(key)) / 1440.0;
}

bool keyOfStart(double days, qint64* key)
{
    const double minutes = days * 1440.0;
    const double nearest = std::nearbyint(minutes);
    // The finiteness test is needed because a NaN would pass the distance comparison and reach the
    // integer cast.
    if (!std::isfinite(minutes) || std::fabs(minutes - nearest) > kSecondOfMinute)
        return false;
    *key = static_cast<qint64>(nearest);
    return true;
}

qint64 startMs(double days)
{
    qint64 key = 0;
    if (keyOfStart(days, &key))
        return key * 60000;
    return std::llround(days * 86400000.0);
}

qint64 nearestKey(double days) { return static_cast<qint64>(std::nearbyint(days * 1440.0)); }

bool airsAt(const TRuleEntry& e, qint64 key)
{
    if (!e.airs())
        return false;
    if (startsAt(e, key))
        return true;
    const qint64 repeats = e.repeats();
    if (repeats == 0)
        return false;
    // With a start at key 600, an interval of 60 and 2 repeats, keys 660 and 720 air; 780 gives
    // 180 / 60 = 3 and is past the end.
    const qint64 d = minutesFromStart(e, key);
    return d > 0 && d % e.repeatMinutes == 0 && d / e.repeatMinutes <= repeats;
}

int cellState(const QVector<TRuleEntry>& entries, qint64 key)
{
    int state = kNone;
    for (const TRuleEntry& e : entries)
        if (startsAt(e, key)) {
            state = !e.airs() ? kInactive : e.repeats() > 0 ? kRepeating : kOnce;
            break;
        }
    for (const TRuleEntry& e : entries) {
        // A rule is never a repeat of itself: its own distance is 0.
        if (e.repeats() == 0 || !e.airs() || !airsAt(e, key) || minutesFromStart(e, key) <= 0)
            continue;
        // A repeat covers an empty minute or an inactive start, whose states are not positive;
        // over an active start it is a clash.
        return state <= 0 ? kRepeat : kClash;
    }
    return state;
}

void CellIndex::build(const QVector<TRuleEntry>& entries)
{
    starts_.clear();
    repeaters_.clear();
    for (const TRuleEntry& e : entries) {
        qint64 key = 0;
        // The first rule on a minute decides its state, as in cellState, so later duplicates are
        // not inserted.
        if (keyOfStart(e.startdatetime, &key) && !starts_.contains(key))
            starts_.insert(key, !e.airs() ? kInactive : e.repeats() > 0 ? kRepeating : kOnce);
        if (e.repeats() > 0 && e.airs())
            repeaters_.push_back(e);
    }
}

int CellIndex::state(qint64 key) const
{
    const int state = starts_.value(key, kNone);
    for (const TRuleEntry& e : repeaters_)
        if (airsAt(e, key) && minutesFromStart(e, key) > 0)
            return state <= 0 ? kRepeat : kClash;
    return state;
}

int airingsOnDay(const QVector<TRuleEntry>& entries, qint64 day)
{
    qint64 count = 0;
    for (const TRuleEntry& e : entries) {
        if (!e.airs())
            continue;
        const qint64 startDay = static_cast<qint64>(std::floor(e.startdatetime));
        if (startDay == day)
            ++count;
        const qint64 repeats = e.repeats();
        if (day < startDay || repeats == 0)
            continue;
        // Repeats k whose distance k * interval falls within the day's 1440 minutes.
        const qint64 first = minutesFromStart(e, minuteKey(day, 0));
        // The lower bound of 1 leaves out the start, already counted above. For an endless rule
        // from 23:00 every 90 minutes, the next day has first = 60, kFrom = 1 and kTo = 1499 / 90
        // = 16: 16 airings, 00:30 to 23:00.
        const qint64 kFrom = std::max<qint64>(1, ceilDiv(first, e.repeatMinutes));
        const qint64 kTo = std::min<qint64>(repeats, floorDiv(first + 1439, e.repeatMinutes));
        if (kTo >= kFrom)
            count += kTo - kFrom + 1;
    }
    return static_cast<int>(count);
}

Totals totalsOf(const QVector<TRuleEntry>& entries)
{
    Totals t;
    for (const TRuleEntry& e : entries) {
        if (!e.airs())
            continue;
        ++t.airings;
        const qint64 repeats = e.repeats();
        // An endless rule adds just its first airing to airings; adding kNoEnd would overflow the
        // int.
        if (repeats == kNoEnd)
            ++t.endless;
        else
            t.airings += static_cast<int>(repeats);
    }
    return t;
}

QString Totals::caption() const
{
    QString s = airings == 0 ? QStringLiteral("Здесь будут выходы") : QStringLiteral("Выходов ") + QString::number(airings);
    if (endless > 0)
        s += QStringLiteral(" + Вечных ") + QString::number(endless);
    return s;
}

QString ruleLine(const TRuleEntry& e)
{
    QString s = gentime::dateTimeText(e.startdatetime);
    if (e.RepeatCount >= 1)
        s += QStringLiteral(" с ") + QString::number(e.RepeatCount) + QStringLiteral(" повторами");
    return s;
}

}  // namespace zsched
