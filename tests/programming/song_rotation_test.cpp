/*
 * Checks how the generator ranks songs for the slots of an hour. Each ranking test first fills the
 * library, the play records and the rotator settings, then calls fillSongWinners and reads the
 * scored candidates and the winner chosen for each slot. Times are doubles counted in days, so
 * offsets from minutes() are added straight to at(). Winners follow one another by song length,
 * and the start time therefore decides how many slots a call covers. The rounding of time spans is
 * tested apart, without the fixture.
 */
#include "GeneratorFixture.h"

namespace {

TEST_F(GeneratorTest, FormatCodesAreReadAsLevels)
{
    struct Case {
        const char* format;
        std::array<qint8, 6> levels;
    };
    // Six levels are read, one per character. A digit above 2 counts as 2, so "93" begins 2, 2; a
    // letter or a missing character counts as 1; the seventh character of "0123012" is dropped.
    const Case cases[] = {{"2", {2, 1, 1, 1, 1, 1}},
                          {"93", {2, 2, 1, 1, 1, 1}},
                          {"А", {1, 1, 1, 1, 1, 1}},
                          {"0123012", {0, 1, 2, 2, 0, 1}},
                          {"", {1, 1, 1, 1, 1, 1}}};
    QVector<int> idList;
    for (const Case& c : cases)
        idList << addSong(QString::fromUtf8(c.format), QString::fromUtf8(c.format));
    gen->fillSongWinners(0, at(10, 0), 0, false, QString());
    for (int i = 0; i < idList.size(); ++i) {
        const TCandidate* c = candidate(idList[i]);
        ASSERT_NE(c, nullptr) << cases[i].format;
        EXPECT_EQ(c->formats, cases[i].levels) << cases[i].format;
    }
}

// One slot only: at 10:58 with 4-minute songs the first winner already reaches into 11 o'clock,
// so the candidates keep the scores of that slot.
class NoRepeatWindow : public GeneratorTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the songs are added through what it sets up.
        GeneratorTest::SetUp();
        target = addSong("target", "2");  // repeat level 2: a 3-hour window
        // This song is not played in these tests, so the slot has a free candidate and the ranking
        // does not fall into the case where all songs are inside their windows.
        other = addSong("other", "111111");
    }
    int target = 0;
    int other = 0;
};

TEST_F(NoRepeatWindow, ScoresByTimeSinceTheNearestPlay)
{
    enum Source { Airlog, AirlogUtcText, Playlist, Used };
    struct Case {
        const char* name;
        Source source;
        double offsetMin;  // play time relative to the slot
        bool strict;
        double weight;
        int diffHM;
    };
    const double scales = 5.5;  // level 2 against the normal level asked for: 0.5 + 5 x 1
    // The score is the sum over six scales divided by 6. Outside the 180-minute window that is 5.5
    // / 6, about 0.917. At 150 minutes lenient mode takes 2 off, (5.5 - 2) / 6, about 0.583, and
    // strict mode gives 0; at 30 minutes both give 0. diffHM is positive for a play before the
    // slot and negative for one after it.
    const Case cases[] = {
        {"30 min ago, strict", Airlog, -30, true, 0, 30},
        {"30 min ago, lenient", Airlog, -30, false, 0, 30},
        {"150 min ago, lenient", Airlog, -150, false, (scales - 2) / 6, 150},
        {"150 min ago, strict", Airlog, -150, true, 0, 150},
        {"150 min ago as UTC text", AirlogUtcText, -150, false, (scales - 2) / 6, 150},
        {"200 min ago, outside", AirlogUtcText, -200, true, scales / 6, 200},
        {"playlist copy 20 min later", Playlist, 20, true, 0, -20},
        {"used in this fill", Used, 0, true, 0, 0},
    };
    const double slot = at(10, 58);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sources of plays are emptied, since the nearest play counts and one left from the
        // previous case would change the score.
        tracksDb().exec("delete from playlist");
        App->FDConnectionLog.exec("delete from airlog");
        ini().writeBool("rotator", "rotationHoursStrict", c.strict);
        if (c.source == Airlog || c.source == AirlogUtcText)
            addAirlog(target, slot + minutes(c.offsetMin), c.source == AirlogUtcText);
        else if (c.source == Playlist)
            addPlaylist(target, slot + minutes(c.offsetMin));
        // The last argument carries ids already used in this fill. Such a song counts as played at
        // the slot itself, with a difference of 0.
        gen->fillSongWinners(-1, slot, 0, false, c.source == Used ? QString::number(target) : QString());
        ASSERT_EQ(gen->songWinners.size(), 1);
        const TCandidate* t = candidate(target);
        ASSERT_NE(t, nullptr);
        EXPECT_NEAR(t->weight, c.weight, 1e-9);
        EXPECT_EQ(t->diffHM, c.diffHM);
    }
}

TEST_F(NoRepeatWindow, AirlogOlderThanTheSearchedDaysIsIgnored)
{
    ini().writeInteger("rotator", "historicalDepth", 1);
    // 1.01 days is about 24 hours 14 minutes, just beyond the one day searched. The score could
    // not show this, as the play is outside the 3-hour window anyway, so the start time found is
    // checked instead.
    addAirlog(target, at(10, 58) - 1.01, true);
    gen->fillSongWinners(-1, at(10, 58), 0, false, QString());
    EXPECT_EQ(candidate(target)->startdatetime, 0.0);
}

TEST_F(NoRepeatWindow, HiddenPlaylistCopyForbidsOnlyWithinTwoHours)
{
    addPlaylist(target, at(10, 58) + minutes(119), 1, 1);
    gen->fillSongWinners(-1, at(10, 58), 0, false, QString());
    EXPECT_TRUE(candidate(target)->forbidden);
    EXPECT_EQ(candidate(target)->weight, 0);

    tracksDb().exec("delete from playlist");
    // 121 minutes is still less than the song's 3-hour window, yet a hidden copy beyond two hours
    // leaves no trace: the song is not forbidden and no play time is noted for it.
    addPlaylist(target, at(10, 58) + minutes(121), 1, 1);
    gen->fillSongWinners(-1, at(10, 58), 0, false, QString());
    EXPECT_FALSE(candidate(target)->forbidden);
    EXPECT_EQ(candidate(target)->startdatetime, 0.0);
}

TEST_F(GeneratorTest, ClockPatternScoresLevelsAndPinnedPositions)
{
    struct Case {
        const char* pattern;
        const char* songFormat;
        double scale1;
    };
    // Scale 1 is the second character of the song's format. An unpinned level gives 1 for a match,
    // 0.5 one level apart and 0 two apart; a pinned one gives 1 or 0 with nothing between, so "11"
    // gets 0.5 against "2" but 0 against "5".
    const Case cases[] = {
        {"", "12", 0.5},   // empty pattern: normal level asked for
        {"2", "11", 0.5},  // one level apart
        {"2", "10", 0.0},  // two levels apart
        {"5", "12", 1.0},  // pinned high
        {"5", "11", 0.0},
        {"4", "11", 1.0},  // pinned normal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + "/" + c.songFormat);
        // Each case adds its song anew, so the one from the case before has to go.
        tracksDb().exec("delete from tracks");
        ini().writeString("rotator", "clock0format1", c.pattern);
        const int id = addSong("s", c.songFormat);
        gen->fillSongWinners(-1, at(10, 58), 0, false, QString());
        ASSERT_NE(candidate(id), nullptr);
        EXPECT_DOUBLE_EQ(candidate(id)->weights[1], c.scale1);
    }
}

TEST_F(GeneratorTest, FirstSlotIsThePositionInTheHour)
{
    // Position 12 asks for a fast song, every other position for a slow one.
    ini().writeString("rotator", "clock0format1", QString(12, '3') + "5" + QString(18, '3'));
    const int fast = addSong("fast", "12");
    const int slow = addSong("slow", "10");
    gen->fillSongWinners(-1, at(10, 50), 0, false, QString());  // 50 / 4 = slot 12
    ASSERT_EQ(gen->songWinners.size(), 3);                   // 10:50, 10:54, 10:58
    EXPECT_EQ(gen->songWinners[0].id, fast);
    EXPECT_EQ(gen->songWinners[0].startdatetime, at(10, 50));
    EXPECT_EQ(gen->songWinners[1].id, slow);
    EXPECT_NEAR(gen->songWinners[1].startdatetime, at(10, 54), 1e-9);
}

// One-minute songs stand at position 40 at 10:40: they are ranked there too, up to the hour.
TEST_F(GeneratorTest, ShortSongsLateInTheHourStillGetWinners)
{
    addSong("a", "111111", 60);
    addSong("b", "111111", 60);
    gen->fillSongWinners(-1, at(10, 40), 0, false, QString());
    // Two songs fill twenty slots, so a song may win more than one slot of the same ranking.
    ASSERT_EQ(gen->songWinners.size(), 20);  // 10:40 .. 10:59
    EXPECT_EQ(gen->songWinners.front().startdatetime, at(10, 40));
    EXPECT_NEAR(gen->songWinners.back().startdatetime, at(10, 59), 1e-9);
}

// Twenty-second songs from the top of the hour: 31 slots at most in one ranking.
TEST_F(GeneratorTest, OneRankingCoversAtMostThirtyOneSlots)
{
    addSong("a", "111111", 20);
    addSong("b", "111111", 20);
    gen->fillSongWinners(-1, at(10, 0), 0, false, QString());
    // An hour would hold 180 such songs; the limit ends the ranking after 31 x 20 s, a little past
    // 10:10.
    EXPECT_EQ(gen->songWinners.size(), 31);
}

TEST_F(GeneratorTest, IdealFitPicksTheNearestLengthOutsideTheWindow)
{
    const int shortSong = addSong("short", "111111", 170);
    const int recent = addSong("recent", "111111", 185);
    addSong("long", "111111", 250);
    addAirlog(recent, at(10, 10));
    // A gap length above 0 asks for an ideal fit. For 180 s the 185 s song fits best, at about
    // 0.973 against 0.941 for 170 s, but strict mode sets it to 0 for its recent play.
    gen->fillSongWinners(-1, at(10, 40), minutes(3), true, QString());
    ASSERT_EQ(gen->songWinners.size(), 1);
    // The nearest length was played half an hour ago: its fit does not beat the window.
    EXPECT_EQ(gen->songWinners[0].id, shortSong);
    EXPECT_NEAR(gen->songWinners[0].weight, (1 - std::abs(1 - 180.0 / 170)) / 6, 1e-9);
    EXPECT_EQ(candidate(recent)->weight, 0);
    EXPECT_TRUE(logHas(QStringLiteral("Идеальный подгон: песен-кандидатов 3")));

    // Lenient mode, 150 minutes since the play: the fit minus the window's 2.
    ini().writeBool("rotator", "rotationHoursStrict", false);
    App->FDConnectionLog.exec("delete from airlog");
    addAirlog(recent, at(8, 10));
    gen->fillSongWinners(-1, at(10, 40), minutes(3), false, QString());
    // In lenient mode the result goes below zero: (0.973 - 2) / 6 is about -0.171.
    EXPECT_NEAR(candidate(recent)->weight, (1 - std::abs(1 - 180.0 / 185) - 2) / 6, 1e-9);
}

TEST_F(GeneratorTest, AllSongsInTheirWindowsAreTakenByTimeSinceThePlay)
{
    const int a = addSong("a", "111111");
    const int b = addSong("b", "111111");
    addAirlog(a, at(10, 0));
    addAirlog(b, at(9, 0));
    // Song a was played 58 minutes before the slot and b 118, so b has waited longer. The slot
    // still gets a winner rather than staying empty.
    gen->fillSongWinners(-1, at(10, 58), 0, true, QString());
    ASSERT_EQ(gen->songWinners.size(), 1);
    EXPECT_EQ(gen->songWinners[0].id, b);
    EXPECT_TRUE(logHas(QStringLiteral("Невозможно соблюсти неповторяемость: песни кончились")));
    EXPECT_TRUE(host.hinted(100, QStringLiteral("Мало песен в ")));
}

TEST_F(GeneratorTest, HourWithoutAClockUsesTheFirstClock)
{
    ini().writeInteger("rotator", "clockAmount", 1);
    ini().writeString("rotator", "clock0from", "06:00:00");
    ini().writeString("rotator", "clock0to", "09:00:00");
    addSong("a", "111111");
    // 10:58 lies outside the only clock, 06:00 to 09:00. The ranking goes on with that clock and
    // the user is given a hint.
    gen->fillSongWinners(-1, at(10, 58), 0, false, QString());
    EXPECT_EQ(gen->songWinners.size(), 1);
    EXPECT_TRUE(host.hinted(100, QStringLiteral("В Ротаторе нет клока на время ")));
}

TEST_F(GeneratorTest, SongsWithoutFormatOnlyWhenAllowed)
{
    const int raw = addSong("raw", "");
    addSong("coded", "111111");
    ini().writeBool("rotator", "rotationGetRaw", false);
    gen->fillSongWinners(-1, at(10, 58), 0, false, QString());
    EXPECT_EQ(candidate(raw), nullptr);
    EXPECT_EQ(gen->candidates.size(), 1);
    // An ideal fit takes them anyway.
    gen->fillSongWinners(-1, at(10, 50), minutes(3), false, QString());
    EXPECT_NE(candidate(raw), nullptr);
}

}  // namespace

namespace {

// Spans are in milliseconds and exact halves go to the even minute: 90000 is 1.5 and gives 2,
// 150000 is 2.5 and also gives 2. One millisecond past a half decides it, as 30001 gives 1.
// Negative spans mirror this.
TEST(GeneratorTime, MinutesRoundHalfToEven)
{
    const std::pair<qint64, int> cases[] = {{0, 0},       {29999, 0},  {30000, 0},   {30001, 1},   {90000, 2},
                                            {150000, 2},  {-30000, 0}, {-90000, -2}, {-90001, -2}, {-150000, -2},
                                            {-149999, -2}, {-29999, 0}};
    for (const auto& [span, minutes] : cases)
        EXPECT_EQ(gentime::minutesHalfEven(span), minutes) << span;
}

}  // namespace

namespace {

// Moscow still moved its clocks in 2011: at 02:00 on 27 March they went to 03:00. A song played
// at 01:50 is twenty minutes old at 03:10, not eighty.
TEST_F(GeneratorTest, TheNoRepeatWindowCountsTheHoursThatPassedOverAClockChange)
{
    // A one-hour window tells the two readings apart: twenty real minutes lie inside it, while the
    // eighty shown by the wall clock would put song a outside and let it compete with b.
    ini().writeInteger("rotator", "rotationHours1", 1);
    const int a = addSong("a", "111111", 240);
    const int b = addSong("b", "111111", 240);
    addPlaylist(a, zsys::toDays(QDateTime(QDate(2011, 3, 27), QTime(1, 50))));
    gen->fillSongWinners(-1, zsys::toDays(QDateTime(QDate(2011, 3, 27), QTime(3, 10))), 0, false, QString());
    ASSERT_FALSE(gen->songWinners.isEmpty());
    EXPECT_EQ(gen->songWinners.first().id, b);
}

}  // namespace
