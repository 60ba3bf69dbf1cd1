/*
 * Fills the airlog table with start times in two forms, day numbers and UTC text, and checks the
 * way from there to the operator. rowsOfDay and rowsBetween turn the table into sorted rows,
 * TypeFilter drops unticked types, writeReport saves an .xls, and the page ties these steps to a
 * calendar, a list and an export action. Saved reports are read back with xlrd, and in one test
 * with LibreOffice too, so a mistake in the writer cannot hide behind a matching reader. Several
 * tests share the rows of fillDay, so a change there shifts the counts and positions they expect.
 */
#include "settings/PageHarness.h"

#include "controls/UnitZdkComponents.h"
#include "mediaplan/ReportTools.h"
#include "programme/AirLogRows.h"
#include "programming/UnitFrameTracksLog.h"

#include <QAction>
#include <QCalendarWidget>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace airlog;

namespace {

// The clock stands at 2026-03-05 12:00 in Europe/Moscow (UTC+3).
class AirLogTest : public PageFixture {
protected:
    // Takes local wall time in March 2026 and gives it as a fractional day number, the form
    // addNumber stores; six hours add 0.25.
    static double at(int day, int h, int m, int s = 0)
    {
        return zsys::toDays(QDateTime(QDate(2026, 3, day), QTime(h, m, s)));
    }
    // Binds the start as a number in local time, to the same column that addText fills with text,
    // so one table mixes both forms. The default id 7 turns up again in the export test's expected
    // line.
    void addNumber(double start, int type, const QString& title, int id = 7)
    {
        auto q = App->FDConnectionLog.query(
            QStringLiteral("insert into airlog (trackId, type, startdatetime, title) values (:ID, :TYPE, :S, :T)"));
        q.bind(QStringLiteral(":ID"), id).bind(QStringLiteral(":TYPE"), type).bind(QStringLiteral(":S"), start);
        q.bind(QStringLiteral(":T"), title);
        q.exec();
    }
    // As the main window writes them: the column default's UTC text.
    void addText(const QString& utc, int type, const QString& title, int id = 8)
    {
        // The text is stored as given, so a caller has to pass UTC, three hours behind the local
        // time it means.
        auto q = App->FDConnectionLog.query(
            QStringLiteral("insert into airlog (trackId, type, startdatetime, title) values (:ID, :TYPE, :S, :T)"));
        q.bind(QStringLiteral(":ID"), id).bind(QStringLiteral(":TYPE"), type).bind(QStringLiteral(":S"), utc);
        q.bind(QStringLiteral(":T"), title);
        q.exec();
    }
    // Nine rows placed around the edges of 5 March. Five belong to that day, counting both
    // midnights; the other four miss it by a minute or less. They go in out of time order, so a
    // reader that does not sort, or compares text with numbers directly, gives a wrong list.
    void fillDay()
    {
        addNumber(at(5, 10, 0), 1, QStringLiteral("Песня «Весна»"), 11);
        addText(QStringLiteral("2026-03-05 20:59:59"), 3, QStringLiteral("Реклама"), 12);  // 23:59:59 here
        addNumber(at(6, 0, 0), 2, QStringLiteral("Джингл в полночь"), 13);               // the next midnight
        addText(QStringLiteral("2026-03-04 21:30:00"), 4, QStringLiteral("Передача"), 14);  // 00:30 here
        addNumber(at(5, 0, 0), 7, QStringLiteral("Личное"), 15);
        addNumber(at(4, 23, 59, 59), 1, QStringLiteral("Вчера"));
        addText(QStringLiteral("2026-03-04 20:59:00"), 1, QStringLiteral("Вчера, UTC"));
        // This row and the next share one instant, 00:00:01 on the 6th local time. The expected
        // list of songs has them in the order they are inserted here, so swapping the two lines
        // would break it.
        addText(QStringLiteral("2026-03-05 21:00:01"), 1, QStringLiteral("Завтра, UTC"));
        addNumber(at(6, 0, 0, 1), 1, QStringLiteral("Завтра"));
    }
    static QStringList titles(const QVector<Row>& rows)
    {
        QStringList out;
        for (const Row& r : rows)
            out << r.title;
        return out;
    }
};

}  // namespace

TEST_F(AirLogTest, TheLocalDayTakesRowsOfBothFormsInAirOrder)
{
    fillDay();
    // Local 5 March runs from 21:00 UTC on the 4th to 21:00 UTC on the 5th, both ends included.
    // The row stored as 21:30 on the 4th is therefore inside, and the one at 21:00:01 on the 5th
    // is outside.
    const QVector<Row> rows = rowsOfDay(App->FDConnectionLog, QDate(2026, 3, 5));
    EXPECT_EQ(titles(rows), (QStringList{QStringLiteral("Личное"), QStringLiteral("Передача"), QStringLiteral("Песня «Весна»"),
                                         QStringLiteral("Реклама"), QStringLiteral("Джингл в полночь")}));
    ASSERT_EQ(rows.size(), 5);
    // Rows read from text come back in local time: 21:30 UTC plus three hours is 00:30 on the next
    // date.
    EXPECT_EQ(startText(rows[1].start), QStringLiteral("05.03.2026 00:30:00"));
    EXPECT_EQ(startText(rows[3].start), QStringLiteral("05.03.2026 23:59:59"));
    EXPECT_EQ(rows[3].trackId, 12);
    EXPECT_EQ(rows[3].type, 3);
    // The next midnight belongs to both days.
    EXPECT_EQ(titles(rowsOfDay(App->FDConnectionLog, QDate(2026, 3, 6))).first(), QStringLiteral("Джингл в полночь"));
    EXPECT_TRUE(rowsOfDay(App->FDConnectionLog, QDate(2026, 3, 1)).isEmpty());
    // One type only, as the generator reads its songs.
    EXPECT_EQ(titles(rowsBetween(App->FDConnectionLog, at(4, 0, 0), at(7, 0, 0), 1)),
              (QStringList{QStringLiteral("Вчера, UTC"), QStringLiteral("Вчера"), QStringLiteral("Песня «Весна»"),
                           QStringLiteral("Завтра, UTC"), QStringLiteral("Завтра")}));
}

// Unticks one filter at a time and tries types -7 to 9 against it, so both a type wrongly kept and
// a type wrongly dropped show up.
TEST_F(AirLogTest, TheTypeFilterFollowsItsTicks)
{
    // The type each tick covers; "Спецтреки" covers every type the others do not (5, 6, 8, 0, negative).
    const int own[] = {1, 2, 3, 4, 0, 7};
    // The special tick is judged by absence from this list, so its 0 in the array above is a
    // placeholder that is not compared.
    const QList<int> named{1, 2, 3, 4, 7};
    for (int untick = 0; untick < TypeFilter::Count; ++untick) {
        TypeFilter f;
        f.ticked[untick] = false;
        for (int type = -7; type <= 9; ++type) {
            const bool gone = untick == TypeFilter::Special ? !named.contains(type) : type == own[untick];
            EXPECT_EQ(f.passes(type), !gone) << TypeFilter::captions()[untick].toStdString() << " type " << type;
        }
    }
    // Types 5 and 8 fall under the same tick, yet only 5 of the two has a name; 8 gives an empty
    // one.
    EXPECT_EQ(typeName(5), QStringLiteral("спецтреки"));
    EXPECT_EQ(typeName(8), QString());
    EXPECT_EQ(reportFileName(QDate(2026, 3, 5)), QStringLiteral("air_report_05_03_2026.xls"));
}

TEST_F(AirLogTest, TheReportHoldsTextCellsThatOtherProgramsRead)
{
    fillDay();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.xls"));
    TypeFilter f;
    f.ticked[TypeFilter::Songs] = false;
    // Five rows go in and the song is filtered out, so four are written. The count leaves out the
    // title line.
    const ReportResult res = writeReport(path, rowsOfDay(App->FDConnectionLog, QDate(2026, 3, 5)), f);
    ASSERT_TRUE(res.saved) << res.error.toStdString();
    EXPECT_EQ(res.written, 4);
    // The "1:" before each value is xlrd's cell type for text. It shows that the ID and the time
    // are stored as text too, so no reader can reformat them as numbers or dates.
    const QStringList expected{
        QStringLiteral("1:Время выхода|1:ID|1:Тип|1:Название"),
        QStringLiteral("1:05.03.2026 00:00:00|1:15|1:личное|1:Личное"),
        QStringLiteral("1:05.03.2026 00:30:00|1:14|1:передача|1:Передача"),
        QStringLiteral("1:05.03.2026 23:59:59|1:12|1:реклама|1:Реклама"),
        QStringLiteral("1:06.03.2026 00:00:00|1:13|1:джингл|1:Джингл в полночь"),
    };
    EXPECT_EQ(reporttools::readWithXlrd(path), expected);
    // The xlrd checks above have already run by now; a machine without LibreOffice skips just the
    // second reader.
    if (!reporttools::haveLibreOffice())
        GTEST_SKIP() << "LibreOffice (libreoffice-calc-nogui) is not installed";
    const QStringList csv = reporttools::readWithLibreOffice(path, dir.filePath(QStringLiteral("lo")));
    ASSERT_EQ(csv.size(), 5) << csv.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(csv[0], QStringLiteral("Время выхода,ID,Тип,Название"));
    EXPECT_EQ(csv[4], QStringLiteral("06.03.2026 00:00:00,13,джингл,Джингл в полночь"));
}

// An .xls sheet has 65536 rows and the title takes one, which leaves 65535 for airings. Five more
// than that must be counted in leftOut while the save still succeeds.
TEST_F(AirLogTest, ADayPastWhatASheetHoldsLeavesTheRestOutAndSaysHowMany)
{
    QVector<Row> rows(kMaxReportRows + 5);
    for (int i = 0; i < rows.size(); ++i)
        rows[i] = Row{at(5, 0, 0) + i * zsys::kSecond, i, 1, QStringLiteral("x")};
    QTemporaryDir dir;
    const ReportResult res = writeReport(dir.filePath(QStringLiteral("big.xls")), rows, TypeFilter{});
    ASSERT_TRUE(res.saved) << res.error.toStdString();
    EXPECT_EQ(res.written, kMaxReportRows);
    EXPECT_EQ(res.leftOut, 5);
    const QStringList back = reporttools::readWithXlrd(dir.filePath(QStringLiteral("big.xls")));
    ASSERT_EQ(back.size(), kMaxReportRows + 1);
    // The IDs count from 0, so the last row that fits has 65534. Its start is 65534 seconds after
    // midnight: 18 hours (64800), 12 minutes (720) and 14 seconds.
    EXPECT_EQ(back.last(), QStringLiteral("1:05.03.2026 18:12:14|1:65534|1:песня|1:x"));
}

TEST_F(AirLogTest, ThePageShowsTodayThenThePickedDay)
{
    fillDay();
    TFrameTracksLog page;
    // isVisibleTo asks whether the list would show together with the page, which works although
    // the page itself is not shown yet. The list stays hidden until init() has read a day.
    EXPECT_FALSE(page.zdGridLog->isVisibleTo(&page));
    page.init();
    EXPECT_TRUE(page.inited);
    EXPECT_EQ(page.CalendarView1->selectedDate(), QDate(2026, 3, 5));
    EXPECT_EQ(page.rows().size(), 5);
    EXPECT_TRUE(page.zdGridLog->isVisibleTo(&page));
    // RowText counts from 1 while rows() counts from 0, so this is rows()[1].
    EXPECT_EQ(page.zdGridLog->RowText(2), QStringLiteral("05.03.2026 00:30:00 Передача"));
    // Setting the date is enough to make the page read that day. "Личное" at 00:00 on the 5th
    // closes the 4th as well.
    page.CalendarView1->setSelectedDate(QDate(2026, 3, 4));
    EXPECT_EQ(titles(page.rows()),
              (QStringList{QStringLiteral("Вчера, UTC"), QStringLiteral("Вчера"), QStringLiteral("Личное")}));
    page.resize(800, 500);
    page.show();
    EXPECT_EQ(page.zdGridLog->PanelWidth(), page.zdGridLog->width() - 16);
}

TEST_F(AirLogTest, RowsSpanTheListWhenThePageWasShownBeforeADayWasRead)
{
    fillDay();
    TFrameTracksLog page;
    page.resize(800, 500);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page, kHungMs));
    page.init();  // the list shows now, after the page got its size
    // The layout sizes the list some time after it appears, so the width has to settle before the
    // pixel below is picked.
    EXPECT_TRUE(waitFor([&page] { return page.zdGridLog->width() > 400; }));
    EXPECT_EQ(page.zdGridLog->PanelWidth(), page.zdGridLog->width() - 16);
    const QImage shot = page.zdGridLog->grab().toImage();
    // The second row's colour (the first is the current one) reaches past the middle of the list.
    const QColor far = shot.pixelColor(page.zdGridLog->width() / 2 + 100, 24 + 5);
    EXPECT_EQ(far, App->tracktypeColors(page.rows()[1].type));
}

TEST_F(AirLogTest, ExportWritesTheReportIntoOutputAndReplacesAnEarlierOne)
{
    fillDay();
    TFrameTracksLog page;
    page.init();
    // With songs unticked the first export has four airings and the title, five lines in all.
    page.tickActions[TypeFilter::Songs]->trigger();  // unticked
    const QString path = page.exportXls();
    EXPECT_EQ(path, App->ZorvanePath + QStringLiteral("output/air_report_05_03_2026.xls"));
    EXPECT_TRUE(logText().contains(QStringLiteral("экспорт ") + path));
    EXPECT_EQ(reporttools::readWithXlrd(path).size(), 5);
    addNumber(at(5, 15, 0), 3, QStringLiteral("Новая реклама"));
    // Reads the day again so that the list has the new airing. The second export goes to the same
    // path and must replace the file without asking anything.
    page.showLogsFor(QDate(2026, 3, 5));
    page.exportXlsAction->trigger();
    const QStringList back = reporttools::readWithXlrd(path);
    ASSERT_EQ(back.size(), 6);
    EXPECT_EQ(back[3], QStringLiteral("1:05.03.2026 15:00:00|1:7|1:реклама|1:Новая реклама"));
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // A day without airings: only the titles.
    page.CalendarView1->setSelectedDate(QDate(2026, 3, 1));
    EXPECT_EQ(reporttools::readWithXlrd(page.exportXls()).size(), 1);
}

// Nothing here calls showLogsFor between insert and export, so exportXls has to read the log again
// by itself. An export made from the rows already listed would miss the newest airing.
TEST_F(AirLogTest, AnExportHoldsEveryAiringTheLogHoldsAtThatMoment)
{
    TFrameTracksLog page;
    page.init();
    // Airings keep coming while the page stays open; each export is checked against the log.
    for (int k = 1; k <= 4; ++k) {
        addNumber(at(5, 12, k), 3, QStringLiteral("Реклама %1").arg(k), k);
        if (k % 2 == 0)
            addText(QStringLiteral("2026-03-05 09:0%1:30").arg(k), 1, QStringLiteral("Песня %1").arg(k), 100 + k);
        const QStringList back = reporttools::readWithXlrd(page.exportXls());
        // Counting the whole table is enough because each row here falls on 5 March; the count
        // goes 1, 3, 4, 6.
        const int inLog = App->FDConnectionLog.scalar(QStringLiteral("select count(*) from airlog")).toInt();
        ASSERT_EQ(back.size(), inLog + 1) << back.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(back.join(QLatin1Char('\n')).contains(QStringLiteral("Реклама %1").arg(k)));
        EXPECT_EQ(page.rows().size(), inLog);  // the list shows what was exported
    }
}

TEST_F(AirLogTest, TheReportColumnsAreAsWideAsTheirTexts)
{
    addNumber(at(5, 10, 0), 1, QStringLiteral("Очень длинное название песни, которое не влезает в обычную колонку"), 11);
    TFrameTracksLog page;
    page.init();
    // The widths are compared with text lengths in characters: the time needs 19, and the long
    // title must push its column past 40.
    const QList<double> w = reporttools::columnWidthsWithXlrd(page.exportXls(), 4);
    ASSERT_EQ(w.size(), 4);
    EXPECT_GE(w[0], double(QStringLiteral("05.03.2026 10:00:00").size()));  // the time is not cut by the ID
    EXPECT_GE(w[1], 2.0);
    EXPECT_GE(w[2], 3.0);
    EXPECT_GT(w[3], 40.0);
}

TEST_F(AirLogTest, AReportThatCannotBeWrittenIsSaidAndTheOldOneStays)
{
    fillDay();
    TFrameTracksLog page;
    page.init();
    const QString path = page.exportXls();
    ASSERT_FALSE(path.isEmpty());
    const QStringList before = reporttools::readWithXlrd(path);

    // The day's report name taken by a folder: the save fails.
    const QString other = TFrameTracksLog::reportPath(QDate(2026, 3, 4));
    // The folder has a child, so it is not empty and cannot simply be replaced by a file of that
    // name.
    ASSERT_TRUE(QDir().mkpath(other + QStringLiteral("/x")));
    page.CalendarView1->setSelectedDate(QDate(2026, 3, 4));
    EXPECT_TRUE(page.exportXls().isEmpty());
    // A failed export returns an empty path and gives exactly one message. The folder, the list
    // and the report of the 5th must all come through unchanged.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].startsWith(QStringLiteral("Отчёт не сохранён: ")));
    EXPECT_TRUE(QFileInfo(other).isDir());
    EXPECT_TRUE(page.zdGridLog->isEnabled());
    EXPECT_EQ(reporttools::readWithXlrd(path), before);
}
