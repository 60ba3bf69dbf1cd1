/*
 * Runs the watchdog's check through hours of simulated time by moving a fake clock and calling its
 * two timer handlers by hand. Each test sets what the next look will find, and the check reads it
 * through the functions the fake world handed over. What it decides comes back as labels, counters
 * and signals, and as recorded screenshots, kills and starts. Delayed steps such as the second
 * look after a kill or the start after a restart run only when the clock is advanced, so a test
 * has to move time before it can expect them.
 */
#include "FakeWorld.h"

#include <gtest/gtest.h>

using zwd::WatchdogCheck;

namespace {

// Collects what the check emits. The order of the members matters: check is built from functions
// that point into world, and drive refers to both, so world must come first and drive last of the
// three.
class CheckTest : public ::testing::Test {
protected:
    CheckTest() : check(world.deps()), drive{world, check}
    {
        check.zorvanePath = QStringLiteral("/opt/z/zorvane");
        // The handlers are plain lambdas without a receiver, so they run inside the emit itself
        // and need no event loop.
        QObject::connect(&check, &WatchdogCheck::memoAdded, [this](const QString& s) { memo << s; });
        QObject::connect(&check, &WatchdogCheck::balloon, [this](const QString& s) { balloons << s; });
        QObject::connect(&check, &WatchdogCheck::showWindowRequested, [this] { ++shows; });
    }
    // A probe socket that takes the connection and never answers: the 31st check starts the countdown.
    void hangUntilTheCountdown(qint64 pid)
    {
        world.hung(pid);
        // The number in the label is 31 minus the count of silent checks: 30 after the first, 1
        // after the thirtieth, 0 at the next, which starts the countdown. This holds only if the
        // silent count stands at zero on entry.
        for (int i = 0; i < 30; ++i)
            drive.checkOnce();
        EXPECT_FALSE(check.countdownRunning());
        drive.checkOnce();
        EXPECT_TRUE(check.countdownRunning());
    }
    bool memoHas(const QString& part) const
    {
        // A part is enough, because memo lines begin with the date and time.
        return std::any_of(memo.begin(), memo.end(), [&](const QString& l) { return l.contains(part); });
    }

    FakeWorld world;
    WatchdogCheck check;
    Driver drive;
    QStringList memo;
    QStringList balloons;
    int shows = 0;
};

TEST_F(CheckTest, ClosedByHandCountsDownThreeSecondsThenRestartsAfterSeven)
{
    world.answering(QStringLiteral("Зорвейн в эфире"), 77);
    drive.checkOnce();
    EXPECT_EQ(check.respondingLabel.text, QStringLiteral("Запущена, не зависла"));
    EXPECT_EQ(check.stayLabel.text, QStringLiteral("Играет Зорвейн в эфире"));

    world.missing();
    // The check at 10:00:01 saw the program; these four fall at 10:00:02 to 10:00:05, and the one
    // that reaches 0 starts the countdown.
    const char* labels[] = {"Не запущена (3)", "Не запущена (2)", "Не запущена (1)", "Не запущена (0)"};
    for (int i = 0; i < 4; ++i) {
        drive.checkOnce();
        EXPECT_EQ(check.respondingLabel.text, QString::fromUtf8(labels[i]));
        EXPECT_TRUE(check.respondingLabel.blinking);
        EXPECT_EQ(check.stayLabel.text, QStringLiteral("Не играет"));
        EXPECT_EQ(check.countdownRunning(), i == 3) << "check " << i + 1;
    }
    // Only the first missing check raises a balloon; the later ones change the label alone.
    EXPECT_EQ(balloons, QStringList{"Не запущена (3)"});
    EXPECT_TRUE(check.progressVisible);
    EXPECT_EQ(shows, 1);
    ASSERT_FALSE(memo.isEmpty());
    EXPECT_EQ(memo.last(), QStringLiteral("05.03.2024 10:00:05: Не запущена (0)"));

    // 13 steps of 500 ms still count down; the 14th restarts.
    drive.seconds(6);
    drive.halfSecond();
    EXPECT_EQ(check.progress, 13);
    EXPECT_EQ(world.screenshots, 0);
    drive.halfSecond();
    // The screenshot is the first visible act of a restart, so its count marks the moment the
    // countdown ran out.
    EXPECT_EQ(world.screenshots, 1);
    EXPECT_FALSE(check.countdownRunning());
    EXPECT_TRUE(world.kills.isEmpty()) << "nothing to kill";
    // The last look found no program, so there is no pid to aim at and the kill is only logged.
    EXPECT_TRUE(world.log.contains(QStringLiteral("killSpeedButtonClick can'kill cuz TheWindow=0, TheWindowProcessId=0")));
    EXPECT_TRUE(world.starts.isEmpty()) << "the start comes a second later";
    drive.seconds(1);
    ASSERT_EQ(world.starts.size(), 1);
    EXPECT_EQ(world.starts[0], QStringList{"/opt/z/zorvane"});
    EXPECT_TRUE(memoHas(QStringLiteral(": запуск ")));
    // Autoplay was not asked for, so the start carries the path alone.
    EXPECT_FALSE(memoHas(QStringLiteral("и сразу играть")));
    // The kill's grace keeps the next start from being counted as missing at once.
    drive.seconds(10);
    EXPECT_EQ(world.starts.size(), 1);
    EXPECT_FALSE(check.countdownRunning());
}

TEST_F(CheckTest, ImmediatelyWithTheProgramAbsentRestartsWithoutCountdown)
{
    check.restartZrvImmediately = true;
    check.startZrvPlay = true;
    // This puts the missing count far past its limit, so the very first check has a reason to
    // restart.
    check.non_answer0 = 999;
    world.missing();
    check.Timer1Timer();
    EXPECT_TRUE(check.countdownRunning());
    // With the immediate flag set, one step does what otherwise takes 14. The flag is used up by
    // it, so a later restart counts down as usual.
    check.Timer2Timer();
    EXPECT_FALSE(check.restartZrvImmediately);
    EXPECT_EQ(world.screenshots, 1);
    world.advance(1000);
    ASSERT_EQ(world.starts.size(), 1);
    EXPECT_EQ(world.starts[0], (QStringList{"/opt/z/zorvane", "/autoplay"}));
    EXPECT_TRUE(memoHas(QStringLiteral(": запуск и сразу играть")));
}

TEST_F(CheckTest, ThirtyOneSilentProbesGiveAReasonAndOneAnswerResets)
{
    world.hung(55);
    for (int i = 0; i < 20; ++i)
        drive.checkOnce();
    EXPECT_TRUE(world.log.contains(QStringLiteral("найден процесс без окна: /opt/z/zorvane")));
    // Twenty silent checks leave 31 - 20 = 11.
    EXPECT_EQ(check.respondingLabel.text, QStringLiteral("Запущена, зависла (11)"));
    EXPECT_EQ(balloons, QStringList{"Запущена, зависла (30)"});
    world.answering(QStringLiteral("01:00 Песня"), 55);
    drive.checkOnce();
    EXPECT_EQ(check.non_answer, 0);
    // The answer cleared the count, so the full 31 checks are needed again and the earlier 20 do
    // not shorten them.
    hangUntilTheCountdown(55);
    // The separator is a colon with a space, so the colons within the time do not split it and
    // section 1 is the message.
    EXPECT_EQ(memo.last().section(QStringLiteral(": "), 1), QStringLiteral("Запущена, зависла (0)"));
    // A hung program is killed by the pid it was found with, and looked for again.
    world.scanPid = 55;
    check.Button1Click();
    EXPECT_EQ(world.kills, QList<qint64>{55});
    world.advance(500);
    // The second look comes 500 ms after the kill. The scan still finds 55, so it is killed once
    // more.
    EXPECT_EQ(world.kills, (QList<qint64>{55, 55}));
    EXPECT_TRUE(memoHas(QStringLiteral("exterminate again!")));
}

// A program found by its process while nothing listens at the probe socket is a setup fault
// (another station folder, a probe that failed): it is never counted as hung nor killed.
TEST_F(CheckTest, NoProbeSocketLeavesTheProgramRunningAndSaysSoOnce)
{
    check.probeSocket = QStringLiteral("/srv/radio2/.run/probe.sock");
    world.program = {true, false, 55, {}, QStringLiteral("/opt/z/zorvane"), true};
    // Thirty checks are 30 seconds: the label already tells of the missing socket, but the station
    // log stays empty.
    for (int i = 0; i < 30; ++i)
        drive.checkOnce();
    EXPECT_EQ(check.respondingLabel.text, QStringLiteral("Запущена, но проба не найдена: зависание не проверяется"));
    EXPECT_TRUE(check.respondingLabel.blinking);
    EXPECT_TRUE(world.stationLog.isEmpty()) << "a program that is still starting gets its time";
    // Now 120 checks have passed, nearly four times what a silent socket needs for a countdown, so
    // a count kept by mistake would show below.
    for (int i = 0; i < 90; ++i)
        drive.checkOnce();
    EXPECT_FALSE(check.countdownRunning());
    EXPECT_TRUE(world.kills.isEmpty());
    EXPECT_TRUE(world.starts.isEmpty());
    EXPECT_EQ(check.non_answer, 0);
    // The fault lasts through many checks but gives one line in the station log, one in the memo
    // and one request to show the window.
    ASSERT_EQ(world.stationLog.size(), 1);
    EXPECT_TRUE(world.stationLog[0].startsWith(QStringLiteral("Вахтёр: Зорвейн запущена (процесс 55), но её сокет пробы не найден "
                                                              "(/srv/radio2/.run/probe.sock)")));
    EXPECT_EQ(memo.size(), 1);
    EXPECT_EQ(shows, 1);

    // Its socket there but silent: that is a hang, counted from zero.
    hangUntilTheCountdown(55);
}

struct IdleCase {
    const char* title;
    int checksToReason;  // checks after the title last changed
};

TEST_F(CheckTest, UnchangedTitleGivesAReasonAfterItsLimit)
{
    // The bare program name is given 10 unchanged seconds and a title that is playing an hour; the
    // check after that gives the reason.
    const IdleCase cases[] = {{"Zorvane", 11}, {"Зорвейн в эфире", 3601}};
    for (const IdleCase& c : cases) {
        // Each title gets a world of its own, so the clock starts at 10:00:00 and no count carries
        // over from the other.
        FakeWorld w;
        WatchdogCheck ch(w.deps());
        Driver d{w, ch};
        w.answering(QString::fromUtf8(c.title));
        d.checkOnce();  // the title changed from nothing
        for (int i = 1; i < c.checksToReason; ++i) {
            d.checkOnce();
            ASSERT_FALSE(ch.countdownRunning()) << c.title << " check " << i;
            if (i == 3)
                EXPECT_EQ(ch.stayLabel.text, QStringLiteral("Тормозит...")) << c.title;
        }
        d.checkOnce();
        EXPECT_TRUE(ch.countdownRunning()) << c.title;
        EXPECT_TRUE(ch.stayLabel.blinking);
        // The time shown is that of the last title change, the first check at 10:00:01, and not
        // the moment the limit was reached.
        EXPECT_EQ(ch.stayLabel.text, QStringLiteral("Простаивает c 10:00:01 (0)"))
            << c.title;
    }
}

TEST_F(CheckTest, ChangingTitleNeverGivesAReason)
{
    for (int i = 0; i < 4000; ++i) {
        // Neighbouring titles always differ, also where the number wraps from 6 to 0. The 4000
        // checks go past the 3601 that an unchanged title would need.
        world.answering(QStringLiteral("%1 Песня - Зорвейн").arg(i % 7));
        drive.checkOnce();
        ASSERT_FALSE(check.countdownRunning()) << i;
    }
    EXPECT_FALSE(check.stayLabel.blinking);
}

TEST_F(CheckTest, CancelGivesGraceUntilTheProgramShowsUpAgain)
{
    world.missing();
    // Four checks with the program missing, from 3 down to 0, are what it takes to start the
    // countdown.
    drive.seconds(4);
    ASSERT_TRUE(check.countdownRunning());
    check.SpeedButton1Click();
    EXPECT_FALSE(check.countdownRunning());
    EXPECT_FALSE(check.progressVisible);
    EXPECT_EQ(check.non_answer0, WatchdogCheck::kGraceCancel);
    // Ten minutes without the program pass quietly: a cancelled restart is not offered again while
    // it stays away.
    drive.seconds(600);
    EXPECT_FALSE(check.countdownRunning());
    EXPECT_TRUE(world.starts.isEmpty());

    world.answering(QStringLiteral("Зорвейн в эфире"));
    // One check that sees the program ends the grace, so the next absence gets the usual four
    // checks.
    drive.seconds(1);
    world.missing();
    drive.seconds(3);
    EXPECT_FALSE(check.countdownRunning());
    drive.seconds(1);
    EXPECT_TRUE(check.countdownRunning()) << "a later disappearance counts from zero";
}

TEST_F(CheckTest, AReasonThatClearsDropsTheCountdown)
{
    world.missing();
    drive.seconds(4);
    ASSERT_TRUE(check.countdownRunning());
    // Two of the seven seconds are used up, so the countdown is dropped midway and not at its end.
    drive.seconds(2);
    world.answering(QStringLiteral("Зорвейн в эфире"));
    drive.seconds(1);
    EXPECT_FALSE(check.countdownRunning());
    EXPECT_FALSE(check.progressVisible);
    // Twenty seconds are well past the seven of a countdown, so the restart was dropped and not
    // put off.
    drive.seconds(20);
    EXPECT_EQ(world.screenshots, 0);
    EXPECT_TRUE(world.starts.isEmpty());
}

TEST_F(CheckTest, KillTakesTheFoundPidGivesGraceAndLooksAgain)
{
    world.answering(QStringLiteral("Зорвейн в эфире"), 77);
    drive.checkOnce();
    check.killSpeedButtonClick();
    EXPECT_EQ(world.kills, QList<qint64>{77});
    // All three counts get the grace, so neither absence, silence nor an idle title can ask for a
    // restart while the program is coming back.
    EXPECT_EQ(check.non_answer0, WatchdogCheck::kGraceKill);
    EXPECT_EQ(check.non_answer, WatchdogCheck::kGraceKill);
    EXPECT_EQ(check.non_answerC, WatchdogCheck::kGraceKill);
    EXPECT_TRUE(memoHas(QStringLiteral(": exterminate!")));
    world.scanPid = 0;  // gone
    world.advance(500);
    EXPECT_EQ(world.kills, QList<qint64>{77});
    EXPECT_FALSE(memoHas(QStringLiteral("exterminate again!")));

    // A pid seen earlier is not kept once the program is gone.
    world.missing();
    drive.checkOnce();
    check.killSpeedButtonClick();
    EXPECT_EQ(world.kills, QList<qint64>{77});
}

TEST_F(CheckTest, FailedScreenshotStillKillsAndStarts)
{
    world.screenshotWorks = false;
    world.answering(QStringLiteral("Зорвейн в эфире"), 9);
    drive.checkOnce();
    check.Button1Click();
    // This covers the second look at 500 ms and the start at 1000 ms. The empty screenshot path
    // stops neither.
    world.advance(2000);
    EXPECT_EQ(world.kills, QList<qint64>{9});
    EXPECT_EQ(world.starts.size(), 1);
}

TEST_F(CheckTest, LinkActionsRestartTwoSecondsLaterAndAutoplayStays)
{
    world.answering(QStringLiteral("Зорвейн в эфире"), 9);
    drive.checkOnce();
    check.restartAutoplayActionExecute();
    EXPECT_EQ(check.debugLabel, QStringLiteral("Received RESTART AND PLAY command 10:00:01"));
    EXPECT_TRUE(memoHas(QStringLiteral("05.03.2024 10:00:01: Received RESTART AND PLAY command")));
    // The kill waits the full two seconds: nothing at 1999 ms, and it happens on the next
    // millisecond.
    world.advance(1999);
    EXPECT_TRUE(world.kills.isEmpty());
    world.advance(1);
    EXPECT_EQ(world.kills, QList<qint64>{9});
    world.advance(1000);
    ASSERT_EQ(world.starts.size(), 1);
    // The first element is the path, so what is left are the arguments.
    EXPECT_EQ(world.starts[0].mid(1), QStringList{"/autoplay"});

    drive.checkOnce();
    check.restartActionExecute();
    EXPECT_TRUE(check.debugLabel.startsWith(QStringLiteral("Received RESTART command ")));
    // Two seconds to the kill and one more to the start.
    world.advance(3000);
    ASSERT_EQ(world.starts.size(), 2);
    EXPECT_EQ(world.starts[1].mid(1), QStringList{"/autoplay"}) << "autoplay, once asked for, stays";

    check.resourceReceived(QStringLiteral("Проверка связи от Зорвейн"), QStringLiteral("Проверка связи от Зорвейн! 10:00"));
    EXPECT_EQ(check.debugLabel, QStringLiteral("Received Проверка связи от Зорвейн! 10:00"));
    // The memo keeps both parts joined by a slash, while the label above shows only the second.
    EXPECT_TRUE(memoHas(QStringLiteral(": Received Проверка связи от Зорвейн/Проверка связи от Зорвейн! 10:00 ")));
}

TEST_F(CheckTest, ASecondStartWithImmediatelyRestartsAsTheLinkWouldAndOtherwiseOnlyComesForward)
{
    world.answering(QStringLiteral("Зорвейн в эфире"), 9);
    drive.checkOnce();
    check.secondStartAsked({});
    check.secondStartAsked({QStringLiteral("/autoplay")});
    // Three seconds would be enough for a restart to kill and start, so the empty record shows
    // that neither call asked for one: autoplay alone is not a request.
    world.advance(3000);
    EXPECT_TRUE(world.kills.isEmpty());

    check.secondStartAsked({QStringLiteral("/immediately"), QStringLiteral("/autoplay")});
    EXPECT_TRUE(memoHas(QStringLiteral("Повторный запуск сторожа: /immediately /autoplay")));
    world.advance(3000);
    EXPECT_EQ(world.kills, QList<qint64>{9});
    ASSERT_EQ(world.starts.size(), 1);
    EXPECT_EQ(world.starts[0].mid(1), QStringList{"/autoplay"});
}

TEST(Logg, LinePadding)
{
    // Each part of the time is padded, 12 ms becoming 012, and the one-letter text is filled with
    // 47 spaces before the closing bar.
    EXPECT_EQ(zwd::loggLine(QTime(9, 5, 7, 12), QStringLiteral("x")),
              QStringLiteral("09:05:07:012: x") + QString(47, QLatin1Char(' ')) + QStringLiteral("| "));
}

}  // namespace
