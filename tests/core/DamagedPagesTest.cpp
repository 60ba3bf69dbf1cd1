// Damaged pages behind a sound header in the databases beside the library, and a lock held at
// start: the start mends or waits, and the air is never left waiting.
#include "platform/sys/MainThread.h"
#include "platform/sys/SqliteCopy.h"
#include "support/AppFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <atomic>
#include <chrono>
#include <sqlite3.h>
#include <thread>

namespace {

// A schedule file as the program makes it, with many one-time rules.
void writeSchedule(const QString& path, int rules)
{
    zsys::SqliteDb db;
    db.open(path);
    db.exec("create table schedules (id integer primary key autoincrement, updated DATETIME DEFAULT CURRENT_TIMESTAMP, "
            "Active INTEGER DEFAULT 1, title TEXT)");
    db.exec("create table sheduler_rulez (id integer primary key autoincrement, scheduleId INTEGER DEFAULT 0, "
            "startdatetime DATETIME DEFAULT 0, repeatMinutes INTEGER DEFAULT 0, RepeatCount INTEGER DEFAULT 0, "
            "Active INTEGER DEFAULT 1)");
    db.exec("insert into schedules (title) values ('Ролик')");
    // One transaction for the whole loop; otherwise SQLite would commit, and sync the file, for
    // each insert.
    zsys::SqlTransaction t(db);
    auto q = db.query("insert into sheduler_rulez (scheduleId, startdatetime) values (1, ?)");
    for (int i = 0; i < rules; ++i) {
        q.reset();
        // The start times are day numbers one minute apart, as a day has 1440 minutes. 3000 rules
        // cover a little over two days.
        q.bind(1, 46000.0 + i / 1440.0);
        q.exec();
    }
    t.commit();
}

// One leaf page of a table overwritten.
void damageLeaf(const QString& path, const QString& table)
{
    // Finds the page through SQLite and then overwrites it behind SQLite's back. The header stays
    // sound, so the damage shows only when the table's pages are read.
    qint64 page = 0, pageSize = 0;
    {
        // The block ends the connection before the file is written to directly.
        zsys::SqliteDb db;
        db.open(path);
        // dbstat lists the pages of each table and index. Offset 3 picks the fourth leaf, so the
        // table needs at least four, and readable rows remain on both sides of the damage.
        auto q = db.query("select pageno from dbstat where name = ? and pagetype = 'leaf' order by pageno limit 1 offset 3");
        q.bind(1, table);
        ASSERT_TRUE(q.next());
        page = q.value(0).toLongLong();
        pageSize = db.scalar("pragma page_size").toLongLong();
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // SQLite numbers pages from 1: with pages of 4096 bytes, page 5 starts at byte 16384.
    f.seek((page - 1) * pageSize);
    f.write(QByteArray(int(pageSize), '\xA5'));
}

// Starts the app on a schedule of 3000 rules with one ruined leaf page. The tests are skipped
// where the sqlite3 command is not found, and the app is then not started.
class DamagedPagesTest : public AppFixture {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("sqlite3").isEmpty())
            GTEST_SKIP() << "no sqlite3";
        AppFixture::SetUp();
    }
    void prepareFolder() override
    {
        backup = folder.root() + "/backup/";
        QDir().mkpath(backup);
        TempProgramFolder::writeText(folder.file("zorvane.ini"), ("[main]\r\nbackupPath=" + backup + "\r\n").toUtf8());
        writeSchedule(folder.file("schedule.sdb"), 3000);
        damageLeaf(folder.file("schedule.sdb"), "sheduler_rulez");
        // Makes sure that the damage is really there; otherwise the start would have nothing to
        // mend and the tests would prove little.
        ASSERT_NE(zsys::integrityCheck(folder.file("schedule.sdb")), "ok");
    }
    QString backup;
};

TEST_F(DamagedPagesTest, TheStartRebuildsTheScheduleWithEveryRuleItCanReadAndSaysSo)
{
    ASSERT_FALSE(App->stopMe);
    EXPECT_EQ(App->FDConnectionSchedule.scalar("pragma quick_check").toString(), "ok");
    const int rules = App->FDConnectionSchedule.scalar("select count(*) from sheduler_rulez").toInt();
    // One lost leaf costs some rules but far fewer than 500. A full 3000 would mean that the
    // damage missed the table.
    EXPECT_GT(rules, 2500);
    EXPECT_LT(rules, 3000);
    EXPECT_EQ(App->FDConnectionSchedule.scalar("select title from schedules").toString(), "Ролик");
    // The damaged original goes to the backup folder, unlike a file with a bad header, which is
    // set aside in the program folder.
    const QStringList aside = QDir(backup).entryList({"schedule.sdb_damaged_*"}, QDir::Files);
    EXPECT_EQ(aside.size(), 1);
    // The SQL text used in between must not be left in the program folder.
    EXPECT_FALSE(QFile::exists(folder.file("repairMe_schedule.sql")));
    EXPECT_TRUE(logText().contains("База данных schedule.sdb была повреждена и пересобрана")) << logText().toStdString();
}

TEST_F(DamagedPagesTest, DamageMetLaterRestartsOnceSoTheStartMendsIt)
{
    int restarts = 0;
    // Counts the requests instead of restarting the test process.
    App->health.restart = [&restarts](bool) { ++restarts; };
    const struct {
        int code;
        bool restarts;
    } cases[] = {{SQLITE_CONSTRAINT, false}, {SQLITE_CORRUPT, true}, {SQLITE_NOTADB, true}};
    for (const auto& c : cases) {
        try {
            // raise throws, and the exception is dropped here: what matters is the report it sends
            // to the damage handler. A broken constraint is an ordinary error, while the other two
            // codes mean a damaged file.
            App->FDConnectionLog.raise("database disk image is malformed", c.code);
        } catch (const zsys::SqlError&) {
        }
    }
    // The handler runs on the main thread in call order: a step queued after the errors comes last.
    bool drained = false;
    zsys::runOnMainQueued([&drained] { drained = true; });
    ASSERT_TRUE(waitFor([&drained] { return drained; }));
    // Two of the errors report damage, yet one restart is asked for.
    EXPECT_EQ(restarts, 1);
    EXPECT_TRUE(logText().contains("База данных log.sdb повреждена (database disk image is malformed): перезапуск"));
}

// Another program holds fx.sdb locked when the start opens it, and lets go after the first try.
class LockAtStartTest : public AppFixture {
protected:
    void prepareFolder() override
    {
        {
            // The file must exist as a real database before the lock, so that the start meets a
            // locked file and not a damaged or missing one.
            zsys::SqliteDb db;
            db.open(folder.file("fx.sdb"));
            db.exec("create table probe (x)");
        }
        holder = std::thread([this] {
            zsys::SqliteDb db;
            db.open(folder.file("fx.sdb"));
            db.exec("begin exclusive");
            locked = true;
            // The lock is held until the log shows that the start has met it, which needs no
            // guessed delay. The deadline frees the file if that line does not appear.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHungMs);
            while (std::chrono::steady_clock::now() < until && !logSays("fx.sdb заблокирована, ждём"))
                std::this_thread::yield();
            db.exec("commit");
        });
        // prepareFolder returns once the lock is held; otherwise the app could open the file first
        // and find it free.
        while (!locked)
            std::this_thread::yield();
    }
    void TearDown() override
    {
        // The thread reads the program folder, so it must end before the folder is taken down.
        // Destroying a std::thread that is still joinable would also end the process.
        if (holder.joinable())
            holder.join();
        AppFixture::TearDown();
    }
    // Reads the log files directly, because it runs on the holder's thread while the app is still
    // starting. It looks through the whole Logs folder and so needs no file name.
    bool logSays(const QString& text)
    {
        QDirIterator it(folder.path() + "Logs", QDir::Files);
        while (it.hasNext())
            if (TempProgramFolder::readText(it.next()).contains(text))
                return true;
        return false;
    }
    std::thread holder;
    std::atomic<bool> locked{false};
};

TEST_F(LockAtStartTest, TheStartWaitsForTheLockAndGoesOn)
{
    EXPECT_FALSE(App->stopMe);
    // The table is created after opening, so its presence shows that the database was usable once
    // the lock was gone.
    EXPECT_TRUE(App->FDConnectionFx.tableExists("fx"));
    EXPECT_TRUE(logText().contains("openDatabases: fx.sdb заблокирована, ждём: database is locked"));
}

}  // namespace
