/*
 * Holds the definition of a scheduled task in memory and converts it to and from text lines. A
 * task owns its lists of actions and triggers; trigger times and durations are kept as text and
 * converted on access. Many trigger setters silently ignore a value that does not suit the
 * trigger's type or range. save() writes key=value lines and load() reads them back, with nested
 * records percent-encoded a second time inside their line. Nothing here talks to the service
 * manager.
 */
#include "platform/relaunch/WinTask.h"

#include "platform/sys/Clock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QUrl>

// ---- triggers

TWinTaskTrigger::TWinTaskTrigger(TWinTaskTriggerType type) : type_(type) {}

void TWinTaskTrigger::SetToDefault() { setStartTime(zsys::Clock::nowDays()); }

// Keeps the text exactly as given and parses it only to learn whether it names a zone. That flag
// then decides how later setStartTime and setEndTime calls write their texts.
void TWinTaskTrigger::setStartBoundary(const QString& s)
{
    start_ = s;
    bool zone = false;
    WinTaskTextToDateTime(s, &zone);
    useTimeZone_ = zone;
}

void TWinTaskTrigger::setDaysInterval(int v)
{
    // A refused value leaves the old one standing without any sign; a caller who needs to know
    // must read it back.
    if (type_ == ttDaily && v > 0 && v <= 0xFFFF)
        daysInterval_ = v;
}
void TWinTaskTrigger::setWeeksInterval(int v)
{
    if (type_ == ttWeekly && v > 0)
        weeksInterval_ = v;
}
void TWinTaskTrigger::setDaysOfWeek(int v)
{
    // 127 is seven bits all set. Zero is refused, so a mask once set cannot be cleared here.
    if ((type_ == ttWeekly || type_ == ttMonthlyDow) && v >= 1 && v <= 127)
        daysOfWeek_ = v;
}
void TWinTaskTrigger::setWeeksOfMonth(int v)
{
    if (type_ == ttMonthlyDow && v >= 1 && v <= 63)
        weeksOfMonth_ = v;
}
void TWinTaskTrigger::setDaysOfMonth(quint32 v)
{
    if (type_ == ttMonthly && v > 0)
        daysOfMonth_ = v;
}
void TWinTaskTrigger::setMonthsOfYear(int v)
{
    // 4095 is twelve bits all set; zero is refused here as well.
    if ((type_ == ttMonthly || type_ == ttMonthlyDow) && v >= 1 && v <= 4095)
        monthsOfYear_ = v;
}
void TWinTaskTrigger::setRunOnLastDayOfMonth(bool v)
{
    if (type_ == ttMonthly)
        lastDay_ = v;
}
void TWinTaskTrigger::setRunOnLastWeekOfMonth(bool v)
{
    if (type_ == ttMonthlyDow)
        lastWeek_ = v;
}
void TWinTaskTrigger::setRandomDelay(qint64 s)
{
    // Relies on the enumeration's numbering: 1 to 5 are the time, daily, weekly and both monthly
    // types. Renumbering would change which triggers accept a random delay.
    if (type_ >= ttTime && type_ <= ttMonthlyDow)
        randomDelay_ = WinTaskDurationToText(s);
}
void TWinTaskTrigger::setDelay(qint64 s)
{
    // These types are disjoint from those of setRandomDelay, so the setters give a trigger at most
    // one of the two delays.
    if (type_ == ttEvent || type_ == ttBoot || type_ == ttLogon)
        delay_ = WinTaskDurationToText(s);
}
void TWinTaskTrigger::setLogonUserId(const QString& v)
{
    if (type_ == ttLogon)
        logonUser_ = v;
}
void TWinTaskTrigger::setSubscription(const QString& v)
{
    if (type_ == ttEvent)
        subscription_ = v;
}

namespace {

// Escapes "|", "=", "%", spaces and line breaks, so free text cannot be taken for a separator. The
// result is plain ASCII, which is why Latin-1 is enough in both directions.
QString enc(const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); }
QString dec(const QString& s) { return QUrl::fromPercentEncoding(s.toLatin1()); }

}  // namespace

QString TWinTaskTrigger::save() const
{
    // The order is the storage format: load() reads these 22 fields by position. A new field must
    // go at the end, or texts already saved would be read wrongly.
    const QStringList f{QString::number(int(type_)), QString::number(int(enabled_)), enc(start_), enc(end_), limit_,
                        QString::number(int(stopAtDurationEnd_)), interval_, duration_, QString::number(daysInterval_),
                        QString::number(weeksInterval_), QString::number(daysOfWeek_), QString::number(weeksOfMonth_),
                        QString::number(daysOfMonth_), QString::number(monthsOfYear_), QString::number(int(lastDay_)),
                        QString::number(int(lastWeek_)), randomDelay_, delay_, enc(id_), enc(logonUser_),
                        enc(subscription_), QString::number(int(useTimeZone_))};
    return f.join(QLatin1Char('|'));
}

std::unique_ptr<TWinTaskTrigger> TWinTaskTrigger::load(const QString& line)
{
    const QStringList f = line.split(QLatin1Char('|'));
    // Too few fields reject the line; extra ones are ignored.
    if (f.size() < 22)
        return nullptr;
    auto t = std::make_unique<TWinTaskTrigger>(WinTaskTriggerTypeFromValue(f[0].toInt()));
    // The fields are set directly, not through the setters, which would refuse a saved 0 in a
    // mask. Setting start_ this way also leaves the zone flag to its own saved field.
    t->enabled_ = f[1].toInt() != 0;
    t->start_ = dec(f[2]);
    t->end_ = dec(f[3]);
    t->limit_ = f[4];
    t->stopAtDurationEnd_ = f[5].toInt() != 0;
    t->interval_ = f[6];
    t->duration_ = f[7];
    // An interval is at least 1: "0", "-3" and unreadable text all become 1.
    t->daysInterval_ = qMax(1, f[8].toInt());
    t->weeksInterval_ = qMax(1, f[9].toInt());
    t->daysOfWeek_ = f[10].toInt();
    t->weeksOfMonth_ = f[11].toInt();
    t->daysOfMonth_ = f[12].toUInt();
    t->monthsOfYear_ = f[13].toInt();
    t->lastDay_ = f[14].toInt() != 0;
    t->lastWeek_ = f[15].toInt() != 0;
    t->randomDelay_ = f[16];
    t->delay_ = f[17];
    t->id_ = dec(f[18]);
    t->logonUser_ = dec(f[19]);
    t->subscription_ = dec(f[20]);
    t->useTimeZone_ = f[21].toInt() != 0;
    return t;
}

// ---- actions and tasks

QString TWinTaskAction::ActionTypeAsString() const
{
    switch (type_) {
    case taCom: return QStringLiteral("File handler");
    case taMail: return QStringLiteral("Send an email");
    case taMessage: return QStringLiteral("Display a message");
    default: return QStringLiteral("Start a program");
    }
}

QString TWinTaskAction::ExecPath() const
{
    QString p = path_;
    // The size test keeps a lone quote, which both starts and ends the text, as it is. Only one
    // surrounding pair is dropped.
    if (p.size() >= 2 && p.startsWith(QLatin1Char('"')) && p.endsWith(QLatin1Char('"')))
        p = p.mid(1, p.size() - 2);
    return p;
}

QString TWinTask::CompatibilityAsString() const
{
    // Indexed by the enumeration's value, so the names must keep its order and a new value needs a
    // name here.
    static const char* const names[] = {"deprecated", "Windows XP", "Windows Vista", "Windows 7", "Windows 10"};
    return QString::fromLatin1(names[int(Compatibility)]);
}

TWinTaskAction* TWinTask::NewAction(TWinTaskActionType t)
{
    // The list owns the action; the pointer stays valid until that action is removed, even when
    // the list grows.
    TWinTaskAction* a = actions_.New(t);
    selectedAction_ = actions_.Count() - 1;
    return a;
}

TWinTaskTrigger* TWinTask::NewTrigger(TWinTaskTriggerType t)
{
    TWinTaskTrigger* trigger = triggers_.New(t);
    trigger->SetToDefault();
    return trigger;
}

// Remove also answers true for an index outside the list, so the result does not tell whether an
// entry went.
bool TWinTask::DeleteAction(int index) { return actions_.Remove(index); }
bool TWinTask::DeleteTrigger(int index) { return triggers_.Remove(index); }

int TWinTask::IndexOfApp(const QString& filter)
{
    // ExecPath() has dropped the quotes, so a quoted path can still match by its ending. An empty
    // filter matches the first program action; without a match the selection stays as it was.
    for (int i = 0; i < actions_.Count(); ++i)
        if (actions_.Items(i)->ActionType() == taExec && actions_.Items(i)->ExecPath().endsWith(filter, Qt::CaseInsensitive))
            return selectedAction_ = i;
    return -1;
}

int TWinTask::IndexOfNextExecAction(int fromIndex)
{
    // The search includes fromIndex itself: to go on from a hit at 2, pass 3, or 2 is found again.
    // Negative values start at 0.
    for (int i = qMax(0, fromIndex); i < actions_.Count(); ++i)
        if (actions_.Items(i)->ActionType() == taExec)
            return selectedAction_ = i;
    return -1;
}

QStringList TWinTask::save() const
{
    QStringList l;
    // Encoding the value keeps each entry on one line, whatever the text contains.
    const auto put = [&](const char* key, const QString& v) { l << QString::fromLatin1(key) + QLatin1Char('=') + enc(v); };
    const auto num = [&](const char* key, int v) { put(key, QString::number(v)); };
    put("Author", Author);
    put("Description", Description);
    put("Documentation", Documentation);
    put("UserData", UserData);
    put("DisplayName", DisplayName);
    put("GroupId", GroupId);
    put("Id", Id);
    put("UserId", UserId);
    put("Date", WinTaskDateTimeToText(Date, false));
    num("LogonType", int(LogonType));
    num("HighestRunLevel", HighestRunLevel);
    num("Compatibility", int(Compatibility));
    num("RunIfMissed", RunIfMissed);
    num("RunOnlyIfNetwork", RunOnlyIfNetwork);
    num("Hidden", Hidden);
    num("DisallowOnBatteries", DisallowOnBatteries);
    num("StopOnBatteries", StopOnBatteries);
    num("WakeToRun", WakeToRun);
    num("Priority", WinTaskPriorityToValue(Priority));
    for (int i = 0; i < actions_.Count(); ++i) {
        const TWinTaskAction* a = actions_.Items(i);
        // Each text is encoded here and the whole record again by put(): a "|" inside an argument
        // ends up as %257C, a separator as %7C. The three texts go into one arg() call because
        // chained calls could take a sequence such as %20 in an earlier text for a place marker.
        put("Action", QStringLiteral("%1|%2|%3|%4").arg(int(a->ActionType())).arg(enc(a->Id()), enc(a->ExecPath()), enc(a->Arguments())));
    }
    for (int i = 0; i < triggers_.Count(); ++i)
        put("Trigger", triggers_.Items(i)->save());
    return l;
}

std::unique_ptr<TWinTask> TWinTask::load(const QStringList& lines)
{
    // Starts from the class defaults, which stay for keys that are absent; unknown keys are
    // skipped.
    auto t = std::make_unique<TWinTask>();
    for (const QString& line : lines) {
        const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
        // Trimming loses nothing, since save() wrote the value's own spaces as %20. This undoes
        // only the outer encoding.
        const QString v = dec(line.section(QLatin1Char('='), 1).trimmed());
        const bool b = v.toInt() != 0;
        if (key == QLatin1String("Author")) t->Author = v;
        else if (key == QLatin1String("Description")) t->Description = v;
        else if (key == QLatin1String("Documentation")) t->Documentation = v;
        else if (key == QLatin1String("UserData")) t->UserData = v;
        else if (key == QLatin1String("DisplayName")) t->DisplayName = v;
        else if (key == QLatin1String("GroupId")) t->GroupId = v;
        else if (key == QLatin1String("Id")) t->Id = v;
        else if (key == QLatin1String("UserId")) t->UserId = v;
        else if (key == QLatin1String("Date")) t->Date = WinTaskTextToDateTime(v);
        else if (key == QLatin1String("LogonType")) t->LogonType = TLogonType(qBound(0, v.toInt(), 6));
        else if (key == QLatin1String("HighestRunLevel")) t->HighestRunLevel = b;
        else if (key == QLatin1String("Compatibility")) t->Compatibility = WinTaskCompatibilityFromValue(v.toInt());
        else if (key == QLatin1String("RunIfMissed")) t->RunIfMissed = b;
        else if (key == QLatin1String("RunOnlyIfNetwork")) t->RunOnlyIfNetwork = b;
        else if (key == QLatin1String("Hidden")) t->Hidden = b;
        else if (key == QLatin1String("DisallowOnBatteries")) t->DisallowOnBatteries = b;
        else if (key == QLatin1String("StopOnBatteries")) t->StopOnBatteries = b;
        else if (key == QLatin1String("WakeToRun")) t->WakeToRun = b;
        else if (key == QLatin1String("Priority")) t->Priority = WinTaskPriorityFromValue(v.toInt());
        else if (key == QLatin1String("Action")) {
            // The separators are visible again after the first decoding, while each text still has
            // its inner encoding, undone below. Splitting after a full decoding would cut
            // arguments that contain "|".
            const QStringList f = v.split(QLatin1Char('|'));
            if (f.size() >= 4) {
                // Added through the list, not NewAction(), so loading leaves no action selected.
                TWinTaskAction* a = t->actions_.New(WinTaskActionTypeFromValue(f[0].toInt()));
                a->setId(dec(f[1]));
                a->setExecPath(dec(f[2]));
                a->setArguments(dec(f[3]));
            }
        } else if (key == QLatin1String("Trigger")) {
            // A trigger line that cannot be read is left out and the rest of the task still loads.
            if (auto trig = TWinTaskTrigger::load(v))
                t->triggers_.Add(std::move(trig));
        }
    }
    return t;
}
