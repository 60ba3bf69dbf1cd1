// The level meters, the deck spectrum and the steady-tone check of the core on the null device.
#include "support/NullDeviceApp.h"

#include "core/LevelMeters.h"

#include <QFile>

namespace {

// The cases pin the rounding and the tie. A lower reading leaves 95 percent of the stored value,
// cut to a whole number: 19 gives 18.05, so 18, and 1 gives 0, so a level does reach zero. A
// reading equal to the stored one does not hold it: 100 against 100 falls to 95.
TEST(PeakHold, FallsByFivePercentAfterAPeakAndTakesAnyHigherReading)
{
    struct Case {
        uint32_t stored, measured, expected;
    } const cases[] = {
        {0, 0, 0},          {0, 100, 100},     {100, 100, 95},  {1000, 500, 950}, {500, 1000, 1000},
        {19, 0, 18},        {1, 0, 0},         {32768, 0, 31129}, {32768, 32768, 31129}, {20, 19, 19},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zcore::peakHold(c.stored, c.measured), c.expected) << c.stored << " " << c.measured;
}

class LevelMeters : public NullDeviceApp {
protected:
    // Clears the held peaks so that the next update shows the present reading. Without it, a
    // stored 10000 against a measured 5000 would read 9500 and hide a halved volume.
    void zeroLevels()
    {
        App->bassRmsLeftPreview = App->bassRmsRightPreview = App->bassRmsLeftAir = App->bassRmsRightAir = 0;
    }
    // A steady sine on the line input: frames of a tone at freq with the level amp, phase kept.
    void feedTone(double freq, double amp, int frames)
    {
        // Two floats per frame, left then right, both with the same sample.
        std::vector<float> b(size_t(frames) * 2);
        for (int i = 0; i < frames; ++i, ++phase_) {
            const float v = float(amp * std::sin(2 * M_PI * freq * double(phase_) / 44100.0));
            b[size_t(i) * 2] = v;
            b[size_t(i) * 2 + 1] = v;
        }
        feed(b.data(), frames);
    }
    // Counts frames across calls, so consecutive blocks join without a jump; a jump would spread
    // the tone over other bins.
    int64_t phase_ = 0;
};

// The same tone plays on deck 1 for the air and on deck 0 for the preview, and is read at full and
// at half master volume. The levels are zeroed before both readings, and the 2 percent margin is
// taken from the full-volume reading.
TEST_F(LevelMeters, MasterVolumeHalvesTheAirLevelsButNotThePreview)
{
    const QString tone = soxFile("tone.wav", {"synth", "3", "sine", "1000", "vol", "0.5"});
    ASSERT_EQ(App->bassPlay(1, tone, 5), "");
    ASSERT_EQ(App->bassPlay(0, tone, -1), "");
    App->previewLineOutEnabled = 1;
    App->bassSetVol(1, 1, 0);
    App->bassSetVol(0, 1, 0);

    App->bassSetMasterVol(1.0);
    lib().advance(200);
    zeroLevels();
    App->bassUpdateRMS();
    const uint32_t airL = App->bassRmsLeftAir, airR = App->bassRmsRightAir, prevL = App->bassRmsLeftPreview;
    EXPECT_GT(airL, 5000u);
    EXPECT_GT(prevL, 5000u);

    App->bassSetMasterVol(0.5);
    lib().advance(200);
    zeroLevels();
    App->bassUpdateRMS();
    EXPECT_NEAR(double(App->bassRmsLeftAir), airL / 2.0, airL * 0.02);
    EXPECT_NEAR(double(App->bassRmsRightAir), airR / 2.0, airR * 0.02);
    EXPECT_NEAR(double(App->bassRmsLeftPreview), double(prevL), prevL * 0.02);
}

TEST_F(LevelMeters, TheSpectrumComesFromTheDeckThatPlaysMusicNotFromSilence)
{
    const QString tone = soxFile("tone.wav", {"synth", "3", "sine", "1000", "vol", "0.5"});
    ASSERT_EQ(App->bassPlay(1, "silence", 5), "");
    ASSERT_EQ(App->bassPlay(2, tone, 6), "");
    lib().advance(200);
    App->bassUpdateRMS();

    const auto& fft = App->bassPlayers[2].FFTData;
    // 1000 Hz lies in bin 23 of 1024 points; left at even places, right at odd ones
    const int bin = int(std::lround(1000.0 * 1024 / 44100));
    EXPECT_GT(fft[size_t(2 * bin)], 0.2f);
    EXPECT_GT(fft[size_t(2 * bin + 1)], 0.2f);
    EXPECT_LT(fft[size_t(2 * (bin + 10))], 0.01f);
    // ASSERT stops at the first value that is not zero, where EXPECT could report every place of
    // the array.
    for (float v : App->bassPlayers[1].FFTData)
        ASSERT_EQ(v, 0.f);
}

TEST_F(LevelMeters, WithNoDeckPlayingTheLevelsDecayToZeroAndTheSpectraStay)
{
    App->bassRmsLeftPreview = 32768;
    App->bassRmsRightPreview = 1000;
    App->bassRmsLeftAir = 20000;
    App->bassRmsRightAir = 7;
    // Marker values: with no deck playing they must come through the updates unchanged, even with
    // the tone check switched on.
    for (TPlayer* p : {&App->bassPlayers[1], &App->bassPlayers[2]}) {
        p->FFTData.fill(0.25f);
        p->DCFreqIdx = 17;
    }
    App->doDCdetection = true;
    uint32_t last = App->bassRmsLeftPreview;
    // Enough rounds for the loudest start: at 5 percent a time 32768 drops below 20 within 145
    // updates, and from there the cut to whole numbers takes off one per update, so about 164
    // reach zero. The comparison allows equality because the level then rests at 0.
    for (int i = 0; i < 250; ++i) {
        lib().advance(50);
        App->bassUpdateRMS();
        EXPECT_LE(App->bassRmsLeftPreview, last);
        last = App->bassRmsLeftPreview;
    }
    EXPECT_EQ(App->bassRmsLeftPreview, 0u);
    EXPECT_EQ(App->bassRmsRightPreview, 0u);
    EXPECT_EQ(App->bassRmsLeftAir, 0u);
    EXPECT_EQ(App->bassRmsRightAir, 0u);
    for (TPlayer* p : {&App->bassPlayers[1], &App->bassPlayers[2]}) {
        EXPECT_EQ(p->FFTData[100], 0.25f);
        EXPECT_EQ(p->DCFreqIdx, 17);
    }
}

// The parameter is the bin number the tone is placed in.
class SteadyTone : public LevelMeters, public ::testing::WithParamInterface<int> {};

TEST_P(SteadyTone, ASteadyToneOnTheLineInputIsFoundInItsBinFromTheSecondFrame)
{
    const int k = GetParam();
    App->doDCdetection = true;
    ASSERT_EQ(App->bassPlay(1, "linein", 8), "");
    for (int frame = 1; frame <= 30; ++frame) {
        // k x 44100 / 1024 is the exact centre of bin k, about 1981 Hz for 46, so whole cycles fit
        // the 1024 points and the energy stays around that bin.
        feedTone(k * 44100.0 / 1024, 0.5, int(ms(50)));
        App->bassUpdateRMS();
        // By the sum worked out below, the bin holds 0.475 after one frame and about 1.4 after
        // two; the tone must be reported from the second on and stay reported.
        if (frame == 1)
            EXPECT_EQ(App->bassPlayers[1].DCFreqIdx, 0);
        else
            ASSERT_EQ(App->bassPlayers[1].DCFreqIdx, k) << "frame " << frame;
    }
    // the first frame adds 1 - 0.5, every later one almost 1; it heads for 19, the fixed point of (a + 1) x 0.95
    double a = 0.5 * 0.95;
    // Repeats the accumulator's arithmetic: 0.475, then 1.475 x 0.95 = 1.401, and about 14.8 after
    // 30 frames, still short of 19.
    for (int frame = 2; frame <= 30; ++frame)
        a = (a + 1) * 0.95;
    EXPECT_NEAR(App->bassPlayers[1].FFTDCaccumulator[size_t(k)], a, 0.05);
}

// From about 86 Hz to 16.5 kHz, below the 512 bins that 1024 points can tell apart.
INSTANTIATE_TEST_SUITE_P(Bins, SteadyTone, ::testing::Values(2, 12, 46, 200, 384));

// Uses bin 46, which SteadyTone finds at amplitude 0.5, so only the level differs. Forty frames,
// more than that test feeds, and an accumulator of exactly 0 show that a faint tone does not add
// up over time. The second amplitude goes on with the same deck, which is still at zero.
TEST_F(LevelMeters, AToneAtOrBelowTheFloorNeverCounts)
{
    App->doDCdetection = true;
    ASSERT_EQ(App->bassPlay(1, "linein", 8), "");
    for (double amp : {0.0099, 0.005}) {
        for (int frame = 0; frame < 40; ++frame) {
            feedTone(46 * 44100.0 / 1024, amp, int(ms(50)));
            App->bassUpdateRMS();
            ASSERT_EQ(App->bassPlayers[1].DCFreqIdx, 0) << amp;
        }
        EXPECT_EQ(App->bassPlayers[1].FFTDCaccumulator[46], 0.f);
    }
}

TEST_F(LevelMeters, SlowTimerReadsMemoryLoadDecaysTheLoadAndRestoresTheDeviceVolume)
{
    // One tick takes off 5 percent, 1000 to 950, so this has to be checked before the second tick
    // below.
    App->bassCPU = 1000;  // above any real load: it decays
    App->slowTimerTimer();
    EXPECT_GT(App->dwMemoryLoad, 0u);
    EXPECT_LE(App->dwMemoryLoad, 100u);
    EXPECT_DOUBLE_EQ(App->bassCPU, 950);

    lib().setDevice(App->bassMixers[1].playDevice);
    lib().setVolume(0.3f);
    App->slowTimerTimer();
    // Volume calls act on the current device, so it is selected again before reading, in case the
    // timer left another one selected.
    lib().setDevice(App->bassMixers[1].playDevice);
    EXPECT_FLOAT_EQ(lib().getVolume(), App->bassWindowsVolume);
}

}  // namespace
