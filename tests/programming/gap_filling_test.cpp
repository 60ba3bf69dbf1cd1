/*
 * These tests ask the generator to fill a stretch of air and check the ids it returns. A call
 * gives an amount of items, a gap length in days, a start time and the shift allowed to the item
 * after the gap; with amount 0 the length of the gap decides how much is placed. The library is
 * kept tiny, so the right choice can be worked out by hand. Where the ids alone don't show how a
 * choice was made, the run log or the daily log is checked too.
 */
#include "GeneratorFixture.h"

namespace {

// Returns days, to compare directly with a gap. A song of 240 s is stored as 2400 tenths, and 2400
// / 864000 is four minutes. A repeated id counts each time, and an unknown one adds nothing.
double totalLength(const QVector<int>& list)
{
    double sum = 0;
    for (int id : list) {
        auto q = App->FDConnectionTracks.query("select duration from tracks where id=:ID");
        q.bind(":ID", id);
        if (q.next())
            sum += q.value(0).toLongLong() / 864000.0;
    }
    return sum;
}

TEST_F(GeneratorTest, GapUnderTwoSecondsIsLeftEmpty)
{
    // With a song at hand, an empty result can only come from the short gap.
    addSong("a", "111111");
    EXPECT_EQ(gen->fillGapByTracksAndReturnIDs(0, seconds(1.5), at(10, 40), 1, true), QString());
    // 1.5 s lies halfway between two whole seconds, so the printed gap may round either way.
    EXPECT_TRUE(dailyLog().contains(QStringLiteral("TGeneratorForm.fillGapByTracks imm ret cuz gap=00:00:02 and amount=0")) ||
                dailyLog().contains(QStringLiteral("TGeneratorForm.fillGapByTracks imm ret cuz gap=00:00:01 and amount=0")));
}

TEST_F(GeneratorTest, AmountTwoGivesASongThenAJingle)
{
    const int song = addSong("a", "111111");
    const int jingle = addJingle("j", 8);
    struct Case {
        bool alwaysJingle;
        QVector<int> kinds;  // 1 song, 2 jingle
    };
    for (const Case& c : {Case{true, {1, 2}}, Case{false, {1, 1}}}) {
        ini().writeBool("air", "alwaysJingle", c.alwaysJingle);
        // The gap is 0, so the amount alone ends the filling. With one song in the library, the
        // case without a jingle must repeat it.
        const QVector<int> got = ids(gen->fillGapByTracksAndReturnIDs(2, 0, at(10, 40), 1, false));
        ASSERT_EQ(got.size(), 2);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(got[i], c.kinds[i] == 1 ? song : jingle);
    }
}

TEST_F(GeneratorTest, FillModesRepeatTheirTrackOverTheGap)
{
    const int song = addSong("a", "111111");
    TrackSpec relay;
    relay.title = "relay";
    relay.type = 5;
    relay.lineIn = 1;
    relay.seconds = 10 * 3600;
    const int relayId = addTrack(relay);
    TrackSpec bed;
    bed.title = "bed";
    bed.type = 8;
    bed.seconds = 3600;
    const int bedId = addTrack(bed);
    struct Case {
        int mode;
        double gapHours;
        int expectedId;
        int copies;
    };
    // The copies are the gap divided by the track length, rounded up: 25 h over a 10 h relay gives
    // 3, 2.5 h over a 1 h bed gives 3. 20 h gives exactly 2. A mode above 100 names the track by
    // its id, and -1 leaves the number of copies unchecked.
    const Case cases[] = {
        {2, 25, relayId, 3},
        {2, 20, relayId, 2},   // exactly covered: no copy that would start on the item after the gap
        {100 + bedId, 2.5, bedId, 3},
        {3, 0.1, song, -1},    // no silence track: songs
        {1, 0.1, song, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ini().writeInteger("air", "clockFillBy", c.mode);
        // Jingles between the items would disturb the plain repetition expected here.
        ini().writeBool("air", "alwaysJingle", false);
        const QVector<int> got = ids(gen->fillGapByTracksAndReturnIDs(0, c.gapHours / 24, at(10, 40), 1, false));
        ASSERT_FALSE(got.isEmpty());
        EXPECT_EQ(got[0], c.expectedId);
        if (c.copies > 0)
            EXPECT_EQ(got, QVector<int>(c.copies, c.expectedId));
    }
}

TEST_F(GeneratorTest, FillEndsOnTheEndOfTheGap)
{
    ini().writeBool("air", "alwaysJingle", false);
    // Eight songs for five places, so nothing has to be repeated for want of choice.
    for (int i = 0; i < 8; ++i)
        addSong(QStringLiteral("s%1").arg(i), "111111", 240);
    const QVector<int> got = ids(gen->fillGapByTracksAndReturnIDs(0, minutes(20), at(10, 40), 0, true));
    // Five songs of 4 minutes make exactly 20.
    EXPECT_EQ(got.size(), 5);
    EXPECT_NEAR(totalLength(got), minutes(20), seconds(1));
    EXPECT_EQ(QSet<int>(got.begin(), got.end()).size(), 5);  // none twice
    EXPECT_TRUE(logHas(QStringLiteral("--> генератор выдал серию треков с ID: ")));
}

TEST_F(GeneratorTest, FillerClosesAShortRemainderUnlessTheItemCanMove)
{
    ini().writeBool("air", "alwaysJingle", false);
    addSong("a", "111111", 240);
    addSong("b", "111111", 240);
    addSong("c", "111111", 240);
    const int filler = addJingle("filler", 10, "ДОБ");
    struct Case {
        double deviationSec;
        bool filled;
    };
    // Two songs fill 8:00 of the 8:10 and leave 10 s. An item that may move by 5 s cannot absorb
    // that, so the filler is placed; one that may move by 20 s can, and the third place goes to
    // something else.
    for (const Case& c : {Case{5, true}, Case{20, false}}) {
        SCOPED_TRACE(c.deviationSec);
        const QVector<int> got =
            ids(gen->fillGapByTracksAndReturnIDs(0, minutes(8) + seconds(10), at(10, 40), seconds(c.deviationSec), true));
        ASSERT_EQ(got.size(), 3);
        EXPECT_EQ(got.last() == filler, c.filled);
    }
    // 10:40 plus two songs of 4 minutes is 10:48:00, where the last 10 s begin.
    EXPECT_TRUE(logHas(QStringLiteral("10:48:00: +добивка, остаток 00:00:10")));
}

TEST_F(GeneratorTest, SongIsFittedToTheRemainder)
{
    ini().writeBool("air", "alwaysJingle", false);
    struct Case {
        double first, second;
        const char* expect;  // a line that must be in the run log
        bool fitted;
    };
    // The gap is 180 s. In the first case the best song is 10 s off and is taken as it is; in the
    // second the best is 20 s off, which sets off a separate search for a fitting song.
    const Case cases[] = {
        {170, 250, "10:40:00: +песня, остаток 00:03:00, кандидат[0/", false},
        {200, 250, "Отдельно подгоняем песню под 00:03:00 (лучшая разница была 00:00:20)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expect);
        // Winners kept from the first case would point at deleted tracks, and its log lines could
        // satisfy the checks of the second.
        tracksDb().exec("delete from tracks");
        gen->airGenerateLog.clear();
        gen->songWinners.clear();
        addSong("x", "111111", c.first);
        addSong("y", "111111", c.second);
        gen->fillGapByTracksAndReturnIDs(0, minutes(3), at(10, 40), 0, true);
        EXPECT_TRUE(logHas(QString::fromUtf8(c.expect))) << gen->airGenerateLog.join("\n").toStdString();
        // The phrase stands in the middle of a line, where logHas() would not find it.
        bool sawFit = false;
        for (const QString& l : gen->airGenerateLog)
            sawFit = sawFit || l.contains(QStringLiteral(" - подогнан с разницей "));
        EXPECT_EQ(sawFit, c.fitted);
    }
}

TEST_F(GeneratorTest, OneTrackForAShortGapIsRankedByLengthAtOnce)
{
    addSong("long", "111111", 300);
    // 5 s off the 180 s gap, against 120 s for the other song.
    const int fit = addSong("fit", "111111", 185);
    const QVector<int> got = ids(gen->fillGapByTracksAndReturnIDs(1, minutes(3), at(10, 40), 1, true));
    EXPECT_EQ(got, QVector<int>{fit});
    EXPECT_TRUE(logHas(QStringLiteral("Идеальный подгон: ")));
}

TEST_F(GeneratorTest, TheNewHourTakesItsOwnClock)
{
    ini().writeBool("air", "alwaysJingle", false);
    ini().writeInteger("rotator", "clockAmount", 2);
    ini().writeString("rotator", "clock0from", "10:00:00");
    ini().writeString("rotator", "clock0to", "10:00:00");
    ini().writeString("rotator", "clock0format1", "3");  // slow only
    ini().writeString("rotator", "clock1from", "11:00:00");
    ini().writeString("rotator", "clock1to", "11:00:00");
    ini().writeString("rotator", "clock1format1", "5");  // fast only
    QSet<int> slow, fast;
    // Six songs of each kind exceed the three and two needed, so neither clock has to borrow from
    // the other.
    for (int i = 0; i < 6; ++i) {
        slow << addSong(QStringLiteral("slow%1").arg(i), "10");
        fast << addSong(QStringLiteral("fast%1").arg(i), "12");
    }
    const QVector<int> got = ids(gen->fillGapByTracksAndReturnIDs(0, minutes(20), at(10, 50), 1, true));
    ASSERT_EQ(got.size(), 5);  // 10:50 10:54 10:58 | 11:02 11:06
    // The clock follows the start of a song: the one at 10:58 runs until 11:02 and still belongs
    // to the old hour.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(slow.contains(got[i])) << i;
    for (int i = 3; i < 5; ++i)
        EXPECT_TRUE(fast.contains(got[i])) << i;
    EXPECT_TRUE(logHas(QStringLiteral("на песне №2 сменился клок. Прошлый час 10, новый час 11")));
}

TEST_F(GeneratorTest, EmptyLibraryGetsOneEmergencySilence)
{
    const QString first = gen->fillGapByTracksAndReturnIDs(0, minutes(30), at(10, 40), 1, true);
    // The second call must find the track made by the first; a new one would raise the count below
    // to 2.
    const QString second = gen->fillGapByTracksAndReturnIDs(0, minutes(30), at(10, 40), 1, true);
    EXPECT_EQ(first, second);
    auto q = tracksDb().query("select count(*), min(title), min(duration), min(volume), min(type) from tracks");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("аварийная тишина"));
    // 360000 tenths are 10 hours, far longer than the half-hour gap.
    EXPECT_EQ(q.value(2).toInt(), 360000);
    EXPECT_EQ(q.value(3).toDouble(), 0.0);
    EXPECT_EQ(q.value(4).toInt(), 5);
    EXPECT_TRUE(dailyLog().contains(QStringLiteral("fillGapByTracksAndReturnIDs: Нет песен. Ошибка 7651")));
    EXPECT_TRUE(dailyLog().contains(QStringLiteral("fillGapByTracksAndReturnIDs: создадим аварийную тишину")));
}

}  // namespace

namespace {

TEST_F(GeneratorTest, FitPickKeepsALaterWinnerOutOfItsWindow)
{
    ini().writeBool("air", "alwaysJingle", false);
    const double cursor = at(10, 40);
    const int a = addSong("a", "111111", 240);
    // By length alone b would win: it is 5 s off the 3-minute gap, while a is 60 s off.
    const int b = addSong("b", "2", 185);  // frequent: a 3-hour window
    addAirlog(b, cursor - minutes(179));
    // Ranked earlier for later slots: b was planned past the end of its window, the fit would bring it forward.
    TCandidate first, second;
    first.id = a;
    first.durationTime = seconds(240);
    second.id = b;
    second.durationTime = seconds(185);
    second.formats = {2, 1, 1, 1, 1, 1};
    // Matches the log entry above: 179 of the 180 minutes have passed, so b is still barred for
    // one more minute at the cursor.
    second.previousPlay = cursor - minutes(179);
    // Filled by hand, so the run starts with winners already chosen instead of ranking the library
    // itself.
    gen->songWinners = {first, second};
    const QVector<int> got = ids(gen->fillGapByTracksAndReturnIDs(0, minutes(3), cursor, 0, true));
    ASSERT_FALSE(got.isEmpty());
    EXPECT_EQ(got[0], a);
}

}  // namespace

namespace {

// The keeper's one-song insertion outside a run: winners left from a ranking for a later hour are
// not taken, the gap is ranked at its own time.
TEST_F(GeneratorTest, AnInsertionOutsideARunDoesNotTakeWinnersLeftFromALaterRanking)
{
    ini().writeBool("air", "alwaysJingle", false);
    const int a = addSong("a", "111111", 240);
    const int b = addSong("b", "111111", 240);
    // Ranks for 11:30 and leaves the winners in the generator, where the later call could pick
    // them up.
    gen->fillSongWinners(-1, at(11, 30), 0, false, QString());
    ASSERT_FALSE(gen->songWinners.isEmpty());
    // The test depends on a standing first: only then would using the old winners give a different
    // answer from a new ranking.
    ASSERT_EQ(gen->songWinners.first().id, a);
    // Since then a was placed at 10:50: at 10:45 it is inside its window.
    addPlaylist(a, at(10, 50));
    const QVector<int> got = ids(gen->fillGapByTracksAndReturnIDs(1, 0, at(10, 45), 1, false));
    // The planned play of a lies five minutes after the insertion, so the window has to count
    // plays ahead as well as past ones. b has no plays at all and is free.
    EXPECT_EQ(got, QVector<int>{b});
}

}  // namespace
