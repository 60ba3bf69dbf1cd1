// The rebuild of a damaged tracks.sdb with the real SQLite shell, and the process runner under it.
#include "platform/sys/SqliteCopy.h"
#include "support/AppFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Equal hashes before and after show that a failed repair left the library unchanged to the byte.
QByteArray fileHash(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// The shell's own dump of a file: what any rebuild could get back.
QString shellDump(const QString& db)
{
    QProcess p;
    p.start("sqlite3", {db, ".dump"});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

int insertsInto(const QString& dump, const QString& table)
{
    // The line break in the pattern ties the match to the start of a line, so the same words
    // within a one-line value are not counted.
    return int(dump.count("\nINSERT INTO " + table + " VALUES("));
}

// Each test starts with 2000 tracks and one playlist row. The backup path contains a space and two
// folder levels that SetUp does not create, so a repair has to make them and pass the path on
// unbroken.
class DbRepairTest : public AppFixture {
protected:
    void SetUp() override
    {
        // The check comes before the base SetUp, so no program is started for a test that is going
        // to be skipped.
        if (QStandardPaths::findExecutable("sqlite3").isEmpty())
            GTEST_SKIP() << "no sqlite3";
        AppFixture::SetUp();
        backup = folder.root() + "/not yet/backup";
        App->Ini->writeString("main", "backupPath", backup);
        fillTracks(2000);
        hooks();
    }
    void hooks() { App->health.restart = [this](bool) { ++restarts; }; }
    void fillTracks(int n)
    {
        zsys::SqliteDb& db = App->FDConnectionTracks;
        zsys::SqlTransaction t(db);
        auto q = db.query("insert into tracks (title, filename, type) values (?, ?, ?)");
        for (int i = 0; i < n; ++i) {
            q.reset();
            // Row i = 0 gets id 1 and the title "Песня №0", which a test looks up again after the
            // rebuild.
            q.bind(1, QString("Песня №%1").arg(i)).bind(2, QString("/музыка/%1.mp3").arg(i)).bind(3, i % 7);
            q.exec();
        }
        db.query("insert into playlist (title) values ('в эфире')").exec();
        t.commit();
    }
    // One leaf page of the table and one of its index overwritten, with the program stopped (its
    // connections would go on reading their cached pages), then started again.
    void damagePages()
    {
        QList<qint64> pages;
        for (const char* name : {"tracks", "type_idx"}) {
            // dbstat tells which pages belong to a table or index. The offset of 3 takes the
            // fourth leaf in page order, so the rows on the leaves before it stay readable.
            auto q = App->FDConnectionTracks.query(
                "select pageno from dbstat where name = ? and pagetype = 'leaf' order by pageno limit 1 offset 3");
            q.bind(1, QString::fromLatin1(name));
            ASSERT_TRUE(q.next()) << name;
            pages << q.value(0).toLongLong();
        }
        const qint64 pageSize = App->FDConnectionTracks.scalar("pragma page_size").toLongLong();
        stopApp();
        {
            QFile f(folder.file("tracks.sdb"));
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            for (qint64 page : pages) {
                // SQLite numbers its pages from 1, so with a page size of 4096 page 5 begins at
                // byte 4 * 4096 = 16384.
                f.seek((page - 1) * pageSize);
                f.write(QByteArray(int(pageSize), '\xA5'));
            }
        }
        startApp();
        // The hooks are set again because the program was started anew, and a restart asked for
        // later would otherwise not be counted.
        hooks();
    }
    QStringList backupFiles() const { return QDir(backup).entryList(QDir::Files, QDir::Name); }

    QString backup;
    int restarts = 0;
};

// What the shell can dump from the damaged file is the measure for the rebuild: the new library
// must hold exactly that number of tracks. The dump is taken first, because the query below sets
// off the repair and replaces the file.
TEST_F(DbRepairTest, AMalformedLibraryIsRebuiltWithEveryRowTheDumpCouldRead)
{
    damagePages();
    const QString expected = shellDump(folder.file("tracks.sdb"));
    ASSERT_TRUE(expected.contains("ROLLBACK; -- due to errors"));
    const int rows = insertsInto(expected, "tracks");
    // The two bounds make sure that the damage cost some rows but not many; with all 2000 readable
    // the test would show nothing about a cut-short dump.
    ASSERT_GT(rows, 1800);
    ASSERT_LT(rows, 2000);

    // The caller still gets the exception, although the rebuild has already run inside the error
    // hook when it arrives.
    EXPECT_THROW(App->FDConnectionTracks.query("select title from tracks").exec(), zsys::SqlError);
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(zsys::integrityCheck(folder.file("tracks.sdb")), "ok");
    // The connections were opened again on the new file.
    EXPECT_EQ(App->FDConnectionTracks.scalar("select count(*) from tracks").toInt(), rows);
    EXPECT_EQ(App->FDConnectionTracks.scalar("select count(*) from playlist").toInt(), 1);
    EXPECT_EQ(App->FDConnectionTracks2.scalar("select title from tracks where id = 1").toString(), "Песня №0");
    // One index had a page overwritten, yet both are there again, because a dump carries the
    // statements that create them and loading it builds them from the rows.
    EXPECT_EQ(App->FDConnectionTracks.scalar("select count(*) from sqlite_master where type = 'index'").toInt(), 2);
    EXPECT_EQ(App->FDConnectionTracks.scalar("pragma encoding").toString(), "UTF-16le");
    const QStringList aside = backupFiles();
    ASSERT_EQ(aside.size(), 1) << aside.join(' ').toStdString();
    EXPECT_TRUE(aside[0].startsWith("tracks.sdb_damaged_"));
    EXPECT_FALSE(QFile::exists(folder.file("repairMe_tracks.sql")));
    EXPECT_TRUE(logText().contains("repairMe: Автопочинка: готово."));
}

// With repairMe_tracks.sql in place the library is rebuilt during the start, with no query having
// to fail first. A journal lying beside the old file has to move away with it, since SQLite looks
// for one by the database's name and would tie it to the rebuilt file.
TEST_F(DbRepairTest, AStagedDumpIsLoadedAtStartAndTheJournalGoesWithTheDamagedCopy)
{
    damagePages();
    stopApp();
    const QString dump = shellDump(folder.file("tracks.sdb"));
    QFile out(folder.file("repairMe_tracks.sql"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(dump.toUtf8());
    out.close();
    QFile journal(folder.file("tracks.sdb-journal"));
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    journal.close();

    startApp();
    ASSERT_FALSE(App->stopMe);
    EXPECT_EQ(App->FDConnectionTracks.scalar("select count(*) from tracks").toInt(), insertsInto(dump, "tracks"));
    EXPECT_EQ(zsys::integrityCheck(folder.file("tracks.sdb")), "ok");
    EXPECT_FALSE(QFile::exists(folder.file("repairMe_tracks.sql")));
    EXPECT_FALSE(QFile::exists(folder.file("tracks.sdb-journal")));
    const QStringList aside = backupFiles();
    ASSERT_EQ(aside.size(), 2) << aside.join(' ').toStdString();
    // The list is sorted, and the journal has the name of the damaged copy with "-journal" added,
    // so it comes second.
    EXPECT_TRUE(aside[1].startsWith("tracks.sdb_damaged_") && aside[1].endsWith("-journal"));
    EXPECT_TRUE(logText().contains("Splash: -> Обнаружен файл восстановления"));
}

TEST_F(DbRepairTest, ADumpThatCannotBeLoadedLeavesTheLibraryAsItWas)
{
    stopApp();
    // Hashed after the stop, when the program no longer has the file open.
    const QByteArray before = fileHash(folder.file("tracks.sdb"));
    QFile out(folder.file("repairMe_tracks.sql"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The third line is a syntax error between valid statements, so loading fails after it has
    // begun and the half-built file has to be dropped.
    out.write("BEGIN TRANSACTION;\nCREATE TABLE tracks (id);\nthis is no sql;\nCOMMIT;\n");
    out.close();

    startApp();
    EXPECT_EQ(fileHash(folder.file("tracks.sdb")), before);
    EXPECT_EQ(App->FDConnectionTracks.scalar("select count(*) from tracks").toInt(), 2000);
    EXPECT_FALSE(QFile::exists(folder.file("repairMe_tracks.sql")));
    EXPECT_FALSE(QFile::exists(folder.file("tracks.sdb.rebuild")));
    const QStringList aside = backupFiles();
    // The failed dump is moved to the backup folder under a new name, so it is kept but the next
    // start does not try it again.
    EXPECT_EQ(aside.filter("repairMe_tracks.sql_failed_").size(), 1) << aside.join(' ').toStdString();
    EXPECT_TRUE(logText().contains("repairMe: Автопочинка не удалась: "));
}

TEST_F(DbRepairTest, WithoutTheShellNothingIsDeletedAndNoRestartFollows)
{
    damagePages();
    const QByteArray before = fileHash(folder.file("tracks.sdb"));
    const QByteArray path = qgetenv("PATH");
    // A PATH with only the test folder hides the shell from the program. It is put back before the
    // checks, and the EXPECT_THROW between does not leave the test when it fails, so later tests
    // find the old value.
    qputenv("PATH", folder.root().toUtf8());
    EXPECT_THROW(App->FDConnectionTracks.query("select title from tracks").exec(), zsys::SqlError);
    qputenv("PATH", path);
    EXPECT_TRUE(logText().contains("Автовосстановление невозможно: sqlite3.exe не найден"));
    EXPECT_EQ(fileHash(folder.file("tracks.sdb")), before);
    // A restart could not help while the rebuild is impossible, and it would only bring the same
    // error again.
    EXPECT_EQ(restarts, 0);
    EXPECT_EQ(App->FDConnectionTracks.scalar("select count(*) from playlist").toInt(), 1);
}

// The first two runs hand a name with spaces over as an argument and then as standard input. The
// second writes to the same output file, and the text is there once, so the file is replaced and
// not added to.
TEST_F(DbRepairTest, TheRunnerReportsWhatWentWrongAndTakesFileNamesAsTheyAre)
{
    const QString spaced = folder.root() + "/a b/in put.txt";
    QDir().mkpath(folder.root() + "/a b");
    QFile in(spaced);
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write("строка\n");
    in.close();
    const QString out = folder.root() + "/a b/out put.txt";
    QString error;
    EXPECT_TRUE(App->ShellExec("cat", {spaced}, QString(), out, &error)) << error.toStdString();
    EXPECT_EQ(TempProgramFolder::readText(out), "строка\n");
    EXPECT_TRUE(App->ShellExec("cat", {}, spaced, out, &error));
    EXPECT_EQ(TempProgramFolder::readText(out), "строка\n");

    // Each case gives the start of the expected reason: the program cannot be started, it ends
    // with a code and its error output is quoted, or it runs too long. The time limit is told in
    // whole seconds, so 300 ms reads as 0.
    const struct {
        QString program;
        QStringList args;
        int timeoutMs;
        const char* reason;
    } cases[] = {
        {folder.root() + "/no such program", {}, 5000, "не запускается: "},
        {"sh", {"-c", "echo сломалось >&2; exit 3"}, 5000, "код выхода 3: сломалось"},
        {"sleep", {"5"}, 300, "не закончилась за 0 с"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(App->ShellExec(c.program, c.args, QString(), QString(), &error, c.timeoutMs)) << c.reason;
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.reason))) << error.toStdString();
    }
    EXPECT_TRUE(logText().contains("ShellExec: done?0 код выхода 3"));
    EXPECT_TRUE(QFile::exists(folder.file("Logs/ShellExec_error.txt")));
    // A missing input file is reported by name as the reason, instead of the program being run on
    // empty input.
    EXPECT_FALSE(App->ShellExec("cat", {}, folder.root() + "/missing", QString(), &error));
    EXPECT_EQ(error, "нет файла " + folder.root() + "/missing");
}

}  // namespace
