#include "support/Hung.h"
#include "ServiceHarness.h"

#include <QTimer>

namespace {

class TlsTest : public ServiceFixture {};

TEST_F(TlsTest, ServicesThatCannotBeTrustedAreNeverTalkedTo)
{
    const struct {
        const char* name;
        StandInService::Kind kind;
    } cases[] = {
        {"only TLS 1.1 offered", StandInService::Kind::Tls11Only},
        {"a certificate for another name", StandInService::Kind::OtherName},
        {"a certificate of an unknown authority", StandInService::Kind::Stranger},
        {"plain http", StandInService::Kind::Http},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandInService other(c.kind);
        // Would register the program with id 5 if the client went through, so a missing check
        // shows up in the ini as well. The key has no query and matches through the path-only
        // lookup.
        other.answerJson("/zrv_ajax.php", R"({"error":"","deviceId":5})");
        useService(other);
        // Clears the text left by the case before, which would otherwise satisfy the check below.
        App->setSharedToast({});
        WebDataModule->registerMe();
        EXPECT_TRUE(other.requests().empty());
        EXPECT_EQ(App->Ini->readInteger("system", "deviceId", 0), 0);
        EXPECT_EQ(App->sharedToast(), "Ошибка регистрации или сбой связи");
    }
    // The same request to the trusted stand-in goes through.
    service.answerJson("/zrv_ajax.php", R"({"error":"","deviceId":5})");
    // Shows that the refusals above came from the servers and not from a client that fails on
    // everything.
    useService(service);
    WebDataModule->registerMe();
    EXPECT_EQ(App->Ini->readInteger("system", "deviceId", 0), 5);
}

TEST_F(TlsTest, ARedirectToPlainHttpIsNotFollowed)
{
    StandInService plain(StandInService::Kind::Http);
    plain.answerJson("/zrv_ajax.php", R"({"error":"","deviceId":5})");
    StandInService::Answer moved{302, ""};
    // An absolute address on another port and scheme; had the client followed it, the plain server
    // would have recorded the request.
    moved.location = plain.base() + "zrv_ajax.php?register=1";
    service.answer("/zrv_ajax.php", moved);
    WebDataModule->registerMe();
    EXPECT_TRUE(plain.requests().empty());
    EXPECT_EQ(App->Ini->readInteger("system", "deviceId", 0), 0);
    EXPECT_EQ(App->sharedToast(), "Ошибка регистрации или сбой связи");
}

TEST_F(TlsTest, ASilentServiceIsGivenUpWhileTheMainThreadKeepsTicking)
{
    SilentPort silent;
    App->zorvaneBaseSite = QString("https://127.0.0.1:%1/").arg(silent.port());
    // Set before configureClients(), which applies it to the clients.
    WebDataModule->requestTimeoutMs = 1500;
    WebDataModule->configureClients();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(50);
    QElapsedTimer clock;
    clock.start();
    WebDataModule->OneshotTimerTimer();
    ASSERT_TRUE(settle());
    const qint64 took = clock.elapsed();
    // The lower bound shows that the request really waited and did not fail at once; it leaves 100
    // ms of slack under the 1500 ms limit.
    EXPECT_GE(took, 1400);
    EXPECT_LT(took, 20000) << "the request's own time-out, not the default 30 s";
    // At one tick every 50 ms, about 30 fit into the wait; a blocked main thread would give hardly
    // any.
    EXPECT_GT(ticks, 5) << "the main thread kept turning while the request waited";
    EXPECT_TRUE(logText().contains("registerMe: Exception "));
    EXPECT_EQ(App->sharedToast(), "Ошибка регистрации или сбой связи");
}

TEST_F(TlsTest, StoppingTheModuleCancelsARequestUnderWay)
{
    SilentPort silent;
    App->zorvaneBaseSite = QString("https://127.0.0.1:%1/").arg(silent.port());
    WebDataModule->OneshotTimerTimer();
    QElapsedTimer clock;
    clock.start();
    // The condition is never true, so this simply turns the event loop for 200 ms and lets the
    // request get under way.
    waitFor([] { return false; }, 200);
    App->Ini->writeInteger("ui", "remotePort", 0);
    zhttp::Server::Options o;
    o.host = "127.0.0.1";
    WebDataModule->IdHTTPServer.setOptions(o);
    WebDataModule->DataModuleCreate();
    WebDataModule->DataModuleDestroy();
    // Checked without settle(): the tasks must have ended by the time DataModuleDestroy() returns.
    EXPECT_EQ(WebDataModule->serviceTasksRunning(), 0);
    EXPECT_LT(clock.elapsed(), 20000) << "cancelled, not left to its 30 s time-out";
}

}  // namespace
