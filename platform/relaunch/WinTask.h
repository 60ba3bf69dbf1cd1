#pragma once

#include "platform/relaunch/SystemdUser.h"

#include <QString>
#include <QStringList>
#include <QThread>
#include <cstdint>
#include <memory>
#include <vector>

// Scheduled tasks over the user's service manager. A task is a .service and a .timer in the
// unit folder; what systemd has no key for (name, author, date, the other properties) lives in
// the timer's [X-Zorvane] section, which systemd ignores. A boot or logon trigger is an
// autostart entry of the desktop session (a timer's OnStartupSec= would fire at every
// registration). Result codes keep the values callers test for.
//
// Threads: one thread at a time per scheduler; every call may block on systemctl (with time-outs),
// so keep it off the GUI thread.

constexpr int32_t kWinTaskOldSystem = 0x20001322;
constexpr int32_t SCHED_E_SERVICE_NOT_RUNNING = static_cast<int32_t>(0x80041315);
constexpr int32_t kWinTaskNotFound = static_cast<int32_t>(0x80070002);
constexpr int32_t kWinTaskFailed = static_cast<int32_t>(0x80004005);
constexpr int32_t kWinTaskNotSupported = static_cast<int32_t>(0x80004001);
constexpr int32_t kWinTaskBadArgument = static_cast<int32_t>(0x80070057);

enum TWinTaskStatus { tsUnknown, tsReady, tsQueued, tsRunning, tsDisabled };
enum TWinTaskCompatibility { tcAT, tcXP, tcVista, tcWin7, tcWin10 };
enum TWinTaskActionType { taExec = 0, taCom = 5, taMail = 6, taMessage = 7 };
enum TWinTaskTriggerType {
    ttEvent = 0, ttTime = 1, ttDaily = 2, ttWeekly = 3, ttMonthly = 4, ttMonthlyDow = 5, ttIdle = 6,
    ttRegistration = 7, ttBoot = 8, ttLogon = 9, ttSessionStateChange = 11, ttCustom = 12
};
enum TLogonType { ltNone, ltPassword, ltS4U, ltToken, ltGroup, ltService, ltTokenPassword };

// Scheduler values (as stored) to the enumerations and back.
TWinTaskStatus WinTaskStatusFromValue(int v);
TWinTaskCompatibility WinTaskCompatibilityFromValue(int v);
TWinTaskActionType WinTaskActionTypeFromValue(int v);
TWinTaskTriggerType WinTaskTriggerTypeFromValue(int v);
int WinTaskPriorityToValue(QThread::Priority p);
QThread::Priority WinTaskPriorityFromValue(int v);

// Date-time texts (day numbers, as stored elsewhere) and ISO 8601 durations (seconds).
QString WinTaskDateTimeToText(double dt, bool withZone);
double WinTaskTextToDateTime(const QString& text, bool* hasZone = nullptr);
QString WinTaskDurationToText(qint64 seconds);
qint64 WinTaskTextToDuration(const QString& text);
// The display form: the system's date-time text from 1 January 2000 on, else empty.
QString WinTaskDateTimeAsString(double dt);

class TWinTaskTrigger {
public:
    explicit TWinTaskTrigger(TWinTaskTriggerType type);

    TWinTaskTriggerType TriggerType() const { return type_; }
    QString TriggerTypeAsString() const;
    QString TriggerString() const;
    void SetToDefault();

    double StartTime() const { return WinTaskTextToDateTime(start_); }
    void setStartTime(double v) { start_ = WinTaskDateTimeToText(v, useTimeZone_); }
    double EndTime() const { return WinTaskTextToDateTime(end_); }
    void setEndTime(double v) { end_ = WinTaskDateTimeToText(v, useTimeZone_); }
    QString StartBoundary() const { return start_; }
    void setStartBoundary(const QString& s);
    QString EndBoundary() const { return end_; }
    void setEndBoundary(const QString& s) { end_ = s; }
    qint64 ExecutionTimeLimit() const { return WinTaskTextToDuration(limit_); }
    void setExecutionTimeLimit(qint64 s) { limit_ = WinTaskDurationToText(s); }
    QString ExecutionTimeLimitText() const { return limit_; }
    bool StopAtDurationEnd() const { return stopAtDurationEnd_; }
    void setStopAtDurationEnd(bool v) { stopAtDurationEnd_ = v; }
    qint64 Interval() const { return WinTaskTextToDuration(interval_); }
    void setInterval(qint64 s) { interval_ = WinTaskDurationToText(s); }
    qint64 Duration() const { return WinTaskTextToDuration(duration_); }
    void setDuration(qint64 s) { duration_ = WinTaskDurationToText(s); }
    bool Enabled() const { return enabled_; }
    void setEnabled(bool v) { enabled_ = v; }
    QString Id() const { return id_; }
    void setId(const QString& v) { id_ = v; }
    bool UseTimeZone() const { return useTimeZone_; }
    void setUseTimeZone(bool v) { useTimeZone_ = v; }

    int DaysInterval() const { return daysInterval_; }
    void setDaysInterval(int v);
    int WeeksInterval() const { return weeksInterval_; }
    void setWeeksInterval(int v);
    int DaysOfWeek() const { return daysOfWeek_; }
    void setDaysOfWeek(int v);
    int WeeksOfMonth() const { return weeksOfMonth_; }
    void setWeeksOfMonth(int v);
    quint32 DaysOfMonth() const { return daysOfMonth_; }
    void setDaysOfMonth(quint32 v);
    int MonthsOfYear() const { return monthsOfYear_; }
    void setMonthsOfYear(int v);
    bool RunOnLastDayOfMonth() const { return lastDay_; }
    void setRunOnLastDayOfMonth(bool v);
    bool RunOnLastWeekOfMonth() const { return lastWeek_; }
    void setRunOnLastWeekOfMonth(bool v);
    qint64 RandomDelay() const { return WinTaskTextToDuration(randomDelay_); }
    void setRandomDelay(qint64 s);
    qint64 Delay() const { return WinTaskTextToDuration(delay_); }
    void setDelay(qint64 s);
    QString LogonUserId() const { return type_ == ttLogon ? logonUser_ : QString(); }
    void setLogonUserId(const QString& v);
    QString Subscription() const { return type_ == ttEvent ? subscription_ : QString(); }
    void setSubscription(const QString& v);

    // The trigger as one line of the task's own section, and back.
    QString save() const;
    static std::unique_ptr<TWinTaskTrigger> load(const QString& line);

private:
    TWinTaskTriggerType type_;
    QString start_, end_, limit_, interval_, duration_, randomDelay_, delay_, id_, logonUser_, subscription_;
    bool stopAtDurationEnd_ = false, enabled_ = true, useTimeZone_ = false, lastDay_ = false, lastWeek_ = false;
    int daysInterval_ = 1, weeksInterval_ = 1, daysOfWeek_ = 0, weeksOfMonth_ = 0, monthsOfYear_ = 0;
    quint32 daysOfMonth_ = 0;
};

class TWinTaskAction {
public:
    explicit TWinTaskAction(TWinTaskActionType type) : type_(type) {}
    TWinTaskActionType ActionType() const { return type_; }
    QString ActionTypeAsString() const;
    QString Id() const { return id_; }
    void setId(const QString& v) { id_ = v; }
    // Reading drops surrounding double quotes; writing keeps the text as given.
    QString ExecPath() const;
    void setExecPath(const QString& v) { path_ = v; }
    QString Arguments() const { return args_; }
    void setArguments(const QString& v) { args_ = v; }

private:
    TWinTaskActionType type_;
    QString id_, path_, args_;
};

template <typename T>
class TWinTaskCollection {
public:
    int Count() const { return int(items_.size()); }
    T* Items(int i) const { return i >= 0 && i < Count() ? items_[size_t(i)].get() : nullptr; }
    T* Add(std::unique_ptr<T> item)
    {
        items_.push_back(std::move(item));
        return items_.back().get();
    }
    void ClearAll() { items_.clear(); }
    bool Remove(int i)
    {
        if (i < 0 || i >= Count())
            return true;
        items_.erase(items_.begin() + i);
        return true;
    }

private:
    std::vector<std::unique_ptr<T>> items_;
};

class TWinTaskActions : public TWinTaskCollection<TWinTaskAction> {
public:
    TWinTaskAction* New(TWinTaskActionType t) { return Add(std::make_unique<TWinTaskAction>(t)); }
};
class TWinTaskTriggers : public TWinTaskCollection<TWinTaskTrigger> {
public:
    TWinTaskTrigger* New(TWinTaskTriggerType t) { return Add(std::make_unique<TWinTaskTrigger>(t)); }
};

// A task definition.
class TWinTask {
public:
    QString Author, Description, Documentation, UserData, DisplayName, GroupId, Id, UserId;
    double Date = 0;
    TLogonType LogonType = ltNone;
    bool HighestRunLevel = false;
    TWinTaskCompatibility Compatibility = tcWin10;
    bool RunIfMissed = false, RunOnlyIfNetwork = false, Hidden = false, DisallowOnBatteries = true,
         StopOnBatteries = true, WakeToRun = false;
    QThread::Priority Priority = QThread::LowPriority;

    QString DateAsString() const { return WinTaskDateTimeAsString(Date); }
    QString CompatibilityAsString() const;
    int ActionCount() const { return actions_.Count(); }
    int TriggerCount() const { return triggers_.Count(); }
    int SelectedAction() const { return selectedAction_; }
    TWinTaskAction* Actions(int i) const { return actions_.Items(i); }
    TWinTaskTrigger* Triggers(int i) const { return triggers_.Items(i); }
    TWinTaskActions& ActionList() { return actions_; }
    TWinTaskTriggers& TriggerList() { return triggers_; }

    TWinTaskAction* NewAction(TWinTaskActionType t);
    // Its start time is now.
    TWinTaskTrigger* NewTrigger(TWinTaskTriggerType t);
    bool DeleteAction(int index);
    bool DeleteTrigger(int index);
    // Selects and returns the first program action whose path ends with filter (any case), or -1.
    int IndexOfApp(const QString& filter);
    int IndexOfNextExecAction(int fromIndex);

    // The definition as the lines of the task's own section, and back.
    QStringList save() const;
    static std::unique_ptr<TWinTask> load(const QStringList& lines);

private:
    TWinTaskActions actions_;
    TWinTaskTriggers triggers_;
    int selectedAction_ = -1;
};

class TWinTaskFolder;

class TWinRegisteredTask {
public:
    TWinRegisteredTask(TWinTaskFolder* folder, const QString& name, const QString& unit, std::unique_ptr<TWinTask> def);
    QString TaskName() const { return name_; }
    QString UnitName() const { return unit_; }
    int TaskIndex() const { return index_; }
    TWinTask* Definition() const { return def_.get(); }
    QString Path() const;
    bool Enabled() const;
    void setEnabled(bool v);
    TWinTaskStatus Status() const;
    QString StatusAsString() const;
    int LastResult() const;
    double LastRunTime() const;
    QString LastRunTimeAsString() const { return WinTaskDateTimeAsString(LastRunTime()); }
    double NextRunTime() const;
    QString NextRunTimeAsString() const { return WinTaskDateTimeAsString(NextRunTime()); }
    int NumberOfMissedRuns() const { return 0; }
    // Starts the task's program now; false with the folder's error fields set on failure.
    bool Run();
    bool Stop();
    int IndexOfApp(const QString& filter) { return def_->IndexOfApp(filter); }

private:
    friend class TWinTaskFolder;
    TWinTaskFolder* folder_;
    QString name_, unit_;
    int index_ = -1;
    std::unique_ptr<TWinTask> def_;
};

class TWinTaskFolder {
public:
    explicit TWinTaskFolder(std::shared_ptr<zrelaunch::UserUnits> units);
    // 0, or an error code with ErrorMessage (a missing task too).
    uint32_t DeleteTask(const QString& TaskName);
    // The new task's place in the list, -1 when not listed, or a negative error code.
    int RegisterTask(const QString& TaskName, TWinTask& ATask, const QString& Username, const QString& Password);
    int32_t Refresh();
    int IndexOf(const QString& TaskName) const;
    int NumberOfTasks() const { return int(tasks_.size()); }
    int TaskCount() const { return NumberOfTasks(); }
    TWinRegisteredTask* Tasks(int i) const { return i >= 0 && i < TaskCount() ? tasks_[size_t(i)].get() : nullptr; }
    QString ErrorMessage() const { return errMsg_; }
    uint32_t ErrorCode() const { return errCode_; }
    // What the last RegisterTask had to leave out, for the caller's log (empty: nothing).
    QString Warning() const { return warning_; }

    // The unit name of a task ("zrvtask-" and a hash of its name in lower case and the station folder).
    static QString unitNameFor(const QString& taskName);
    // The name older versions gave it, from the task's name alone.
    static QString legacyUnitNameFor(const QString& taskName);
    // The unit files for a task; empty with *error when systemd has no counterpart for it.
    struct Files {
        QByteArray service, timer, autostart;
    };
    static Files unitFiles(const QString& name, const QString& unit, const TWinTask& task, QString* error);
    zrelaunch::UserUnits& units() const { return *units_; }

private:
    friend class TWinRegisteredTask;
    void clearError();
    uint32_t setError(int32_t code, const QString& message);

    std::shared_ptr<zrelaunch::UserUnits> units_;
    std::vector<std::unique_ptr<TWinRegisteredTask>> tasks_;
    QString errMsg_;
    QString warning_;
    uint32_t errCode_ = 0;
};

class TWinTaskScheduler {
public:
    explicit TWinTaskScheduler(std::shared_ptr<zrelaunch::UserUnits> units = {});
    int32_t Init();
    int32_t Refresh();
    QString Folder() const { return folder_; }
    void setFolder(const QString& f);
    TWinTaskFolder* TaskFolder() const { return taskFolder_.get(); }
    std::unique_ptr<TWinTask> NewTask() const;
    bool IsRunning() const { return units_->managerRunning(); }

private:
    std::shared_ptr<zrelaunch::UserUnits> units_;
    QString folder_ = QStringLiteral("\\");
    std::unique_ptr<TWinTaskFolder> taskFolder_;
    int32_t result_ = 0;
};

// Connects to the user's service manager: SCHED_E_SERVICE_NOT_RUNNING and no scheduler when none answers.
int32_t InitWinTaskScheduler(std::unique_ptr<TWinTaskScheduler>& Scheduler,
                             std::shared_ptr<zrelaunch::UserUnits> units = {});
