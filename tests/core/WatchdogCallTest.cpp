/*
 * Checks whom the program turns to when it wants to be restarted. A LinkServer in the test plays
 * the watchdog and records what it receives, while the callbacks in App->health are replaced so
 * that program starts and exits are recorded and do not happen. RestartMe first asks a linked
 * watchdog, then tries to start the watchdog program, and as the last way has the program start
 * itself. Each test takes one of these ways out by closing the server, changing the password or
 * refusing the start. The tests at the end cover the hourly search for a watchdog and the password
 * warning.
 */
#include "platform/link/LinkClient.h"
#include "platform/link/LinkServer.h"
#include "support/OffMain.h"
#include "platform/link/LinkSettings.h"
#include "support/AppFixture.h"
#include "support/FakeMainForm.h"

#include <QCoreApplication>
#include <future>

namespace {


// The defaulted comparison lets a test check program and arguments in one EXPECT_EQ.
struct Started {
    QString program;
    QStringList args;
    bool operator==(const Started&) const = default;
};

class WatchdogCallTest : public AppFixture {
protected:
    // The base goes first, because everything below writes to App and its settings.
    void SetUp() override
    {
        AppFixture::SetUp();
        server.setDenyDelayMs(100);
        QObject::connect(&server, &zlink::LinkServer::actionReceived, [this](const QString& a) { actions << a; });
        QObject::connect(&server, &zlink::LinkServer::stringReceived,
                         [this](const QString& h, const QString& v) { strings << h + "/" + v; });
        // The watchdog of this station, on the station's own socket, as both programs find it.
        App->Ini->writeString("main", "linkPassword", "пароль-7");
        App->Ini->deleteKey("main", "linkPort");
        // Read after both changes above. Without a port the configuration has to name a local
        // socket. The server keeps this password, so a test that later changes linkPassword in the
        // ini makes only the calling side differ.
        config = zlink::readLinkConfig(*App->Ini, App->ZorvanePath);
        ASSERT_FALSE(config.localSocket.isEmpty());
        ASSERT_TRUE(server.listen(config)) << server.errorString().toStdString();
        App->health.decksPlaying = [this] { return playing; };
        App->health.startProgram = [this](const QString& program, const QStringList& args, QString* error) {
            // Recorded before the refusal, so started lists attempts and not successes. Only the
            // watchdog can be refused; any other program counts as started.
            started.push_back({program, args});
            if (program.endsWith("zrvwatchdog") && !watchdogStarts) {
                *error = "нет такого файла";
                return false;
            }
            return true;
        };
        // The real callbacks would end the test process, so these three only count.
        App->health.releaseInstance = [this] { ++released; };
        App->health.exitLoop = [this] { ++exits; };
        App->health.halt = [this] { ++halts; };
    }
    // Shared by the tests in which the link cannot be used. With a deck playing, the watchdog gets
    // /immediately and /autoplay, nothing arrives over the link, and the program leaves its loop
    // without starting itself.
    void expectWatchdogStartedForRestart()
    {
        playing = true;
        offMain([] { App->RestartMe(false); });
        // Runs events still waiting in this thread, so that an action that had arrived after all
        // would show in the list.
        QCoreApplication::processEvents();
        EXPECT_TRUE(actions.isEmpty());
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0], (Started{watchdogPath(), {"/immediately", "/autoplay"}}));
        EXPECT_TRUE(logText().contains("callWatchdog: запустим сторожа (param=/immediately /autoplay)"));
        EXPECT_FALSE(logText().contains("RestartMe: запустим сами себя"));
        EXPECT_EQ(exits, 1);
    }
    static QString watchdogPath() { return QCoreApplication::applicationDirPath() + "/zrvwatchdog"; }

    zlink::LinkConfig config;
    zlink::LinkServer server;
    QStringList actions, strings;
    std::vector<Started> started;
    bool playing = false;
    bool watchdogStarts = true;
    int released = 0, exits = 0, halts = 0;
};

// A playing deck turns the request into restartAutoplay. With false as the argument, RestartMe
// lets go of the instance and leaves the loop once but does not halt.
TEST_F(WatchdogCallTest, ALinkedWatchdogIsAskedToRestartWithAutoplayWhileADeckPlays)
{
    playing = true;
    offMain([] { App->RestartMe(false); });
    QCoreApplication::processEvents();
    EXPECT_EQ(actions, QStringList{"restartAutoplay"});
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(released, 1);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(halts, 0);
    const QString log = logText();
    EXPECT_TRUE(log.contains("RestartMe: Application.Terminate , автопилот?0==0"));
    EXPECT_TRUE(log.contains("callWatchdog: позовем сторожа по Tethering (param=/immediately /autoplay), подключено 1"));
    EXPECT_FALSE(log.contains("RestartMe: запустим сами себя"));
}

// The autopilot setting is on but no deck plays, and the request is a plain restart: the decks
// decide about autoplay. The log shows the main window's autopilot on the left and the ini setting
// on the right, with -1 for on, so this case reads 0==-1.
TEST_F(WatchdogCallTest, ALinkedWatchdogIsAskedForAPlainRestartWhenNothingPlays)
{
    App->Ini->writeBool("air", "autopilot", true);
    offMain([] { App->RestartMe(true); });
    QCoreApplication::processEvents();
    EXPECT_EQ(actions, QStringList{"restart"});
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(halts, 1);
    EXPECT_TRUE(logText().contains("RestartMe: Application.Terminate and HALT, автопилот?0==-1"));
}

// The reverse of the case before: the window has the autopilot on and the ini does not, which
// gives -1==0.
TEST_F(WatchdogCallTest, TheRestartLogsTheAutopilotOfTheMainWindow)
{
    FakeMainForm form;
    form.autopilotOn = true;
    offMain([] { App->RestartMe(true); });
    QCoreApplication::processEvents();
    EXPECT_EQ(actions, QStringList{"restart"});
    EXPECT_TRUE(logText().contains("RestartMe: Application.Terminate and HALT, автопилот?-1==0"));
}

// An empty parameter means a mere check of the link: a name and a text go out, joined by a slash
// in strings, and no restart is asked for.
TEST_F(WatchdogCallTest, TheLinkCheckOnlySendsItsString)
{
    EXPECT_TRUE(offMain([] { return App->callWatchdog(QString()); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(strings, QStringList{"Проверка связи от Зорвейн/Проверка связи от Зорвейн! 12:00:00"});
    EXPECT_TRUE(actions.isEmpty());
    EXPECT_TRUE(started.empty());
}

TEST_F(WatchdogCallTest, AWatchdogWithAnotherPasswordIsStartedWithTheRestartArguments)
{
    // Changed after the server has begun to listen, so the two sides now hold different passwords
    // and the server refuses the program.
    App->Ini->writeString("main", "linkPassword", "чужой");
    expectWatchdogStartedForRestart();
}

TEST_F(WatchdogCallTest, AMissingWatchdogIsStartedWithTheRestartArguments)
{
    server.close();
    expectWatchdogStartedForRestart();
}

// With no link and no watchdog program the restart falls to the program itself. As it still leaves
// through its loop, RestartMe only stores the relaunch, and the second half of the test plays the
// part of program main.
TEST_F(WatchdogCallTest, TheProgramStartsItselfOnlyWhenTheWatchdogCannotBeStarted)
{
    server.close();
    watchdogStarts = false;
    playing = true;
    offMain([] { App->RestartMe(false); });
    // Only the watchdog attempt may be there; a second entry would mean that the new instance was
    // started too early.
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], (Started{watchdogPath(), {"/immediately", "/autoplay"}}));
    const QString log = logText();
    EXPECT_TRUE(log.contains("callWatchdog: ошибка запуска сторожа нет такого файла"));
    EXPECT_TRUE(log.contains("RestartMe: запустим сами себя"));
    EXPECT_EQ(exits, 1);
    // Not while this instance still holds its decks, databases and name: program main starts it
    // after all of them are closed, and the new one waits for the name.
    EXPECT_EQ(released, 0);
    // Only /autoplay is kept for the program itself; /immediately is meant for the watchdog.
    const std::optional<QStringList> relaunch = App->takePendingRelaunch();
    ASSERT_TRUE(relaunch.has_value());
    EXPECT_EQ(*relaunch, QStringList{"/autoplay"});
    QByteArray waitSeen;
    // Replaced to look at the environment at the moment of the start, since that is what a child
    // process inherits.
    App->health.startProgram = [&](const QString& program, const QStringList& args, QString*) {
        started.push_back({program, args});
        waitSeen = qgetenv(zapp::kInstanceWaitVariable);
        return true;
    };
    EXPECT_TRUE(zapp::startWaitingInstance(App->health, App->executablePath(), *relaunch, nullptr));
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[1], (Started{App->executablePath(), {"/autoplay"}}));
    EXPECT_EQ(waitSeen.toInt(), zapp::kInstanceWaitMs);
    // The variable must be gone after the start, or programs started later would inherit it as
    // well.
    EXPECT_FALSE(qEnvironmentVariableIsSet(zapp::kInstanceWaitVariable));
}

// A halt does not return to program main, so nobody could pick up a stored relaunch. The new
// instance is therefore started at once, told through the environment to wait for the name, and
// nothing is left pending, which would mean a second start. No deck plays, so it gets no
// arguments.
TEST_F(WatchdogCallTest, AHaltingSelfRestartStartsAnInstanceThatWaitsForTheName)
{
    server.close();
    watchdogStarts = false;
    QByteArray waitSeen;
    App->health.startProgram = [&](const QString& program, const QStringList& args, QString* error) {
        started.push_back({program, args});
        if (program.endsWith("zrvwatchdog")) {
            *error = "нет такого файла";
            return false;
        }
        waitSeen = qgetenv(zapp::kInstanceWaitVariable);
        return true;
    };
    offMain([] { App->RestartMe(true); });
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[1], (Started{App->executablePath(), {}}));
    EXPECT_EQ(waitSeen.toInt(), zapp::kInstanceWaitMs);
    EXPECT_EQ(halts, 1);
    EXPECT_FALSE(App->takePendingRelaunch().has_value());
}

// The timer's handler is called by hand instead of waiting for it. It sets the interval to 3600000
// ms, one hour, and the greeting arrives only once the link stands.
TEST_F(WatchdogCallTest, TheHourTimerLinksToTheWatchdogGreetsItAndBecomesHourly)
{
    WebDataModule->searchWatchdogHourly();
    WebDataModule->HourTimerTimer();
    EXPECT_EQ(WebDataModule->HourTimer.interval(), 3600000);
    ASSERT_TRUE(waitFor([this] { return !strings.isEmpty(); }));
    EXPECT_EQ(strings, QStringList{"Привет от Зорвейн/Привет от Зорвейн! 12:00:00"});
    EXPECT_TRUE(logText().contains("Найден Вахтёр IP " + config.localSocket));
    // Linked: the next hour looks for nobody.
    WebDataModule->HourTimerTimer();
    // A condition that never holds makes this a plain wait of 200 ms, time enough for an unwanted
    // second search to show in the log.
    waitFor([] { return false; }, 200);
    EXPECT_EQ(logText().count("Найден Вахтёр IP"), 1);
}

// The search still has to finish and say so when nobody answers, and must not claim a find.
TEST_F(WatchdogCallTest, TheHourlySearchWithoutAWatchdogSaysSo)
{
    server.close();
    WebDataModule->searchWatchdogHourly();
    WebDataModule->HourTimerTimer();
    EXPECT_TRUE(waitFor([this] { return logText().contains("Нет вахтера"); }));
    EXPECT_FALSE(logText().contains("Найден Вахтёр IP"));
}

// With the key gone the default password is used. The warning must come even though the server is
// closed, so it cannot depend on a link being made.
TEST_F(WatchdogCallTest, TheDefaultLinkPasswordIsWarnedAbout)
{
    App->Ini->deleteKey("main", "linkPassword");
    server.close();
    offMain([] { return App->callWatchdog(QString()); });
    EXPECT_TRUE(logText().contains(zlink::defaultPasswordWarning()));
}

}  // namespace
