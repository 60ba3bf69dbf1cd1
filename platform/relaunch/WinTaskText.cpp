/*
 * Converts task settings between their stored numbers or texts and the types used in the program,
 * and describes triggers in English for display. The conversions are free functions that keep no
 * state; input they do not recognise yields a default, zero or an empty string instead of an
 * error. Times are day counts in a double, where values below 1 stand for "not set", and durations
 * are whole seconds. The trigger descriptions build on small helpers that turn bit masks and
 * second counts into words.
 */
#include "platform/relaunch/WinTask.h"

#include "platform/sys/Clock.h"

#include <QLocale>
#include <QUrl>

// The stored numbers are not in the order of the enum: 1 is disabled here, while the name table in
// StatusAsString has Ready at position 1. A plain cast would therefore give wrong states.
TWinTaskStatus WinTaskStatusFromValue(int v)
{
    switch (v) {
    case 3: return tsReady;
    case 2: return tsQueued;
    case 4: return tsRunning;
    case 1: return tsDisabled;
    default: return tsUnknown;
    }
}

TWinTaskCompatibility WinTaskCompatibilityFromValue(int v)
{
    // Values outside 0 to 3 are clamped: larger ones to tcWin10, negative ones to tcAT.
    if (v > 3)
        return tcWin10;
    return v < 0 ? tcAT : TWinTaskCompatibility(v);
}

TWinTaskActionType WinTaskActionTypeFromValue(int v)
{
    return v == 5 || v == 6 || v == 7 ? TWinTaskActionType(v) : taExec;
}

TWinTaskTriggerType WinTaskTriggerTypeFromValue(int v)
{
    // 10 is a gap in the accepted numbers and becomes ttCustom, like everything else out of range.
    return (v >= 0 && v <= 9) || v == 11 ? TWinTaskTriggerType(v) : ttCustom;
}

// Lower numbers mean higher priority. The way back is not exact, since several numbers share one
// priority: 8 is read as LowPriority and written as 7, and 2 comes back as 3.
int WinTaskPriorityToValue(QThread::Priority p)
{
    switch (p) {
    case QThread::IdlePriority: return 10;
    case QThread::LowestPriority: return 9;
    case QThread::LowPriority: return 7;
    case QThread::HighPriority: return 3;
    case QThread::HighestPriority: return 1;
    case QThread::TimeCriticalPriority: return 0;
    default: return 5;
    }
}

QThread::Priority WinTaskPriorityFromValue(int v)
{
    switch (v) {
    case 0: return QThread::TimeCriticalPriority;
    case 1: return QThread::HighestPriority;
    case 2: case 3: return QThread::HighPriority;
    case 7: case 8: return QThread::LowPriority;
    case 9: case 10: return QThread::IdlePriority;
    default: return QThread::NormalPriority;
    }
}

QString WinTaskDateTimeToText(double dt, bool withZone)
{
    if (dt < 1.0)
        return {};
    QString s = zsys::fromDays(dt).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    if (withZone) {
        // Reduced to minutes first: 19800 seconds are 330 minutes, which gives "+05:30". The sign
        // is written separately and the parts use the absolute value, so -210 minutes gives
        // "-03:30".
        const int offset = QDateTime::currentDateTime().offsetFromUtc() / 60;
        if (offset == 0)
            s += QLatin1Char('Z');
        else
            s += (offset > 0 ? QLatin1Char('+') : QLatin1Char('-')) +
                 QStringLiteral("%1:%2").arg(qAbs(offset) / 60, 2, 10, QLatin1Char('0')).arg(qAbs(offset) % 60, 2, 10, QLatin1Char('0'));
    }
    return s;
}

// Reads the first six runs of digits as year, month, day, hour, minute and second, whatever stands
// between them. Missing ones stay 0, so "2024-03-05" is midnight of that day, while "2024-03" has
// day 0 and returns 0 as invalid.
double WinTaskTextToDateTime(const QString& text, bool* hasZone)
{
    int n[6] = {0, 0, 0, 0, 0, 0};
    int pos = 0;
    for (int& v : n) {
        while (pos < text.size() && !text[pos].isDigit())
            ++pos;
        if (pos >= text.size())
            break;
        quint32 value = 0;
        while (pos < text.size() && text[pos].isDigit())
            value = value * 10 + quint32(text[pos++].digitValue());
        v = quint16(value);
    }
    // True when text remains after the sixth number, such as the Z in "2024-03-05T07:08:09Z". The
    // zone itself is not applied: the result is the clock time as written.
    if (hasZone)
        *hasZone = pos < text.size();
    const QDate d(n[0], n[1], n[2]);
    const QTime t(n[3], n[4], n[5]);
    if (!d.isValid() || !t.isValid())
        return 0;
    return zsys::toDays(QDateTime(d, t));
}

QString WinTaskDurationToText(qint64 seconds)
{
    if (seconds <= 0)
        return {};
    // From one day up, only whole days are written, so 90000 seconds become "P1D". Shorter spans
    // list just the parts that are not zero: 5400 gives "PT1H30M".
    if (seconds >= 86400)
        return QStringLiteral("P%1D").arg(seconds / 86400);
    QString s = QStringLiteral("PT");
    if (seconds / 3600)
        s += QStringLiteral("%1H").arg(seconds / 3600);
    if (seconds % 3600 / 60)
        s += QStringLiteral("%1M").arg(seconds % 3600 / 60);
    if (seconds % 60)
        s += QStringLiteral("%1S").arg(seconds % 60);
    return s;
}

// "PT1H30M" adds 1 * 3600 and 30 * 60 to give 5400. Text without a leading P gives 0.
qint64 WinTaskTextToDuration(const QString& text)
{
    if (!text.startsWith(QLatin1Char('P'), Qt::CaseInsensitive))
        return 0;
    qint64 total = 0;
    qint64 number = 0;
    bool inTime = false;
    for (int i = 1; i < text.size(); ++i) {
        const QChar c = text[i].toUpper();
        if (c.isDigit()) {
            number = number * 10 + c.digitValue();
        } else if (c == QLatin1Char('D') && !inTime) {
            return number * 86400;  // days and a time part: the days count
        } else if (c == QLatin1Char('T')) {
            inTime = true;
            number = 0;
        } else if (inTime && (c == QLatin1Char('H') || c == QLatin1Char('M') || c == QLatin1Char('S'))) {
            total += number * (c == QLatin1Char('H') ? 3600 : c == QLatin1Char('M') ? 60 : 1);
            number = 0;
        } else {
            // Letters with no meaning at this place discard their number. An M before the T means
            // months, so "P1M" gives 0 rather than one minute.
            number = 0;
        }
    }
    return total;
}

QString WinTaskDateTimeAsString(double dt)
{
    // Dates before the year 2000 are treated as "no time" and shown as an empty string.
    if (dt < zsys::toDays(QDateTime(QDate(2000, 1, 1), QTime(0, 0))))
        return {};
    return QLocale::system().toString(zsys::fromDays(dt), QLocale::ShortFormat);
}

// ---- trigger descriptions

namespace {

// Uses the largest unit that fits and drops the rest, so 7200 gives "every 2 hours" and 5400 gives
// "every hour". The singular texts have no place for a number, hence the separate branch.
QString period(qint64 s)
{
    const auto form = [](qint64 n, const char* one, const char* many) {
        return n == 1 ? QString::fromLatin1(one) : QString::fromLatin1(many).arg(n);
    };
    if (s >= 86400)
        return form(s / 86400, "every day", "every %1 days");
    if (s >= 3600)
        return form(s / 3600, "every hour", "every %1 hours");
    if (s >= 60)
        return form(s / 60, "every minute", "every %1 minutes");
    return form(s, "every second", "every %1 seconds");
}

// "1 day", "2 hours": the length of a repetition.
QString amount(qint64 s)
{
    const auto form = [](qint64 n, const char* unit) {
        return QStringLiteral("%1 %2%3").arg(n).arg(QString::fromLatin1(unit), n == 1 ? QString() : QStringLiteral("s"));
    };
    if (s >= 86400)
        return form(s / 86400, "day");
    if (s >= 3600)
        return form(s / 3600, "hour");
    if (s >= 60)
        return form(s / 60, "minute");
    return form(s, "second");
}

// Calls name with the index of each set bit, counting from 0, so the callers add any offset. The
// shift works on 32 bits, so count must not exceed 32.
QString bitList(quint32 mask, int count, const std::function<QString(int)>& name)
{
    QStringList items;
    for (int i = 0; i < count; ++i)
        if (mask & (1u << i))
            items << name(i);
    return items.join(QStringLiteral(", "));
}

QString dayNames(int mask)
{
    // Bit 0 is Sunday; Qt counts Monday as 1 and Sunday as 7.
    return bitList(quint32(mask), 7, [](int i) { return QLocale::system().dayName(i == 0 ? 7 : i, QLocale::LongFormat); });
}

QString monthNames(int mask)
{
    return bitList(quint32(mask), 12, [](int i) { return QLocale::system().monthName(i + 1, QLocale::LongFormat); });
}

}  // namespace

QString TWinTaskTrigger::TriggerTypeAsString() const
{
    switch (type_) {
    case ttEvent: return QStringLiteral("On an event");
    case ttTime: return QStringLiteral("One time");
    case ttDaily: return QStringLiteral("Daily");
    case ttWeekly: return QStringLiteral("Weekly");
    case ttMonthly:
    case ttMonthlyDow: return QStringLiteral("Monthly");
    case ttIdle: return QStringLiteral("On idle");
    case ttRegistration: return QStringLiteral("On task creation/modification");
    case ttBoot: return QStringLiteral("At startup");
    case ttLogon: return QStringLiteral("At log on");
    case ttSessionStateChange: return QStringLiteral("On session state change");
    default: return QStringLiteral("Custom trigger");
    }
}

QString TWinTaskTrigger::TriggerString() const
{
    const QDateTime start = zsys::fromDays(StartTime());
    // The same limit as in WinTaskDateTimeToText. Event, boot and logon triggers can do without a
    // start time and then leave out the "starting at" part.
    const bool hasStart = StartTime() >= 1.0;
    const QString time = start.toString(QStringLiteral("HH:mm"));
    const QString date = QLocale::system().toString(start.date(), QLocale::ShortFormat);
    const QString starting = hasStart ? QStringLiteral(", starting at %1 on %2").arg(time, date) : QString();
    switch (type_) {
    case ttEvent:
        return QStringLiteral("On an event") + starting;
    case ttTime:
        return QStringLiteral("At %1 on %2").arg(time, date);
    case ttDaily: {
        if (daysInterval_ < 2)
            return QStringLiteral("At %1 every day").arg(time);
        // A 3-day interval at 09:00 repeating each 3600 seconds for 28800 gives "At 09:00 every 3
        // days - After triggered, repeat every hour for a duration of 8 hours".
        QString s = QStringLiteral("At %1 every %2 days").arg(time).arg(daysInterval_);
        if (Interval() > 0)
            s += QStringLiteral(" - After triggered, repeat %1 for a duration of %2")
                     .arg(period(Interval()), Duration() > 0 ? amount(Duration()) : QStringLiteral("indefinitely"));
        return s;
    }
    case ttWeekly:
        if (weeksInterval_ < 2)
            return QStringLiteral("At %1 every %2 of every week, starting %3").arg(time, dayNames(daysOfWeek_), date);
        return QStringLiteral("At %1 every %2 of every %3 weeks, starting %4")
            .arg(time, dayNames(daysOfWeek_)).arg(weeksInterval_).arg(date);
    case ttMonthly: {
        // The top bit is masked off because it stands for the last day, not for a day 32. Mask
        // 0x80004000 reads "15, Last"; the bit and lastDay_ together still add "Last" once.
        QString days = bitList(daysOfMonth_ & 0x7fffffffu, 31, [](int i) { return QString::number(i + 1); });
        if (daysOfMonth_ & 0x80000000u || lastDay_)
            days += (days.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("Last");
        return QStringLiteral("At %1 on %2 of %3, starting %4").arg(time, days, monthNames(monthsOfYear_), date);
    }
    case ttMonthlyDow: {
        static const char* const weeks[] = {"First", "Second", "Third", "Fourth", "Fifth", "Last"};
        // 0x20 is bit 5, the position of "Last" in the table, so the flag and the mask bit merge
        // into one entry. calendarsFor combines them in the same way.
        int mask = weeksOfMonth_ | (lastWeek_ ? 0x20 : 0);
        const QString w = bitList(quint32(mask), 6, [](int i) { return QString::fromLatin1(weeks[i]); });
        return QStringLiteral("Runs on the %1 %2, each %3 starting %4").arg(w, dayNames(daysOfWeek_), monthNames(monthsOfYear_), date);
    }
    case ttIdle:
        return QStringLiteral("When computer is idle");
    case ttRegistration:
        return QStringLiteral("When task is created or modified");
    case ttBoot:
        return QStringLiteral("At system startup") + starting;
    case ttLogon:
        return (logonUser_.isEmpty() ? QStringLiteral("At logon of any user") : QStringLiteral("At logon of %1").arg(logonUser_)) +
               starting;
    default:
        return QStringLiteral("Unknown");
    }
}
