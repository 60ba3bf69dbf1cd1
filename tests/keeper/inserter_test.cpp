/*
 * Checks what inserting tracks does to the playlist and the library, and where a drop is allowed.
 * Each test lays out rows by seconds from t0, calls insertTracksAbove() or checkInsertPosition()
 * on the core, then compares the returned value, the rows in the database and the toasts, hints or
 * log lines. The keeper is switched off in SetUp(), so the times read back are those the insertion
 * itself wrote.
 */
#include "KeeperHarness.h"

using zsys::kSecond;

namespace {

class InserterTest : public KeeperFixture {
protected:
    void SetUp() override
    {
        KeeperFixture::SetUp();
        // The insertion alone: the keeper would tidy up behind it.
        App->Ini->writeBool(QStringLiteral("debug"), QStringLiteral("noSanitize"), true);
    }
    int lastNewRow() { return int(App->FDConnectionTracks.scalar(QStringLiteral("select max(id) from playlist")).toInt()); }
};

// A 30 s song dropped on B lands 0.1 s before B's old start, at 59.9. B and C then move by the
// length of the song, from 60 to 90 and from 120 to 150. A lies before the target, while F is
// fixed and closes the block, so neither moves, nor does G behind F.
TEST_F(InserterTest, DropShiftsFollowingFreeRowsWithinTheirBlockOnly)
{
    const int song = libraryTrack(QStringLiteral("new"), 30);
    const int a = row(QStringLiteral("A"), 0, 60);
    const int b = row(QStringLiteral("B"), 60, 60);
    const int c = row(QStringLiteral("C"), 120, 60);
    const int f = row(QStringLiteral("F"), 300, 60, 3, 0);
    const int g = row(QStringLiteral("G"), 360, 60);
    const int id = core->insertTracksAbove(QStringLiteral("playlist"), QStringLiteral("tracks"), b, QString::number(song), false, false);
    // The id of the new row, where 0 means refused; the checks below need a real row.
    ASSERT_GT(id, 0);
    EXPECT_NEAR(startSec(id), 59.9, 1e-3);
    EXPECT_NEAR(startSec(a), 0, 1e-3);
    EXPECT_NEAR(startSec(b), 90, 1e-3);
    EXPECT_NEAR(startSec(c), 150, 1e-3);
    EXPECT_NEAR(startSec(f), 300, 1e-3);  // fixed rows and rows past them stay
    EXPECT_NEAR(startSec(g), 360, 1e-3);
    // The copy: free, the user's, pointing at its library track.
    EXPECT_EQ(cell(id, QStringLiteral("deviation")).toDouble(), 1.0);
    EXPECT_EQ(cell(id, QStringLiteral("protected")).toInt(), 0);
    EXPECT_EQ(cell(id, QStringLiteral("originalId")).toInt(), song);
    // An exact match works because the test clock stands still. The stamp matters to the keeper,
    // which spares a row touched just now even if it can't play before the next fixed row.
    EXPECT_DOUBLE_EQ(zsys::sqlDays(cell(id, QStringLiteral("updated"))), zsys::Clock::nowDays());
}

struct RoomCase {
    const char* name;
    // Free seconds between the end of A, at 60, and the start of F.
    double roomSec;
    bool inserted;
};

class RoomBeforeBlock : public InserterTest, public ::testing::WithParamInterface<RoomCase> {};

// The room needn't hold the whole song: 30 s are refused with 1 s free but accepted with 10 s
// free.
TEST_P(RoomBeforeBlock, UserDropNeedsRoomBeforeTheFixedRow)
{
    const int song = libraryTrack(QStringLiteral("new"), 30);
    row(QStringLiteral("A"), 0, 60);
    const int f = row(QStringLiteral("F"), 60 + GetParam().roomSec, 60, 3, 0);
    const int id = core->insertTracksAbove(QStringLiteral("playlist"), QStringLiteral("tracks"), f, QString::number(song), false, false);
    EXPECT_EQ(id > 0, GetParam().inserted);
    // F keeps its time in both cases, 61 or 70 s, even when the accepted song is longer than the
    // room before it.
    EXPECT_NEAR(startSec(f), 60 + GetParam().roomSec, 1e-3);
    if (GetParam().inserted) {
        EXPECT_TRUE(ui.toasts.isEmpty());
    } else {
        // Stops the test here if there is no toast, as the next lines index the first one. Only
        // its beginning and end are compared, since the block's time stands between them.
        ASSERT_EQ(ui.toasts.size(), 1);
        EXPECT_TRUE(ui.toasts[0].startsWith(QStringLiteral("Нет места до блока в ")));
        EXPECT_TRUE(ui.toasts[0].endsWith(QStringLiteral("<br>Нажмите Ctrl+T, чтобы снять время блока")));
        EXPECT_EQ(titles(), (QStringList{"A", "F"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Room, RoomBeforeBlock,
                         ::testing::Values(RoomCase{"oneSecond", 1, false}, RoomCase{"tenSeconds", 10, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A ends at 60, exactly where F starts, so there is no room at all and the silence lasts an hour.
// A single track of type 5 with zero volume is still accepted, where a song with 1 s of room is
// turned away.
TEST_F(InserterTest, SingleSilenceGoesInEvenWithoutRoom)
{
    const int silence = libraryTrack(QStringLiteral("quiet"), 3600, 5, QString(), 0.0);
    row(QStringLiteral("A"), 0, 60);
    const int f = row(QStringLiteral("F"), 60, 60, 3, 0);
    EXPECT_GT(core->insertTracksAbove(QStringLiteral("playlist"), QStringLiteral("tracks"), f, QString::number(silence), false, true), 0);
    EXPECT_EQ(titles(), (QStringList{"A", "quiet", "F"}));
}

TEST_F(InserterTest, CutInsidePlaylistKeepsProtectedAndAiredSources)
{
    const int a = row(QStringLiteral("A"), 0, 60);
    const int b = row(QStringLiteral("B"), 60, 60);
    const int c = row(QStringLiteral("C"), 120, 60);
    set(c, QStringLiteral("protected"), 2);
    const int d = row(QStringLiteral("D"), 180, 60);
    const int e = row(QStringLiteral("E"), 240, 60);
    // The copies follow the order of the id list, D before C, not their order in the playlist. The
    // cut then removes the source of D only: C has protected at 2, so its original stays and the
    // title shows up twice, once above B and once below.
    core->insertTracksAbove(QStringLiteral("playlist"), QStringLiteral("playlist"), b,
                            QString::number(d) + QStringLiteral(",") + QString::number(c), true, false);
    EXPECT_FALSE(exists(d));
    EXPECT_TRUE(exists(c));
    EXPECT_EQ(titles(), (QStringList{"A", "D", "C", "B", "C", "E"}));
    (void)a, (void)e;
}

TEST_F(InserterTest, LibraryToPlaylistIsACopyAndPlaylistToLibraryGetsTheShownType)
{
    const int song = libraryTrack(QStringLiteral("lib"), 30);
    const int a = row(QStringLiteral("A"), 0, 60);
    // The cut flag is on, yet a library track must survive being used: the count below is still 1.
    core->insertTracksAbove(QStringLiteral("playlist"), QStringLiteral("tracks"), a, QString::number(song), true, false);
    EXPECT_EQ(App->FDConnectionTracks.scalar(QStringLiteral("select count(*) from tracks where id=") + QString::number(song)).toInt(), 1);

    // A is a song of type 1, but its copy in the library takes the type currently shown, 4. The
    // title gets the time of copying as a suffix.
    core->inserter().currentType = 4;
    const int copy = core->insertTracksAbove(QStringLiteral("tracks"), QStringLiteral("playlist"), 0, QString::number(a), false, false);
    auto q = App->FDConnectionTracks.query(QStringLiteral("select type,title from tracks where id=:ID"));
    q.bind(QStringLiteral(":ID"), copy);
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.integer(QStringLiteral("type")), 4);
    EXPECT_EQ(q.text(QStringLiteral("title")), QStringLiteral("A (копия от 05.03.2026 12:00:00)"));
}

// A source list with anything besides ids, or a source table that isn't known, returns 0, and the
// playlist stays as it was.
TEST_F(InserterTest, BadSourceIdsOrTableAreRefused)
{
    const int a = row(QStringLiteral("A"), 0, 60);
    EXPECT_EQ(core->insertTracksAbove(QStringLiteral("playlist"), QStringLiteral("tracks"), a, QStringLiteral("1;drop table tracks"), false, false), 0);
    EXPECT_EQ(core->insertTracksAbove(QStringLiteral("playlist"), QStringLiteral("users"), a, QStringLiteral("1"), false, false), 0);
    EXPECT_TRUE(logText().contains(QStringLiteral("insertTracksAbove: imm ret, bad sourceIds 1;drop table tracks or sourceQuery=tracks")));
    EXPECT_EQ(titles(), (QStringList{"A"}));
}

TEST_F(InserterTest, AFailingRowLeavesNeitherShiftNorCopiesNorCuts)
{
    const int a = row(QStringLiteral("A"), 0, 60);
    const int b = row(QStringLiteral("B"), 60, 60);
    const int c = row(QStringLiteral("C"), 120, 60);
    const int d = row(QStringLiteral("boom"), 180, 60);
    // The trigger is created after the rows, or it would refuse the setup's own boom row. C comes
    // first in the list, so the failure strikes on the second copy. An abort in SQLite undoes only
    // the failing statement, so the shift of B and the copy of C have to be undone by the
    // insertion itself.
    App->FDConnectionTracks.exec(QStringLiteral(
        "create trigger no_boom before insert on playlist when new.title='boom' begin select raise(abort,'boom refused'); end"));
    const int id = core->insertTracksAbove(QStringLiteral("playlist"), QStringLiteral("playlist"), b,
                                           QString::number(c) + QStringLiteral(",") + QString::number(d), true, false);
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(exists(c));
    EXPECT_TRUE(exists(d));
    EXPECT_NEAR(startSec(b), 60, 1e-3);
    EXPECT_NEAR(startSec(c), 120, 1e-3);
    // C appears once: its copy is gone and its source wasn't cut.
    EXPECT_EQ(titles(), (QStringList{"A", "B", "C", "boom"}));
    // last() needs a list with at least one entry.
    ASSERT_FALSE(ui.hints.isEmpty());
    EXPECT_TRUE(ui.hints.last().startsWith(QStringLiteral("Ошибка ксерокса 109. ")));
    (void)a;
}

struct PositionCase {
    const char* name;
    const char* target;  // title of the target row
    // As the cases use it: 1 song, 2 jingle, 3 advert, 4 programme.
    int sourceType;
    const char* sourceFormat;
    bool allowed;
};

class InsertPosition : public InserterTest, public ::testing::WithParamInterface<PositionCase> {};

// The block runs from the opener at 60 through AD1 and AD2 to the closer, which ends at 130. A
// drop goes above its target, so aiming at AD1 or at the closer still lands inside the block, and
// only S2 is a target outside it. The row named old has protected at 10, the mark of an aired row,
// and takes nothing above it.
TEST_P(InsertPosition, AdvertBlockTakesOnlyBlockItems)
{
    const PositionCase& k = GetParam();
    const int src = libraryTrack(QStringLiteral("src"), 30, k.sourceType, QString::fromUtf8(k.sourceFormat));
    QMap<QString, int> ids;
    ids["S1"] = row(QStringLiteral("S1"), 0, 60);
    ids["open"] = row(QStringLiteral("open"), 60, 5, 2, -1, QStringLiteral("РЕК"));
    ids["AD1"] = row(QStringLiteral("AD1"), 65, 30, 3);
    ids["AD2"] = row(QStringLiteral("AD2"), 95, 30, 3);
    ids["close"] = row(QStringLiteral("close"), 125, 5, 2, -1, QStringLiteral("ТЕЛ"));
    ids["S2"] = row(QStringLiteral("S2"), 130, 60);
    ids["old"] = row(QStringLiteral("old"), -120, 60);
    set(ids["old"], QStringLiteral("protected"), 10);
    // The target must be one of the titles above, as ids[] would give 0 for any other name.
    EXPECT_EQ(core->checkInsertPosition(QStringLiteral("playlist"), QStringLiteral("tracks"), 0, ids[k.target],
                                        QString::number(src), false),
              k.allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Drops, InsertPosition,
    ::testing::Values(PositionCase{"songIntoBlock", "AD2", 1, "", false},
                      PositionCase{"songAboveCloser", "close", 1, "", false},
                      PositionCase{"advertIntoBlock", "AD2", 3, "", true},
                      PositionCase{"programmeIntoBlock", "AD2", 4, "", true},
                      PositionCase{"closerIntoBlock", "AD2", 2, "ТЕЛ", true},
                      PositionCase{"songAboveFirstAdvert", "AD1", 1, "", false},
                      PositionCase{"songOutsideBlock", "S2", 1, "", true},
                      PositionCase{"songAboveAiredRow", "old", 1, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// No rows are created: the answer follows from the two tables and the cut flag. Within the library
// a copy is fine and a cut is not, and playlist rows can't be dropped there at all. This rule
// belongs to the position check, since insertTracksAbove() does copy a playlist row to the library
// when called directly.
TEST_F(InserterTest, LibraryRowsCannotBeCutOntoTheLibraryNorPlaylistRowsDropped)
{
    EXPECT_FALSE(core->checkInsertPosition(QStringLiteral("tracks"), QStringLiteral("tracks"), 1, 1, QStringLiteral("1"), true));
    EXPECT_FALSE(core->checkInsertPosition(QStringLiteral("tracks"), QStringLiteral("playlist"), 1, 1, QStringLiteral("1"), false));
    EXPECT_TRUE(core->checkInsertPosition(QStringLiteral("tracks"), QStringLiteral("tracks"), 1, 1, QStringLiteral("1"), false));
}

}  // namespace
