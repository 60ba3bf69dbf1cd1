// The device dialog over real cards: a private PulseAudio server with two null sinks.
#include "PulsePage.h"
#include "audio/AudioTestSupport.h"
#include "settings/AudioDevicesDialogUnit.h"

#include "platform/audio/Analysis.h"

#include <QListWidget>
#include <QProcess>
#include <QPushButton>

#include <chrono>
#include <thread>

namespace {

class AudioDevicesPulseTest : public PulsePageFixture {
protected:
    // The server brings up the first sink and the second is loaded afterwards, which should give
    // it the higher number that the renumbering test relies on. pulseUp becomes true only if pactl
    // finishes within 20 seconds with exit code 0.
    void prepareFolder() override
    {
        if (!pulse.start("zrvAir1", "ZrvAirOne"))
            return;
        QProcess p;
        p.start("pactl", {"load-module", "module-null-sink", "sink_name=zrvAir2", "rate=44100",
                          "sink_properties=device.description=ZrvAirTwo"});
        pulseUp = p.waitForFinished(20000) && p.exitCode() == 0;
    }
    static int outputNamed(const QString& name) { return device(false, name); }
    // Walks the recording devices until the library reports no more and returns the first whose
    // name contains the text, or -1.
    static int inputNamed(const QString& name)
    {
        zaudio::DeviceInfo info;
        for (int i = 0; lib().recordGetDeviceInfo(i, info); ++i)
            if (QString::fromStdString(info.name).contains(name))
                return i;
        return -1;
    }

    // The dominant bin of what the sink's monitor records within a few seconds (-1: silence).
    int toneBinOnMonitor(const QString& sink)
    {
        const int in = inputNamed("Monitor of " + sink);
        EXPECT_GE(in, 0);
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded above and the helper leaves with -1.
        if (in < 0 || !lib().recordInit(in))
            return -1;
        const auto rec = lib().recordStart(44100, 2, false, 10);
        // The block holds 1024 stereo frames of two floats, which is why the frame count read is
        // doubled when samples are appended.
        std::vector<float> got, block(2048);
        int bin = -1;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end && bin < 0) {
            QCoreApplication::processEvents();
            const int n = lib().channelGetData(rec, block.data(), 1024);
            if (n > 0)
                got.insert(got.end(), block.begin(), block.begin() + n * 2);
            const size_t frames = got.size() / 2;
            // At least 4096 frames, about 93 ms, must have arrived and the last 2048 must be
            // louder than 0.05, so leading silence is not analysed as a tone.
            if (frames >= 4096 && zaudio::test::peak(got, 0, frames - 2048, frames) > 0.05f) {
                std::vector<float> fft(512);
                // The newest 1024 frames give 512 bins of about 43 Hz, and the index of the
                // largest is the result.
                zaudio::spectrum(got.data() + (frames - 1024) * 2, 1024, false, true, fft.data());
                bin = int(std::max_element(fft.begin(), fft.end()) - fft.begin());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Runs after a detected tone and after a timeout alike, so the test can record from the
        // monitor a second time.
        lib().recordSetDevice(in);
        lib().recordFree();
        return bin;
    }

};

TEST_F(AudioDevicesPulseTest, TheChosenSinkCarriesTheAirAndKeepsItWhenTheCardsAreRenumbered)
{
    const int one = outputNamed("ZrvAirOne"), two = outputNamed("ZrvAirTwo");
    ASSERT_GE(one, 1);
    // The second sink must come after the first, or removing the first would not shift its number.
    ASSERT_GT(two, one);
    // the dialog lists both at the numbers the engine logs
    auto d = std::make_unique<TAudioDevicesDialogForm>();
    EXPECT_EQ(d->ListBoxAir->item(one)->text(), "ZrvAirOne");
    EXPECT_EQ(d->ListBoxAir->item(two)->text(), "ZrvAirTwo");
    EXPECT_TRUE(logText().contains(QString("initBass: output device %1   ZrvAirTwo").arg(two)));

    d->ListBoxAir->setCurrentRow(two);
    // The restart hook is left as the dialog has it, so saving restarts the real engine, and the
    // mixer's device below shows the result.
    d->SaveButton->click();
    ASSERT_TRUE(d->changed);
    auto ini = freshIni();
    EXPECT_EQ(ini->readInteger("audio", "outputDeviceIdx1", -9), two);
    EXPECT_EQ(ini->readString("audio", "outputDeviceName1"), "ZrvAirTwo");
    EXPECT_EQ(App->bassMixers[1].playDevice, two);

    // About 4306.6 Hz, a whole number of cycles in 1024 samples, so the peak falls squarely on bin
    // 100.
    const double freq = 100.0 * 44100.0 / 1024.0;  // bin 100 of a 1024-point spectrum
    const QString tone = folder.file("tone.wav");
    ASSERT_TRUE(zaudio::test::sox({"-n", "-r", "44100", "-c", "2", tone, "synth", "30", "sine", QString::number(freq, 'f', 6),
                                   "vol", "0.5"}));
    ASSERT_EQ(App->bassPlay(1, tone, 5), "");
    App->bassSetVol(1, 1.0f, 0);
    EXPECT_EQ(toneBinOnMonitor("ZrvAirTwo"), 100);

    // the first sink goes away: the second moves down a number, and the air follows its name
    App->bassStopPlayers(-1);
    QProcess list;
    list.start("pactl", {"list", "short", "modules"});
    ASSERT_TRUE(list.waitForFinished(20000));
    QString module;
    // pactl prints tab-separated lines with the module's index first; that index is needed to
    // unload just the first sink.
    for (const QString& line : QString::fromUtf8(list.readAllStandardOutput()).split('\n'))
        if (line.contains("sink_name=zrvAir1"))
            module = line.section('\t', 0, 0);
    ASSERT_FALSE(module.isEmpty());
    ASSERT_EQ(PrivatePulse::quiet("pactl", {"unload-module", module}), 0);

    // No dialog takes part this time: the engine starts from the stored number and name, finds the
    // name one place lower, and logs the move.
    App->bassInit(255);
    const int moved = outputNamed("ZrvAirTwo");
    ASSERT_EQ(moved, two - 1);
    EXPECT_EQ(App->bassMixers[1].playDevice, moved);
    EXPECT_TRUE(logText().contains(QString("initBass: аудиокарта \"ZrvAirTwo\" (эфир) теперь под номером %1 вместо %2")
                                       .arg(moved)
                                       .arg(two)));
    ASSERT_EQ(App->bassPlay(1, tone, 5), "");
    App->bassSetVol(1, 1.0f, 0);
    // Hearing the tone again shows that sound really reaches the sink, not merely that the number
    // was updated.
    EXPECT_EQ(toneBinOnMonitor("ZrvAirTwo"), 100);
}

}  // namespace
