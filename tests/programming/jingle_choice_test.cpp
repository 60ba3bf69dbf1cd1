/*
 * Calls fillJingleWinners directly, without a run, and checks the weights it gives. Without the
 * filler tag, the jingles land in jingleWinners, ranked by how long ago they played. With it, the
 * gap length decides, a single choice goes to decroWinners, and the jingles considered stay in
 * candidates with their weights.
 */
#include "GeneratorFixture.h"

namespace {

TEST_F(GeneratorTest, JinglePenaltyHalvesEveryHour)
{
    const int a = addJingle("A", 10);
    const int b = addJingle("B", 10);
    addJingle("tagged", 10, "ТЕЛ");
    addPlaylist(b, at(10, 10), 2);
    gen->fillJingleWinners(-1, at(10, 40), 0, true, QString(), QString());
    ASSERT_EQ(gen->jingleWinners.size(), 2);
    EXPECT_EQ(gen->jingleWinners[0].id, a);
    EXPECT_NEAR(gen->jingleWinners[0].weight, 1.0, 1e-9);
    EXPECT_EQ(gen->jingleWinners[1].id, b);
    // The penalty starts at 1 and halves each hour. B played 30 minutes ago, so it keeps 1 -
    // 0.5^0.5, about 0.29; A never played and has the full 1.
    EXPECT_NEAR(gen->jingleWinners[1].weight, 1 - std::pow(0.5, 0.5), 1e-9);
    EXPECT_TRUE(logHas(QStringLiteral("джинглов-кандидатов формата : 2")));
    EXPECT_FALSE(host.hinted(100, QStringLiteral("Мало добивок")));
}

TEST_F(GeneratorTest, JinglesInALongGapGoByTimeSinceThePlay)
{
    const int a = addJingle("A", 10);
    const int b = addJingle("B", 10);
    addPlaylist(b, at(10, 10), 2);
    gen->fillJingleWinners(-1, at(10, 40), minutes(4), true, QString::number(-1), QString());
    ASSERT_EQ(gen->jingleWinners.size(), 2);
    // In a gap of four minutes even the leader has weight 0, so the order rests on the time since
    // the last play, and A, never played, stays ahead.
    EXPECT_EQ(gen->jingleWinners[0].weight, 0);
    EXPECT_EQ(gen->jingleWinners[0].id, a);
    EXPECT_TRUE(logHas(QStringLiteral("Невозможно соблюсти неповторяемость: добивки кончились")));
    EXPECT_TRUE(host.hinted(100, QStringLiteral("Мало добивок в ")));
}

TEST_F(GeneratorTest, UsedIdsAndScheduledRowsCountAsPlays)
{
    const int a = addJingle("A", 10);
    const int b = addJingle("B", 10);
    gen->fillJingleWinners(-1, at(10, 40), 0, false, QStringLiteral("%1").arg(a), QString());
    EXPECT_EQ(gen->jingleWinners[0].id, b);
    EXPECT_EQ(gen->jingleWinners[1].weight, 0);  // in use now: the whole score is lost
}

TEST_F(GeneratorTest, FillerIsChosenByLength)
{
    const int five = addJingle("5s", 5, "ДОБ");
    const int eight = addJingle("8s", 8, "ДОБ");
    const int twelve = addJingle("12s", 12, "ДОБ");
    const int songFiller = addJingle("song tagged", 30, "ДОБ", 1);
    const int shortJingle = addJingle("short untagged", 3);
    addJingle("short closer", 9, "ТЕЛ");
    addJingle("long untagged", 20);
    gen->fillJingleWinners(-1, at(10, 40), seconds(9), true, QString(), QStringLiteral("ДОБ"));
    ASSERT_EQ(gen->decroWinners.size(), 1);
    EXPECT_EQ(gen->decroWinners[0].id, eight);
    // The misfit is taken as a share of the jingle's own length: 8 s for a 9 s gap gives 1 - 1/8,
    // and 12 s gives 1 - 3/12. The 5 s one gets a flat 0.
    EXPECT_NEAR(gen->decroWinners[0].weight, 0.875, 1e-9);
    QSet<int> seen;
    for (const TCandidate& c : gen->candidates)
        seen.insert(c.id);
    // The tag admits a track of another type too, and a very short untagged jingle counts as a
    // filler. A different tag or a long untagged jingle stays out.
    EXPECT_EQ(seen, (QSet<int>{five, eight, twelve, songFiller, shortJingle}));
    EXPECT_NEAR(candidate(twelve)->weight, 0.75, 1e-9);
    EXPECT_EQ(candidate(five)->weight, 0);
}

TEST_F(GeneratorTest, FillersAllTooShortStillGiveOne)
{
    const int a = addJingle("a", 3, "ДОБ");
    addJingle("b", 4, "ДОБ");
    gen->fillJingleWinners(-1, at(10, 40), seconds(12), true, QString(), QStringLiteral("ДОБ"));
    // Neither 3 s nor 4 s suits a 12 s gap, but one is returned with a hint.
    ASSERT_EQ(gen->decroWinners.size(), 1);
    EXPECT_EQ(gen->decroWinners[0].id, a);
    EXPECT_TRUE(host.hinted(100, QStringLiteral("Мало добивок в ")));
}

TEST_F(GeneratorTest, NoJingleOfATagLeavesTheListEmpty)
{
    addJingle("A", 10);
    gen->fillJingleWinners(-1, at(10, 40), 0, false, QString(), QStringLiteral("ТЕЛ"));
    EXPECT_TRUE(gen->jingleWinners.isEmpty());
}

}  // namespace
