/*
 * Checks how a Windows-style task is turned into systemd units, and how tasks are listed and
 * deleted, without a real service manager. FakeManager stands behind UserUnits, records each
 * command and can refuse some, while the unit files are really written to a temporary folder and
 * read back. The station folder in ZORVANE_DIR takes part in the unit names, so tests with two
 * stations switch it between calls. The clock is fixed, which makes the expected timer texts
 * exact. The last test hands the generated files to systemd-analyze.
 */
#include "platform/relaunch/WinTask.h"
#include "platform/sys/Clock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// A file that cannot be opened reads as an empty string, so a missing unit shows up as a failed
// comparison.
QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A service manager that answers as told and remembers what it was asked.
class FakeManager {
public:
    zrelaunch::Runner runner()
    {
        // The function keeps a pointer to this object, which has to outlive the units using it;
        // the fixture declares the manager before them for that reason.
        return [this](const QStringList& args, int) {
            calls << args.join(' ');
            zrelaunch::RunResult r;
            r.started = running;
            r.exitCode = 0;
            if (!running)
                r.err = "Failed to connect to bus";
            // Just the next failEnables "enable" commands are refused; other commands succeed
            // while the manager is running.
            if (args.value(0) == "enable" && failEnables > 0) {
                --failEnables;
                r.exitCode = 1;
                r.err = "Job failed";
            }
            return r;
        };
    }
    QStringList calls;
    bool running = true;
    int failEnables = 0;
};

const QString kName = "Зорвейн радиовахтёр";

class WinTaskFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A space and a percent sign in the folder test the quoting: % must be written as %% in a
        // unit file.
        qputenv("ZORVANE_DIR", "/srv/radio 100%/");
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM"})
            saved_.append(qMakePair(QByteArray(v), qgetenv(v))), qunsetenv(v);
        // With the four display variables cleared and this one set, the service has exactly one
        // display line, whatever the machine running the test uses.
        qputenv("DISPLAY", ":0");
        units = std::make_shared<zrelaunch::UserUnits>(manager.runner(), dir.path());
        // Half a minute past the hour shows the rounding up to whole minutes in the timer.
        zsys::Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(12, 0, 30)));
    }
    void TearDown() override
    {
        qunsetenv("ZORVANE_DIR");
        // qgetenv gives a null array for a variable that was not set, so it is unset again here
        // and not left behind as an empty one.
        for (const auto& [name, value] : saved_)
            value.isNull() ? qunsetenv(name.constData()) : qputenv(name.constData(), value);
        // The fixed time holds for the whole process and would carry over into later tests.
        zsys::Clock::useSystem();
    }
    std::unique_ptr<TWinTask> relaunchTask(const QString& exec = "/opt/zorvane/zorvane")
    {
        auto task = std::make_unique<TWinTask>();
        task->Author = "radio";
        task->Description = "Перезапускает программу";
        task->LogonType = ltToken;
        task->RunIfMissed = true;
        task->WakeToRun = true;
        task->NewAction(taExec)->setExecPath(exec);
        const double now = zsys::Clock::nowDays();
        // 1/45 of a day is 32 minutes: the starts are 12:00:30 and 12:32:30, which become 12:01
        // and 12:33 in the timer.
        for (int i = 0; i < 2; ++i)
            task->NewTrigger(ttDaily)->setStartTime(now + i / 45.0);
        task->NewTrigger(ttBoot);
        return task;
    }
    std::unique_ptr<TWinTaskScheduler> connect()
    {
        std::unique_ptr<TWinTaskScheduler> s;
        EXPECT_EQ(InitWinTaskScheduler(s, units), 0);
        return s;
    }
    // The name is worked out at each call, so the path follows the station that ZORVANE_DIR names
    // at that moment.
    QString unitPath(const QString& ext) const { return units->unitFolder() + TWinTaskFolder::unitNameFor(kName) + ext; }

    QTemporaryDir dir;
    FakeManager manager;
    std::shared_ptr<zrelaunch::UserUnits> units;
    QList<QPair<QByteArray, QByteArray>> saved_;
};

TEST_F(WinTaskFolderTest, NoManagerMeansTheServiceIsNotRunning)
{
    manager.running = false;
    std::unique_ptr<TWinTaskScheduler> s;
    EXPECT_EQ(InitWinTaskScheduler(s, units), SCHED_E_SERVICE_NOT_RUNNING);
    EXPECT_EQ(s, nullptr);
}

TEST_F(WinTaskFolderTest, TheRelaunchTaskBecomesAServiceATimerAndAnAutostartEntry)
{
    auto s = connect();
    auto task = relaunchTask();
    // A result of 0 or more is the task's index in the folder; errors are negative.
    EXPECT_EQ(s->TaskFolder()->RegisterTask(kName, *task, "someone", "secret"), 0);
    const QString unit = TWinTaskFolder::unitNameFor(kName);
    // The first recorded call is passed over. The reload has to come before the enable, as the
    // manager must have read the new files before it can start the timer.
    EXPECT_EQ(manager.calls.mid(1), (QStringList{"daemon-reload", "enable --now " + unit + ".timer"}));
    // The boot trigger has no line here; the autostart entry below stands for it.
    EXPECT_EQ(readText(unitPath(".timer")),
              "[Unit]\nDescription=Зорвейн радиовахтёр\n\n[Timer]\n"
              "OnCalendar=*-*-* 12:01:00\nOnCalendar=*-*-* 12:33:00\nAccuracySec=1s\nPersistent=true\nWakeSystem=true\n"
              "Unit=" + unit + ".service\n\n[Install]\nWantedBy=timers.target\n");
    // Only the beginning is compared, up to [X-Zorvane]. systemd ignores sections whose names
    // start with X-, so the program can keep its own data there.
    const QString service = readText(unitPath(".service"));
    EXPECT_TRUE(service.startsWith("[Unit]\nDescription=Зорвейн радиовахтёр\n\n[Service]\nType=simple\nKillMode=process\n"
                                   "Environment=\"ZORVANE_DIR=/srv/radio 100%%/\"\nEnvironment=\"DISPLAY=:0\"\n"
                                   "ExecStart=\"/opt/zorvane/zorvane\"\n\n[X-Zorvane]\n"))
        << service.toStdString();
    // Token logon: neither the user name nor the password is kept anywhere.
    EXPECT_FALSE(service.contains("secret"));
    EXPECT_FALSE(service.contains("someone"));
    EXPECT_EQ(readText(units->autostartFolder() + unit + ".desktop"),
              "[Desktop Entry]\nType=Application\nName=Зорвейн радиовахтёр\nExec=systemctl --user start " + unit +
                  ".service\nNoDisplay=true\n");

    // The listing reads the task back by name, in any case.
    ASSERT_EQ(s->TaskFolder()->IndexOf("зорвейн РАДИОВАХТЁР"), 0);
    // The description and the three triggers come back too, although the service's own lines hold
    // neither.
    const TWinRegisteredTask* listed = s->TaskFolder()->Tasks(0);
    EXPECT_EQ(listed->TaskName(), kName);
    EXPECT_EQ(listed->Definition()->Description, "Перезапускает программу");
    EXPECT_EQ(listed->Definition()->TriggerCount(), 3);
    EXPECT_EQ(listed->Definition()->Actions(0)->ExecPath(), "/opt/zorvane/zorvane");
}

TEST_F(WinTaskFolderTest, TwoStationsKeepTheirOwnTaskAndAnOlderUnitOfOursIsTakenAway)
{
    auto s = connect();
    TWinTaskFolder* folder = s->TaskFolder();
    auto task = relaunchTask();
    ASSERT_EQ(folder->RegisterTask(kName, *task, {}, {}), 0);
    const QString first = TWinTaskFolder::unitNameFor(kName);

    // The second station on the computer: its own unit; switching its autopilot off leaves ours.
    qputenv("ZORVANE_DIR", "/srv/radio2");
    // The same task name gives another unit name, because the station folder has changed in
    // between.
    const QString second = TWinTaskFolder::unitNameFor(kName);
    EXPECT_NE(second, first);
    auto other = relaunchTask("/opt/radio2/zorvane");
    ASSERT_EQ(folder->RegisterTask(kName, *other, {}, {}), 1) << "its own entry is found by the name";
    EXPECT_EQ(folder->TaskCount(), 2);
    // With two tasks of one name in the folder, the lookup has to find the current station's own.
    EXPECT_EQ(folder->Tasks(folder->IndexOf(kName))->Definition()->Actions(0)->ExecPath(), "/opt/radio2/zorvane");
    EXPECT_EQ(folder->DeleteTask(kName), 0u);
    EXPECT_FALSE(QFile::exists(units->unitFolder() + second + ".service"));
    qputenv("ZORVANE_DIR", "/srv/radio 100%/");
    EXPECT_TRUE(QFile::exists(units->unitFolder() + first + ".service"));
    EXPECT_EQ(folder->DeleteTask(kName), 0u);

    // A unit of the older, station-less name: removed by its own station only.
    const QString legacy = units->unitFolder() + TWinTaskFolder::legacyUnitNameFor(kName) + ".service";
    // The old unit is made by registering normally, then giving the service file the station-less
    // name and removing the timer. Its contents still tell whose it is, while its name no longer
    // does.
    ASSERT_EQ(folder->RegisterTask(kName, *task, {}, {}), 0);
    ASSERT_TRUE(QFile::rename(units->unitFolder() + first + ".service", legacy));
    QFile::remove(units->unitFolder() + first + ".timer");
    qputenv("ZORVANE_DIR", "/srv/radio2");
    // From the second station the old unit counts as not found, and the file stays.
    EXPECT_EQ(folder->DeleteTask(kName), uint32_t(kWinTaskNotFound));
    EXPECT_TRUE(QFile::exists(legacy));
    qputenv("ZORVANE_DIR", "/srv/radio 100%/");
    EXPECT_EQ(folder->DeleteTask(kName), 0u);
    EXPECT_FALSE(QFile::exists(legacy));
}

TEST_F(WinTaskFolderTest, DeletingRemovesEveryFileAndAMissingTaskOnlySetsTheError)
{
    auto s = connect();
    TWinTaskFolder* folder = s->TaskFolder();
    EXPECT_EQ(folder->DeleteTask(kName), uint32_t(kWinTaskNotFound));
    EXPECT_FALSE(folder->ErrorMessage().isEmpty());
    auto task = relaunchTask();
    ASSERT_EQ(folder->RegisterTask(kName, *task, {}, {}), 0);
    // Leaves just the commands of the deletion to compare.
    manager.calls.clear();
    EXPECT_EQ(folder->DeleteTask(kName), 0u);
    EXPECT_EQ(folder->ErrorMessage(), "");
    // The timer is disabled while its unit is still known; the reload at the end makes the manager
    // forget the removed files.
    EXPECT_EQ(manager.calls, (QStringList{"disable --now " + TWinTaskFolder::unitNameFor(kName) + ".timer", "daemon-reload"}));
    EXPECT_FALSE(QFile::exists(unitPath(".service")));
    EXPECT_FALSE(QFile::exists(unitPath(".timer")));
    EXPECT_TRUE(QDir(units->autostartFolder()).isEmpty());
    EXPECT_EQ(folder->TaskCount(), 0);
}

TEST_F(WinTaskFolderTest, ARefusedWakeUpRegistersWithoutItAndSaysSo)
{
    auto s = connect();
    // The first enable is refused and the next succeeds, so the task is registered on a second try
    // without WakeSystem. The manager's message is kept as a warning and the result is still a
    // success.
    manager.failEnables = 1;
    auto task = relaunchTask();
    EXPECT_EQ(s->TaskFolder()->RegisterTask(kName, *task, {}, {}), 0);
    EXPECT_FALSE(readText(unitPath(".timer")).contains("WakeSystem"));
    EXPECT_TRUE(s->TaskFolder()->Warning().contains("Job failed"));
}

TEST_F(WinTaskFolderTest, TasksSystemdCannotExpressFailWithAMessage)
{
    auto s = connect();
    // Each change is made to a task that registers well in the other tests, so the refusal comes
    // from that change alone.
    const struct {
        const char* name;
        std::function<void(TWinTask&)> change;
    } cases[] = {
        {"event", [](TWinTask& t) { t.NewTrigger(ttEvent); }},
        {"idle", [](TWinTask& t) { t.NewTrigger(ttIdle); }},
        {"session", [](TWinTask& t) { t.NewTrigger(ttSessionStateChange); }},
        {"custom", [](TWinTask& t) { t.NewTrigger(ttCustom); }},
        {"quote in path", [](TWinTask& t) { t.Actions(0)->setExecPath("/opt/a\"b/zorvane"); }},
        {"mail action", [](TWinTask& t) { t.NewAction(taMail); }},
    };
    for (const auto& c : cases) {
        auto task = relaunchTask();
        c.change(*task);
        EXPECT_LT(s->TaskFolder()->RegisterTask(kName, *task, {}, {}), 0) << c.name;
        EXPECT_FALSE(s->TaskFolder()->ErrorMessage().isEmpty()) << c.name;
        // A refused task must not leave a service file behind.
        EXPECT_FALSE(QFile::exists(unitPath(".service"))) << c.name;
    }
}

TEST_F(WinTaskFolderTest, CalendarKindsBecomeOnCalendarLines)
{
    const double start = zsys::toDays(QDateTime(QDate(2026, 3, 5), QTime(7, 30)));
    // The masks count from bit 0. Days of the week start at Sunday, so 2 | 64 is Monday and
    // Saturday. In 1 | 4 bits 0 and 2 are set: days 1 and 3, or January and March. The top bit of
    // the day mask means the last day of the month, written ~01. Week 2 covers days 8 to 14.
    const struct {
        TWinTaskTriggerType type;
        std::function<void(TWinTaskTrigger&)> set;
        const char* calendar;
    } cases[] = {
        {ttTime, [](TWinTaskTrigger&) {}, "OnCalendar=2026-03-05 07:30:00\n"},
        {ttWeekly, [](TWinTaskTrigger& t) { t.setDaysOfWeek(2 | 64); }, "OnCalendar=Mon,Sat *-*-* 07:30:00\n"},
        {ttMonthly, [](TWinTaskTrigger& t) { t.setDaysOfMonth(1 | 4); t.setMonthsOfYear(1 | 4); },
         "OnCalendar=*-01,03-1,3 07:30:00\n"},
        {ttMonthly, [](TWinTaskTrigger& t) { t.setDaysOfMonth(0x80000000u); }, "OnCalendar=*-*~01 07:30:00\n"},
        {ttMonthlyDow, [](TWinTaskTrigger& t) { t.setDaysOfWeek(2); t.setWeeksOfMonth(2); },
         "OnCalendar=Mon *-*-08..14 07:30:00\n"},
    };
    for (const auto& c : cases) {
        TWinTask task;
        task.NewAction(taExec)->setExecPath("/bin/true");
        TWinTaskTrigger* t = task.NewTrigger(c.type);
        t->setStartTime(start);
        c.set(*t);
        QString error;
        // This only builds the texts; no manager is asked and no file is written.
        const auto files = TWinTaskFolder::unitFiles("t", "u", task, &error);
        EXPECT_TRUE(QString::fromUtf8(files.timer).contains(c.calendar)) << files.timer.toStdString() << error.toStdString();
    }
}

TEST_F(WinTaskFolderTest, SystemdAcceptsTheUnitFilesWithoutAWarning)
{
    if (QStandardPaths::findExecutable("systemd-analyze").isEmpty())
        GTEST_SKIP() << "systemd-analyze is not installed";
    // The program has to exist, because systemd-analyze also checks the path in ExecStart.
    auto task = relaunchTask("/bin/true");
    QString error;
    const auto files = TWinTaskFolder::unitFiles(kName, "zrvtask-verify", *task, &error);
    // The file names must match the unit name passed above, since the timer refers to its service
    // by that name.
    ASSERT_TRUE(zrelaunch::UserUnits::writeFile(dir.filePath("zrvtask-verify.service"), files.service, &error));
    ASSERT_TRUE(zrelaunch::UserUnits::writeFile(dir.filePath("zrvtask-verify.timer"), files.timer, &error));
    const zrelaunch::RunResult r = zrelaunch::runProgram(
        "systemd-analyze", {"verify", "--man=no", dir.filePath("zrvtask-verify.service"), dir.filePath("zrvtask-verify.timer")}, 20000);
    EXPECT_TRUE(r.ok()) << r.err.toStdString();
    // systemd-analyze can print a warning and still exit with 0, so its error output has to be
    // empty as well.
    EXPECT_EQ(r.err, "");
}

}  // namespace
