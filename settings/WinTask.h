/*
 * Describes a scheduled task and the interface through which it is registered. A caller gets a
 * scheduler from InitWinTaskScheduler, fills the plain value from NewTask with actions and
 * triggers, and hands it to a folder's RegisterTask. The folder and the scheduler are abstract, so
 * a real task service has to derive from both.
 */
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

// The scheduled relaunch task. The status codes are the ones callers test for.
constexpr int32_t kWinTaskOldSystem = 536875810;                              // 0x20001322
// The literal is above the int32_t maximum and therefore unsigned; the cast turns it into the
// negative status -2147216619.
constexpr int32_t SCHED_E_SERVICE_NOT_RUNNING = static_cast<int32_t>(0x80041315);

enum TWinTaskLogonType { ltToken };
enum TWinTaskActionType { taExec };
enum TWinTaskTriggerType { ttDaily, ttBoot };

struct TWinTaskAction {
    TWinTaskActionType type = taExec;
    QString ExecPath;
};

struct TWinTaskTrigger {
    TWinTaskTriggerType type = ttDaily;
    QDateTime StartTime;
    int ExecutionTimeLimit = 0;
    bool StopAtDurationEnd = false;
};

struct TWinTask {
    QString UserId, Description, Author;
    TWinTaskLogonType LogonType = ltToken;
    QDateTime Date;
    bool DisallowOnBatteries = false, RunIfMissed = false, StopOnBatteries = false, RunOnlyIfNetwork = false,
         WakeToRun = false;
    std::vector<TWinTaskAction> actions;
    std::vector<TWinTaskTrigger> triggers;
    // Appends an action with an empty path and returns it for filling in. The reference points
    // into the vector, so finish with it before the next NewAction, which may move the elements.
    TWinTaskAction& NewAction(TWinTaskActionType t)
    {
        actions.push_back({t, {}});
        return actions.back();
    }
    TWinTaskTrigger& NewTrigger(TWinTaskTriggerType t)
    {
        triggers.push_back({});
        triggers.back().type = t;
        return triggers.back();
    }
};

class TWinTaskFolder {
public:
    virtual ~TWinTaskFolder() = default;
    virtual int32_t DeleteTask(const QString& TaskName) = 0;
    virtual int32_t RegisterTask(const QString& TaskName, const TWinTask& ATask, const QString& Password,
                                 const QString& Username) = 0;
    QString ErrorMessage;
    int32_t ErrorCode = 0;
};

class TWinTaskScheduler {
public:
    virtual ~TWinTaskScheduler() = default;
    virtual TWinTaskFolder* TaskFolder() = 0;
    // The task is a plain value with no link to the scheduler; it has to be passed to
    // RegisterTask.
    TWinTask NewTask() { return {}; }
};

// Connects to the task service; SCHED_E_SERVICE_NOT_RUNNING and no scheduler when there is none.
int32_t InitWinTaskScheduler(std::unique_ptr<TWinTaskScheduler>& scheduler);
