/*
 * Drives the dialog for a single rule as a user would: load opens a minute of a schedule, the
 * public fields take what was typed, and save answers with a message. An empty answer means the
 * rule was stored, while a text means nothing was written. After load, thisId is 0 for a free
 * minute and positive for a found rule, and save then adds a row or updates that one. Results are
 * read back from the table through the fixture.
 */
#include "ScheduleFixture.h"

#include "programming/logic/ScheduleItemDialog_logic.h"

namespace {

using Dlg = TScheduleItemDialogLogic;

const QString kPast = QStringLiteral("Ошибка. Это время уже в прошлом, а повторов нет");
const QString kNoInterval = QStringLiteral("Ошибка. Не указан интервал повторов");
const QString kNoUnit = QStringLiteral("Ошибка. Выберите тип повтора в выпадающем списке");

// A missing interval is reported before a missing unit, as the case lacking both shows. A past
// start is accepted once it has repeats with an interval.
TEST_F(ScheduleTest, RuleDialogChecksAndWritesAsTheUserFilledIt)
{
    // The stored minutes are interval times unit: 2 hours give 120 and 1 day gives 1440. Repeats
    // with the unit kOff are stored with 0 minutes, and a negative interval gets the unit message
    // even though a unit is chosen.
    const struct {
        const char* what;
        int hour;  // today, the clock stands at 10:40
        bool active;
        int repeats, interval, unit;
        QString message;
        int storedCount, storedMinutes;
    } cases[] = {
        {"past minute without repeats", 9, true, 0, 0, Dlg::kNoUnit, kPast, 0, 0},
        {"past minute with a unit", 9, true, 3, 2, Dlg::kHours, {}, 3, 120},
        {"repeats without interval", 12, true, 3, 0, Dlg::kHours, kNoInterval, 0, 0},
        {"repeats without interval, no unit", 12, true, 3, 0, Dlg::kNoUnit, kNoInterval, 0, 0},
        {"repeats with ВЫКЛ", 12, true, 3, 0, Dlg::kOff, {}, 3, 0},
        {"interval without unit", 12, true, 0, 2, Dlg::kNoUnit, kNoUnit, 0, 0},
        {"negative interval", 12, true, 0, -1, Dlg::kMinutes, kNoUnit, 0, 0},
        {"endless daily", 12, true, 9999, 1, Dlg::kDays, {}, 9999, 1440},
        {"negative repeats become 0", 12, true, -1, 0, Dlg::kNoUnit, {}, 0, 0},
        {"unticked", 12, false, 0, 0, Dlg::kNoUnit, {}, 0, 0},
        {"minutes", 12, true, 5, 90, Dlg::kMinutes, {}, 5, 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A schedule of its own for each case keeps 12:15 free again and makes the row count below
        // either 0 or 1.
        const int schedule = addSchedule(QString::fromUtf8(c.what));
        Dlg d;
        d.load(schedule, at(c.hour, 15));
        EXPECT_EQ(d.thisId, 0);
        d.active = c.active;
        d.repeats = c.repeats;
        d.interval = c.interval;
        d.unit = c.unit;
        EXPECT_EQ(d.save(), c.message);
        const int n = count(QStringLiteral("select count(*) from sheduler_rulez where scheduleId=%1").arg(schedule));
        if (!c.message.isEmpty()) {
            EXPECT_EQ(n, 0);
            // The dialog keeps what was typed.
            EXPECT_EQ(d.repeats, c.repeats);
            EXPECT_EQ(d.unit, c.unit);
            continue;
        }
        ASSERT_EQ(n, 1);
        const StoredRule r = rules().last();
        // Compared exactly, because save stores the start rebuilt from the minute number.
        EXPECT_EQ(r.start, zsched::startOfKey(key(c.hour, 15)));
        EXPECT_EQ(r.repeatCount, c.storedCount);
        EXPECT_EQ(r.repeatMinutes, c.storedMinutes);
        EXPECT_EQ(r.active, c.active ? 1 : 0);
    }
}

// The largest unit that divides the minutes without a rest wins: 2880 is 2 days, 120 is 2 hours,
// and 90 stays 90 minutes because it is no whole number of hours.
TEST_F(ScheduleTest, RuleDialogShowsTheIntervalInItsLargestWholeUnit)
{
    // Without a positive interval the repeats decide the unit: some repeats show kOff, none show
    // kNoUnit. The stored -5 appears as 0.
    const struct {
        int minutes, repeats;
        int interval, unit;
    } cases[] = {
        {90, 2, 90, Dlg::kMinutes}, {120, 2, 2, Dlg::kHours}, {2880, 2, 2, Dlg::kDays},
        {0, 3, 0, Dlg::kOff},       {0, 0, 0, Dlg::kNoUnit},  {-5, 1, 0, Dlg::kOff},
    };
    const int schedule = addSchedule(QStringLiteral("s"));
    int hour = 11;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minutes);
        addRule(schedule, at(hour, 0), c.minutes, c.repeats, 0);
        Dlg d;
        d.load(schedule, at(hour, 0));
        EXPECT_GT(d.thisId, 0);
        EXPECT_EQ(d.interval, c.interval);
        EXPECT_EQ(d.unit, c.unit);
        EXPECT_EQ(d.repeats, c.repeats);
        EXPECT_FALSE(d.active);
        // Moving on an hour gives each case a minute of its own, so load can't find the rule of an
        // earlier case.
        ++hour;
    }
}

// A start written 1 ms off its minute (another path wrote it) is the rule of that minute: the
// dialog opens with it and saving updates it instead of adding a second one.
TEST_F(ScheduleTest, RuleDialogFindsAStartWrittenAMillisecondOffItsMinute)
{
    const int schedule = addSchedule(QStringLiteral("s"));
    // A day is 86400 seconds, so this adds one millisecond to a start counted in days.
    addRule(schedule, at(14, 30) + 0.001 / 86400, 60, 4);
    Dlg d;
    d.load(schedule, at(14, 30));
    ASSERT_GT(d.thisId, 0);
    EXPECT_EQ(d.repeats, 4);
    EXPECT_EQ(d.interval, 1);
    EXPECT_EQ(d.unit, Dlg::kHours);
    d.repeats = 6;
    EXPECT_EQ(d.save(), QString());
    const QVector<StoredRule> all = rules();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].repeatCount, 6);
    // Saving also removes the drift, since the start is written anew from its minute number.
    EXPECT_EQ(all[0].start, zsched::startOfKey(key(14, 30)));
}

TEST_F(ScheduleTest, RuleDialogRefusesANewRuleOnATakenMinuteButMovesAnExistingOneOntoIt)
{
    const int schedule = addSchedule(QStringLiteral("s"));
    addRule(schedule, at(15, 0));
    addRule(schedule, at(16, 0));

    // A new rule picked onto 15:00 (the picker moved from an empty minute).
    Dlg fresh;
    fresh.load(schedule, at(17, 0));
    fresh.picked = at(15, 0) + 20.0 / 86400;  // seconds the picker does not show
    // The 20 extra seconds still fall to 15:00, so the minute counts as taken and the message
    // shows it without them.
    EXPECT_EQ(fresh.save(), QStringLiteral("Ошибка. На 10.03.2026 15:00:00 уже назначен другой выход"));
    EXPECT_EQ(rules().size(), 2);

    // The 16:00 rule moved onto 15:00: saved, both share the minute.
    Dlg moved;
    moved.load(schedule, at(16, 0));
    // A positive id is what separates this case from the refused one above: the dialog holds an
    // existing rule.
    ASSERT_GT(moved.thisId, 0);
    moved.picked = at(15, 0);
    EXPECT_EQ(moved.save(), QString());
    const QVector<StoredRule> all = rules();
    ASSERT_EQ(all.size(), 2);
    // Exact equality holds although the fixture wrote one start and the dialog the other.
    EXPECT_EQ(all[0].start, all[1].start);
}

}  // namespace
