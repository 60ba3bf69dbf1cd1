/*
 * Plays files, streams, line-in and silence through the application's playback calls on the null
 * device, then checks the samples, player fields, log text and saved settings they leave. The base
 * fixture writes the settings, waits for start-up and then records mixer 1 as interleaved stereo.
 * Audio time moves when a test calls advance, while the delayed clearing of a stopped item needs
 * real time, so several tests use both. Sound can be measured for players routed to mixer 1; a
 * test that measures a later stretch clears the recording first.
 */
#include "FakeInput.h"
#include "LoopbackServer.h"
#include "support/AppFixture.h"

#include "platform/audio/AudioLib.h"
#include "platform/sys/IniFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

using zaudio::Active;
zaudio::AudioLib& lib() { return zaudio::AudioLib::instance(); }

bool sox(const QStringList& args) { return QProcess::execute("sox", args) == 0; }

// Largest magnitude on either side from one frame number up to, but not including, another. Frame
// i sits at 2i and 2i + 1. An end past the recording is cut to what is there, and an empty range
// gives 0, just as silence does.
float peak(const std::vector<float>& s, size_t from, size_t to)
{
    float p = 0;
    to = std::min(to, s.size() / 2);
    for (size_t i = from; i < to; ++i)
        p = std::max(p, std::max(std::fabs(s[2 * i]), std::fabs(s[2 * i + 1])));
    return p;
}

size_t ms(int m) { return size_t(m) * 441 / 10; }

// The core started on the null device with the manual clock; mixer 1's output is recorded.
class EngineTest : public AppFixture {
protected:
    // An override has to call this one too, or the manual clock and the settings hook are left
    // out.
    void prepareFolder() override
    {
        lib().useManualClock(true);
        zsys::IniFile ini(folder.file("zorvane.ini"));
        settings(ini);
    }
    virtual void settings(zsys::IniFile&) {}

    void SetUp() override
    {
        AppFixture::SetUp();
        // The tap needs mixer 1's handle, so it is set once start-up has finished.
        ASSERT_TRUE(waitFor([] { return App->inited.load(); }));
        tapMixer(1, air);
    }
    // The app goes down first, while its capture factory is still in place. The factory is then
    // dropped because the library outlives the test, and the one from LineInTest points into that
    // fixture.
    void TearDown() override
    {
        AppFixture::TearDown();
        lib().setCaptureFactory(nullptr);
    }

    // Appends the output of mixer m to the vector, n frames as 2n floats at a time. The tap keeps
    // a reference, so the vector has to live as long as the tap does.
    void tapMixer(int m, std::vector<float>& into)
    {
        lib().mixerAddTap(App->bassMixers[size_t(m)].hStream,
                          [&into](const float* s, int n) { into.insert(into.end(), s, s + size_t(n) * 2); });
    }

    QString sine(const QString& name, double amp, double seconds, double freq = 1000)
    {
        const QString p = folder.file(name);
        EXPECT_TRUE(sox({"-n", "-r", "44100", "-c", "2", p, "synth", QString::number(seconds), "sine",
                         QString::number(freq), "vol", QString::number(amp)}));
        return p;
    }

    std::vector<float> air;
};

// The mixers are checked by log line, device and running state, the players by a fixed routing
// table: players 1, 2, 4, 5 and 6 go to mixer 1, the recorded one.
TEST_F(EngineTest, StartUpLogsTheDevicesAndStartsThreeMixers)
{
    const QString log = logText();
    EXPECT_TRUE(log.contains("BASS.DLL version 2.4 516"));
    EXPECT_TRUE(log.contains("initBass: output device 0   No sound"));
    for (int m = 0; m < 3; ++m) {
        EXPECT_TRUE(log.contains(QString("Стартовал микшер %1 на карте 0").arg(m))) << m;
        EXPECT_EQ(App->bassMixers[size_t(m)].playDevice, 0);
        EXPECT_EQ(lib().channelIsActive(App->bassMixers[size_t(m)].hStream), Active::Playing);
    }
    EXPECT_FALSE(log.contains("отсутствуют звуковые карты"));
    const int mixers[8] = {0, 1, 1, 0, 1, 1, 1, 2};
    for (int p = 0; p < 8; ++p) {
        EXPECT_EQ(App->bassPlayers[size_t(p)].mixerIdx, mixers[p]);
        EXPECT_EQ(App->bassPlayers[size_t(p)].playDevice, -1);
        EXPECT_EQ(App->bassPlayers[size_t(p)].recordDevice, -1);  // line-in is off
    }
    EXPECT_EQ(lib().getConfig(zaudio::CONFIG_GVOL_STREAM), 9000);
    EXPECT_FLOAT_EQ(App->bassMasterVolume, 0.9f);
}

// Until a volume is set the file is heard at its own amplitude, without mixer 1's factor. After
// that the factor counts: 0.5 in the file x 0.5 asked x 0.8 = 0.2.
TEST_F(EngineTest, FilePlaysAtVolumeOneUntilAVolumeIsSet)
{
    const QString f = sine("a.wav", 0.5, 2);
    EXPECT_EQ(App->bassPlay(1, f, 77), "");
    const TPlayer& p = App->bassPlayers[1];
    EXPECT_EQ(p.ID, 77);
    EXPECT_FALSE(p.lineIn);
    EXPECT_FALSE(p.silence);
    EXPECT_DOUBLE_EQ(p.startedDateTime, zsys::Clock::nowDays());
    EXPECT_TRUE(App->bassIsPlay(1));
    EXPECT_TRUE(logText().contains("bassPlay: Играем[1] в микшер 1 " + f));
    lib().advance(100);
    EXPECT_NEAR(peak(air, ms(20), ms(100)), 0.5, 0.01);

    App->bassSetVol(1, 0.5f, 0);  // x mixer1Volume 0.8
    air.clear();
    lib().advance(100);
    EXPECT_NEAR(peak(air, 0, ms(100)), 0.2, 0.01);
    EXPECT_FLOAT_EQ(p.volume, 0.5f);
    EXPECT_FLOAT_EQ(p.volumeOrig, 0.5f);
    App->bassSetVol(1, 1.0f, 0);
    EXPECT_FLOAT_EQ(p.volumeOrig, 0.5f);  // only the first volume after a start

    // the end: the mixer frees the channel, the item stays but no longer plays
    lib().advance(2000);
    // By now 100 + 100 + 2000 ms have been rendered, more than the 2 s of the file.
    EXPECT_FALSE(App->bassIsPlay(1));
    EXPECT_EQ(p.filename, f);
}

// A failed start returns a text for the user and logs the detail. It stores the new file name but
// leaves the earlier ID 5, so the two fields then belong to different items.
TEST_F(EngineTest, FailedStartsLeaveTheUserTextAndTheLogLine)
{
    App->bassPlayers[1].ID = 5;
    const QString missing = folder.file("missing.mp3");
    EXPECT_EQ(App->bassPlay(1, missing, 9), "Не работает карта воспроизведения");
    EXPECT_TRUE(logText().contains("bassPlay: can't create play, error 2, file " + missing));
    EXPECT_FALSE(App->bassIsPlay(1));
    EXPECT_EQ(App->bassPlayers[1].ID, 5);
    EXPECT_EQ(App->bassPlayers[1].filename, missing);

    EXPECT_EQ(App->bassPlay(2, "linein", 3), "Не включен Line In! Включите в настройках аудиотракта!");
    EXPECT_TRUE(logText().contains("bassPlay: can't create record device -1! err "));
    EXPECT_FALSE(App->bassIsPlay(2));
}

TEST_F(EngineTest, ANewStartCutsTheOldItemAtOnce)
{
    App->bassPlay(1, sine("a.wav", 0.5, 2), 1);
    const uint32_t old = App->bassPlayers[1].hStream;
    lib().advance(50);
    App->bassPlay(1, sine("b.wav", 0.25, 2), 2);
    EXPECT_EQ(lib().channelIsActive(old), Active::Stopped);
    // A stopped channel and a freed one both read as Stopped; the error code tells them apart, so
    // it is read before any other library call.
    EXPECT_EQ(lib().errorGetCode(), zaudio::ERR_HANDLE);  // freed
    air.clear();
    lib().advance(100);
    EXPECT_NEAR(peak(air, ms(10), ms(100)), 0.25, 0.01);
}

TEST_F(EngineTest, StopFadesOutThenClearsTheItem)
{
    const QString f = sine("a.wav", 0.5, 5);
    App->bassPlay(2, f, 42);
    App->bassSetVol(2, 1.0f, 0);  // 0.8 on air
    lib().advance(100);
    air.clear();
    App->bassStop(2, 400);
    EXPECT_TRUE(lib().channelIsSliding(App->bassPlayers[2].hStream));
    lib().advance(500);
    // The peaks follow a line from 0.5 x 0.8 = 0.4 down to zero, so the window at 200 ms expects
    // 0.2. Inside 20 ms the gain falls by 0.02, which the tolerance of 0.03 covers.
    for (int t = 0; t + 20 <= 400; t += 40)
        EXPECT_NEAR(peak(air, ms(t), ms(t + 20)), 0.4 * (1.0 - t / 400.0), 0.03) << t;
    EXPECT_LT(peak(air, ms(400), ms(500)), 1e-6);
    EXPECT_FALSE(App->bassIsPlay(2));
    EXPECT_EQ(App->bassPlayers[2].filename, f);  // cleared only after fadeOut + 50 ms
    // Rendering 500 ms of audio did not clear the item, so the test has to wait in real time.
    ASSERT_TRUE(waitFor([] { return App->bassPlayers[2].filename.isEmpty(); }));
    EXPECT_EQ(App->bassPlayers[2].ID, 0);
    EXPECT_TRUE(logText().contains("bassStop: Стопаем[2] " + f));
}

TEST_F(EngineTest, AStartDuringTheFadeKeepsItsItem)
{
    const QString a = sine("a.wav", 0.5, 5), b = sine("b.wav", 0.5, 5);
    struct Case {
        QString second;
        int id;
    } cases[] = {{b, 2}, {a, 1}};  // another item, and the same item started again
    // The second case repeats the name and the ID of the stopped item, so comparing those two
    // cannot tell the new start from the old one.
    for (const Case& c : cases) {
        App->bassPlay(5, a, 1);
        App->bassStop(5, 100);
        App->bassPlay(5, c.second, c.id);
        QElapsedTimer t;
        t.start();
        // These 400 ms of real time go past the clearing due 150 ms after the stop. The audio
        // clock stands still meanwhile, so the file cannot run out.
        while (t.elapsed() < 400)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(App->bassPlayers[5].filename, c.second);
        EXPECT_EQ(App->bassPlayers[5].ID, c.id);
        EXPECT_TRUE(App->bassIsPlay(5));
    }
    // stopping an idle player only clears, later
    App->bassStopPlayers(5);
    App->bassStop(5, 0);
    ASSERT_TRUE(waitFor([] { return App->bassPlayers[5].filename.isEmpty(); }));
}

// The volume is read from the channel, so players outside the recorded mixer are covered too.
// Players 0 and 3 are muted, 1, 2, 4 and 5 are scaled by 0.8 (0.25 becomes 0.2), and 6 and 7 take
// the value as asked, even 1.5.
TEST_F(EngineTest, VolumeRulesPerPlayer)
{
    // outputAudio2 is off here: the preview players stay silent whatever is asked
    const QString f = sine("a.wav", 0.5, 5);
    const struct {
        int player;
        float asked, effective;
    } cases[] = {{0, 1.0f, 0.0f}, {3, 0.7f, 0.0f}, {1, 0.5f, 0.4f}, {2, 1.0f, 0.8f}, {4, 1.0f, 0.8f},
                 {5, 0.25f, 0.2f}, {6, 0.5f, 0.5f}, {7, 1.5f, 1.5f}};
    for (const auto& c : cases) {
        ASSERT_EQ(App->bassPlay(c.player, f, 1), "");
        App->bassSetVol(c.player, c.asked, 0);
        float v = -1;
        ASSERT_TRUE(lib().channelGetVolume(App->bassPlayers[size_t(c.player)].hStream, v));
        EXPECT_FLOAT_EQ(v, c.effective) << c.player;
    }
    // a fade-in starts from silence
    App->bassSetVol(6, 1.0f, 200);
    float v = -1;
    lib().channelGetVolume(App->bassPlayers[6].hStream, v);
    EXPECT_FLOAT_EQ(v, 0.f);
    EXPECT_TRUE(lib().channelIsSliding(App->bassPlayers[6].hStream));
    lib().advance(250);
    lib().channelGetVolume(App->bassPlayers[6].hStream, v);
    EXPECT_FLOAT_EQ(v, 1.f);
}

TEST_F(EngineTest, MasterAndDeviceVolumeAreWrittenOnceStarted)
{
    App->bassSetMasterVol(0.5);
    EXPECT_EQ(lib().getConfig(zaudio::CONFIG_GVOL_STREAM), 5000);
    EXPECT_DOUBLE_EQ(App->Ini->readFloat("audio", "masterVolume", 0), 0.5);
    App->bassSetWindowsVol(0.3);
    // getVolume takes no device, so the mixer's device is made current first.
    lib().setDevice(App->bassMixers[1].playDevice);
    EXPECT_FLOAT_EQ(lib().getVolume(), 0.3f);
    EXPECT_DOUBLE_EQ(App->Ini->readFloat("audio", "windowsVolume", 0), 0.3);
}

// With no channel to ask, the item has to count as playing by the player's own record, and it goes
// on doing so after the stop until the delayed clearing.
TEST_F(EngineTest, SilenceItemPlaysWithoutAChannel)
{
    EXPECT_EQ(App->bassPlay(4, "silence", -1), "");
    EXPECT_TRUE(App->bassPlayers[4].silence);
    EXPECT_TRUE(App->bassIsPlay(4));
    App->bassSetVol(4, 1.0f, 100);  // nothing to fade: harmless
    App->bassStop(4, 100);
    EXPECT_TRUE(App->bassIsPlay(4));
    ASSERT_TRUE(waitFor([] { return !App->bassIsPlay(4); }));
}

TEST_F(EngineTest, ShortSoundsPlayOnThePreviewPlayer)
{
    QDir().mkpath(folder.file("mp3/beeps"));
    EXPECT_TRUE(QDir(folder.file("mp3/beeps")).exists());
    // no greeting file: nothing plays
    App->welcomeBeep();
    EXPECT_TRUE(App->bassPlayers[0].filename.isEmpty());

    for (const QString& name : QDir(ZRV_BEEPS).entryList({"*.mp3"}))
        QFile::copy(QString(ZRV_BEEPS) + "/" + name, folder.file("mp3/beeps/") + name);
    QFile::copy(QString(ZRV_BEEPS) + "/metronom.mp3", folder.file("mp3/beeps/other.mp3"));
    App->welcomeBeep();
    EXPECT_TRUE(QFileInfo(App->bassPlayers[0].filename).fileName().startsWith("zdbeep"));
    EXPECT_EQ(App->bassPlayers[0].ID, -1);
    EXPECT_TRUE(App->bassIsPlay(0));

    App->Ini->writeFloat("audio", "metronomVol", 0.4);
    // The log keeps growing, so the check below looks just at the text added by the tick.
    const QString before = logText();
    App->metronom();
    EXPECT_TRUE(App->bassPlayers[0].filename.endsWith("/metronom.mp3"));
    EXPECT_FLOAT_EQ(App->bassPlayers[0].volume, 0.4f);
    EXPECT_FALSE(logText().mid(before.size()).contains("Играем"));  // ticks are not logged
    App->trumpet();
    EXPECT_TRUE(App->bassPlayers[0].filename.endsWith("/trumpet.mp3"));
    EXPECT_TRUE(logText().contains("bassPlay: Играем[0] в микшер 0 "));
    EXPECT_TRUE(App->bassIsPlay(0));
}

TEST_F(EngineTest, StopPlayersWithMinusOneReleasesEverything)
{
    App->bassPlay(1, sine("a.wav", 0.5, 2), 1);
    const uint32_t stream = App->bassPlayers[1].hStream;
    const uint32_t mixer = App->bassMixers[1].hStream;
    App->bassStopPlayers(-1);
    EXPECT_EQ(lib().channelIsActive(stream), Active::Stopped);
    EXPECT_EQ(lib().channelIsActive(mixer), Active::Stopped);
    zaudio::DeviceInfo info;
    ASSERT_TRUE(lib().getDeviceInfo(0, info));
    EXPECT_FALSE(info.inited);
    // and a new start brings it all back
    App->bassInit(255);
    // The handle is read again from App, since the saved one belongs to the released mixer.
    EXPECT_EQ(lib().channelIsActive(App->bassMixers[1].hStream), Active::Playing);
}

// The mp3 is served from memory by a local server. A stream is flagged lineIn like a line-in item,
// but its sound channel is hStream, not hRecord.
TEST_F(EngineTest, InternetStreams)
{
    const QString wav = sine("s.wav", 0.5, 4);
    const QString mp3 = folder.file("s.mp3");
    ASSERT_TRUE(sox({wav, mp3}));
    QFile f(mp3);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    zaudio::test::LoopbackServer server(std::string(bytes.constData(), size_t(bytes.size())));
    ASSERT_GT(server.port(), 0);

    const QString good = QString::fromStdString(server.url("http", "/full.mp3"));
    EXPECT_EQ(App->bassPlay(1, good, 3), "");
    EXPECT_TRUE(App->bassPlayers[1].lineIn);
    EXPECT_EQ(App->bassPlayers[1].soundChannel(), App->bassPlayers[1].hStream);
    QElapsedTimer t;
    t.start();
    // Data arrives in real time while audio moves by advance, so a turn waits 5 ms and renders 10.
    // If no tone comes, the time limit ends the loop and the next check fails.
    while (peak(air, 0, air.size() / 2) < 0.4f && t.elapsed() < kHungMs) {
        QThread::msleep(5);
        lib().advance(10);
    }
    EXPECT_NEAR(peak(air, 0, air.size() / 2), 0.5, 0.05);

    const struct {
        std::string url;
        const char* error;
    } cases[] = {
        {server.url("https", "/full.mp3"), "Поток не открывается попробуйте http"},
        {server.url("http", "/missing.mp3"), "Поток не открывается"},
        {"http//127.0.0.1/x.mp3", "URL некорректный"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(App->bassPlay(2, QString::fromStdString(c.url), 4), QString::fromUtf8(c.error)) << c.url;
        EXPECT_TRUE(logText().contains(QString("bassPlay: ") + QString::fromUtf8(c.error)));
        EXPECT_FALSE(App->bassIsPlay(2));
    }
}

class LineInTest : public EngineTest {
protected:
    void prepareFolder() override
    {
        // The fake gets the address of input and fills it in when capture starts. It is installed
        // before the base prepares the rest, so start-up already finds it.
        lib().setCaptureFactory([this](int) { return std::make_unique<zaudio::test::FakeInput>(&input); });
        EngineTest::prepareFolder();
    }
    void settings(zsys::IniFile& ini) override
    {
        ini.writeBool("air", "lineinEnabled", true);
        ini.writeFloat("audio", "lineinLevel", 0.5);
    }
    std::function<void(const float*, int)> input;
};

TEST_F(LineInTest, LineInPlaysThroughTheRecordingChannel)
{
    for (int p : {0, 1, 2, 7})
        EXPECT_EQ(App->bassPlayers[size_t(p)].recordDevice, 0) << p;
    EXPECT_EQ(App->bassPlayers[3].recordDevice, -1);
    EXPECT_EQ(App->bassPlay(1, "linein", 8), "");
    const TPlayer& p = App->bassPlayers[1];
    EXPECT_TRUE(p.lineIn);
    EXPECT_NE(p.hRecord, 0u);
    EXPECT_EQ(p.soundChannel(), p.hRecord);
    EXPECT_TRUE(App->bassIsPlay(1));
    ASSERT_TRUE(input);
    std::vector<float> block(size_t(441) * 2 * 5, 0.8f);
    input(block.data(), 441 * 5);
    lib().advance(50);
    // 0.8 fed x 0.5 input level = 0.4. No volume has been set since the start, so mixer 1's factor
    // is not in it; with it the peak would be 0.32.
    EXPECT_NEAR(peak(air, 0, ms(50)), 0.4, 0.001);  // at the input level 0.5
    App->bassStopPlayers(1);
    EXPECT_FALSE(App->bassIsPlay(1));
}

}  // namespace
