#pragma once

#include <QString>
#include <QStringList>

// The rule dialog without its window: what it shows for a minute of a schedule and how "Готово"
// checks and writes. A refusal returns the message to show; the values stay as they are.
// Main thread only (App's schedule connection).
class TScheduleItemDialogLogic {
public:
    enum Unit { kNoUnit = -1, kOff = 0, kMinutes = 1, kHours = 2, kDays = 3 };
    static const QStringList& unitNames();  // "ВЫКЛ", "МИНУТЫ", "ЧАСЫ", "ДНИ"

    // Loads the rule at the minute of startdatetime, or the defaults for a new one.
    void load(int scheduleId, double startdatetime);
    // Checks and writes; empty on success, else the message (nothing written).
    QString save();
    // Minutes between repeats as the unit makes them.
    int intervalMinutes() const;

    int scheduleID = 0;
    double startdatetime = 0;
    qint64 thisId = 0;  // the rule shown, 0 for a new one

    // The controls' values.
    double picked = 0;  // the picker's start
    bool active = true;
    int repeats = 0;
    int interval = 0;
    int unit = kNoUnit;
    QString lastStatement;  // the statement of the last save, for the log
};
