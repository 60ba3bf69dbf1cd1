#pragma once
// Shared pieces of the audio tests: sox-made files in a temporary folder and a null device on the
// manual clock whose output is recorded.
#include "support/Hung.h"
#include "platform/audio/AudioLib.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace zaudio::test {

// Runs sox with the arguments; the output file is the last argument that names a file in dir.
inline bool sox(const QStringList& args)
{
    return QProcess::execute("sox", args) == 0;
}

// Peak of one channel (0 left, 1 right) over frames [from, to).
inline float peak(const std::vector<float>& stereo, int channel, size_t from, size_t to)
{
    float p = 0;
    to = std::min(to, stereo.size() / 2);
    for (size_t i = from; i < to; ++i)
        p = std::max(p, std::fabs(stereo[i * 2 + size_t(channel)]));
    return p;
}

class AudioFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        lib.useManualClock(true);
        ASSERT_TRUE(lib.init(0));
        lib.setOutputTap(0, [this](const float* s, int n) { out.insert(out.end(), s, s + size_t(n) * 2); });
        mixer = lib.mixerStreamCreate(kRate, 2, true, true);
        ASSERT_NE(mixer, 0u);
        ASSERT_TRUE(lib.channelPlay(mixer));
    }

    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }

    // A sine file: seconds long, at rate with chans channels, peak amplitude amp.
    std::string sine(const char* name, int rate, int chans, double freq, double amp, double seconds)
    {
        const std::string p = path(name);
        EXPECT_TRUE(sox({"-n", "-r", QString::number(rate), "-c", QString::number(chans), "-b", "16",
                         QString::fromStdString(p), "synth", QString::number(seconds), "sine",
                         QString::number(freq, 'f', 6), "vol", QString::number(amp)}));
        return p;
    }

    // Plays a file on the mixer from now on.
    HCHANNEL playFile(const std::string& p, uint32_t flags = MIX_BUFFER | MIX_AUTOFREE)
    {
        const HCHANNEL h = lib.streamCreateFile(p);
        EXPECT_NE(h, 0u) << "error " << lib.errorGetCode();
        EXPECT_TRUE(lib.mixerAddChannel(mixer, h, flags));
        return h;
    }

    size_t framesOut() const { return out.size() / 2; }
    static size_t ms(int m) { return size_t(m) * kRate / 1000; }

    QTemporaryDir dir;
    AudioLib lib;
    HCHANNEL mixer = 0;
    std::vector<float> out;
};

}  // namespace zaudio::test
