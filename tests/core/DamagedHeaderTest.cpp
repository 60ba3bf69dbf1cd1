// A database file that is no database at the start: set aside with its date, replaced by its
// newest sound nightly copy or made new, and the start goes on.
#include "core/DbDamage.h"
#include "support/AppFixture.h"

#include <QDir>
#include <QFile>
#include <tuple>

namespace {

// Makes a small database with one marker row, by which a test can later tell where a file came
// from, and returns its bytes so that a test can cut them. The file itself stays at the path,
// which is all that prepareFolder needs.
QByteArray soundDatabase(const QString& path, const QString& marker)
{
    zsys::SqliteDb db;
    db.open(path);
    db.exec("create table marker (t TEXT)");
    auto q = db.query("insert into marker values (:T)");
    q.bind(":T", marker);
    q.exec();
    // Closed before the file is read back as plain bytes.
    db.close();
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Opening with WriteOnly empties an existing file, so it ends up with exactly these bytes. The
// file is closed on return.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// databaseFileDamage returns a description, empty for a sound file. Fifty bytes are less than
// SQLite's 100-byte header; the garbage has a plausible size but the wrong beginning; the last
// case has a good header but lacks its final 100 bytes.
TEST(DatabaseFileDamage, HeaderAndSizeTellADatabaseFromDamage)
{
    QTemporaryDir dir;
    const QByteArray sound = soundDatabase(dir.filePath("sound.sdb"), "x");
    const struct {
        const char* name;
        QByteArray bytes;
        bool damaged;
    } cases[] = {
        {"sound", sound, false},
        {"zero bytes", QByteArray(), true},
        {"a short header", sound.left(50), true},
        {"garbage", QByteArray(8192, 'g'), true},
        {"cut short", sound.left(sound.size() - 100), true},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString("%1.sdb").arg(c.name));
        writeBytes(path, c.bytes);
        EXPECT_EQ(!zapp::databaseFileDamage(path).isEmpty(), c.damaged) << c.name;
    }
    // A missing file does not count as damaged; it is a separate case, see LostUsersTest.
    EXPECT_TRUE(zapp::databaseFileDamage(dir.filePath("missing.sdb")).isEmpty());
}

// Starts the app on three databases damaged in different ways, of which tracks.sdb alone has a
// nightly copy. One start thus covers both outcomes: restored from the copy, or made new.
class DamagedHeaderTest : public AppFixture {
protected:
    void prepareFolder() override
    {
        backup = folder.root() + "/backup/";
        QDir().mkpath(backup);
        // The app learns the backup folder from this setting, so it must be written before the
        // start.
        writeBytes(folder.file("zorvane.ini"), ("[main]\r\nbackupPath=" + backup + "\r\n").toUtf8());
        // A nightly copy carries the database's name followed by its date and time, here
        // 04.03.2026 03:05:20.
        soundDatabase(backup + "tracks.sdb_04_03_2026_03_05_20", "nightly");
        writeBytes(folder.file("tracks.sdb"), QByteArray(4096, 'g'));  // garbage
        writeBytes(folder.file("log.sdb"), QByteArray());                // zero bytes
        // The 15 characters and the first zero form SQLite's 16-byte signature, so the beginning
        // looks right while the page size and the rest of the header are zero.
        writeBytes(folder.file("fx.sdb"), "SQLite format 3" + QByteArray(200, '\0'));  // a damaged header
    }
    QString backup;
};

TEST_F(DamagedHeaderTest, TheStartGoesOnWithTheNightlyCopyOrANewFileAndNothingIsDeleted)
{
    EXPECT_FALSE(App->stopMe);
    // The marker row exists in the nightly copy alone, so reading it proves where the file came
    // from.
    EXPECT_EQ(App->FDConnectionTracks.scalar("select t from marker").toString(), "nightly");
    // These two have no copy; finding their tables shows that the new files also got their schema.
    EXPECT_TRUE(App->FDConnectionLog.tableExists("airlog"));
    EXPECT_TRUE(App->FDConnectionFx.tableExists("fx"));
    const QDir prog(folder.path());
    for (const char* name : {"tracks.sdb", "log.sdb", "fx.sdb"}) {
        // The star stands for the time of day, so the check holds for any time on 5 March.
        const QStringList aside = prog.entryList({QString("%1_damaged_05_03_2026_*").arg(name)});
        EXPECT_EQ(aside.size(), 1) << name;
    }
    // The size matches the 4096 bytes of garbage written before the start: the damaged file was
    // moved aside as it was. With no match, value(0) is an empty string.
    EXPECT_EQ(QFileInfo(folder.file(prog.entryList({"tracks.sdb_damaged_*"}).value(0))).size(), 4096);
    const QString log = logText();
    EXPECT_TRUE(log.contains("База данных tracks.sdb повреждена и отложена в tracks.sdb_damaged_05_03_2026_12_00_00, "
                             "восстановлена из копии tracks.sdb_04_03_2026_03_05_20"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("База данных log.sdb повреждена и отложена в log.sdb_damaged_05_03_2026_12_00_00, создана новая"));
    EXPECT_TRUE(log.contains("База данных fx.sdb повреждена"));
}

}  // namespace

namespace {

// users.sdb lost: the nightly copy brings the accounts back before a new file could bring a new
// administrator.
class LostUsersTest : public AppFixture {
protected:
    // Puts users.sdb into the backup folder alone, so the start finds none in the program folder.
    // The table already has the password column, and the passwords are stored as hashes.
    void prepareFolder() override
    {
        const QString backup = folder.root() + "/backup/";
        QDir().mkpath(backup);
        writeBytes(folder.file("zorvane.ini"), ("[main]\r\nbackupPath=" + backup + "\r\n").toUtf8());
        zsys::SqliteDb db;
        db.open(backup + "users.sdb_04_03_2026_03_05_20");
        db.exec("create table users (id integer primary key autoincrement, username VARCHAR NOT NULL, "
                "password TEXT, fio VARCHAR, avatar VARCHAR, active INTEGER DEFAULT 1, "
                "created DATETIME DEFAULT CURRENT_TIMESTAMP, lastSeen DATETIME DEFAULT CURRENT_TIMESTAMP, avatara BLOB)");
        auto q = db.query("insert into users (username, password, fio, active) values (:U, :P, :F, :A)");
        // An active value of 100 marks the administrator, here under a login other than the seeded
        // one; 1 is an ordinary user.
        for (const auto& [user, password, fio, active] :
             {std::tuple{"chief", "главный", "Администратор", 100}, std::tuple{"night", "4321", "Ночной ведущий", 1}}) {
            // The statement is used again for the second user, so it is reset before new values
            // are bound.
            q.reset();
            q.bind(":U", user);
            q.bind(":P", TApp::hashPassword(password));
            q.bind(":F", fio);
            q.bind(":A", active);
            q.exec();
        }
    }
};

TEST_F(LostUsersTest, TheNightlyCopyComesBackWithEveryAccount)
{
    ASSERT_FALSE(App->stopMe);
    // Exactly the two accounts of the copy: a seeded administrator would make three.
    EXPECT_EQ(App->FDConnectionUsers.scalar("select count(*) from users").toInt(), 2);
    EXPECT_FALSE(App->adminLocked());
    EXPECT_TRUE(App->checkUserPassword("chief", "главный"));
    EXPECT_TRUE(App->checkUserPassword("night", "4321"));
    // The copy holds no such login, so this also shows that no default account was added beside
    // it.
    EXPECT_FALSE(App->checkUserPassword("admin", "tivor"));
    EXPECT_TRUE(logText().contains("База данных users.sdb не найдена, восстановлена из копии users.sdb_04_03_2026_03_05_20"));
}

}  // namespace
