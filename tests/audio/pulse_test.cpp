#include "AudioTestSupport.h"

#include "platform/audio/Analysis.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace zaudio::test {
namespace {

int quiet(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForFinished(20000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// A PulseAudio server of the test's own (its own runtime folder) with one null sink, whose
// monitor records what was played into it.
class PulseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        ASSERT_TRUE(files.isValid());
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        if (old)
            oldRuntime = old;
        ::setenv("XDG_RUNTIME_DIR", runtime.path().toUtf8().constData(), 1);
        const int rc = quiet(
            "pulseaudio", {"-n", "--daemonize=yes", "--exit-idle-time=-1", "--log-target=stderr", "--log-level=0",
                           "-L", "module-native-protocol-unix auth-anonymous=1", "-L",
                           "module-null-sink sink_name=zrvtest rate=44100 sink_properties=device.description=ZrvNullSink"});
        if (rc != 0)
            GTEST_SKIP() << "pulseaudio does not start here";
        started = true;
        bool up = false;
        for (int i = 0; i < 100 && !up; ++i) {
            up = quiet("pactl", {"info"}) == 0;
            if (!up)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!up)
            GTEST_SKIP() << "pulseaudio does not answer";
        lib = std::make_unique<AudioLib>();
    }
    void TearDown() override
    {
        lib.reset();
        if (started)
            quiet("pulseaudio", {"--kill"});
        if (oldRuntime.empty())
            ::unsetenv("XDG_RUNTIME_DIR");
        else
            ::setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
    }

    QTemporaryDir runtime;
    QTemporaryDir files;
    std::string oldRuntime;
    bool started = false;
    std::unique_ptr<AudioLib> lib;
};

TEST_F(PulseTest, PlaysIntoANullSinkAndRecordsItsMonitorBack)
{
    int out = -1, in = -1;
    DeviceInfo info;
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
    std::vector<float> block(2048);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
        const int n = lib->channelGetData(rec, block.data(), 1024);
        if (n > 0)
            got.insert(got.end(), block.begin(), block.begin() + n * 2);
        const size_t frames = got.size() / 2;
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
