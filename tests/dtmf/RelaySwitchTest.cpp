// Switching the relay on player 7: the detector's setting, the source, and a relay host that never
// answers.
#include "support/Hung.h"
#include "audio/LoopbackServer.h"
#include "support/NullDeviceApp.h"

#include <QElapsedTimer>

#include <fcntl.h>

namespace {

class RelaySwitch : public NullDeviceApp {
protected:
    void set(const char* key, const QVariant& v)
    {
        if (v.typeId() == QMetaType::QString)
            App->Ini->writeString("audio", key, v.toString());
        else
            App->Ini->writeInteger("audio", key, v.toInt());
    }
    bool relayPlays() { return App->bassIsPlay(7); }
};

TEST_F(RelaySwitch, TheLineInputRelayStartsAndStopsWithTheSetting)
{
    set("dtmf", 1);
    set("dtmfSource", 0);
    App->toggleBassDTMF();
    EXPECT_FALSE(relayPlays());  // it starts after a short wait, off this call
    ASSERT_TRUE(waitFor([this] { return relayPlays(); }));
    EXPECT_EQ(App->bassPlayers[7].filename, "linein");
    EXPECT_EQ(App->bassPlayers[7].ID, 1);

    set("dtmf", 0);
    App->toggleBassDTMF();
    lib().advance(20);
    EXPECT_FALSE(relayPlays());
}

TEST_F(RelaySwitch, RepeatedCallsWhileAStartIsPendingStartOnce)
{
    set("dtmf", 1);
    for (int i = 0; i < 5; ++i)
        App->toggleBassDTMF();
    ASSERT_TRUE(waitFor([this] { return relayPlays(); }));
    for (int i = 0; i < 5; ++i)
        App->toggleBassDTMF();  // it plays: nothing to do
    waitFor([] { return false; }, 300);
    EXPECT_EQ(logText().count("bassPlay: Играем[7]"), 1);
}

TEST_F(RelaySwitch, ASourceChangeRestartsTheRelay)
{
    set("dtmf", 1);
    App->toggleBassDTMF();
    ASSERT_TRUE(waitFor([this] { return relayPlays(); }));
    int port = 0;
    const int fd = zaudio::test::loopbackSocket(false, port);  // bound, not listening: refused at once
    ASSERT_GE(fd, 0);
    set("dtmfSource", 1);
    set("inputMp3Stream", QString("http://127.0.0.1:%1/relay.mp3").arg(port));
    App->toggleBassDTMF();
    lib().advance(20);
    EXPECT_FALSE(relayPlays());
    ASSERT_TRUE(waitFor([] { return !App->bassPlayers[7].error.isEmpty(); }));
    EXPECT_EQ(App->bassPlayers[7].filename, QString("http://127.0.0.1:%1/relay.mp3").arg(port));
    ::close(fd);
}

TEST_F(RelaySwitch, ARelayHostThatNeverAnswersLeavesTheTenMillisecondTicksRunning)
{
    int port = 0;
    const int fd = zaudio::test::loopbackSocket(true, port);  // accepts connections, says nothing
    ASSERT_GE(fd, 0);
    set("dtmf", 1);
    set("dtmfSource", 1);
    set("inputMp3Stream", QString("http://127.0.0.1:%1/relay.mp3").arg(port));

    int ticks = 0;
    qint64 longest = 0, last = 0;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&App->JvThreadTimer40, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
        ++ticks;
    });
    App->JvThreadTimer40.start();
    // the transport calls it at every start; none of them may wait for the host
    for (int i = 0; i < 10; ++i) {
        App->toggleBassDTMF();
        waitFor([] { return false; }, 100);
    }
    App->JvThreadTimer40.stop();
    // A start that waited for the host would stop the ticks for its whole connection time;
    // a busy machine only delays a few of them.
    EXPECT_GT(ticks, 10);
    EXPECT_LT(longest, 2500);
    EXPECT_FALSE(relayPlays());

    // one start pending means one connection to the host
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    int connections = 0;
    for (int c; (c = ::accept(fd, nullptr, nullptr)) >= 0; ++connections)
        ::close(c);
    EXPECT_EQ(connections, 1);
    ::close(fd);
}

}  // namespace
