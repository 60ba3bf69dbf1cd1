/*
 * Turns a stored rule into the dialog's control values and back. load() resets the fields to those
 * of a new rule, then overwrites them from the first rule found at that minute, splitting its
 * repeat minutes into an interval and a unit. save() reads the same public fields, gets the
 * minutes back through intervalMinutes(), and updates or inserts. thisId decides between the two:
 * it is 0 until load() finds a rule or save() inserts one, so load() comes before save().
 */
#include "programming/logic/ScheduleItemDialog_logic.h"

#include "core/AppUnit.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Sqlite.h"
#include "programme/GeneratorTime.h"
#include "programme/ScheduleRules.h"
#include "programme/ScheduleStore.h"

// The position in the list is the Unit value, from kOff at 0 to kDays at 3; kNoUnit is -1 and has
// no name here.
const QStringList& TScheduleItemDialogLogic::unitNames()
{
    static const QStringList names = {QStringLiteral("ВЫКЛ"), QStringLiteral("МИНУТЫ"), QStringLiteral("ЧАСЫ"),
                                      QStringLiteral("ДНИ")};
    return names;
}

void TScheduleItemDialogLogic::load(int scheduleId, double start)
{
    scheduleID = scheduleId;
    startdatetime = start;
    App->Log(QStringLiteral("ScheduleItemDialogForm: FormShow: scheduleID=") + QString::number(scheduleID) +
             QStringLiteral(", startdatetime=") + gentime::dateTimeText(start));
    thisId = 0;
    picked = start;
    active = true;
    repeats = 0;
    interval = 0;
    unit = kNoUnit;
    // The rule at this minute as the grid finds it, whatever path wrote its start.
    const QVector<zsched::RuleRow> found = zsched::rulesAt(scheduleID, zsched::nearestKey(start));
    if (found.isEmpty())
        return;
    const zsched::RuleRow& r = found.first();
    picked = zsched::startOfKey(zsched::nearestKey(r.start));
    active = r.active == 1;
    repeats = r.repeatCount;
    const int m = r.repeatMinutes;
    // The largest unit that divides the minutes evenly wins, so days are tried first: 2880 gives 2
    // days, 120 gives 2 hours, 90 stays 90 minutes. A rule with repeats but no interval becomes
    // kOff, the one unit with which save() accepts a count and a zero interval.
    if (m <= 0) {
        interval = 0;
        unit = repeats != 0 ? kOff : kNoUnit;
    } else if (m % 1440 == 0) {
        interval = m / 1440, unit = kDays;
    } else if (m % 60 != 0) {
        interval = m, unit = kMinutes;
    } else {
        interval = m / 60, unit = kHours;
    }
    thisId = r.id;
}

int TScheduleItemDialogLogic::intervalMinutes() const
{
    switch (unit) {
    case kMinutes:
        return interval;
    case kHours:
        return interval * 60;
    case kDays:
        return interval * 1440;
    default:
        return 0;
    }
}

QString TScheduleItemDialogLogic::save()
{
    const qint64 key = zsched::nearestKey(picked);
    // The start is snapped to its key first, so the value tested against the clock is the one
    // written. A past start passes only with a repeating unit.
    const double start = zsched::startOfKey(key);
    const bool repeating = unit == kMinutes || unit == kHours || unit == kDays;
    if (start < zsys::Clock::nowDays() && !repeating)
        return QStringLiteral("Ошибка. Это время уже в прошлом, а повторов нет");
    const int count = repeats < 0 ? 0 : repeats;
    if (count > 0 && interval <= 0 && unit != kOff)
        return QStringLiteral("Ошибка. Не указан интервал повторов");
    if (interval < 0 || (interval > 0 && unit == kNoUnit))
        return QStringLiteral("Ошибка. Выберите тип повтора в выпадающем списке");
    const int minutes = intervalMinutes();
    App->Log(QStringLiteral(":ГотовоClick повторов ") + QString::number(count) + QStringLiteral(" через ") +
             QString::number(minutes) + QStringLiteral(" min."));
    zsys::SqliteDb& db = App->FDConnectionSchedule;
    if (thisId > 0) {
        // An existing rule may land on a minute another rule holds: both then share it.
        lastStatement = QStringLiteral(
            "update sheduler_rulez set Active=:ACTIVE, startdatetime=:STARTDATETIME, RepeatCount=:REPEATCOUNT, "
            "repeatMinutes=:REPEATMINUTES where id=:ID");
        auto q = db.query(lastStatement);
        q.bind(QStringLiteral(":ACTIVE"), active ? 1 : 0);
        q.bind(QStringLiteral(":STARTDATETIME"), start);
        q.bind(QStringLiteral(":REPEATCOUNT"), count);
        q.bind(QStringLiteral(":REPEATMINUTES"), minutes);
        q.bind(QStringLiteral(":ID"), thisId);
        q.exec();
    } else {
        if (!zsched::rulesAt(scheduleID, key).isEmpty())
            return QStringLiteral("Ошибка. На ") + gentime::dateTimeText(start) +
                   QStringLiteral(" уже назначен другой выход");
        lastStatement = QStringLiteral("insert into sheduler_rulez");
        // Keeping the new id makes a second save() update this row instead of being refused
        // because the minute is taken.
        thisId = zsched::insertRule(db, scheduleID, zsched::RuleSpec{key, minutes, count, active ? 1 : 0});
    }
    repeats = count;
    App->Log(QStringLiteral("ScheduleItemDialogForm: готово: ") + lastStatement + QStringLiteral(", STARTDATETIME=") +
             gentime::dateTimeText(start));
    return {};
}
