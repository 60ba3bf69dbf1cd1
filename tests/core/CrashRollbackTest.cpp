#include "support/AppFixture.h"

#include <QFile>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A process dies in the middle of a big update: its journal must bring the rows back.
class CrashRollbackTest : public AppFixture {};

TEST_F(CrashRollbackTest, JournalLeftByACrashRollsTheHalfDoneUpdateBack)
{
    {
        zsys::SqlTransaction t(App->FDConnectionTracks);
        auto q = App->FDConnectionTracks.query("insert into tracks (title) values (?)");
        for (int i = 0; i < 20000; ++i) {
            q.bind(1, QString("song %1").arg(i));
            q.exec();
            q.reset();
        }
        t.commit();
    }
    stopApp();

    const QString db = folder.file("tracks.sdb");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A small cache makes SQLite write changed pages into the file before the commit.
        zsys::SqliteDb conn;
        conn.open(db);
        conn.exec("PRAGMA cache_size=10");
        conn.exec("BEGIN");
        conn.exec("update tracks set title='half-updated'");
        ::_exit(0);  // no commit, no close: as a crash leaves it
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(QFile::exists(db + "-journal"));

    startApp();
    ASSERT_FALSE(App->stopMe);
    EXPECT_EQ(App->FDConnectionTracks.scalar("select count(*) from tracks where title='half-updated'").toInt(), 0);
    EXPECT_EQ(App->FDConnectionTracks.scalar("select count(*) from tracks").toInt(), 20000);
    EXPECT_FALSE(QFile::exists(db + "-journal"));
    EXPECT_TRUE(logText().contains("обнаружен " + db + "-journal"));
}

}  // namespace
