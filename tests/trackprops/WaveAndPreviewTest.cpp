/*
 * Checks how a track is scanned into a waveform cache, mapped to pixels and pre-listened, without
 * opening the properties window. TWaveAnalysis writes the peaks, TTrackWave reads them back and
 * keeps zoom and cursor, and TTrackPreview takes its start point from that wave and from the row
 * loaded into TTrackPropsLogic. Sound runs on a null device whose time is moved by lib().advance,
 * so playback positions can be compared with computed ones. Positions are counted in blocks of
 * 5000 bytes, at 44100 * 4 bytes a second.
 */
#include "support/NullDeviceApp.h"

#include "core/WaveCache.h"
#include "programming/logic/TrackPropertiesWindow_logic.h"
#include "programming/TrackPropertiesWindow_wave.h"
#include "settings/AudioDevicesDialogUnit.h"

#include <QListWidget>
#include <QPushButton>

#include <QFile>

namespace {

// A sox-made track in tracks.sdb on the null device with the manual clock.
class WaveTest : public NullDeviceApp {
protected:
    void SetUp() override
    {
        NullDeviceApp::SetUp();
        // Half scale puts the peaks near 16383, which the cache test relies on. The fade-in at 2.0
        // and the talkTime of 25 in the row are what the pre-listen tests expect back.
        file = soxFile("tone.wav", {"synth", "8", "sine", "440", "vol", "0.5"});
        auto q = App->FDConnectionTracks.query(QStringLiteral(
            "insert into tracks (title, filename, type, duration, fadeInPos, talkTime) values ('Тон', :F, 1, 40, 2.0, 25)"));
        q.bind(QStringLiteral(":F"), file);
        q.exec();
        track = int(App->FDConnectionTracks.lastInsertRowId());
    }
    TWaveAnalysis::State analyse(TWaveAnalysis& a, int id)
    {
        a.start(id);
        TWaveAnalysis::State s = TWaveAnalysis::State::Running;
        waitFor([&] {
            // The predicate may run again after the scan has ended; this check keeps the final
            // state instead of polling a finished scan. If the time runs out, Running is returned
            // and the caller's comparison fails.
            if (s == TWaveAnalysis::State::Running)
                s = a.poll(true);
            return s != TWaveAnalysis::State::Running;
        }, 20000);
        return s;
    }
    QString file;
    int track = 0;
};

TEST_F(WaveTest, TheAnalysisWritesTheCacheThatTheNextOpeningReads)
{
    TTrackWave wave;
    ASSERT_TRUE(wave.openDecoder(file));
    // Nothing is cached yet, so the load fails, but the decoder has already supplied the length.
    EXPECT_FALSE(wave.loadWaveCache(file, 0, 0));
    const int64_t blocks = wave.waveTotalLen;
    // 1,411,200 bytes / 5000 = 282.24, cut to 282.
    EXPECT_EQ(blocks, 8 * 44100 * 4 / 5000);

    TWaveAnalysis a;
    ASSERT_EQ(analyse(a, track), TWaveAnalysis::State::Done) << a.error.toStdString();
    ASSERT_TRUE(a.result);
    EXPECT_GT(a.result->volume, 1.5);
    ASSERT_TRUE(wave.loadWaveCache(file, 2.0, 3.0));
    // The 282 whole blocks leave 1,200 bytes over, and the cache has one entry more than the
    // decoder counted.
    EXPECT_EQ(wave.waveTotalLen, blocks + 1);
    // Both points are seconds from the start: 2 s gives 70.56, cut to block 70, and 3 s gives
    // 105.84, cut to 105.
    EXPECT_EQ(wave.waveFadeinPos, 2 * 44100 * 4 / 5000);
    EXPECT_EQ(wave.waveFadeoutPos, 3 * 44100 * 4 / 5000);
    EXPECT_GT(*std::max_element(wave.wavebufLmain.begin(), wave.wavebufLmain.end()), 15000);
}

TEST_F(WaveTest, ALargerCountInTheCacheWinsAndATruncatedCacheIsNotRead)
{
    TTrackWave wave;
    ASSERT_TRUE(wave.openDecoder(file));
    // 1000 entries exceed the 282 blocks of the decoder, so the length shows which count was
    // taken.
    std::vector<uint16_t> peaks(1000, 20000);
    ASSERT_TRUE(zwave::writeWaveCache(file, peaks, peaks));
    ASSERT_TRUE(wave.loadWaveCache(file, 0, 0));
    EXPECT_EQ(wave.waveTotalLen, 1000);

    QFile f(zwave::waveCacheFile(file));
    // Seven bytes less are enough for the cache to be refused. The load goes into a fresh object,
    // so empty buffers mean that no part of the damaged file was kept.
    ASSERT_TRUE(f.resize(f.size() - 7));
    TTrackWave again;
    ASSERT_TRUE(again.openDecoder(file));
    EXPECT_FALSE(again.loadWaveCache(file, 0, 0));
    EXPECT_TRUE(again.wavebufLmain.empty());
}

TEST_F(WaveTest, AnAnalysisOfAMissingTrackFailsWithItsReason)
{
    TWaveAnalysis a;
    EXPECT_EQ(analyse(a, 987654), TWaveAnalysis::State::Failed);
    EXPECT_FALSE(a.error.isEmpty());
    // A closed window drops a running scan.
    a.start(track);
    // The argument false stands for the closed window. The object has just failed on another id,
    // so this also shows that a failure does not block the next start.
    EXPECT_EQ(a.poll(false), TWaveAnalysis::State::Dropped);
    EXPECT_FALSE(a.running());
}

TEST_F(WaveTest, BlocksAndPixelsMapBothWaysAndTheZoomStopsAtSevenPixelsAndAtOne)
{
    TTrackWave wave;
    wave.waveTotalLen = 10000;
    wave.wavebufLmain.assign(10000, 1000);
    wave.wavebufRmain.assign(10000, 1000);
    wave.setSize(500, 100);
    // 10000 blocks over 500 pixels make 20 blocks a pixel, which puts block 4000 at x = 200.
    EXPECT_DOUBLE_EQ(wave.waveK, 20);
    EXPECT_EQ(wave.xOfBlock(4000), 200);
    EXPECT_EQ(wave.blockOfX(200), 4000);

    // With false the cursor moves to the block under x = 250 while the click position stays at 0.
    wave.mouseAt(250, false);
    const int64_t under = wave.waveCursorPos;
    EXPECT_EQ(wave.waveCursorClickPos, 0);
    int steps = 0;
    while (wave.zoomStep(true))
        ++steps;
    EXPECT_GT(steps, 5);
    // waveK is blocks per pixel, so its inverse grows from 0.05 as the zoom goes in. The two
    // bounds below place the last step between 7 / 2.25 = 3.11 and 7 pixels a block.
    const double pixelsPerBlock = 1 / wave.waveK;
    EXPECT_LT(pixelsPerBlock, 7);
    EXPECT_GE(pixelsPerBlock * 1.5, 7 / 1.5);
    // The block under the mouse stayed under it.
    EXPECT_NEAR(double(wave.blockOfX(250)), double(under), 1.0);

    while (wave.zoomStep(false)) {
    }
    EXPECT_DOUBLE_EQ(wave.waveZoom, 1);
    EXPECT_FALSE(wave.zoomStep(false));
    EXPECT_DOUBLE_EQ(wave.waveK, 20);

    // A new QImage holds uninitialised pixels, so paint has to fill the background itself for the
    // white check to hold.
    QImage image(500, 100, QImage::Format_RGB32);
    // At 20 blocks a pixel block 2000 lies at x = 100, so x = 50 is dimmed and x = 300 is not.
    // Peaks of 1000 are low enough to leave y = 5 as background.
    wave.waveFadeinPos = 2000;
    wave.waveLeftEdgeX = 0;
    wave.paint(image, false);
    EXPECT_EQ(image.pixelColor(300, 50), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(300, 5), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(50, 5).red(), 128);  // dimmed before the fade-in
}

TEST_F(WaveTest, PreListenStartsAtTheFadeInAndTheSpeechFollowsOnlyWhileItPlays)
{
    TTrackPropsLogic logic;
    ASSERT_TRUE(logic.fillData(track, "tracks"));
    TTrackWave wave;
    TTrackPreview preview(logic, wave);
    // Set to true beforehand, so the false below proves that start wrote it.
    bool noFile = true;
    EXPECT_EQ(preview.start(&noFile), QStringLiteral("Предпрослушка: играет"));
    EXPECT_FALSE(noFile);
    ASSERT_TRUE(preview.playing());
    EXPECT_TRUE(preview.holdsThisRow());
    // 2 s are 352,800 bytes; the integer division cuts them to block 70, byte 350,000.
    EXPECT_EQ(lib().channelGetPosition(App->bassPlayers[0].hStream), 2 * 44100 * 4 / 5000 * 5000);
    // The talkTime of 25 in the row comes out as 2500 ms.
    EXPECT_EQ(preview.speechDelayMs(), 2500);
    lib().advance(2500);
    EXPECT_NE(preview.speechDue(QStringLiteral("Текст")), -1);

    EXPECT_EQ(preview.stop(), QStringLiteral("Предпрослушка: остановлен"));
    // The player is given 600 ms after stop before it has to be silent.
    lib().advance(600);
    EXPECT_FALSE(preview.playing());
    EXPECT_EQ(preview.speechDue(QStringLiteral("Текст")), -1);

    // The click cursor wins over the fade-in point.
    wave.waveCursorClickPos = 30;
    preview.start(nullptr);
    // Block 30 begins at byte 150,000. In the first start the click cursor stood at 0, which left
    // the choice to the fade-in.
    EXPECT_EQ(lib().channelGetPosition(App->bassPlayers[0].hStream), 30 * 5000);
    preview.stop();

    QFile::remove(file);
    EXPECT_EQ(preview.start(&noFile), QStringLiteral("Предпрослушка: нет файла!"));
    EXPECT_TRUE(noFile);
}

// The counter of the properties window reads the pre-listen position: from the fade-in on, it runs
// on with the audio on the first press and on the next ones.
TEST_F(WaveTest, ThePreListenPositionRunsOnFromTheFadeInOnEveryPress)
{
    TTrackPropsLogic logic;
    ASSERT_TRUE(logic.fillData(track, "tracks"));
    TTrackWave wave;
    TTrackPreview preview(logic, wave);
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press);
        ASSERT_EQ(preview.start(nullptr), QStringLiteral("Предпрослушка: играет"));
        // Read again after each start, since a press may bring a new stream handle.
        const uint32_t h = App->bassPlayers[0].hStream;
        double last = lib().channelBytes2Seconds(h, lib().channelGetPosition(h));
        // The block start at byte 350,000 is 1.984 s, so the tolerance covers the rounding down to
        // a block.
        EXPECT_NEAR(last, 2.0, 0.06);
        // Four steps of one second end near 6 s, still inside the 8 s tone.
        for (int step = 0; step < 4; ++step) {
            lib().advance(1000);
            ASSERT_TRUE(preview.playing());
            const double now = lib().channelBytes2Seconds(h, lib().channelGetPosition(h));
            EXPECT_NEAR(now - last, 1.0, 0.05) << "step " << step;
            last = now;
        }
        preview.stop();
        lib().advance(600);
    }
}

TEST_F(WaveTest, APreviewCardChosenInTheDeviceDialogCarriesThePreListenOfTheTrack)
{
    TTrackPropsLogic logic;
    ASSERT_TRUE(logic.fillData(track, "tracks"));
    TTrackWave wave;
    TTrackPreview preview(logic, wave);
    auto previewLevel = [&] {
        lib().advance(300);
        // Cleared first, so a level left from an earlier reading cannot count. Calling this helper
        // also moves the playback on by 300 ms.
        App->bassRmsLeftPreview = App->bassRmsRightPreview = 0;
        App->bassUpdateRMS();
        return std::max(App->bassRmsLeftPreview, App->bassRmsRightPreview);
    };
    // With the preview output off the preview players are silent, whatever volume they ask.
    ASSERT_EQ(preview.start(nullptr), QStringLiteral("Предпрослушка: играет"));
    EXPECT_EQ(previewLevel(), 0u);
    preview.stop();
    lib().advance(600);

    zset::DeviceLists lists;
    for (const char* name : {"No sound", "Карта 1", "Карта 2"})
        lists.outputs.push_back({name, true, false});
    lists.inputs.push_back({"Вход 0", true, true});
    struct Case {
        const char* what;
        int air, preview;
        bool heard;
    } const cases[] = {
        {"the preview on the air's own card stays off", 1, 1, false},
        {"the preview on no sound stays off", 1, 0, false},
        {"a card of its own switches the preview output on", 1, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Wipes what the previous case saved, so the result depends on the two rows chosen in this
        // one.
        App->previewLineOutEnabled = 0;
        App->Ini->eraseSection("audio");
        TAudioDevicesDialogForm d(nullptr, lists);
        // With an empty reinit, Save stores the choice without restarting the audio through this
        // callback.
        d.reinit = [] {};
        d.ListBoxAir->setCurrentRow(c.air);
        d.ListBoxPreview->setCurrentRow(c.preview);
        d.SaveButton->click();
        EXPECT_EQ(App->Ini->readBool("audio", "outputAudio2", false), c.heard);
        // The pre-listen is started anew after Save, and the saved choice has to show in its
        // level.
        ASSERT_EQ(preview.start(nullptr), QStringLiteral("Предпрослушка: играет"));
        if (c.heard)
            EXPECT_GT(previewLevel(), 5000u);
        else
            EXPECT_EQ(previewLevel(), 0u);
        preview.stop();
        lib().advance(600);
    }
}

TEST_F(WaveTest, TheElapsedTextHasMillisecondsAndHoursOnlyPastOne)
{
    // 65.25 is 1 min 5.25 s, with two spaces in front; 3723.5 is 3600 + 120 + 3.5. Quarters and
    // halves are exact in binary, so no rounding enters the milliseconds.
    EXPECT_EQ(TTrackPreview::elapsedText(65.25), QStringLiteral("  1:05.250"));
    EXPECT_EQ(TTrackPreview::elapsedText(3723.5), QStringLiteral("1:02:03.500"));
}

}  // namespace
