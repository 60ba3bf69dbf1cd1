/*
 * Checks how the program starts and ends, first inside the test process and then as real
 * processes. The in-process tests look at the folders, settings and log of the global App once it
 * reports that it is ready. Two of them put plain files in the way of the folders a start needs,
 * to see it fall back or give up. The process tests run the executable on temporary station
 * folders and follow it from outside through its log, ini file and databases. They wait for a log
 * line before they kill, signal or start anything further, since the log tells them how far a
 * process has come.
 */
#include "support/AppFixture.h"
#include "support/ProgramProcess.h"
#include "core/WaveCache.h"
#include "platform/sys/Sqlite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The two sources follow different rules. A folder on the path named Debug is enough, while
// parameters are searched for the lower-case text: DEBUG does not count, /nodebugger does because
// debug stands inside it. One hit among several parameters suffices, as /autoplay with debug
// shows.
TEST(DebugMode, FromTheFolderInAnyCaseOrALowerCaseParameter)
{
    const struct {
        const char* folder;
        QStringList params;
        bool debug;
    } cases[] = {
        {"/opt/zorvane/", {}, false},
        {"/home/dj/Debug/zorvane/", {}, true},
        {"/opt/zorvane/", {"DEBUG"}, false},
        {"/opt/zorvane/", {"/nodebugger"}, true},
        {"/opt/zorvane/", {"/autoplay", "debug"}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TApp::isDebugMode(c.folder, c.params), c.debug) << c.folder << " " << c.params.join(' ').toStdString();
}

class StartupTest : public AppFixture {};

// Follows one whole run: wait for the core, check what the start left in App, its settings and its
// log, then stop it and look at what remains on disk.
TEST_F(StartupTest, CoreBecomesReadyAndClearsTheMarkerAtShutdown)
{
    // The core becomes ready some time after the fixture has begun the start, so the checks below
    // would otherwise look at a half-made App.
    ASSERT_TRUE(waitFor([] { return App->inited.load(); }));
    EXPECT_FALSE(App->stopMe);
    EXPECT_EQ(App->ZorvanePath, folder.path());
    EXPECT_TRUE(App->docsDirectory.endsWith("/Documents/Zorvane/"));
    // The temporary files go to a folder of this station alone in the temporary folder it was given.
    EXPECT_EQ(App->tempDirectory, zorvaneTempFolder(folder.path()));
    EXPECT_TRUE(App->tempDirectory.startsWith(folder.root() + "/tmp/Zorvane-"));
    // The mask covers the group bits (0x0070) and the bits for others (0x0007) of Qt's permission
    // flags. A single one of them, such as read for the group (0x0040), fails the check.
    EXPECT_EQ(QFileInfo(App->tempDirectory).permissions() & 0x0077, 0) << "owner only";
    // The name has to depend on the program folder, or two stations of one user would share their
    // temporary files.
    EXPECT_NE(zorvaneTempFolder(folder.path()), zorvaneTempFolder(folder.root() + "/other/"));
    // Without TEMP the wave cache must still arrive at the folder App uses, so its answer cannot
    // hang on that variable.
    qunsetenv("TEMP");
    EXPECT_EQ(zwave::waveCacheFolder() + '/', App->tempDirectory);
    // The defaults passed here are the opposite of what is expected, so a missing key fails just
    // as a wrong value does.
    EXPECT_TRUE(App->Ini->readBool("main", "working", false));
    EXPECT_FALSE(App->Ini->readBool("air", "dtmfPreview", true));
    EXPECT_TRUE(App->Ini->valueExists("ui", "showNotifications"));
    EXPECT_TRUE(App->JvThreadTimer100.isActive());

    const QString log = logText();
    for (const char* line : {"Splash: -> Открытие баз данных", "Splash: -> Старт сетевого модуля",
                             "Splash: -> Настройка звука", "Splash: -> Настройка цифрового диктора и спецэффектов"})
        EXPECT_TRUE(log.contains(line)) << line;
    // indexOf gives -1 for a missing line, which would pass as the earlier one; the loop above has
    // already reported that case.
    EXPECT_LT(log.indexOf("Старт сетевого модуля"), log.indexOf("Настройка звука"));

    const QString ini = folder.file("zorvane.ini");
    stopApp();
    // A new IniFile shows what the shutdown left on disk. The default of true means that false
    // must really have been written.
    zsys::IniFile after(ini);
    EXPECT_FALSE(after.readBool("main", "working", true));
    EXPECT_TRUE(TempProgramFolder::readText(folder.file("Logs/05_03_2026.log")).contains(": До свидания\r\n"));
}

TEST_F(StartupTest, ExistingNotificationSettingIsLeftAlone)
{
    // The app the fixture started is stopped first, so that the setting is in the file before the
    // start under test reads it.
    stopApp();
    zsys::IniFile(folder.file("zorvane.ini")).writeBool("ui", "showNotifications", true);
    startApp();
    ASSERT_TRUE(waitFor([] { return App->inited.load(); }));
    EXPECT_TRUE(App->Ini->readBool("ui", "showNotifications", false));
}

// Documents and the temporary folder cannot be used: plain files stand where they must go.
class BlockedWorkingFoldersTest : public AppFixture {
protected:
    // Has to run before the app looks for its folders. A plain file under the wanted name makes it
    // impossible to create a folder there, whatever rights the user has.
    void prepareFolder() override
    {
        // Only the parent is made as a folder; the Zorvane entry in it becomes one of the blocking
        // files.
        QDir().mkpath(folder.root() + "/home/Documents");
        // The result ends in a slash, which is cut off below because a plain file cannot be opened
        // under such a name.
        const QString temp = zorvaneTempFolder(folder.path());
        for (const QString& f : {folder.root() + "/home/Documents/Zorvane", temp.left(temp.size() - 1)}) {
            QFile file(f);
            file.open(QIODevice::WriteOnly);
        }
    }
};

// Neither blocked folder may stop the start: documents move to backup/ and temporary files to
// temp/, both inside the program folder, and the core still becomes ready.
TEST_F(BlockedWorkingFoldersTest, FallsBackToOwnFoldersAndStartsAnyway)
{
    EXPECT_FALSE(App->stopMe);
    EXPECT_EQ(App->docsDirectory, folder.file("backup/"));
    EXPECT_EQ(App->tempDirectory, folder.file("temp/"));
    EXPECT_TRUE(QDir(folder.file("temp")).exists());
    EXPECT_TRUE(waitFor([] { return App->inited.load(); }));
}

// Builds the modules by hand instead of using AppFixture, because here the start is meant to fail.
TEST(UnwritableProgramFolder, AbandonsTheStart)
{
    TempProgramFolder folder;
    QFile blocker(folder.root() + "/blocker");
    blocker.open(QIODevice::WriteOnly);
    blocker.close();
    // A path below a plain file can never become a folder, so the program folder cannot be created
    // even with full rights.
    qputenv("ZORVANE_DIR", (folder.root() + "/blocker/prog").toUtf8());
    WebDataModule = new TWebDataModule();
    App = new TApp();
    App->DataModuleCreate();
    // An abandoned start shows in three ways: stopMe is set, the core never became ready, and
    // there is no settings object. Code that runs after such a start must not count on Ini.
    EXPECT_TRUE(App->stopMe);
    EXPECT_FALSE(App->inited);
    EXPECT_FALSE(App->Ini);
    // The shutdown has to cope with a start that stopped halfway. The globals are cleared after
    // the deletes so that no later test in this process meets a dangling pointer.
    App->DataModuleDestroy();
    delete App;
    App = nullptr;
    delete WebDataModule;
    WebDataModule = nullptr;
}

// The program itself, as two processes.
class ProgramProcessTest : public ::testing::Test {
protected:
    std::unique_ptr<QProcess> start(const QString& dir, const QStringList& args = {}) { return programs.start(dir, args); }
    static void terminate(QProcess& p) { ProgramProcesses::terminate(p); }
    // Polls about every 50 ms until cond holds or ms have passed. cond may run many times, so it
    // must be repeatable.
    static bool waitUntil(const std::function<bool()>& cond, int ms = kHungMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (cond())
                return true;
            QThread::msleep(50);
        }
        // Asked once more after the deadline, so a condition that came true during the last sleep
        // still counts. With ms = 0 this is the only check.
        return cond();
    }
    static bool waitForFileText(const QString& path, const QString& text, int ms = kHungMs)
    {
        return waitUntil([&] { return TempProgramFolder::readText(path).contains(text); }, ms);
    }
    // Takes the date one second ahead of now: at 23:59:59 it already names the next day's file.
    QString todaysLog(const QString& dir) const
    {
        return dir + "Logs/" + QDateTime::currentDateTime().addSecs(1).toString("dd_MM_yyyy") + ".log";
    }

    // The order of these two matters: programs is built from folder, and members are destroyed in
    // reverse, so programs goes while folder still exists.
    TempProgramFolder folder;
    ProgramProcesses programs{folder};
};

// A start on a folder already in use ends by itself with code 0 and leaves the first process
// running, while a start on another folder stays up beside it.
TEST_F(ProgramProcessTest, SecondStartRaisesTheFirstAndEnds)
{
    auto first = start(folder.path());
    // The second start must meet a first one that is already up; started together, either could
    // win.
    ASSERT_TRUE(waitForFileText(todaysLog(folder.path()), "Здравствуйте!"));

    QElapsedTimer t;
    t.start();
    auto second = start(folder.path());
    ASSERT_TRUE(second->waitForFinished(kHungMs));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);

    // Another program folder is another station: it runs side by side.
    const QString other = folder.root() + "/other/";
    QDir().mkpath(other);
    auto third = start(other);
    EXPECT_TRUE(waitForFileText(todaysLog(other), "Здравствуйте!"));
    EXPECT_EQ(third->state(), QProcess::Running);

    terminate(*third);
    terminate(*first);
    // After a requested end the process must have left through its normal exit, which also clears
    // the working flag and writes the farewell.
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit) << TempProgramFolder::readText(todaysLog(folder.path())).toStdString();
    zsys::IniFile ini(folder.file("zorvane.ini"));
    EXPECT_FALSE(ini.readBool("main", "working", true));
    EXPECT_TRUE(TempProgramFolder::readText(todaysLog(folder.path())).contains("До свидания"));
}

// A killed process cannot tidy up, so the flag it leaves in the ini file is what the next start
// has to notice. That start then logs the last autopilot state and writes the playlist to a file
// of its own.
TEST_F(ProgramProcessTest, KilledRunIsDetectedAndItsPlaylistDumped)
{
    auto first = start(folder.path());
    // The window has applied its autopilot setting (and handed the relaunch task to its worker):
    // from here on the setting is the test's.
    ASSERT_TRUE(waitForFileText(todaysLog(folder.path()), "SetWindowsSchedule"));
    {
        // The block closes the test's connection before the process is killed. Start times are
        // days with a fraction: .5 is 12:00 and .6 is 14.4 hours, or 14:24, as the dump shows
        // below.
        zsys::SqliteDb db;
        db.open(folder.file("tracks.sdb"));
        db.exec("insert into playlist (title, startdatetime, protected) values ('Песня один', 46000.5, 10)");
        db.exec("insert into playlist (title, startdatetime, protected) values ('Песня два', 46000.6, 0)");
    }
    zsys::IniFile(folder.file("zorvane.ini")).writeBool("air", "autopilot", true);
    first->kill();
    ASSERT_TRUE(first->waitForFinished(kHungMs));
    // Proves the premise for the second start: the kill left working at true.
    EXPECT_TRUE(zsys::IniFile(folder.file("zorvane.ini")).readBool("main", "working", false));

    auto second = start(folder.path());
    // The first run's playlist keeper may have added its far-future marker row after the two rows.
    ASSERT_TRUE(waitForFileText(todaysLog(folder.path()), "dumpPlaylist слито "));
    EXPECT_TRUE(TempProgramFolder::readText(todaysLog(folder.path()))
                    .contains("Обнаружено аварийное завершение предыдущей программы. Последний раз автопилот был ВКЛЮЧЁН"));
    const QStringList dumps = QDir(folder.file("Logs")).entryList({"playlist_dump_*.log"});
    // Exactly one dump is required before dumps[0] is read; an empty list would make that access
    // invalid.
    ASSERT_EQ(dumps.size(), 1);
    const QString dump = TempProgramFolder::readText(folder.file("Logs/") + dumps[0]);
    // Only the start of the dump is compared, as further rows may follow. The row with protected =
    // 10 carries the ### mark, the one with 0 does not.
    EXPECT_TRUE(dump.startsWith("09.12.2025 12:00:00 ### Песня один \r\n09.12.2025 14:24:00 Песня два \r\n")) << dump.toStdString();
    terminate(*second);
}

// Covers both halves of crash reporting: the dying process leaves crash.dump, and the next start
// turns it into log text, removes it and sets the upload flag.
TEST_F(ProgramProcessTest, ACrashBySignalIsLoggedAtTheNextStartAndMarkedForUpload)
{
    auto first = start(folder.path());
    ASSERT_TRUE(waitForFileText(todaysLog(folder.path()), "Здравствуйте!"));
    // At the main thread, whose stack always holds the program's own frames: a signal sent to the
    // process may land on an idle library thread whose stack has none.
    const pid_t pid = pid_t(first->processId());
    ::syscall(SYS_tgkill, pid, pid, SIGSEGV);
    ASSERT_TRUE(first->waitForFinished(kHungMs));
    EXPECT_EQ(first->exitStatus(), QProcess::CrashExit);
    ASSERT_TRUE(QFile::exists(folder.file("Logs/crash.dump")));

    auto second = start(folder.path());
    ASSERT_TRUE(waitForFileText(todaysLog(folder.path()), "Предыдущая программа аварийно завершена"));
    const QString log = TempProgramFolder::readText(todaysLog(folder.path()));
    // Frame 0 has to follow the header line directly, so the stack is part of the same log entry.
    // The next check wants at least one frame from the program's own executable.
    EXPECT_TRUE(log.contains("Предыдущая программа аварийно завершена: сигнал 11 (SIGSEGV)\r\n 0# ")) << log.toStdString();
    EXPECT_TRUE(log.contains("/zorvane+0x")) << log.toStdString();
    // Checked without waiting, so the dump must be gone by the time the log line can be read; the
    // flag below is polled because it comes later.
    EXPECT_FALSE(QFile::exists(folder.file("Logs/crash.dump")));
    // The program writes the flag just after that log line.
    EXPECT_TRUE(waitUntil([this] { return zsys::IniFile(folder.file("zorvane.ini")).readBool("main", "need2sendCrashLog", false); }));
    terminate(*second);
}

// The station folder holds no sounds, so the log must name a beep beside the executable. The
// station must neither complain about missing beeps nor get an mp3 folder of its own.
TEST_F(ProgramProcessTest, AnEmptyStationFolderFindsItsBeepsBesideTheExecutable)
{
    const QString station = folder.root() + "/station/";
    QDir().mkpath(station);
    auto p = start(station);
    ASSERT_TRUE(waitForFileText(todaysLog(station), "Здравствуйте!"));
    // the greeting beep is played (or at least tried) from the files the build put beside the executable
    EXPECT_TRUE(waitForFileText(todaysLog(station), QDir::cleanPath(ZRV_BIN_DIR) + "/mp3/beeps/zdbeep"))
        << TempProgramFolder::readText(todaysLog(station)).toStdString();
    EXPECT_FALSE(TempProgramFolder::readText(todaysLog(station)).contains("zorvaneResource: не найден mp3/beeps"));
    EXPECT_FALSE(QDir(station + "mp3").exists());
    terminate(*p);
}

// A station folder with nothing but its on-air device, started headless as the operator would.
TEST_F(ProgramProcessTest, AnEmptyStationBecomesAWorkingDemoWithoutAskingAnything)
{
    // The expected counts come from the files the build really made, so the test holds for any
    // number of demo songs.
    const QStringList demoSongs =
        QDir(QStringLiteral(ZRV_BIN_DIR "/mp3")).entryList({QStringLiteral("Zorvane - *.mp3")}, QDir::Files);
    if (demoSongs.isEmpty())
        GTEST_SKIP() << "no demo tracks in the build (sox missing)";
    // Every song file gives one row; the jingles, adverts, programmes and specials give 24.
    const int demoRows = int(demoSongs.size()) + 24;
    const QString station = folder.root() + "/station/";
    QDir().mkpath(station);
    {
        // Written in a block of its own so that the file is closed, and its text on disk, before
        // the program starts.
        QFile ini(station + "zorvane.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[audio]\r\noutputDeviceIdx1=0\r\n[main]\r\nlinkPort=1\r\n");
    }
    auto p = start(station);
    const QString log = todaysLog(station);
    // The result is kept and asserted only after the process has been ended and its log read, so a
    // failure can show the whole log.
    const bool made = waitUntil([&] { return TempProgramFolder::readText(log).contains(QStringLiteral("WebDataModule.createDemoTracks %1 added").arg(demoRows)); });
    // The air is generated after the library is made; it has songs once they are measured (in the
    // second run of the first start, or rebuilt after the checks: "Демо-треки проверены").
    const bool songs = waitUntil([&] {
        // Opening a missing database would create it, and the test would then be ahead of the
        // program with an empty file.
        if (!QFileInfo::exists(station + "tracks.sdb"))
            return false;
        try {
            zsys::SqliteDb db;
            db.open(station + "tracks.sdb");
            // All four conditions are needed. The first keeps an empty table from passing the
            // second, which wants no visible, error-free file track left without a duration. The
            // last two want more than 10 songs on the air and an hour jingle on a whole hour.
            return db.scalar("select count(*) from tracks").toInt() > 0 &&
                   db.scalar("select count(*) from tracks where duration=0 and lineIn=0 and volume>0 and error=0 and "
                             "hidden=0").toInt() == 0 &&
                   db.scalar("select count(*) from playlist where type=1 and hidden=0").toInt() > 10 &&
                   db.scalar("select count(*) from playlist where format='ЧАС' and "
                             "abs(startdatetime*24 - round(startdatetime*24)) < 0.5/3600").toInt() >= 1;
        } catch (const zsys::SqlError&) {
            return false;  // the program is writing: asked again
        }
    });
    // Ended before the checks, so that the databases and the log no longer change while they are
    // read.
    terminate(*p);
    EXPECT_TRUE(songs);
    const QString text = TempProgramFolder::readText(log);
    ASSERT_TRUE(made) << text.toStdString();
    EXPECT_TRUE(text.contains("initAllUndoneStuff: пропускаем анкету станции (некому ответить)"));
    EXPECT_FALSE(text.contains("Нет демо-треков"));

    zsys::SqliteDb tracks;
    tracks.open(station + "tracks.sdb");
    const QString folderPrefix = QDir::cleanPath(ZRV_BIN_DIR) + "/mp3/";
    auto count = [&](const QString& sql) { return tracks.scalar(sql).toInt(); };
    // Songs of their own, each from its own file.
    EXPECT_EQ(count("select count(distinct filename) from tracks where type=1"), demoSongs.size());
    EXPECT_EQ(count("select count(*) from tracks where type=1"), demoSongs.size());
    // Catches songs that were all given the same length but allows some to agree: with 8 songs at
    // least 5 different durations are needed.
    EXPECT_GT(count("select count(distinct duration) from tracks where type=1"), demoSongs.size() / 2);
    EXPECT_EQ(count("select count(*) from tracks where format='ОБЪ'"), 6);
    EXPECT_EQ(count("select count(*) from tracks where filename='silence' and protected=1"), 1);
    // deviation is stored in days, so times 86400 it is seconds; 45 seconds is matched within a
    // hundredth because the stored fraction is not exact.
    EXPECT_EQ(count("select count(*) from tracks where format='ЧАС' and title='Джингл часовой длинный' "
                    "and abs(deviation*86400-45)<0.01"), 1);
    // Comparing the first characters takes the folder literally, whereas in LIKE a % or _ in the
    // path would act as a wildcard. One bind fills both places of :P.
    auto q = tracks.query("select count(*) from tracks where substr(filename,1,length(:P))=:P");
    q.bind(":P", folderPrefix);
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), demoRows - 2);  // the line input and the silence have no file
    // The air was generated, with songs and the hour jingle on the whole hour.
    EXPECT_GT(count("select count(*) from playlist where type=1"), 10);
    // Times 24 the start is in hours, and 0.5/3600 of an hour is half a second: 13:00:00.3 counts
    // as the whole hour, 13:00:01 does not.
    EXPECT_GE(count("select count(*) from playlist where format='ЧАС' and "
                    "abs(startdatetime*24 - round(startdatetime*24)) < 0.5/3600"),
              1);

    zsys::SqliteDb schedule;
    schedule.open(station + "schedule.sdb");
    const int hour = schedule.scalar("select id from schedules where title='Часовой джингл (формат ЧАС)'").toInt();
    const int adverts = schedule.scalar("select id from schedules where title='Рекламный блок (формат РЕК)'").toInt();
    // Counts the rules that point at one schedule, bound by the id looked up above.
    auto rules = [&](int id) {
        auto r = schedule.query("select count(*) from sheduler_rulez where scheduleId=:S");
        r.bind(":S", id);
        r.next();
        return r.value(0).toInt();
    };
    EXPECT_EQ(rules(hour), 1);
    EXPECT_EQ(rules(adverts), 28);
    // The id is given out by the database, so the ini entry is compared with the one just read and
    // not with a fixed number.
    EXPECT_TRUE(TempProgramFolder::readText(station + "zorvane.ini").contains(QStringLiteral("formatЧАС=") + QString::number(hour)));
}

}  // namespace
