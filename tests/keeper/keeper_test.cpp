#include "KeeperHarness.h"

#include <QTimeZone>

using zsys::kSecond;

namespace {

class KeeperTest : public KeeperFixture {};

TEST_F(KeeperTest, LateFreeRowMovesToNowAndTheGridIsRefreshed)
{
    const int a = row(QStringLiteral("A"), -300, 100);
    set(a, QStringLiteral("onAir"), 1);
    const int b = row(QStringLiteral("B"), -200, 60);
    const int c = row(QStringLiteral("C"), -140, 60);
    core->sanitizePlaylist(false);
    EXPECT_NEAR(startSec(a), -300, 1e-3);
    EXPECT_NEAR(startSec(b), 0, 1e-3);
    EXPECT_NEAR(startSec(c), 60, 1e-3);
    EXPECT_GT(ui.playlistRefreshes, 0);
    EXPECT_TRUE(logText().contains(QStringLiteral("никак не выйдет!")));
}

// A free row whose computed start is at or after the next fixed row's start.
struct BlockCase {
    const char* name;
    int type;
    double volume;
    int protectedState;
    bool touchedNow;
    bool survives;
};

class CannotPlayBeforeBlock : public KeeperFixture, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(CannotPlayBeforeBlock, RowGoesUnlessSpecialRecentOrProtected)
{
    const BlockCase& k = GetParam();
    row(QStringLiteral("A"), 0, 200);
    const int b = row(QStringLiteral("B"), 100, 60, k.type);
    set(b, QStringLiteral("volume"), k.volume);
    set(b, QStringLiteral("protected"), k.protectedState);
    if (k.touchedNow)
        set(b, QStringLiteral("updated"), zsys::Clock::nowDays());
    const int f = row(QStringLiteral("F"), 150, 60, 3, 0);
    core->sanitizePlaylist(false);
    EXPECT_EQ(exists(b), k.survives);
    EXPECT_NEAR(startSec(f), 150, 1e-3);  // the fixed row keeps its time
    EXPECT_LT(keeper().lastRounds, TPlaylistKeeper::kMaxRounds);
}

INSTANTIATE_TEST_SUITE_P(Rows, CannotPlayBeforeBlock,
                         ::testing::Values(BlockCase{"song", 1, 1.0, 0, false, false},
                                           BlockCase{"touchedNow", 1, 1.0, 0, true, true},
                                           BlockCase{"silence", 5, 0.0, 0, false, true},
                                           BlockCase{"userProtected", 1, 1.0, 2, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeeperTest, ShortageBeforeFixedRowIsFilledUpToIt)
{
    gen.songs[libraryTrack(QStringLiteral("Long"), 200)] = 200;
    gen.songs[libraryTrack(QStringLiteral("Short"), 40)] = 40;
    row(QStringLiteral("A"), 0, 60);
    const int f = row(QStringLiteral("F"), 300, 60, 4, 0);
    core->sanitizePlaylist(false);
    EXPECT_EQ(titles(), (QStringList{"A", "Long", "Short", "F"}));
    EXPECT_NEAR(startSec(f), 300, 1e-3);
    auto q = App->FDConnectionTracks.query(QStringLiteral("select startdatetime,deviation,protected from playlist where title='Short'"));
    ASSERT_TRUE(q.next());
    EXPECT_NEAR((q.real(QStringLiteral("startdatetime")) - t0) * 86400, 260, 0.5);
    EXPECT_EQ(q.real(QStringLiteral("deviation")), 1.0);
    EXPECT_EQ(q.integer(QStringLiteral("protected")), 1);
}

// A jingle that ends short of an hour signal: the jingle goes and songs fill up to the signal,
// which keeps its time.
TEST_F(KeeperTest, ShortageAfterAJingleDropsTheJingleNotTheFixedRow)
{
    gen.songs[libraryTrack(QStringLiteral("Long"), 200)] = 200;
    gen.songs[libraryTrack(QStringLiteral("Short"), 40)] = 40;
    row(QStringLiteral("A"), 0, 55);
    const int jingle = row(QStringLiteral("J"), 55, 5, 2);
    const int hour = row(QStringLiteral("Hour"), 300, 6, 2, 10, QStringLiteral("ЧАС"));
    core->sanitizePlaylist(false);
    EXPECT_TRUE(exists(hour));
    EXPECT_FALSE(exists(jingle));
    EXPECT_EQ(titles(), (QStringList{"A", "Long", "Short", "Hour"}));
    EXPECT_NEAR(startSec(hour), 300, 1e-3);
}

TEST_F(KeeperTest, AGapThatCannotBeFilledIsLeftAfterThreeQuickTries)
{
    row(QStringLiteral("A"), 0, 60);
    row(QStringLiteral("F"), 300, 60, 4, 0);
    // Each fill closes next to nothing of the gap, so the keeper keeps coming back to the same row.
    gen.songs[libraryTrack(QStringLiteral("Tiny"), 1)] = 1;
    core->sanitizePlaylist(false);
    EXPECT_LT(keeper().lastRounds, TPlaylistKeeper::kMaxRounds);
    EXPECT_GE(keeper().sanitizeInsertDeadlock.count, 3);
}

// Two gaps before fixed rows that no song fits: the keeper gives each up after its quick tries
// instead of going from one to the other for ever.
TEST_F(KeeperTest, TwoGapsThatCannotBeFilledDoNotTakeTurnsForEver)
{
    row(QStringLiteral("A"), 0, 60);
    row(QStringLiteral("F1"), 160, 60, 4, 0);
    row(QStringLiteral("F2"), 320, 60, 4, 0);
    gen.songs[libraryTrack(QStringLiteral("Tiny"), 1)] = 1;
    core->sanitizePlaylist(false);
    EXPECT_LT(keeper().lastRounds, TPlaylistKeeper::kMaxRounds);
    // Three quick fills each, and one more try for the row that comes round first.
    EXPECT_LE(gen.gapRequests.size(), 8) << gen.gapRequests.join(' ').toStdString();
}

TEST_F(KeeperTest, AdvertRunGetsOpenerAndCloser)
{
    gen.jingleByFormat[QStringLiteral("РЕК")] = libraryTrack(QStringLiteral("open"), 5, 2, QStringLiteral("РЕК"));
    gen.jingleByFormat[QStringLiteral("ТЕЛ")] = libraryTrack(QStringLiteral("close"), 5, 2, QStringLiteral("ТЕЛ"));
    row(QStringLiteral("S1"), 0, 60);
    row(QStringLiteral("AD1"), 60, 30, 3);
    row(QStringLiteral("AD2"), 90, 30, 3);
    row(QStringLiteral("S2"), 120, 60);
    core->sanitizePlaylist(false);
    EXPECT_EQ(titles(), (QStringList{"S1", "open", "AD1", "AD2", "close", "S2"}));
    // Times follow each other after the insertions.
    auto q = App->FDConnectionTracks.query(QStringLiteral("select startdatetime,title from playlist where type>0 order by startdatetime"));
    QList<double> starts;
    while (q.next())
        starts << (q.real(QStringLiteral("startdatetime")) - t0) * 86400;
    ASSERT_EQ(starts.size(), 6);
    EXPECT_NEAR(starts[5], 130, 0.2);
}

struct JingleCase {
    const char* name;
    bool always, beforeSilence;
    int secondType;
    double secondVolume;
    double secondDeviationSec;
    int jingles;
};

class JingleBetween : public KeeperFixture, public ::testing::WithParamInterface<JingleCase> {};

TEST_P(JingleBetween, ItemsGetAJingleWhereTheSettingsAsk)
{
    const JingleCase& k = GetParam();
    setAir("alwaysJingle", k.always);
    setAir("alwaysJingleSilence", k.beforeSilence);
    gen.jingleByFormat[QString()] = libraryTrack(QStringLiteral("jingle"), 5, 2);
    row(QStringLiteral("S1"), 0, 60);
    const int second = row(QStringLiteral("X"), 60, 60, k.secondType, k.secondDeviationSec);
    set(second, QStringLiteral("volume"), k.secondVolume);
    core->sanitizePlaylist(false);
    EXPECT_EQ(titles().count(QStringLiteral("jingle")), k.jingles) << titles().join(',').toStdString();
    if (k.jingles)
        EXPECT_EQ(titles(), (QStringList{"S1", "jingle", "X"}));
}

INSTANTIATE_TEST_SUITE_P(Pairs, JingleBetween,
                         ::testing::Values(JingleCase{"twoSongs", true, false, 1, 1.0, -1, 1},
                                           JingleCase{"twoSongsOff", false, false, 1, 1.0, -1, 0},
                                           JingleCase{"fixedSecondSong", true, false, 1, 1.0, 60, 0},
                                           JingleCase{"songThenProgramme", true, false, 4, 1.0, -1, 1},
                                           JingleCase{"songThenSilence", false, true, 5, 0.0, -1, 1},
                                           JingleCase{"songThenSilenceOff", true, false, 5, 0.0, -1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct DupCase {
    const char* name;
    QStringList formats;  // per row: "song:N" (originalId N), "jingle:FORMAT", "advert"
    bool noDublicates, keepEmptyBlocks;
    QStringList remaining;
};

class Duplicates : public KeeperFixture, public ::testing::WithParamInterface<DupCase> {};

TEST_P(Duplicates, RepeatsAndEmptyBlocksGo)
{
    const DupCase& k = GetParam();
    core->noDublicates = k.noDublicates;
    setAir("alwaysAdblock", k.keepEmptyBlocks);
    double t = 0;
    int n = 0;
    for (const QString& item : k.formats) {
        const QString kind = item.section(':', 0, 0), arg = item.section(':', 1);
        const QString title = QString::number(++n);
        int id = 0;
        if (kind == "song") {
            id = row(title, t, 60);
            set(id, QStringLiteral("originalId"), arg.toInt());
        } else if (kind == "jingle") {
            id = row(title, t, 60, 2, -1, arg);
        } else {
            id = row(title, t, 60, 3);
        }
        t += 60;
    }
    core->sanitizePlaylist(false);
    EXPECT_EQ(titles(), k.remaining);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Duplicates,
    ::testing::Values(DupCase{"repeatedSong", {"song:7", "song:7", "song:8"}, true, true, {"1", "3"}},
                      DupCase{"repeatKeptWhenAllowed", {"song:7", "song:7"}, false, true, {"1", "2"}},
                      DupCase{"twoPlainJingles", {"song:1", "jingle:", "jingle:", "song:2"}, false, true, {"1", "2", "4"}},
                      DupCase{"emptyBlockGoes", {"song:1", "jingle:РЕК", "jingle:ТЕЛ", "song:2"}, false, false, {"1", "4"}},
                      DupCase{"emptyBlockKept", {"song:1", "jingle:РЕК", "jingle:ТЕЛ", "song:2"}, false, true,
                              {"1", "2", "3", "4"}},
                      DupCase{"closerAfterSong", {"song:1", "jingle:ТЕЛ", "song:2"}, false, true, {"1", "3"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A song the rotation placed just outside its window of an hour is pulled 30 s forward (the row
// before it ended early). Seconds from its last play to its planned start, and whether it stays.
struct PullCase {
    const char* name;
    double playedBeforeSec;  // below 0: never played
    bool survives;
};

class PulledIntoWindow : public KeeperFixture, public ::testing::WithParamInterface<PullCase> {};

TEST_P(PulledIntoWindow, ASongPulledInsideItsNoRepeatWindowGoesOthersStay)
{
    const PullCase& k = GetParam();
    App->Ini->writeInteger(QStringLiteral("rotator"), QStringLiteral("rotationHours1"), 1);
    const int track = libraryTrack(QStringLiteral("X"), 40);
    const int onAir = row(QStringLiteral("A"), 0, 30);
    set(onAir, QStringLiteral("onAir"), 1);
    const int x = row(QStringLiteral("X"), 60, 40);
    set(x, QStringLiteral("originalId"), track);
    const int after = row(QStringLiteral("B"), 100, 40);
    if (k.playedBeforeSec >= 0) {
        auto q = App->FDConnectionLog.query(
            QStringLiteral("insert into airlog (trackId,type,startdatetime,title) values (:ID,1,:S,'X')"));
        q.bind(QStringLiteral(":ID"), track);
        q.bind(QStringLiteral(":S"), t0 + (60 - k.playedBeforeSec) * kSecond);
        q.exec();
    }
    core->sanitizePlaylist(false);
    EXPECT_EQ(exists(x), k.survives);
    EXPECT_EQ(logText().contains(QStringLiteral("окна неповторяемости")), !k.survives);
    // What follows closes up behind the song on air either way.
    EXPECT_NEAR(startSec(after), k.survives ? 70 : 30, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Plays, PulledIntoWindow,
    // 60 min 40 s rounds to 61 minutes (outside); 30 s earlier it is 60 minutes (inside).
    ::testing::Values(PullCase{"pulledInside", 3640, false},
                      // Placed inside on purpose (a small library): it was inside before and stays.
                      PullCase{"alreadyInside", 3600, true},
                      PullCase{"stillOutsideAfterThePull", 3700, true},
                      PullCase{"neverPlayed", -1, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The clock went back from 03:00 to 02:00 (Moscow, 31 October 2010); it is 02:10 for the second
// time. The song last played at 02:11 of the first pass (on the log as UTC text) was placed at
// 03:05 and is pulled to 02:10:30: an hour after that play less half a minute, so it goes. Read as
// a local time, its last play would look like 02:11 of the second pass and the song as inside
// its window before the pull already.
TEST_F(KeeperTest, APlayInTheFirstPassOfARepeatedHourCountsAsItHappened)
{
    App->Ini->writeInteger(QStringLiteral("rotator"), QStringLiteral("rotationHours1"), 1);
    zsys::Clock::setFixed(QDateTime(QDate(2010, 10, 30), QTime(23, 10), QTimeZone::utc()));
    const auto local = [](int h, int m, int s) { return zsys::toDays(QDateTime(QDate(2010, 10, 31), QTime(h, m, s))); };
    const int track = libraryTrack(QStringLiteral("X"), 40);
    const int onAir = row(QStringLiteral("A"), 0, 40);
    set(onAir, QStringLiteral("onAir"), 1);
    set(onAir, QStringLiteral("startdatetime"), local(2, 9, 50));
    const int x = row(QStringLiteral("X"), 0, 40);
    set(x, QStringLiteral("originalId"), track);
    set(x, QStringLiteral("startdatetime"), local(3, 5, 0));
    App->FDConnectionLog.exec(QStringLiteral("insert into airlog (trackId,type,startdatetime,title) values (") +
                              QString::number(track) + QStringLiteral(",1,'2010-10-30 22:11:00','X')"));
    core->sanitizePlaylist(false);
    EXPECT_FALSE(exists(x));
}

// The clock goes back from 03:00 to 02:00 (Moscow, 31 October 2010) while the song before the
// hour signal plays. The rows of the time before the change (aired, on air) move an hour back
// with it; the signal keeps its 03:00, which is now an hour away: the repeated hour is filled
// before the song on air ends, and the signal starts at 03:00 of the winter offset.
TEST_F(KeeperTest, WhenTheClockGoesBackTheRepeatedHourIsFilledAndTheHourSignalKeepsItsTime)
{
    zsys::Clock::setFixed(QDateTime(QDate(2010, 10, 30), QTime(22, 59, 0), QTimeZone::utc()));  // 02:59 summer time
    const qint64 startMs = zsys::Clock::now().toMSecsSinceEpoch();
    t0 = zsys::Clock::nowDays();
    engine.t0 = t0;
    core->inited = true;
    for (const double len : {600.0, 240.0, 60.0, 20.0, 5.0}) {
        const QString title = QStringLiteral("fill") + QString::number(int(len));
        const int id = libraryTrack(title, len);
        QFile(path(title + QStringLiteral(".mp3"))).open(QIODevice::WriteOnly);
        App->FDConnectionTracks.exec(QStringLiteral("update tracks set filename='") + path(title + QStringLiteral(".mp3")) +
                                     QStringLiteral("' where id=") + QString::number(id));
        engine.lengths[path(title + QStringLiteral(".mp3"))] = len;
        gen.songs[id] = len;
    }
    const int a = row(QStringLiteral("A"), -120, 120);
    set(a, QStringLiteral("protected"), 10);
    const int b = row(QStringLiteral("B"), 0, 90);
    engine.lengths[path(QStringLiteral("B.mp3"))] = 90;
    const int signal = row(QStringLiteral("ЧАС"), 60, 10, 2, 10, QStringLiteral("ЧАС"));
    engine.lengths[path(QStringLiteral("ЧАС.mp3"))] = 10;
    const int c = row(QStringLiteral("C"), 70, 600);
    ASSERT_TRUE(core->PlayButtonClick(b, false));

    // The change comes 60 s into B, which plays 90 s.
    advance(61 * 1000);
    EXPECT_TRUE(logText().contains(QStringLiteral("перевод часов назад: ")));
    EXPECT_TRUE(logText().contains(QStringLiteral("сдвинуты на -60 мин")));
    EXPECT_NEAR(startSec(a), -120 - 3600, 1e-3);
    EXPECT_NEAR(startSec(b), -3600, 1e-3);
    EXPECT_NEAR(startSec(signal), 60, 1e-3);
    EXPECT_NEAR(startSec(c), 70, 1e-3);
    EXPECT_EQ(cell(b, QStringLiteral("onAir")).toInt(), 1);
    const QStringList order = titles();
    ASSERT_GE(order.size(), 4);
    EXPECT_EQ(order.indexOf(QStringLiteral("B")), 1);
    EXPECT_TRUE(order[2].startsWith(QStringLiteral("fill"))) << order.join(',').toStdString();

    // The signal starts at 03:00 of the winter offset (00:00 UTC), within its deviation and the
    // fill's last song, not when B ends.
    qint64 signalAtMs = 0;
    for (int s = 0; s < 7200 && signalAtMs == 0; s += 5) {
        advance(5000);
        if (cell(signal, QStringLiteral("onAir")).toInt() == 1)
            signalAtMs = zsys::Clock::now().toMSecsSinceEpoch();
    }
    ASSERT_GT(signalAtMs, 0);
    EXPECT_NEAR((signalAtMs - startMs) / 1000.0, 3660, 25);
}

// Going forward (Moscow, 28 March 2010, 02:00 to 03:00) leaves the playlist's numbers alone.
TEST_F(KeeperTest, AClockGoingForwardMovesNoRow)
{
    zsys::Clock::setFixed(QDateTime(QDate(2010, 3, 27), QTime(22, 59, 0), QTimeZone::utc()));  // 01:59 winter time
    t0 = zsys::Clock::nowDays();
    engine.t0 = t0;
    core->inited = true;
    const int a = row(QStringLiteral("A"), -60, 120);
    set(a, QStringLiteral("onAir"), 1);
    const int b = row(QStringLiteral("B"), 60, 600);
    core->threeHzTimerTimer();
    zsys::Clock::advanceMs(90 * 1000);
    core->threeHzTimerTimer();
    EXPECT_FALSE(logText().contains(QStringLiteral("перевод часов назад")));
    EXPECT_NEAR(startSec(a), -60, 1e-3);
    EXPECT_NEAR(startSec(b), 60, 1e-3);
}

TEST_F(KeeperTest, AHiddenAdvertIsNotHiddenAgainAndTheKeeperEnds)
{
    // An advert tagged as a block opener inside a block: hidden (adverts are greyed, not deleted),
    // and a hidden row is out of the next round's clean-up.
    row(QStringLiteral("AD1"), 0, 30, 3);
    const int ad2 = row(QStringLiteral("AD2"), 30, 30, 3, -1, QStringLiteral("РЕК"));
    row(QStringLiteral("S"), 60, 60);
    core->sanitizePlaylist(false);
    EXPECT_EQ(cell(ad2, QStringLiteral("hidden")).toInt(), 1);
    EXPECT_TRUE(cell(ad2, QStringLiteral("comments")).toString().contains(QStringLiteral("сдвоенно, удалён")));
    EXPECT_LE(keeper().lastRounds, 5);
}

// The first air of a new station is planned while the track checks are still measuring: an hour
// signal without a length yet stays in its place; one whose track has been measured meanwhile takes
// that length; one that can never get a length goes with a log line that says why.
TEST_F(KeeperTest, AnHourSignalWithoutALengthYetKeepsItsPlace)
{
    const int waiting = libraryTrack(QStringLiteral("Часовой ждёт"), 0, 2, QStringLiteral("ЧАС"));
    const int measured = libraryTrack(QStringLiteral("Часовой измерен"), 6, 2, QStringLiteral("ЧАС"));
    auto hourRow = [&](const QString& title, double at, int track) {
        Row r;
        r.title = title;
        r.file = title + QStringLiteral(".mp3");
        r.startSec = at;
        r.lengthSec = 0;
        r.type = 2;
        r.deviationSec = 45;
        r.format = QStringLiteral("ЧАС");
        r.originalId = track;
        return addRow(r);
    };
    row(QStringLiteral("Песня 1"), 0, 100);
    const int a = hourRow(QStringLiteral("Часовой ждёт"), 100, waiting);
    row(QStringLiteral("Песня 2"), 100, 100);
    const int b = hourRow(QStringLiteral("Часовой измерен"), 200, measured);
    row(QStringLiteral("Песня 3"), 200, 100);
    const int c = hourRow(QStringLiteral("Часовой без трека"), 300, 0);
    row(QStringLiteral("Песня 4"), 306, 100);

    keeper().sanitizePlaylist(false);
    EXPECT_TRUE(exists(a));
    EXPECT_NEAR(startSec(a), 100, 0.01);
    EXPECT_TRUE(exists(b));
    EXPECT_EQ(cell(b, QStringLiteral("duration")).toLongLong(), 60);
    EXPECT_FALSE(exists(c));
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("длина Часовой измерен взята из библиотеки")));
    EXPECT_TRUE(log.contains(QStringLiteral("Часовой без трека [ЧАС]: некорректная длина, удалён")));
    EXPECT_FALSE(log.contains(QStringLiteral("Часовой ждёт [ЧАС]")));
}

TEST_F(KeeperTest, RowsOnAirAiredOrProtectedAreNeverRemoved)
{
    core->noDublicates = true;
    const int a = row(QStringLiteral("A"), 0, 60);
    set(a, QStringLiteral("onAir"), 1);
    set(a, QStringLiteral("originalId"), 5);
    const int b = row(QStringLiteral("B"), 60, 60);
    set(b, QStringLiteral("originalId"), 5);
    set(b, QStringLiteral("protected"), 2);
    const int c = row(QStringLiteral("C"), 120, 0);  // no playable length
    set(c, QStringLiteral("protected"), 10);
    core->sanitizePlaylist(false);
    EXPECT_TRUE(exists(a));
    EXPECT_TRUE(exists(b));
    EXPECT_TRUE(exists(c));
    EXPECT_LT(keeper().lastRounds, TPlaylistKeeper::kMaxRounds);
}

TEST_F(KeeperTest, FillerThatDoesNotCloseTheGapIsReplaced)
{
    row(QStringLiteral("A"), 0, 60);
    const int ok = row(QStringLiteral("ok"), 60, 58, 2, -1, QStringLiteral("ДОБ"));
    row(QStringLiteral("F"), 120, 30, 3, 0);
    const int bad = row(QStringLiteral("bad"), 150, 20, 2, -1, QStringLiteral("ДОБ"));
    row(QStringLiteral("G"), 200, 30, 3, 0);
    core->sanitizePlaylist(false);
    EXPECT_TRUE(exists(ok));  // 2 s short: within 5 s
    EXPECT_FALSE(exists(bad));
}

TEST_F(KeeperTest, HiddenRowIsRetimedAsFreeWithNominalLength)
{
    row(QStringLiteral("A"), 0, 60);
    const int h = row(QStringLiteral("H"), 100, 60);
    set(h, QStringLiteral("hidden"), 1);
    const int b = row(QStringLiteral("B"), 200, 60);
    core->sanitizePlaylist(false);
    EXPECT_NEAR(startSec(h), 60, 1e-3);
    EXPECT_EQ(cell(h, QStringLiteral("deviation")).toDouble(), 86400.0);
    EXPECT_NEAR(startSec(b), 60.1, 1e-3);
}

TEST_F(KeeperTest, EmptyPlaylistGetsOneMarkerRowAndAsksForGenerationOncePerFiveMinutes)
{
    core->inited = true;
    libraryTrack(QStringLiteral("song"), 200);
    core->sanitizePlaylist(false);
    core->sanitizePlaylist(true);
    EXPECT_EQ(App->FDConnectionTracks.scalar(QStringLiteral("select count(*) from playlist where type=-1 and hidden=1 and protected=1")).toInt(), 1);
    EXPECT_EQ(gen.generateCalls, 1);
    EXPECT_EQ(gen.manualFlags.value(0, true), false);
    EXPECT_TRUE(logText().contains(QStringLiteral("песен нет, но вы держитесь")));
    zsys::Clock::advanceMs(303 * 1000);
    core->sanitizePlaylist(true);
    EXPECT_EQ(gen.generateCalls, 2);
}

TEST_F(KeeperTest, SupplyAsksForGenerationWhenLessThanFifteenMinutesRemain)
{
    core->inited = true;
    for (int i = 0; i < 6; ++i)
        row(QStringLiteral("S") + QString::number(i), i * 120, 120);  // 12 minutes
    libraryTrack(QStringLiteral("song"), 200);
    core->sanitizePlaylist(false);
    EXPECT_EQ(gen.generateCalls, 1);
}

TEST_F(KeeperTest, EnoughAirAsksForNothing)
{
    core->inited = true;
    for (int i = 0; i < 8; ++i)
        row(QStringLiteral("S") + QString::number(i), i * 180, 180);  // 24 minutes
    libraryTrack(QStringLiteral("song"), 200);
    core->sanitizePlaylist(false);
    EXPECT_EQ(gen.generateCalls, 0);
}

TEST_F(KeeperTest, BusyGeneratorGetsTwoSongsAppended)
{
    core->inited = true;
    gen.generateResult = false;
    gen.songs[libraryTrack(QStringLiteral("song"), 200)] = 200;
    row(QStringLiteral("A"), 0, 60);
    core->sanitizePlaylist(false);
    EXPECT_EQ(gen.generateCalls, 1);
    // With no target row the last row is the target: the songs go in just above it.
    EXPECT_EQ(titles(), (QStringList{"song", "song", "A"}));
}

TEST_F(KeeperTest, GuardsSkipTheRun)
{
    const int a = row(QStringLiteral("A"), 0, 60);
    const int b = row(QStringLiteral("B"), 100, 60);
    gen.busyUntil = zsys::Clock::nowDays() + 5 * kSecond;
    core->sanitizePlaylist(false);
    EXPECT_NEAR(startSec(b), 100, 1e-3);
    EXPECT_TRUE(logText().contains(QStringLiteral("sanitizePlaylist imm ret cuz generator isBusy5s")));
    gen.busyUntil = 0;
    App->Ini->writeBool(QStringLiteral("debug"), QStringLiteral("noSanitize"), true);
    core->sanitizePlaylist(false);
    EXPECT_NEAR(startSec(b), 100, 1e-3);
    EXPECT_TRUE(logText().contains(QStringLiteral("sanitizePlaylist. imm ret. stopMe=0, noSanitize=-1")));
    App->Ini->writeBool(QStringLiteral("debug"), QStringLiteral("noSanitize"), false);
    core->sanitizePlaylist(false);
    EXPECT_NEAR(startSec(b), 60, 1e-3);
    (void)a;
}

TEST_F(KeeperTest, MourningRemovesAdvertsButNotProtectedOnesAndEnds)
{
    App->Ini->writeBool(QStringLiteral("events"), QStringLiteral("mourning"), true);
    App->Ini->writeDateTime(QStringLiteral("events"), QStringLiteral("mourningDate"), zsys::Clock::now().addSecs(-3600));
    row(QStringLiteral("S"), 0, 60);
    const int ad = row(QStringLiteral("AD"), 60, 30, 3);
    const int kept = row(QStringLiteral("AD2"), 90, 30, 3);
    set(kept, QStringLiteral("protected"), 2);
    const int rek = row(QStringLiteral("R"), 120, 5, 2, -1, QStringLiteral("РЕК"));
    core->sanitizePlaylist(false);
    EXPECT_FALSE(exists(ad));
    EXPECT_FALSE(exists(rek));
    EXPECT_TRUE(exists(kept));
    zsys::Clock::advanceMs(24LL * 3600 * 1000);
    core->sanitizePlaylist(false);
    EXPECT_FALSE(App->Ini->readBool(QStringLiteral("events"), QStringLiteral("mourning"), true));
}

TEST_F(KeeperTest, AMourningSwitchStoredWithoutItsDateKeepsTheNextDayFreeOfAdverts)
{
    zsys::Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(23, 50)));
    t0 = zsys::Clock::nowDays();
    engine.t0 = t0;
    App->Ini->writeBool(QStringLiteral("events"), QStringLiteral("mourning"), true);
    const int today = row(QStringLiteral("ADTODAY"), 0, 30, 3);
    row(QStringLiteral("S"), 30, 1200);
    const int tomorrow = row(QStringLiteral("ADTOMORROW"), 1230, 30, 3);
    core->sanitizePlaylist(false);
    EXPECT_TRUE(exists(today));
    EXPECT_FALSE(exists(tomorrow));
    EXPECT_TRUE(App->Ini->readBool(QStringLiteral("events"), QStringLiteral("mourning"), false));
    EXPECT_EQ(App->Ini->readDateTime(QStringLiteral("events"), QStringLiteral("mourningDate"), {}),
              QDateTime(QDate(2026, 3, 6), QTime(0, 0)));
    EXPECT_TRUE(logText().contains(QStringLiteral("Траур без даты начала: с 06.03.2026 00:00")));

    // Through the mourning day the period stays where it began.
    zsys::Clock::setFixed(QDateTime(QDate(2026, 3, 6), QTime(15, 0)));
    const int noon = row(QStringLiteral("ADNOON"), (zsys::Clock::nowDays() - t0) * 86400 + 60, 30, 3);
    core->sanitizePlaylist(false);
    EXPECT_FALSE(exists(noon));
    EXPECT_TRUE(App->Ini->readBool(QStringLiteral("events"), QStringLiteral("mourning"), false));

    zsys::Clock::setFixed(QDateTime(QDate(2026, 3, 7), QTime(0, 1)));
    core->sanitizePlaylist(false);
    EXPECT_FALSE(App->Ini->readBool(QStringLiteral("events"), QStringLiteral("mourning"), true));
}

TEST_F(KeeperTest, SenderResetsTheConnectivityPoint)
{
    row(QStringLiteral("A"), 0, 60);
    row(QStringLiteral("B"), 60, 60);
    row(QStringLiteral("C"), 120, 60);
    core->sanitizePlaylist(false);
    core->sanitizePlaylist(false);
    EXPECT_NEAR((keeper().lastStartdatetimeSanitized - t0) * 86400, 60, 1e-3);
    core->sanitizePlaylist(true);
    EXPECT_TRUE(logText().contains(QStringLiteral("сброс санированного времени до нуля")));
    EXPECT_NEAR((keeper().lastStartdatetimeSanitized - t0) * 86400, 0, 1e-3);
}

}  // namespace
