/*
 * Runs the track list and the SQL row readers against real SQLite databases: the app's tracks
 * table for the list, separate files for the readers. The list tests write rows through the
 * connection and call Refresh before they look, also after a new search or a change made behind
 * the list's back. Rows are then read by number, counting from 1. The last two tests use the
 * readers directly and check the lock, the row order and the way errors travel.
 */
#include "mainwindow/TrackTable.h"
#include "platform/sys/SqlRowReader.h"
#include "support/AppFixture.h"

#include <sqlite3.h>
#include <thread>

namespace {

class TrackTableTest : public AppFixture {
protected:
    // Values are bound, so a title may hold quotes or commas. Columns not named here keep the
    // defaults of the table.
    void addTrack(const QString& title, int type, double start = 0)
    {
        auto q = App->FDConnectionTracks.query("insert into tracks (title,type,startdatetime) values (?,?,?)");
        q.bind(1, title).bind(2, type).bind(3, start);
        q.exec();
    }
};

TEST_F(TrackTableTest, TypeFilterAndSearchInAnyCaseAndLayout)
{
    for (const char* t : {"Привет, мир", "ПРИВЕТ", "Hello", "пРиВеТ sunshine", "Прощай"})
        addTrack(QString::fromUtf8(t), 1);
    // Matches the search below but has type 2, so it must stay out through the filter: six rows
    // are stored, five are counted.
    addTrack("Привет-джингл", 2);
    TTrackTable tracks("tracks", App->FDConnectionTracks, true);
    tracks.SetFilter("type=?", {1});
    tracks.Refresh();
    EXPECT_EQ(tracks.RecordCount(), 5);
    // These are the keys of "привет" typed with the Latin layout on. The match must also ignore
    // case in Cyrillic, which SQLite's built-in LIKE does for ASCII letters only.
    App->doSearch("ghbdtn");
    tracks.Refresh();
    QStringList titles;
    for (int r = 1; r <= tracks.RecordCount(); ++r)
        titles << tracks.Row(r).title;
    EXPECT_EQ(titles, QStringList({"Привет, мир", "ПРИВЕТ", "пРиВеТ sunshine"}));
    // Nothing matches, and Current() can still be called on the empty list: it gives a row with id
    // 0.
    App->doSearch("field:nosuch x");
    tracks.Refresh();
    EXPECT_EQ(tracks.RecordCount(), 0);
    EXPECT_EQ(tracks.Current().id, 0);
}

TEST_F(TrackTableTest, ARefreshAfterRowsInsertedAboveKeepsTheCurrentRow)
{
    for (int i = 0; i < 5; ++i)
        addTrack(QString("t%1").arg(i), 1, 100 + i);
    TTrackTable list("tracks", App->FDConnectionTracks, false);
    list.SetOrder("startdatetime,id");
    list.Refresh();
    // Row 3 is t2, starting at 102. The two rows added later start at 1 and 0.5 and sort above it,
    // so the same id moves to place 5. Once t2 is deleted, t3 slides into that place.
    list.MoveTo(3);
    const int id = list.CurrentId();
    addTrack("early", 1, 1);
    addTrack("earlier", 1, 0.5);
    list.Refresh();
    EXPECT_EQ(list.CurrentId(), id);
    EXPECT_EQ(list.RecNo(), 5);
    App->FDConnectionTracks.exec(QString("delete from tracks where id=%1").arg(id));
    list.Refresh();
    EXPECT_EQ(list.RecNo(), 5);  // the row now at its place
}

TEST_F(TrackTableTest, AMarkerStoredAsTextKeepsItsDate)
{
    // The date goes in as text, not as a day count. Read as a plain number, SQLite would take just
    // the leading 2126 from it.
    App->FDConnectionTracks.exec("insert into tracks (title,type,startdatetime) values ('конец',-1,'2126-01-01 00:00:00')");
    TTrackTable list("tracks", App->FDConnectionTracks, false);
    list.Refresh();
    ASSERT_EQ(list.RecordCount(), 1);
    EXPECT_GT(list.Row(1).startdatetime, zsys::toDays(QDateTime(QDate(2100, 1, 1), QTime(0, 0))));
}

TEST_F(TrackTableTest, ARefreshShowsChangedTitlesFormatsAndEveryColumnAsStored)
{
    // No order is set, so the checks by row number count on the rows coming back as inserted. The
    // second row has a null deviation and the third a null speech, to cover how missing values are
    // read.
    App->FDConnectionTracks.exec(
        "insert into tracks (title,type,format,speech,duration,deviation,fadeInPos,fadeOutPos,bpm,onAir,hidden,"
        "protected,error,unread,scheduleId,rebuildTTS,decro,originalId) values "
        "('Ветер',1,'A','текст',1234,0.25,1.5,2.5,120,1,0,10,1,1,7,1,3,42),"
        "('Море',2,'ДЖН','',10,null,0,0,0,0,1,0,0,0,0,0,0,0),"
        "('Река',1,'A',null,20,1,0,0,0,0,0,0,0,0,0,0,0,0)");
    TTrackTable list("tracks", App->FDConnectionTracks, false);
    list.Refresh();
    ASSERT_EQ(list.RecordCount(), 3);
    // This reference serves only the checks before the next Refresh; later ones fetch their rows
    // again.
    const zmain::TrackRow& a = list.Row(1);
    EXPECT_EQ(a.title, "Ветер");
    EXPECT_EQ(a.format, "A");
    EXPECT_EQ(a.speech, "текст");
    EXPECT_EQ(a.duration, 1234);
    EXPECT_DOUBLE_EQ(a.deviation, 0.25);
    EXPECT_DOUBLE_EQ(a.fadeInPos, 1.5);
    EXPECT_DOUBLE_EQ(a.fadeOutPos, 2.5);
    EXPECT_DOUBLE_EQ(a.bpm, 120);
    EXPECT_EQ(std::vector<int>({a.onAir, a.hidden, a.protectedFlag, a.error, a.unread, a.scheduleId, a.rebuildTTS, a.decro,
                                a.originalId}),
              std::vector<int>({1, 0, 10, 1, 1, 7, 1, 3, 42}));
    EXPECT_DOUBLE_EQ(list.Row(2).deviation, 1.0);  // NULL: a free row
    EXPECT_EQ(list.Row(2).format, "ДЖН");
    EXPECT_TRUE(list.Row(3).speech.isEmpty());

    // A row changed in two columns, a title changed in letter case alone and a row left as it was:
    // the second Refresh must show the new texts and leave the third row intact.
    App->FDConnectionTracks.exec("update tracks set title='Ветер перемен', format='B' where title='Ветер'");
    App->FDConnectionTracks.exec("update tracks set title='море' where title='Море'");
    list.Refresh();
    EXPECT_EQ(list.Row(1).title, "Ветер перемен");
    EXPECT_EQ(list.Row(1).format, "B");
    EXPECT_EQ(list.Row(2).title, "море");
    EXPECT_EQ(list.Row(3).title, "Река");
    EXPECT_EQ(list.Row(3).format, "A");
}

// A read that holds the connection's lock lets it go before the error reaches the error hook:
// the hook may wait for another thread that needs the connection.
TEST_F(TrackTableTest, AFailedStepUnderTheReadLockLetsTheLockGoBeforeTheHook)
{
    zsys::SqliteDb db;
    db.open(folder.file("reads.sdb"));
    // The second value is the smallest 64-bit integer. Its absolute value does not fit, so abs()
    // makes SQLite fail on that row, after the first has been read normally.
    db.exec("create table t (v integer); insert into t values (1), (-9223372036854775807 - 1)");
    // Starts as false, so the test also fails if the hook is never called.
    bool freeForOthers = false;
    db.setErrorHook([&](const zsys::SqlError&) {
        // Tried from another thread: the lock is recursive for its holder.
        std::thread([&] {
            sqlite3_mutex* m = sqlite3_db_mutex(db.handle());
            freeForOthers = sqlite3_mutex_try(m) == SQLITE_OK;
            // A mutex has to be left by the thread that took it, so this happens inside the probe
            // thread. The join then makes the result ready before the hook returns.
            if (freeForOthers)
                sqlite3_mutex_leave(m);
        }).join();
    });
    zsys::SqlRowReader q(db, "select abs(v) from t where v<?", {2});
    // The same lock is handed to both next() calls, so the failing step begins with the mutex
    // held.
    zsys::SqlReadLock lock(db);
    ASSERT_TRUE(q.next(lock));
    EXPECT_EQ(q.cellAt(0).integer(), 1);
    EXPECT_THROW(q.next(lock), zsys::SqlError);  // integer overflow on the second row
    EXPECT_TRUE(freeForOthers);
}

// Rows handed over whole come back in the statement's order, sorted after they were computed or
// not; a failure inside the callback ends the read and leaves the connection usable.
TEST_F(TrackTableTest, RowsReadWholeKeepTheStatementsOrderAndFailuresComeThrough)
{
    zsys::SqliteDb db;
    db.open(folder.file("whole.sdb"));
    db.exec("create table t (k integer, v text); insert into t values (3,'в'), (1,'а'), (2,'б'), (9,'skip')");
    // Rowid order needs no sorting, the other two do, so the callback may see rows in another
    // order than the answer has.
    for (const char* order : {"k", "v desc", "rowid"}) {
        QStringList computed;
        // Each number is the place of a row's text in computed. If the rows are computed as
        // stored, в, а, б, then ordering by k must return 1, 2, 0, which reads back as а, б, в.
        // The row with k = 9 fails k<5 and never counts.
        const std::vector<int> numbers =
            zsys::readRows(db, "v", QString("from t where k<? order by ") + order, {5}, [&](const zsys::SqlCells& c) {
                computed << c.at(0).text();
                return int(computed.size()) - 1;
            });
        QStringList got;
        for (int n : numbers)
            got << computed.at(n);
        // An ordinary query with the same condition and order provides the expected list.
        auto q = db.query(QString("select v from t where k<5 order by ") + order);
        QStringList expected;
        while (q.next())
            expected << q.textAt(0);
        EXPECT_EQ(got, expected) << order;
    }
    // A row left out is not in the answer.
    EXPECT_EQ(zsys::readRows(db, "k", "from t order by k", {},
                             [](const zsys::SqlCells& c) { return c.at(0).integer() == 2 ? -1 : int(c.at(0).integer()); }),
              (std::vector<int>{1, 3, 9}));
    // The exception must reach the caller with its own type, not as an SQL error. The count after
    // it shows that the connection still answers.
    EXPECT_THROW(zsys::readRows(db, "k", "from t", {}, [](const zsys::SqlCells&) -> int { throw std::runtime_error("x"); }),
                 std::runtime_error);
    EXPECT_EQ(db.scalar("select count(*) from t").toInt(), 4);
    // SQL text cannot hand the function a row reader of its own.
    EXPECT_EQ(db.scalar("select zrv_rows(1, k) from t", 7).toInt(), 7);  // NULL
}

}  // namespace
