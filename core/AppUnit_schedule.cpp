/*
 * Registers or removes the relaunch task under one fixed name, away from the calling thread. Each
 * request takes a number from g_scheduleCalls and goes to a single-thread pool, where an outdated
 * one drops out. The one that runs deletes the old task and, when switching on, builds a new task
 * and then calls the watchdog.
 */
#include "core/AppUnit.h"

#include "platform/sys/Clock.h"
#include "core/WinTask.h"

#include <QThreadPool>
#include <atomic>
#include <memory>

namespace {

const QString kTaskName = QStringLiteral("Зорвейн радиовахтёр");

std::atomic<quint64> g_scheduleCalls{0};

}  // namespace

void TApp::SetWindowsSchedule(bool setMe)
{
    // One worker, calls in order: a hung systemctl must not stop the air, and quick switches
    // end in the state of the last one.
    auto* worker = findChild<QThreadPool*>(QStringLiteral("relaunchWorker"));
    if (!worker) {
        worker = new QThreadPool(this);
        worker->setObjectName(QStringLiteral("relaunchWorker"));
        worker->setMaxThreadCount(1);
    }
    // Two quick calls take 1 and 2; if the first has not begun by then, it reads 2, sees a
    // mismatch and returns.
    const quint64 mine = ++g_scheduleCalls;
    worker->start([this, setMe, mine] {
        zapp::guardedCall("SetWindowsSchedule", [&] {
            if (mine != g_scheduleCalls.load())
                return;  // a later switch is queued behind this one and decides
            applyWindowsSchedule(setMe);
            if (setMe)
                callWatchdog(QString());
        });
    });
}

void TApp::applyWindowsSchedule(bool setMe)
{
    std::unique_ptr<TWinTaskScheduler> WinTasks;
    const int32_t hr = InitWinTaskScheduler(WinTasks, std::make_shared<zrelaunch::UserUnits>(health.systemctl));
    if (hr == kWinTaskOldSystem) {
        Log(QStringLiteral("SetWindowsSchedule err: Windows Task Scheduler 2.0 requires at least Windows Vista"));
        return;
    }
    // A failing hr is logged as its 32-bit pattern, so -1 shows as FFFFFFFF.
    if (hr < 0 || !WinTasks || !WinTasks->TaskFolder()) {
        Log(QStringLiteral("SetWindowsSchedule: Error initializing TWinTaskScheduler: ") +
            QStringLiteral("%1").arg(quint32(hr), 8, 16, QLatin1Char('0')).toUpper());
        return;
    }
    TWinTaskFolder* folder = WinTasks->TaskFolder();
    // Deleted in both cases: switching off ends here, and switching on registers afresh instead of
    // on top of an older task.
    folder->DeleteTask(kTaskName);
    if (!setMe)
        return;
    std::unique_ptr<TWinTask> task = WinTasks->NewTask();
    task->UserId = qEnvironmentVariable("USER", qEnvironmentVariable("LOGNAME")).left(1024);
    task->Description = QStringLiteral("Перезапускает программу радиовещания, если она вдруг упадет и не поднимется сама");
    task->LogonType = ltToken;
    task->Author = task->UserId;
    task->Date = zsys::Clock::nowDays();
    task->NewAction(taExec)->setExecPath(executablePath());
    task->DisallowOnBatteries = false;
    task->RunIfMissed = true;
    task->StopOnBatteries = false;
    task->RunOnlyIfNetwork = false;
    task->WakeToRun = true;
    // Every 32 minutes over one day; the last falls on the first one's next occurrence.
    const double now = zsys::Clock::nowDays();
    for (int i = 0; i <= 45; ++i) {
        TWinTaskTrigger* t = task->NewTrigger(ttDaily);
        // Times count in days, so i / 45.0 is a fraction of a day: i = 1 adds 1920 seconds.
        t->setStartTime(now + double(i) / 45.0);
        t->setExecutionTimeLimit(0);
        t->setStopAtDurationEnd(false);
    }
    task->NewTrigger(ttBoot);
    // A negative result is a failure; the warning is looked at only when registration went
    // through.
    if (folder->RegisterTask(kTaskName, *task, QString(), QString()) < 0)
        Log(QStringLiteral("SetWindowsSchedule не создается ") + folder->ErrorMessage());
    else if (!folder->Warning().isEmpty())
        Log(QStringLiteral("SetWindowsSchedule: ") + folder->Warning());
}
