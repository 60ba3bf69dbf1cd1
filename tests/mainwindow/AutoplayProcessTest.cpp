// The program itself started with "/autoplay" on a folder whose playlist holds playable rows.
#include "platform/sys/Clock.h"
#include "platform/sys/Sqlite.h"
#include "support/ProgramProcess.h"
#include "support/QtPrinters.h"
#include "support/TempProgramFolder.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// Runs the real binary in a temporary folder. The test shares no memory with that process, so it
// judges the run by the log files and the databases left in the folder.
class AutoplayProcessTest : public ::testing::Test {
protected:
    QString exe = QStringLiteral(ZRV_BIN_DIR "/zorvane");

    std::unique_ptr<QProcess> start(const QStringList& args) { return programs.start(folder.path(), args); }
    static void terminate(QProcess& p) { ProgramProcesses::terminate(p); }
    // Joins the log files in name order. They are read afresh on each call, because the running
    // program keeps adding to them.
    QString logText() const
    {
        const QString dir = folder.path() + "Logs/";
        QString all;
        for (const QString& name : QDir(dir).entryList({"*.log"}, QDir::Files, QDir::Name))
            all += TempProgramFolder::readText(dir + name);
        return all;
    }
    bool waitForLog(const QString& text, int ms = kHungMs)
    {
        // qWaitFor keeps the event loop turning between the looks at the log and gives up after ms
        // milliseconds.
        return QTest::qWaitFor([&] { return logText().contains(text); }, ms);
    }

    TempProgramFolder folder;
    // Built from folder, so it must be declared after it. Members are destroyed in reverse order,
    // which means the folder outlives this object.
    ProgramProcesses programs{folder};
};

TEST_F(AutoplayProcessTest, PlaysThePlaylistOneRowAfterAnother)
{
    // QProcess::execute returns a negative code when the program cannot be started, so a missing
    // sox skips the test instead of failing it.
    if (QProcess::execute("sox", {"--version"}) != 0)
        GTEST_SKIP() << "no sox";
    ASSERT_TRUE(QFileInfo::exists(exe));
    // A first start creates the databases.
    {
        auto p = start({});
        ASSERT_TRUE(waitForLog("Здравствуйте!"));
        // The first run is ended before the test adds its own rows to the database.
        terminate(*p);
    }
    const QStringList titles{"Первая", "Вторая", "Третья"};
    {
        // The connection lives only in this block, so it is gone before the program starts again.
        zsys::SqliteDb db;
        db.open(folder.file("tracks.sdb"));
        // A library with a row in it: an empty one is given the demo tracks, whose jingles the
        // keeper would put between these rows.
        db.exec("insert into tracks (title,filename,hidden) values ('Скрытый','none',1)");
        const double now = zsys::toDays(QDateTime::currentDateTime());
        for (int i = 0; i < titles.size(); ++i) {
            const QString file = folder.file(QString("t%1.mp3").arg(i));
            // Three-second sine tones at 300, 500 and 700 Hz, at half volume.
            ASSERT_EQ(QProcess::execute("sox", {"-n", "-r", "44100", "-c", "2", file, "synth", "3", "sine",
                                                QString::number(300 + 200 * i), "vol", "0.5"}),
                      0);
            auto q = db.query("insert into playlist (title,filename,startdatetime,duration,fadeOutPos) "
                              "values (:T,:F,:S,30,2)");
            q.bind(":T", titles[i]);
            q.bind(":F", file);
            // Starts are 10, 12 and 14 s from now. The 2 s step equals the stored fade-out
            // position, and a 3 s tone still sounds when the next one begins, which gives the mix
            // looked for in the log below.
            q.bind(":S", now + (10 + 2 * i) * zsys::kSecond);
            q.exec();
        }
    }
    auto p = start({"/autoplay"});
    // The third start comes last, so once its line is there the lines of the first two can be
    // checked without more waiting.
    ASSERT_TRUE(waitForLog("PlayButtonClick: запуск[1] " + folder.file("t2.mp3"))) << logText().toStdString();
    const QString log = logText();
    EXPECT_TRUE(log.contains("PLAYNEXT1Click - /autoplay"));
    // The number in brackets alternates between starts: 1 for the first row, 2 for the second, and
    // 1 again for the third.
    EXPECT_TRUE(log.contains("PlayButtonClick: запуск[1] " + folder.file("t0.mp3") + " | \r\n"));
    EXPECT_TRUE(log.contains("PlayButtonClick: запуск[2] " + folder.file("t1.mp3") + " | \r\n"));
    EXPECT_TRUE(log.contains("threeHzTimer: xfade MIX!"));
    // Reads the titles aired so far, in the order they were written. On an SQL error it returns
    // what it has got, possibly nothing, and the wait below calls it again.
    const auto aired = [this] {
        QStringList titles;
        try {
            zsys::SqliteDb logDb;
            logDb.open(folder.file("log.sdb"));
            auto q = logDb.query("select title from airlog order by rowid");
            while (q.next())
                titles << q.text("title");
        } catch (const zsys::SqlError&) {
            // busy with the program's own write: asked again
        }
        return titles;
    };
    // The last start's row reaches the air log a moment after its log line.
    QTest::qWaitFor([&] { return aired().size() >= titles.size(); }, kHungMs);
    terminate(*p);
    // Read once more after the program has ended, and compared whole: a missing, repeated or
    // swapped row fails.
    EXPECT_EQ(aired(), titles);
}

}  // namespace
