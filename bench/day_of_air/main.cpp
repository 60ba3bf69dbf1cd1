// A broadcast day of air rehearsed offline; prints `name: value unit` lines for the normal day and
// the two daylight-saving days (Europe/Berlin), each in a process of its own. The day meets the
// faults of a station left alone (the disk full for 10 minutes from 15:00, the settings file
// unwritable from 10:00 to 11:00, a second station beside it asking for restarts) unless told not to.
//   day_of_air [--day normal|spring|autumn] [--hours N] [--no-station-faults]
#include "bench/common/BenchTemp.h"
#include "bench/day_of_air/DayOfAir.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct DayName {
    const char* name;
    QDate date;
};
const DayName kDays[] = {{"normal", QDate(2026, 6, 17)}, {"spring", QDate(2026, 3, 29)}, {"autumn", QDate(2026, 10, 25)}};

int runOne(const DayName& d, double hours, bool stationFaults, const char* argv0)
{
    int argc = 1;
    char* args[] = {const_cast<char*>(argv0), nullptr};
    QApplication app(argc, args);
    rehearsal::DayOptions o;
    o.date = d.date;
    o.hours = hours;
    if (stationFaults) {
        o.diskFullAtHour = 15;
        o.settingsLockedAtHour = 10;
        o.secondStation = true;
    }
    o.audioCache = QCoreApplication::applicationDirPath() + QStringLiteral("/../day_of_air_audio");
    QString error;
    if (!rehearsal::prepareAudio(o, &error)) {
        std::fprintf(stderr, "day_of_air: %s\n", error.toUtf8().constData());
        return 2;
    }
    const rehearsal::DayResult r = rehearsal::runDay(o);
    for (const auto& f : r.figures)
        std::printf("%s_%s: %g %s\n", d.name, f.name.toUtf8().constData(), f.value, f.unit.toUtf8().constData());
    for (const QString& p : r.faultProblems)
        std::fprintf(stderr, "%s fault not met: %s\n", d.name, p.toUtf8().constData());
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    bench::privateTemp();
    const char* day = nullptr;
    double hours = 25;
    bool stationFaults = true;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--day") && i + 1 < argc)
            day = argv[++i];
        else if (!std::strcmp(argv[i], "--hours") && i + 1 < argc)
            hours = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--no-station-faults"))
            stationFaults = false;
        else {
            std::fprintf(stderr, "usage: day_of_air [--day normal|spring|autumn] [--hours N] [--no-station-faults]\n");
            return 2;
        }
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (day) {
        // The day is local time in a zone with daylight saving; Qt reads TZ on first use.
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
        for (const DayName& d : kDays)
            if (!std::strcmp(d.name, day))
                return runOne(d, hours, stationFaults, argv[0]);
        std::fprintf(stderr, "day_of_air: unknown day %s\n", day);
        return 2;
    }
    // Each day in a process of its own: memory and open files are the day's own.
    int rc = 0;
    for (const DayName& d : kDays) {
        std::string cmd = std::string("'") + argv[0] + "' --day " + d.name + " --hours " + std::to_string(hours) +
                          (stationFaults ? "" : " --no-station-faults");
        std::fflush(stdout);
        rc |= std::system(cmd.c_str());
    }
    return rc == 0 ? 0 : 1;
}
