#pragma once

#include <QString>
#include <QTime>
#include <QVector>

namespace zsys {
class IniFile;
class SqliteDb;
}  // namespace zsys

// Rule rows in the schedule database, and the preset schedules ("ЧАС", "РЕК", "каждый час 1 блок",
// "шахматка") built from the station's advert windows in [scheduler] TimePicker1.Time .. TimePicker4.Time.
// Main thread only: App's schedule connection.
namespace zsched {

struct RuleSpec {
    qint64 startKey = 0;  // minute key of the first airing
    int repeatMinutes = 0;
    int repeatCount = 0;
    int active = 1;
};

struct AdvertWindows {
    int firstMinute = 19;   // minute of the day of TimePicker1 (its time part)
    int secondMinute = 35;  // TimePicker2
    int firstHour = 7;      // whole hours of TimePicker3
    int lastHour = 20;      // TimePicker4
};

// A picker's stored time: "H:mm", "H:mm:ss" or a whole date-time, of which the time counts.
// False when the text is none of these.
bool parsePickerTime(const QString& text, QTime* time);
// The four keys with their defaults; throws std::runtime_error when a stored value does not convert.
AdvertWindows readAdvertWindows(const zsys::IniFile& ini);

// The rules of a preset for a day; an unknown preset gives none.
QVector<RuleSpec> presetRules(const QString& preset, qint64 today, const AdvertWindows& w);

// Adds the rules of a preset to a schedule, all in one transaction; today is the clock's date.
// Returns the number of rules added.
int createScheduleFor(const QString& format, int id);

// Inserts one rule with its start stored as a whole minute; returns its id.
qint64 insertRule(zsys::SqliteDb& db, int scheduleId, const RuleSpec& r);

struct RuleRow {
    qint64 id = 0;
    double start = 0;
    int repeatMinutes = 0;
    int repeatCount = 0;
    int active = 1;
};
// The rules of a schedule that start at a minute, oldest first.
QVector<RuleRow> rulesAt(int scheduleId, qint64 key);
QVector<RuleRow> rulesAt(zsys::SqliteDb& db, int scheduleId, qint64 key);
// Deletes one rule by id.
void deleteRule(zsys::SqliteDb& db, qint64 id);
// Moves (or copies) the rules of a schedule at one minute to another, after deleting the rules
// already at the target; one transaction.
void moveRules(int scheduleId, qint64 fromKey, qint64 toKey, bool withCopy);

}  // namespace zsched
