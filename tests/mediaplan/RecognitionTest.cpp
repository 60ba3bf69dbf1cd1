/*
 * Checks how a media plan sheet becomes a list of airings, using sheets built as text in memory.
 * ImportLogic gets the cells and usually a start date; listing() then looks for the time column,
 * the first day column and the day row, and fills hint and list. Where it finds nothing, clicks
 * supply the positions one by one and the same object carries them from step to step. The other
 * tests cover the helpers that read cell values, times and lines, the sparse cell store, and the
 * geometry of the side panels.
 */
#include "programming/logic/ScheduleXLSparser_logic.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <cmath>

using namespace mediaplan;

namespace {

// A sheet from lines of ";"-separated cells, row 0 first.
PlanCells sheet(const QStringList& lines)
{
    PlanCells c;
    for (int r = 0; r < lines.size(); ++r) {
        // Splitting an empty line gives one empty part, so a blank row still sets a cell, which
        // counts for the sheet's size but is not stored.
        const QStringList parts = lines[r].split(QLatin1Char(';'));
        for (int col = 0; col < parts.size(); ++col)
            c.set(col, r, parts[col]);
    }
    return c;
}

// Good for sheet columns 0 to 25: 1 gives "B". A negative column means not found.
QString colName(int sheetCol) { return sheetCol < 0 ? QStringLiteral("-") : QString(QChar('A' + sheetCol)); }

// One plan and what recognition must make of it. Where airings is empty the lines are not
// compared; the next test checks the full lists of the first two plans.
struct Case {
    const char* name;
    QStringList lines;
    QDate start;
    const char* positions;  // time column, first day column, day row as a spreadsheet shows them
    // A key for the expected hint: empty for success, "errors" for faulty lines, "none" when
    // nothing came out. A value beginning with "Укажите" is the full text and means that
    // recognition must stop with Step::Hint.
    const char* hint;
    QStringList airings;  // the list without its first line
};

// The columns count from 0 but dayRow counts from 1, so days in the sheet's row 0 come out as "B C
// 1".
QString positions(const ImportLogic& p)
{
    return colName(p.blocksCol) + QLatin1Char(' ') + colName(p.startCol) + QLatin1Char(' ') +
           (p.dayRow < 0 ? QStringLiteral("-") : QString::number(p.dayRow));
}

}  // namespace

TEST(MediaPlanRecognition, FindsPositionsAndAiringsOfPlans)
{
    const QString ok = QStringLiteral("Распознано. Проверьте список выходов");
    const QString errs = QStringLiteral("Были ошибки в распознавании. См.список");
    QStringList longPlan{QStringLiteral(";;1;2;3")};
    QStringList longAirings;
    // Sixty quarter hours, marked under day 1; i = 59 gives 14:45. With 61 rows against 5 columns,
    // a loop bounded by the column count would stop early. Hours go in without a leading zero and
    // must come out with one.
    for (int i = 0; i < 60; ++i) {
        longPlan << QStringLiteral(";%1:%2;x;").arg(i / 4).arg(i % 4 * 15, 2, 10, QLatin1Char('0'));
        longAirings << QStringLiteral("01.11.2026 %1:%2:00").arg(i / 4, 2, 10, QLatin1Char('0')).arg(i % 4 * 15, 2, 10, QLatin1Char('0'));
    }
    // The last plan has falling times and so yields no positions; the others have at least three
    // rising ones, some in rows without marks. Days keep the start's month until the number falls:
    // 30, 31, 1 from April give 30 April, an error line and 1 May. In the "Итого" row the marks
    // beside the empty time end columns C and D, so their 13:00 is not listed, while E is blank
    // there and goes on to 13:00.
    const Case cases[] = {
        {"times in B from row 5, days in row 3 from C",
         {QStringLiteral("План"), QString(), QStringLiteral(";;1;2;3"), QString(), QStringLiteral(";07:20;x;;x"),
          QStringLiteral(";08:20;;x;"), QStringLiteral(";09:20;x;;")},
         QDate(2026, 11, 17), "B C 3", "", {}},
        {"days running into the next month",
         {QStringLiteral(";;29;30;31;1;2"), QStringLiteral(";10:00;x;x;x;x;x"), QStringLiteral(";11:00;;;;;"),
          QStringLiteral(";12:00;;;;;")},
         QDate(2027, 1, 5), "B C 1", "", {}},
        {"31 April is not a date",
         {QStringLiteral(";;30;31;1"), QStringLiteral(";10:00;x;x;x"), QStringLiteral(";11:00;;;"),
          QStringLiteral(";12:00;;;")},
         QDate(2026, 4, 1), "B C 1", "errors",
         {QStringLiteral("30.04.2026 10:00:00"), QStringLiteral("// 31 - ошибочная дата"),
          QStringLiteral("01.05.2026 10:00:00")}},
        {"day texts with month names",
         {QStringLiteral(";;1 ноября;2 ноября; 3 ноября"), QStringLiteral(";7:05;x;;x"), QStringLiteral(";7:35;;x;"),
          QStringLiteral(";8:05;;;")},
         QDate(2026, 11, 1), "B C 1", "",
         {QStringLiteral("01.11.2026 07:05:00"), QStringLiteral("02.11.2026 07:35:00"),
          QStringLiteral("03.11.2026 07:05:00")}},
        {"a mark beside an empty time cell ends its column",
         {QStringLiteral(";;1;2;3"), QStringLiteral(";10:00;x;;"), QStringLiteral(";11:00;;;"),
          QStringLiteral(";12:00;;x;"), QStringLiteral("Итого;;1;1;"), QStringLiteral(";13:00;x;x;x")},
         QDate(2026, 11, 1), "B C 1", "",
         {QStringLiteral("01.11.2026 10:00:00"), QStringLiteral("02.11.2026 12:00:00"),
          QStringLiteral("03.11.2026 13:00:00")}},
        {"more time rows than columns are all read", longPlan, QDate(2026, 11, 1), "B C 1", "", longAirings},
        {"a weekday row between the days and the first time",
         {QStringLiteral(";;1;2;3"), QStringLiteral(";;вс;пн;вт"), QStringLiteral(";07:20;x;;"),
          QStringLiteral(";08:20;;x;"), QStringLiteral(";09:20;;;x")},
         QDate(2026, 11, 1), "B C 1", "",
         {QStringLiteral("01.11.2026 07:20:00"), QStringLiteral("02.11.2026 08:20:00"),
          QStringLiteral("03.11.2026 09:20:00")}},
        {"a time that does not convert is reported",
         {QStringLiteral(";;1;2;3"), QStringLiteral(";07:20;;;"), QStringLiteral(";08:20;;;"),
          QStringLiteral(";09:20;;;"), QStringLiteral(";12-00;x;;")},
         QDate(2026, 11, 1), "B C 1", "errors", {QStringLiteral("// 12-00 - ошибочное время")}},
        {"nothing marked", {QStringLiteral(";;1;2;3"), QStringLiteral(";07:20;;;"), QStringLiteral(";08:20;;;"),
                            QStringLiteral(";09:20;;;")},
         QDate(2026, 11, 1), "B C 1", "none", {QStringLiteral("// Неуспешно")}},
        {"no three rising times",
         {QStringLiteral(";;1;2;3"), QStringLiteral(";09:20;x;;"), QStringLiteral(";08:20;;x;"),
          QStringLiteral(";07:20;;;x")},
         QDate(2026, 11, 1), "- - -", "Укажите столбцы времени, выходов и строку дней", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImportLogic p;
        p.filename = QStringLiteral("/plans/план.xls");
        p.cells = sheet(c.lines);
        p.startDate = c.start;
        const Step step = p.listing();
        EXPECT_EQ(positions(p), QString::fromUtf8(c.positions));
        const QString hint = QString::fromUtf8(c.hint);
        if (hint.startsWith(QStringLiteral("Укажите"))) {
            EXPECT_EQ(step, Step::Hint);
            EXPECT_EQ(p.hint, hint);
            EXPECT_TRUE(p.list.isEmpty());
            continue;
        }
        // ASSERT leaves the whole test, so plans after a failing one are not tried.
        ASSERT_EQ(step, Step::Recognised);
        ASSERT_FALSE(p.list.isEmpty());
        EXPECT_EQ(p.list.first(), QStringLiteral("// план.xls"));
        EXPECT_EQ(p.hint, hint == QStringLiteral("errors") ? errs
                          : hint == QStringLiteral("none") ? QStringLiteral("Ничего не удалось. Проверьте столбцы")
                                                           : ok);
        if (!c.airings.isEmpty())
            EXPECT_EQ(p.list.mid(1), c.airings);
    }
}

TEST(MediaPlanRecognition, FirstPlanGivesNovemberDaysAtTheirMarkedTimes)
{
    ImportLogic p;
    p.cells = sheet({QStringLiteral("План"), QString(), QStringLiteral(";;1;2;3"), QString(),
                     QStringLiteral(";07:20;x;;x"), QStringLiteral(";08:20;;x;"), QStringLiteral(";09:20;x;;")});
    // The start gives the month and year, not the day: from 30 November, day 1 still becomes 1
    // November.
    p.startDate = QDate(2026, 11, 30);
    p.listing();
    // The list goes column by column: both times of day 1 come before the 08:20 of day 2, though
    // that row lies between them.
    EXPECT_EQ(p.list.mid(1), (QStringList{QStringLiteral("01.11.2026 07:20:00"), QStringLiteral("01.11.2026 09:20:00"),
                                          QStringLiteral("02.11.2026 08:20:00"), QStringLiteral("03.11.2026 07:20:00")}));
    EXPECT_TRUE(p.listOpen);
    // Day 29, 30, 31, 1, 2 from a January start.
    ImportLogic q;
    q.cells = sheet({QStringLiteral(";;29;30;31;1;2"), QStringLiteral(";10:00;x;x;x;x;x"), QStringLiteral(";11:00;;;;;"),
                     QStringLiteral(";12:00;;;;;")});
    q.startDate = QDate(2027, 1, 5);
    q.listing();
    // The fall from 31 to 1 moves the month on to February, and day 2 stays there.
    EXPECT_EQ(q.list.mid(1), (QStringList{QStringLiteral("29.01.2027 10:00:00"), QStringLiteral("30.01.2027 10:00:00"),
                                          QStringLiteral("31.01.2027 10:00:00"), QStringLiteral("01.02.2027 10:00:00"),
                                          QStringLiteral("02.02.2027 10:00:00")}));
}

TEST(MediaPlanRecognition, GuidanceAsksForEachMissingPositionThenForTheDate)
{
    ImportLogic p;
    p.cells = sheet({QStringLiteral(";;1;2;3"), QStringLiteral(";a;x;x;x")});
    EXPECT_EQ(p.listing(), Step::Hint);
    // With all three positions missing one hint names them together; after the first click the
    // hints ask for one at a time.
    EXPECT_EQ(p.hint, QStringLiteral("Укажите столбцы времени, выходов и строку дней"));
    EXPECT_EQ(p.labelAt(2, 0), QStringLiteral("время?"));
    // The place clicked decides its meaning: row 1 sets the first airing column, row 0 the time
    // column, column 0 the day row. The order of clicks is free, and the next hint still asks for
    // the time first.
    EXPECT_EQ(p.fixedCellClick(3, 1), Step::Hint);
    EXPECT_EQ(p.hint, QStringLiteral("Укажите столбец времени (ЧЧ:ММ)"));
    EXPECT_EQ(p.fixedCellClick(2, 0), Step::Hint);
    EXPECT_EQ(p.hint, QStringLiteral("Укажите строку, где перечислены даты выхода"));
    EXPECT_EQ(p.labelAt(2, 0), QStringLiteral("время"));
    EXPECT_EQ(p.labelAt(3, 0), QString());
    EXPECT_EQ(p.labelAt(3, 1), QStringLiteral("старт"));
    EXPECT_EQ(p.labelAt(0, 2), QStringLiteral("даты?"));
    // All positions are known now but the start date is not, so the calendar opens instead of the
    // list.
    EXPECT_EQ(p.fixedCellClick(0, 2), Step::OpenCalendar);
    EXPECT_EQ(p.hint, QStringLiteral("Укажите в календаре дату начала кампании"));
    EXPECT_EQ(p.labelAt(0, 2), QStringLiteral("даты"));
    EXPECT_EQ(p.pickStartDate(QDate(2026, 11, 3)), Step::Recognised);
    // No time in the time column converts: no row is an airing.
    EXPECT_EQ(p.list.mid(1), QStringList{QStringLiteral("// Неуспешно")});
    ImportLogic none;
    none.startCol = 2;
    EXPECT_EQ(none.guidance(), Step::Hint);
    EXPECT_EQ(none.hint, QStringLiteral("Укажите столбец времени (ЧЧ:ММ)"));
    none.blocksCol = 1;
    none.startCol = -1;
    none.guidance();
    EXPECT_EQ(none.hint, QStringLiteral("Укажите столбец первого выхода ролика"));
}

TEST(MediaPlanCells, ValuesReadAsTheImportShowsThem)
{
    // Whole doubles lose their decimals, and neither 1e20 nor 0.000001 turns to exponent form.
    // Serial days count from 1899-12-30, so 46327 is 1 November 2026 and the added 0.5 is noon. A
    // serial of 1.0 reads as midnight, not as a date, and 07:19:59.6 rounds to 07:20:00.
    struct {
        TXLSValue value;
        const char* text;
    } const cases[] = {
        {TXLSValue{}, ""},
        {TXLSValue{TXLSNull{}}, ""},
        {TXLSValue{std::u16string(u"1 ноября")}, "1 ноября"},
        {TXLSValue{std::int64_t(42)}, "42"},
        {TXLSValue{3.25}, "3.25"},
        {TXLSValue{17.0}, "17"},
        {TXLSValue{1e20}, "100000000000000000000"},
        {TXLSValue{0.000001}, "0.000001"},
        {TXLSValue{true}, "True"},
        {TXLSValue{TXLSDate{46327.0}}, "01.11.2026"},
        {TXLSValue{TXLSDate{46327.5}}, "01.11.2026 12:00:00"},
        // Time-only values as the readers give them: on 1899-12-31 (Excel, LibreOffice) or -30.
        {TXLSValue{TXLSDate{1.0 + (7 * 60 + 20) / 1440.0}}, "07:20:00"},
        {TXLSValue{TXLSDate{(18 * 60 + 5) / 1440.0}}, "18:05:00"},
        {TXLSValue{TXLSDate{1.0 + (7 * 3600 + 19 * 60 + 59.6) / 86400.0}}, "07:20:00"},
        {TXLSValue{TXLSDate{1.0}}, "00:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cellText(c.value), QString::fromUtf8(c.text)) << c.text;
}

TEST(MediaPlanCells, TimesDayNumbersAndLines)
{
    // Seconds since midnight: 7 * 3600 + 20 * 60 = 26400. One hour digit is enough and outer
    // spaces are allowed, but minutes need two digits, so "7:2" is no time.
    const struct {
        const char* text;
        int secs;  // -1: not a time
    } times[] = {{"7:20", 26400}, {"07:20", 26400}, {" 07:20:30 ", 26430}, {"23:59:59", 86399}, {"24:00", -1},
                 {"7:2", -1}, {"7.20", -1}, {"abc", -1}, {"", -1}, {"12:60", -1}, {"1:02:03:04", -1}};
    for (const auto& t : times) {
        int secs = -1;
        const bool ok = parseTime(QString::fromUtf8(t.text), &secs);
        EXPECT_EQ(ok ? secs : -1, t.secs) << t.text;
    }
    // Leading spaces are skipped and reading stops at the first character that is no digit. Text
    // in front gives 0, which is no day of a month, and a number too long for an int is capped at
    // 1000000.
    EXPECT_EQ(leadingNumber(QStringLiteral("1 ноября")), 1);
    EXPECT_EQ(leadingNumber(QStringLiteral("  12")), 12);
    EXPECT_EQ(leadingNumber(QStringLiteral("пн 3")), 0);
    EXPECT_EQ(leadingNumber(QStringLiteral("01.11.2026")), 1);
    EXPECT_EQ(leadingNumber(QStringLiteral("99999999999999999999")), 1000000);

    double d = 0;
    ASSERT_TRUE(parseLine(QStringLiteral("01.11.2026 07:20:00"), &d));
    // 07:20 is minute 440 of 1440, a fraction with no exact double, hence the tolerance.
    EXPECT_NEAR(d, 46327.0 + 440.0 / 1440.0, 1e-9);
    ASSERT_TRUE(parseLine(QStringLiteral("1.11.2026 7:20"), &d));
    EXPECT_NEAR(d, 46327.0 + 440.0 / 1440.0, 1e-9);
    ASSERT_TRUE(parseLine(QStringLiteral("01.11.2026"), &d));
    EXPECT_EQ(d, 46327.0);
    for (const char* bad : {"31.04.2026 10:00:00", "01.11.2026 25:00", "завтра", "", "01.11.2026 7:20 x"})
        EXPECT_FALSE(parseLine(QString::fromUtf8(bad), &d)) << bad;
    EXPECT_EQ(lineText(QDate(2026, 11, 1), 26400), QStringLiteral("01.11.2026 07:20:00"));
}

TEST(MediaPlanCells, AStrayCellCostsOneEntry)
{
    // A full grid up to this far corner would hold 256 * 65536 cells, over 16 million. The size
    // follows the highest index, while count() follows the filled cells.
    PlanCells c;
    c.set(1, 4, QStringLiteral("07:20"));
    c.set(255, 65535, QStringLiteral("конец"));
    c.set(3, 3, QString());  // a stored blank cell counts for the size only
    EXPECT_EQ(c.cols, 256);
    EXPECT_EQ(c.rows, 65536);
    EXPECT_EQ(c.count(), 2);
    EXPECT_EQ(c.at(255, 65535), QStringLiteral("конец"));
    EXPECT_EQ(c.at(254, 65535), QString());
    EXPECT_EQ(c.at(-1, 0), QString());
    EXPECT_EQ(c.rowsOf(1), QVector<int>{4});
}

TEST(MediaPlanPanels, ThePanelsStandOverTheTableAndComeFromBeyondTheWindowEdges)
{
    struct PanelCase {
        const char* name;
        QRect table;
        int windowWidth, lineAdvance;
        QRect list, calendar;
    };
    const QSize cal(276, 184);
    // The list is 40 px wider than its line, at least 150, and ends at the table's right edge: 120
    // + 40 = 160 and 11 + 878 - 160 = 729. The calendar ends 11 px short of that edge, at 602 +
    // 276 = 878. It does not fit into the 200 px table and starts at that table's left edge.
    const PanelCase cases[] = {
        {"a list line wider than 110 px widens the list", {11, 75, 878, 474}, 900, 120, {729, 75, 160, 474}, {602, 75, 276, 184}},
        {"a short line keeps 150 px", {11, 75, 878, 474}, 900, 60, {739, 75, 150, 474}, {602, 75, 276, 184}},
        {"a table narrower than the calendar keeps both at its left edge", {11, 75, 200, 300}, 222, 60, {61, 75, 150, 300}, {11, 75, 276, 184}},
    };
    for (const PanelCase& c : cases) {
        const PanelPlaces p = panelPlaces(c.table, c.windowWidth, c.lineAdvance, cal);
        EXPECT_EQ(p.list, c.list) << c.name;
        EXPECT_EQ(p.calendar, c.calendar) << c.name;
        // Same size, same height, wholly outside the window where they start.
        EXPECT_EQ(p.listFrom.size(), p.list.size()) << c.name;
        EXPECT_EQ(p.listFrom.top(), p.list.top()) << c.name;
        // Coordinates in the window run up to windowWidth - 1, so this left is the first one out
        // of sight on the right.
        EXPECT_EQ(p.listFrom.left(), c.windowWidth) << c.name;
        EXPECT_EQ(p.calendarFrom.size(), p.calendar.size()) << c.name;
        EXPECT_EQ(p.calendarFrom.top(), p.calendar.top()) << c.name;
        EXPECT_EQ(p.calendarFrom.left(), c.windowWidth) << c.name;
    }
}
