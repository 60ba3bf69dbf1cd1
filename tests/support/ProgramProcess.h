#pragma once

#include "platform/probe/Process.h"
#include "support/TempProgramFolder.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

// The real program run by a test in the test's folder. It starts no watchdog: one started from
// the build folder would outlive the test and start the program again in a deleted folder. What
// still runs with one of the test's program folders when the test ends (the program, a
// watchdog) is killed, and only that: other tests' programs have other folders.
class ProgramProcesses {
public:
    explicit ProgramProcesses(const TempProgramFolder& folder) : folder_(folder) {}
    ~ProgramProcesses()
    {
        for (const QString& dir : dirs_)
            for (const char* name : {"zorvane", "zrvwatchdog"})
                reap(dir, QString::fromLatin1(name));
    }

    std::unique_ptr<QProcess> start(const QString& dir, const QStringList& args = {})
    {
        if (!dirs_.contains(dir))
            dirs_ << dir;
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZORVANE_DIR", dir);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", folder_.root() + "/home");
        env.insert("TMPDIR", folder_.root() + "/tmp");
        env.insert("ZORVANE_WATCHDOG", "");
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(ZRV_BIN_DIR "/zorvane"), args);
        if (!p->waitForStarted(kHungMs))
            ADD_FAILURE() << "the program did not start";
        return p;
    }

    // SIGTERM, then SIGKILL after 10 s.
    static void terminate(QProcess& p)
    {
        if (p.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished(3000);
        }
    }

private:
    static void reap(const QString& dir, const QString& name)
    {
        zprobe::ProcessFilter filter;
        filter.exeName = name;
        filter.programDir = dir;
        while (const auto m = zprobe::findProcess(filter)) {
            ADD_FAILURE() << name.toStdString() << " " << m->pid << " outlived the test";
            ::kill(pid_t(m->pid), SIGKILL);
            QElapsedTimer t;
            t.start();
            while (zprobe::matchProcess(m->pid, filter) && t.elapsed() < 5000)
                QThread::msleep(20);
        }
    }

    const TempProgramFolder& folder_;
    QStringList dirs_;
};
