// The bed player and the pads on the null device: real decoding, fades and positions.
#include "FxHarness.h"

#include <QSaveFile>
#include <atomic>
#include <cmath>
#include <mutex>

namespace {

// Plays generated mp3 tones through the audio library and checks both the players and what the
// window shows. Player 6 carries the bed, player 5 the pads and player 0 the pre-listen.
class FxBedPlayerTest : public FxFixture {
protected:
    void SetUp() override
    {
        // The base set-up runs first. A skip raised in SetUp keeps the test body from running, so
        // no test asks for an mp3 tone without sox.
        FxFixture::SetUp();
        if (!requireSox())
            GTEST_SKIP() << "sox cannot write mp3 here";
    }
    // The loudest sample mixer 1 (the air) gives out over ms of rendering.
    float airPeak(int ms)
    {
        auto& lib = zaudio::AudioLib::instance();
        // The lock covers peak in case the tap runs on another thread than the test. A call finds
        // its own maximum first and holds the lock just to merge it.
        std::mutex m;
        float peak = 0;
        const auto tap = lib.mixerAddTap(App->bassMixers[1].hStream, [&](const float* stereo, int frames) {
            float p = 0;
            // Left and right samples are interleaved, hence two per frame.
            for (int i = 0; i < frames * 2; ++i)
                p = std::max(p, std::fabs(stereo[i]));
            std::lock_guard<std::mutex> lock(m);
            peak = std::max(peak, p);
        });
        advance(ms);
        // The tap refers to m and peak, so it must be gone before they leave scope.
        lib.mixerRemoveTap(App->bassMixers[1].hStream, tap);
        std::lock_guard<std::mutex> lock(m);
        return peak;
    }
    qint64 bedPosition()
    {
        return zaudio::AudioLib::instance().channelGetPosition(App->bassPlayers[6].hStream);
    }
};

TEST_F(FxBedPlayerTest, TheBedIsRefusedWhileASongPlaysAndStartsUnderASilenceRow)
{
    const int bed = track("Подложка", tone("bed.mp3", 10));
    const int song = songRow("Песня", 0, 20);
    const int silence = silenceRow(20, 30);
    create();
    ASSERT_TRUE(core->PlayButtonClick(song, false));
    chooseInList(bed);
    fx->sSpeedButton2Click(true);
    EXPECT_FALSE(bedPlays());
    EXPECT_EQ(fxUi.last.bedCaption, QStringLiteral("Плеер [отказ: эфир занят] Подложка"));
    EXPECT_EQ(fxUi.last.playTag, 0);
    // A refused start leaves the button up but keeps the choice, which is still stored.
    EXPECT_EQ(App->Ini->readInteger("fx", "playerID", 0), bed);

    advance(1500);  // past the transport's lock against double starts
    ASSERT_TRUE(core->PlayButtonClick(silence, false));
    fx->sSpeedButton2Click(true);
    EXPECT_TRUE(bedPlays());
    EXPECT_EQ(fxUi.last.bedCaption, QStringLiteral("Плеер [В ЭФИРЕ] Подложка"));
    EXPECT_EQ(fxUi.last.cassetteLabel, QStringLiteral("Подложка"));
    EXPECT_EQ(fxUi.last.playTag, 1);
    EXPECT_TRUE(logText().contains("fx плеер: запуск вручную "));
}

TEST_F(FxBedPlayerTest, ADoubleClickOnAnotherRowPutsThatBedOnAir)
{
    const int a = track("A", tone("a.mp3", 10));
    const int b = track("B", tone("b.mp3", 10));
    create();
    chooseInList(a);
    fx->zdGridPlayerDblClick();
    EXPECT_EQ(App->bassPlayers[6].ID, a);
    // The button shows playing: the double click still starts, it does not stop.
    chooseInList(b);
    fx->zdGridPlayerDblClick();
    EXPECT_TRUE(bedPlays());
    EXPECT_EQ(App->bassPlayers[6].ID, b);
    EXPECT_EQ(fxUi.last.ID, b);
    EXPECT_EQ(App->Ini->readInteger("fx", "playerID", 0), b);
    EXPECT_EQ(fxUi.last.bedCaption, QStringLiteral("Плеер [В ЭФИРЕ] B"));
    EXPECT_TRUE(logText().contains("Fx zdGridPlayerDblClick"));
    // The play button on a playing bed stops it with its short fade.
    fx->sSpeedButton2Click(true);
    // The caption changes at once, while the sound ends after the fade, which the next 450 ms must
    // cover.
    EXPECT_EQ(fxUi.last.bedCaption, QStringLiteral("Плеер [стоп] B"));
    advance(450);
    EXPECT_FALSE(bedPlays());
}

TEST_F(FxBedPlayerTest, NoDeckOnAirYetIsFreeAirEvenWhileAPreListenPlays)
{
    const int bed = track("Подложка", tone("bed.mp3", 10));
    const int other = track("Другая", tone("other.mp3", 10));
    create();
    // The preview player 0 is no deck: the air has not started.
    ASSERT_TRUE(App->bassPlay(0, path("other.mp3"), other).isEmpty());
    // Player 0 as the current player means that no deck has been started, so the sound on it does
    // not block the bed.
    ASSERT_EQ(core->currentPlayerNo, 0);
    chooseInList(bed);
    fx->sSpeedButton2Click(true);
    EXPECT_TRUE(bedPlays());
    EXPECT_EQ(fxUi.last.bedCaption, QStringLiteral("Плеер [В ЭФИРЕ] Подложка"));
}

TEST_F(FxBedPlayerTest, AMissingBedFileShowsNotFoundAndClearsTheChoice)
{
    // Only the row is made, with no file behind it.
    const int bed = track("Пропавшая", "gone.mp3");
    create();
    chooseInList(bed);
    fx->sSpeedButton2Click(true);
    EXPECT_FALSE(bedPlays());
    EXPECT_EQ(fxUi.last.bedCaption, QStringLiteral("Плеер [не найден] gone.mp3"));
    EXPECT_EQ(fx->ID, 0);
    // The default is -1 so that a missing key cannot pass for a stored 0.
    EXPECT_EQ(App->Ini->readInteger("fx", "playerID", -1), 0);
    EXPECT_EQ(fxUi.last.playTag, 0);
}

TEST_F(FxBedPlayerTest, AnUnreadableBedShowsAnErrorLeavesTheButtonUpAndIsNotRetriedEveryTick)
{
    {
        // The file exists but is no mp3, so the start gets past the not-found case and fails when
        // the file is opened for playing. commit() is what puts it under its final name.
        QSaveFile f(path("broken.mp3"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4000, 'x'));
        ASSERT_TRUE(f.commit());
    }
    const int bed = track("Битая", "broken.mp3");
    const int silence = silenceRow(0, 30);
    create();
    // A bed is repeated while silence is on air, so without this row the later check for restarts
    // would prove little.
    ASSERT_TRUE(core->PlayButtonClick(silence, false));
    chooseInList(bed);
    fx->sSpeedButton2Click(true);
    EXPECT_FALSE(bedPlays());
    EXPECT_EQ(fxUi.last.bedCaption, QStringLiteral("Плеер [ошибка] ") + path("broken.mp3"));
    EXPECT_EQ(fxUi.last.playTag, 0);
    EXPECT_TRUE(logText().contains(QStringLiteral("Fx sSpeedButton2Click ошибка: ")));
    EXPECT_TRUE(logText().contains(path("broken.mp3")));
    // Two seconds give the window's clock time to try the bed again, which it must not do after a
    // failed start.
    advance(2000);
    EXPECT_FALSE(logText().contains("TLClockGenRelaxedClock: restart!"));
    EXPECT_EQ(fxUi.last.playTag, 0);
}

TEST_F(FxBedPlayerTest, ABedRepeatsFromItsBeginningUnderSilenceAndFadesOutWhenASongStarts)
{
    const int bed = track("Подложка", tone("bed.mp3", 5));
    const int silence = silenceRow(0, 60);
    const int song = songRow("Песня", 60, 20);
    // Both settings are written before create(), so the window comes up with this bed chosen and
    // autostart on.
    App->Ini->writeBool("fx", "autostart", true);
    App->Ini->writeInteger("fx", "playerID", bed);
    create();
    // The silence row goes on air: the main window presses the bed's start.
    ASSERT_TRUE(core->PlayButtonClick(silence, false));
    EXPECT_TRUE(bedPlays());
    EXPECT_TRUE(logText().contains("запустить плеер подложки"));
    EXPECT_EQ(fxUi.last.bedCaption, QStringLiteral("Плеер [В ЭФИРЕ] Подложка"));

    const qint64 len = zaudio::AudioLib::instance().channelGetLength(App->bassPlayers[6].hStream);
    // One flag gathers the result of all 80 steps (12000 / 150); a gap seen at a single step turns
    // it false for good.
    bool alwaysPlaying = true;
    qint64 lastPos = 0;
    int restarts = 0;
    for (int t = 0; t < 12000; t += 150) {
        advance(150);
        alwaysPlaying = alwaysPlaying && bedPlays();
        const qint64 pos = bedPosition();
        // Within one pass the position only grows, so a drop means the bed began again. The
        // position seen just before must lie in the last fifth, which for a 5 s tone is past about
        // 4 s.
        if (pos < lastPos) {
            ++restarts;
            // Started again in its last moments, before it ran out.
            EXPECT_GT(lastPos, len * 8 / 10);
            EXPECT_LT(lastPos, len);
        }
        lastPos = pos;
    }
    EXPECT_TRUE(alwaysPlaying);
    // A 5 s bed comes round near 5 s and again near 10 s, so 12 s hold two restarts.
    EXPECT_GE(restarts, 2);
    EXPECT_TRUE(logText().contains("TLClockGenRelaxedClock: restart!"));
    // A repeat must not be logged as a stop.
    EXPECT_FALSE(logText().contains("fx плеер: стоп "));

    ASSERT_TRUE(core->PlayButtonClick(song, true));
    ASSERT_TRUE(logText().contains("остановить плеер подложки"));
    // The song does not cut the bed off: it slides down, still sounding after 300 ms and silent by
    // 900 ms. Button, caption and level are read after a further 450 ms.
    EXPECT_TRUE(zaudio::AudioLib::instance().channelIsSliding(App->bassPlayers[6].hStream));
    advance(300);
    EXPECT_TRUE(bedPlays()) << "still fading";
    advance(600);
    EXPECT_FALSE(bedPlays());
    advance(450);
    EXPECT_EQ(fxUi.last.playTag, 0);
    EXPECT_EQ(fxUi.last.bedCaption, QStringLiteral("Плеер [стоп] Подложка"));
    EXPECT_EQ(fxUi.last.levelLeft, 0);
    // A song on air: the repeat rule leaves the bed alone.
    advance(3000);
    EXPECT_FALSE(bedPlays());
}

TEST_F(FxBedPlayerTest, ASeekLandsOnAWholeFrameAndTheClockLeavesTheBarAloneForAMoment)
{
    const int bed = track("Подложка", tone("bed.mp3", 9.7));
    create();
    chooseInList(bed);
    fx->sSpeedButton2Click(true);
    ASSERT_TRUE(bedPlays());
    const auto h = App->bassPlayers[6].hStream;
    const qint64 len = zaudio::AudioLib::instance().channelGetLength(h);
    // The targets go both forwards and backwards. A percentage of the length need not fall on a
    // frame boundary, so the position is a multiple of 4 bytes and may differ from the exact share
    // by up to one such frame.
    for (int percent : {37, 61, 3}) {
        fx->trackBarMouseDown();
        fx->trackBarMouseUp(percent);
        const qint64 pos = zaudio::AudioLib::instance().channelGetPosition(h);
        EXPECT_EQ(pos % 4, 0) << percent;
        EXPECT_NEAR(double(pos), double(len) * percent / 100.0, 4.0) << percent;
        // Releasing the mouse leaves the bar marked as dragged, so a tick right after the seek
        // does not move it. After 150 ms the mark is gone.
        EXPECT_TRUE(fxUi.last.dragging);
        advance(150);
        EXPECT_FALSE(fx->display.dragging);
    }
}

TEST_F(FxBedPlayerTest, ThePositionBarOnAStoppedBedStartsIt)
{
    const int bed = track("Подложка", tone("bed.mp3", 5));
    // The bed comes from the ini and nothing presses play, so it is the bar that starts it.
    App->Ini->writeInteger("fx", "playerID", bed);
    create();
    fx->trackBarMouseDown();
    fx->trackBarMouseUp(50);
    EXPECT_TRUE(bedPlays());
}

TEST_F(FxBedPlayerTest, TheBedPlaysAtItsRowVolumeTimesTheBarsVolumeAndTheLevelsFollowIt)
{
    // Row volume 0.5 times bar volume 0.6 gives the 0.3 expected below. Moving the bar to 120
    // gives 0.5 * 1.2 = 0.6.
    const int bed = track("Подложка", tone("bed.mp3", 5), 8, 0.5);
    App->Ini->writeFloat("fx", "playerVolume", 0.6);
    create();
    EXPECT_EQ(fxUi.last.volumeBar, 60);
    chooseInList(bed);
    fx->sSpeedButton2Click(true);
    float v = 0;
    ASSERT_TRUE(zaudio::AudioLib::instance().channelGetVolume(App->bassPlayers[6].hStream, v));
    // The expected value goes through bassEffectiveVolume too, so the test does not depend on how
    // that scales it.
    EXPECT_NEAR(v, App->bassEffectiveVolume(6, 0.3f), 1e-4);
    advance(600);
    EXPECT_GT(fxUi.last.levelLeft, 1000);
    EXPECT_GT(fxUi.last.levelRight, 1000);
    fx->volumeChange(120);
    ASSERT_TRUE(zaudio::AudioLib::instance().channelGetVolume(App->bassPlayers[6].hStream, v));
    EXPECT_NEAR(v, App->bassEffectiveVolume(6, 0.6f), 1e-4);
    fx->volumeChangeEnd();
    // What is stored is the bar's own 1.2, not its product with the row volume.
    EXPECT_DOUBLE_EQ(App->Ini->readFloat("fx", "playerVolume", 0), 1.2);
}

TEST_F(FxBedPlayerTest, APadPlaysOverTheAirAtTheEffectsVolume)
{
    tone("fx.mp3", 3);
    auto q = App->FDConnectionFx.query("insert into fx (title,filename,active) values (:T,:F,1)");
    // The title is a path, and the pad's caption is its last part.
    q.bind(":T", "/звуки/Гонг.mp3");
    q.bind(":F", path("fx.mp3"));
    q.exec();
    create();
    fx->rebuildPads();
    ASSERT_EQ(fxUi.last.pads.size(), 1u);
    EXPECT_EQ(fxUi.last.pads[0].caption, QStringLiteral("Гонг.mp3"));

    App->Ini->writeFloat("audio", "fxVolume", 0.4);
    fx->padClick(0);
    // The first 150 ms are left out, so the peak comes from the tone once it is running.
    advance(150);
    const float quiet = airPeak(450);
    App->Ini->writeFloat("audio", "fxVolume", 0.8);
    // The second click must replace the first sound. If both still played, the ratio could climb
    // towards (0.4 + 0.8) / 0.4 = 3 instead of 2.
    fx->padClick(0);
    advance(150);
    const float loud = airPeak(450);
    float v = 0;
    ASSERT_TRUE(zaudio::AudioLib::instance().channelGetVolume(App->bassPlayers[5].hStream, v));
    EXPECT_NEAR(v, App->bassEffectiveVolume(5, 0.8f), 1e-4);
    // This guards the division: a nearly silent first measurement would make the ratio
    // meaningless.
    ASSERT_GT(quiet, 0.01f);
    EXPECT_NEAR(loud / quiet, 2.0, 0.1);
    // A pad is no track row, so its player carries -1 as the ID.
    EXPECT_EQ(App->bassPlayers[5].ID, -1);
}

TEST_F(FxBedPlayerTest, APadWhoseFileHasGoneSaysSoAtThePad)
{
    tone("fx.mp3", 1);
    auto q = App->FDConnectionFx.query("insert into fx (title,filename,active) values ('Гонг',:F,1)");
    q.bind(":F", path("fx.mp3"));
    q.exec();
    create();
    fx->rebuildPads();
    ASSERT_EQ(fxUi.last.pads.size(), 1u);
    // The file goes after the pad has been built, so the failure comes at the click.
    QFile::remove(path("fx.mp3"));
    fx->padClick(0);
    ASSERT_EQ(fxUi.padHints.size(), 1);
    // The hint begins with the pad's index, here 0.
    EXPECT_TRUE(fxUi.padHints[0].startsWith("0: ")) << fxUi.padHints[0].toStdString();
    EXPECT_TRUE(fxUi.padHints[0].endsWith("fx.mp3"));
    EXPECT_TRUE(logText().contains(QStringLiteral("Fx эффект ошибка: ")));
}

TEST_F(FxBedPlayerTest, ClosingStopsOnlyTheWindowsOwnPreListen)
{
    const int a = track("A", tone("a.mp3", 10));
    const int b = track("B", tone("b.mp3", 10));
    create();
    chooseInList(a);
    fx->togglePreview();
    EXPECT_EQ(App->bassPlayers[0].ID, a);
    EXPECT_EQ(fxUi.last.previewID, a);
    EXPECT_TRUE(logText().contains(QStringLiteral("FxForm.previewTrack ") + QString::number(a)));
    // Closing ends the pre-listen this window started and clears previewID, so the next
    // togglePreview starts one instead of stopping it.
    fx->FormClose();
    advance(300);
    EXPECT_FALSE(App->bassIsPlay(0));
    EXPECT_EQ(fx->previewID, 0);

    // The main window's grid pre-listens on player 0 after the window's own pre-listen began.
    fx->togglePreview();
    // Track b takes over player 0 while the window's own pre-listen was of a. FormClose must then
    // leave the player sounding.
    ASSERT_TRUE(App->bassPlay(0, path("b.mp3"), b).isEmpty());
    fx->FormClose();
    advance(300);
    EXPECT_TRUE(App->bassIsPlay(0));
    EXPECT_EQ(App->bassPlayers[0].ID, b);
}

TEST_F(FxBedPlayerTest, SpaceOnThePreListenedRowStopsItAndTheHatchBlinksMeanwhile)
{
    const int a = track("A", tone("a.mp3", 10));
    create();
    chooseInList(a);
    fx->togglePreview();
    // The phase changes on one tick and is back on the next. The clock method is called directly,
    // so no playing time has to pass between them.
    const int phase = fxUi.last.phase;
    fx->TLClockGenRelaxedClock();
    EXPECT_NE(fxUi.last.phase, phase);
    fx->TLClockGenRelaxedClock();
    EXPECT_EQ(fxUi.last.phase, phase);
    // The same row is still chosen, so the toggle stops the pre-listen, and 300 ms are allowed for
    // the sound to end.
    fx->togglePreview();
    EXPECT_EQ(fxUi.last.previewID, 0);
    advance(300);
    EXPECT_FALSE(App->bassIsPlay(0));
}

}  // namespace
