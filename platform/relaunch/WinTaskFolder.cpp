/*
 * Stores scheduled tasks as systemd user units and reads them back. Registering turns a task
 * definition into the text of a service file, plus a timer for calendar triggers and a desktop
 * autostart entry for boot or logon triggers, then writes them and has the user's manager reload.
 * The service file also holds the definition itself in a private section, from which the folder
 * rebuilds its list after each successful change. Registered tasks keep no live state: they ask
 * systemctl through the folder's shared units object and leave their start and stop errors on the
 * folder. The scheduler owns one such folder, for the root path.
 */
#include "platform/relaunch/WinTask.h"

#include "platform/probe/RuntimeSocket.h"
#include "platform/sys/Clock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>

namespace {

// systemd skips sections whose name begins with X-, so the definition can live inside the service
// file. Refresh looks for a line equal to this text, so writer and reader must share it.
const char* const kSection = "[X-Zorvane]";
// Variables copied into the service at registration, since a program started by the user's manager
// does not inherit the environment of the process that registered it.
const char* const kPassEnv[] = {"ZORVANE_DIR", "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM"};

// Makes a text fit for one unit file value: a line break would end the value and begin a new
// directive, and systemd expands a single % as a specifier.
QString oneLine(QString s)
{
    s.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return s.replace(QLatin1Char('%'), QStringLiteral("%%"));
}

// A calendar time of a trigger, rounded up to the next whole minute: a time within the second of
// enabling fires at once.
QTime calendarTime(const TWinTaskTrigger& t, QDate* date = nullptr)
{
    QDateTime start = zsys::fromDays(t.StartTime());
    // 10:15:20.500 gains 40 seconds and loses 500 ms, giving 10:16:00. With zero seconds but some
    // milliseconds it gains a full 60 seconds first, so it still moves forward to the next minute.
    if (start.time().second() != 0 || start.time().msec() != 0)
        start = start.addSecs(60 - start.time().second()).addMSecs(-start.time().msec());
    // The date is taken after rounding, because 23:59:30 becomes midnight of the following day.
    if (date)
        *date = start.date();
    return start.time();
}

// Bit 0 is Sunday, so mask 0x22 (bits 1 and 5) gives "Mon,Fri". An empty mask gives an empty
// string, which callers have to rule out because a calendar value without weekdays matches every
// day.
QString weekdays(int mask)
{
    static const char* const names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    QStringList l;
    for (int i = 0; i < 7; ++i)
        if (mask & (1 << i))
            l << QString::fromLatin1(names[i]);
    return l.join(QLatin1Char(','));
}

// No month chosen and all twelve chosen (4095) both mean every month. Otherwise bit 0 is January
// and numbers are padded to two digits: mask 5 gives "01,03".
QString months(int mask)
{
    if (mask == 0 || mask == 4095)
        return QStringLiteral("*");
    QStringList l;
    for (int i = 0; i < 12; ++i)
        if (mask & (1 << i))
            l << QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
    return l.join(QLatin1Char(','));
}

// OnCalendar= values of a trigger; empty with *error when there is none for it.
QStringList calendarsFor(const TWinTaskTrigger& t, QString* error)
{
    QDate date;
    const QString time = calendarTime(t, &date).toString(QStringLiteral("HH:mm:ss"));
    if (t.Interval() > 0) {
        *error = QStringLiteral("repetition within a day is not supported");
        return {};
    }
    switch (t.TriggerType()) {
    case ttTime:
        return {date.toString(QStringLiteral("yyyy-MM-dd ")) + time};
    case ttDaily:
        // A calendar value matches date fields and cannot count from a start date, so "every 3
        // days" has no form here. Leaving the switch leads to the error at the end; the weekly
        // case does the same for intervals above one week.
        if (t.DaysInterval() > 1)
            break;
        return {QStringLiteral("*-*-* ") + time};
    case ttWeekly:
        if (t.WeeksInterval() > 1 || t.DaysOfWeek() == 0)
            break;
        return {weekdays(t.DaysOfWeek()) + QStringLiteral(" *-*-* ") + time};
    case ttMonthly: {
        QStringList out;
        QStringList days;
        // Bits 0 to 30 are days 1 to 31. Mask 0x4001 with months mask 5 at 08:00 gives
        // "*-01,03-1,15 08:00:00".
        for (int i = 0; i < 31; ++i)
            if (t.DaysOfMonth() & (1u << i))
                days << QString::number(i + 1);
        if (!days.isEmpty())
            out << QStringLiteral("*-%1-%2 ").arg(months(t.MonthsOfYear()), days.join(QLatin1Char(','))) + time;
        // The tilde counts days from the end of the month, so ~01 is its last day whatever its
        // length. Bit 31 of the day mask and the separate flag both ask for it, and it becomes a
        // second calendar line beside the numbered days.
        if (t.RunOnLastDayOfMonth() || (t.DaysOfMonth() & 0x80000000u))
            out << QStringLiteral("*-%1~01 ").arg(months(t.MonthsOfYear())) + time;
        if (!out.isEmpty())
            return out;
        break;
    }
    case ttMonthlyDow: {
        // A weekday falls once in any seven days in a row, so the second Tuesday is the Tuesday
        // within days 8 to 14. The index is the bit in the week mask; the last entry covers the
        // final seven days of the month.
        static const char* const ranges[] = {"01..07", "08..14", "15..21", "22..28", "29..31", "~07/1"};
        const int mask = t.WeeksOfMonth() | (t.RunOnLastWeekOfMonth() ? 0x20 : 0);
        QStringList out;
        for (int i = 0; i < 6; ++i)
            if (mask & (1 << i)) {
                // Tuesday in the second week of every month at 09:00 gives "Tue *-*-08..14
                // 09:00:00". The last-week range brings its own tilde, which takes the place of
                // the hyphen: "Tue *-*~07/1 09:00:00".
                const QString r = QString::fromLatin1(ranges[i]);
                out << weekdays(t.DaysOfWeek()) + QStringLiteral(" *-") + months(t.MonthsOfYear()) +
                           (r.startsWith(QLatin1Char('~')) ? r : QLatin1Char('-') + r) + QLatin1Char(' ') + time;
            }
        // Without a weekday the strings built above would match every day of the range, so they
        // are discarded and the trigger is refused.
        if (!out.isEmpty() && t.DaysOfWeek() != 0)
            return out;
        break;
    }
    default:
        break;
    }
    *error = QStringLiteral("the trigger \"%1\" has no counterpart here").arg(t.TriggerString());
    return {};
}

}  // namespace

TWinTaskFolder::TWinTaskFolder(std::shared_ptr<zrelaunch::UserUnits> units) : units_(std::move(units)) {}

// The line break keeps task name and station key apart in the hashed text. The combined text is
// lower-cased once more by legacyUnitNameFor, so letter case matters in neither part.
QString TWinTaskFolder::unitNameFor(const QString& taskName)
{
    // Each station on the computer has its own units: the station folder is part of the name.
    return legacyUnitNameFor(taskName.toLower() + QLatin1Char('\n') + zprobe::stationKey());
}

QString TWinTaskFolder::legacyUnitNameFor(const QString& taskName)
{
    // Hashing gives a valid file name whatever characters the task name holds. It cannot be turned
    // back, so the real name is kept in the Task= line. The prefix is what Refresh searches for;
    // changing the prefix, the hash or its 16-digit length would orphan units already registered.
    return QStringLiteral("zrvtask-") +
           QString::fromLatin1(QCryptographicHash::hash(taskName.toLower().toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

namespace {

// A unit of the older, station-less name belongs to this station when it passes on the same
// ZORVANE_DIR (or none, as we do).
bool legacyUnitIsOurs(const QString& service)
{
    // A file that is missing or unreadable counts as not ours, which makes DeleteTask stay with
    // the station-specific name.
    QFile f(service);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = f.readAll();
    if (!qEnvironmentVariableIsSet("ZORVANE_DIR"))
        return !text.contains("Environment=\"ZORVANE_DIR=");
    // This has to be the same text that unitFiles writes for the variable, built with the same
    // quoting, because the comparison is made on raw bytes.
    const QByteArray ours =
        "Environment=" + zrelaunch::UserUnits::quoteAssignment(QStringLiteral("ZORVANE_DIR"), qEnvironmentVariable("ZORVANE_DIR")).toUtf8() + '\n';
    return text.contains(ours);
}

}  // namespace

// Builds the file contents in memory and touches nothing on disk. An empty service text tells the
// caller of failure, with the reason in *error; an empty timer or autostart text means that file
// is not needed.
TWinTaskFolder::Files TWinTaskFolder::unitFiles(const QString& name, const QString& unit, const TWinTask& task, QString* error)
{
    Files files;
    const TWinTaskAction* exec = nullptr;
    for (int i = 0; i < task.ActionCount(); ++i) {
        if (task.Actions(i)->ActionType() != taExec) {
            *error = QStringLiteral("only program actions are supported: ") + task.Actions(i)->ActionTypeAsString();
            return {};
        }
        if (!exec)
            exec = task.Actions(i);
    }
    if (!exec || exec->ExecPath().isEmpty()) {
        *error = QStringLiteral("the task has no program to start");
        return {};
    }
    // An empty result from quoteWord is taken as a refusal, here and for each argument below, so
    // nothing is written with a word dropped from the command.
    QString execLine = zrelaunch::UserUnits::quoteWord(exec->ExecPath());
    if (execLine.isEmpty()) {
        *error = QStringLiteral("Executable name contains special characters: ") + exec->ExecPath();
        return {};
    }
    // The argument string is first split by Qt's rules, where double quotes group words, and each
    // piece is then quoted again for systemd. Thus -a "b c" stays two arguments.
    for (const QString& arg : QProcess::splitCommand(exec->Arguments())) {
        const QString q = zrelaunch::UserUnits::quoteWord(arg);
        if (q.isEmpty()) {
            *error = QStringLiteral("an argument contains special characters: ") + arg;
            return {};
        }
        execLine += QLatin1Char(' ') + q;
    }

    QStringList calendars;
    bool autostart = false, atRegistration = false;
    qint64 randomDelay = 0, bootDelay = 0;
    for (int i = 0; i < task.TriggerCount(); ++i) {
        const TWinTaskTrigger& t = *task.Triggers(i);
        // Skipped before any conversion, so a disabled trigger of an unsupported kind does not
        // block registration.
        if (!t.Enabled())
            continue;
        if (t.TriggerType() == ttBoot || t.TriggerType() == ttLogon) {
            autostart = true;
            // All boot and logon triggers share one autostart entry, so the longest delay wins: 30
            // and 60 seconds give 60.
            bootDelay = qMax(bootDelay, t.Delay());
        } else if (t.TriggerType() == ttRegistration) {
            atRegistration = true;
        } else {
            // One enabled trigger that cannot be expressed rejects the whole task; calendarsFor
            // has already filled in the reason.
            const QStringList c = calendarsFor(t, error);
            if (c.isEmpty())
                return {};
            calendars += c;
            // The random delay is a setting of the timer as a whole, so the largest one applies to
            // all its calendar lines.
            randomDelay = qMax(randomDelay, t.RandomDelay());
        }
    }

    QByteArray service = "[Unit]\nDescription=" + oneLine(name).toUtf8() + "\n\n[Service]\nType=simple\n";
    // A program that restarts itself leaves its new instance (and its watchdog) behind when the
    // first process ends; the default would kill them with it.
    service += "KillMode=process\n";
    for (const char* var : kPassEnv) {
        if (!qEnvironmentVariableIsSet(var))
            continue;
        const QString a = zrelaunch::UserUnits::quoteAssignment(QString::fromLatin1(var), qEnvironmentVariable(var));
        if (!a.isEmpty())
            service += "Environment=" + a.toUtf8() + '\n';
    }
    // Percent-encoding keeps the name on one line even if it holds a line break: "Backup 1" is
    // stored as "Backup%201" and decoded by Refresh.
    service += "ExecStart=" + execLine.toUtf8() + "\n\n" + kSection + "\nTask=" +
               QUrl::toPercentEncoding(name) + '\n';
    // RegisterTask looks for this line in the finished text to decide whether to start the service
    // right away.
    if (atRegistration)
        service += "StartAtRegistration=1\n";
    service += task.save().join(QLatin1Char('\n')).toUtf8() + '\n';
    files.service = service;

    if (!calendars.isEmpty()) {
        QByteArray timer = "[Unit]\nDescription=" + oneLine(name).toUtf8() + "\n\n[Timer]\n";
        for (const QString& c : calendars)
            timer += "OnCalendar=" + c.toUtf8() + '\n';
        // systemd's default accuracy lets a timer fire up to a minute late.
        timer += "AccuracySec=1s\n";
        if (task.RunIfMissed)
            timer += "Persistent=true\n";
        if (task.WakeToRun)
            timer += "WakeSystem=true\n";
        if (randomDelay > 0)
            timer += "RandomizedDelaySec=" + QByteArray::number(randomDelay) + '\n';
        // The [Install] section is what lets "systemctl enable" attach the timer to the user's
        // timers.target.
        timer += "Unit=" + unit.toUtf8() + ".service\n\n[Install]\nWantedBy=timers.target\n";
        files.timer = timer;
    }
    // The entry starts the service through systemctl instead of running the program itself, so the
    // process belongs to the unit and Status and Stop can see it.
    if (autostart) {
        QByteArray entry = "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() +
                           "\nExec=systemctl --user start " + unit.toUtf8() + ".service\nNoDisplay=true\n";
        if (bootDelay > 0)
            entry += "X-GNOME-Autostart-Delay=" + QByteArray::number(bootDelay) + '\n';
        files.autostart = entry;
    }
    return files;
}

void TWinTaskFolder::clearError()
{
    errMsg_.clear();
    errCode_ = 0;
}

// Returns the code it stores, so a caller can record an error and leave in one statement;
// RegisterTask casts it back to int.
uint32_t TWinTaskFolder::setError(int32_t code, const QString& message)
{
    errCode_ = uint32_t(code);
    errMsg_ = message;
    return errCode_;
}

uint32_t TWinTaskFolder::DeleteTask(const QString& TaskName)
{
    clearError();
    QString unit = unitNameFor(TaskName);
    // A task registered before units carried the station's name is taken away too, when it is ours.
    const QString legacy = legacyUnitNameFor(TaskName);
    // The older name is considered when no unit with the current name exists, so a newer
    // registration takes precedence.
    if (!QFile::exists(units_->unitFolder() + unit + QStringLiteral(".service"))
        && legacyUnitIsOurs(units_->unitFolder() + legacy + QStringLiteral(".service")))
        unit = legacy;
    const QString service = units_->unitFolder() + unit + QStringLiteral(".service");
    const QString timer = units_->unitFolder() + unit + QStringLiteral(".timer");
    const QString entry = units_->autostartFolder() + unit + QStringLiteral(".desktop");
    if (!QFile::exists(service))
        return setError(kWinTaskNotFound, QStringLiteral("The system cannot find the file specified."));
    // The service is left running: it may be the program itself.
    if (QFile::exists(timer)) {
        // Disabling comes before the files are removed, as systemctl reads the timer's [Install]
        // section to find the link it must take away. If it fails, the files stay and the task
        // remains registered.
        const zrelaunch::RunResult r = units_->systemctl({QStringLiteral("disable"), QStringLiteral("--now"), unit + QStringLiteral(".timer")});
        if (!r.ok())
            return setError(kWinTaskFailed, r.err);
    }
    QFile::remove(timer);
    QFile::remove(service);
    QFile::remove(entry);
    // Makes the manager drop the units whose files are now gone.
    const zrelaunch::RunResult r = units_->systemctl({QStringLiteral("daemon-reload")});
    if (!r.ok())
        return setError(kWinTaskFailed, r.err);
    Refresh();
    return 0;
}

// Registering an existing name replaces it, since the same name gives the same file names. The
// result is the task's index in the rebuilt list, or an error code cast to int.
int TWinTaskFolder::RegisterTask(const QString& TaskName, TWinTask& ATask, const QString& Username, const QString& Password)
{
    clearError();
    QString user = Username, password = Password;
    if (ATask.LogonType == ltToken)
        user.clear(), password.clear();
    else if (ATask.LogonType == ltService)
        password.clear();
    // The user's own manager runs every task as that user; nothing else is stored.
    Q_UNUSED(user);
    Q_UNUSED(password);

    const QString unit = unitNameFor(TaskName);
    QString error;
    // All contents are ready before the first write, so an unsupported definition leaves an
    // earlier registration as it was.
    Files files = unitFiles(TaskName, unit, ATask, &error);
    if (files.service.isEmpty())
        return int(setError(kWinTaskNotSupported, error));
    const QString folder = units_->unitFolder();
    const QString timerPath = folder + unit + QStringLiteral(".timer");
    const QString entryPath = units_->autostartFolder() + unit + QStringLiteral(".desktop");
    if (!zrelaunch::UserUnits::writeFile(folder + unit + QStringLiteral(".service"), files.service, &error) ||
        (!files.timer.isEmpty() && !zrelaunch::UserUnits::writeFile(timerPath, files.timer, &error)) ||
        (!files.autostart.isEmpty() && !zrelaunch::UserUnits::writeFile(entryPath, files.autostart, &error)))
        return int(setError(kWinTaskFailed, error));
    // A previous registration of this name may have had triggers that the new definition lacks, so
    // its leftover files are removed.
    if (files.timer.isEmpty())
        QFile::remove(timerPath);
    if (files.autostart.isEmpty())
        QFile::remove(entryPath);

    // The manager must read the new files before the timer is enabled, or it would go on with the
    // old contents.
    zrelaunch::RunResult r = units_->systemctl({QStringLiteral("daemon-reload")});
    if (!r.ok())
        return int(setError(kWinTaskFailed, r.err));
    warning_.clear();
    if (!files.timer.isEmpty()) {
        r = units_->systemctl({QStringLiteral("enable"), QStringLiteral("--now"), unit + QStringLiteral(".timer")});
        if (!r.ok() && files.timer.contains("WakeSystem=true\n")) {
            // Waking the computer needs rights a user manager may lack; the task works without it.
            warning_ = QStringLiteral("WakeSystem refused (") + r.err + QStringLiteral("), registered without it");
            // The retry needs this order: rewrite the file, reload it, clear the failed state left
            // by the refused start, then enable again. The new result replaces r, so if waking was
            // not the cause, the check below still reports the failure.
            files.timer.replace("WakeSystem=true\n", "");
            if (!zrelaunch::UserUnits::writeFile(timerPath, files.timer, &error))
                return int(setError(kWinTaskFailed, error));
            units_->systemctl({QStringLiteral("daemon-reload")});
            units_->systemctl({QStringLiteral("reset-failed"), unit + QStringLiteral(".timer")});
            r = units_->systemctl({QStringLiteral("enable"), QStringLiteral("--now"), unit + QStringLiteral(".timer")});
        }
        if (!r.ok())
            return int(setError(kWinTaskFailed, r.err));
    }
    // The leading line break makes this match a whole line. With --no-block the call does not wait
    // for the start job, and its result is ignored, so a failed start does not undo the
    // registration.
    if (files.service.contains("\nStartAtRegistration=1\n"))
        units_->systemctl({QStringLiteral("start"), QStringLiteral("--no-block"), unit + QStringLiteral(".service")});
    // IndexOf searches the list in memory, so the list must be reloaded first. If Refresh leaves
    // the new task out, as it does for hidden ones, the result is -1.
    Refresh();
    return IndexOf(TaskName);
}

int32_t TWinTaskFolder::Refresh()
{
    // The list is rebuilt from nothing, so task pointers and indexes taken before this call must
    // not be used after it. RegisterTask and DeleteTask call it when they succeed.
    tasks_.clear();
    const QDir dir(units_->unitFolder());
    // The pattern also finds units of other stations and older names. Sorting by file name gives a
    // repeatable order, though it is the order of hashes, not of task names.
    const QStringList names = dir.entryList({QStringLiteral("zrvtask-*.service")}, QDir::Files, QDir::Name);
    for (const QString& file : names) {
        QFile f(dir.filePath(file));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        const int at = int(lines.indexOf(QString::fromLatin1(kSection)));
        if (at < 0)
            continue;
        QStringList own;
        QString name;
        // The section ends at the next line starting with a bracket, so a saved definition must
        // not contain such a line. Task= is kept apart and the rest goes to TWinTask::load.
        for (int i = at + 1; i < lines.size() && !lines[i].startsWith(QLatin1Char('[')); ++i) {
            if (lines[i].startsWith(QLatin1String("Task=")))
                name = QUrl::fromPercentEncoding(lines[i].mid(5).trimmed().toLatin1());
            else
                own << lines[i];
        }
        std::unique_ptr<TWinTask> def = TWinTask::load(own);
        if (name.isEmpty() || def->Hidden)
            continue;
        // Cuts the 8 characters of ".service", leaving the bare unit name to which the task's
        // methods add their own suffix.
        auto task = std::make_unique<TWinRegisteredTask>(this, name, file.chopped(8), std::move(def));
        task->index_ = int(tasks_.size());
        tasks_.push_back(std::move(task));
    }
    return 0;
}

// The first pass matches the exact unit of this station. The second compares names without regard
// to case, which also finds tasks under the older unit name. Returns -1 when neither finds one.
int TWinTaskFolder::IndexOf(const QString& TaskName) const
{
    // Another station's task of the same name comes second.
    const QString own = unitNameFor(TaskName);
    for (size_t i = 0; i < tasks_.size(); ++i)
        if (tasks_[i]->UnitName() == own)
            return int(i);
    for (size_t i = 0; i < tasks_.size(); ++i)
        if (tasks_[i]->TaskName().compare(TaskName, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// ---- registered tasks

TWinRegisteredTask::TWinRegisteredTask(TWinTaskFolder* folder, const QString& name, const QString& unit,
                                       std::unique_ptr<TWinTask> def)
    : folder_(folder), name_(name), unit_(unit), def_(std::move(def))
{
}

QString TWinRegisteredTask::Path() const { return QStringLiteral("\\") + name_; }

bool TWinRegisteredTask::Enabled() const
{
    const zrelaunch::RunResult r = folder_->units().systemctl({QStringLiteral("is-enabled"), unit_ + QStringLiteral(".timer")});
    // The printed word is compared, not the exit code, because is-enabled also succeeds for some
    // other states such as "static". The timer is what counts here, so a task with no timer reads
    // as not enabled.
    return r.out.trimmed() == QLatin1String("enabled");
}

void TWinRegisteredTask::setEnabled(bool v)
{
    // With --now the timer is started or stopped at once as well as enabled or disabled for later
    // sessions. A running service is not touched.
    folder_->units().systemctl({v ? QStringLiteral("enable") : QStringLiteral("disable"), QStringLiteral("--now"),
                                unit_ + QStringLiteral(".timer")});
}

TWinTaskStatus TWinRegisteredTask::Status() const
{
    // The service is asked first, because the timer of a running task is usually active too and
    // would make it look merely ready.
    const QString service = folder_->units().property(unit_ + QStringLiteral(".service"), QStringLiteral("ActiveState"));
    if (service == QLatin1String("active") || service == QLatin1String("activating"))
        return tsRunning;
    const QString timer = folder_->units().property(unit_ + QStringLiteral(".timer"), QStringLiteral("ActiveState"));
    if (timer == QLatin1String("active"))
        return tsReady;
    return timer.isEmpty() ? tsUnknown : tsDisabled;
}

QString TWinRegisteredTask::StatusAsString() const
{
    // Indexed by the numeric value of TWinTaskStatus, so the order must follow that enum.
    static const char* const names[] = {"Unknown", "Ready", "Queued", "Running", "Disabled"};
    return QString::fromLatin1(names[int(Status())]);
}

int TWinRegisteredTask::LastResult() const
{
    // Text that is not a number becomes 0, so 0 alone does not prove that the task has run.
    return folder_->units().property(unit_ + QStringLiteral(".service"), QStringLiteral("ExecMainStatus")).toInt();
}

double TWinRegisteredTask::LastRunTime() const
{
    // This is the time the timer last fired; a start through Run or the autostart entry does not
    // change it. A result of 0 means no known time.
    const QDateTime t = zrelaunch::UserUnits::parseTimestamp(
        folder_->units().property(unit_ + QStringLiteral(".timer"), QStringLiteral("LastTriggerUSec")));
    return t.isValid() ? zsys::toDays(t) : 0;
}

double TWinRegisteredTask::NextRunTime() const
{
    // This property covers calendar timers, the kind that unitFiles writes.
    const QDateTime t = zrelaunch::UserUnits::parseTimestamp(
        folder_->units().property(unit_ + QStringLiteral(".timer"), QStringLiteral("NextElapseUSecRealtime")));
    return t.isValid() ? zsys::toDays(t) : 0;
}

bool TWinRegisteredTask::Run()
{
    // For a service of type simple, success means that the process was launched, not that it has
    // finished its work.
    const zrelaunch::RunResult r = folder_->units().systemctl({QStringLiteral("start"), unit_ + QStringLiteral(".service")});
    if (!r.ok())
        folder_->setError(kWinTaskFailed, r.err);
    return r.ok();
}

bool TWinRegisteredTask::Stop()
{
    // As the units use KillMode=process, this signals the main process and leaves its children
    // running.
    const zrelaunch::RunResult r = folder_->units().systemctl({QStringLiteral("stop"), unit_ + QStringLiteral(".service")});
    if (!r.ok())
        folder_->setError(kWinTaskFailed, r.err);
    return r.ok();
}

// ---- scheduler

TWinTaskScheduler::TWinTaskScheduler(std::shared_ptr<zrelaunch::UserUnits> units)
    : units_(units ? std::move(units) : std::make_shared<zrelaunch::UserUnits>())
{
}

int32_t TWinTaskScheduler::Init()
{
    // A failure already held in result_ is returned again without another attempt.
    if (result_ < 0)
        return result_;
    return Refresh();
}

int32_t TWinTaskScheduler::Refresh()
{
    // Dropped first, so that a path other than the root leaves no folder at all rather than the
    // tasks of the previous path.
    taskFolder_.reset();
    // The user's manager has one folder of tasks: the root.
    if (folder_ != QLatin1String("\\"))
        return kWinTaskNotFound;
    taskFolder_ = std::make_unique<TWinTaskFolder>(units_);
    return taskFolder_->Refresh();
}

void TWinTaskScheduler::setFolder(const QString& f)
{
    folder_ = f;
    Refresh();
}

std::unique_ptr<TWinTask> TWinTaskScheduler::NewTask() const
{
    auto t = std::make_unique<TWinTask>();
    t->Compatibility = tcWin10;
    return t;
}

int32_t InitWinTaskScheduler(std::unique_ptr<TWinTaskScheduler>& Scheduler, std::shared_ptr<zrelaunch::UserUnits> units)
{
    // The caller's pointer stays null if the scheduler is not running. Once Init has been tried
    // the object is handed over even when the code reports failure, so check the code as well as
    // the pointer.
    Scheduler.reset();
    auto s = std::make_unique<TWinTaskScheduler>(std::move(units));
    if (!s->IsRunning())
        return SCHED_E_SERVICE_NOT_RUNNING;
    const int32_t hr = s->Init();
    Scheduler = std::move(s);
    return hr;
}
