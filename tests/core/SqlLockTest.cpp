#include "platform/sys/Sqlite.h"

#include <QTemporaryDir>
#include <atomic>
#include <mutex>
#include <gtest/gtest.h>
#include <thread>

namespace {

QString makeDb(const QTemporaryDir& dir)
{
    const QString path = dir.filePath("tracks.sdb");
    zsys::SqliteDb db;
    db.open(path);
    db.exec("create table tracks (id integer primary key, title text)");
    db.exec("insert into tracks (title) values ('first')");
    return path;
}

// A transaction holds the write lock from its start, so no other connection can slip a write in
// between its read and its write.
TEST(SqlLock, ATransactionReservesTheFileForWritingFromItsStart)
{
    QTemporaryDir dir;
    const QString path = makeDb(dir);
    zsys::SqliteDb mine, other;
    mine.open(path);
    other.open(path);
    zsys::SqlTransaction tx(mine);
    EXPECT_EQ(mine.scalar("select count(*) from tracks").toInt(), 1);
    other.exec("PRAGMA busy_timeout=0");
    EXPECT_THROW(other.exec("BEGIN IMMEDIATE"), zsys::SqlError);
    // Reading stays open to the other connection meanwhile.
    EXPECT_EQ(other.scalar("select count(*) from tracks").toInt(), 1);
    mine.exec("insert into tracks (title) values ('second')");
    tx.commit();
    other.exec("BEGIN IMMEDIATE");
    other.exec("COMMIT");
}

// Two threads that each read and then write in one transaction, as the keeper and the track
// checks do on the library: each waits its turn, none is refused.
TEST(SqlLock, ReadThenWriteTransactionsOnTwoConnectionsAllCommit)
{
    QTemporaryDir dir;
    const QString path = makeDb(dir);
    constexpr int kRounds = 300;
    std::atomic<int> failures{0};
    QString firstError;
    std::mutex errorLock;
    auto work = [&](const QString& who) {
        zsys::SqliteDb db;
        db.open(path);
        for (int i = 0; i < kRounds; ++i) {
            try {
                zsys::SqlTransaction tx(db);
                int n = 0;
                for (auto rows = db.query("select title from tracks"); rows.next();)
                    n += rows.textAt(0).size() > 0;
                std::this_thread::yield();
                auto q = db.query("insert into tracks (title) values (?)");
                q.bind(1, QString("%1 %2 after %3").arg(who).arg(i).arg(n));
                q.exec();
                tx.commit();
            } catch (const zsys::SqlError& e) {
                std::lock_guard<std::mutex> g(errorLock);
                if (failures++ == 0)
                    firstError = e.message();
            }
        }
    };
    std::thread a(work, QStringLiteral("keeper"));
    std::thread b(work, QStringLiteral("checks"));
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0) << firstError.toStdString();
    zsys::SqliteDb db;
    db.open(path);
    EXPECT_EQ(db.scalar("select count(*) from tracks").toInt(), 1 + 2 * kRounds);
}

}  // namespace
