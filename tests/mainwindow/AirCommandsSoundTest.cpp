// The operator's commands heard on the audio library's null device with its manual clock.
#include "AirHarness.h"
#include "OutputPeakTap.h"
#include "core/AppUnit.h"
#include "air/AirCommands.h"
#include "air/AppAirEngine.h"
#include "platform/audio/AudioLib.h"

using Stop = TAirCommands::StopItem;
using Mute = TAirCommands::MuteButton;

namespace {

// Plays real tones through the engine while the test moves the audio clock, so levels and fades
// can be measured at exact moments. Tests move time with advance() and read deck states, the
// playlist and the peak.
class AirCommandsSoundTest : public AirFixture {
protected:
    void SetUp() override
    {
        // The library object is shared by the whole process, so the switch is made before the
        // fixture starts and undone in TearDown for the tests that follow.
        zaudio::AudioLib::instance().useManualClock(true);
        AirFixture::SetUp();
        // Any result but 0 counts, including sox not being installed, which QProcess reports as a
        // negative number. TearDown still runs after the skip, with the tap not yet created.
        if (QProcess::execute("sox", {"-n", "-r", "44100", "-c", "2", path("probe.mp3"), "synth", "0.2", "sine", "440"}) != 0)
            GTEST_SKIP() << "sox cannot write mp3 here";
        engine = createAppAirEngine();
        makeCore(*engine);
        core->generatorOverride = [] { return std::make_unique<TNoAirGenerator>(); };
        tap = std::make_unique<OutputPeakTap>();
        // The order matters: the audio clock moves first, then the events it caused are handled,
        // and the peak is taken last, so it belongs to this step.
        onStep = [this](int ms) {
            zaudio::AudioLib::instance().advance(ms);
            QCoreApplication::processEvents();
            lastPeak = tap->take();
        };
    }
    void TearDown() override
    {
        // The tap goes first, while the fixture and the library it listens to are still in place.
        tap.reset();
        AirFixture::TearDown();
        zaudio::AudioLib::instance().useManualClock(false);
    }

    // The file is named after the title, so two tones with the same title in one test would
    // overwrite each other.
    QString tone(const QString& title, double sec, int hz)
    {
        const QString f = path(title + ".mp3");
        EXPECT_EQ(QProcess::execute("sox", {"-n", "-r", "44100", "-c", "2", f, "synth", QString::number(sec), "sine",
                                             QString::number(hz), "vol", "0.5"}),
                  0);
        return f;
    }
    int row(const QString& title, double startSec, double sec, double fadeOut = 0)
    {
        Row r;
        r.title = title;
        r.file = tone(title, sec, 440);
        r.startSec = startSec;
        r.lengthSec = sec;
        r.fadeOutPos = fadeOut;
        return addRow(r);
    }
    int track(const QString& title, double sec, int hz, int type = 1, double volume = 1)
    {
        auto q = App->FDConnectionTracks.query(
            "insert into tracks (title,filename,type,volume,duration) values (:T,:F,:TY,:V,:D)");
        q.bind(":T", title);
        q.bind(":F", tone(title, sec, hz));
        q.bind(":TY", type);
        q.bind(":V", volume);
        // The duration is stored in tenths of a second: 20 seconds become 200.
        q.bind(":D", qint64(sec * 10));
        q.exec();
        // Must follow the insert directly, because another insert on this connection would change
        // the id.
        return int(App->FDConnectionTracks.lastInsertRowId());
    }
    // Gives 0 when no row is on air, which a test can compare like any id.
    int onAirId() { return App->FDConnectionTracks.scalar("select id from playlist where onAir=1", 0).toInt(); }
    QString onAirTitle() { return App->FDConnectionTracks.scalar("select title from playlist where onAir=1", "").toString(); }
    TAirCommands& cmd() { return core->commands(); }
    float peak() const { return lastPeak; }  // of the last 150 ms step

    std::unique_ptr<IAirEngine> engine;
    std::unique_ptr<OutputPeakTap> tap;
    float lastPeak = 0;
};

TEST_F(AirCommandsSoundTest, OnAirNowFromTheLibraryStartsTheCopyOnTheOtherDeck)
{
    const int a = row("A", 0, 20, 18);
    row("B", 18, 20);
    const int x = track("X", 20, 880);
    ASSERT_TRUE(core->PlayButtonClick(a, false));
    advance(1500);
    ASSERT_EQ(core->currentPlayerNo, 1);
    cmd().B2Click("tracks", x);
    // The change is not immediate: after 150 ms row A is still on air, and 300 ms later the copy
    // of X has taken over on deck 2.
    advance(150);
    EXPECT_EQ(onAirId(), a);
    advance(300);
    EXPECT_EQ(onAirTitle(), "X");
    EXPECT_EQ(core->currentPlayerNo, 2);
    EXPECT_EQ(App->bassPlayers[2].filename, path("X.mp3"));
    EXPECT_TRUE(App->bassIsPlay(2));
    advance(3000);
    EXPECT_FALSE(App->bassIsPlay(1));  // the old deck faded out
}

TEST_F(AirCommandsSoundTest, PauseNowPutsTheSilenceOnAirAndTheOldDeckFades)
{
    const int a = row("A", 0, 20, 18);
    row("B", 18, 20);
    // The file holds an audible 440 Hz tone and only the track's volume of 0 silences it. The peak
    // check at the end therefore fails if the volume is ignored.
    track("Тишина", 60, 440, 5, 0);
    ASSERT_TRUE(core->PlayButtonClick(a, false));
    advance(1500);
    // Shows that the tap really hears the deck; otherwise the silence expected later would prove
    // nothing.
    EXPECT_GT(peak(), 0.2f);
    cmd().N4Click(Stop::PauseNowAir);
    advance(450);
    EXPECT_EQ(onAirTitle(), "Тишина");
    advance(3000);
    EXPECT_FALSE(App->bassIsPlay(1));
    EXPECT_LT(peak(), 0.001f);
    EXPECT_EQ(airlogTitles(), (QStringList{"A", "Тишина"}));
}

TEST_F(AirCommandsSoundTest, FullStopAfterTheRowEndsTheAirAtItsFadeOutPoint)
{
    // A lasts 8 seconds with its fade-out point at 6, where B would normally start. At 1500 + 9000
    // = 10500 ms both moments are past, so B would be playing had the stop not worked.
    const int a = row("A", 0, 8, 6);
    const int b = row("B", 6, 20);
    track("Тишина", 60, 440, 5, 0);
    ASSERT_TRUE(core->PlayButtonClick(a, false));
    advance(1500);
    cmd().N4Click(Stop::StopAfterAir);
    EXPECT_EQ(App->FDConnectionTracks.scalar("select count(*) from playlist where title='ОСТАНОВКА ЭФИРА' and hidden=0", 0)
                  .toInt(),
              1);
    advance(9000);
    EXPECT_EQ(onAirId(), 0);
    EXPECT_FALSE(App->bassIsPlay(1));
    EXPECT_FALSE(App->bassIsPlay(2));
    EXPECT_LT(peak(), 0.001f);
    EXPECT_EQ(cell(b, "protected").toInt(), 0);  // B never went on air
}

TEST_F(AirCommandsSoundTest, MasterMuteDucksTheDeckToAFifthAndBack)
{
    const int a = row("A", 0, 30);
    ASSERT_TRUE(core->PlayButtonClick(a, false));
    advance(1500);
    const float level = peak();
    ASSERT_GT(level, 0.2f);
    cmd().sSpeedButtonMutePreviewClick(Mute::Master);
    advance(150);
    // With a level of 0.5 the target is 0.1 and this bound is 0.15: after one step the volume must
    // still be on its way down.
    EXPECT_GT(peak(), 0.2f * level + 0.05f);  // it slides, with no drop to silence
    advance(600);
    EXPECT_NEAR(peak(), 0.2f * level, 0.03f);
    cmd().sSpeedButtonMutePreviewClick(Mute::Master);
    advance(150);
    // Already above the muted level after one step, but the full level is expected only 600 ms
    // later, so the way back slides too.
    EXPECT_GT(peak(), 0.2f * level);
    advance(600);
    EXPECT_NEAR(peak(), level, 0.03f);
}

TEST_F(AirCommandsSoundTest, APressedMasterMuteBlinksTheCountdownUntilTheNextRowStarts)
{
    const int a = row("A", 0, 30);
    const int b = row("B", 30, 30);
    ASSERT_TRUE(core->PlayButtonClick(a, false));
    advance(1500);
    core->display.masterMuteDown = true;  // what the window sets when the button goes down
    cmd().sSpeedButtonMutePreviewClick(Mute::Master);
    int shown = 0;
    for (int i = 0; i < 20; ++i) {
        advance(150);
        const QString text = core->display.countdownPrev;
        // The word may appear once and only at the end of the text. A repeated or misplaced one
        // makes the two numbers differ.
        EXPECT_EQ(text.count("ПРИГЛУШЕН"), text.endsWith(" ПРИГЛУШЕН") ? 1 : 0) << text.toStdString();
        EXPECT_TRUE(text.startsWith("-00:")) << text.toStdString();
        shown += text.endsWith(" ПРИГЛУШЕН");
    }
    // Twenty steps of 150 ms are two full cycles of ten, so the result is 2 * 4 wherever in the
    // cycle the counting began.
    EXPECT_EQ(shown, 8);  // four of every ten ticks

    ASSERT_TRUE(core->PlayButtonClick(b, true));
    // The core clears the flag itself when the next row starts, so the blinking stops without
    // another click.
    EXPECT_FALSE(core->display.masterMuteDown);
    advance(300);
    EXPECT_FALSE(core->display.countdownPrev.contains("ПРИГЛУШЕН"));
}

TEST_F(AirCommandsSoundTest, MasterMuteWithNothingOnAirLeavesThePreListenAlone)
{
    const int x = track("X", 20, 880);
    core->previewTrack("tracks", x);
    advance(300);
    ASSERT_TRUE(App->bassIsPlay(0));
    // Compared exactly afterwards: with nothing on air the master mute must not touch deck 0 at
    // all, not even to set and restore it.
    const float before = App->bassPlayers[0].volume;
    cmd().sSpeedButtonMutePreviewClick(Mute::Master);
    advance(600);
    EXPECT_TRUE(App->bassIsPlay(0));
    EXPECT_EQ(App->bassPlayers[0].volume, before);

    cmd().sSpeedButtonMutePreviewClick(Mute::Preview);
    // The preview's own mute fades before it stops: the deck still plays after 300 ms and is
    // silent by 750.
    advance(300);
    EXPECT_TRUE(App->bassIsPlay(0));  // fading
    advance(450);
    EXPECT_FALSE(App->bassIsPlay(0));
}

}  // namespace
