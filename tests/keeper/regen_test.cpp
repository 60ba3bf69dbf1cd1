/*
 * Drives the playlist core and reads back rows, cells and log text. The tests place rows by start
 * and length in seconds around a common zero, then shift them, rebuild what lies ahead or run the
 * first-start steps. Fields of `gen` decide how a generator run ends, and its `duringRun` hook
 * lets a test look at or change the playlist in the middle of one. The last test builds a new core
 * without `gen`, so that library songs fill the gap.
 */
#include "KeeperHarness.h"

using zsys::kSecond;

namespace {

class RegenTest : public KeeperFixture {};

TEST_F(RegenTest, ShiftMovesTheRowAndTheFreeRowsUpToTheNextFixedRow)
{
    const int a = row(QStringLiteral("A"), 0, 60);
    const int b = row(QStringLiteral("B"), 60, 60);
    const int f = row(QStringLiteral("F"), 120, 60, 3, 0);
    const int g = row(QStringLiteral("G"), 180, 60);
    // A moves from 0 to 2 and B from 60 to 62. F holds at 120 although B's 60 seconds now reach
    // 122, and G behind F stays too.
    core->shiftPlaylistTimes(a, 2 * kSecond, -1);
    EXPECT_NEAR(startSec(a), 2, 1e-3);
    EXPECT_NEAR(startSec(b), 62, 1e-3);
    EXPECT_NEAR(startSec(f), 120, 1e-3);
    EXPECT_NEAR(startSec(g), 180, 1e-3);
    // The call passed -1 and the cell must read 1; the call on F below passes +1 and must read 1
    // as well.
    EXPECT_EQ(cell(a, QStringLiteral("deviation")).toDouble(), 1.0);

    // A shift of zero moves nothing but must still write the deviation.
    core->shiftPlaylistTimes(f, 0, 1);
    EXPECT_NEAR(startSec(f), 120, 1e-3);
    EXPECT_EQ(cell(f, QStringLiteral("deviation")).toDouble(), 1.0);
}

TEST_F(RegenTest, RebuildKeepsTheRowOnAirAndWhatCameBeforeThenGenerates)
{
    const int past = row(QStringLiteral("P"), -120, 60);
    const int air = row(QStringLiteral("A"), -60, 120);
    set(air, QStringLiteral("onAir"), 1);
    // The protected mark does not save this row: it starts after the row on air, so the rebuild
    // must delete it.
    const int later = row(QStringLiteral("L"), 60, 60, 3, 0);
    set(later, QStringLiteral("protected"), 2);
    core->sTitleBar1Items7Click();
    EXPECT_TRUE(exists(past));
    EXPECT_TRUE(exists(air));
    EXPECT_FALSE(exists(later));
    // Comparing the whole list checks the number of entries as well as the flag.
    EXPECT_EQ(gen.manualFlags, (QList<bool>{true}));
    EXPECT_TRUE(logText().contains(QStringLiteral("Нажато Переделай! удалено все позднее 05.03.2026 11:59:00")));
}

struct RebuildFailure {
    const char* name;
    bool refused;  // a run already under way
    bool fails;    // the run meets an error after writing some rows
};

class RebuildThatDoesNotFinish : public KeeperFixture, public ::testing::WithParamInterface<RebuildFailure> {};

TEST_P(RebuildThatDoesNotFinish, LeavesTheAirAheadAsItWas)
{
    const int air = row(QStringLiteral("A"), -60, 120);
    set(air, QStringLiteral("onAir"), 1);
    const int later = row(QStringLiteral("L"), 60, 60);
    const int last = row(QStringLiteral("M"), 120, 60);
    // Inverted: a refused run is one whose start returns false.
    gen.generateResult = !GetParam().refused;
    gen.runFails = GetParam().fails;
    // Writes at 60, where L stands, so a rebuild that kept the partial result would show a fourth
    // title below.
    gen.duringRun = [&] { row(QStringLiteral("half-written"), 60, 60); };
    core->sTitleBar1Items7Click();
    EXPECT_TRUE(exists(later));
    EXPECT_TRUE(exists(last));
    EXPECT_EQ(titles(), (QStringList{"A", "L", "M"}));
    EXPECT_TRUE(logText().contains(QStringLiteral("Переделай не удалось: плейлист оставлен прежним")));
}

// Each case sets one flag, so a refusal and an error midway are tested apart.
INSTANTIATE_TEST_SUITE_P(Runs, RebuildThatDoesNotFinish,
                         ::testing::Values(RebuildFailure{"Refused", true, false},
                                           RebuildFailure{"FailedMidway", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegenTest, ARebuildReplacesTheRowsAheadInOneStep)
{
    const int later = row(QStringLiteral("L"), 60, 60);
    bool seenGone = false;
    gen.duringRun = [&] {
        // Sampled inside the run, because L is missing afterwards whether it was deleted before or
        // after the new row came. The flag also stays false if the hook is not called.
        seenGone = !exists(later);
        row(QStringLiteral("N"), 60, 60);
    };
    core->sTitleBar1Items7Click();
    EXPECT_TRUE(seenGone);
    // A transaction left open would hold the replacement uncommitted.
    EXPECT_FALSE(App->FDConnectionTracks.inTransaction());
    EXPECT_EQ(titles(), (QStringList{"N"}));
}

struct FirstRunCase {
    const char* name;
    bool configured;
    bool demoCreated;
    // The generation follows the demo tracks: one run where they were created, none where the step
    // returned false.
    int generates;
    bool offersJingles;
};

class FirstRun : public KeeperFixture, public ::testing::WithParamInterface<FirstRunCase> {};

TEST_P(FirstRun, StepsRunOnceAndHeadlessModalsAreSkipped)
{
    const FirstRunCase& k = GetParam();
    if (k.configured) {
        // Must be written before initAllUndoneStuff(), which decides by the settings which steps
        // are still undone.
        App->Ini->writeInteger(QStringLiteral("audio"), QStringLiteral("outputDeviceIdx1"), 0);
        App->Ini->writeString(QStringLiteral("main"), QStringLiteral("stationFullTitle"), QStringLiteral("Радио"));
        App->Ini->writeString(QStringLiteral("scheduler"), QStringLiteral("TimePicker1.Time"), QStringLiteral("00:19:00"));
        App->Ini->writeString(QStringLiteral("main"), QStringLiteral("stationName"), QStringLiteral("Радио"));
    }
    // Collects the steps in call order; the argument becomes part of the entry, so "demo!" would
    // mean a forced creation.
    QStringList calls;
    core->firstRun.showAudioDevicesDialog = [&] { calls << "devices"; };
    core->firstRun.createStationProfile = [&](int c) { calls << "profile" + QString::number(c); };
    core->firstRun.createDemoTracks = [&](bool force) {
        calls << QStringLiteral("demo") + (force ? "!" : "");
        return k.demoCreated;
    };
    core->firstRun.setupTTSvoices = [&] { calls << "voices"; };
    core->initAllUndoneStuff();
    // Tests run offscreen: no one could answer a modal dialog.
    EXPECT_FALSE(calls.contains("devices"));
    EXPECT_FALSE(calls.contains("profile2"));
    EXPECT_EQ(calls.first(), "demo");
    EXPECT_EQ(gen.generateCalls, k.generates);
    EXPECT_EQ(calls.contains("voices"), k.offersJingles);
    if (!k.configured)
        EXPECT_TRUE(logText().contains(QStringLiteral("initAllUndoneStuff: пропускаем \"Настройка звукового тракта\" (некому ответить)")));
}

INSTANTIATE_TEST_SUITE_P(Installs, FirstRun,
                         ::testing::Values(FirstRunCase{"fresh", false, true, 1, true},
                                           FirstRunCase{"configured", true, false, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegenTest, RealGeneratorFillsAGapWithLibrarySongs)
{
    // The window's own generator, as the program wires it.
    core.reset();
    core = std::make_unique<TMainActivityCore>(ui, engine, scheduler);
    for (int i = 0; i < 20; ++i)
        libraryTrack(QStringLiteral("song") + QString::number(i), 180 + i);
    row(QStringLiteral("A"), 0, 60);
    const int f = row(QStringLiteral("F"), 600, 60, 4, 0);
    core->sanitizePlaylist(false);
    const QStringList t = titles();
    EXPECT_EQ(t.first(), "A");
    EXPECT_EQ(t.last(), "F");
    // A ends at 60 and F starts at 600, a gap of 540. Taken as seconds, the two longest songs give
    // 199 + 198 = 397, so at least two must stand between A and F.
    EXPECT_GE(t.size(), 4);
    EXPECT_NEAR(startSec(f), 600, 1e-3);
}

}  // namespace
