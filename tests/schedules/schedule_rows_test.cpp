/*
 * Checks the arithmetic behind the schedule grid without opening a window: which minute rows are
 * pinned, visible or raised, which day a column stands for, and how the advert windows turn into a
 * pinned list. Rows are prepared by loadPinned, then load, and after that fill or foldOrUnfold
 * works on the result. Columns are derived from a left day that the test owns and passes by
 * pointer. The last test ties both sides together through the settings.
 */
#include "ScheduleFixture.h"

#include "programme/ScheduleDayColumns.h"
#include "programme/ScheduleMinuteRows.h"
#include "programming/logic/ScheduleWelcome_logic.h"
#include "platform/sys/IniFile.h"

namespace {

using Rows = TScheduleMinuteRows;

int row(int h, int m) { return Rows::rowOfMinute(h * 60 + m); }

// Reads the visibility flags and not the heights, so it shows the effect of a fold before any row
// is resized.
QVector<int> visibleMinutesOfHour(const Rows& rows, int h)
{
    QVector<int> out;
    for (int m = 0; m < 60; ++m)
        if (rows.clockStates[row(h, m)].isVisible)
            out << m;
    return out;
}

TEST_F(ScheduleTest, PinnedMinutesComeFromTheSettingsOrTheBuiltInPins)
{
    // parts counts the comma-separated pieces, accepted or not: the third text has 7 pieces but
    // pins only minute 5, because a leading blank, a leading zero, a foreign separator and values
    // outside 0..1439 are all refused. A trailing comma adds an empty piece. Zero pieces bring in
    // the built-in pins, 10:19 (619) to 15:35 (935).
    const struct {
        const char* text;
        int parts;
        QVector<int> pinned;
    } cases[] = {
        {"", 0, {619, 635, 679, 695, 739, 755, 799, 815, 859, 875, 919, 935}},
        {"500,20,500", 3, {20, 500}},
        {"5, 6,07,8;9,1440,-1,x", 7, {5}},
        {"439,", 2, {439}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Rows rows;
        EXPECT_EQ(rows.loadPinned(QString::fromUtf8(c.text)), c.parts);
        QVector<int> pinned;
        // Row 0 stands for no minute, so the scan begins at 1.
        for (int r = 1; r < Rows::kRows; ++r)
            if (rows.clockStates[r].pinned)
                pinned << Rows::minuteOfRow(r);
        EXPECT_EQ(pinned, c.pinned);
        EXPECT_EQ(rows.builtInPins, c.parts == 0);
    }
}

TEST_F(ScheduleTest, APinClickWritesTheMinutesInAscendingOrder)
{
    Rows rows;
    rows.loadPinned(QStringLiteral("900,30,600"));
    // Minute 60 goes between 30 and 600 although the list was loaded unsorted; the second click
    // removes 600 again.
    EXPECT_EQ(rows.togglePin(row(1, 0)), QStringLiteral("30,60,600,900"));
    EXPECT_EQ(rows.togglePin(row(10, 0)), QStringLiteral("30,60,900"));
}

TEST_F(ScheduleTest, ARuleMinuteShowsOnEveryDayAndItsHourIsRaisedWhenThereIsRoom)
{
    Rows rows;
    rows.loadPinned(QStringLiteral("439"));
    // One rule at 08:42 today, another 1 ms off 09:05 tomorrow.
    QVector<TRuleEntry> rules(2);
    rules[0].startdatetime = at(8, 42);
    // Times are in days, so 0.001 / 86400 is one millisecond. The start must still fall on the
    // 09:05 row.
    rules[1].startdatetime = at(9, 5, 11) + 0.001 / 86400;
    rows.load(rules);
    EXPECT_TRUE(rows.clockStates[row(8, 42)].hasSchedule);
    EXPECT_TRUE(rows.clockStates[row(9, 5)].hasSchedule);
    EXPECT_FALSE(rows.clockStates[row(7, 19)].hasSchedule);
    EXPECT_EQ(rows.heights[row(8, 42)], Rows::kFull);
    // A pinned minute gets full height even without a rule, so height and hasSchedule are separate
    // facts.
    EXPECT_EQ(rows.heights[row(7, 19)], Rows::kFull);
    EXPECT_EQ(rows.heights[row(8, 0)], Rows::kThin);
    EXPECT_EQ(rows.heights[row(8, 1)], 0);
    const int base = rows.sumHeights();
    // The three full rows are 07:19, 08:42 and 09:05 at 20 each, and the 24 hour rows are thin at
    // 4, which makes 206 in all.
    EXPECT_EQ(base, 50 + 3 * 20 + 24 * 4);

    // No room: nothing moves.
    Rows tight = rows;
    // fill changes the heights in place, so each scenario starts from its own copy. Raising an
    // hour from 4 to 20 adds just 16, yet 19 of spare room is still too little.
    tight.fill(base + 19, false);
    EXPECT_EQ(tight.heights, rows.heights);

    // Room for two rows: the hours of the minutes in view come first.
    Rows two = rows;
    two.fill(base + 40, false);
    EXPECT_EQ(two.heights[row(7, 0)], Rows::kFull);
    EXPECT_EQ(two.heights[row(8, 0)], Rows::kFull);
    EXPECT_EQ(two.heights[row(9, 0)], Rows::kThin);

    // Room for five: then 09:00 and the morning hours from 07:00 on (10:00, 11:00).
    Rows five = rows;
    five.fill(base + 100, false);
    for (int h : {7, 8, 9, 10, 11})
        EXPECT_EQ(five.heights[row(h, 0)], Rows::kFull) << h;
    EXPECT_EQ(five.heights[row(12, 0)], Rows::kThin);
    EXPECT_EQ(five.heights[row(0, 0)], Rows::kThin);

    // Room for everything: all hours full, after 23:00 comes 00:00.
    Rows all = rows;
    all.fill(3000, false);
    for (int h = 0; h < 24; ++h)
        EXPECT_EQ(all.heights[row(h, 0)], Rows::kFull) << h;

    // hideUnused keeps the view as it is.
    Rows hidden = rows;
    hidden.fill(3000, true);
    EXPECT_EQ(hidden.heights, rows.heights);
}

TEST_F(ScheduleTest, ClicksOnAMinuteRowFoldAndUnfoldItsHourByTheGapBelow)
{
    // The gap to the next visible row picks the step: 60 gives 20, 20 gives 10, 10 gives 5, 5
    // gives 1, and a gap of 1 folds instead. Unfolding stays inside the gap: with 08:20 next,
    // 08:10 appears and 08:30 stays hidden although the limit is 40. Folding hides rows up to but
    // not including start plus limit, so from :20 it clears 21 to 39 and leaves 40. Pinned minutes
    // survive.
    const struct {
        const char* what;
        int pin;                   // a pinned minute of 08 h, or -1
        QVector<int> shownBefore;  // minutes of 08 h shown besides 08:00
        int clickMinute;
        int nearest, step, limit;
        QVector<int> shownAfter;
    } cases[] = {
        {"next row 09:00", -1, {}, 0, 60, 20, 60, {0, 20, 40}},
        {"again, next row 08:20", -1, {20, 40}, 0, 20, 10, 40, {0, 10, 20, 40}},
        {"gap of 10", -1, {10, 20, 40}, 0, 10, 5, 20, {0, 5, 10, 20, 40}},
        {"gap of 5", -1, {5, 10, 20, 40}, 0, 5, 1, 10, {0, 1, 2, 3, 4, 5, 10, 20, 40}},
        {"08:01 visible: the hour folds", 19, {1, 20, 42}, 0, 1, 0, 60, {0, 19}},
        {"fold from :20 reaches 20 minutes", 19, {20, 21, 30, 39, 40}, 20, 1, 0, 20, {0, 19, 20, 40}},
        {"fold from :21 hides nothing", 19, {21, 22, 30}, 21, 1, 0, 0, {0, 19, 21, 22, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rows rows;
        // 480 is 08:00. Minute 1000 is 16:40, which leaves hour 8 without a pin.
        rows.loadPinned(QString::number(c.pin >= 0 ? 480 + c.pin : 1000));
        rows.load({});
        for (int m : c.shownBefore)
            rows.clockStates[row(8, m)].isVisible = true;
        const Rows::Fold f = rows.foldOrUnfold(row(8, c.clickMinute));
        EXPECT_EQ(f.nearest, c.nearest);
        EXPECT_EQ(f.step, c.step);
        EXPECT_EQ(f.limit, c.limit);
        EXPECT_EQ(f.first, row(8, c.clickMinute));
        // The range ends at 08:59 whatever the limit is, so a click cannot touch the next hour.
        EXPECT_EQ(f.last, row(8, 59));
        EXPECT_EQ(visibleMinutesOfHour(rows, 8), c.shownAfter);
        EXPECT_EQ(rows.targetHeight(row(8, c.clickMinute), f), Rows::kFull);
    }
}

TEST_F(ScheduleTest, ReachingTheFirstColumnAddsTenEarlierDaysWithoutMovingTheView)
{
    // The left day is two days before today and column 2 is today: a column's day is the left day
    // plus the column number.
    double leftDay = at(10, 40) - 2;
    TScheduleDayColumns days(&leftDay);
    const qint64 shownAt1 = days.dayOfCol(1);
    EXPECT_EQ(days.dayOfCol(2), static_cast<qint64>(std::floor(at(0, 0))));
    const int n = TScheduleDayColumns::edgeShift(1, 30);
    EXPECT_EQ(n, 10);
    days.shiftDays(n);
    // The day that was in column 1 is now in column 11, so scrolling by the same n keeps it in
    // place. Column 11 then asks for no further shift, which stops the growth from repeating.
    EXPECT_EQ(days.dayOfCol(1 + n), shownAt1);
    EXPECT_EQ(days.dayOfCol(1), shownAt1 - 10);
    EXPECT_EQ(TScheduleDayColumns::edgeShift(11, 30), 0);
    EXPECT_EQ(TScheduleDayColumns::edgeShift(45, 30), -10);
}

TEST_F(ScheduleTest, ADateBeforeOrAfterNoonGivesOneColumn)
{
    // The time of day inside the left day must not matter. Rounding in place of flooring would
    // move everything after noon by one column.
    for (double left : {at(10, 40) - 2, at(23, 59) - 2, at(0, 0) - 2, at(12, 0) - 2}) {
        double leftDay = left;
        TScheduleDayColumns days(&leftDay);
        for (int day : {9, 10, 25}) {
            const int morning = days.colOfDay(at(9, 0, day));
            EXPECT_EQ(days.colOfDay(at(15, 0, day)), morning);
            EXPECT_EQ(days.colOfDay(at(0, 0, day)), morning);
            EXPECT_EQ(days.dayOfCol(morning), static_cast<qint64>(std::floor(at(0, 0, day))));
        }
    }
    // The shift is added to the column: -5 lands on 10 and 80 lands on 64, while 40 needs no move.
    EXPECT_EQ(TScheduleDayColumns::shiftToShow(-5), 15);
    EXPECT_EQ(TScheduleDayColumns::shiftToShow(80), -16);
    EXPECT_EQ(TScheduleDayColumns::shiftToShow(40), 0);
}

TEST_F(ScheduleTest, AdvertWindowsBecomePinnedMinutes)
{
    // Each minute is hour * 60 plus the window's minute, from 7 * 60 + 19 = 439 to 20 * 60 + 35 =
    // 1235. Equal window minutes are written twice.
    const struct {
        const char* what;
        zsched::AdvertWindows w;
        QString list;
    } cases[] = {
        {"defaults", {19, 35, 7, 20},
         QStringLiteral("439,455,499,515,559,575,619,635,679,695,739,755,799,815,859,875,919,935,979,995,1039,"
                        "1055,1099,1115,1159,1175,1219,1235")},
        {"first hour after the last", {19, 35, 21, 20}, QString()},
        {"equal minutes", {5, 5, 22, 23}, QStringLiteral("1325,1325,1385,1385")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(zsched::saveAdvertWindows(*App->Ini, c.w), c.list);
        EXPECT_EQ(App->Ini->readString(QStringLiteral("scheduler"), QStringLiteral("pinnedTime")), c.list);
        // The presets read back what was written.
        const zsched::AdvertWindows back = zsched::readAdvertWindows(*App->Ini);
        EXPECT_EQ(back.firstMinute, c.w.firstMinute);
        EXPECT_EQ(back.secondMinute, c.w.secondMinute);
        EXPECT_EQ(back.firstHour, c.w.firstHour);
        EXPECT_EQ(back.lastHour, c.w.lastHour);
        // The editor pins each minute once, or its own pins for an empty list.
        Rows rows;
        rows.loadPinned(c.list);
        // The written list may hold duplicates but a row is pinned once, so 1325,1325,1385,1385
        // has to come back as 1325,1385.
        QStringList once;
        for (int m : zsched::advertMinutes(c.w))
            if (!once.contains(QString::number(m)))
                once << QString::number(m);
        if (c.list.isEmpty())
            EXPECT_TRUE(rows.builtInPins);
        else
            EXPECT_EQ(rows.pinnedText(), once.join(QLatin1Char(',')));
    }
    // These values come from the last case of the table, so that case must stay last. Minutes are
    // stored as 00:MM:00 and hours as HH:00:00.
    EXPECT_EQ(App->Ini->readString(QStringLiteral("scheduler"), QStringLiteral("TimePicker1.Time")),
              QStringLiteral("00:05:00"));
    EXPECT_EQ(App->Ini->readString(QStringLiteral("scheduler"), QStringLiteral("TimePicker4.Time")),
              QStringLiteral("23:00:00"));
}

}  // namespace
