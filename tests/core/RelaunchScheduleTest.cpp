/*
 * Turns the relaunch schedule on and off through App and looks at what that leaves behind: log
 * lines, a systemd user timer file and the systemctl calls. A worker does the job in the
 * background, so the tests poll for results or let DataModuleDestroy() wait for it.
 */
#include "platform/relaunch/WinTask.h"
#include "support/AppFixture.h"

#include <QFile>
#include <QMutex>

namespace {

class RelaunchScheduleTest : public AppFixture {
protected:
    // The path lies in the fixture's own folder, and the unit name comes from the program's
    // function, so the test does not repeat how a Cyrillic name is turned into a file name.
    QString timerFile() const
    {
        return folder.root() + "/home/.config/systemd/user/" + TWinTaskFolder::unitNameFor("Зорвейн радиовахтёр") + ".timer";
    }
    bool waitForLog(const QString& text) { return waitFor([&] { return logText().contains(text); }); }
};

TEST_F(RelaunchScheduleTest, WithoutAServiceManagerTheErrorIsLoggedAndTheProgramRunsOn)
{
    App->SetWindowsSchedule(true);
    ASSERT_TRUE(waitForLog("SetWindowsSchedule: Error initializing TWinTaskScheduler: 80041315"));
    // The watchdog check still follows the switch.
    EXPECT_TRUE(waitForLog("callWatchdog: запустим сторожа (param=)"));
}

TEST_F(RelaunchScheduleTest, QuickSwitchesEndInTheStateOfTheLastOne)
{
    // Shared pointers keep the list and its mutex alive for as long as App holds the callback,
    // which the worker calls from its own thread.
    auto calls = std::make_shared<QStringList>();
    auto mutex = std::make_shared<QMutex>();
    App->health.systemctl = [calls, mutex](const QStringList& args, int) {
        QMutexLocker lock(mutex.get());
        *calls << args.join(' ');
        zrelaunch::RunResult r;
        r.started = true;
        r.exitCode = 0;
        return r;
    };
    App->SetWindowsSchedule(true);
    ASSERT_TRUE(waitFor([&] { return QFile::exists(timerFile()); }));
    const QString timer = TempProgramFolder::readText(timerFile());
    EXPECT_EQ(timer.count("OnCalendar=*-*-* "), 46);
    EXPECT_TRUE(timer.contains("OnCalendar=*-*-* 12:00:00\n"));
    EXPECT_TRUE(timer.contains("OnCalendar=*-*-* 12:32:00\n"));
    EXPECT_TRUE(timer.contains("Persistent=true"));

    // The burst ends with off, so no timer file may remain. The single "enable --now" belongs to
    // the first switch above: the two switches to on in this burst are overtaken and must not be
    // carried out.
    for (bool on : {false, true, false, true, false})
        App->SetWindowsSchedule(on);
    App->DataModuleDestroy();  // waits for the worker
    EXPECT_FALSE(QFile::exists(timerFile()));
    QMutexLocker lock(mutex.get());
    EXPECT_EQ(calls->filter("enable --now").size(), 1);
}

}  // namespace
