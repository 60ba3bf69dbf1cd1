// Ducking on air, rendered on the null device with the manual clock: the decks dip to 0.3 of the
// volume bassSetVol gave them while an announcement speaks, and come back to it after.
#include "speech/FakeSpeechEngine.h"
#include "support/AppFixture.h"

#include "platform/audio/AudioLib.h"
#include "platform/sys/IniFile.h"

#include <QFileInfo>
#include <QProcess>

#include <cmath>

namespace zspeech::test {
namespace {

// Plays a 1000 Hz tone on the decks, speaks over it and measures the music, either from samples
// tapped off mixer 1 or from a channel's current volume. Audio time moves as the tests call
// advance, so a slide can be examined at a chosen millisecond. Setup first has the announcement
// synthesised into the cache; speak then answers 1 and starts it at once instead of ordering it.
zaudio::AudioLib& lib() { return zaudio::AudioLib::instance(); }

constexpr double kAmp = 0.5;  // the tone's amplitude A
// Setup caches exactly this text; another one would be ordered rather than played.
const QString kText = QStringLiteral("Внимание");

class DuckingTest : public AppFixture {
protected:
    void prepareFolder() override
    {
        lib().useManualClock(true);
        zsys::IniFile ini(folder.file("zorvane.ini"));
        ini.writeBool("audio", "mp3Compressor", false);
        ini.writeBool("air", "ttsImprove", false);
        // A deck asked for 1.0 therefore plays at 0.8, and ducked at 0.3 x 0.8 = 0.24, the two
        // levels the tests look for.
        ini.writeFloat("audio", "mixer1", 0.8);
        ini.writeFloat("audio", "ttsVolume", 0.8);
    }
    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_TRUE(waitFor([] { return App->inited.load(); }));
        // The tap counts n in frames of two floats, hence the doubling.
        lib().mixerAddTap(App->bassMixers[1].hStream, [this](const float* s, int n) { out.insert(out.end(), s, s + size_t(n) * 2); });
        fake->seconds = 1.0;  // a silent voice: what comes out is the music alone
        App->setSpeechEngine(fake);
        App->Ini->writeInteger(QStringLiteral("tts"), QStringLiteral("currentVoice"), -1);
        App->setupTTSvoices();
        ASSERT_EQ(App->speak(false, 0, kText, false, true), 2);
        ASSERT_TRUE(waitFor([] { return QFileInfo::exists(App->ttsFileName(kText)); }));
        tone = folder.file("tone.wav");
        // Twenty seconds outlast the longest test, which advances 3.7 s, so a falling level cannot
        // be the tone running out.
        ASSERT_EQ(QProcess::execute("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "20", "sine", "1000", "vol",
                                            QString::number(kAmp)}),
                  0);
    }
    void startDeck(int p)
    {
        ASSERT_EQ(App->bassPlay(p, tone, p), QString());
        App->bassSetVol(p, 1.0f, 0);
    }
    // Peak-normalised level of the last ms of mixer 1's output: RMS x sqrt 2 / A (1000 Hz: whole cycles).
    double level(int ms) const
    {
        // 44.1 frames per ms in whole numbers: 100 ms is 4410 frames. At least ms must have been
        // rendered before, or frames - n would wrap around.
        const size_t n = size_t(ms) * 441 / 10;
        const size_t frames = out.size() / 2;
        double sum = 0;
        for (size_t i = frames - n; i < frames; ++i)
            sum += double(out[i * 2]) * out[i * 2];
        // A sine's RMS is its peak over sqrt 2. At volume 0.24 the peak is 0.5 x 0.24 = 0.12, and
        // dividing by A gives 0.24 back.
        return std::sqrt(sum / double(n)) * std::sqrt(2.0) / kAmp;
    }
    float volume(int p) const
    {
        float v = -1;
        lib().channelGetVolume(App->bassPlayers[size_t(p)].hStream, v);
        return v;
    }

    std::shared_ptr<FakeSpeechEngine> fake = std::make_shared<FakeSpeechEngine>();
    std::vector<float> out;
    QString tone;
};

TEST_F(DuckingTest, TheMusicDipsTo30PercentUnderTheVoiceAndComesBackToItsOwnLevel)
{
    startDeck(1);
    lib().advance(300);
    EXPECT_NEAR(level(100), 0.8, 0.008);

    EXPECT_EQ(App->speak(false, 0, kText), 1);
    lib().advance(400);
    EXPECT_NEAR(level(100), 0.24, 0.005);
    EXPECT_EQ(App->bassPlayers[4].filename, App->ttsFileName(kText));

    // the voice ends after 1 s; 500 ms later the deck is back where bassSetVol put it
    lib().advance(600 + 500 + 20);
    // 400 ms of the voice had passed: 600 more end it, 500 bring the deck back, and the last 20
    // fill the window measured here.
    EXPECT_NEAR(level(20), 0.8, 0.008);
    EXPECT_FALSE(lib().channelIsSliding(App->bassPlayers[1].hStream));
    lib().advance(500);
    EXPECT_NEAR(level(100), 0.8, 0.008);
}

TEST_F(DuckingTest, ADeckFadingOutAtTheEndKeepsItsFadeAndTheOtherComesBack)
{
    startDeck(1);
    startDeck(2);
    lib().advance(100);
    EXPECT_EQ(App->speak(false, 0, kText), 1);
    lib().advance(400);
    EXPECT_NEAR(volume(1), 0.24, 0.001);
    EXPECT_NEAR(volume(2), 0.24, 0.001);

    App->bassStop(2, 3000);
    lib().advance(600 + 600);
    EXPECT_NEAR(volume(1), 0.8, 0.001);
    // A straight 3 s fade from 0.24 stands near 0.144 after 1.2 s, whereas a deck brought back
    // would be at 0.8.
    EXPECT_LT(volume(2), 0.2);
    EXPECT_TRUE(lib().channelIsSliding(App->bassPlayers[2].hStream));
    lib().advance(2000);
    EXPECT_EQ(lib().channelIsActive(App->bassPlayers[2].hStream), zaudio::Active::Stopped);
    EXPECT_NEAR(volume(1), 0.8, 0.001);
}

TEST_F(DuckingTest, AFadeThatBeganBeforeTheVoiceIsLeftToFinish)
{
    startDeck(1);
    startDeck(2);
    lib().advance(100);
    App->bassStop(2, 1500);
    lib().advance(100);
    EXPECT_EQ(App->speak(false, 0, kText), 1);
    lib().advance(1000 + 600);
    // The fade has had 100 + 1600 ms for its 1500, so it is over, and the voice's end did not lift
    // the deck again.
    EXPECT_EQ(lib().channelIsActive(App->bassPlayers[2].hStream), zaudio::Active::Stopped);
    EXPECT_NEAR(volume(1), 0.8, 0.001);
}

TEST_F(DuckingTest, ASecondAnnouncementOverTheFirstStillBringsTheMusicBack)
{
    startDeck(1);
    lib().advance(100);
    EXPECT_EQ(App->speak(false, 0, kText), 1);
    lib().advance(100);  // still sliding down when the next one cuts it
    // The deck is part way down here. Taking that volume as the one to return to would leave the
    // music too quiet afterwards.
    EXPECT_EQ(App->speak(false, 0, kText), 1);
    lib().advance(500);
    EXPECT_NEAR(level(100), 0.24, 0.005);
    lib().advance(500 + 600);
    EXPECT_NEAR(level(50), 0.8, 0.008);
}

TEST_F(DuckingTest, APreviewNeverDucks)
{
    startDeck(1);
    lib().advance(200);
    EXPECT_EQ(App->speak(true, 0, kText), 1);
    EXPECT_EQ(App->bassPlayers[3].filename, App->ttsFileName(kText));
    lib().advance(500);
    EXPECT_NEAR(level(100), 0.8, 0.008);
    EXPECT_NEAR(volume(1), 0.8, 0.001);
}

TEST_F(DuckingTest, ASpeechThatCannotStartLeavesTheMusicAlone)
{
    startDeck(1);
    lib().advance(200);
    QFile broken(App->ttsFileName(kText));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("not a sound");
    broken.close();
    // The cached file is found by its name, so speak still answers 1; the failure shows in player
    // 4's error.
    EXPECT_EQ(App->speak(false, 0, kText), 1);
    EXPECT_FALSE(App->bassPlayers[4].error.isEmpty());
    lib().advance(500);
    EXPECT_NEAR(volume(1), 0.8, 0.001);
}

}  // namespace
}  // namespace zspeech::test
