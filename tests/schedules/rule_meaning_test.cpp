/*
 * Checks the rule arithmetic on rules built in memory, with no database or editor. A start is a
 * day number with a fraction, and a key is the same moment as a whole count of minutes, day * 1440
 * + minute of the day. Cell states are looked up by key and airings by day, while totals and list
 * lines come from the rules themselves. Most checks run from tables of named cases.
 */
#include "programme/ScheduleRules.h"
#include "platform/sys/Clock.h"

#include <gtest/gtest.h>

namespace {

double at(int h, int m, int day = 10, int month = 3, int year = 2026)
{
    return zsys::toDays(QDateTime(QDate(year, month, day), QTime(h, m)));
}
qint64 key(int h, int m, int day = 10, int month = 3, int year = 2026) { return zsched::nearestKey(at(h, m, day, month, year)); }
// The whole day number of a date, in the same count as dayOfKey.
qint64 dayOf(int day, int month = 3, int year = 2026) { return static_cast<qint64>(std::floor(at(0, 0, day, month, year))); }

// The repeats come after the first airing, so 3 repeats make 4 airings. The interval is in
// minutes.
TRuleEntry rule(double start, int every, int repeats, int active = 1)
{
    TRuleEntry e;
    e.startdatetime = start;
    e.repeatMinutes = every;
    e.RepeatCount = repeats;
    e.active = static_cast<qint8>(active);
    return e;
}

// Starts that differ by rounding must land on one key, or the same minute would be treated as two.
TEST(RuleMeaning, MinuteKeysRoundTripAndMatchOtherPaths)
{
    const qint64 k = key(10, 0);
    EXPECT_EQ(zsched::minuteOfKey(k), 600);
    // Exact equality ties startOfKey to this very sum, day plus minute / 1440; 600 / 1440 is
    // 10:00.
    EXPECT_EQ(zsched::startOfKey(k), static_cast<double>(zsched::dayOfKey(k)) + 600.0 / 1440.0);
    // Other paths to the same minute: a date-time conversion, sums of fractions, a little drift.
    const double viaSum = std::floor(at(0, 0)) + 10.0 / 24.0;
    // A start up to 0.9 s late still snaps to its minute, in the key as well as in the
    // milliseconds.
    for (double start : {at(10, 0), viaSum, at(10, 0) + 1e-9, at(10, 0) - 1e-9, at(10, 0) + 0.9 / 86400}) {
        qint64 got = 0;
        ASSERT_TRUE(zsched::keyOfStart(start, &got));
        EXPECT_EQ(got, k);
        EXPECT_EQ(zsched::startMs(start), k * 60000);
    }
    // Half a minute off is no minute at all; the generator keeps such a start to the millisecond.
    qint64 got = 0;
    EXPECT_FALSE(zsched::keyOfStart(at(10, 0) + 30.0 / 86400, &got));
    EXPECT_EQ(zsched::startMs(at(10, 0) + 30.0 / 86400), k * 60000 + 30000);
    // Before the epoch the day still floors.
    EXPECT_EQ(zsched::dayOfKey(-1), -1);
    // Minute -1 is the last one of day -1: -1 * 1440 + 1439. Division that cuts toward zero would
    // give day 0 and a negative minute.
    EXPECT_EQ(zsched::minuteOfKey(-1), 1439);
}

// Cell states around a rule at 10:00 every 60 minutes.
TEST(RuleMeaning, CellStates)
{
    struct Case {
        const char* name;
        QVector<TRuleEntry> rules;
        QVector<std::pair<qint64, int>> cells;
    };
    // Three hourly repeats after 10:00 reach 13:00, so 14:00 is empty. A count of 9999 means
    // without end: September 2027 is 549 days or 13176 hours away, more than 9999 steps. An active
    // start on another rule's repeat is a clash, while an inactive start there gives way to the
    // repeat. Only an Active value of 1 airs.
    const Case cases[] = {
        {"3 repeats",
         {rule(at(10, 0), 60, 3)},
         {{key(10, 0), zsched::kRepeating},
          {key(11, 0), zsched::kRepeat},
          {key(12, 0), zsched::kRepeat},
          {key(13, 0), zsched::kRepeat},
          {key(14, 0), zsched::kNone},
          {key(10, 30), zsched::kNone},
          {key(9, 0), zsched::kNone}}},
        {"endless",
         {rule(at(10, 0), 60, 9999)},
         {{key(10, 0), zsched::kRepeating},
          {key(11, 0, 11), zsched::kRepeat},
          {key(10, 0, 10, 9, 2027), zsched::kRepeat},  // a year and a half later
          {key(10, 30, 10, 9, 2027), zsched::kNone}}},
        {"active start beside a repeat", {rule(at(10, 0), 60, 3), rule(at(11, 0), 0, 0)}, {{key(11, 0), zsched::kClash}}},
        {"inactive start beside a repeat",
         {rule(at(10, 0), 60, 3), rule(at(11, 0), 0, 0, 0)},
         {{key(11, 0), zsched::kRepeat}}},
        {"inactive alone", {rule(at(11, 0), 60, 3, 0)}, {{key(11, 0), zsched::kInactive}, {key(12, 0), zsched::kNone}}},
        {"once", {rule(at(11, 0), 0, 0)}, {{key(11, 0), zsched::kOnce}}},
        // Repeats without an interval never air: neither a repeat mark nor repeat cells.
        {"repeats without interval", {rule(at(10, 0), 0, 2)}, {{key(10, 0), zsched::kOnce}, {key(10, 1), zsched::kNone}}},
        {"other Active values are silent", {rule(at(11, 0), 60, 3, 5)}, {{key(11, 0), zsched::kInactive}, {key(12, 0), zsched::kNone}}},
        // An old row off the minute is in no cell, and its repeats stay off the minute too.
        {"half a minute off", {rule(at(10, 0) + 30.0 / 86400, 60, 3)}, {{key(10, 0), zsched::kNone}, {key(10, 1), zsched::kNone}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The painter's index must read every minute exactly as the plain scan does.
        zsched::CellIndex index;
        index.build(c.rules);
        for (const auto& [k, state] : c.cells) {
            // The minute of the day is printed on failure, so 11:00 appears as 660.
            EXPECT_EQ(zsched::cellState(c.rules, k), state) << zsched::minuteOfKey(k);
            EXPECT_EQ(index.state(k), state) << zsched::minuteOfKey(k);
        }
    }
}

TEST(RuleMeaning, DayCounts)
{
    struct Case {
        const char* name;
        QVector<TRuleEntry> rules;
        QVector<std::pair<qint64, int>> days;
    };
    // Every 15 minutes fills a day with 1440 / 15 = 96 airings, but none before the start day.
    // From 23:00 the three repeats fall at 00:00, 01:00 and 02:00, hence 1 and then 3. An interval
    // of 2880 minutes skips each second day.
    const Case cases[] = {
        {"every 15 minutes, endless",
         {rule(at(0, 0), 15, 9999)},
         {{dayOf(9), 0}, {dayOf(10), 96}, {dayOf(11), 96}, {dayOf(10, 9, 2027), 96}}},
        {"3 hourly repeats from 23:00", {rule(at(23, 0), 60, 3)}, {{dayOf(10), 1}, {dayOf(11), 3}, {dayOf(12), 0}}},
        {"inactive", {rule(at(10, 0), 60, 3, 0)}, {{dayOf(10), 0}}},
        {"daily, endless, two rules", {rule(at(7, 19), 1440, 9999), rule(at(7, 35), 1440, 9999)}, {{dayOf(10), 2}, {dayOf(20), 2}}},
        {"every other day", {rule(at(8, 19), 2880, 9999)}, {{dayOf(10), 1}, {dayOf(11), 0}, {dayOf(12), 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [d, n] : c.days)
            EXPECT_EQ(zsched::airingsOnDay(c.rules, d), n);
    }
}

TEST(RuleMeaning, TotalsAndListLines)
{
    struct Case {
        const char* name;
        QVector<TRuleEntry> rules;
        const char* caption;
    };
    // A finite rule counts 1 plus its repeats. An endless one, at 9999 or above, adds 1 for its
    // first airing and 1 to the endless part, so 20000 repeats beside 2 repeats give 1 + 3 = 4 and
    // one endless. Inactive rules add nothing, and repeats without an interval are not counted.
    const Case cases[] = {
        {"none", {}, "Здесь будут выходы"},
        {"inactive only", {rule(at(10, 0), 60, 3, 0)}, "Здесь будут выходы"},
        {"3 repeats", {rule(at(10, 0), 60, 3)}, "Выходов 4"},
        {"endless", {rule(at(10, 0), 60, 9999)}, "Выходов 1 + Вечных 1"},
        {"more than endless", {rule(at(10, 0), 60, 20000), rule(at(11, 0), 60, 2)}, "Выходов 4 + Вечных 1"},
        {"repeats without interval air once", {rule(at(10, 0), 0, 2)}, "Выходов 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zsched::totalsOf(c.rules).caption(), QString::fromUtf8(c.caption));
    }
    EXPECT_EQ(zsched::ruleLine(rule(at(10, 0), 60, 3)), QStringLiteral("10.03.2026 10:00:00 с 3 повторами"));
    // The line shows the stored repeat count even with interval 0, although the totals count such
    // a rule once.
    EXPECT_EQ(zsched::ruleLine(rule(at(10, 0), 0, 2)), QStringLiteral("10.03.2026 10:00:00 с 2 повторами"));
    // With a count of 0 the suffix is left out, whatever the interval.
    EXPECT_EQ(zsched::ruleLine(rule(at(10, 0), 60, 0)), QStringLiteral("10.03.2026 10:00:00"));
}

}  // namespace
