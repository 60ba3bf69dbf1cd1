// Restoring tracks.sdb from the backup folder, and the nightly online copies.
#include "platform/sys/SqliteCopy.h"
#include "support/AppFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <sqlite3.h>
#include <thread>

namespace {

// A small sound database whose table "mark" holds one text.
void makeMarkedDb(const QString& path, const QString& mark, const QDateTime& modified)
{
    {
        // The inner block ends the connection before the file time is set below, because a write
        // made by SQLite after that would move the modification time.
        zsys::SqliteDb db;
        db.open(path);
        db.exec("create table tracks (id integer primary key, title text)");
        db.exec("create table playlist (id integer primary key, title text)");
        db.exec("create table mark (t text)");
        db.query("insert into mark values (?)").bind(1, mark).exec();
    }
    QFile f(path);
    // ReadWrite opens the existing file without emptying it, which WriteOnly alone would do, and
    // setFileTime needs an open file.
    f.open(QIODevice::ReadWrite);
    f.setFileTime(modified, QFileDevice::FileModificationTime);
}

// The backup folder holds two sound nightly copies and one damaged file, and the damaged one has
// the latest modification time, 3 December. A restore that went by time alone would therefore pick
// the wrong file. The names of the nightly copies end in 03_05_20 while their file times are
// 03:05:00, so a test can tell which of the two a message was built from.
class DbRestoreTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        backup = folder.root() + "/backup/";
        QDir().mkpath(backup);
        App->Ini->writeString("main", "backupPath", folder.root() + "/backup");
        makeMarkedDb(backup + "tracks.sdb_01_12_2026_03_05_20", "1 декабря", QDateTime(QDate(2026, 12, 1), QTime(3, 5)));
        makeMarkedDb(backup + "tracks.sdb_02_12_2026_03_05_20", "2 декабря", QDateTime(QDate(2026, 12, 2), QTime(3, 5)));
        makeMarkedDb(backup + "tracks.sdb_damaged_46357,5", "повреждённая", QDateTime(QDate(2026, 12, 3), QTime(9, 0)));
        // This row exists in the running library but in none of the prepared copies, so finding it
        // shows which file a connection is reading.
        App->FDConnectionTracks.query("insert into playlist (title) values ('сегодняшний')").exec();
    }
    QString mark() { return App->FDConnectionTracks.scalar("select t from mark").toString(); }

    QString backup;
};

// The copy of 2 December must win although the damaged file is a day younger. Both tracks
// connections have to read the restored file afterwards, and the library that was replaced goes to
// the backup folder as a further tracks.sdb_damaged_ file.
TEST_F(DbRestoreTest, TheNewestNightlyCopyIsPutInPlaceAndTheDamagedOneKept)
{
    EXPECT_TRUE(App->backupRestore("tracks", QString()));
    EXPECT_EQ(mark(), "2 декабря");
    EXPECT_EQ(App->FDConnectionTracks2.scalar("select t from mark").toString(), "2 декабря");
    QStringList aside = QDir(backup).entryList({"tracks.sdb_damaged_*"}, QDir::Files);
    // The fixture's own damaged file is taken off the list, so the one name left must be the
    // library just set aside, which the row "сегодняшний" confirms below.
    aside.removeAll("tracks.sdb_damaged_46357,5");
    ASSERT_EQ(aside.size(), 1);
    zsys::SqliteDb old;
    old.open(backup + aside[0]);
    EXPECT_EQ(old.scalar("select title from playlist").toString(), "сегодняшний");
    // The restore copies from the backup and does not move it, so the same file can be used again.
    EXPECT_TRUE(QFile::exists(backup + "tracks.sdb_02_12_2026_03_05_20"));
    // The logged time ends in 03:05:00, not in the 03_05_20 of the name, so it comes from the
    // modification time of the file.
    EXPECT_TRUE(logText().contains("backupRestore: bestFileName " + backup + "tracks.sdb_02_12_2026_03_05_20 at 02.12.2026 03:05:00"));
}

TEST_F(DbRestoreTest, ANewestCopyThatIsNotSoundGivesWayToTheOneBefore)
{
    // 8192 bytes of 'x' do not begin with a SQLite header, yet the name and the time of 3 December
    // make this file the first candidate. It has to be turned down with a log line before the copy
    // of 2 December is tried.
    QFile bad(backup + "tracks.sdb_03_12_2026_03_05_20");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(QByteArray(8192, 'x'));
    bad.setFileTime(QDateTime(QDate(2026, 12, 3), QTime(3, 5)), QFileDevice::FileModificationTime);
    bad.close();
    // SQLite takes an empty file for a valid empty database, so a soundness check alone would not
    // rule this one out; the .part ending marks it as no finished copy.
    QFile part(backup + "tracks.sdb_04_12_2026_03_05_20.part");
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.close();
    EXPECT_TRUE(App->backupRestore("tracks", QString()));
    EXPECT_EQ(mark(), "2 декабря");
    EXPECT_TRUE(logText().contains("backupRestore: tracks.sdb_03_12_2026_03_05_20 не годится: "));
}

// A restore without a candidate returns false and leaves the library alone, which the row still
// readable at the end shows.
TEST_F(DbRestoreTest, NoFolderOrNoCopyRestoresNothing)
{
    App->Ini->writeString("main", "backupPath", folder.root() + "/nowhere");
    EXPECT_FALSE(App->backupRestore("tracks", QString()));
    App->Ini->writeString("main", "backupPath", folder.root() + "/home");
    EXPECT_FALSE(App->backupRestore("tracks", QString()));
    EXPECT_EQ(App->FDConnectionTracks.scalar("select title from playlist").toString(), "сегодняшний");
}

TEST_F(DbRestoreTest, AStagedCopyIsPutInPlaceAtStartAndRemoved)
{
    // The copy is staged while the program is stopped, because restoreMe_tracks.sdb is looked for
    // during the start.
    stopApp();
    makeMarkedDb(folder.file("restoreMe_tracks.sdb"), "отложенная", QDateTime::currentDateTime());
    startApp();
    ASSERT_FALSE(App->stopMe);
    EXPECT_EQ(mark(), "отложенная");
    // The staged file must go once it is used, or every later start would put the same old copy in
    // place again.
    EXPECT_FALSE(QFile::exists(folder.file("restoreMe_tracks.sdb")));
    EXPECT_TRUE(logText().contains("Splash: -> Обнаружен файл из бэкапа"));
    EXPECT_TRUE(logText().contains("backupRestore: удаляем " + folder.file("restoreMe_tracks.sdb")));
}

// The backup path names a folder that SetUp does not create, so the run has to make it. Until then
// copies() gives an empty list, since QDir lists nothing for a missing folder. Messages meant for
// the badge are collected in badges.
class NightlyBackupTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        backup = folder.root() + "/nightly";
        App->Ini->writeString("main", "backupPath", backup);
        App->health.bugsBadgeInc = [this](const QString& m) { badges << m; };
    }
    QStringList copies() const { return QDir(backup).entryList(QDir::Files, QDir::Name); }

    QString backup;
    QStringList badges;
};

// Three alarms show the conditions one at a time: 71 minutes since the last backup is too soon, 73
// minutes is enough but the setting is off, and 73 minutes with the setting on makes the copies.
// Each alarm is followed by waitForBackup, so that the folder is read only after a started run has
// ended.
TEST_F(NightlyBackupTest, TheAlarmCopiesThreeDatabasesUnlessABackupRanWithin72Minutes)
{
    const QDateTime now = zsys::Clock::now();
    App->Ini->writeDateTime("db", "lastBackup", now.addSecs(-71 * 60));
    WebDataModule->JvAlarms1Alarms1Alarm();
    App->waitForBackup();
    EXPECT_TRUE(copies().isEmpty());

    App->Ini->writeBool("main", "backup", false);
    // 73 minutes is past the limit, so only the switched-off setting can hold this run back.
    App->Ini->writeDateTime("db", "lastBackup", now.addSecs(-73 * 60));
    WebDataModule->JvAlarms1Alarms1Alarm();
    App->waitForBackup();
    EXPECT_TRUE(copies().isEmpty());

    App->Ini->writeBool("main", "backup", true);
    // The row is written just before the alarm, so finding it in the copy shows that the copy
    // holds the current content.
    App->FDConnectionTracks.query("insert into tracks (title) values ('ночная')").exec();
    WebDataModule->JvAlarms1Alarms1Alarm();
    App->waitForBackup();
    // The names carry the program clock, 5 March 2026 12:00:00, and the list is sorted by name, so
    // the expected order is alphabetical and not the order of copying.
    EXPECT_EQ(copies(), (QStringList{"schedule.sdb_05_03_2026_12_00_00", "tracks.sdb_05_03_2026_12_00_00",
                                     "users.sdb_05_03_2026_12_00_00"}));
    // The time stored is that of the program clock, which has not moved since now was read; the
    // next alarm is measured against it.
    EXPECT_EQ(App->Ini->readDateTime("db", "lastBackup", {}), now);
    zsys::SqliteDb copy;
    copy.open(backup + "/tracks.sdb_05_03_2026_12_00_00");
    EXPECT_EQ(copy.scalar("select title from tracks").toString(), "ночная");
    EXPECT_EQ(copy.scalar("pragma encoding").toString(), "UTF-16le");
    EXPECT_TRUE(logText().contains("backup: BackupFile=" + backup + "/users.sdb_05_03_2026_12_00_00"));
    EXPECT_TRUE(badges.isEmpty());
    // Not again within the 72 minutes.
    WebDataModule->JvAlarms1Alarms1Alarm();
    App->waitForBackup();
    EXPECT_EQ(copies().size(), 3);
}

TEST_F(NightlyBackupTest, AFailedRunLeavesNoFileAndIsMarkedOnTheBadge)
{
    QFile blocker(backup);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
    blocker.close();
    // The returned text names the target folder even though this run is going to fail, so callers
    // learn of the failure only through the badge and the log.
    EXPECT_EQ(WebDataModule->backup(), "Бэкап в " + backup + "/");
    App->waitForBackup();
    // The badge gets a wait of its own, because its message may arrive after waitForBackup has
    // returned.
    ASSERT_TRUE(waitFor([this] { return !badges.isEmpty(); }));
    EXPECT_TRUE(badges[0].startsWith("Бэкап не сделан: "));
    EXPECT_TRUE(logText().contains("backup: бэкап не сделан: "));
}

// A copy is taken through one connection while a second one on another thread keeps inserting. The
// result must be a consistent state from some moment during the writing: all 3000 rows from
// before, and at most as many extra rows as the writer counted.
TEST(OnlineCopy, ACopyOfALiveDatabaseWhileAnotherConnectionWritesIsSound)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("live.sdb");
    zsys::SqliteDb source;
    source.open(path);
    source.exec("create table t (id integer primary key, v text)");
    {
        // One transaction around the 3000 inserts saves a commit for every row, and it is
        // committed before the writer starts.
        zsys::SqlTransaction tx(source);
        auto q = source.query("insert into t (v) values (?)");
        for (int i = 0; i < 3000; ++i) {
            q.reset();
            // Each row holds 200 equal letters that change from row to row: i = 27 gives 27 % 26 =
            // 1, so 200 times 'b'. The writer's rows hold a single 'w', which keeps the two kinds
            // apart by length.
            q.bind(1, QString(200, QChar('a' + i % 26)));
            q.exec();
        }
        tx.commit();
    }
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        zsys::SqliteDb w;
        w.open(path);
        while (!stop) {
            w.query("insert into t (v) values ('w')").exec();
            ++written;
            // The pause leaves the database unlocked between inserts, so the copy gets its turn.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    QString error;
    const bool ok = zsys::onlineCopy(source.handle(), dir.filePath("copy.sdb"), &error);
    // The writer is stopped and joined before the first ASSERT, because a failed ASSERT returns
    // from the test, and destroying a thread that was not joined ends the whole process.
    stop = true;
    writer.join();
    ASSERT_TRUE(ok) << error.toStdString();
    EXPECT_GT(written.load(), 0);
    EXPECT_EQ(zsys::integrityCheck(dir.filePath("copy.sdb")), "ok");
    zsys::SqliteDb copy;
    copy.open(dir.filePath("copy.sdb"));
    const int rows = copy.scalar("select count(*) from t").toInt();
    EXPECT_GE(rows, 3000);
    // The writer may have added rows after the copy was finished, so its count is only an upper
    // bound.
    EXPECT_LE(rows, 3000 + written.load());
    EXPECT_EQ(copy.scalar("select count(*) from t where id <= 3000 and length(v) = 200").toInt(), 3000);
    EXPECT_FALSE(QFile::exists(dir.filePath("copy.sdb.part")));
}

// With stop set from the beginning and one page per step, the copy is given up long before the
// end: 200 rows of 1000 characters fill far more than one page.
TEST(OnlineCopy, ACopyCutShortLeavesNoFileUnderEitherName)
{
    QTemporaryDir dir;
    zsys::SqliteDb source;
    source.open(dir.filePath("live.sdb"));
    source.exec("create table t (v text)");
    for (int i = 0; i < 200; ++i)
        source.query("insert into t values (?)").bind(1, QString(1000, 'z')).exec();
    std::atomic<bool> stop{true};
    zsys::OnlineCopyOptions options;
    options.pagesPerStep = 1;
    options.stop = &stop;
    QString error;
    EXPECT_FALSE(zsys::onlineCopy(source.handle(), dir.filePath("copy.sdb"), &error, options));
    EXPECT_EQ(error, "stopped");
    // The whole folder is compared, so a leftover copy.sdb, a copy.sdb.part or a journal beside
    // them would each fail the test.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"live.sdb"});
}

}  // namespace
