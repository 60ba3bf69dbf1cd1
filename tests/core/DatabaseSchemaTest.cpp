/*
 * Checks what a start makes of the databases it finds: in an empty folder it creates the five
 * files with their tables, indexes and a locked administrator, and in an older installation it
 * adds the missing columns. Two helpers turn SQLite's own description of a table into lists of
 * text that can be compared as a whole. The password tests follow an account from NULL or plain
 * text to a stored hash. Several of them stop the app, change the settings file and start it
 * again, since the administrator's settings are taken up at start.
 */
#include "support/AppFixture.h"

#include <QFile>

namespace {

using zsys::SqliteDb;

// "name type default" for each column, in order.
QStringList columnsOf(SqliteDb& db, const QString& table)
{
    QStringList out;
    // Defaults come back as SQL text, so an empty string appears as two quotes. A column without a
    // default leaves a trailing space, which trimmed() removes.
    auto q = db.query("select name, type, dflt_value, pk, \"notnull\" from pragma_table_info(?)");
    q.bind(1, table);
    while (q.next())
        out << (q.value(0).toString() + " " + q.value(1).toString() + " " + q.value(2).toString()).trimmed();
    return out;
}

// Gives one "name(columns)" entry per index, sorted by name. Origin 'c' keeps the indexes made by
// CREATE INDEX and leaves out those SQLite makes itself for unique and primary key constraints.
QStringList indexesOf(SqliteDb& db, const QString& table)
{
    QStringList out;
    auto q = db.query("select il.name, group_concat(ii.name) from pragma_index_list(?1) il "
                      "join pragma_index_info(il.name) ii where il.origin='c' group by il.name order by il.name");
    q.bind(1, table);
    while (q.next())
        out << q.value(0).toString() + "(" + q.value(1).toString() + ")";
    return out;
}

// Shared by tracks and playlist, which must have the same columns. The lists are compared in
// order, so a new column belongs at the position where the table has it.
const QStringList kTrackColumns = {
    "id INTEGER",          "originalId INTEGER 0",  "startdatetime DATETIME 0", "deviation DATETIME 1",
    "filename VARCHAR",    "title VARCHAR",         "type INTEGER 1",           "coldCut INTEGER 0",
    "lineIn INTEGER 0",    "volume FLOAT 1.0",      "fadeInPos FLOAT 0",        "fadeOutPos FLOAT 0",
    "bpm FLOAT 0",         "error INTEGER 0",       "onAir INTEGER 0",          "scheduleId INTEGER 0",
    "hidden INTEGER 0",    "protected INTEGER 0",   "format VARCHAR ''",        "priority INTEGER 0",
    "userId INTEGER 0",    "updated DATETIME",      "comments TEXT",            "speech TEXT ''",
    "voiceIdx INTEGER 0",  "cutByTTS INTEGER 0",    "rebuildTTS INTEGER 0",     "unread INTEGER 0",
    "duration INTEGER 0",  "talkTime INTEGER 0",    "decro INTEGER 0",
};

class DatabaseSchemaTest : public AppFixture {};

TEST_F(DatabaseSchemaTest, EmptyFolderGetsEveryTableWithItsColumnsAndIndexes)
{
    ASSERT_FALSE(App->stopMe);
    // Checks the files first, so that a missing database is reported by its name.
    for (const char* f : {"users.sdb", "tracks.sdb", "schedule.sdb", "log.sdb", "fx.sdb"})
        EXPECT_TRUE(QFile::exists(folder.file(f))) << f;

    // One row per table: the connection it lives on, its columns in order, and its indexes with
    // the column names sorted.
    const struct {
        SqliteDb* db;
        const char* table;
        QStringList columns;
        QStringList indexes;
    } tables[] = {
        {&App->FDConnectionUsers, "users",
         {"id INTEGER", "username VARCHAR", "password TEXT", "fio VARCHAR", "avatar VARCHAR", "active INTEGER 1",
          "created DATETIME CURRENT_TIMESTAMP", "lastSeen DATETIME CURRENT_TIMESTAMP", "avatara BLOB"},
         {}},
        {&App->FDConnectionTracks, "tracks", kTrackColumns, {"type_idx(type)"}},
        {&App->FDConnectionTracks, "playlist", kTrackColumns, {"ind_startdatetime(startdatetime)"}},
        {&App->FDConnectionSchedule, "schedules",
         {"id INTEGER", "updated DATETIME CURRENT_TIMESTAMP", "Active INTEGER 1", "title TEXT"},
         {}},
        {&App->FDConnectionSchedule, "sheduler_rulez",
         {"id INTEGER", "scheduleId INTEGER 0", "startdatetime DATETIME 0", "repeatMinutes INTEGER 0",
          "RepeatCount INTEGER 0", "Active INTEGER 1"},
         {"scheduleId_idx(scheduleId)", "startdatetime_idx(startdatetime)"}},
        {&App->FDConnectionLog, "airlog",
         {"trackId INTEGER", "type INTEGER", "startdatetime DATETIME CURRENT_TIMESTAMP", "title TEXT"},
         {"log_idx(startdatetime,trackId)"}},
        {&App->FDConnectionFx, "fx",
         {"id INTEGER", "title TEXT", "filename TEXT", "volume FLOAT 1.0", "midi TEXT", "groups INTEGER 0",
          "active INTEGER 1", "created DATETIME CURRENT_TIMESTAMP", "avatara BLOB"},
         {}},
    };
    for (const auto& t : tables) {
        EXPECT_EQ(columnsOf(*t.db, t.table), t.columns) << t.table;
        QStringList idx = indexesOf(*t.db, t.table);
        for (QString& i : idx) {  // column order inside group_concat is not fixed
            const int open = i.indexOf('(');
            // Cuts out the text between the brackets. For "log_idx(trackId,startdatetime)" the
            // bracket is at 7 and the length is 30, so 30 - 7 - 2 = 21 characters are taken;
            // sorted, they give "startdatetime,trackId".
            QStringList cols = i.mid(open + 1, i.size() - open - 2).split(',');
            cols.sort();
            i = i.left(open + 1) + cols.join(',') + ")";
        }
        EXPECT_EQ(idx, t.indexes) << t.table;
    }

    // The administrator is seeded without a password: no built-in one opens it.
    {
        auto q = App->FDConnectionUsers.query("select username, password, fio, active, lastSeen from users");
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.text("username"), "admin");
        EXPECT_EQ(q.integer("active"), 100);
        EXPECT_EQ(q.text("fio"), "Администратор");
        // The column is declared DATETIME, but SQLite does not enforce that and keeps the word as
        // text.
        EXPECT_EQ(q.text("lastSeen"), "неизвестно");
        // The password must be NULL, not an empty string; the empty guess below has to fail as
        // well.
        EXPECT_TRUE(q.isNull("password"));
    }
    EXPECT_TRUE(App->adminLocked());
    for (const char* guess : {"tivor", "", "admin"})
        EXPECT_FALSE(App->checkUserPassword("admin", guess)) << guess;
    EXPECT_TRUE(logText().contains("Пароль администратора не задан: администратор заблокирован"));
    // The first start's answer opens it, stored as a hash.
    ASSERT_TRUE(App->setAdminPassword("Эфир-2026"));
    EXPECT_FALSE(App->adminLocked());
    // The value 100 in active identifies the administrator, whatever the login is.
    EXPECT_TRUE(App->FDConnectionUsers.scalar("select password from users where active=100").toString().startsWith("$argon2"));
    EXPECT_TRUE(App->checkUserPassword("admin", "Эфир-2026"));
    EXPECT_FALSE(App->checkUserPassword("admin", "tivor"));

    EXPECT_FALSE(App->Ini->valueExists("main", "dbVer"));  // a new database is at the current version
    // The default of -1 differs from the expected 0, so a missing value would fail. The next check
    // uses false in the same way.
    EXPECT_EQ(App->Ini->readInteger("db", "crashed", -1), 0);
    EXPECT_TRUE(App->Ini->readBool("main", "working", false));
}

TEST_F(DatabaseSchemaTest, NowAndHourReadTheProgramClock)
{
    const double now = App->FDConnectionTracks.scalar("select now()").toDouble();
    // The test clock stands at noon on 5 March 2026, so the SQL function must return that day
    // number and not the computer's time.
    EXPECT_NEAR(now, zsys::toDays(QDateTime(QDate(2026, 3, 5), QTime(12, 0, 0))), 1e-9);
    // Times are counted in days: 5.0/24 is five hours, and noon plus five hours gives 17.
    EXPECT_EQ(App->FDConnectionTracks.scalar("select hour(now() + 5.0/24)").toInt(), 17);
    // The far-future marker row keeps SQLite's date text, which sorts after every day number.
    App->FDConnectionTracks.exec("insert into playlist (title, startdatetime, type) values ('m', date('now','+365 days'), -1)");
    // Even a day number as large as 99999 sorts below the marker, since SQLite puts numbers before
    // text.
    App->FDConnectionTracks.exec("insert into playlist (title, startdatetime, type) values ('r', 99999, 1)");
    EXPECT_EQ(App->FDConnectionTracks.scalar("select title from playlist order by startdatetime desc limit 1").toString(),
              "m");
}

TEST_F(DatabaseSchemaTest, PlainPasswordIsAcceptedOnceThenStoredAsHash)
{
    App->FDConnectionUsers.exec("insert into users (username, password, active) values ('dj', 'secret', 1)");
    // The wrong password comes first: a failed check must leave the plain one usable.
    EXPECT_FALSE(App->checkUserPassword("dj", "wrong"));
    EXPECT_TRUE(App->checkUserPassword("dj", "secret"));
    const QString stored = App->FDConnectionUsers.scalar("select password from users where username='dj'").toString();
    EXPECT_TRUE(stored.startsWith("$argon2"));
    // The same password is now checked against the hash, which shows that the replacement did not
    // lock the user out.
    EXPECT_TRUE(App->checkUserPassword("dj", "secret"));
    // An unknown login is refused even with an empty password.
    EXPECT_FALSE(App->checkUserPassword("nobody", ""));
}

TEST_F(DatabaseSchemaTest, NewUserWithoutNameBecomesGuest)
{
    // An id of -1 asks for a new user. The guest name contains the id that the row receives, so
    // two nameless users get different names.
    const qint64 id = App->postUser(-1, "", "Новый", QVariant());
    auto q = App->FDConnectionUsers.query("select username, active from users where id=?");
    q.bind(1, id);
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.text("username"), "guest" + QString::number(id));
    EXPECT_EQ(q.integer("active"), 2);
}

// An older installation: tracks without cutByTTS and decro (but already with format),
// users without password, and main/dbVer=4.
// The administrator's password from the settings file: a hash, or a password the file holds; and
// one written there later unlocks an administrator that was seeded locked.
class AdminPasswordFromSettingsTest : public AppFixture {
protected:
    // Replaces the whole settings file. The tests call it between stopApp and startApp, so that
    // the next start reads the new text.
    void writeIni(const QByteArray& text)
    {
        QFile ini(folder.file("zorvane.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(text);
    }
};

TEST_F(AdminPasswordFromSettingsTest, AHashOrAPasswordInTheSettingsOpensTheAdministrator)
{
    // The hash is made here with the program's own function, so the test does not depend on a
    // stored hash string.
    const QString hash = TApp::hashPassword("ночной-эфир");
    const struct {
        const char* name;
        QByteArray ini;
        const char* opens;
    } cases[] = {
        {"hash", "[main]\r\nadminLogin=chief\r\nadminPasswordHash=" + hash.toLatin1() + "\r\n", "ночной-эфир"},
        {"password", "[main]\r\nadminLogin=chief\r\nadminPassword=s3cret\r\n", "s3cret"},
    };
    // The fixture has already started the app once and so seeded an administrator. The databases
    // are removed so that this start seeds again, now with the login and password from the
    // settings.
    for (const auto& c : cases) {
        stopApp();
        for (const char* f : {"users.sdb", "tracks.sdb", "schedule.sdb", "log.sdb", "fx.sdb"})
            QFile::remove(folder.file(f));
        writeIni(c.ini);
        startApp();
        ASSERT_FALSE(App->stopMe) << c.name;
        EXPECT_FALSE(App->adminLocked()) << c.name;
        EXPECT_TRUE(App->checkUserPassword("chief", QString::fromUtf8(c.opens))) << c.name;
        EXPECT_FALSE(App->checkUserPassword("chief", "tivor")) << c.name;
    }
}

// Three starts on the same databases: locked, still locked after an unusable hash, and opened by a
// proper one. Nothing is deleted in between, so the last start has to change the existing row.
TEST_F(AdminPasswordFromSettingsTest, ALockedAdministratorWaitsForAHashInTheSettingsFile)
{
    ASSERT_TRUE(App->adminLocked());
    stopApp();
    const QString hash = TApp::hashPassword("утро");
    writeIni("[main]\r\nadminPasswordHash=not-a-hash\r\n");
    startApp();
    // A text that is not a hash is reported and not stored; the account stays locked.
    EXPECT_TRUE(App->adminLocked());
    EXPECT_TRUE(logText().contains("main/adminPasswordHash не похож на хэш пароля"));
    stopApp();
    writeIni("[main]\r\nadminPasswordHash=" + hash.toLatin1() + "\r\n");
    startApp();
    EXPECT_FALSE(App->adminLocked());
    EXPECT_TRUE(App->checkUserPassword("admin", "утро"));
    EXPECT_TRUE(logText().contains("Пароль администратора взят из настроек"));
}

// Builds an installation at version 4 by hand: old tables with one song, users without a password
// column, and dbVer=4 in the settings.
class DatabaseUpgradeTest : public AppFixture {
protected:
    void prepareFolder() override
    {
        SqliteDb tracks;
        tracks.open(folder.file("tracks.sdb"));
        // format is there already although the version is old. Adding it again must fail, which
        // tests that the upgrade carries on after such an error.
        for (const char* t : {"tracks", "playlist"})
            tracks.exec(QString("create table %1 (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, originalId integer "
                                "DEFAULT 0, startdatetime DATETIME DEFAULT 0, title VARCHAR, type INTEGER DEFAULT 1, "
                                "format VARCHAR DEFAULT '', protected INTEGER DEFAULT 0)")
                            .arg(t));
        tracks.exec("insert into tracks (title) values ('old song')");
        SqliteDb users;
        users.open(folder.file("users.sdb"));
        users.exec("create table users (id integer primary key autoincrement, username VARCHAR NOT NULL, fio VARCHAR, "
                   "avatar VARCHAR, active INTEGER DEFAULT 1, created DATETIME DEFAULT CURRENT_TIMESTAMP, "
                   "lastSeen DATETIME DEFAULT CURRENT_TIMESTAMP, avatara BLOB)");
        QFile ini(folder.file("zorvane.ini"));
        ini.open(QIODevice::WriteOnly);
        // The stored version makes the start run the upgrade; a new database gets no such value.
        ini.write("[main]\r\ndbVer=4\r\n");
    }
};

TEST_F(DatabaseUpgradeTest, AddsMissingColumnsAndSkipsExistingOnes)
{
    ASSERT_FALSE(App->stopMe);
    const QStringList cols = columnsOf(App->FDConnectionTracks, "tracks");
    EXPECT_TRUE(cols.contains("cutByTTS INTEGER 0"));
    EXPECT_TRUE(cols.contains("decro INTEGER 0"));
    EXPECT_TRUE(columnsOf(App->FDConnectionTracks, "playlist").contains("decro INTEGER 0"));
    EXPECT_TRUE(columnsOf(App->FDConnectionUsers, "users").contains("password TEXT"));
    // The new version is stored even though one of the steps was refused.
    EXPECT_EQ(App->Ini->readInteger("main", "dbVer", 0), 9);
    // The song entered before the upgrade is still there: columns were added without losing rows.
    EXPECT_EQ(App->FDConnectionTracks.scalar("select title from tracks").toString(), "old song");
    const QString log = logText();
    // The duplicate column is noted with SQLite's own message and passed over. The columns checked
    // above show that the other steps were carried out.
    EXPECT_TRUE(log.contains("Не проапгрейжено: duplicate column name: format")) << log.toStdString();
    EXPECT_TRUE(log.contains("Splash: -> Апгрейд базы данных до версии 9"));
    EXPECT_FALSE(log.contains("Ошибка 004"));
}

}  // namespace
