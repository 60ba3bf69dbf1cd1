/*
 * Checks the library's mixing, levels, positions, effects, syncs, errors and recording by
 * comparing rendered sound with values worked out from known tones. Sources are decoded files or
 * fake recordings added to a mixer; advance renders the given number of milliseconds, and the
 * result gathers in out as interleaved stereo. Most checks then take a peak over a window of
 * frames, after clearing out when earlier sound would disturb them. One test leaves the manual
 * clock to see the null device run by itself. Error codes belong to the last call of a thread, so
 * they are read straight after the call they describe.
 */
#include "AudioTestSupport.h"
#include "FakeInput.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace zaudio::test {
namespace {

using MixerTest = AudioFixture;

struct VolumeCase {
    float volume;
    float expected;
};

class VolumeTest : public AudioFixture, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(VolumeTest, SineComesOutAtItsAmplitudeTimesTheVolume)
{
    const HCHANNEL h = playFile(sine("a.wav", 44100, 2, 1000, 0.4, 1.0));
    ASSERT_TRUE(lib.channelSetVolume(h, GetParam().volume));
    lib.advance(200);
    ASSERT_EQ(framesOut(), ms(200));
    EXPECT_NEAR(peak(out, 0, ms(20), ms(200)), GetParam().expected, 0.005);
    EXPECT_NEAR(peak(out, 1, ms(20), ms(200)), GetParam().expected, 0.005);
}

// The file's amplitude is 0.4, so a volume of 2.0 gives 0.8: volumes above one amplify.
INSTANTIATE_TEST_SUITE_P(Volumes, VolumeTest,
                         ::testing::Values(VolumeCase{1.0f, 0.4f}, VolumeCase{0.5f, 0.2f}, VolumeCase{2.0f, 0.8f},
                                           VolumeCase{0.0f, 0.0f}));

// The output is 0.5 in the file x 5000 / 10000 x 0.5 for the device = 0.125. The mixer's level is
// taken ahead of these two stages and stays at 0.5 x 32768 = 16384, with left in the low 16 bits
// and right in the high ones.
TEST_F(MixerTest, GlobalStreamAndDeviceVolumeScaleTheOutputButNotTheMixerLevel)
{
    playFile(sine("a.wav", 44100, 2, 1000, 0.5, 1.0));
    ASSERT_TRUE(lib.setConfig(CONFIG_GVOL_STREAM, 5000));
    ASSERT_TRUE(lib.setVolume(0.5f));
    EXPECT_FLOAT_EQ(lib.getVolume(), 0.5f);
    lib.advance(100);
    EXPECT_NEAR(peak(out, 0, ms(20), ms(100)), 0.125, 0.003);
    EXPECT_NEAR(double(lib.channelGetLevel(mixer) & 0xffff), 0.5 * 32768, 200);
}

struct MatrixCase {
    float m[2][2];
    float left, right;
};

class MatrixTest : public AudioFixture, public ::testing::WithParamInterface<MatrixCase> {};

TEST_P(MatrixTest, MatrixRoutesInputsToOutputs)
{
    // the left input carries a sine of 0.5, the right input is silent
    const std::string p = path("left.wav");
    ASSERT_TRUE(sox({"-n", "-r", "44100", "-c", "2", QString::fromStdString(p), "synth", "1", "sine", "1000",
                     "vol", "0.5", "remix", "-m", "1", "0"}));
    const HCHANNEL h = playFile(p, MIX_BUFFER | MIX_MATRIX);
    ASSERT_TRUE(lib.mixerChannelSetMatrix(h, GetParam().m));
    lib.advance(100);
    EXPECT_NEAR(peak(out, 0, ms(20), ms(100)), GetParam().left, 0.005);
    EXPECT_NEAR(peak(out, 1, ms(20), ms(100)), GetParam().right, 0.005);
}

// With the tone on the left input alone, the outputs show the factors directly: the swapped matrix
// moves it to the right, and halves give 0.5 x 0.5 = 0.25 on both sides. A factor of -1 turns the
// wave over, which a peak of magnitudes does not show.
INSTANTIATE_TEST_SUITE_P(Matrices, MatrixTest,
                         ::testing::Values(MatrixCase{{{1, 0}, {0, 1}}, 0.5f, 0.0f},
                                           MatrixCase{{{0, 1}, {1, 0}}, 0.0f, 0.5f},
                                           MatrixCase{{{0.5f, 0.5f}, {0.5f, 0.5f}}, 0.25f, 0.25f},
                                           MatrixCase{{{-1, 0}, {0, 0}}, 0.5f, 0.0f}));

// A matrix row belongs to an output and a column to an input, and a mono source feeds the first
// column alone. Left therefore takes m[0][0] = 0 and is silent although m[0][1] is 1, while right
// gets 0.5 x 0.5 = 0.25.
TEST_F(MixerTest, MonoSourceIsHeardOnBothSidesAndTakesOnlyTheFirstMatrixInput)
{
    const HCHANNEL h = playFile(sine("m.wav", 22050, 1, 1000, 0.5, 1.0), MIX_BUFFER | MIX_MATRIX);
    lib.advance(100);
    EXPECT_NEAR(peak(out, 0, ms(20), ms(100)), 0.5, 0.01);
    EXPECT_NEAR(peak(out, 1, ms(20), ms(100)), 0.5, 0.01);
    const float m[2][2] = {{0, 1}, {0.5f, 0.5f}};
    ASSERT_TRUE(lib.mixerChannelSetMatrix(h, m));
    out.clear();
    lib.advance(100);
    EXPECT_NEAR(peak(out, 0, 0, ms(100)), 0.0, 0.001);
    EXPECT_NEAR(peak(out, 1, 0, ms(100)), 0.25, 0.01);
}

TEST_F(MixerTest, SlideToMinusOneFadesLinearlyThenStops)
{
    const HCHANNEL h = playFile(sine("a.wav", 44100, 2, 1000, 0.8, 3.0));
    lib.advance(100);
    ASSERT_TRUE(lib.channelSlideVolume(h, -1, 500));
    EXPECT_TRUE(lib.channelIsSliding(h));
    out.clear();
    lib.advance(700);
    // the envelope, measured over 20 ms windows, follows 0.8 x (1 - t / 500 ms)
    for (int t = 0; t + 20 <= 500; t += 20) {
        const double expected = 0.8 * (1.0 - double(t) / 500.0);
        // At 240 ms the line gives 0.8 x 0.52 = 0.416. The tolerance is the 0.032 by which the
        // gain falls inside a 20 ms window, plus 0.01.
        EXPECT_NEAR(peak(out, 0, ms(t), ms(t + 20)), expected, 0.8 * 20 / 500 + 0.01) << "at " << t << " ms";
    }
    EXPECT_LT(peak(out, 0, ms(500), ms(700)), 1e-6);
    EXPECT_FALSE(lib.channelIsSliding(h));
    EXPECT_EQ(lib.channelIsActive(h), Active::Stopped);
    // a stopped source keeps its place: it is not freed and does not advance
    const int64_t pos = lib.channelGetPosition(h);
    lib.advance(100);
    EXPECT_EQ(lib.channelGetPosition(h), pos);
}

TEST_F(MixerTest, SlideUpReachesTheTargetAndAZeroLengthSlideStopsAtOnce)
{
    const HCHANNEL h = playFile(sine("a.wav", 44100, 2, 1000, 0.5, 2.0));
    ASSERT_TRUE(lib.channelSetVolume(h, 0));
    ASSERT_TRUE(lib.channelSlideVolume(h, 1.5f, 200));
    lib.advance(300);
    float v = 0;
    ASSERT_TRUE(lib.channelGetVolume(h, v));
    EXPECT_FLOAT_EQ(v, 1.5f);
    // At the target the peak is 0.5 x 1.5 = 0.75. In the first 10 ms of the 200 ms slide the
    // volume gets no higher than 0.075, which keeps the tone under 0.0375.
    EXPECT_NEAR(peak(out, 0, ms(220), ms(300)), 0.75, 0.01);
    EXPECT_LT(peak(out, 0, 0, ms(10)), 0.05);
    ASSERT_TRUE(lib.channelSlideVolume(h, -1, 0));
    EXPECT_EQ(lib.channelIsActive(h), Active::Stopped);
    // The handle outlives the stop, so the error here is about the target -2 and not ERR_HANDLE.
    EXPECT_FALSE(lib.channelSlideVolume(h, -2, 100));
    EXPECT_EQ(lib.errorGetCode(), ERR_ILLPARAM);
}

// Both files last 250 ms and end between the checks at 200 and 500 ms. Without auto-free the ended
// channel keeps its handle and stands at its full length; with it the handle is gone and calls
// fail with ERR_HANDLE.
TEST_F(MixerTest, EndSyncFiresOnceAndAutoFreeDropsTheHandle)
{
    const HCHANNEL keep = playFile(sine("short.wav", 44100, 2, 1000, 0.5, 0.25), MIX_BUFFER);
    const HCHANNEL gone = playFile(sine("short2.wav", 44100, 2, 1000, 0.5, 0.25), MIX_BUFFER | MIX_AUTOFREE);
    int fired = 0;
    HCHANNEL firedFor = 0;
    const HSYNC sync = lib.channelSetEndSync(keep, [&](HSYNC, HCHANNEL h) {
        ++fired;
        firedFor = h;
    });
    ASSERT_NE(sync, 0u);
    int removedFired = 0;
    const HSYNC removed = lib.channelSetEndSync(keep, [&](HSYNC, HCHANNEL) { ++removedFired; });
    ASSERT_TRUE(lib.channelRemoveSync(keep, removed));
    lib.advance(200);
    EXPECT_EQ(fired, 0);
    lib.advance(300);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(firedFor, keep);
    lib.advance(500);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(removedFired, 0);
    EXPECT_EQ(lib.channelIsActive(keep), Active::Stopped);
    EXPECT_EQ(lib.channelGetPosition(keep), lib.channelGetLength(keep));
    EXPECT_EQ(lib.channelIsActive(gone), Active::Stopped);
    EXPECT_EQ(lib.errorGetCode(), ERR_HANDLE);
    EXPECT_FALSE(lib.channelSetVolume(gone, 1));
}

// The sync calls the library while advance is still running, so a lock held there that the slide
// also needs would hang. The first file ends at 100 ms and the slide takes 100 more; the second
// lasts 2 s, so its stop comes from the slide and not from its own end.
TEST_F(MixerTest, ASyncMayStartASlideOnAnotherChannel)
{
    const HCHANNEL first = playFile(sine("short.wav", 44100, 2, 1000, 0.5, 0.1), MIX_BUFFER);
    const HCHANNEL second = playFile(sine("long.wav", 44100, 2, 500, 0.5, 2.0), MIX_BUFFER);
    lib.channelSetEndSync(first, [&](HSYNC, HCHANNEL) { lib.channelSlideVolume(second, -1, 100); });
    lib.advance(400);
    EXPECT_EQ(lib.channelIsActive(second), Active::Stopped);
}

// A bin is 44100 / 1024 = 43.07 Hz wide. The tone lies exactly on bin 100, about 4307 Hz, so that
// bin shows its amplitude of 0.5. With one source at volume one, the source and the mixer report
// the same level.
TEST_F(MixerTest, LevelAndSpectrumOfAKnownTone)
{
    // bin 100 of a 1024-point spectrum at 44100 Hz
    const double freq = 100.0 * 44100.0 / 1024.0;
    const HCHANNEL h = playFile(sine("tone.wav", 44100, 2, freq, 0.5, 1.0));
    lib.advance(200);
    const uint32_t level = lib.channelGetLevel(mixer);
    EXPECT_NEAR(double(level & 0xffff), 16384, 200);
    EXPECT_NEAR(double(level >> 16), 16384, 200);
    EXPECT_EQ(lib.mixerChannelGetLevel(h), level);

    std::vector<float> fft(2048);
    ASSERT_EQ(lib.channelGetFFT(mixer, FFT1024, FFT_NONE, fft.data()), 512);
    EXPECT_EQ(std::max_element(fft.begin(), fft.begin() + 512) - fft.begin(), 100);
    EXPECT_NEAR(fft[100], 0.5, 0.03);
    EXPECT_LT(fft[300], 0.01);

    // The two sides come interleaved, bin k at 2k and 2k + 1, so 512 bins make 1024 values.
    ASSERT_EQ(lib.mixerChannelGetFFT(h, FFT1024, FFT_INDIVIDUAL | FFT_REMOVEDC, fft.data()), 1024);
    EXPECT_NEAR(fft[200], 0.5, 0.03);  // left of bin 100
    EXPECT_NEAR(fft[201], 0.5, 0.03);  // right of bin 100

    ASSERT_EQ(lib.channelGetFFT(mixer, FFT2048, FFT_NONE, fft.data()), 1024);
    // Twice the points halve the bin width, which moves the same tone to bin 200.
    EXPECT_EQ(std::max_element(fft.begin(), fft.begin() + 1024) - fft.begin(), 200);

    // silence is heard as soon as the tone stops
    lib.channelStop(h);
    lib.advance(100);
    EXPECT_EQ(lib.channelGetLevel(mixer), 0u);
}

TEST_F(MixerTest, ALevelIsTheLargestMagnitudeOfEachSideWhereverItSitsAndNaNNeverCounts)
{
    const HCHANNEL h = playFile(sine("a.wav", 44100, 2, 1000, 0.5, 1.0));
    // every rendered block: small values, NaN in frames 1 and 2, the loudest left sample (negative)
    // in the block's last frame and the loudest right one in its first
    lib.channelSetDSP(h, [](float* s, int n) {
        for (int i = 0; i < n; ++i) {
            s[2 * i] = 0.1f;
            s[2 * i + 1] = -0.1f;
        }
        for (int i = 1; i <= 2 && i < n; ++i)
            s[2 * i] = s[2 * i + 1] = std::nanf("");
        // The two loudest samples are written last, so the small values and NaN cannot replace
        // them even in a very short block.
        s[1] = 0.3f;
        s[2 * (n - 1)] = -0.6f;
    }, 0);
    lib.advance(100);
    const uint32_t level = lib.mixerChannelGetLevel(h);
    // 0.6 x 32768 = 19660.8 and 0.3 x 32768 = 9830.4, each rounded to the nearest whole number.
    EXPECT_EQ(level & 0xffff, 19661u);  // 0.6 of full scale
    EXPECT_EQ(level >> 16, 9830u);      // 0.3
    EXPECT_EQ(lib.channelGetLevel(mixer), level);
}

struct PositionCase {
    int rate;
    int chans;
};

class PositionTest : public AudioFixture, public ::testing::WithParamInterface<PositionCase> {};

// Positions count bytes of the 16-bit source, whatever the mixer's rate: 22050 Hz mono makes 44100
// bytes a second, 44100 Hz stereo 176400. Rendering 500 ms therefore moves the position by half of
// that.
TEST_P(PositionTest, PositionsCountBytesOfTheSourceAndSeekingLandsThere)
{
    const int rate = GetParam().rate, chans = GetParam().chans;
    const int64_t bytesPerSec = int64_t(rate) * 2 * chans;
    // one second of silence, then one second of tone
    const std::string p = path("pos.wav");
    ASSERT_TRUE(sox({"-n", "-r", QString::number(rate), "-c", QString::number(chans), "-b", "16",
                     QString::fromStdString(p), "synth", "1", "sine", "1000", "vol", "0.5", "pad", "1"}));
    const HCHANNEL h = lib.streamCreateFile(p);
    ASSERT_NE(h, 0u);
    ChannelInfo info;
    ASSERT_TRUE(lib.channelGetInfo(h, info));
    EXPECT_EQ(info.freq, rate);
    EXPECT_EQ(info.chans, chans);
    EXPECT_EQ(lib.channelGetLength(h), 2 * bytesPerSec);
    EXPECT_DOUBLE_EQ(lib.channelBytes2Seconds(h, lib.channelGetLength(h)), 2.0);
    EXPECT_EQ(lib.channelSeconds2Bytes(h, 1.5), bytesPerSec * 3 / 2);
    // A WAV header of 44 bytes comes before the two seconds of samples.
    EXPECT_EQ(lib.streamGetFileSize(h), 44 + 2 * bytesPerSec);

    ASSERT_TRUE(lib.mixerAddChannel(mixer, h, MIX_BUFFER));
    lib.advance(500);
    EXPECT_EQ(lib.channelGetPosition(h), bytesPerSec / 2);
    EXPECT_LT(peak(out, 0, 0, ms(500)), 1e-4);

    const int64_t at = lib.channelSeconds2Bytes(h, 1.25);
    // Seconds are cut to whole frames before they become bytes: 22050 x 1.25 = 27562.5 gives 27562
    // frames, or 55124 bytes in mono.
    EXPECT_EQ(at, int64_t(rate * 1.25) * 2 * chans);
    ASSERT_TRUE(lib.channelSetPosition(h, at));
    EXPECT_EQ(lib.channelGetPosition(h), at);
    out.clear();
    lib.advance(100);
    EXPECT_EQ(lib.channelGetPosition(h), at + bytesPerSec / 10);
    EXPECT_NEAR(peak(out, 0, 0, ms(100)), 0.5, 0.02);

    // back into the silent part
    ASSERT_TRUE(lib.channelSetPosition(h, bytesPerSec / 4));
    out.clear();
    lib.advance(100);
    EXPECT_LT(peak(out, 0, ms(10), ms(100)), 1e-3);
    // The file is 2 s long, and a position at 3 s is refused rather than moved to the end.
    EXPECT_FALSE(lib.channelSetPosition(h, 3 * bytesPerSec));
}

INSTANTIATE_TEST_SUITE_P(Formats, PositionTest,
                         ::testing::Values(PositionCase{22050, 1}, PositionCase{44100, 2}));

TEST_F(MixerTest, Mp3LengthIsExactEvenWithoutAHeader)
{
    const std::string wav = sine("m.wav", 44100, 2, 440, 0.5, 3.0);
    const std::string mp3 = path("m.mp3");
    ASSERT_TRUE(sox({QString::fromStdString(wav), "-C", "128", QString::fromStdString(mp3)}));
    const HCHANNEL h = lib.streamCreateFile(mp3);
    ASSERT_NE(h, 0u);
    // An mp3 holds whole frames of 1152 samples, about 26 ms at this rate, so the encoded file can
    // be longer than the 3 s put in. The tolerance leaves room for two such frames.
    EXPECT_NEAR(lib.channelBytes2Seconds(h, lib.channelGetLength(h)), 3.0, 0.06);
}

// Outside a mixer, asking for the level decodes the next 882 frames and moves the position by 882
// x 4 bytes. The 4410 frames fill five reads and the sixth finds the end. The limit of 100 stops
// the loop if the stream does not end.
TEST_F(MixerTest, LevelOfADecodeStreamReadsTheNext20Ms)
{
    const HCHANNEL h = lib.streamCreateFile(sine("a.wav", 44100, 2, 1000, 0.25, 0.1));
    ASSERT_NE(h, 0u);
    int reads = 0;
    while (lib.channelIsActive(h) == Active::Playing && reads < 100) {
        const uint32_t level = lib.channelGetLevel(h);
        if (reads == 0) {
            EXPECT_NEAR(double(level & 0xffff), 0.25 * 32768, 100);
            EXPECT_EQ(lib.channelGetPosition(h), 882 * 4);
        }
        ++reads;
    }
    EXPECT_EQ(reads, 6);  // five full reads of 20 ms, then the end
    EXPECT_EQ(lib.channelGetPosition(h), lib.channelGetLength(h));
}

// A higher priority runs earlier, so 2 is noted before 1. The inverted left side keeps its peak,
// and the effect on the mixer halves it: 0.5 x 0.5 = 0.25.
TEST_F(MixerTest, DspRunsByPriorityAndEffectsComeFromTheFactory)
{
    const HCHANNEL h = playFile(sine("a.wav", 44100, 2, 1000, 0.5, 1.0));
    std::vector<int> order;
    const HDSP low = lib.channelSetDSP(h, [&](float*, int) { order.push_back(1); }, 1);
    const HDSP high = lib.channelSetDSP(h, [&](float* s, int n) {
        order.push_back(2);
        for (int i = 0; i < n; ++i)
            s[2 * i] = -s[2 * i];
    }, 2);
    ASSERT_NE(low, 0u);
    ASSERT_NE(high, 0u);

    EXPECT_EQ(lib.channelSetFX(h, FxType(2), 3), 0u);  // not a kind the library has
    EXPECT_EQ(lib.errorGetCode(), ERR_NOTAVAIL);
    struct Halve : Effect {
        // A gain of 1 leaves the sound unchanged until parameters are set.
        float g = 1;
        bool setParameters(const FxParams& p) override
        {
            g = p.gain;
            return true;
        }
        void process(float* s, int n) override
        {
            for (int i = 0; i < n * 2; ++i)
                s[i] *= g;
        }
    };
    lib.setEffectFactory([](FxType) { return std::make_unique<Halve>(); });
    const HFX fx = lib.channelSetFX(mixer, FX_COMPRESSOR, 1);
    ASSERT_NE(fx, 0u);
    FxParams params;
    params.gain = 0.5f;
    ASSERT_TRUE(lib.fxSetParameters(fx, params));

    std::vector<float> tapped;
    const HTAP tap = lib.mixerAddTap(mixer, [&](const float* s, int n) { tapped.insert(tapped.end(), s, s + n * 2); });
    lib.advance(50);
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], 2);
    EXPECT_EQ(order[1], 1);
    EXPECT_NEAR(peak(out, 0, ms(10), ms(50)), 0.25, 0.005);
    // The tap was added before this test rendered anything, so both vectors cover the same blocks.
    EXPECT_EQ(tapped, out);  // device stage is 1 here

    ASSERT_TRUE(lib.channelRemoveFX(mixer, fx));
    ASSERT_TRUE(lib.channelRemoveDSP(h, high));
    ASSERT_TRUE(lib.mixerRemoveTap(mixer, tap));
    EXPECT_FALSE(lib.channelRemoveDSP(h, high));
    order.clear();
    out.clear();
    lib.advance(50);
    // The DSP with priority 1 is still attached and goes on adding to order, so the check counts
    // the 2s instead of expecting an empty list.
    EXPECT_EQ(std::count(order.begin(), order.end(), 2), 0);
    EXPECT_NEAR(peak(out, 0, 0, ms(50)), 0.5, 0.005);
}

// A click of 0.05 s and a pause of 0.45 s make one beat every 0.5 s, or 120 a minute; 39 repeats
// give 20 s. The range 150 to 300 leaves 120 out, so its double, 240, is reported. Measuring does
// not move the stream's position.
TEST_F(MixerTest, TempoOfAClickTrack)
{
    const std::string click = path("click.wav");
    const std::string clicks = path("clicks.wav");
    ASSERT_TRUE(sox({"-n", "-r", "44100", "-c", "1", QString::fromStdString(click), "synth", "0.05", "sine", "1000",
                     "fade", "0", "0.05", "0.04", "pad", "0", "0.45"}));
    ASSERT_TRUE(sox({QString::fromStdString(click), QString::fromStdString(clicks), "repeat", "39"}));
    const HCHANNEL h = lib.streamCreateFile(clicks);
    ASSERT_NE(h, 0u);
    EXPECT_NEAR(lib.fxBpmDecodeGet(h, 0, 20, 45, 180), 120.0, 2.0);
    EXPECT_NEAR(lib.fxBpmDecodeGet(h, 0, 20, 150, 300), 240.0, 4.0);
    EXPECT_EQ(lib.channelGetPosition(h), 0);
}

// The codes are also compared as plain numbers, since callers and logs can show them as such. The
// device was already started by the fixture, which is why a second init fails.
TEST_F(MixerTest, ErrorCodesKeepTheirMeanings)
{
    EXPECT_FALSE(lib.init(0));
    EXPECT_EQ(lib.errorGetCode(), ERR_ALREADY);
    EXPECT_EQ(int(ERR_ALREADY), 14);
    EXPECT_EQ(lib.streamCreateFile(path("missing.mp3")), 0u);
    EXPECT_EQ(lib.errorGetCode(), ERR_FILEOPEN);
    EXPECT_EQ(int(ERR_FILEOPEN), 2);
    EXPECT_EQ(lib.getVersion() >> 16, 0x0204u);
    EXPECT_EQ(lib.streamCreateURL("http//nowhere", 500), 0u);
    EXPECT_EQ(lib.errorGetCode(), ERR_ILLPARAM);
    EXPECT_EQ(int(ERR_ILLPARAM), 20);
    // the last error belongs to the calling thread
    std::thread([&] {
        // A new thread starts with no error, and its own failure leaves the ERR_ILLPARAM of the
        // main thread in place.
        EXPECT_EQ(lib.errorGetCode(), OK);
        EXPECT_FALSE(lib.channelStop(9999));
        EXPECT_EQ(lib.errorGetCode(), ERR_HANDLE);
    }).join();
    EXPECT_EQ(lib.errorGetCode(), ERR_ILLPARAM);
}

// Freeing the device also frees the mixer on it, and a new mixer cannot be made until the next
// init. The source added to that mixer survives and still has to be freed by its own handle.
TEST_F(MixerTest, FreedDeviceTakesItsMixersAlong)
{
    const HCHANNEL h = playFile(sine("a.wav", 44100, 2, 1000, 0.5, 1.0));
    ASSERT_TRUE(lib.setDevice(0));
    ASSERT_TRUE(lib.free());
    EXPECT_EQ(lib.channelIsActive(mixer), Active::Stopped);
    EXPECT_EQ(lib.errorGetCode(), ERR_HANDLE);
    EXPECT_EQ(lib.mixerStreamCreate(44100, 2, true, true), 0u);
    EXPECT_EQ(lib.errorGetCode(), ERR_INIT);
    EXPECT_TRUE(lib.streamFree(h));
    ASSERT_TRUE(lib.init(0));
}

// Progress depends on real time here, so the position is polled until it moves or the time limit
// runs out. The 5 s file is long enough not to matter when the first blocks come late.
TEST_F(MixerTest, RealTimeNullDeviceMovesOnItsOwn)
{
    // without the manual clock the null device renders from a steady clock
    const HCHANNEL h = playFile(sine("a.wav", 44100, 2, 1000, 0.5, 5.0));
    lib.useManualClock(false);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHungMs);
    while (lib.channelGetPosition(h) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(lib.channelGetPosition(h), 0);
    EXPECT_GE(lib.getCPU(), 0.f);
    lib.useManualClock(true);
}

// One fake input serves two recordings, each in a mixer of its own, so their levels can be told
// apart. Both start paused; a is played first, and b stays at 0 until its own channelPlay.
TEST_F(MixerTest, CaptureFansOutToEveryRecordingAndPausedOnesHearNothing)
{
    std::function<void(const float*, int)> input;
    lib.setCaptureFactory([&](int) { return std::make_unique<FakeInput>(&input); });
    ASSERT_TRUE(lib.recordInit(0));
    EXPECT_FALSE(lib.recordInit(0));
    EXPECT_EQ(lib.errorGetCode(), ERR_ALREADY);
    const HCHANNEL a = lib.recordStart(44100, 2, true, 10);
    const HCHANNEL b = lib.recordStart(44100, 2, true, 10);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    ASSERT_TRUE(lib.mixerAddChannel(mixer, a, MIX_BUFFER | MIX_MATRIX));
    const HCHANNEL mixer2 = lib.mixerStreamCreate(44100, 2, true, true);
    ASSERT_TRUE(lib.channelPlay(mixer2));
    ASSERT_TRUE(lib.mixerAddChannel(mixer2, b, MIX_BUFFER | MIX_MATRIX));
    ASSERT_TRUE(lib.channelPlay(a));

    // Pushes a block with one constant value per side, so the expected level is just that value x
    // 32768. 441 x 5 frames are 50 ms, matching the advance that follows.
    auto feed = [&](float l, float r, int frames) {
        std::vector<float> block(size_t(frames) * 2);
        for (int i = 0; i < frames; ++i) {
            block[size_t(i) * 2] = l;
            block[size_t(i) * 2 + 1] = r;
        }
        input(block.data(), frames);
    };
    ASSERT_TRUE(input);
    feed(0.5f, -0.25f, 441 * 5);
    lib.advance(50);
    EXPECT_NEAR(double(lib.mixerChannelGetLevel(a) & 0xffff), 16384, 2);
    EXPECT_NEAR(double(lib.mixerChannelGetLevel(a) >> 16), 8192, 2);
    EXPECT_EQ(lib.mixerChannelGetLevel(b), 0u);  // still paused

    ASSERT_TRUE(lib.channelPlay(b));
    EXPECT_EQ(lib.channelIsActive(b), Active::Playing);
    ASSERT_TRUE(lib.recordSetInput(-1, true, 0.5f));
    feed(0.5f, 0.5f, 441 * 5);
    lib.advance(50);
    // The input level reaches both recordings: 0.5 fed x 0.5 x 32768 = 8192.
    EXPECT_NEAR(double(lib.mixerChannelGetLevel(a) & 0xffff), 8192, 2);
    EXPECT_NEAR(double(lib.mixerChannelGetLevel(b) & 0xffff), 8192, 2);

    // an input running ahead of the output does not build up delay
    feed(0.1f, 0.1f, 44100 / 2);
    // Just 441 frames are rendered here against the 22050 that have been fed.
    lib.advance(10);
    EXPECT_LT(lib.channelGetPosition(a), int64_t(4) * 44100);
    ASSERT_TRUE(lib.recordSetDevice(0));
    // Recording ends while input is still in scope, since the fake was given its address.
    EXPECT_TRUE(lib.recordFree());
}

}  // namespace
}  // namespace zaudio::test
