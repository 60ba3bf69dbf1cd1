#include "AudioTestSupport.h"
#include "wave/WaveTestSupport.h"

namespace zaudio::test {
namespace {

class DecodeLevelTest : public AudioFixture {
protected:
    // A file whose value rises linearly from 0 to 0.9 over its length, the same on every channel:
    // a sample tells where in the file it came from.
    std::string ramp(const char* name, int rate, int chans, double seconds)
    {
        const std::string p = path(name);
        EXPECT_TRUE(wavetest::writeWav(QString::fromStdString(p), rate, chans, seconds,
                                       [seconds](double t, int) { return 0.9 * t / seconds; }));
        return p;
    }
};

struct ReadingCase {
    int rate, chans, frames;  // frames of one reading
};

class DecodeLevelReading : public DecodeLevelTest, public ::testing::WithParamInterface<ReadingCase> {};

// 20 ms at the file's own rate, but under 5000 bytes of 16-bit PCM, with the decoded frames handed over.
TEST_P(DecodeLevelReading, ReadsAtTheFilesOwnRateAndStaysUnder5000Bytes)
{
    const ReadingCase c = GetParam();
    const HCHANNEL h = lib.streamCreateFile(ramp("r.wav", c.rate, c.chans, 2.0));
    ASSERT_NE(h, 0u);
    std::vector<float> piece;
    int64_t expected = 0;
    for (int i = 0; i < 3; ++i) {
        const uint32_t level = lib.channelGetLevel(h, &piece);
        ASSERT_EQ(piece.size(), size_t(c.frames) * 2);
        expected += int64_t(c.frames) * 2 * c.chans;
        EXPECT_EQ(lib.channelGetPosition(h), expected);
        EXPECT_LT(int64_t(c.frames) * 2 * c.chans, 5000);
        // the last frame of the reading is the file's own sample there: nothing was resampled
        const double at = double(expected / (2 * c.chans) - 1) / c.rate;
        EXPECT_NEAR(piece[piece.size() - 2], 0.9 * at / 2.0, 1e-3);
        EXPECT_NEAR(double(level & 0xffff) / 32768, 0.9 * at / 2.0, 1e-3);
        EXPECT_EQ(level & 0xffff, level >> 16);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, DecodeLevelReading,
                         ::testing::Values(ReadingCase{44100, 2, 882}, ReadingCase{96000, 2, 1249},
                                           ReadingCase{96000, 1, 1920}, ReadingCase{22050, 1, 441},
                                           ReadingCase{48000, 2, 960}));

TEST_F(DecodeLevelTest, AStreamReadForLevelsGoesOnWhereItWasWhenReadAt44100)
{
    const HCHANNEL h = lib.streamCreateFile(ramp("r.wav", 48000, 2, 2.0));
    ASSERT_NE(h, 0u);
    for (int i = 0; i < 25; ++i)
        lib.channelGetLevel(h);  // 25 x 960 frames = 0.5 s at 48 kHz
    EXPECT_EQ(lib.channelGetPosition(h), 24000 * 4);
    std::vector<float> data(4410 * 2);
    ASSERT_EQ(lib.channelGetData(h, data.data(), 4410), 4410);
    EXPECT_NEAR(data[20], 0.9 * 0.5 / 2.0, 2e-3);  // the next samples after the levels, not the file's start
    EXPECT_NEAR(data[2 * 4409], 0.9 * 0.6 / 2.0, 2e-3);
    EXPECT_NEAR(lib.channelBytes2Seconds(h, lib.channelGetPosition(h)), 0.6, 1e-3);
    // and back to levels, at the file's own rate again
    std::vector<float> piece;
    lib.channelGetLevel(h, &piece);
    ASSERT_EQ(piece.size(), size_t(960) * 2);
    EXPECT_NEAR(piece[0], 0.9 * 0.6 / 2.0, 2e-3);
}

TEST_F(DecodeLevelTest, AStreamReadForLevelsPlaysOnInAMixerFromThatPoint)
{
    const HCHANNEL h = lib.streamCreateFile(ramp("r.wav", 48000, 2, 2.0));
    ASSERT_NE(h, 0u);
    for (int i = 0; i < 50; ++i)
        lib.channelGetLevel(h);  // 1 s
    ASSERT_TRUE(lib.mixerAddChannel(mixer, h, MIX_BUFFER));
    lib.advance(100);
    ASSERT_GE(framesOut(), ms(100));
    EXPECT_NEAR(out[20], 0.9 * 1.0 / 2.0, 3e-3);
    EXPECT_NEAR(lib.channelBytes2Seconds(h, lib.channelGetPosition(h)), 1.1, 0.02);
}

TEST_F(DecodeLevelTest, TheLastReadingEndsTheStream)
{
    const HCHANNEL h = lib.streamCreateFile(ramp("r.wav", 22050, 1, 0.1));
    ASSERT_NE(h, 0u);
    int readings = 0;
    while (lib.channelIsActive(h) == Active::Playing && readings < 100) {
        lib.channelGetLevel(h);
        ++readings;
    }
    EXPECT_EQ(readings, 6);  // five readings of 441 frames, then the end
    EXPECT_EQ(lib.channelGetPosition(h), lib.channelGetLength(h));
    std::vector<float> piece(4, 1.f);
    EXPECT_EQ(lib.channelGetLevel(h, &piece), 0u);
    EXPECT_EQ(lib.errorGetCode(), ERR_ENDED);
    EXPECT_TRUE(piece.empty());
}

}  // namespace
}  // namespace zaudio::test
