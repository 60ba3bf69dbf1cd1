/*
 * Runs the playout core against a settable clock and a recording engine, then judges it by the
 * engine calls, database rows, log text and display state it leaves. A test lays rows on a
 * timeline counted in seconds from a shared zero, presses play, moves time on and compares
 * recorded start times with the timeline. Presses closer together than half a second are refused,
 * so tests that press twice move the clock by more than that in between. Settings, engine failures
 * and triggers must be in place before the step they are meant to affect.
 */
#include "AirHarness.h"
#include "FakeEngine.h"
#include "air/TrackChecks.h"

using zsys::kSecond;

namespace {

class TransportTest : public AirFixture {
protected:
    void SetUp() override
    {
        AirFixture::SetUp();
        // The engine takes the same zero as the rows, so a recorded atSec can be compared directly
        // with a row's startSec. It is set before the core is built on this engine.
        engine.t0 = t0;
        makeCore(engine);
    }
    // A file the clock engine plays for lengthSec seconds.
    QString file(const QString& name, double lengthSec)
    {
        // Three bytes are enough because playing time comes from engine.lengths and not from the
        // content. The file still has to exist, since a row whose file is missing gets hidden. The
        // lengths map is keyed by the full path while the bare name is returned, so a caller that
        // needs the full path must wrap the result in path().
        QFile f(path(name));
        f.open(QIODevice::WriteOnly);
        f.write("ID3");
        engine.lengths[path(name)] = lengthSec;
        return name;
    }
    int song(const QString& title, double startSec, double lengthSec, double fadeOut = 0, int coldCut = 0)
    {
        Row r;
        r.title = title;
        // The file name is built from the title, so two songs with the same title share one file
        // and one entry in the length map. The test with two "Bad" rows relies on this. A fadeOut
        // of 0 means no fade-out point, and the row then runs to its full length.
        r.file = file(title + QStringLiteral(".mp3"), lengthSec);
        r.startSec = startSec;
        r.lengthSec = lengthSec;
        r.fadeOutPos = fadeOut;
        r.coldCut = coldCut;
        return addRow(r);
    }
    // An advert row; deviationSec below 0 makes it a free row.
    int advert(const QString& title, double startSec, double lengthSec, double deviationSec)
    {
        Row r;
        r.title = title;
        r.file = file(title + QStringLiteral(".mp3"), lengthSec);
        r.startSec = startSec;
        r.lengthSec = lengthSec;
        // Type 3 together with the deviation decides how the row meets its time. With 0 it cuts
        // into the playing track, with 20 it may wait up to about 20 seconds, and with -1 it
        // forces nothing.
        r.type = 3;
        r.deviationSec = deviationSec;
        return addRow(r);
    }
    // Refused starts are in this list too: the engine records the call even when it then reports a
    // failure, so the size counts attempts and not tracks heard.
    std::vector<ClockEngine::Call> plays() const { return engine.callsOf(QStringLiteral("play")); }

    ClockEngine engine;
};

TEST_F(TransportTest, PlaylistPlaysInOrderOnAlternatingDecksAtFadeOutPoints)
{
    // The starts follow from the end points: A is left at 18, B runs 17 seconds from there and is
    // left at 35, where C begins. C has no fade-out point and ends at 55, so the 60 seconds below
    // leave a short silence at the end.
    const int a = song(QStringLiteral("A"), 0, 20, 18);
    const int b = song(QStringLiteral("B"), 18, 20, 17);
    const int c = song(QStringLiteral("C"), 35, 20);
    ASSERT_TRUE(core->PlayButtonClick(0, true));
    advance(60000);

    const auto p = plays();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].player, 1);
    EXPECT_EQ(p[1].player, 2);
    EXPECT_EQ(p[2].player, 1);
    EXPECT_TRUE(p[0].file.endsWith("A.mp3"));
    EXPECT_TRUE(p[1].file.endsWith("B.mp3"));
    EXPECT_TRUE(p[2].file.endsWith("C.mp3"));
    // Each starts when the row before reaches its end point (whole seconds, checked every 150 ms).
    EXPECT_NEAR(p[1].atSec - p[0].atSec, 18, 0.6);
    EXPECT_NEAR(p[2].atSec - p[1].atSec, 17, 0.6);
    // The old deck fades out over 2500 ms at each change.
    const auto stops = engine.callsOf(QStringLiteral("stop"));
    // Only a minimum is asked for, because the checks concern the two deck changes and not what
    // happens when C ends.
    ASSERT_GE(stops.size(), 2u);
    EXPECT_EQ(stops[0].player, 1);
    EXPECT_EQ(stops[0].ms, 2500);
    EXPECT_EQ(stops[1].player, 2);
    EXPECT_EQ(stops[1].ms, 2500);

    EXPECT_EQ(airlogTitles(), (QStringList{"A", "B", "C"}));
    // The value 10 marks a row that has been started, and it stays after the row leaves the air.
    // The onAir flag, in contrast, moves on and is left on the last row started.
    for (int id : {a, b, c})
        EXPECT_EQ(cell(id, "protected").toInt(), 10) << id;
    EXPECT_EQ(cell(c, "onAir").toInt(), 1);
    EXPECT_EQ(cell(a, "onAir").toInt(), 0);
    EXPECT_EQ(engine.castTitles, (QStringList{"A", "B", "C"}));
    // The volume bar and the properties button of the air name the row last started.
    EXPECT_EQ(ui.last.masterHint, QStringLiteral("В эфире: C<br>Сброс - Ctrl+LClick"));
    EXPECT_EQ(ui.last.masterPropHint, QStringLiteral("Свойства трека C"));
    EXPECT_TRUE(core->playedOnce);
    // C has ended and nothing follows: the air is silent now.
    EXPECT_EQ(ui.last.countdownColor, OnAirDisplay::CountdownColor::Red);
}

TEST_F(TransportTest, OldDeckFadeFollowsColdCutFlags)
{
    // The two flags belong to the outgoing and the incoming row. The fade shortens from 2500 to
    // 500 ms when the incoming row has 1 or the outgoing row has 2 or 3. A 1 on the outgoing row
    // changes nothing, as the last case shows.
    struct Case {
        int before, after, fadeMs;
    } cases[] = {{0, 0, 2500}, {0, 1, 500}, {2, 0, 500}, {3, 0, 500}, {1, 0, 2500}};
    for (const Case& c : cases) {
        // One core serves all the cases, so its rows, recorded calls, deck number, remembered cold
        // cut flag and press lock are put back first. Without clearing the calls, the count of
        // exactly one stop below would fail from the second case on.
        App->FDConnectionTracks.exec(QStringLiteral("delete from playlist"));
        engine.calls.clear();
        core->currentPlayerNo = 0;
        core->coldCut = -1;
        core->PlayNextClickedTimeLock = 0;
        // The clock runs on from case to case, so the rows are placed relative to the present
        // moment and not at fixed seconds.
        const double at = elapsedSec();
        song(QStringLiteral("X"), at + 1, 30, 0, c.before);
        song(QStringLiteral("Y"), at + 2, 30, 0, c.after);
        ASSERT_TRUE(core->PlayButtonClick(0, false));
        // 600 ms gets past the half-second lock, so the second press is accepted and changes from
        // X to Y.
        advance(600);
        ASSERT_TRUE(core->PlayButtonClick(0, false));
        const auto stops = engine.callsOf(QStringLiteral("stop"));
        ASSERT_EQ(stops.size(), 1u) << c.before << "/" << c.after;
        EXPECT_EQ(stops[0].ms, c.fadeMs) << c.before << "/" << c.after;
        // Longer than the longest fade of 2500 ms, so the fade of this case is over before the
        // next one begins.
        advance(3000);
    }
}

TEST_F(TransportTest, CallsWithinHalfASecondAreRefused)
{
    song(QStringLiteral("A"), 0, 30);
    song(QStringLiteral("B"), 30, 30);
    ASSERT_TRUE(core->PlayButtonClick(0, false));
    // 300 ms is inside the lock. The refused press returns false, is logged and reaches no deck,
    // so the play count stays at one.
    zsys::Clock::advanceMs(300);
    EXPECT_FALSE(core->PlayButtonClick(0, false));
    EXPECT_TRUE(logText().contains("PlayButtonClick: слишком часто, проигнорированО"));
    EXPECT_EQ(plays().size(), 1u);
}

TEST_F(TransportTest, ExactTimeRowCutsInAtItsTime)
{
    song(QStringLiteral("Long"), 0, 300);
    // A deviation of 0 makes this an exact row. Long would run to 300, so a second start near 60
    // can only come from the cut-in.
    const int blockId = advert(QStringLiteral("Block"), 60, 30, 0);
    ASSERT_TRUE(core->PlayButtonClick(0, false));
    advance(1000);
    EXPECT_TRUE(ui.last.alarmVisible);
    EXPECT_TRUE(ui.last.countdownAlarm.startsWith(QStringLiteral("Блок в ")));
    EXPECT_EQ(ui.last.countdownAlarmHint, QStringLiteral("точный выход, прервёт трек"));
    // Together with the first second this reaches 62 seconds, just past the block's time.
    advance(61000);

    const auto p = plays();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_TRUE(p[1].file.endsWith("Block.mp3"));
    // The block must not start early, and it may be late by at most two of the 150 ms checks.
    EXPECT_GE(p[1].atSec, 60.0);
    EXPECT_LE(p[1].atSec, 60.3);
    EXPECT_EQ(cell(blockId, "onAir").toInt(), 1);
    EXPECT_TRUE(logText().contains("alarmPlayButton(reason 0): срочный выход!, alarmTrackId=" + QString::number(blockId)));
}

TEST_F(TransportTest, ExactTimeRowWaitsWithinItsDeviationThenCuts)
{
    song(QStringLiteral("Long"), 0, 300);
    advert(QStringLiteral("Block"), 30, 30, 20);
    ASSERT_TRUE(core->PlayButtonClick(0, false));
    // At 40 seconds the block is 10 seconds late, which is still inside its 20 seconds of grace.
    advance(40000);
    // Past its time but within its deviation: the block has been moved on, not started.
    EXPECT_EQ(plays().size(), 1u);
    EXPECT_TRUE(ui.last.countdownAlarm.startsWith(QStringLiteral("выход -")));
    advance(20000);
    const auto p = plays();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_TRUE(p[1].file.endsWith("Block.mp3"));
    // The limit is 30 + 20 = 50 seconds. The bounds leave a little room on both sides for the
    // rounding and the check interval.
    EXPECT_GE(p[1].atSec, 48.0);
    EXPECT_LE(p[1].atSec, 51.0);
}

TEST_F(TransportTest, BlockDueWhileAnAdvertPlaysWaitsForItsEnd)
{
    // The advert on air runs to 40 while the exact block falls due at 20. Unlike a song, a playing
    // advert is not interrupted, although the block has a deviation of 0.
    advert(QStringLiteral("Advert"), 0, 40, -1);
    const int blockId = advert(QStringLiteral("Block"), 20, 30, 0);
    ASSERT_TRUE(core->PlayButtonClick(0, false));
    advance(25000);
    EXPECT_EQ(plays().size(), 1u);
    EXPECT_EQ(ui.last.countdownAlarm, QStringLiteral("блок ждёт окончания"));
    // The wait is written into the row itself: its deviation was 0 when added and is 1 now, so it
    // no longer counts as an exact start.
    EXPECT_DOUBLE_EQ(cell(blockId, "deviation").toDouble(), 1.0);
    // 25 + 16 = 41 seconds, one second after the advert ends.
    advance(16000);
    ASSERT_EQ(plays().size(), 2u);
    EXPECT_NEAR(plays()[1].atSec, 40, 0.6);
}

TEST_F(TransportTest, MissingNextFileIsSkippedWithoutDeadAir)
{
    song(QStringLiteral("A"), 0, 20);
    Row missing;
    missing.title = QStringLiteral("Missing");
    missing.file = QStringLiteral("missing.mp3");
    missing.startSec = 20;
    App->FDConnectionTracks.exec(QStringLiteral(
        "insert into tracks (id,title,filename,comments) values (77,'Missing','missing.mp3','станция: проверить')"));
    // The link to library row 77 is what carries the hiding and its reason from the playlist row
    // over to the library. That row was given a note of its own to show that the reason is added
    // below it and does not replace it.
    missing.originalId = 77;
    const int missingId = addRow(missing);
    const int c = song(QStringLiteral("C"), 40, 20);
    ASSERT_TRUE(core->PlayButtonClick(0, false));
    // One second is far ahead of the missing row's turn at 20, so whatever has been hidden by now
    // was found by looking ahead and not by a failed start.
    advance(1000);
    // The next-track panel found it and hid it ahead of time.
    EXPECT_EQ(cell(missingId, "hidden").toInt(), 1);
    EXPECT_TRUE(cell(missingId, "comments").toString().startsWith(QStringLiteral("Файл не найден или короткий (")));
    EXPECT_EQ(ui.last.playerNext, QStringLiteral("ДАЛЕЕ: C"));
    // The track is hidden too, with the reason below the station's own note.
    const QString trackComments =
        App->FDConnectionTracks.scalar("select comments from tracks where id=77").toString();
    EXPECT_TRUE(trackComments.startsWith(QStringLiteral("станция: проверить\nФайл не найден или короткий ("))) << trackComments.toStdString();
    EXPECT_EQ(App->FDConnectionTracks.scalar("select hidden from tracks where id=77").toInt(), 1);
    advance(25000);
    const auto p = plays();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_TRUE(p[1].file.endsWith("C.mp3"));
    // C was planned for 40 but starts at 20, directly after A, so the place of the missing row is
    // closed up and not played as a gap.
    EXPECT_NEAR(p[1].atSec, 20, 0.6);
    EXPECT_EQ(cell(c, "onAir").toInt(), 1);
    EXPECT_FALSE(ui.last.silenceAlarmVisible);
}

// A library song whose file will not start: the file is checked as the library check would
// check it, and only a file that fails that check leaves the rotation (so it does not come back
// every hour to fail on air again).
struct FailedFileCase {
    const char* name;
    // What the probe reports about the file, set apart from the engine's refusal, which happens in
    // both cases. The pair shows that a failed start alone does not take a track out of rotation.
    bool fileDecodes;
    bool leavesRotation;
};

class FailedStartFile : public TransportTest, public ::testing::WithParamInterface<FailedFileCase> {};

TEST_P(FailedStartFile, AnUnusableFileLeavesTheRotationAGoodOneStays)
{
    class Probe : public ITrackProbe {
    public:
        bool decodes = false;
        bool measure(const QString&, TrackMeasure& out) override
        {
            // The measure is filled in even when decoding fails, so the return value is what tells
            // the two cases apart. Its 30 seconds differ from the 300 stored in the library, so an
            // overwritten duration would show in the check at the end.
            out = TrackMeasure{30, 30 * 16000, 44100, 2};
            return decodes;
        }
    } probe;
    probe.decodes = GetParam().fileDecodes;
    // The checker is handed the address of a local object, so the probe has to stay alive for as
    // long as the core may check files in this test.
    core->trackChecker().probe = &probe;
    auto q = App->FDConnectionTracks.query(QStringLiteral(
        "insert into tracks (filename,title,type,duration) values (:F,'Bad',1,300)"));
    q.bind(QStringLiteral(":F"), path(QStringLiteral("Bad.mp3")));
    q.exec();
    const qint64 track = App->FDConnectionTracks.lastInsertRowId();
    song(QStringLiteral("A"), 0, 20);
    // Both rows with this title point at the same file. The first one fails on air at 20, and the
    // second, at 60, shows what happens to a copy that has not had its turn yet.
    const int bad = song(QStringLiteral("Bad"), 20, 20);
    song(QStringLiteral("C"), 40, 20);
    const int later = song(QStringLiteral("Bad"), 60, 20);
    // Rows made by song() are not yet tied to this library track. Both copies get its id here, so
    // that the failure of one can reach the library row and, through it, the other.
    for (int id : {bad, later})
        App->FDConnectionTracks.exec(QStringLiteral("update playlist set originalId=") + QString::number(track) +
                                     QStringLiteral(" where id=") + QString::number(id));
    // From here on the engine answers a start of this path with the given error. The file itself
    // exists, so it is not caught earlier as missing.
    engine.failing[path("Bad.mp3")] = QStringLiteral("Не работает карта воспроизведения");
    ASSERT_TRUE(core->PlayButtonClick(0, false));
    advance(25000);

    auto t = App->FDConnectionTracks.query(QStringLiteral("select hidden, error, comments, duration from tracks where id=:ID"));
    t.bind(QStringLiteral(":ID"), track);
    ASSERT_TRUE(t.next());
    const bool leaves = GetParam().leavesRotation;
    EXPECT_EQ(t.integerAt(0), leaves ? 1 : 0);
    EXPECT_EQ(t.integerAt(1), leaves ? 1 : 0);
    EXPECT_EQ(t.textAt(2).contains(QStringLiteral("; mp3 error")), leaves) << t.textAt(2).toStdString();
    EXPECT_EQ(t.integerAt(3), 300);  // the stored length stays: the file could not be measured
    // The later copy goes with the library row; with a good file it stays to be tried again.
    EXPECT_EQ(cell(later, "hidden").toInt() == 1 || !cell(later, "id").isValid(), leaves);
}

// The third argument turns the case name into the suffix of the test name. GoogleTest accepts only
// letters, digits and underscores there, so new case names must keep to those.
INSTANTIATE_TEST_SUITE_P(Files, FailedStartFile,
                         ::testing::Values(FailedFileCase{"undecodable", false, true}, FailedFileCase{"decodes", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The clock jumps from 02:00 to 03:00 (Moscow, 27 March 2011): the rows of the skipped hour fall
// due at once and move behind the row started. A song that the move brings inside its window of
// an hour goes as passed over; one still outside it moves as before.
TEST_F(TransportTest, RowsOfASkippedHourThatWouldRepeatTooSoonGoInsteadOfMovingUp)
{
    // Sets the no-repeat window to one hour, the limit that the last plays of X and Y are measured
    // against below.
    App->Ini->writeInteger(QStringLiteral("rotator"), QStringLiteral("rotationHours1"), 1);
    // Times are handled as day numbers, where an hour is 1.0 / 24. Going through a local date and
    // time lets the zone's jump at 02:00 take effect.
    const auto at = [](int h, int m) { return zsys::toDays(QDateTime(QDate(2011, 3, 27), QTime(h, m))); };
    zsys::Clock::setFixed(QDateTime(QDate(2011, 3, 27), QTime(3, 0, 5)));
    // Creates a library track together with one air log entry at the given moment. The no-repeat
    // check needs both: a track id to link the playlist row to, and a logged play of that id to
    // measure from.
    auto libraryPlay = [&](const QString& title, double playedAt) {
        auto q = App->FDConnectionTracks.query(QStringLiteral("insert into tracks (filename,title,type,duration) values ('x',:T,1,300)"));
        q.bind(QStringLiteral(":T"), title);
        q.exec();
        const qint64 id = App->FDConnectionTracks.lastInsertRowId();
        auto l = App->FDConnectionLog.query(QStringLiteral("insert into airlog (trackId,type,startdatetime,title) values (:ID,1,:S,:T)"));
        l.bind(QStringLiteral(":ID"), id);
        l.bind(QStringLiteral(":S"), playedAt);
        l.bind(QStringLiteral(":T"), title);
        l.exec();
        return id;
    };
    const int a = song(QStringLiteral("A"), 0, 20);
    const int x = song(QStringLiteral("X"), 0, 20);
    const int y = song(QStringLiteral("Y"), 0, 20);
    // 02:30 and 02:40 of the skipped hour: an hour after 01:30 and 01:40 on the wall clock.
    const QList<std::pair<int, double>> starts{{a, at(1, 59)}, {x, at(1, 30) + 1.0 / 24}, {y, at(1, 40) + 1.0 / 24}};
    for (const auto& [id, start] : starts) {
        auto q = App->FDConnectionTracks.query(QStringLiteral("update playlist set startdatetime=:S, originalId=:O where id=:ID"));
        q.bind(QStringLiteral(":S"), start);
        // A gets no library link, so the window does not concern it and it can be the row that
        // starts. X and Y get tracks last played at 01:29 and 00:30, which puts them on either
        // side of the one-hour limit.
        q.bind(QStringLiteral(":O"), id == a ? 0 : libraryPlay(QString::number(id), id == x ? at(1, 29) : at(0, 30)));
        q.bind(QStringLiteral(":ID"), id);
        q.exec();
    }
    // The start times and links must be written by now, because this single press both starts A
    // and deals with the rows that are already due.
    ASSERT_TRUE(core->PlayButtonClick(0, false));
    EXPECT_EQ(cell(a, "onAir").toInt(), 1);
    // X would air 31 minutes after its last play: it goes. Y, 90 minutes after, follows A.
    EXPECT_FALSE(cell(x, "id").isValid());
    // The difference is in days, and 86400 turns it into seconds. Y now stands two seconds after
    // the present instead of in the hour that was skipped.
    EXPECT_NEAR((zsys::sqlDays(cell(y, "startdatetime")) - zsys::Clock::nowDays()) * 86400, 2, 0.01);
    EXPECT_TRUE(logText().contains(QStringLiteral("внутри окна неповторяемости")));
}

TEST_F(TransportTest, FailedStartKeepsTheOldDeckAndStartsTheNextRow)
{
    const int a = song(QStringLiteral("A"), 0, 20);
    const int bad = song(QStringLiteral("Bad"), 20, 20);
    engine.failing[path("Bad.mp3")] = QStringLiteral("Не работает воспроизведение");
    const int c = song(QStringLiteral("C"), 40, 20);
    ASSERT_TRUE(core->PlayButtonClick(0, false));
    advance(25000);

    const auto p = plays();
    // Three attempts for two tracks heard: A on deck 1, Bad refused on deck 2, then C on that same
    // deck.
    ASSERT_EQ(p.size(), 3u);
    EXPECT_TRUE(p[1].file.endsWith("Bad.mp3"));
    EXPECT_TRUE(p[2].file.endsWith("C.mp3"));
    EXPECT_EQ(p[2].player, 2);  // the failed start did not take a deck turn
    // The failed row was hidden, never marked aired, and then went as a row passed over.
    EXPECT_FALSE(cell(bad, "id").isValid());
    EXPECT_TRUE(logText().contains("PlayButtonClick: запуск[2] " + path("Bad.mp3") + " | Не работает воспроизведение"));
    EXPECT_EQ(cell(c, "onAir").toInt(), 1);
    EXPECT_EQ(cell(a, "onAir").toInt(), 0);
    EXPECT_EQ(airlogTitles(), (QStringList{"A", "C"}));
    EXPECT_EQ(ui.toasts.count(QStringLiteral("Не работает воспроизведение")), 1);
    // Only one fade-out of deck 1, when C started.
    const auto stops = engine.callsOf(QStringLiteral("stop"));
    // If the old deck were faded before the new start was known to work, the failed attempt would
    // have left a second stop here and silence in between.
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_NEAR(stops[0].atSec, p[2].atSec, 0.01);
}

TEST_F(TransportTest, AFullDiskDoesNotStartTheSameRowAgainNorStopTheAir)
{
    // These starts are 20 seconds apart with no fade-out points, so the expected order on air is A
    // at 0, B at 20 and C at 40. A starts while writing still works, which is why it alone reaches
    // the air log.
    song(QStringLiteral("A"), 0, 20);
    song(QStringLiteral("B"), 20, 20);
    song(QStringLiteral("C"), 40, 20);
    ASSERT_TRUE(core->PlayButtonClick(0, false));
    // From now on neither the playlist's on-air mark nor the air log can be written.
    App->FDConnectionTracks.exec(QStringLiteral(
        "create temp trigger full before update of onAir on playlist when new.onAir=1 "
        "begin select raise(abort,'database or disk is full'); end"));
    // SQLite keeps temporary triggers with the connection and not in the database file. The
    // playlist trigger fires only when onAir becomes 1, so clearing the mark still works, while
    // this one refuses every new log row.
    App->FDConnectionLog.exec(QStringLiteral(
        "create temp trigger full before insert on airlog begin select raise(abort,'database or disk is full'); end"));
    advance(50000);

    const auto p = plays();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_TRUE(p[1].file.endsWith("B.mp3"));
    // The playlist could not be told that B is on air, so a core that went by the stored mark
    // alone would start B a second time. C in third place shows that it moves on without the mark.
    EXPECT_TRUE(p[2].file.endsWith("C.mp3"));
    EXPECT_EQ(p[1].player, 2);
    EXPECT_EQ(p[2].player, 1);
    EXPECT_NEAR(p[2].atSec - p[1].atSec, 20, 0.6);
    // Each change still fades the old deck out.
    const auto stops = engine.callsOf(QStringLiteral("stop"));
    ASSERT_GE(stops.size(), 2u);
    EXPECT_EQ(stops[0].player, 1);
    EXPECT_EQ(stops[1].player, 2);
    EXPECT_TRUE(logText().contains(QStringLiteral("PlayButtonClick: запуск не записан в плейлист, эфир идёт дальше")));
    EXPECT_TRUE(logText().contains(QStringLiteral("Журнал эфира не записывается, запуски сохраняются до записи")));
    EXPECT_EQ(airlogTitles(), (QStringList{"A"}));
}

TEST_F(TransportTest, ManyMissingFilesAheadAreHiddenWithoutRecursion)
{
    song(QStringLiteral("A"), 0, 20);
    // Forty rows at seconds 20 to 59 name a file that was never created. They stand between A and
    // Z so that the search for the next track has to pass every one of them.
    for (int i = 0; i < 40; ++i) {
        Row r;
        r.title = QStringLiteral("gone") + QString::number(i);
        r.file = QStringLiteral("gone.mp3");
        r.startSec = 20 + i;
        addRow(r);
    }
    song(QStringLiteral("Z"), 400, 20);
    ASSERT_TRUE(core->PlayButtonClick(0, false));
    // No time has been moved since the press, so all forty were hidden within that one call.
    EXPECT_EQ(App->FDConnectionTracks.scalar("select count(*) from playlist where hidden=1 and type>0").toInt(), 40);
    EXPECT_EQ(ui.last.playerNext, QStringLiteral("ДАЛЕЕ: Z"));
}

TEST_F(TransportTest, AStartWithAutoplayOnARowThatAlreadyPlayedStartsTheNextOneWithoutAsking)
{
    // The state a crash leaves: the row that was on air is marked as played, the grid stands on
    // an older row.
    const int old = song(QStringLiteral("Old"), -120, 30);
    // Its two minutes run from -60 to 60 and cover the present moment, so by time it would still
    // be on air. The mark of 10 set on the next line says it has been started already.
    const int aired = song(QStringLiteral("Aired"), -60, 120);
    App->FDConnectionTracks.exec(QStringLiteral("update playlist set protected=10 where id=") + QString::number(aired));
    const int next = song(QStringLiteral("Next"), 60, 60);
    ui.currentId = old;
    // A question would be answered with no. The start below therefore proves that none was needed,
    // besides the empty list of questions.
    ui.answer = false;
    core->autoplayOnStart();
    EXPECT_TRUE(ui.questions.isEmpty());
    ASSERT_EQ(plays().size(), 1u);
    EXPECT_EQ(cell(next, "onAir").toInt(), 1);
    EXPECT_TRUE(logText().contains(QStringLiteral("некому ответить (/autoplay), запускаем подходящий")));
}

TEST_F(TransportTest, PickedRowOlderThanTheAirAsksAndStartsTheNextOne)
{
    song(QStringLiteral("A"), 0, 60);
    const int b = song(QStringLiteral("B"), 60, 60);
    ASSERT_TRUE(core->PlayButtonClick(0, false));
    // Gives the air a playing row to compare with and also gets past the half-second lock before
    // the next press.
    advance(1000);
    // A row placed 10 s before the row on air, picked by hand.
    const int old = song(QStringLiteral("Old"), -10, 30);
    ui.answer = false;
    // The call returns true even though the answer is no and nothing starts. The result says that
    // the press was accepted, not that a track began.
    ASSERT_TRUE(core->PlayButtonClick(old, true));
    ASSERT_EQ(ui.questions.size(), 1);
    EXPECT_TRUE(ui.questions[0].startsWith(QStringLiteral("Трек уже сыграл?\r\nВы выбрали ")));
    EXPECT_TRUE(ui.questions[0].endsWith(QStringLiteral("Запустить подходящий?")));
    EXPECT_EQ(plays().size(), 1u);

    advance(1000);
    ui.answer = true;
    // Agreeing does not play Old. The row that starts is B, the one following the row on air.
    ASSERT_TRUE(core->PlayButtonClick(old, true));
    ASSERT_EQ(plays().size(), 2u);
    EXPECT_EQ(cell(b, "onAir").toInt(), 1);
}

TEST_F(TransportTest, PassedOverRowsAreDeletedOrGreyed)
{
    // With the setting off, both passed-over rows are deleted. With it on, the advert stays as a
    // hidden row with a reason, while the song is deleted all the same.
    for (bool grey : {false, true}) {
        App->FDConnectionTracks.exec(QStringLiteral("delete from playlist"));
        App->Ini->writeBool("air", "hideLateTracks", grey);
        // Clears the press lock and marks the air as having been started, so that both passes
        // begin from the same state.
        core->PlayNextClickedTimeLock = 0;
        core->playedOnce = true;
        const double at = elapsedSec();
        // Not aired and due before the row that starts: a song and an advert.
        const int lateSong = song(QStringLiteral("LateSong"), at - 30, 10);
        const int lateAdvert = advert(QStringLiteral("LateAdvert"), at - 20, 10, 0);
        const int target = song(QStringLiteral("Target"), at - 5, 30);
        // Target is due 5 seconds ago, later than the song at -30 and the advert at -20, so
        // starting it passes over both.
        ASSERT_TRUE(core->PlayButtonClick(target, false));
        EXPECT_FALSE(cell(lateSong, "id").isValid()) << grey;
        EXPECT_EQ(cell(lateAdvert, "id").isValid(), grey);
        if (grey) {
            EXPECT_EQ(cell(lateAdvert, "hidden").toInt(), 1);
            EXPECT_EQ(cell(lateAdvert, "comments").toString(), QStringLiteral("не сыграло по времени"));
        }
        EXPECT_EQ(cell(target, "onAir").toInt(), 1);
        advance(600);
    }
}

TEST_F(TransportTest, StopMarkerStopsTheAirAndSwitchesTheAutopilotOff)
{
    song(QStringLiteral("A"), 0, 20);
    Row stop;
    stop.title = QStringLiteral("ОСТАНОВКА_ЭФИРА");
    // No such file is created here. The marker is carried out without a play call, which is why
    // the count of plays below stays at one.
    stop.file = QStringLiteral("silence");
    stop.startSec = 20;
    stop.type = 5;
    stop.volume = 0;
    addRow(stop);
    core->autopilot = true;
    ASSERT_TRUE(core->PlayButtonClick(0, false));
    advance(22000);
    EXPECT_FALSE(core->playedOnce);
    EXPECT_FALSE(core->autopilot);
    // The default is true, so false can come only from a value that was really written to the
    // settings.
    EXPECT_FALSE(App->Ini->readBool("air", "autopilot", true));
    EXPECT_EQ(ui.last.countdownPrev, QStringLiteral("ЭФИР ОСТАНОВЛЕН"));
    // The underscore in the marker's title appears as a space in the air log.
    EXPECT_EQ(airlogTitles(), (QStringList{"A", "ОСТАНОВКА ЭФИРА"}));
    EXPECT_EQ(plays().size(), 1u);
    EXPECT_TRUE(logText().contains("PlayButtonClick: СТОП! ОСТАНОВКА ЭФИРА"));
}

TEST_F(TransportTest, EmptyPlaylistShowsTheHintAndRetriesAPickedRow)
{
    // There is nothing to start, yet the press counts as accepted and returns true. The id matches
    // no row, but it was picked explicitly, and this is what leads to the retry.
    EXPECT_TRUE(core->PlayButtonClick(12345, false));
    EXPECT_EQ(ui.hints, QStringList{QStringLiteral("Отсутствует следующий трек")});
    const int a = song(QStringLiteral("A"), 5, 20);
    advance(600);  // the retry runs 500 ms later and finds the new row
    EXPECT_TRUE(logText().contains("PlayButtonClick: было пусто, пробуем заново сами"));
    EXPECT_EQ(cell(a, "onAir").toInt(), 1);
}

TEST_F(TransportTest, EmptyPlaylistWithALibraryAsksTheGeneratorAndTheAirGoesOn)
{
    // Twenty-five tracks of type 1 and five of type 2 give the generator something to choose from.
    // Their stored duration of 1800 seconds is set apart from the 180 seconds the engine would
    // play.
    for (int i = 0; i < 30; ++i) {
        const int type = i < 25 ? 1 : 2;
        auto q = App->FDConnectionTracks.query(
            "insert into tracks (title,filename,type,duration,format) values (:T,:F,:TY,1800,:FM)");
        q.bind(":T", QString("track %1").arg(i));
        q.bind(":F", path(file(QString("lib%1.mp3").arg(i), 180)));
        q.bind(":TY", type);
        q.bind(":FM", type == 1 ? "333333" : "");
        q.exec();
    }
    // This press fills the playlist but does not start anything yet.
    EXPECT_TRUE(core->PlayButtonClick(0, false));
    EXPECT_TRUE(logText().contains("PlayButtonClick: Синтез! Синтез!"));
    ASSERT_GT(App->FDConnectionTracks.scalar("select count(*) from playlist where hidden=0 and type>0").toInt(), 0);
    advance(600);
    ASSERT_TRUE(core->PlayButtonClick(0, false));  // the next press finds the generated rows
    EXPECT_EQ(App->FDConnectionTracks.scalar("select count(*) from playlist where onAir=1").toInt(), 1);
    EXPECT_TRUE(core->playedOnce);
}

TEST_F(TransportTest, PreviewStartsStopsAndHidesAMissingFile)
{
    App->FDConnectionTracks.exec("insert into tracks (id,title,filename,fadeInPos) values (5,'Проба','" +
                                 path(file("pre.mp3", 60)) + "',4)");
    App->FDConnectionTracks.exec("insert into tracks (id,title,filename,comments) values (6,'Нет','" + path("none.mp3") +
                                 "','заметка')");
    core->previewTrack("tracks", 5);
    ASSERT_EQ(plays().size(), 1u);
    // The preview plays on deck 0, apart from decks 1 and 2, which take turns on air.
    EXPECT_EQ(plays()[0].player, 0);
    EXPECT_TRUE(engine.bassIsPlay(0));
    core->previewTrack("tracks", 5);  // the same row again: stop
    const auto stops = engine.callsOf("stop");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].player, 0);
    EXPECT_EQ(stops[0].ms, 500);

    // A missing file is found before the engine is asked, so the play count does not change. The
    // library row is hidden and the reason goes on a new line under its existing note.
    core->previewTrack("tracks", 6);
    EXPECT_EQ(plays().size(), 1u);
    EXPECT_EQ(App->FDConnectionTracks.scalar("select hidden from tracks where id=6").toInt(), 1);
    EXPECT_EQ(App->FDConnectionTracks.scalar("select comments from tracks where id=6").toString(),
              QStringLiteral("заметка\nфайл не найден"));
    EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("Файл не найден")});
}

// The pre-listen bar and the properties button name the row that plays, and where it came from
// (the button opens it there).
TEST_F(TransportTest, PreviewNamesItsRowAndItsSourceForThePropertiesButton)
{
    const QString f = path(file("pre.mp3", 60));
    App->FDConnectionTracks.exec("insert into tracks (id,title,filename) values (5,'Из библиотеки','" + f + "')");
    // This row links to library row 5 and uses the same file but has a different title. If the
    // preview looked in the wrong table, the title would give it away.
    App->FDConnectionTracks.exec("insert into playlist (id,originalId,title,filename,startdatetime) values "
                                 "(9,5,'Из плейлиста','" + f + "',now()+1)");
    const struct {
        const char* table;
        int id;
        const char* title;
        bool fromTracks;
    } cases[] = {{"tracks", 5, "Из библиотеки", true}, {"playlist", 9, "Из плейлиста", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        // The second case starts while the first preview is still playing. A different row
        // replaces it, whereas the same row would stop it.
        core->previewTrack(c.table, c.id);
        ASSERT_TRUE(engine.bassIsPlay(0));
        EXPECT_EQ(ui.last.previewHint, QStringLiteral("Прослушка: ") + c.title + QStringLiteral("<br>Сброс - Ctrl+LClick"));
        EXPECT_EQ(ui.last.previewPropHint, QStringLiteral("Свойства трека ") + c.title);
        EXPECT_EQ(ui.last.previewFromTracks, c.fromTracks);
    }
}

// The remote page hears what the window shows: the air's labels, the row after the next one
// and the pre-listened title (empty once the pre-listen stops).
TEST_F(TransportTest, TheRemotePageHearsTheAirLabelsTheRowAfterNextAndThePreview)
{
    // The callbacks below write to these locals by reference, so the locals must outlive every
    // call the core makes. The labels hold just the latest set, while the two lists keep the whole
    // sequence.
    QStringList labels;
    QStringList grandNext, preview;
    core->remote.airLabels = [&](const QString& current, const QString& next, const QString& time, const QString& cut) {
        labels = {current, next, time, cut};
    };
    core->remote.grandNextTrack = [&](const QString& title) { grandNext << title; };
    core->remote.previewTitle = [&](const QString& title) { preview << title; };
    song(QStringLiteral("A"), 0, 30);
    song(QStringLiteral("B"), 30, 30);
    song(QStringLiteral("C"), 60, 30);
    ASSERT_TRUE(core->PlayButtonClick(0, false));
    advance(1500);
    EXPECT_EQ(labels, (QStringList{ui.last.playerPrev, ui.last.playerNext, ui.last.countdownPrev, ui.last.cutTimeLabel}));
    EXPECT_EQ(labels.value(1), QStringLiteral("ДАЛЕЕ: B"));
    // A check that ends the test on failure, because last() must not be called on an empty list.
    ASSERT_FALSE(grandNext.isEmpty());
    EXPECT_EQ(grandNext.last(), QStringLiteral("C"));

    App->FDConnectionTracks.exec("insert into tracks (id,title,filename) values (5,'Проба','" + path(file("pre.mp3", 60)) +
                                 "')");
    core->previewTrack("tracks", 5);
    core->previewTrack("tracks", 5);  // the same row again: stop
    // Exactly two messages: the title at the start and an empty string at the stop. A repeated
    // message would fail here as well.
    EXPECT_EQ(preview, (QStringList{QStringLiteral("Проба"), QString()}));
}

TEST_F(TransportTest, IdleOperatorSwitchesTheAutopilotOnAfterItsInterval)
{
    // The operator has been away for 31 minutes, enough for the countdown to run from the first
    // tick.
    lastActivity = zsys::Clock::nowDays() - 31 * zsys::kMinute;
    for (int i = 0; i < 299; ++i) {
        // The clock and the one-second timer are moved by hand, so one tick matches one second.
        // The countdown takes 300 ticks: after 299 it shows 1 and the autopilot is still off, and
        // the tick after the loop switches it on.
        zsys::Clock::advanceMs(1000);
        core->oneSecondTimerTimer();
    }
    EXPECT_FALSE(core->autopilot);
    EXPECT_TRUE(ui.last.idleVisible);
    EXPECT_TRUE(ui.toasts.contains(QStringLiteral("Никого нет. Автопилот включится через 270 сек")));
    EXPECT_TRUE(ui.toasts.contains(QStringLiteral("Никого нет. Автопилот включится через 1 сек")));
    // Messages do not come every second: 270 is announced and 269 is not.
    EXPECT_FALSE(ui.toasts.contains(QStringLiteral("Никого нет. Автопилот включится через 269 сек")));
    zsys::Clock::advanceMs(1000);
    core->oneSecondTimerTimer();
    EXPECT_TRUE(core->autopilot);
    EXPECT_TRUE(App->Ini->readBool("air", "autopilot", false));

    // Activity resets the count.
    core->autopilot = false;
    // Fresh activity must clear the count at the very next tick, otherwise the autopilot just
    // switched off would come back at once.
    lastActivity = zsys::Clock::nowDays();
    core->oneSecondTimerTimer();
    EXPECT_FALSE(ui.last.idleVisible);
    EXPECT_EQ(ui.last.idleSeconds, 0);
}

TEST_F(TransportTest, SilenceOnAirRaisesTheAlarmAfterItsThreshold)
{
    song(QStringLiteral("A"), 0, 5);
    ASSERT_TRUE(core->PlayButtonClick(0, false));
    // The steps end at 5.1, 10.1 and 13.1 seconds. A ends at 5, so the alarm is still off after
    // about 5 seconds of silence and is on after about 8.
    advance(5100);  // A has ended; nothing follows
    advance(5000);
    EXPECT_FALSE(ui.last.silenceAlarmVisible);
    EXPECT_EQ(engine.trumpets, 0);
    advance(3000);
    EXPECT_TRUE(ui.last.silenceAlarmVisible);
    EXPECT_EQ(ui.last.playerPrev, QStringLiteral("ТИШИНА В ЭФИРЕ!"));
    EXPECT_EQ(ui.last.playerNext, QStringLiteral("Молчим"));
    EXPECT_EQ(engine.trumpets, 1);
    EXPECT_TRUE(ui.trays.contains(QStringLiteral("Зорвейн: ТИШИНА В ЭФИРЕ!")));

    // A new row: the transport picks it up, and the alarm ends once a deck plays.
    const int b = song(QStringLiteral("B"), elapsedSec() + 1, 30);
    // B is due one second from now. It starts without a press, because the air was started earlier
    // and has only run out of rows.
    advance(2000);
    EXPECT_EQ(cell(b, "onAir").toInt(), 1);
    EXPECT_FALSE(ui.last.silenceAlarmVisible);
    EXPECT_EQ(ui.last.playerPrev, QStringLiteral("B"));
}

TEST_F(TransportTest, SilenceAlarmUnderAutopilotStartsTheAirAtTheEndOfARound)
{
    const int a = song(QStringLiteral("A"), 1, 30);
    core->autopilot = true;  // nobody started the air, but it is expected
    // The silence counts from the beginning here, since no deck has played. Row A is due at 1, but
    // being due does not start it.
    advance(6000);
    EXPECT_FALSE(ui.last.silenceAlarmVisible);
    advance(3000);
    ASSERT_TRUE(ui.last.silenceAlarmVisible);
    EXPECT_TRUE(plays().empty());
    // The alarm comes first and the rescue follows later: no play has been made when the alarm
    // shows, and A starts within these 4 seconds.
    advance(4000);
    EXPECT_TRUE(logText().contains("сторож: тишина в эфире! а у нас автопилот!"));
    EXPECT_EQ(cell(a, "onAir").toInt(), 1);
    ASSERT_EQ(plays().size(), 1u);
}

TEST_F(TransportTest, TrumpetSoundsEveryOtherRound)
{
    song(QStringLiteral("A"), 0, 2);
    ASSERT_TRUE(core->PlayButtonClick(0, false));
    // Steps a second at a time to catch the moment the alarm appears, so the sound intervals below
    // are measured from there. The limit of 20 steps keeps a missing alarm from looping forever.
    for (int i = 0; i < 20 && !ui.last.silenceAlarmVisible; ++i)
        advance(1000);
    ASSERT_TRUE(ui.last.silenceAlarmVisible);
    EXPECT_EQ(engine.trumpets, 1);
    advance(5000);
    EXPECT_EQ(engine.trumpets, 1);
    advance(5000);
    // The second sound falls between 5 and 10 seconds after the alarm began, so the round in
    // between was silent.
    EXPECT_EQ(engine.trumpets, 2);
}

TEST_F(TransportTest, TwoDecksStuckPastTheirEndsStopTheOneFurtherPast)
{
    // Two decks sounding over each other, with no cross-fade to end either of them.
    engine.bassPlay(1, path(file("one.mp3", 100)), 1);
    // Deck 1 should end 1 second after its start. Deck 2 starts a second later and should end
    // after 3, that is at 4 on the common timeline.
    engine.setFadeOutSec(1, 1);
    zsys::Clock::advanceMs(1000);
    engine.bassPlay(2, path(file("two.mp3", 100)), 2);
    engine.setFadeOutSec(2, 3);
    // The decks were started on the engine directly, so the core has to be told which one is
    // current.
    core->currentPlayerNo = 2;
    advance(8000);
    EXPECT_TRUE(engine.callsOf("stop").empty());
    // At 9 seconds the decks are 8 and 5 seconds past their ends and are left alone. By 11 seconds
    // deck 1 is 10 past and deck 2 is 7, and the watchdog stops deck 1 with a short 250 ms fade.
    advance(2000);
    const auto stops = engine.callsOf("stop");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].player, 1);
    EXPECT_EQ(stops[0].ms, 250);
    EXPECT_TRUE(logText().contains("сторож: играют два трека"));
    EXPECT_TRUE(logText().contains("сторож: экстренный останов плеера 1 из-за наложения " + path("one.mp3")));
}

}  // namespace
