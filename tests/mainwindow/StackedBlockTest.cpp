// A block whose opener and adverts a schedule stacks on one minute, each with a deviation.
#include "ClockAirFixture.h"

namespace {

class StackedBlockTest : public ClockAirFixture {};

// The song before the block ends after the block's minute (within its deviation): the opener
// starts late, and the adverts of the same minute follow it instead of being passed over.
TEST_F(StackedBlockTest, AdvertsOfALateStartedBlockFollowItsOpener)
{
    add("Song", 0, 40, 1, -1);
    add("Open", 30, 4, 2, 30, "РЕК");
    const int first = add("Advert0", 30, 15, 3, 30);
    const int second = add("Advert1", 30, 15, 3, 30);
    add("After", 80, 30, 1, -1);
    ASSERT_TRUE(core->PlayButtonClick(0, false));
    advance(90000);
    EXPECT_EQ(airlogTitles(), (QStringList{"Song", "Open", "Advert0", "Advert1", "After"}));
    EXPECT_EQ(cell(first, "protected").toInt(), 10);
    EXPECT_EQ(cell(second, "protected").toInt(), 10);
}

// The first advert starts on its very second: the next one, due at that same moment, is not
// after the start mark but equal to it, and still follows instead of being passed over.
TEST_F(StackedBlockTest, AnAdvertDueTheMomentTheBlockStartsStillFollows)
{
    add("Advert0", 0, 15, 3, 30);
    const int second = add("Advert1", 0, 15, 3, 30);
    add("After", 30, 30, 1, -1);
    ASSERT_TRUE(core->PlayButtonClick(0, false));
    advance(60000);
    EXPECT_EQ(airlogTitles(), (QStringList{"Advert0", "Advert1", "After"}));
    EXPECT_EQ(cell(second, "protected").toInt(), 10);
}

}  // namespace
