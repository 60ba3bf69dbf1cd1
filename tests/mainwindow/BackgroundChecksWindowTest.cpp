// The window starts the library check during its start-up and paces its background timers.
#include "MainWindowFixture.h"
#include "air/BackgroundChecks.h"
#include "air/LoadFigures.h"
#include "mainwindow/MainShell.h"
#include "air/TrackChecks.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThreadPool>

namespace {

class BackgroundChecksWindowTest : public MainWindowFixture {};

TEST_F(BackgroundChecksWindowTest, StartUpChecksTheNewTracksAndHidesTheGaugeAfterwards)
{
    // Added before the window opens, so that the start-up check finds it. The file does not exist,
    // which makes the check fail and mark the track.
    App->FDConnectionTracks.exec(
        "insert into tracks (title,filename,type) values ('Пропавшая', '/nowhere/пропавшая.mp3', 1)");
    open();
    // The check runs in the background after open() returns, so its result is waited for, up to 10
    // s.
    ASSERT_TRUE(waitFor(
        [] { return App->FDConnectionTracks.scalar("select error from tracks where title='Пропавшая'").toInt() == 1; },
        10000));
    EXPECT_EQ(App->FDConnectionTracks.scalar("select hidden from tracks where title='Пропавшая'").toInt(), 1);
    ASSERT_TRUE(waitFor([this] { return !form->shell().spinner->isVisible(); }));
    const QString log = logText();
    // The start-up step must announce itself before the check reports the one track it has to look
    // at.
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
    // The tick hands its work to the pool and the new interval comes back later. The window's
    // timer and the core must then agree on it.
    ASSERT_TRUE(waitFor([this] { return form->CheckTracksTimer.interval() == 60000; }));
    EXPECT_EQ(form->core().checks().interval(), 60000);
}

TEST_F(BackgroundChecksWindowTest, TheStatusBarAndTheHourlyLineShowTheMeasuredLoad)
{
    App->FDConnectionTracks.exec("insert into tracks (title,type) values ('В корзине',6)");
    open();
    // Memory load is set by hand, so the text can be checked for exactly 61%.
    App->bassCPU = 2.25;
    App->dwMemoryLoad = 61;
    const QString before = form->shell().statusPanel1->text();
    form->loadFiguresTick(70, 0);  // no draw above 70: nothing changes
    EXPECT_EQ(form->shell().statusPanel1->text(), before);
    form->loadFiguresTick(71, 0);
    const QString shown = form->shell().statusPanel1->text();
    // The audio library's share is measured on each tick, so it is whatever the engine used.
    const QRegularExpression figures(QStringLiteral("^DSP \\d+\\.\\d%   MEM 61%   Threads (\\d+)%   CPU (\\d+)%$"));
    const auto m = figures.match(shown);
    ASSERT_TRUE(m.hasMatch()) << shown.toStdString();
    const int threads = TApp::GetThreadsCount(QCoreApplication::applicationPid());
    ASSERT_GT(threads, 1);
    // The share is the process's threads against the size of the global pool: 12 threads for a
    // pool of 8 would be 150%. Threads come and go between the draw and this count, hence the
    // tolerance of 15.
    EXPECT_NEAR(m.captured(1).toInt(), threads * 100.0 / QThreadPool::globalInstance()->maxThreadCount(), 15);
    form->core().hourTimerTimer();
    EXPECT_TRUE(logText().contains(QStringLiteral("Состояние программы: ") + shown));
}

TEST(LoadFigures, TheTextAndTheProcessorsMeanLoadSinceTheLastSample)
{
    EXPECT_EQ(zload::figuresText(0.04, 37, 12, 8, 0.084), QStringLiteral("DSP 0.0%   MEM 37%   Threads 150%   CPU 8%"));
    // A pool size of 0 gives 0% instead of a division by zero.
    EXPECT_EQ(zload::figuresText(12.345, 100, 3, 0, 1.0), QStringLiteral("DSP 12.3%   MEM 100%   Threads 0%   CPU 100%"));
    // One object serves all the cases, because a sample is compared with the one before it. Their
    // order must not be changed.
    zload::CpuMeanLoad load;
    struct Case {
        const char* stat;
        double share;
    } const cases[] = {
        {"cpu  100 0 100 800 0 0 0 0 0 0\ncpu0 1 2 3 4\n", 0.0},   // nothing to compare with yet
        {"cpu  150 0 150 900 0 0 0 0 0 0\n", 0.5},                  // 100 busy of 200
        {"cpu  150 0 150 1000 100 0 0 0 0 0\n", 0.0},               // idle and waiting only
        {"cpu  550 0 150 1000 100 0 0 0 0 0\n", 1.0},
        {"intr 1 2 3\n", 0.0},                                      // not the processors' line
    };
    // In the second case the sum of the fields grows from 1000 to 1200 and the idle field from 800
    // to 900, so 100 of 200 were busy, 0.5. In the fourth only the first field grows, by 400,
    // which gives 1.0.
    for (const Case& c : cases)
        EXPECT_NEAR(load.sampleFrom(QByteArray(c.stat)), c.share, 1e-9) << c.stat;
    // This reading comes from the machine itself, so no exact value can be expected.
    EXPECT_GE(load.sample(), 0.0);
}

TEST_F(BackgroundChecksWindowTest, ClosingTheWindowStopsTheBackgroundWork)
{
    open();
    ASSERT_TRUE(form->close());
    const auto before = form->core().trackChecker().sanitizeTracksTask;
    // A new track gives both checks something to do, so an unchanged task and a counter of 0 show
    // that they refused, not that they had no work.
    App->FDConnectionTracks.exec("insert into tracks (title,filename,type) values ('Новая', '/nowhere/новая.mp3', 1)");
    form->sanitizeTracks();
    EXPECT_EQ(form->core().trackChecker().sanitizeTracksTask, before);
    form->core().CheckTracksTimerTimer();
    EXPECT_EQ(form->core().checks().CheckTracksTaskCounterOutside, 0);
}

}  // namespace
