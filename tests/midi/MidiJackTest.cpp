// Real ports: RtMidi's JACK API on a jackd server of the test's own, with the dummy driver.
#include "support/Hung.h"
#include "platform/midi/Midi.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>
#include <mutex>
#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

namespace {

// Runs the event loop while it waits, because messages for the main thread are delivered from
// there; a plain sleep would never let them in. The condition is tested once more after the time
// limit.
bool waitFor(const std::function<bool()>& cond, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return cond();
}

// Runs step every 250 ms until done holds or ms pass.
bool retryUntil(const std::function<void()>& step, const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        step();
        // Doubles as the pause between steps and returns at once when done holds.
        if (waitFor(done, 250))
            return true;
    }
    return done();
}

// Part of the name is enough, since the listed names hold more than the client name the tests
// know. Returns the first match, or -1.
int indexOf(const QStringList& names, const QString& part)
{
    for (int i = 0; i < names.size(); ++i)
        if (names[i].contains(part))
            return i;
    return -1;
}

// Each test gets a jackd of its own, and a machine where it cannot run skips the test instead of
// failing it.
class MidiJack : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString jackd = QStandardPaths::findExecutable(QStringLiteral("jackd"));
        if (jackd.isEmpty())
            GTEST_SKIP() << "jackd is not installed (Debian package jackd1)";
        // The process id keeps parallel runs apart. JACK clients in this process find the server
        // through the environment variable, so it has to be set before any of them is opened.
        server_ = QStringLiteral("zrv_midi_test_%1").arg(QCoreApplication::applicationPid());
        qputenv("JACK_DEFAULT_SERVER", server_.toUtf8());
        qputenv("JACK_NO_AUDIO_RESERVATION", "1");
        jackd_.setProgram(jackd);
        // The first -r turns realtime scheduling off; the one after "-d dummy" belongs to the
        // driver and sets the sample rate. A period of 256 frames at 48000 Hz lasts about 5.3 ms.
        jackd_.setArguments({"-n", server_, "-r", "-d", "dummy", "-r", "48000", "-p", "256"});
        jackd_.setProcessChannelMode(QProcess::MergedChannels);
        jackd_.start();
        if (!jackd_.waitForStarted(5000))
            GTEST_SKIP() << "jackd cannot be started: " << jackd_.errorString().toStdString();
        QElapsedTimer t;
        t.start();
        // A started process is not yet a server that answers, so a throwaway client is opened
        // every 100 ms until one succeeds. JackNoStartServer keeps the library from launching a
        // server itself, and the loop ends early if jackd exits.
        while (t.elapsed() < kHungMs && jackd_.state() == QProcess::Running) {
            jack_status_t status;
            if (jack_client_t* c = jack_client_open("zrv_ready", JackNoStartServer, &status)) {
                jack_client_close(c);
                ready_ = true;
                break;
            }
            QThread::msleep(100);
        }
        if (!ready_)
            GTEST_SKIP() << "the JACK server did not come up: " << jackd_.readAll().toStdString();
    }
    // This also runs after a skip in SetUp, so jackd may never have started. It is asked to stop
    // first and killed only if it is still there after 5 seconds.
    void TearDown() override
    {
        if (jackd_.state() != QProcess::NotRunning) {
            jackd_.terminate();
            if (!jackd_.waitForFinished(5000)) {
                jackd_.kill();
                jackd_.waitForFinished(5000);
            }
        }
        qunsetenv("JACK_DEFAULT_SERVER");
        qunsetenv("JACK_NO_AUDIO_RESERVATION");
    }

    QString server_;
    QProcess jackd_;
    bool ready_ = false;
};

TEST_F(MidiJack, ANoteFromARealPortArrivesOnTheMainThread)
{
    RtMidiOut keys(RtMidi::UNIX_JACK, "zrvkeys");
    // The virtual port must exist before Devices() is read, or the list would not hold it.
    keys.openVirtualPort("keys out");
    TMidiInput in(zmidi::rtMidiBackend(zmidi::Api::Jack, QStringLiteral("zrvtest")));
    const int i = indexOf(in.Devices(), QStringLiteral("zrvkeys"));
    ASSERT_GE(i, 0) << in.Devices().join(QStringLiteral(", ")).toStdString();
    std::vector<std::array<int, 4>> got;
    bool onMain = true;
    in.OnMidiData = [&](int d, uint8_t s, uint8_t d1, uint8_t d2) {
        // The flag can only fall, so a single call on another thread is still seen at the end.
        onMain = onMain && QThread::currentThread() == QCoreApplication::instance()->thread();
        got.push_back({d, s, d1, d2});
    };
    in.Open(i);
    const std::vector<unsigned char> note{0x90, 0x3C, 0x64};
    // The connection is made by the server between periods: send until one gets through.
    ASSERT_TRUE(retryUntil([&] { keys.sendMessage(&note); }, [&] { return !got.empty(); }, kHungMs));
    EXPECT_TRUE(onMain);
    // Retries may have sent the note several times, so only the first arrival is compared.
    EXPECT_EQ(got[0], (std::array<int, 4>{i, 0x90, 0x3C, 0x64}));
    in.Close(i);
}

TEST_F(MidiJack, AProgramChangeIsEchoedAsTwoBytes)
{
    // The callback runs on RtMidi's thread while the test reads on its own, so both sides take the
    // mutex.
    struct Heard {
        std::mutex mutex;
        std::vector<std::vector<unsigned char>> messages;
    } heard;
    RtMidiIn synth(RtMidi::UNIX_JACK, "zrvsynth");
    // RtMidi drops sysex, timing and active sensing by default; with all three let through, any
    // stray message would show up too.
    synth.ignoreTypes(false, false, false);
    synth.setCallback(
        [](double, std::vector<unsigned char>* m, void* user) {
            auto* h = static_cast<Heard*>(user);
            std::lock_guard lock(h->mutex);
            h->messages.push_back(*m);
        },
        &heard);
    synth.openVirtualPort("synth in");
    TMidiOutput out(zmidi::rtMidiBackend(zmidi::Api::Jack, QStringLiteral("zrvtest")));
    const int i = indexOf(out.Devices(), QStringLiteral("zrvsynth"));
    ASSERT_GE(i, 0) << out.Devices().join(QStringLiteral(", ")).toStdString();
    // Returns a copy made under the lock, so the caller can use it after the mutex is released.
    const auto first = [&] {
        std::lock_guard lock(heard.mutex);
        return heard.messages.empty() ? std::vector<unsigned char>() : heard.messages.front();
    };
    // The 0x7F is a third byte that a program change does not have. It is passed in to show that
    // it is cut off: just C0 05 may arrive.
    ASSERT_TRUE(retryUntil([&] { out.Send(i, 0xC0, 0x05, 0x7F); }, [&] { return !first().empty(); }, kHungMs));
    EXPECT_EQ(first(), (std::vector<unsigned char>{0xC0, 0x05}));
    synth.closePort();
}

}  // namespace
