// A playlist that runs dry under the autopilot is retried every second without flooding the log.
#include "ClockAirFixture.h"

namespace {

class DryAirLogTest : public ClockAirFixture {
protected:
    void SetUp() override
    {
        ClockAirFixture::SetUp();
        core->autopilot = true;
    }
    int song(const QString& title, double startSec, double lengthSec) { return add(title, startSec, lengthSec); }
    int lines(const QString& text) const { return int(logText().count(text)); }
};

TEST_F(DryAirLogTest, AnEmptyPlaylistIsLoggedOnceThenOnceAMinuteAndItsEndIsLogged)
{
    song("A", 0, 5);
    ASSERT_TRUE(core->PlayButtonClick(0, false));
    advance(6000);
    ASSERT_EQ(lines("PlayButtonClick: плейлист пуст"), 1);
    const int mixesAtStart = lines("threeHzTimer: xfade MIX!");

    // Five minutes of retries every second: about one line of each kind a minute.
    advance(5 * 60000);
    EXPECT_EQ(lines("PlayButtonClick: плейлист пуст"), 1);
    EXPECT_GE(lines("PlayButtonClick: плейлист всё ещё пуст"), 4);
    EXPECT_LE(lines("PlayButtonClick: плейлист всё ещё пуст"), 6);
    EXPECT_LE(lines("PlayButtonClick: Отсутствует следующий трек"), 7);
    EXPECT_LE(lines("threeHzTimer: xfade MIX!") - mixesAtStart, 7);
    EXPECT_LE(lines("сторож: тишина в эфире! а у нас автопилот!"), 7);
    // The retries themselves went on every second.
    EXPECT_GE(ui.hints.count("Отсутствует следующий трек"), 250);

    // A row comes: it starts, and the log says how long the air waited.
    const int b = song("B", elapsedSec() + 1, 30);
    advance(3000);
    EXPECT_EQ(cell(b, "onAir").toInt(), 1);
    EXPECT_EQ(lines("PlayButtonClick: следующий трек есть, эфир продолжен после"), 1);

    // A second dry spell is logged anew.
    advance(35000);
    EXPECT_EQ(lines("PlayButtonClick: плейлист пуст"), 2);
}

TEST_F(DryAirLogTest, AManualPressOnAnEmptyPlaylistIsAlwaysLogged)
{
    song("A", 0, 3);
    ASSERT_TRUE(core->PlayButtonClick(0, false));
    advance(10000);
    const int before = lines("PlayButtonClick: Отсутствует следующий трек");
    core->PlayNextClickedTimeLock = 0;  // not refused as a press too soon after the last retry
    core->PLAYNEXT1Click();
    EXPECT_EQ(lines("PlayButtonClick: Отсутствует следующий трек"), before + 1);
}

}  // namespace
