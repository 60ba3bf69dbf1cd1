// The real path: a private PulseAudio null sink's monitor is the line input, a relay is played into
// the sink with paplay, and the real-time null device with the program's own 10 ms timer hears it.
#include "dtmf/RelayFiles.h"
#include "support/AppFixture.h"
#include "support/PrivatePulse.h"

#include "platform/audio/AudioLib.h"
#include "platform/sys/IniFile.h"

namespace {

class RelayPulse : public AppFixture {
protected:
    void SetUp() override
    {
        // The sink has to exist before prepareFolder() searches the recording devices for its
        // monitor. A skip leaves SetUp() early, yet TearDown() still runs, hence its check of App.
        if (!pulse.start("zrvdtmf", "ZrvDtmfSink"))
            GTEST_SKIP() << "pulseaudio does not start here";
        AppFixture::SetUp();
        ASSERT_TRUE(waitFor([] { return App->inited.load(); }));
        App->alarmPlayButtonHook = [this](int reason) { calls.push_back(reason); };
    }
    void TearDown() override
    {
        if (App)
            AppFixture::TearDown();
        pulse.stop();
    }
    void prepareFolder() override
    {
        auto& lib = zaudio::AudioLib::instance();
        // The sink plays in real time, so the library cannot run on the manual clock here.
        lib.useManualClock(false);
        int monitor = -1;
        zaudio::DeviceInfo info;
        // The loop stops at the first index without a device. monitor stays -1 when the sink's
        // monitor is not listed, and the assertion then ends this function before any setting is
        // written.
        for (int i = 0; lib.recordGetDeviceInfo(i, info); ++i)
            if (info.name.find("Monitor of ZrvDtmfSink") != std::string::npos)
                monitor = i;
        ASSERT_GE(monitor, 0);
        zsys::IniFile ini(folder.file("zorvane.ini"));
        ini.writeBool("air", "lineinEnabled", true);
        ini.writeInteger("audio", "inputDeviceIdx0", monitor);
        ini.writeFloat("audio", "lineinLevel", 1.0);
        ini.writeBool("audio", "dtmf", true);
        ini.writeInteger("audio", "dtmfSource", 0);
        ini.writeString("audio", "dtmfAdIn", "ABCD");
    }

    // Plays a file into the sink; the program's timers run meanwhile.
    void paplay(const QString& file)
    {
        QProcess p;
        p.start("paplay", {"--device=zrvdtmf", file});
        // Polls the state through waitFor() because a blocking waitForFinished() would hold up the
        // program's timers on this thread.
        ASSERT_TRUE(waitFor([&p] { return p.state() == QProcess::NotRunning; }));
        ASSERT_EQ(p.exitCode(), 0);
    }

    PrivatePulse pulse;
    std::vector<int> calls;
};

TEST_F(RelayPulse, ACodePlayedIntoTheLineInputStartsTheBreakOnce)
{
    relay::RelayFiles files(folder.file(""));
    const QString prog = files.programme("prog", 3);
    const QString relay = files.mix("relay", {files.programme("prog2", 3), files.keys("keys", "ABCD", 70, 70, true)});

    App->toggleBassDTMF();
    ASSERT_TRUE(waitFor([] { return App->bassIsPlay(7); }));
    EXPECT_TRUE(App->JvThreadTimer40.isActive());

    paplay(prog);
    // The condition never holds, so this is a plain 500 ms pause that lets late audio reach the
    // detector.
    waitFor([] { return false; }, 500);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(logText().contains("LogDTMF"));

    paplay(relay);
    EXPECT_TRUE(waitFor([this] { return !calls.empty(); }));
    // Waits on after the first match so that a second one from the same code would show up in the
    // next check.
    waitFor([] { return false; }, 500);
    EXPECT_EQ(calls, std::vector<int>{1});
    EXPECT_TRUE(logText().contains("LogDTMF: ABCD ===> ABCD"));
}

}  // namespace
