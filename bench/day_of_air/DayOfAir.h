#pragma once

#include <QDate>
#include <QTime>
#include <QString>
#include <utility>
#include <vector>

// A broadcast day rehearsed offline: a program folder in a temporary folder with a library of
// sox-made audio, the real air logic (transport, keeper, generator, schedules) on the audio
// library's null device with its manual clock, the fixed clock moved in transport ticks, faults
// thrown in at fixed times, and figures taken from what left the on-air mixer.
//
// Threads: everything runs on the calling (main) thread, which must own a QApplication. The
// time zone must be set before Qt first reads it (the day is local time).
namespace rehearsal {

struct DayOptions {
    QDate date{2026, 6, 17};
    QTime from{0, 0};   // the air starts at this local time of the day (whole minutes)
    double hours = 24;  // cut the day after this many hours; a day of 23 or 25 hours stops at its midnight
    int songs = 400;
    double minSongSec = 20, maxSongSec = 40;
    int noRepeatHours = 1;  // the songs' no-repeat window: the library covers it plus the 1.5 h generated ahead
    bool faults = true;
    double clockBackAtHour = -1;  // sets the wall clock back an hour then: the autumn change in any zone
    QString audioCache;  // sox-made files are kept here between runs
    // Faults of a station left alone, in hours from the start of the air (negative: none).
    double diskFullAtHour = -1;  // the station's disk takes no byte more ...
    double diskFullMinutes = 10;  // ... for this long; it runs low for 20 minutes before
    double settingsLockedAtHour = -1;  // the settings file cannot be replaced ...
    double settingsLockedHours = 1;    // ... for this long
    bool secondStation = false;  // a second station beside this one asks its watchdog for restarts
    double secondStationEveryMin = 20;
};

struct Figure {
    QString name;
    double value;
    QString unit;
};

// What the day did; every number the day's figures are made of.
struct DayResult {
    std::vector<Figure> figures;
    // Faults met as they should be: each one in words, empty when it went right.
    QStringList faultProblems;
    int starts = 0;
    int rowsAiredTwice = 0;
    int stops = 0;  // the air was stopped (the operator's stop or the stop marker)
    double value(const QString& name) const;
};

DayResult runDay(const DayOptions& options);

// Writes the audio the day needs into the cache folder once; false when sox is missing.
bool prepareAudio(const DayOptions& options, QString* error);

}  // namespace rehearsal
