/*
 * Turns advert settings and preset names into rules and reads, inserts, moves and deletes rules in
 * sheduler_rulez. presetRules only computes RuleSpecs; insertRule writes one of them, converting
 * its minute key to the stored day fraction. Lookups and moves by minute share the kAtMinute
 * condition, so bindMinute has to fill its placeholders before such a query runs. Operations that
 * write several rows do so inside one transaction, committed as their last database step.
 */
#include "programme/ScheduleStore.h"

#include "core/AppUnit.h"
#include "platform/sys/Clock.h"
#include "platform/sys/IniFile.h"
#include "platform/sys/Sqlite.h"
#include "programme/ScheduleRules.h"

#include <QDateTime>
#include <cmath>
#include <stdexcept>

namespace zsched {

namespace {

const QString kScheduler = QStringLiteral("scheduler");

QTime pickerTime(const zsys::IniFile& ini, const QString& key, const QTime& def)
{
    // Only a missing key falls back to the default. A value that is present but unreadable throws,
    // with the text and key in the message.
    if (!ini.valueExists(kScheduler, key))
        return def;
    const QString text = ini.readString(kScheduler, key);
    QTime t;
    if (!parsePickerTime(text, &t))
        throw std::runtime_error(
            (QStringLiteral("'") + text + QStringLiteral("' is not a valid time (") + key + QLatin1Char(')'))
                .toStdString());
    return t;
}

int minuteOfDay(const QTime& t) { return t.hour() * 60 + t.minute(); }

// A rule's start at a minute: a second either side takes in values written along another path.
// "+scheduleId" keeps the planner on the index of the start: one schedule may hold every rule of a
// big plan, and a walk over its scheduleId index per minute made a plan's write quadratic.
const QString kAtMinute =
    QStringLiteral(" from sheduler_rulez where +scheduleId=:SCHEDULEID and startdatetime between :LO and :HI");

void bindMinute(zsys::SqlQuery& q, int scheduleId, qint64 key)
{
    const double at = startOfKey(key);
    q.bind(QStringLiteral(":SCHEDULEID"), scheduleId);
    q.bind(QStringLiteral(":LO"), at - zsys::kSecond);
    q.bind(QStringLiteral(":HI"), at + zsys::kSecond);
}

}  // namespace

// Writes to time only on success, so the caller's value survives a failed parse. Text in the
// settings file's date-time format is accepted too, and its date is dropped.
bool parsePickerTime(const QString& text, QTime* time)
{
    const QString s = text.trimmed();
    for (const char* f : {"H:mm:ss", "H:mm", "HH:mm:ss", "HH:mm"}) {
        const QTime t = QTime::fromString(s, QString::fromLatin1(f));
        if (t.isValid()) {
            *time = t;
            return true;
        }
    }
    const QDateTime dt = QDateTime::fromString(s, zsys::IniFile::dateTimeFormat());
    if (dt.isValid()) {
        *time = dt.time();
        return true;
    }
    return false;
}

AdvertWindows readAdvertWindows(const zsys::IniFile& ini)
{
    AdvertWindows w;
    // The first two pickers become minute offsets that presetRules adds to each hour. Of the last
    // two only the hour counts, so 7:45 gives 7.
    w.firstMinute = minuteOfDay(pickerTime(ini, QStringLiteral("TimePicker1.Time"), QTime(0, 19)));
    w.secondMinute = minuteOfDay(pickerTime(ini, QStringLiteral("TimePicker2.Time"), QTime(0, 35)));
    w.firstHour = pickerTime(ini, QStringLiteral("TimePicker3.Time"), QTime(7, 0)).hour();
    w.lastHour = pickerTime(ini, QStringLiteral("TimePicker4.Time"), QTime(20, 0)).hour();
    return w;
}

QVector<RuleSpec> presetRules(const QString& preset, qint64 today, const AdvertWindows& w)
{
    QVector<RuleSpec> rules;
    // Each preset rule is active and endless; every is its interval in minutes, 1440 for daily and
    // 2880 for every second day.
    auto add = [&](qint64 day, int minute, int every) {
        rules.push_back(RuleSpec{minuteKey(day, 0) + minute, every, kEndlessRepeats, 1});
    };
    if (preset == QStringLiteral("ЧАС")) {
        add(today, 0, 60);
    } else if (preset == QStringLiteral("РЕК")) {
        // The last hour is included: the defaults 7 and 20 give 14 hours with two blocks each, 28
        // rules. A last hour before the first gives none.
        for (int h = w.firstHour; h <= w.lastHour; ++h) {
            add(today, h * 60 + w.firstMinute, 1440);
            add(today, h * 60 + w.secondMinute, 1440);
        }
    } else if (preset == QStringLiteral("каждый час 1 блок")) {
        for (int h = w.firstHour; h <= w.lastHour; ++h)
            add(today, h * 60 + w.firstMinute, 1440);
    } else if (preset == QStringLiteral("шахматка")) {
        // Blocks alternate: even days at the first hour, +2, ...; odd days one hour later.
        for (int i = 0; i <= 1; ++i)
            for (int g = 0; g <= (w.lastHour - w.firstHour) / 2; ++g)
                add(today + i, (w.firstHour + 2 * g + i) * 60 + w.firstMinute, 2880);
    }
    // A name that matches no preset arrives here with an empty list. With the default hours the
    // alternating preset gives 14 rules: 7, 9 up to 19 o'clock today and 8, 10 up to 20 tomorrow.
    return rules;
}

qint64 insertRule(zsys::SqliteDb& db, int scheduleId, const RuleSpec& r)
{
    // Does not look for a rule already at that minute, so inserting there again adds a second row.
    auto q = db.query(QStringLiteral(
        "insert into sheduler_rulez (scheduleId, startdatetime, repeatMinutes, RepeatCount, Active) "
        "values (:SCHEDULEID, :STARTDATETIME, :REPEATMINUTES, :REPEATCOUNT, :ACTIVE)"));
    q.bind(QStringLiteral(":SCHEDULEID"), scheduleId);
    q.bind(QStringLiteral(":STARTDATETIME"), startOfKey(r.startKey));
    q.bind(QStringLiteral(":REPEATMINUTES"), r.repeatMinutes);
    q.bind(QStringLiteral(":REPEATCOUNT"), r.repeatCount);
    q.bind(QStringLiteral(":ACTIVE"), r.active);
    q.exec();
    return db.lastInsertRowId();
}

QVector<RuleRow> rulesAt(int scheduleId, qint64 key) { return rulesAt(App->FDConnectionSchedule, scheduleId, key); }

void deleteRule(zsys::SqliteDb& db, qint64 id)
{
    auto q = db.query(QStringLiteral("delete from sheduler_rulez where id=:ID"));
    q.bind(QStringLiteral(":ID"), id);
    q.exec();
}

QVector<RuleRow> rulesAt(zsys::SqliteDb& db, int scheduleId, qint64 key)
{
    auto q = db.query(
        QStringLiteral("select id, startdatetime, repeatMinutes, RepeatCount, Active") + kAtMinute +
        QStringLiteral(" order by id"));
    bindMinute(q, scheduleId, key);
    QVector<RuleRow> rows;
    while (q.next())
        rows.push_back(RuleRow{q.value(0).toLongLong(), zsys::sqlDays(q.value(1)), q.value(2).toInt(),
                               q.value(3).toInt(), q.value(4).toInt()});
    return rows;
}

void moveRules(int scheduleId, qint64 fromKey, qint64 toKey, bool withCopy)
{
    // Without this return, a move onto the same minute would delete the very rules it is meant to
    // move.
    if (fromKey == toKey)
        return;
    zsys::SqliteDb& db = App->FDConnectionSchedule;
    zsys::SqlTransaction tx(db);
    // Rules at the target minute are replaced. The delete must come before the write, or it would
    // take the newly placed rows as well.
    auto del = db.query(QStringLiteral("delete") + kAtMinute);
    bindMinute(del, scheduleId, toKey);
    del.exec();
    // A copy lists no id column, so the new rows get ids of their own; a move updates the rows in
    // place and keeps their ids. The update names its table itself, hence only the part of
    // kAtMinute from " where" on is appended.
    auto w = db.query(withCopy ? QStringLiteral("insert into sheduler_rulez (scheduleId, startdatetime, "
                                                "repeatMinutes, RepeatCount, Active) select scheduleId, :NEW, "
                                                "repeatMinutes, RepeatCount, Active") +
                                     kAtMinute + QStringLiteral(" order by id")
                               : QStringLiteral("update sheduler_rulez set startdatetime=:NEW") +
                                     kAtMinute.mid(kAtMinute.indexOf(QLatin1String(" where"))));
    w.bind(QStringLiteral(":NEW"), startOfKey(toKey));
    bindMinute(w, scheduleId, fromKey);
    w.exec();
    tx.commit();
}

int createScheduleFor(const QString& format, int id)
{
    // Read (and fail on a bad value) before anything is written.
    const AdvertWindows w = readAdvertWindows(*App->Ini);
    // Dropping the time of day counts the rules from today's midnight, so a rule may start earlier
    // than the present moment.
    const qint64 today = static_cast<qint64>(std::floor(zsys::Clock::nowDays()));
    const QVector<RuleSpec> rules = presetRules(format, today, w);
    zsys::SqliteDb& db = App->FDConnectionSchedule;
    zsys::SqlTransaction tx(db);
    // Rules the schedule already has stay; the preset's rules are added to them and committed
    // together.
    for (const RuleSpec& r : rules)
        insertRule(db, id, r);
    tx.commit();
    return static_cast<int>(rules.size());
}

}  // namespace zsched
