// The effect kinds on rendered test tones: a sine played through a mixer on the null device with
// the manual clock, the effect on the source or on the mixer, the output read back.
#include "audio/AudioTestSupport.h"

#include "platform/audio/Effects.h"

#include <cmath>

namespace zaudio::test {
namespace {

double rms(const std::vector<float>& s, int channel, size_t from, size_t to)
{
    double sum = 0;
    to = std::min(to, s.size() / 2);
    for (size_t i = from; i < to; ++i)
        sum += double(s[i * 2 + size_t(channel)]) * s[i * 2 + size_t(channel)];
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

double dB(double ratio) { return 20 * std::log10(ratio); }

class EffectsTest : public AudioFixture {
protected:
    // Plays a sine with fx (when set) on the source or on the mixer; returns the output level in
    // dB relative to the same sine played dry, measured after the effect has settled.
    double gainOf(double freq, double amp, FxType type, const FxParams& params, bool onMixer)
    {
        const std::string file = sine("tone.wav", kRate, 2, freq, amp, 2.0);
        const HCHANNEL src = playFile(file);
        const HFX fx = lib.channelSetFX(onMixer ? mixer : src, type, 1);
        EXPECT_NE(fx, 0u) << lib.errorGetCode();
        EXPECT_TRUE(lib.fxSetParameters(fx, params));
        lib.advance(1500);
        const double wet = rms(out, 0, ms(1000), ms(1500));
        lib.streamFree(src);
        if (onMixer)
            lib.channelRemoveFX(mixer, fx);
        out.clear();
        return dB(wet / (amp / std::sqrt(2.0)));
    }
};

TEST_F(EffectsTest, EqualiserGivesItsGainAtTheCentre)
{
    struct Case {
        float center, bandwidth, gain;
    } cases[] = {{8000, 15, 8}, {1000, 24, -6}, {80, 24, 12}, {14000, 24, -15}};
    for (const Case& c : cases) {
        FxParams p;
        p.center = c.center;
        p.bandwidth = c.bandwidth;
        p.gain = c.gain;
        EXPECT_NEAR(gainOf(c.center, 0.1, FX_PARAMEQ, p, false), c.gain, 0.2) << c.center << " Hz";
    }
}

TEST_F(EffectsTest, EqualiserLeavesFarFrequenciesAlone)
{
    FxParams p;
    p.center = 8000;
    p.bandwidth = 15;
    p.gain = 8;
    EXPECT_NEAR(gainOf(100, 0.1, FX_PARAMEQ, p, false), 0, 0.3);
}

// Above the threshold the output rises by 1/ratio of the input; below it only the gain applies.
TEST_F(EffectsTest, CompressorFollowsItsStaticCurve)
{
    struct Case {
        double inputDb;
        float threshold, ratio, gain;
        double expectDb;
    } cases[] = {
        {0, -6, 4, 0, -6 + 6.0 / 4},     // 6 dB over: 1.5 dB over
        {-2, -20, 3, 0, -20 + 18.0 / 3},
        {-12, -6, 4, 0, -12},            // below: untouched
        {-12, -6, 4, 3, -9},             // below: the make-up gain only
        {0, -6, 4, 2, -6 + 6.0 / 4 + 2},
    };
    for (const Case& c : cases) {
        FxParams p;
        p.gain = c.gain;
        p.attack = 10;
        p.release = 1000;
        p.threshold = c.threshold;
        p.ratio = c.ratio;
        const double amp = std::pow(10.0, c.inputDb / 20);
        // the mixer's compressor, as the output compressor uses it
        const double got = gainOf(1000, amp, FX_COMPRESSOR, p, true) + c.inputDb;
        EXPECT_NEAR(got, c.expectDb, 0.6) << "in " << c.inputDb << " thr " << c.threshold;
    }
}

TEST_F(EffectsTest, EchoRepeatsEachSideAfterItsDelay)
{
    const std::string burst = path("burst.wav");
    ASSERT_TRUE(sox({"-n", "-r", "44100", "-c", "2", "-b", "16", QString::fromStdString(burst), "synth", "0.01",
                     "sine", "1000", "vol", "0.5", "pad", "0", "1"}));
    const HCHANNEL src = playFile(burst);
    const HFX fx = lib.channelSetFX(src, FX_ECHO, 7);
    FxParams p;
    p.wetDryMix = 15;
    p.leftDelay = 75;
    p.rightDelay = 90;
    ASSERT_TRUE(lib.fxSetParameters(fx, p));
    lib.advance(400);

    auto onset = [&](int ch, size_t from) {
        for (size_t i = from; i < framesOut(); ++i)
            if (std::fabs(out[i * 2 + size_t(ch)]) > 0.02f)
                return i;
        return framesOut();
    };
    const size_t start = onset(0, 0);
    ASSERT_LT(start, ms(5));
    EXPECT_NEAR(peak(out, 0, start, start + ms(10)), 0.5 * 0.85, 0.02);
    // nothing between the burst and its echo
    EXPECT_LT(peak(out, 0, start + ms(12), start + ms(74)), 0.01);
    EXPECT_LT(peak(out, 1, start + ms(12), start + ms(89)), 0.01);
    const size_t left = onset(0, start + ms(20)), right = onset(1, start + ms(20));
    EXPECT_NEAR(double(left - start), double(ms(75)), double(ms(1)));
    EXPECT_NEAR(double(right - start), double(ms(90)), double(ms(1)));
    EXPECT_NEAR(peak(out, 0, left, left + ms(10)), 0.5 * 0.15, 0.01);
    // no feedback: a single repeat
    EXPECT_LT(peak(out, 0, start + ms(160), start + ms(300)), 0.01);
}

// The voice chain's chorus and flanger settings (wet/dry only, every other parameter 0) and the
// defaults keep a tone's level within a few dB and never blow up; removal restores the dry sound.
TEST_F(EffectsTest, ModulatedDelaysKeepTheToneAndGoAwayWhenRemoved)
{
    for (FxType type : {FX_CHORUS, FX_FLANGER}) {
        for (bool defaults : {false, true}) {
            out.clear();
            const std::string file = sine("tone.wav", kRate, 2, 440, 0.3, 2.0);
            const HCHANNEL src = playFile(file);
            const HFX fx = lib.channelSetFX(src, type, 8);
            ASSERT_NE(fx, 0u);
            if (!defaults) {
                FxParams p;
                p.wetDryMix = type == FX_CHORUS ? 20 : 10;
                ASSERT_TRUE(lib.fxSetParameters(fx, p));
            }
            lib.advance(1000);
            const double level = dB(rms(out, 0, ms(500), ms(1000)) / (0.3 / std::sqrt(2.0)));
            if (!defaults)
                EXPECT_NEAR(level, 0, 0.1) << type;
            else
                EXPECT_LT(std::fabs(level), 9) << type;
            EXPECT_LE(peak(out, 0, 0, framesOut()), 1.0f);
            ASSERT_TRUE(lib.channelRemoveFX(src, fx));
            lib.advance(500);
            EXPECT_NEAR(dB(rms(out, 0, ms(1200), ms(1500)) / (0.3 / std::sqrt(2.0))), 0, 0.1);
            lib.streamFree(src);
        }
    }
}

// Sample by sample against the compressor's curve computed exactly (in double, from the peak
// follower's float envelope): loud and quiet stretches and silence, in blocks of uneven size, with
// and without look-ahead and make-up gain.
TEST(CompressorCurve, EverySampleMatchesTheExactGainOfItsEnvelope)
{
    struct Case {
        float gain, attack, release, threshold, ratio, predelay;
    } cases[] = {
        {0, 10, 1000, -6, 4, 0},     // the air's output compressor
        {3, 0.01f, 50, -20, 3, 4},   // fast attack, make-up gain, look-ahead
        {-6, 500, 3000, -60, 100, 2},
        {0, 10, 200, 0, 1, 0},       // ratio 1: no compression at all
    };
    for (const Case& c : cases) {
        FxParams p;
        p.gain = c.gain;
        p.attack = c.attack;
        p.release = c.release;
        p.threshold = c.threshold;
        p.ratio = c.ratio;
        p.predelay = c.predelay;
        auto fx = makeEffect(FX_COMPRESSOR, kRate);
        ASSERT_TRUE(fx->setParameters(p));

        const float attack = float(std::exp(-1000.0 / (double(c.attack) * kRate)));
        const float release = float(std::exp(-1000.0 / (double(c.release) * kRate)));
        const double slope = 1 - 1 / double(c.ratio), thr = std::pow(10.0, c.threshold / 20.0);
        const size_t lookahead = size_t(std::lround(c.predelay * kRate / 1000.0));
        std::vector<float> in;  // the whole input, for the look-ahead
        float env = 0;
        double worst = 0;
        uint32_t seed = 12345;
        auto noise = [&] {
            seed = seed * 1664525u + 1013904223u;
            return float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 23);
        };
        for (int block = 0; block < 300; ++block) {
            const int frames = 1 + (block * 397) % 1500;
            const float amp = block % 30 < 12 ? 0.95f : block % 30 < 24 ? 0.02f : 0.f;
            std::vector<float> buf(size_t(frames) * 2);
            for (float& v : buf)
                v = amp * noise();
            in.insert(in.end(), buf.begin(), buf.end());
            const size_t first = in.size() / 2 - size_t(frames);
            fx->process(buf.data(), frames);
            for (size_t i = 0; i < size_t(frames); ++i) {
                const size_t at = first + i;
                const float x = std::max(std::fabs(in[at * 2]), std::fabs(in[at * 2 + 1]));
                const float k = x > env ? attack : release;
                env = k * env + (1 - k) * x;
                double g = std::pow(10.0, c.gain / 20.0);
                if (env > thr)
                    g *= std::pow(double(env) / thr, -slope);
                for (size_t ch = 0; ch < 2; ++ch) {
                    const double dry = at >= lookahead ? in[(at - lookahead) * 2 + ch] : 0.0;
                    const double err = std::fabs(buf[i * 2 + ch] - dry * g) / std::max(std::fabs(dry * g), 1e-3);
                    worst = std::max(worst, err);
                }
            }
        }
        EXPECT_LT(worst, 2e-5) << "threshold " << c.threshold << " ratio " << c.ratio;
    }
}

TEST(EffectKinds, EveryTypeTheProgramUsesExists)
{
    for (FxType t : {FX_CHORUS, FX_COMPRESSOR, FX_ECHO, FX_FLANGER, FX_PARAMEQ})
        EXPECT_NE(makeEffect(t), nullptr) << t;
    EXPECT_EQ(makeEffect(FxType(2)), nullptr);
}

}  // namespace
}  // namespace zaudio::test
