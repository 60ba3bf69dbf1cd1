// Plays the air log could not take, kept and written later: across a restart too.
#include "core/AirLogKeeper.h"
#include "platform/sys/Sqlite.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class AirLogKeeperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.open(dir.filePath("log.sdb"));
        db.exec("create table airlog (trackId integer, type INTEGER, startdatetime DATETIME DEFAULT CURRENT_TIMESTAMP, "
                "title TEXT)");
    }
    // Ordered by rowid, which is the order of insertion here, so a play written out of turn would
    // show.
    QStringList rows()
    {
        QStringList out;
        auto q = db.query("select startdatetime, trackId, title from airlog order by rowid");
        while (q.next())
            out << q.value(0).toString() + " " + q.value(1).toString() + " " + q.value(2).toString();
        return out;
    }
    static AirLogKeeper::Airing play(int id, const QString& title, int minute)
    {
        return {id, 1, title, QDateTime(QDate(2026, 3, 5), QTime(9, minute), Qt::UTC)};
    }
    QTemporaryDir dir;
    zsys::SqliteDb db;
    QStringList lines;
    std::function<void(const QString&)> log = [this](const QString& s) { lines << s; };
};

TEST_F(AirLogKeeperTest, ARefusedPlayWaitsInTheJournalAndGoesInWithTheNextInOrder)
{
    AirLogKeeper keeper(db, dir.filePath("airlog.journal"), log);
    ASSERT_TRUE(keeper.write(play(1, "A", 0)));
    // query_only makes SQLite refuse writes while reads go on working, so the plays that follow
    // fail and go to the journal.
    db.exec("PRAGMA query_only = 1");
    EXPECT_FALSE(keeper.write(play(2, "B\tтаб", 3)));
    EXPECT_FALSE(keeper.write(play(3, "C", 6)));
    EXPECT_FALSE(keeper.retry());
    EXPECT_TRUE(QFile::exists(dir.filePath("airlog.journal")));
    db.exec("PRAGMA query_only = 0");
    // The waiting B and C are written before D. The tab in B's title must come back from the
    // journal unchanged.
    EXPECT_TRUE(keeper.write(play(4, "D", 9)));
    EXPECT_EQ(rows(), (QStringList{"2026-03-05 09:00:00 1 A", "2026-03-05 09:03:00 2 B\tтаб", "2026-03-05 09:06:00 3 C",
                                   "2026-03-05 09:09:00 4 D"}));
    EXPECT_FALSE(QFile::exists(dir.filePath("airlog.journal")));
    // Two failed writes and a failed retry give one such line in the log, not three.
    EXPECT_EQ(lines.filter("не записывается").size(), 1);
}

TEST_F(AirLogKeeperTest, TheJournalOfAnEarlierRunIsWrittenOnceAtTheNextStart)
{
    {
        // This keeper ends with the block, so the journal file is all that carries B and C over.
        AirLogKeeper before(db, dir.filePath("airlog.journal"), log);
        db.exec("PRAGMA query_only = 1");
        before.write(play(2, "B", 3));
        before.write(play(3, "C", 6));
        db.exec("PRAGMA query_only = 0");
    }
    // The run ended after B reached the log but before the journal was cleared.
    AirLogKeeper other(db, dir.filePath("unused.journal"), log);
    // Written by a keeper with its own journal file, so the pending one stays as it was and B is
    // now in both places.
    ASSERT_TRUE(other.write(play(2, "B", 3)));

    AirLogKeeper after(db, dir.filePath("airlog.journal"), log);
    // B must be recognised as already logged and skipped, and C added; nothing is then left
    // waiting and the journal file is gone.
    after.takeUpJournal();
    EXPECT_EQ(rows(), (QStringList{"2026-03-05 09:03:00 2 B", "2026-03-05 09:06:00 3 C"}));
    EXPECT_EQ(after.kept(), 0u);
    EXPECT_FALSE(QFile::exists(dir.filePath("airlog.journal")));
}

}  // namespace
