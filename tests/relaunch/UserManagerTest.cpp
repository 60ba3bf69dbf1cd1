/*
 * Registers a task with a real user-level systemd, starts it and deletes it again. SetUp brings up
 * a private manager with its own home and runtime folder, and the runner points systemctl at that
 * manager through the environment, so the units go to the temporary folders. The test then follows
 * one task from registration through its next run time and a manual start to its removal. Where
 * such a manager cannot be had, the test is skipped and not failed.
 */
#include "support/Hung.h"
#include "platform/relaunch/WinTask.h"
#include "platform/sys/Clock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <unistd.h>

namespace {

// A real `systemd --user` of its own: as root, in a private mount namespace where /run/systemd
// looks like a booted system, with a temporary home and runtime folder.
class UserManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0 || !QFile::exists("/lib/systemd/systemd") || QStandardPaths::findExecutable("unshare").isEmpty())
            GTEST_SKIP() << "a private user manager needs root, unshare and systemd";
        home = dir.path() + "/home";
        runtime = dir.path() + "/run";
        QDir().mkpath(home);
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The two folders arrive as $1 and $2, the extra "sh" being $0, so their paths need no
        // quoting inside the script. With exec the manager takes the shell's place, and
        // terminate() later reaches it directly.
        const QString script = "mount -t tmpfs tmpfs /run/systemd && mkdir -p /run/systemd/system && "
                               "HOME=\"$1\" XDG_RUNTIME_DIR=\"$2\" exec /lib/systemd/systemd --user";
        manager.setProcessChannelMode(QProcess::MergedChannels);
        // A private mount namespace keeps the tmpfs over /run/systemd out of the host's view.
        manager.start("unshare", {"-m", "--propagation", "private", "sh", "-c", script, "sh", home, runtime});
        if (!manager.waitForStarted(5000))
            GTEST_SKIP() << "unshare does not start";
        units = std::make_shared<zrelaunch::UserUnits>(runner(), home + "/.config");
        QElapsedTimer t;
        t.start();
        // The loop also ends when the process exits, so a manager that dies early does not cost
        // the full wait.
        while (!units->managerRunning() && t.elapsed() < kHungMs && manager.state() == QProcess::Running)
            QThread::msleep(100);
        if (!units->managerRunning())
            GTEST_SKIP() << "the private user manager did not come up: " << manager.readAll().toStdString();
    }
    void TearDown() override
    {
        // Runs after a skip in SetUp as well, when the process may not have been started. A
        // manager that ignores the polite request for 5 seconds is killed.
        if (manager.state() == QProcess::Running) {
            manager.terminate();
            if (!manager.waitForFinished(5000))
                manager.kill();
            manager.waitForFinished(2000);
        }
    }
    zrelaunch::Runner runner() const
    {
        // UTC and the C locale fix the form of the times systemctl prints. The list is copied into
        // the returned function, which therefore does not depend on the fixture.
        const QStringList env{"HOME=" + home, "XDG_RUNTIME_DIR=" + runtime, "DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/bus",
                              "TZ=UTC", "LC_ALL=C", "SYSTEMD_PAGER="};
        return [env](const QStringList& args, int timeoutMs) {
            return zrelaunch::runProgram("systemctl", QStringList{"--user"} + args, timeoutMs, env);
        };
    }

    // Declared first so that it is destroyed last, after the process and the units that use its
    // folders.
    QTemporaryDir dir;
    QString home, runtime;
    QProcess manager;
    std::shared_ptr<zrelaunch::UserUnits> units;
};

TEST_F(UserManagerTest, ARegisteredTaskIsDueWithin32MinutesStartsItsProgramAndGoesWhenDeleted)
{
    // A stand-in for the program: it writes down the program folder it was given.
    const QString out = dir.path() + "/started.txt";
    // The space and the percent sign have to survive the unit file, where % starts a specifier and
    // a space separates arguments.
    const QString standIn = dir.path() + "/stand in 100%";
    {
        QFile f(standIn);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("#!/bin/sh\necho \"$ZORVANE_DIR\" > '" + out + "'\n").toUtf8());
    }
    QFile::setPermissions(standIn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("ZORVANE_DIR", (dir.path() + "/station").toUtf8());

    std::unique_ptr<TWinTaskScheduler> s;
    ASSERT_EQ(InitWinTaskScheduler(s, units), 0);
    TWinTask task;
    task.RunIfMissed = true;
    task.WakeToRun = true;
    task.NewAction(taExec)->setExecPath(standIn);
    const double now = zsys::Clock::nowDays();
    // 1440 / 45 = 32 minutes between daily starts; the 46th falls on the first one's time of day
    // again.
    for (int i = 0; i <= 45; ++i)
        task.NewTrigger(ttDaily)->setStartTime(now + i / 45.0);
    task.NewTrigger(ttBoot);
    const QString name = "Зорвейн радиовахтёр";
    ASSERT_GE(s->TaskFolder()->RegisterTask(name, task, {}, {}), 0) << s->TaskFolder()->ErrorMessage().toStdString();
    // The station folder is taken out of the environment before the start, so the program can
    // learn it only from the registered unit.
    qunsetenv("ZORVANE_DIR");

    TWinRegisteredTask* registered = s->TaskFolder()->Tasks(s->TaskFolder()->IndexOf(name));
    ASSERT_NE(registered, nullptr);
    const double next = registered->NextRunTime();
    EXPECT_GT(next, now - 1.0 / 86400);
    // Calendar times are rounded up to the next whole minute: when the first one has passed while
    // registering, the next lies up to a minute beyond its 32.
    EXPECT_LE(next, now + 33.0 / 1440 + 1.0 / 86400) << registered->NextRunTimeAsString().toStdString();
    EXPECT_TRUE(registered->Enabled());

    ASSERT_TRUE(registered->Run()) << s->TaskFolder()->ErrorMessage().toStdString();
    QElapsedTimer t;
    t.start();
    // Run() does not wait for the program to finish, so its output file is polled for.
    while (!QFile::exists(out) && t.elapsed() < kHungMs)
        QThread::msleep(50);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().trimmed(), (dir.path() + "/station").toUtf8());

    // The same station takes its task away again.
    qputenv("ZORVANE_DIR", (dir.path() + "/station").toUtf8());
    // The unit name depends on the station folder, so it is worked out while ZORVANE_DIR is set.
    const QString unit = TWinTaskFolder::unitNameFor(name);
    EXPECT_EQ(s->TaskFolder()->DeleteTask(name), 0u) << s->TaskFolder()->ErrorMessage().toStdString();
    qunsetenv("ZORVANE_DIR");
    EXPECT_EQ(s->TaskFolder()->IndexOf(name), -1);
    EXPECT_EQ(units->property(unit + ".timer", "LoadState"), "not-found");
}

}  // namespace
