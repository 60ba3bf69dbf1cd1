// Relays made with sox reach the detector through the library's own path: the line input (a fake
// capture) on player 7, mixer 2 with the DTMF channel treatment, and bassUpdateDTMF every 10 ms of
// audio on the manual clock.
#include "dtmf/RelayFiles.h"
#include "support/NullDeviceApp.h"

#include <QFileInfo>


namespace {

class Relay : public NullDeviceApp {
protected:
    void SetUp() override
    {
        NullDeviceApp::SetUp();
        App->alarmPlayButtonHook = [this](int reason) { calls.push_back(reason); };
    }
    relay::RelayFiles files{folder.file("")};

    void startRelay(int treatment, const QString& codes, int len)
    {
        App->Ini->writeInteger("audio", "dtmfSubtractCase", treatment);
        App->Ini->writeString("audio", "dtmfAdIn", codes);
        App->Ini->writeInteger("audio", "dtmfAdInLength", len);
        App->Ini->writeInteger("audio", "dtmfAdInLengthMax", len);
        ASSERT_EQ(App->bassPlay(7, "linein", 1), "");
    }

    // Plays the file into the line input, 10 ms per step; a stall skips the detector's steps for a
    // while after stallAtMs, as a busy main thread would.
    void play(const QString& file, int stallAtMs = -1, int stallMs = 0)
    {
        zaudio::AudioLib decoder;
        const zaudio::HCHANNEL h = decoder.streamCreateFile(file.toStdString());
        ASSERT_NE(h, 0u);
        std::vector<float> buf(441 * 2);
        for (int t = 0;; t += 10) {
            const int n = decoder.channelGetData(h, buf.data(), 441);
            if (n <= 0)
                break;
            std::fill(buf.begin() + n * 2, buf.end(), 0.f);
            feed(buf.data(), 441);
            if (stallAtMs >= 0 && t >= stallAtMs && t < stallAtMs + stallMs)
                continue;
            App->bassUpdateDTMF();
        }
        decoder.streamFree(h);
    }

    int matchesLogged(const QString& line) { return int(logText().count(line)); }

    std::vector<int> calls;
};

struct Timing {
    int toneMs, gapMs;
};
struct Scene {
    const char* name;
    int treatment;    // 0: (R - L) / 2, keys on the left; 1: the sum, keys in the centre
    double noiseDb;   // tones above the noise
    bool programme;   // centred programme under the keys
};

class RelayCodes : public Relay, public ::testing::WithParamInterface<std::tuple<Timing, Scene>> {};

TEST_P(RelayCodes, EveryCodeMatchesExactlyOnce)
{
    const auto [timing, scene] = GetParam();
    // two sines of 0.25 each: the keys' RMS is 0.25
    const double noiseRms = 0.25 * std::pow(10.0, -scene.noiseDb / 20);
    QStringList background = {files.noise("noise", noiseRms, 3)};
    if (scene.programme)
        background << files.programme("prog", 10);
    const QString bg = files.mix("bg", background);

    int expected = 0;
    for (const QString code : {"123", "ABCD", "159D", "*0#"}) {
        SCOPED_TRACE(code.toStdString());
        const QString name = QString("relay_%1").arg(expected);
        const QString relay =
            files.mix(name, {bg, files.keys(name + "_keys", code, timing.toneMs, timing.gapMs, scene.treatment == 0)});
        startRelay(scene.treatment, code, int(code.size()));
        play(relay);
        ++expected;
        EXPECT_EQ(int(calls.size()), expected);
        EXPECT_EQ(matchesLogged("LogDTMF: " + code + " ===> " + code + " "), 1);
    }
    for (int reason : calls)
        EXPECT_EQ(reason, 1);
}

const Timing kTimings[] = {{40, 40}, {50, 50}, {70, 70}, {100, 100}};
const Scene kScenes[] = {
    {"ProgrammeAndNoise20dBUnder", 0, 20, true},
    {"ProgrammeAndNoise10dBUnder", 0, 10, true},
    {"SummedInWhiteNoiseAt6dB", 1, 6, false},
};

INSTANTIATE_TEST_SUITE_P(Relays, RelayCodes, ::testing::Combine(::testing::ValuesIn(kTimings), ::testing::ValuesIn(kScenes)),
                         [](const auto& i) {
                             const Timing t = std::get<0>(i.param);
                             return std::string(std::get<1>(i.param).name) + "_" + std::to_string(t.toneMs) + "ms";
                         });

TEST_F(Relay, AStallInTheMiddleOfACodeStillMatches)
{
    const QString bg = files.mix("bg", {files.noise("noise", 0.025, 3), files.programme("prog", 10)});
    const QString relay = files.mix("relay", {bg, files.keys("keys", "ABCD", 70, 70, true)});
    startRelay(0, "ABCD", 4);
    // the second key starts at 0.44 s: the step after 0.45 s comes 150 ms late
    play(relay, 450, 150);
    EXPECT_EQ(calls, std::vector<int>{1});
    EXPECT_EQ(matchesLogged("LogDTMF: ABCD ===> ABCD "), 1);
}

TEST_F(Relay, FiveMinutesOfProgrammeAloneMatchNothing)
{
    const QString prog = files.programme("prog", 300);
    ASSERT_NEAR(QFileInfo(prog).size(), 300 * 44100 * 4, 44100 * 4);
    for (int treatment : {1, 0}) {
        startRelay(treatment, "123,ABCD,159D,*0#,ABC,BCD", 3);
        App->Ini->writeInteger("audio", "dtmfAdInLengthMax", 4);
        play(prog);
        EXPECT_TRUE(calls.empty()) << "treatment " << treatment;
    }
    EXPECT_FALSE(logText().contains("===>"));
}

}  // namespace
