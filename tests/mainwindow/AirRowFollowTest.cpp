/*
 * Checks which row the grid should put at its top so that the row on air stays in sight. A test
 * builds a fresh AirRowFollow, may record a move by the operator, and then calls topFor with the
 * time, the row on air, the current top, the number of visible rows and the number of records. The
 * answer is a new top row, or 0 to leave the view alone. A recorded move suppresses following
 * until it expires or backToAir clears it.
 */
#include "air/AirRowFollow.h"

#include <gtest/gtest.h>

using zmain::AirRowFollow;

namespace {

// Times are counted in days, so a second is 1/86400 of one.
constexpr double kSecond = 1.0 / 86400.0;
constexpr double kNow = 46000.5;

TEST(AirRowFollow, TheGridFollowsTheAirUnlessTheOperatorMovedItWithinAMinute)
{
    // 20 rows fit; 200 records.
    const struct {
        const char* name;
        double movedSecondsAgo;  // < 0: never moved
        int onAir, top;
        int wantedTop;  // 0: stays
    } cases[] = {
        {"in view", -1, 30, 20, 0},
        {"on the last line: the next row would hide", -1, 39, 20, 37},
        {"below the view", -1, 120, 20, 118},
        {"above the view", -1, 5, 20, 3},
        {"near the end the last page shows", -1, 199, 20, 181},
        {"at the start", -1, 1, 50, 1},
        {"moved 10 s ago: the operator's view stays", 10, 120, 20, 0},
        {"moved 59 s ago", 59, 120, 20, 0},
        {"moved 61 s ago: back to the air", 61, 120, 20, 118},
        {"nothing on air", -1, 0, 20, 0},
    };
    for (const auto& c : cases) {
        AirRowFollow f;
        if (c.movedSecondsAgo >= 0)
            f.userMoved(kNow - c.movedSecondsAgo * kSecond);
        // With 20 rows from top 20 the view ends at row 39. A new top leaves two rows above the
        // one on air (120 gives 118), but is held between 1 and the last full page, 200 - 20 + 1 =
        // 181.
        EXPECT_EQ(f.topFor(kNow, c.onAir, c.top, 20, 200), c.wantedTop) << c.name;
    }
}

TEST(AirRowFollow, BackToAirEndsTheOperatorsMinuteAtOnce)
{
    AirRowFollow f;
    f.userMoved(kNow);
    EXPECT_TRUE(f.holding(kNow + 30 * kSecond));
    EXPECT_EQ(f.topFor(kNow + 30 * kSecond, 120, 20, 20, 200), 0);
    f.backToAir();
    // Both questions are repeated for the same moment, so only backToAir can have changed the
    // answers.
    EXPECT_FALSE(f.holding(kNow + 30 * kSecond));
    EXPECT_EQ(f.topFor(kNow + 30 * kSecond, 120, 20, 20, 200), 118);
}

TEST(AirRowFollow, AShortGridStillShowsTheRowOnAir)
{
    const struct {
        int rows, onAir, top, wantedTop;
    } cases[] = {{1, 10, 3, 10}, {1, 10, 10, 0}, {2, 10, 10, 0}, {2, 10, 9, 0}, {3, 10, 9, 0}, {3, 10, 8, 10}};
    // With 3 rows from top 8, row 10 is on the last line. The usual two rows above would give 8
    // again, so row 10 itself goes to the top. With 2 rows from top 9 the view stays, although row
    // 10 is last there too.
    for (const auto& c : cases) {
        AirRowFollow f;
        EXPECT_EQ(f.topFor(kNow, c.onAir, c.top, c.rows, 200), c.wantedTop) << c.rows << " rows, top " << c.top;
    }
}

}  // namespace
