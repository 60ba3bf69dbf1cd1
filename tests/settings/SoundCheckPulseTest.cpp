// The balance check heard on a real card: a private PulseAudio server whose null sink is the
// on-air card; its monitor says what the air carries.
#include "PulsePage.h"
#include "settings/UnitFrameOptionsAudio.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace {

class SoundCheckPulseTest : public PulsePageFixture {
protected:
    void prepareFolder() override
    {
        pulseUp = pulse.start("zrvCheckAir", "ZrvCheckAir");
        if (!pulseUp)
            return;
        zsys::IniFile ini(folder.file("zorvane.ini"));
        ini.writeBool("audio", "mp3Compressor", false);
    }
    void TearDown() override
    {
        page.reset();
        PulsePageFixture::TearDown();
    }

    // The level in dBFS of what the sink's monitor records over ms.
    double monitorDb(int ms)
    {
        const int in = device(true, "Monitor of ZrvCheckAir");
        EXPECT_GE(in, 0);
        if (in < 0 || !lib().recordInit(in))
            return 0;
        const auto rec = lib().recordStart(44100, 2, false, 10);
        std::vector<float> block(2048);
        double sum = 0;
        size_t n = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents();
            const int got = lib().channelGetData(rec, block.data(), 1024);
            for (int i = 0; i < 2 * got; ++i)
                sum += double(block[size_t(i)]) * block[size_t(i)];
            n += size_t(std::max(0, 2 * got));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        lib().recordSetDevice(in);
        lib().recordFree();
        return n == 0 ? -200 : 10 * std::log10(std::max(sum / double(n), 1e-20));
    }

    std::unique_ptr<TFrameOptionsAudio> page;
};

TEST_F(SoundCheckPulseTest, TheBalanceCheckSoundsOnTheAirCardAndASecondPressSilencesIt)
{
    const int air = device(false, "ZrvCheckAir");
    ASSERT_GE(air, 1);
    App->Ini->writeInteger("audio", "outputDeviceIdx1", air);
    App->bassInit(255);
    ASSERT_EQ(App->bassMixers[1].playDevice, air);

    page = std::make_unique<TFrameOptionsAudio>();
    page->localIP = [] { return QStringLiteral("127.0.0.1"); };
    page->init();
    page->soundCheckButtons[0]->click();  // Balance
    ASSERT_TRUE(App->bassPlayers[1].error.isEmpty()) << App->bassPlayers[1].error.toStdString();
    EXPECT_GT(monitorDb(1500), -40.0);

    page->soundCheckButtons[0]->click();
    ASSERT_TRUE(waitFor([] { return !App->bassIsPlay(1); }));
    // The sound server's own buffers may still drain: silence comes within a generous time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHungMs);
    double level = monitorDb(800);
    while (level >= -60.0 && std::chrono::steady_clock::now() < until)
        level = monitorDb(800);
    EXPECT_LT(level, -60.0);
}

}  // namespace
