/*
 * Exercises the rotation editor mostly without its window: the mapping of grid rows, clicks and
 * menu actions on patterns, the list of clocks, rebuilding a clock from an aired hour, the filler
 * count and the chart. Editing goes through Editor::lastCursor, which a click sets and the menu,
 * move and fold actions then read. Patterns are written as digit strings, where 0 to 2 are levels
 * and 3 to 5 the same levels pinned. The tests on GeneratorTest also need the database or the
 * settings.
 */
#include "GeneratorFixture.h"
#include "programme/RotatorChart.h"
#include "programme/RotatorEditor.h"

#include <QRegularExpression>

namespace {

TatPositions pat(const char* digits) { return rotation::parsePattern(QString::fromLatin1(digits)); }
QString text(const TatPositions& p) { return rotation::patternText(p); }

// Makes one clock for each pattern, titled К1, К2 and so on, which lets the tests follow a clock
// when the order changes. The pattern goes to the first scale, and the other five stay empty.
rotator::Editor editorWith(std::initializer_list<const char*> firstScalePatterns)
{
    rotator::Editor e;
    int i = 0;
    for (const char* p : firstScalePatterns) {
        TformatClock c;
        c.title = QStringLiteral("К") + QString::number(++i);
        c.formats[0].atPosition = pat(p);
        e.clocks.append(c);
    }
    return e;
}

TEST(RotatorGridRows, TwentyFiveRowsPerClockThenTheAddingRow)
{
    const struct {
        int row;
        rotator::GridRow::Kind kind;
        // A clock takes 1 header plus 6 scales of 4 rows, a header and three levels each, which
        // makes 25. Levels run from high to low, so row 2 is level 2 and row 4 is level 0. Row 27
        // is 25 + 2, the same place in the second clock, and with two clocks the adding row is 50.
        // Fields that don't apply to a row are -1.
        int clock, scale, level;
    } cases[] = {{0, rotator::GridRow::ClockHeader, 0, -1, -1}, {1, rotator::GridRow::ScaleHeader, 0, 0, -1},
                 {2, rotator::GridRow::Level, 0, 0, 2},          {3, rotator::GridRow::Level, 0, 0, 1},
                 {4, rotator::GridRow::Level, 0, 0, 0},          {5, rotator::GridRow::ScaleHeader, 0, 1, -1},
                 {24, rotator::GridRow::Level, 0, 5, 0},         {25, rotator::GridRow::ClockHeader, 1, -1, -1},
                 {27, rotator::GridRow::Level, 1, 0, 2},         {50, rotator::GridRow::AddClock, -1, -1, -1},
                 {51, rotator::GridRow::Outside, -1, -1, -1}};
    for (const auto& c : cases) {
        const auto r = rotator::gridRow(c.row, 2);
        EXPECT_EQ(r.kind, c.kind) << c.row;
        EXPECT_EQ(r.clock, c.clock) << c.row;
        EXPECT_EQ(r.scale, c.scale) << c.row;
        EXPECT_EQ(r.level, c.level) << c.row;
    }
}

TEST(RotatorEditor, AClickBeyondThePatternLengthensItWithLowPositions)
{
    auto e = editorWith({"121"});
    e.levelClick(0, 0, 2, 20);
    // Positions count from 0: the three old ones stay, 3 to 19 are filled with seventeen zeros,
    // and position 20 gets the level.
    EXPECT_EQ(text(e.clocks[0].formats[0].atPosition), QStringLiteral("121") + QString(17, QLatin1Char('0')) + "2");
    EXPECT_TRUE(e.lastCursor.justIncreased);
    // The pattern is now 21 long, and the grid keeps two columns beyond it.
    EXPECT_EQ(e.columnCount(), 23);
}

TEST(RotatorEditor, ClicksOnADotOfTheRowsLevelPinAndUnpinIt)
{
    auto e = editorWith({"121"});
    const char* steps[] = {"101", "131", "101"};  // set level 0, pin, unpin
    for (const char* expected : steps) {
        // The same click has three outcomes, depending on what it finds: another level is replaced
        // by the row's level, the row's own level is pinned by adding 3, and a pinned one goes
        // back to plain.
        e.levelClick(0, 0, 0, 1);
        EXPECT_EQ(text(e.clocks[0].formats[0].atPosition), QString::fromLatin1(expected));
    }
    e.levelClick(0, 0, 0, 1);  // pinned again, then another level unpins and sets it
    e.levelClick(0, 0, 2, 1);
    EXPECT_EQ(text(e.clocks[0].formats[0].atPosition), QStringLiteral("121"));
}

TEST(RotatorEditor, TheMenuInsertsPinsAndDeletesAtTheClickedPosition)
{
    const struct {
        rotator::Editor::MenuItem item;
        int pos, level;
        const char* result;
    } cases[] = {{rotator::Editor::MenuItem::Insert, 2, 1, "1201"},
                 {rotator::Editor::MenuItem::Delete, 0, 1, "21"},
                 {rotator::Editor::MenuItem::Pin, 1, 2, "151"},
                 {rotator::Editor::MenuItem::Pin, 3, 1, "121"}};  // outside the pattern: nothing
    for (const auto& c : cases) {
        auto e = editorWith({"121"});
        // The menu action takes its target from the last cursor and not from arguments, so the
        // cursor has to be set before each call.
        e.lastCursor = {0, 0, c.level, c.pos, false};
        EXPECT_EQ(e.N3Click(c.item), c.pos < 3);
        EXPECT_EQ(text(e.clocks[0].formats[0].atPosition), QString::fromLatin1(c.result));
    }
    auto e = editorWith({"121"});
    // A new editor has no position under its cursor yet, so the menu has nothing to act on.
    EXPECT_FALSE(e.menuEnabled());
    e.lastCursor = {0, 0, 1, 0, false};
    EXPECT_TRUE(e.menuEnabled());
}

TEST(RotatorEditor, MovingUpSwapsWithTheClockAboveAndTheFirstGoesToTheEnd)
{
    auto e = editorWith({"0", "1", "2"});
    e.lastCursor.clockIdx = 0;
    ASSERT_TRUE(e.moveClock());
    // The first clock has none above it to swap with. It goes to the end and the others move up
    // one place.
    EXPECT_EQ(e.clocks[0].title + e.clocks[1].title + e.clocks[2].title, QStringLiteral("К2К3К1"));
    // A move clears the selection, so a clock has to be selected again before the next one.
    EXPECT_EQ(e.lastCursor.clockIdx, -1);
    e.lastCursor.clockIdx = 2;
    ASSERT_TRUE(e.moveClock());
    EXPECT_EQ(e.clocks[0].title + e.clocks[1].title + e.clocks[2].title, QStringLiteral("К2К1К3"));
    auto one = editorWith({"0"});
    EXPECT_FALSE(one.moveClock());
}

TEST(RotatorEditor, TheOnlyClockIsNeverDeleted)
{
    auto one = editorWith({"0"});
    EXPECT_FALSE(one.deleteClock(0));
    EXPECT_EQ(one.clocks.size(), 1);
    auto two = editorWith({"0", "1"});
    EXPECT_TRUE(two.deleteClock(0));
    ASSERT_EQ(two.clocks.size(), 1);
    EXPECT_EQ(two.clocks[0].title, QStringLiteral("К2"));
}

TEST(RotatorEditor, ANewClockStartsAnHourAfterTheLastAndIsSelected)
{
    auto e = editorWith({"0", "1"});
    e.clocks[1].timeTo = 14.0 / 24;
    const TformatClock c = e.newClockDefaults();
    EXPECT_EQ(c.title, QStringLiteral("Клок №3"));
    // The last clock ends at 14:00, so the new one both starts and ends at 15:00. Covering later
    // hours is left to the user.
    EXPECT_NEAR(c.timeFrom * 24, 15, 1e-9);
    EXPECT_NEAR(c.timeTo * 24, 15, 1e-9);
    EXPECT_EQ(e.appendClock(c), 2);
    EXPECT_EQ(e.lastCursor.clockIdx, 2);
    EXPECT_TRUE(e.rollUp());
    EXPECT_TRUE(e.clocks[0].hidden);
    EXPECT_FALSE(e.clocks[2].hidden);
    // Returns whether anything was folded. The first call did the folding, so the second finds
    // nothing to do.
    EXPECT_FALSE(e.rollUp());
}

TEST(RotatorEditor, AverageHintsNameTheLowAndHighShares)
{
    const struct {
        const char* pattern;
        int scale;
        // The high share is the mean level divided by 2. "0001" has mean 0.25, which is 12.5 %,
        // shown as 12 with 88 opposite, so the pair still adds up to 100. Pinned digits count as
        // their plain levels, making "345" equal to "012", and an empty pattern counts as the
        // middle.
        const char* hint;
    } cases[] = {{"000", 0, "Редко 100%"},          {"222", 0, "100% Часто"},         {"012", 0, "Редко 50%/50% Часто"},
                 {"", 0, "Редко 50%/50% Часто"},    {"0001", 1, "Медл. 88%/12% Быстр."}, {"345", 0, "Редко 50%/50% Часто"}};
    for (const auto& c : cases)
        EXPECT_EQ(rotator::averageHint(pat(c.pattern), c.scale), QString::fromUtf8(c.hint)) << c.pattern;
}

TEST(RotatorEditor, ARebuildTakesSixScalesFromEachCodeAndZerosForMissingOnes)
{
    const struct {
        QStringList formats;
        bool ok;
        // Codes are turned on their side: code n supplies position n of each scale. "1234567" and
        // "21" give "12" on the first scale and "21" on the second; the later scales get zeros
        // from the short code, and the seventh digit is dropped.
        std::array<const char*, 6> patterns;
    } cases[] = {
        {{"12"}, true, {"1", "2", "0", "0", "0", "0"}},
        {{"1234567", "21"}, true, {"12", "21", "30", "40", "50", "60"}},
        {{"12", "1a"}, false, {"9", "9", "9", "9", "9", "9"}},
        {{}, true, {"", "", "", "", "", ""}},
    };
    for (const auto& c : cases) {
        TformatClock clock;
        // A recognisable old pattern shows what a rebuild touched. A bad code anywhere in the list
        // must leave all six as they were, while an empty list succeeds and clears them.
        for (auto& f : clock.formats)
            f.atPosition = pat("9");
        QString error;
        EXPECT_EQ(rotator::Editor::rebuildPatterns(clock, c.formats, &error), c.ok) << c.formats.join(',').toStdString();
        EXPECT_EQ(error.isEmpty(), c.ok);
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(text(clock.formats[k].atPosition), QString::fromLatin1(c.patterns[k])) << c.formats.join(',').toStdString() << " scale " << k;
    }
}

TEST_F(GeneratorTest, TheReferenceHourTakesOnlyItsSongsWithAFormatInStartOrder)
{
    const int a = addSong("a", "12");
    const int b = addSong("b", "");
    const int c = addSong("c", "210");
    const int d = addSong("d", "222");
    addPlaylist(a, at(14, 10));
    addPlaylist(b, at(14, 20));       // no format
    addPlaylist(c, at(14, 5));
    addPlaylist(d, at(15, 0));        // the next hour
    addPlaylist(d, at(14, 30), 1, 1); // hidden
    // The reference hour takes formats from the playlist rows, so they are copied there from the
    // library first.
    auto q = tracksDb().query(QStringLiteral("update playlist set format = (select format from tracks where tracks.id = playlist.originalId)"));
    q.exec();
    // Any moment within the hour selects the whole of it: 14:20 also finds the songs of 14:05 and
    // 14:10.
    EXPECT_EQ(rotator::Editor::referenceFormats(tracksDb(), at(14, 20)), (QStringList{"210", "12"}));
    TformatClock clock;
    ASSERT_TRUE(rotator::Editor::rebuildPatterns(clock, rotator::Editor::referenceFormats(tracksDb(), at(14, 0)), nullptr));
    EXPECT_EQ(text(clock.formats[0].atPosition), QStringLiteral("21"));
    // The third scale gets 0 from "210" and another 0 because "12" has no third digit.
    EXPECT_EQ(text(clock.formats[2].atPosition), QStringLiteral("00"));
}

TEST_F(GeneratorTest, FillersAreCountedWithTheirPlayableLengths)
{
    auto none = rotator::countFillers(tracksDb(), 15);
    // 999 and 0 are where the search for the shortest and the longest starts, so they show up when
    // nothing was found.
    EXPECT_EQ(none.text, QStringLiteral("Внимание! Найдено 0 добивок от 999 до 0. Не хватает!"));
    EXPECT_FALSE(none.enough);

    TrackSpec f;
    f.title = "доб";
    f.type = 2;
    f.format = "ДОБ";
    f.seconds = 30;
    f.fadeIn = 2;
    f.fadeOut = 20;
    addTrack(f);        // 20 - 2 = 18
    addJingle("short jingle", 6);  // type 2 under 7 s: 6
    addJingle("advert jingle", 5, "РЕК");  // not a filler
    addJingle("long jingle", 12);  // not a filler
    TrackSpec hidden = f;
    hidden.hidden = 1;
    addTrack(hidden);
    auto r = rotator::countFillers(tracksDb(), 15);
    EXPECT_EQ(r.count, 2);
    // The fades are positions within the track, so the 30 s filler counts as 18 s.
    EXPECT_EQ(r.text, QStringLiteral("Найдено 2 добивок от 6 до 18"));
    EXPECT_TRUE(r.enough);
    // What is compared with the wanted length is the longest filler: 18 s is enough for 15 but not
    // for 19.
    EXPECT_FALSE(rotator::countFillers(tracksDb(), 19).enough);
}

}  // namespace

namespace {

// Stores a single clock for hours 0 to 23 with the same pattern on all six scales, so one string
// decides how well any song can fit.
void saveOneClock(zsys::IniFile& ini, const char* allScales)
{
    TformatClocks clocks(1);
    clocks[0].title = QStringLiteral("Клок №1");
    clocks[0].timeFrom = 0;
    clocks[0].timeTo = 23.0 / 24;
    for (auto& f : clocks[0].formats)
        f.atPosition = rotation::parsePattern(QString::fromLatin1(allScales));
    rotation::saveClocks(ini, clocks);
}

TEST_F(GeneratorTest, TheChartOfAnEmptyLibrarySaysNoSongsWereFound)
{
    const auto chart = rotator::buildChart(*gen, 0, zsys::Clock::nowDays());
    EXPECT_EQ(chart.html, QStringLiteral("<font color=red><b>Песен не найдено</b></font>"));
    EXPECT_TRUE(chart.lines.isEmpty());
}

TEST_F(GeneratorTest, TheChartSaysHowCloselyTheLibraryCanFollowTheClock)
{
    // All the songs share one format, so the difference between the two charts comes from the
    // clock alone.
    for (int i = 0; i < 30; ++i)
        addSong(QStringLiteral("Песня %1").arg(i), QStringLiteral("000000"));
    saveOneClock(ini(), "000");
    // The chart is built from the clocks in the settings, so each call must follow its own save.
    const auto follows = rotator::buildChart(*gen, 0, zsys::Clock::nowDays());
    saveOneClock(ini(), "222");
    const auto cannot = rotator::buildChart(*gen, 0, zsys::Clock::nowDays());

    ASSERT_FALSE(follows.lines.isEmpty());
    EXPECT_DOUBLE_EQ(follows.conformity, 100);
    // Level 2 is asked for on all scales and the library has level 0 throughout, the widest miss
    // possible.
    EXPECT_DOUBLE_EQ(cannot.conformity, 0);
    EXPECT_GT(follows.meanWeight, cannot.meanWeight);
    EXPECT_TRUE(follows.html.startsWith(QStringLiteral("Соответствие клока формату<br><span style=\"font-size:16pt\"><b>100%</b>")))
        << follows.html.toStdString();
    EXPECT_TRUE(follows.html.endsWith(QStringLiteral("посчитано по вашим песням (30 шт.)")));
    EXPECT_TRUE(cannot.html.contains(QStringLiteral("<b>0%</b>")));
    // "1. 10:40 Песня n (ID n)", then the weight line.
    const QRegularExpression first(QStringLiteral("^1\\. 10:40 Песня \\d+ \\(ID \\d+\\)$"));
    EXPECT_TRUE(first.match(follows.lines[0]).hasMatch()) << follows.lines[0].toStdString();
    EXPECT_TRUE(follows.lines[1].startsWith(QStringLiteral("  100%  повтор ")));
    EXPECT_EQ(follows.resultingHints[0], QStringLiteral("Редко 100%"));
    // Each song takes two text lines but one point in a series.
    ASSERT_EQ(follows.series[0].size(), follows.lines.size() / 2);
    EXPECT_DOUBLE_EQ(follows.series[0][0].y, 20);  // level 0 on the top scale
    // The scales are stacked in one picture, the first on top and the sixth at the bottom, so the
    // same level 0 has a different height in each series.
    EXPECT_DOUBLE_EQ(follows.series[5][0].y, 0);
}

TEST_F(GeneratorTest, AChartOfSongsWithoutFormatsAsksForFormats)
{
    for (int i = 0; i < 5; ++i)
        addSong(QStringLiteral("Без формата %1").arg(i), QString());
    ini().writeBool("rotator", "rotationGetRaw", true);
    const auto chart = rotator::buildChart(*gen, 0, zsys::Clock::nowDays());
    // Songs without formats get advice of their own, distinct from the message for an empty
    // library.
    EXPECT_TRUE(chart.html.contains(QStringLiteral("Внимание, вы не назначили формат ни одному треку"))) << chart.html.toStdString();
}

}  // namespace
