// How the errors of the tracks connections are told apart and what each sets off.
#include "core/DbDamage.h"
#include "support/AppFixture.h"

#include <QThread>
#include <QThreadPool>

namespace {

// Each row gives a message and the four flags expected for it. A lock counts as damage too, but
// lockOnly is set only when no missing table is named in the same text. A missing table counts as
// damage for tracks but not for trax, the match is case sensitive, and a malformed image has a
// flag of its own without damage.
TEST(DbErrorKind, TextsAreToldApartAsTheHandlerActsOnThem)
{
    const struct {
        const char* message;
        bool damage, lockOnly, missingField, malformed;
    } cases[] = {
        {"database is locked", true, true, false, false},
        {"database table is locked", true, true, false, false},
        {"no such table: tracks", true, false, false, false},
        {"no such table: trax", false, false, false, false},
        {"disk I/O error", true, false, false, false},
        {"Field 'title' not found", false, false, true, false},
        {"database disk image is malformed", false, false, false, true},
        {"no such table: playlist; database is locked", true, false, false, false},
        {"NO SUCH TABLE: tracks", false, false, false, false},
        {"UNIQUE constraint failed: users.id", false, false, false, false},
    };
    for (const auto& c : cases) {
        const zapp::DbErrorKind k = zapp::classifyDbError(QString::fromUtf8(c.message));
        EXPECT_EQ(k.damage, c.damage) << c.message;
        EXPECT_EQ(k.lockOnly, c.lockOnly) << c.message;
        EXPECT_EQ(k.missingField, c.missingField) << c.message;
        EXPECT_EQ(k.malformed, c.malformed) << c.message;
    }
}

// The dump ends the way the shell ends one it could not read to the end, with a ROLLBACK that
// would throw away every row loaded before it. loadableDump turns that last line into COMMIT and
// puts the encoding first, since SQLite accepts an encoding only before the database has been
// created.
TEST(DbDump, ACutShortDumpCommitsWhatItReadAndRowsAreCountedPerTable)
{
    const QString dump = "PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\nCREATE TABLE tracks (id, title);\n"
                         "INSERT INTO tracks VALUES(1,'a');\nINSERT INTO tracks VALUES(2,'INSERT INTO tracks VALUES(');\n"
                         "INSERT INTO \"tracks\" VALUES(3,'c');\nINSERT INTO playlist VALUES(1,'p');\n"
                         "ROLLBACK; -- due to errors\n";
    // Rows 1, 2 and 3 count, the last with its table name in quotes. The INSERT text inside the
    // value of row 2 is data and must not make it four.
    EXPECT_EQ(zapp::dumpRowCount(dump, "tracks"), 3);
    EXPECT_EQ(zapp::dumpRowCount(dump, "playlist"), 1);
    const QString load = zapp::loadableDump(dump);
    EXPECT_TRUE(load.startsWith("PRAGMA encoding='UTF-16';\n"));
    EXPECT_TRUE(load.endsWith("VALUES(1,'p');\nCOMMIT;\n")) << load.toStdString();
    // A ROLLBACK inside a value must stay as it is, so a complete dump changes only by the line
    // put in front.
    const QString whole = "BEGIN TRANSACTION;\nINSERT INTO tracks VALUES(1,'ROLLBACK;');\nCOMMIT;\n";
    EXPECT_EQ(zapp::loadableDump(whole), "PRAGMA encoding='UTF-16';\n" + whole);
}

// The steps that would restart, rebuild or restore are replaced by hooks that write their names
// into actions in the order of the calls. The tests then compare that list with the counter
// "crashed" in the settings, which decides how far the handler goes.
class DbErrorTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        App->health.restart = [this](bool halt) {
            actions << (halt ? "halt" : "restart");
            // Once a call has come from another thread the flag stays false, so a later call on
            // the main thread cannot hide it.
            onMain = onMain && QThread::currentThread() == qApp->thread();
        };
        App->health.repairTracks = [this] { actions << "repair"; };
        App->health.restoreTracks = [this] {
            actions << "restore";
            return restoreWorks;
        };
        App->health.bugsBadgeInc = [this](const QString& m) { badges << m; };
    }
    // The error as the connection reports it: through its hook, and thrown on.
    void fail(const QString& message)
    {
        App->FDConnectionTracksError(zsys::SqlError(message, 1));
    }
    int crashed() const { return App->Ini->readInteger("db", "crashed", 0); }

    QStringList actions, badges;
    // The restore hook returns this value, which lets a test play a restore that finds no copy.
    bool restoreWorks = true;
    bool onMain = true;
};

TEST_F(DbErrorTest, AStartThatOpensTheDatabasesResetsTheCounter)
{
    EXPECT_EQ(crashed(), 0);
    // The counter is set before the stop, so the zero read afterwards can only come from the new
    // start.
    App->Ini->writeInteger("db", "crashed", 3);
    stopApp();
    startApp();
    EXPECT_EQ(crashed(), 0);
}

// The counter before each error picks the step: 0 and 1 restart, 2 and 3 rebuild, 4 restores and
// then restarts. Five errors therefore leave six actions and a counter of 5, while the log shows
// the values from before counting, 0 to 4.
TEST_F(DbErrorTest, FiveMissingTablesRestartTwiceRebuildTwiceThenRestore)
{
    for (int i = 0; i < 5; ++i)
        fail("no such table: tracks");
    EXPECT_EQ(actions, (QStringList{"restart", "restart", "repair", "repair", "restore", "restart"}));
    EXPECT_EQ(crashed(), 5);
    const QString log = logText();
    for (int n = 0; n < 5; ++n)
        EXPECT_TRUE(log.contains(QString("FDConnectionTracksError: Автоперезапуск. crashed=%1").arg(n))) << n;
    EXPECT_EQ(badges.size(), 5);
    EXPECT_TRUE(App->Ini->readBool("main", "need2sendCrashLog", false));
}

// The counter climbs to 5 as it does for a missing table, but a held lock says nothing against the
// file, so the stages at 2, 3 and 4 are not entered and each error gives a plain restart.
TEST_F(DbErrorTest, ALockHeldTooLongRestartsButNeverRebuildsOrRestores)
{
    for (int i = 0; i < 5; ++i)
        fail("database is locked");
    EXPECT_EQ(actions, QStringList(5, "restart"));
    EXPECT_EQ(crashed(), 5);
}

// Only the errors that count as damage move the counter: a disk error at 1 restarts and leaves 2.
// A missing field restarts and a malformed image rebuilds, both without counting. An unknown table
// is logged and shown on the badge, but no action follows.
TEST_F(DbErrorTest, EachKindOfTextSetsOffItsOwnSteps)
{
    const struct {
        const char* message;
        int crashedBefore;
        QStringList actions;
        int crashedAfter;
        const char* logLine;
    } cases[] = {
        {"no such table: trax", 0, {}, 0, "DB error: no such table: trax, "},
        {"Field 'title' not found", 0, {"restart"}, 0, "АВТОПЕРЕЗАПУСК 102"},
        {"database disk image is malformed", 0, {"repair"}, 0, "DB error: database disk image is malformed"},
        {"disk I/O error", 1, {"restart"}, 2, "crashed=1"},
        // A missing table that also reads as damage at count 2 rebuilds once, not twice.
        {"no such table: tracks; database disk image is malformed", 2, {"repair"}, 3, "crashed=2"},
    };
    for (const auto& c : cases) {
        actions.clear();
        badges.clear();
        // The counter is set for each case, so the stage reached does not depend on the cases
        // before it.
        App->Ini->writeInteger("db", "crashed", c.crashedBefore);
        fail(QString::fromUtf8(c.message));
        EXPECT_EQ(actions, c.actions) << c.message;
        EXPECT_EQ(crashed(), c.crashedAfter) << c.message;
        EXPECT_EQ(badges, QStringList{QString::fromUtf8(c.message)}) << c.message;
        EXPECT_TRUE(logText().contains(QString::fromUtf8(c.logLine))) << c.message;
    }
    EXPECT_TRUE(logText().contains("lastDBaction: "));
}

TEST_F(DbErrorTest, ARestoreThatFindsNothingSaysSo)
{
    restoreWorks = false;
    QStringList splash;
    QObject::connect(App, &TApp::splashLine, [&](const QString& s, bool) { splash << s; });
    // A counter of 4 leads straight to the restore stage. As the hook returns false no restart
    // follows, and the two splash lines tell the user why.
    App->Ini->writeInteger("db", "crashed", 4);
    fail("no such table: playlist");
    EXPECT_EQ(actions, QStringList{"restore"});
    EXPECT_TRUE(splash.contains("Восстановление из бэкапа невозможно"));
    EXPECT_TRUE(splash.contains("Фатальная ошибка DB! no such table: playlist"));
}

// The error must reach the caller on its own thread as an exception, and the handler on the main
// thread. The main thread therefore has to run its event loop, which waitFor does, before an
// action can be seen.
TEST_F(DbErrorTest, TheSecondConnectionsErrorOnAPoolThreadIsHandledOnTheMainThread)
{
    std::string thrown;
    QThreadPool::globalInstance()->start([&] {
        // The exception is caught inside the task, because one that escaped from a pool thread
        // would end the process.
        try {
            App->FDConnectionTracks2.query("select * from nowhere").exec();
        } catch (const zsys::SqlError& e) {
            thrown = e.what();
        }
    });
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(thrown, "no such table: nowhere");
    ASSERT_TRUE(waitFor([this] { return !actions.isEmpty(); }));
    EXPECT_EQ(actions, QStringList{"restart"});
    // The flag starts as true and means something only because the wait above has shown that the
    // hook ran.
    EXPECT_TRUE(onMain);
}

// The text thrown for an unknown column has the form that classifyDbError takes for a missing
// field. The restart is already recorded when the exception arrives, so no wait is needed here.
TEST_F(DbErrorTest, AMissingFieldOfARowIsReportedInTheFormTheHandlerKnows)
{
    auto q = App->FDConnectionTracks.query("select id from tracks");
    EXPECT_THROW(
        {
            try {
                q.value("nosuch");
            } catch (const zsys::SqlError& e) {
                EXPECT_STREQ(e.what(), "Field 'nosuch' not found");
                // Thrown on so that the EXPECT_THROW around the block still sees it after the text
                // has been compared.
                throw;
            }
        },
        zsys::SqlError);
    EXPECT_EQ(actions, QStringList{"restart"});
    // Other connections have no such hook.
    EXPECT_THROW(App->FDConnectionLog.query("select * from nowhere"), zsys::SqlError);
    EXPECT_EQ(actions.size(), 1);
}

}  // namespace
