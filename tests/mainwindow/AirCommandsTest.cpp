// The operator's commands on decks that follow the program clock: what they do to the playlist,
// which notices they show and what they start.
#include "ClockAirFixture.h"
#include "core/AppUnit.h"
#include "air/AirCommands.h"

using Stop = TAirCommands::StopItem;

namespace {

// Each test goes through cmd() to the commands object that core owns, then judges the outcome by
// the playlist table, the recording ui, the scheduler's queue and the engine's list of calls.
// Starts passed to add are seconds from the fixture's t0, followed by the length in seconds.
class AirCommandsTest : public ClockAirFixture {
protected:
    void SetUp() override
    {
        ClockAirFixture::SetUp();
        // The override is set on core, so the base SetUp has to run first. A test that needs
        // another generator replaces this one afterwards, as the fill mode test does.
        core->generatorOverride = [] { return std::make_unique<TNoAirGenerator>(); };
    }
    TAirCommands& cmd() { return core->commands(); }

    // A library row with a file of its own.
    int track(const QString& title, int type = 1, double volume = 1, const QString& format = {})
    {
        // Three bytes are enough for the file to exist; the length comes from engine.lengths
        // instead. The duration column counts tenths of a second, as addRow writes it for the
        // playlist, so 300 there is the same 30 seconds.
        QFile f(path(title + ".mp3"));
        f.open(QIODevice::WriteOnly);
        f.write("ID3");
        engine.lengths[path(title + ".mp3")] = 30;
        auto q = App->FDConnectionTracks.query(
            "insert into tracks (title,filename,type,volume,format,duration) values (:T,:F,:TY,:V,:FM,300)");
        q.bind(":T", title);
        q.bind(":F", path(title + ".mp3"));
        q.bind(":TY", type);
        q.bind(":V", volume);
        q.bind(":FM", format);
        q.exec();
        return int(App->FDConnectionTracks.lastInsertRowId());
    }
    // Type 5 with volume 0 is what makes a row silence in these tests. A bed is also type 5, but
    // has the format "ПОД" and a volume above 0.
    int silenceTrack() { return track("Тишина", 5, 0); }

    // Visible playlist titles in air order.
    QStringList visible()
    {
        // The id settles rows with equal start times, so the order stays the same from run to run.
        QStringList out;
        auto q = App->FDConnectionTracks.query("select title from playlist where hidden=0 order by startdatetime,id");
        while (q.next())
            out << q.text("title");
        return out;
    }
    // Gives 0 when no row is on air, which is how the full stop test recognises a stopped air.
    int onAirId() { return App->FDConnectionTracks.scalar("select id from playlist where onAir=1", 0).toInt(); }
    QString onAirTitle() { return App->FDConnectionTracks.scalar("select title from playlist where onAir=1", "").toString(); }
    // Counts the play calls recorded so far, so tests take the number before a command and compare
    // it afterwards.
    size_t plays() { return engine.callsOf("play").size(); }

    // A on air, B and C after it.
    void threeRows()
    {
        // The 1200 ms at the end take the clock past the half-second lock after a start, so the
        // next command may start a row at once. An ASSERT that fails in here leaves only this
        // helper; the calling test still goes on.
        a = add("A", 0, 60);
        b = add("B", 60, 60);
        c = add("C", 120, 60);
        ASSERT_TRUE(core->PlayButtonClick(a, false));
        ASSERT_EQ(onAirId(), a);
        advance(1200);
    }
    int a = 0, b = 0, c = 0;
};

// The tracks are created as X, Y, Z but selected as Z, X, Y with X as the current row. The
// expected order therefore can't come from ids, titles or the current row.
TEST_F(AirCommandsTest, PlayNextFromTheLibraryPutsTheSelectedRowsInSelectionOrderAfterTheRowOnAir)
{
    threeRows();
    const int x = track("X"), y = track("Y"), z = track("Z");
    cmd().B1Click("tracks", 3, {z, x, y}, x);
    EXPECT_EQ(visible(), (QStringList{"A", "Z", "X", "Y", "B", "C"}));
    EXPECT_TRUE(ui.hints.isEmpty());
    EXPECT_TRUE(logText().contains("B1Click: len(selected)=3"));
    EXPECT_TRUE(logText().contains(QString("B1Click ids=%1,%2,%3").arg(z).arg(x).arg(y)));
}

// With a count of 0 and an empty list the last argument decides. X is in the library only so that
// a wrong pick would show.
TEST_F(AirCommandsTest, PlayNextFromTheLibraryWithNothingSelectedTakesTheCurrentRow)
{
    threeRows();
    track("X");
    const int y = track("Y");
    cmd().B1Click("tracks", 0, {}, y);
    EXPECT_EQ(visible(), (QStringList{"A", "Y", "B", "C"}));
}

// D is moved up to play next, so B and C, which stand between it and A, are hidden. P stands there
// too, but protected=2 keeps it visible and ahead of D. E, after D, is untouched.
TEST_F(AirCommandsTest, PlayNextFromThePlaylistHidesTheRowsBetweenButKeepsAProtectedOne)
{
    threeRows();
    const int p = add("P", 180, 60);
    App->FDConnectionTracks.exec(QString("update playlist set protected=2 where id=%1").arg(p));
    const int d = add("D", 240, 60);
    add("E", 300, 60);
    ui.currentId = d;
    cmd().B1Click("playlist", 0, {}, 0);
    EXPECT_EQ(visible(), (QStringList{"A", "P", "D", "E"}));
    for (int id : {b, c}) {
        // A skipped row is not deleted: it is hidden and its start is moved to the present, here
        // within one second.
        EXPECT_EQ(cell(id, "hidden").toInt(), 1);
        EXPECT_NEAR(cell(id, "startdatetime").toDouble(), zsys::Clock::nowDays(), zsys::kSecond);
    }
    EXPECT_EQ(scheduler.pending(), 1u);  // the keeper's pass half a second later
    // Four ticks of 150 ms carry the clock past the queued pass, which must leave A on air.
    advance(600);
    EXPECT_EQ(onAirId(), a);
}

// A row already in the playlist starts within the call itself, with no clock step between the
// command and the check. A library row has to wait for its new copy.
TEST_F(AirCommandsTest, OnAirNowFromThePlaylistStartsTheCurrentRow)
{
    threeRows();
    ui.currentId = c;
    cmd().B2Click("playlist", 0);
    EXPECT_EQ(onAirId(), c);
}

// The copy X is in the playlist as soon as the command returns, while A is still on air. The
// delayed start is not due at the first tick of 150 ms but is at the second, 300 ms.
TEST_F(AirCommandsTest, OnAirNowStartsTheNewCopyAQuarterSecondLater)
{
    threeRows();
    const int x = track("X");
    cmd().B2Click("tracks", x);
    EXPECT_EQ(visible(), (QStringList{"A", "X", "B", "C"}));
    EXPECT_EQ(onAirId(), a);
    advance(300);
    EXPECT_EQ(onAirTitle(), "X");
    EXPECT_EQ(engine.callsOf("play").back().file, path("X.mp3"));
}

TEST_F(AirCommandsTest, ARefusedOnAirNowShowsItsNoticeAndStartsNothingEvenWithAnAiredCopy)
{
    // An advert block on air: a song may not go in after it.
    const int x = track("X");
    // The hidden row is an earlier airing of the same library track, tied to it by originalId. If
    // the refused command still looked for a copy of X to start, it would find this one.
    Row old;
    old.title = "X";
    old.file = "X.mp3";
    old.startSec = -600;
    old.originalId = x;
    const int aired = addRow(old);
    App->FDConnectionTracks.exec(QString("update playlist set hidden=1,protected=10 where id=%1").arg(aired));
    a = add("Ad1", 0, 30, 3);
    b = add("Ad2", 30, 30, 3);
    ASSERT_TRUE(core->PlayButtonClick(a, false));
    advance(1200);
    const size_t before = plays();
    // Starting the adverts may leave notices of its own, so the list is emptied to hold just what
    // the command shows.
    ui.hints.clear();
    cmd().B2Click("tracks", x);
    EXPECT_EQ(ui.hints, QStringList{"Сюда нельзя вставлять."});
    // An empty queue proves that no delayed start was left behind; the following second of clock
    // time confirms it by the number of plays.
    EXPECT_EQ(scheduler.pending(), 0u);
    advance(1000);
    EXPECT_EQ(plays(), before);
    EXPECT_EQ(onAirId(), a);
}

// The text ends in an exclamation mark here and in a full stop for B2Click, so the two commands
// can be told apart by their notices.
TEST_F(AirCommandsTest, ARefusedPlayNextShowsItsOwnNotice)
{
    const int x = track("X");
    a = add("Ad1", 0, 30, 3);
    add("Ad2", 30, 30, 3);
    ASSERT_TRUE(core->PlayButtonClick(a, false));
    cmd().B1Click("tracks", 0, {}, x);
    EXPECT_EQ(ui.hints, QStringList{"Сюда нельзя вставлять!"});
    EXPECT_EQ(visible(), (QStringList{"Ad1", "Ad2"}));
}

// What each pause and stop item does in each situation after the row on air.
TEST_F(AirCommandsTest, PauseAndStopItemsByTheRowAfterTheRowOnAir)
{
    // The first two values put a row S between A and B: real silence or a bed. NoSilenceTrack
    // leaves the library empty, and NoNextRow leaves A alone in the playlist.
    enum Next { Silence, Bed, NoSilenceTrack, NoNextRow, Ordinary };
    struct Case {
        Stop item;
        Next next;
        QString hint;           // the notice, empty when none
        QStringList after;      // visible rows after the command
        QString onAirLater;     // the row on air 400 ms later
    };
    const QStringList plain{"A", "B"};
    const QStringList silenceNext{"A", "Тишина", "B"};
    const QStringList stopNext{"A", "ОСТАНОВКА ЭФИРА", "B"};
    // When S already follows A nothing is inserted: the "after" items only give a notice, while
    // the "now" items start S. In the Ordinary cases a new row goes in after A, and only the "now"
    // items put it on air. The stop items also need the silence track in the library, although the
    // row they add has another title.
    const Case cases[] = {
        {Stop::PauseAfterAir, Silence, "Там уже стоит ТИШИНА", {"A", "S", "B"}, "A"},
        {Stop::StopAfterAir, Silence, "Там уже стоит ТИШИНА", {"A", "S", "B"}, "A"},
        {Stop::PauseNowAir, Silence, "", {"A", "S", "B"}, "S"},
        {Stop::PauseAfterRow, Bed, "Там уже стоит ТИШИНА", {"A", "S", "B"}, "A"},
        {Stop::PauseNowRow, Bed, "", {"A", "S", "B"}, "S"},
        {Stop::PauseAfterAir, NoSilenceTrack, "Спецтрек ТИШИНА не найден. Создайте спецтрек!", plain, "A"},
        {Stop::PauseNowRow, NoSilenceTrack, "Спецтрек ТИШИНА не найден. Создайте спецтрек!", plain, "A"},
        {Stop::StopAfterRow, NoSilenceTrack, "Спецтрек ТИШИНА не найден. Создайте спецтрек!", plain, "A"},
        {Stop::PauseAfterAir, NoNextRow, "Ошибка программы, не найден эфирный трек", {"A"}, "A"},
        {Stop::StopAfterRow, NoNextRow, "Ошибка программы, не найден эфирный трек", {"A"}, "A"},
        {Stop::PauseAfterAir, Ordinary, "", silenceNext, "A"},
        {Stop::PauseAfterRow, Ordinary, "", silenceNext, "A"},
        {Stop::PauseNowAir, Ordinary, "", silenceNext, "Тишина"},
        {Stop::PauseNowRow, Ordinary, "", silenceNext, "Тишина"},
        {Stop::StopAfterAir, Ordinary, "", stopNext, "A"},
        {Stop::StopAfterRow, Ordinary, "", stopNext, "A"},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "case " << n++);
        App->FDConnectionTracks.exec("delete from playlist");
        App->FDConnectionTracks.exec("delete from tracks");
        ui.hints.clear();
        // The clock runs on through all the cases, so each one lays its rows out from the present
        // second and not from t0.
        const double at = elapsedSec();
        a = add("A", at, 60);
        if (k.next == Silence)
            add("S", at + 60, 60, 5);
        if (k.next == Bed)
            add("S", at + 60, 60, 5, -1, "ПОД");
        // Both type 5 tracks are in the library, so the expected "Тишина" also shows that the bed
        // is not taken for silence.
        if (k.next != NoSilenceTrack) {
            silenceTrack();
            track("Постель", 5, 1, "ПОД");
        }
        // B starts where the row before it ends: at 120 seconds when S takes up the second minute,
        // otherwise at 60.
        if (k.next != NoNextRow)
            add("B", at + (k.next == Silence || k.next == Bed ? 120 : 60), 60);
        // Volume 0 turns S into silence. In the Bed case S keeps its volume and is recognised by
        // its format.
        if (k.next == Silence)
            App->FDConnectionTracks.exec("update playlist set volume=0 where title='S'");
        ASSERT_TRUE(core->PlayButtonClick(a, false));
        advance(600);
        // With A both current and on air, the row items and the air items aim at the same place,
        // so they can share expected results. The next test sets the two apart.
        ui.currentId = a;
        ui.hints.clear();
        cmd().N4Click(k.item);
        EXPECT_EQ(ui.hints.join("|"), k.hint);
        EXPECT_EQ(visible(), k.after);
        // Three ticks, 450 ms in all, pass the quarter second after which a "now" item starts its
        // row.
        advance(400);
        EXPECT_EQ(onAirTitle(), k.onAirLater);
        advance(600);  // the next case's first start is not within the half-second lock
    }
}

// B is current while A is on air. The silence lands after B, which shows that the row item goes by
// the ui's current row.
TEST_F(AirCommandsTest, ARowMenuPauseGoesAfterTheCurrentRowNotTheRowOnAir)
{
    threeRows();
    silenceTrack();
    ui.currentId = b;
    cmd().N4Click(Stop::PauseAfterRow);
    EXPECT_EQ(visible(), (QStringList{"A", "B", "Тишина", "C"}));
}

// The new silence row is deleted before its delayed start falls due. The older hidden copy has the
// same originalId, so a search by library id alone would start it; the play count must stay as it
// was.
TEST_F(AirCommandsTest, PauseNowStartsNothingWhenItsSilenceRowIsGoneWithinTheQuarterSecond)
{
    threeRows();
    const int s = silenceTrack();
    Row old;  // an older copy of the silence, hidden
    old.title = "Тишина";
    old.file = "Тишина.mp3";
    old.startSec = -300;
    old.originalId = s;
    App->FDConnectionTracks.exec(QString("update playlist set hidden=1 where id=%1").arg(addRow(old)));
    cmd().N4Click(Stop::PauseNowAir);
    App->FDConnectionTracks.exec("delete from playlist where hidden=0 and title='Тишина'");
    const size_t before = plays();
    advance(400);
    EXPECT_EQ(plays(), before);
    EXPECT_EQ(onAirId(), a);
}

// The first question is answered no, and the rows, the row on air and the sound all stay. With
// autoAutopilot off the question loses its sentence about the restart after half an hour, and the
// answer yes leaves no row on air and clears playedOnce.
TEST_F(AirCommandsTest, FullStopNowAsksAndAnsweredNoChangesNothing)
{
    threeRows();
    const QStringList rows = visible();
    ui.answer = false;
    cmd().N4Click(Stop::StopNowAir);
    ASSERT_EQ(ui.questions.size(), 1);
    EXPECT_EQ(ui.questions[0], "Прервать эфир и остановить всю автоматику?\r\n\r\nЕсли все уйдут, эфир аварийно "
                               "перезапустится через полчаса");
    EXPECT_EQ(visible(), rows);
    EXPECT_EQ(onAirId(), a);
    EXPECT_TRUE(engine.bassIsPlay(core->currentPlayerNo));

    App->Ini->writeBool("ui", "autoAutopilot", false);
    ui.answer = true;
    cmd().N4Click(Stop::StopNowRow);
    EXPECT_EQ(ui.questions.last(), "Прервать эфир и остановить всю автоматику?");
    EXPECT_EQ(onAirId(), 0);
    EXPECT_FALSE(core->playedOnce);
}

// Each read passes the opposite of the expected value as its default, so a key that was not
// written fails the test.
TEST_F(AirCommandsTest, TheJingleOptionFlipsEachTime)
{
    EXPECT_FALSE(cmd().x1Click());
    EXPECT_FALSE(App->Ini->readBool("air", "alwaysJingleSilence", true));
    EXPECT_TRUE(cmd().x1Click());
    EXPECT_TRUE(App->Ini->readBool("air", "alwaysJingleSilence", false));
}

// A deviation of 0 ties a row to its exact time and 1 frees it. N1Click acts on the ui's current
// row and refuses outside the playlist. The alarm button goes by alarmTrackId instead, so C is
// freed while B is current.
TEST_F(AirCommandsTest, ClearingAnExactExitFreesTheRowOnlyInThePlaylist)
{
    threeRows();
    App->FDConnectionTracks.exec(QString("update playlist set deviation=0 where id=%1").arg(c));
    ui.currentId = c;
    cmd().N1Click("tracks");
    EXPECT_EQ(ui.toasts, QStringList{"Нажимайте только в плейлисте!"});
    EXPECT_EQ(cell(c, "deviation").toDouble(), 0);
    cmd().N1Click("playlist");
    EXPECT_EQ(cell(c, "deviation").toDouble(), 1);

    App->FDConnectionTracks.exec(QString("update playlist set deviation=0 where id=%1").arg(c));
    ui.currentId = b;
    core->alarmTrackId = c;
    cmd().AlarmBitBtnClick();
    EXPECT_EQ(cell(c, "deviation").toDouble(), 1);
    // Still the one toast from the refused call: neither of the later commands added another.
    EXPECT_EQ(ui.toasts.size(), 1);
}

// Modes above 100 are 100 plus a bed's id, so 107 shows bed 7. Bed 8 has a title of 40 characters,
// of which two dots and the last 30 are shown. No bed has id 50, so 150 gets the general word, and
// the unknown mode 5 leaves the caption without a name.
TEST_F(AirCommandsTest, FillModeCaptions)
{
    const QString forty = QString("Подложка номер один для длинного ток-шоу").leftJustified(40, 'x');
    const QVector<TAirCommands::Bed> beds{{7, "Утро"}, {8, forty}};
    const struct {
        int mode;
        QString caption;
    } cases[] = {
        {1, "РЕЖИМ: Песни"},
        {2, "РЕЖИМ: Трансляция"},
        {3, "РЕЖИМ: Тишина"},
        {107, "РЕЖИМ: Утро"},
        {108, "РЕЖИМ: .." + forty.right(30)},
        {150, "РЕЖИМ: Подложки"},
        {5, "РЕЖИМ: "},
    };
    for (const auto& k : cases)
        EXPECT_EQ(TAirCommands::fillModeCaption(k.mode, beds), k.caption) << k.mode;
}

// With the option off the mode is stored and shown but B and C stay. With it on the same command
// also clears the rows after A, while the row on air remains.
TEST_F(AirCommandsTest, ChoosingAFillModeRebuildsTheAirOnlyWithTheRebuildOptionOn)
{
    // A run that is taken and finds nothing to add: the rows ahead go.
    struct EmptyRuns : TNoAirGenerator {
        bool generate(bool) override { return true; }
    };
    core->generatorOverride = [] { return std::make_unique<EmptyRuns>(); };
    threeRows();
    cmd().rebuildOnFillMode = false;
    cmd().N10Click(2);
    EXPECT_EQ(App->Ini->readInteger("air", "clockFillBy", 1), 2);
    EXPECT_EQ(ui.last.fillModeCaption, "РЕЖИМ: Трансляция");
    EXPECT_EQ(visible(), (QStringList{"A", "B", "C"}));
    EXPECT_TRUE(logText().contains("N10Click 2"));

    cmd().rebuildOnFillMode = true;
    cmd().N10Click(3);
    EXPECT_EQ(ui.last.fillModeCaption, "РЕЖИМ: Тишина");
    EXPECT_EQ(visible(), (QStringList{"A"}));
}

// Of the three tracks only the visible one of type 5 with the format "ПОД" is listed: the song and
// the hidden bed are left out. The stored value is 100 plus the bed's id, from which the caption
// finds its title.
TEST_F(AirCommandsTest, TheBedListComesFromTheLibraryAndShowsTheStoredBed)
{
    track("Песня");
    const int bed = track("Вечерняя подложка", 5, 1, "ПОД");
    track("Скрытая", 5, 1, "ПОД");
    App->FDConnectionTracks.exec("update tracks set hidden=1 where title='Скрытая'");
    App->Ini->writeInteger("air", "clockFillBy", 100 + bed);
    cmd().fillBedsMenu();
    ASSERT_EQ(cmd().beds().size(), 1);
    EXPECT_EQ(cmd().beds()[0].title, "Вечерняя подложка");
    EXPECT_EQ(ui.last.fillModeCaption, "РЕЖИМ: Вечерняя подложка");
    EXPECT_EQ(ui.last.fillMode, 100 + bed);
}

TEST_F(AirCommandsTest, TheFillDurationIsOnlyStored)
{
    cmd().N15Click(2);
    EXPECT_EQ(App->Ini->readInteger("air", "clockFillLimit", 999), 2);
    EXPECT_EQ(ui.toasts, QStringList{"Демо. В разработке"});
    // Before the core is initialised the command changes nothing, so the setting keeps the 2 from
    // the first call.
    core->inited = false;
    cmd().N15Click(3);
    EXPECT_EQ(App->Ini->readInteger("air", "clockFillLimit", 999), 2);
}

// The second press comes at 2100 ms and moves the end of the hold from 3000 to 5100. The flag is
// therefore still up at 3900 and down at 5400.
TEST_F(AirCommandsTest, ThePanicFlagHoldsThreeSecondsAfterTheLastPress)
{
    add("A", 0, 60);
    engine.bassPlay(4, path("A.mp3"), -1);
    cmd().SpeedButton2Click();
    EXPECT_TRUE(core->stopMe);
    EXPECT_EQ(ui.panelClears, 1);
    // Only player 4 was started, and a single stop call shows that idle players are not touched.
    // Its 200 is the fade in milliseconds.
    ASSERT_EQ(engine.callsOf("stop").size(), 1u);
    EXPECT_EQ(engine.callsOf("stop")[0].player, 4);
    EXPECT_EQ(engine.callsOf("stop")[0].ms, 200);
    advance(2100);
    cmd().SpeedButton2Click();
    advance(1800);  // the first press's three seconds are over
    EXPECT_TRUE(core->stopMe);
    advance(1500);
    EXPECT_FALSE(core->stopMe);
}

// Key 1 goes to the next row only while tabCtrl is off, key 2 does so either way, key 3 clears the
// panels and key 9 does nothing.
TEST_F(AirCommandsTest, HotKeysFollowTheTabOption)
{
    threeRows();
    // Three of the cases move the air on by a row, so the playlist needs enough rows after A for
    // each to find one.
    for (int i = 0; i < 4; ++i)
        add(QString("R%1").arg(i), 180 + 60 * i, 60);
    struct {
        bool tabCtrl;
        int id;
        bool next;
        int clears;
    } cases[] = {{true, 1, false, 0}, {false, 1, true, 0}, {true, 2, true, 0}, {false, 2, true, 0}, {true, 3, false, 1},
                 {true, 9, false, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.tabCtrl << " " << k.id);
        App->Ini->writeBool("ui", "tabCtrl", k.tabCtrl);
        const int was = onAirId();
        ui.panelClears = 0;
        cmd().OnHotKey(k.id);
        EXPECT_EQ(onAirId() != was, k.next);
        EXPECT_EQ(ui.panelClears, k.clears);
        // Passes the half-second lock, so a case that should start the next row isn't held back by
        // the one before.
        advance(600);
    }
}

// The arguments are the mouse position and the button's width, and true means that the menu should
// open. A release in the left half starts the row only if its own press came first: the release at
// 30 uses up the press, so the one at 5 opens the menu instead.
TEST_F(AirCommandsTest, TheRowPlayButtonsLeftHalfStartsAndItsRightHalfOpensTheMenu)
{
    threeRows();
    const int d = add("D", 180, 60);
    ui.currentId = c;
    cmd().zdDBSpeedButtonPlayMouseDown();
    EXPECT_TRUE(cmd().zdDBSpeedButtonPlayMouseUp(30, 45));  // right half: the menu
    EXPECT_EQ(onAirId(), a);
    EXPECT_TRUE(cmd().zdDBSpeedButtonPlayMouseUp(5, 45));  // the press began elsewhere
    EXPECT_EQ(onAirId(), a);
    cmd().zdDBSpeedButtonPlayMouseDown();
    EXPECT_FALSE(cmd().zdDBSpeedButtonPlayMouseUp(5, 45));
    EXPECT_EQ(onAirId(), c);

    advance(600);
    cmd().zdDBSpeedButtonPlayMouseDown();
    // 22 of 45 is still just inside the left half.
    EXPECT_FALSE(cmd().zdDBSpeedButtonPlayMouseUp(22, 45));  // the row on air: the next one starts
    EXPECT_EQ(onAirId(), d);
}

}  // namespace
