/*
 * Sends a sine through a private PulseAudio server and captures it again from the null sink's
 * monitor, so decoding, mixing, output and recording are checked as one chain. The fixture starts
 * the server before it builds the library object and takes them down in the opposite order. The
 * test finds the sink in both device lists, starts playback before recording, gathers interleaved
 * stereo floats until the tone is loud, then measures level and pitch on the newest samples.
 */
#include "AudioTestSupport.h"

#include "platform/audio/Analysis.h"
#include "support/PrivatePulse.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace zaudio::test {
namespace {

// A PulseAudio server of the test's own with one null sink, whose monitor records what was played into it.
class PulseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(files.isValid());
        if (!pulse.start("zrvtest", "ZrvNullSink"))
            GTEST_SKIP() << "pulseaudio does not start here";
        // A skip or failed assertion above leaves this pointer null. TearDown still runs then, and
        // resetting an empty unique_ptr does nothing.
        lib = std::make_unique<AudioLib>();
    }
    void TearDown() override
    {
        lib.reset();
        pulse.stop();
    }

    PrivatePulse pulse;
    QTemporaryDir files;
    std::unique_ptr<AudioLib> lib;
};

TEST_F(PulseTest, PlaysIntoANullSinkAndRecordsItsMonitorBack)
{
    int out = -1, in = -1;
    DeviceInfo info;
    // Playback devices are searched from 1 because entry 0 is queried on its own below; recording
    // devices are searched from 0. Each loop ends at the first index the library refuses.
    for (int i = 1; lib->getDeviceInfo(i, info); ++i)
        if (info.name.find("ZrvNullSink") != std::string::npos)
            out = i;
    for (int i = 0; lib->recordGetDeviceInfo(i, info); ++i)
        if (info.name.find("ZrvNullSink") != std::string::npos)
            in = i;
    ASSERT_GE(out, 1);
    ASSERT_GE(in, 0);
    ASSERT_TRUE(lib->getDeviceInfo(0, info));
    EXPECT_TRUE(info.enabled);

    // That is about 4306.64 Hz. Exactly 100 periods fit into 1024 frames, so the energy lands in
    // one bin instead of leaking into its neighbours.
    const double freq = 100.0 * 44100.0 / 1024.0;  // bin 100 of a 1024-point spectrum
    const std::string tone = files.filePath("tone.wav").toStdString();
    ASSERT_TRUE(sox({"-n", "-r", "44100", "-c", "2", QString::fromStdString(tone), "synth", "20", "sine",
                     QString::number(freq, 'f', 6), "vol", "0.5"}));

    ASSERT_TRUE(lib->init(out)) << "error " << lib->errorGetCode();
    const HCHANNEL mixer = lib->mixerStreamCreate(44100, 2, true, true);
    ASSERT_NE(mixer, 0u);
    const HCHANNEL h = lib->streamCreateFile(tone);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(lib->mixerAddChannel(mixer, h, MIX_BUFFER | MIX_AUTOFREE));
    ASSERT_TRUE(lib->channelPlay(mixer));

    ASSERT_TRUE(lib->recordInit(in)) << "error " << lib->errorGetCode();
    const HCHANNEL rec = lib->recordStart(44100, 2, false, 10);
    ASSERT_NE(rec, 0u);

    // the tone comes back through the monitor (bounded wait: the server runs on its own clock)
    std::vector<float> got;
    // Room for 1024 stereo frames, the most that is asked for per read. The returned n counts
    // frames, hence n * 2 floats are appended.
    std::vector<float> block(2048);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHungMs);
    while (std::chrono::steady_clock::now() < end) {
        const int n = lib->channelGetData(rec, block.data(), 1024);
        if (n > 0)
            got.insert(got.end(), block.begin(), block.begin() + n * 2);
        const size_t frames = got.size() / 2;
        // Only the last 2048 frames are judged, since a recording may begin with silence before
        // the tone arrives.
        if (frames >= 4096 && peak(got, 0, frames - 2048, frames) > 0.4f)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const size_t frames = got.size() / 2;
    ASSERT_GE(frames, 4096u);
    EXPECT_NEAR(peak(got, 0, frames - 2048, frames), 0.5, 0.05);
    EXPECT_NEAR(peak(got, 1, frames - 2048, frames), 0.5, 0.05);
    std::vector<float> fft(512);
    ASSERT_EQ(spectrum(got.data() + (frames - 1024) * 2, 1024, false, true, fft.data()), 512);
    EXPECT_EQ(std::max_element(fft.begin(), fft.end()) - fft.begin(), 100);
    EXPECT_GT(lib->channelGetPosition(h), 0);
    EXPECT_EQ(lib->channelIsActive(mixer), Active::Playing);

    ASSERT_TRUE(lib->setDevice(out));
    EXPECT_TRUE(lib->free());
    ASSERT_TRUE(lib->recordSetDevice(in));
    EXPECT_TRUE(lib->recordFree());
}

}  // namespace
}  // namespace zaudio::test
