/*
 * Checks how rotation clocks are read from and written to the settings, which clock governs an
 * hour, and how a song code is put into words. loadOrder and saveOrder move formatClocks to and
 * from the "rotator" keys, with times held as fractions of a day and each pattern as a row of
 * digits.
 */
#include "GeneratorFixture.h"

namespace {

TEST_F(GeneratorTest, NoClocksStoredGivesOneClockForTheWholeDay)
{
    gen->loadOrder();
    ASSERT_EQ(gen->formatClocks.size(), 1);
    const TformatClock& c = gen->formatClocks[0];
    EXPECT_EQ(c.title, QStringLiteral("Клок №1"));
    EXPECT_TRUE(c.coversHour(0));
    EXPECT_TRUE(c.coversHour(23));
    for (const auto& f : c.formats)
        EXPECT_TRUE(f.atPosition.isEmpty());
}

TEST_F(GeneratorTest, ClockKeysAreReadEvenWithAmountZero)
{
    ini().writeInteger("rotator", "clockAmount", 0);
    ini().writeString("rotator", "clock0title", "Утро");
    ini().writeString("rotator", "clock0format1", "0123x7");
    gen->loadOrder();
    ASSERT_EQ(gen->formatClocks.size(), 1);
    EXPECT_EQ(gen->formatClocks[0].title, QStringLiteral("Утро"));
    // Each character is one position. One that is not a digit becomes 1 and keeps its place, so
    // the 7 stays sixth.
    EXPECT_EQ(gen->formatClocks[0].formats[1].atPosition, (TatPositions{0, 1, 2, 3, 1, 7}));
}

TEST_F(GeneratorTest, ClockOfAnHour)
{
    struct Case {
        int hour;
        int expected;
    };
    TformatClocks clocks(3);
    clocks[0].timeFrom = 6.0 / 24;
    clocks[0].timeTo = (9.0 + 59.0 / 60) / 24;  // 06:00..09:59
    clocks[1].timeFrom = 9.0 / 24;
    clocks[1].timeTo = 10.0 / 24;
    clocks[2].timeFrom = 22.0 / 24;  // wraps past midnight: covers nothing
    clocks[2].timeTo = 2.0 / 24;
    // Hour 9 belongs to both of the first two clocks, and the later one in the list wins. An hour
    // that no clock covers gives -1.
    for (const Case& c : {Case{5, -1}, Case{6, 0}, Case{8, 0}, Case{9, 1}, Case{10, 1}, Case{11, -1}, Case{23, -1},
                          Case{1, -1}})
        EXPECT_EQ(rotation::clockOfHour(clocks, c.hour), c.expected) << c.hour;
}

TEST_F(GeneratorTest, SaveOrderAndLoadOrderRoundTrip)
{
    gen->formatClocks = TformatClocks(2);
    gen->formatClocks[0].title = QStringLiteral("Ночь");
    gen->formatClocks[0].timeFrom = 0;
    gen->formatClocks[0].timeTo = 5.0 / 24;
    gen->formatClocks[1].title = QStringLiteral("День");
    gen->formatClocks[1].timeFrom = 6.0 / 24;
    gen->formatClocks[1].timeTo = 23.0 / 24;
    gen->formatClocks[1].formats[5].atPosition = {2, 2, 5, 0};
    gen->saveOrder();
    EXPECT_EQ(ini().readString("rotator", "clock1format5"), QStringLiteral("2250"));
    EXPECT_EQ(ini().readString("rotator", "clock1from"), QStringLiteral("06:00:00"));

    // A second form has nothing in memory, so what it shows must have come from the settings.
    TGeneratorForm other;
    other.loadOrder();
    ASSERT_EQ(other.formatClocks.size(), 2);
    EXPECT_EQ(other.formatClocks[0].title, QStringLiteral("Ночь"));
    EXPECT_TRUE(other.formatClocks[0].coversHour(5));
    EXPECT_FALSE(other.formatClocks[0].coversHour(6));
    EXPECT_EQ(other.formatClocks[1].formats[5].atPosition, (TatPositions{2, 2, 5, 0}));
}

TEST_F(GeneratorTest, FormatSummaryNamesLowAndHighLevels)
{
    // Each place is a scale: 0 names its low end, 2 its high end, and 1 or 3 adds no word. Here
    // places one, three, five and six speak.
    EXPECT_EQ(TApp::getFormatSummary("032302"), QStringLiteral("Редко Весело Неформат Рус"));
    EXPECT_EQ(TApp::getFormatSummary("111111"), QString());
    EXPECT_EQ(TApp::getFormatSummary(""), QString());
    // Not a song code: skipped, never an error.
    EXPECT_EQ(TApp::getFormatSummary("РЕК"), QString());
    // The letter is skipped but still takes up its place, so the 0 is read on the third scale.
    EXPECT_EQ(TApp::getFormatSummary("2a0"), QStringLiteral("Часто Грустно"));
}

}  // namespace
