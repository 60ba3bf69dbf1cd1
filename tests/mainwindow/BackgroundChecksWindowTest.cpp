// The window starts the library check during its start-up and paces its background timers.
#include "MainWindowFixture.h"
#include "mainwindow/BackgroundChecks.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/TrackChecks.h"

namespace {

class BackgroundChecksWindowTest : public MainWindowFixture {};

TEST_F(BackgroundChecksWindowTest, StartUpChecksTheNewTracksAndHidesTheGaugeAfterwards)
{
    App->FDConnectionTracks.exec(
        "insert into tracks (title,filename,type) values ('Пропавшая', '/nowhere/пропавшая.mp3', 1)");
    open();
    ASSERT_TRUE(waitFor(
        [] { return App->FDConnectionTracks.scalar("select error from tracks where title='Пропавшая'").toInt() == 1; },
        10000));
    EXPECT_EQ(App->FDConnectionTracks.scalar("select hidden from tracks where title='Пропавшая'").toInt(), 1);
    ASSERT_TRUE(waitFor([this] { return !form->shell().spinner->isVisible(); }));
    const QString log = logText();
    EXPECT_LT(log.indexOf("Splash: -> Проверка целостности треков"), log.indexOf("sanitizeTracks: надо проверить аудио треков 1"));
}

TEST_F(BackgroundChecksWindowTest, TheCoreSetsTheIntervalsOfTheWindowsTimers)
{
    // Nothing to check, but not a new station either (that one gets the demo library).
    App->FDConnectionTracks.exec("insert into tracks (title,type) values ('В корзине',6)");
    open();
    form->core().hourTimerTimer();
    EXPECT_EQ(form->hourTimer.interval(), 3600000);
    EXPECT_TRUE(form->hourTimer.isActive());
    EXPECT_TRUE(logText().contains("Состояние программы: DSP"));

    // Nothing to check: the check timer falls back to a minute.
    ASSERT_TRUE(waitFor([this] { return form->CheckTracksTimer.isActive(); }));
    form->core().CheckTracksTimerTimer();
    ASSERT_TRUE(waitFor([this] { return form->CheckTracksTimer.interval() == 60000; }));
    EXPECT_EQ(form->core().checks().interval(), 60000);
}

TEST_F(BackgroundChecksWindowTest, ClosingTheWindowStopsTheBackgroundWork)
{
    open();
    ASSERT_TRUE(form->close());
    const auto before = form->core().trackChecker().sanitizeTracksTask;
    App->FDConnectionTracks.exec("insert into tracks (title,filename,type) values ('Новая', '/nowhere/новая.mp3', 1)");
    form->sanitizeTracks();
    EXPECT_EQ(form->core().trackChecker().sanitizeTracksTask, before);
    form->core().CheckTracksTimerTimer();
    EXPECT_EQ(form->core().checks().CheckTracksTaskCounterOutside, 0);
}

}  // namespace
