// Generator runs over file databases of several library sizes; prints `name: value unit` lines.
#include "bench/common/BenchTemp.h"
#include "core/AppUnit.h"
#include "web/WebUnit.h"
#include "platform/sys/Clock.h"
#include "programme/GeneratorTime.h"
#include "programme/GeneratorUnit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <random>

namespace {

// Builds a seeded library, advert schedules and on-air history in a new folder, runs the generator
// on them under a fixed clock, then reads the playlist back from the database and checks it
// against rules worked out here separately. This is done for three library sizes, each with a run
// of 1 hour and one of 24. Timings come from the generator's own counters and from a timer around
// the call; the checks are reported as counts beside them. The programme object is made anew for
// each case, while the web module is shared by all of them.
void print(const QString& name, double value, const char* unit)
{
    std::printf("%s: %g %s\n", name.toUtf8().constData(), value, unit);
    std::fflush(stdout);
}

// Deliberately between two hours: the first full hour after it is 11:00, twenty minutes in.
const QDateTime kNow(QDate(2026, 3, 10), QTime(10, 40, 0));

// The seed is constant and the draws come in a set order, so repeated runs with the same library
// build get the same tracks and history. Adding or moving a draw changes everything drawn after
// it. Songs go in first, so that in a newly made table their ids are 1 to `songs`, the range the
// history picks from.
void buildLibrary(int songs)
{
    std::mt19937 rng(12345);
    zsys::SqliteDb& db = App->FDConnectionTracks;
    zsys::SqlTransaction tx(db);
    auto ins = db.query(QStringLiteral(
        "insert into tracks (filename, title, type, format, duration, scheduleId, deviation) "
        "values (:F, :T, :TYPE, :FORMAT, :D, :S, :DEV)"));
    auto add = [&](const QString& title, int type, const QString& format, int tenths, int schedule, double dev) {
        ins.reset();
        ins.bind(QStringLiteral(":F"), title + QStringLiteral(".mp3"));
        ins.bind(QStringLiteral(":T"), title);
        ins.bind(QStringLiteral(":TYPE"), type);
        ins.bind(QStringLiteral(":FORMAT"), format);
        ins.bind(QStringLiteral(":D"), tenths);
        ins.bind(QStringLiteral(":S"), schedule);
        ins.bind(QStringLiteral(":DEV"), dev);
        ins.exec();
    };
    // Lengths are in tenths of a second: songs last from 150 to 330 seconds.
    std::uniform_int_distribution<int> digit(0, 3), length(1500, 3300);
    for (int i = 0; i < songs; ++i) {
        // Six digits from 0 to 3, one per scale. checkResult takes the repeat window from the
        // first.
        QString format;
        for (int k = 0; k < 6; ++k)
            format += QChar('0' + digit(rng));
        add(QStringLiteral("song %1").arg(i), 1, format, length(rng), 0, 1);
    }
    for (int i = 0; i < 100; ++i)
        add(QStringLiteral("jingle %1").arg(i), 2, QString(), 40 + i, 0, 1);
    // Fillers run from 3.0 to 14.4 seconds in steps of 0.6, which gives the generator different
    // lengths to fit into a gap.
    for (int i = 0; i < 20; ++i)
        add(QStringLiteral("filler %1").arg(i), 2, QStringLiteral("ДОБ"), 30 + 6 * i, 0, 1);
    for (int i = 0; i < 4; ++i)
        add(QStringLiteral("closer %1").arg(i), 2, QStringLiteral("ТЕЛ"), 40, 0, 1);
    add(QStringLiteral("hour signal"), 2, QStringLiteral("ЧАС"), 100, 0, 0);

    // Five advert schedules, eight adverts each, one block an hour per schedule.
    zsys::SqliteDb& sdb = App->FDConnectionSchedule;
    const double today = zsys::dateOf(zsys::toDays(kNow));
    auto rule = sdb.query(QStringLiteral(
        "insert into sheduler_rulez (scheduleId, startdatetime, repeatMinutes, RepeatCount) values (:S, :T, 60, 9999)"));
    // Schedule 0 is the hour signal's and starts at midnight. Schedules 1 to 5 start at 3 + 11 * s
    // minutes, so 00:14, 00:25, 00:36, 00:47 and 00:58, and repeat every 60 minutes; no two share
    // a minute.
    for (int s = 0; s < 6; ++s) {
        sdb.exec(QStringLiteral("insert into schedules (title) values ('s')"));
        const int id = static_cast<int>(sdb.lastInsertRowId());
        rule.reset();
        rule.bind(QStringLiteral(":S"), id);
        rule.bind(QStringLiteral(":T"), today + (s == 0 ? 0.0 : (3 + 11 * s) / 1440.0));
        rule.exec();
        if (s == 0) {
            // The settings tie the hour signal's format to this schedule by its id. No adverts are
            // added to it.
            App->Ini->writeInteger(QStringLiteral("schedule"), QStringLiteral("formatЧАС"), id);
            continue;
        }
        // Each advert lasts 300 tenths, or 30 seconds. Its deviation, 10.0 / 86400, is ten seconds
        // as a fraction of a day.
        for (int a = 0; a < 8; ++a)
            add(QStringLiteral("advert %1-%2").arg(s).arg(a), 3, QString(), 300, id, 10.0 / 86400);
    }
    tx.commit();

    // Three days of on-air history, half of it in SQLite's UTC text form.
    zsys::SqliteDb& log = App->FDConnectionLog;
    zsys::SqlTransaction ltx(log);
    auto al = log.query(QStringLiteral("insert into airlog (trackId, type, startdatetime, title) values (:ID, 1, :S, 'x')"));
    std::uniform_int_distribution<int> song(1, songs);
    const double now = zsys::toDays(kNow);
    int i = 0;
    // One play every four minutes for three days, about 1,080 rows, each of a song drawn at
    // random.
    for (double t = now - 3; t < now; t += 4.0 / 1440, ++i) {
        al.reset();
        al.bind(QStringLiteral(":ID"), song(rng));
        if (i % 2)
            al.bind(QStringLiteral(":S"), zsys::fromDays(t).toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        else
            al.bind(QStringLiteral(":S"), t);
        al.exec();
    }
    ltx.commit();
}

// With ZRV_GEN_DUMP set to a folder, each run's playlist goes to a text file there, so two builds'
// plans can be compared row by row.
void dumpPlaylist(const QString& name, const QStringList& runLog)
{
    const QString folder = qEnvironmentVariable("ZRV_GEN_DUMP");
    if (folder.isEmpty())
        return;
    QFile f(folder + QLatin1Char('/') + name + QStringLiteral(".txt"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    // The id settles the order of rows with equal start times, so that two dumps can be compared
    // line by line.
    auto q = App->FDConnectionTracks.query(QStringLiteral(
        "select originalId, startdatetime, duration, type, format, title from playlist order by startdatetime, id"));
    while (q.next()) {
        QStringList row;
        for (int i = 0; i < 6; ++i)
            row << q.value(i).toString();
        f.write((row.join(QLatin1Char('\t')) + QLatin1Char('\n')).toUtf8());
    }
    // The run's log too, but for the line with its duration.
    QFile log(folder + QLatin1Char('/') + name + QStringLiteral(".log"));
    if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    for (const QString& line : runLog)
        if (!line.startsWith(QStringLiteral("Синтез эфира завершён")))
            log.write((line + QLatin1Char('\n')).toUtf8());
}

// What checkResult counts in one playlist. `hours` is the number of full hours expected to have a
// signal and `hourSignals` the number that do; runCase prints the difference.
struct Check {
    int hours = 0;
    int hourSignals = 0;
    int advertsBeforeFreeTime = 0;
    int missingClosers = 0;
    int windowViolations = 0;
    double deepestMinutes = 0;  // how far inside its window the worst repeat lies
};

// Reads the whole playlist in time order, then goes over it three times: for hour signals, for
// closers after adverts and for repeated songs. `start` and `end` are in days. Times are compared
// as whole milliseconds, because fractions of a day seldom compare equal as doubles.
Check checkResult(double start, double end)
{
    Check c;
    struct Row {
        int originalId;
        double start;
        qint64 duration;
        int type;
        QString format;
    };
    QVector<Row> rows;
    auto q = App->FDConnectionTracks.query(QStringLiteral(
        "select originalId, startdatetime, duration, type, format from playlist order by startdatetime, id"));
    while (q.next())
        rows.push_back(Row{q.value(0).toInt(), q.value(1).toDouble(), q.value(2).toLongLong(), q.value(3).toInt(),
                           q.value(4).toString()});
    using gentime::ms;
    // Starts at the first full hour after `start` and includes `end`: from 10:40 to 12:10 it
    // checks 11:00 and 12:00. A start exactly on the hour is itself left out.
    for (qint64 h = ms(start) / 3600000 + 1; h * 3600000 <= ms(end); ++h) {
        ++c.hours;
        for (const Row& r : rows)
            if (r.format == QStringLiteral("ЧАС") && ms(r.start) == h * 3600000) {
                ++c.hourSignals;
                // An hour with two signals still counts once.
                break;
            }
    }
    // Fixed items: hour signals and adverts; an advert with free time after it needs a closer at +1 s.
    QVector<const Row*> fixed;
    // The pointers stay valid because `rows` no longer grows.
    for (const Row& r : rows)
        if (r.type == 3 || r.format == QStringLiteral("ЧАС"))
            fixed << &r;
    for (int i = 0; i < fixed.size(); ++i) {
        const Row& r = *fixed[i];
        if (r.type != 3)
            continue;
        const qint64 endMs = ms(r.start) + r.duration * 100;
        // After the last fixed item, free time runs to the end of the checked span.
        const qint64 nextMs = i + 1 < fixed.size() ? ms(fixed[i + 1]->start) : ms(end);
        // An advert from 11:14:00 to 11:14:30 with another at 11:14:30 leaves no free time and
        // needs no closer. If the next fixed item is at 11:25, a closer must start at exactly
        // 11:14:31.
        if (nextMs <= endMs)
            continue;
        ++c.advertsBeforeFreeTime;
        bool closed = false;
        for (const Row& o : rows)
            closed = closed || (o.format == QStringLiteral("ТЕЛ") && ms(o.start) == endMs + 1000);
        if (!closed)
            ++c.missingClosers;
    }
    // No song again inside its window (36, 12 or 3 hours by its first scale), counting the history.
    QHash<int, QVector<double>> plays;
    auto al = App->FDConnectionLog.query(QStringLiteral("select trackId, startdatetime from airlog"));
    // The history holds both numbers and UTC text, so the value goes through sqlDays to be
    // comparable with the playlist's times.
    while (al.next())
        plays[al.value(0).toInt()] << zsys::sqlDays(al.value(1));
    const int hoursByLevel[3] = {36, 12, 3};
    for (const Row& r : rows) {
        if (r.type != 1)
            continue;
        const QChar l = r.format.isEmpty() ? QChar('1') : r.format.at(0);
        // First digit 0 means 36 hours, 1 means 12, and 2 or 3 means 3. An empty format or one
        // that begins with something other than a digit counts as 1.
        const int level = std::min(l.digitValue() < 0 ? 1 : l.digitValue(), 2);
        for (double p : plays.value(r.originalId)) {
            // How far the repeat lies inside the window: a 12-hour song played again after 11.5
            // hours is 30 minutes inside. A gap of exactly 12 hours gives 0 and still counts. One
            // row can add several violations, one for each play it is too close to.
            const qint64 inside = qint64(hoursByLevel[level]) * 3600000 - std::llabs(ms(r.start) - ms(p));
            if (inside >= 0) {
                ++c.windowViolations;
                c.deepestMinutes = std::max(c.deepestMinutes, inside / 60000.0);
            }
        }
        // Added after the test, so a row is not compared with itself and each pair is counted
        // once.
        plays[r.originalId] << r.start;
    }
    return c;
}

// The folder, the fixed clock and the offline ports are all set before DataModuleCreate, and the
// library is built after it, since it needs the open connections.
void runCase(int songs, int hours, const char* label)
{
    QTemporaryDir dir;
    qputenv("ZORVANE_DIR", dir.path().toUtf8());
    zsys::Clock::setFixed(kNow);
    App = new TApp();
    App->health = zapp::offlinePorts();
    App->DataModuleCreate();
    App->Ini->writeInteger(QStringLiteral("rotator"), QStringLiteral("generateDuration"), hours);
    buildLibrary(songs);
    {
        // The form lives in this block so that it is destroyed before App is deleted below.
        TGeneratorForm gen;
        QElapsedTimer t;
        t.start();
        gen.generate(false);
        const double msTotal = t.nsecsElapsed() / 1e6;
        const QString name = QStringLiteral("generate_%1_%2").arg(QString::fromLatin1(label)).arg(songs);
        print(name + QStringLiteral("_ms"), msTotal, "ms");
        print(name + QStringLiteral("_expand_ms"), gen.stats.expandNs / 1e6, "ms");
        print(name + QStringLiteral("_closers_ms"), gen.stats.closersNs / 1e6, "ms");
        print(name + QStringLiteral("_fill_ms"), gen.stats.fillNs / 1e6, "ms");
        print(name + QStringLiteral("_write_ms"), gen.stats.writeNs / 1e6, "ms");
        print(name + QStringLiteral("_song_rankings"), gen.stats.songRankings, "count");
        print(name + QStringLiteral("_jingle_rankings"), gen.stats.jingleRankings, "count");
        print(name + QStringLiteral("_rows"), App->FDConnectionTracks.scalar(QStringLiteral("select count(*) from playlist")).toInt(), "count");
        dumpPlaylist(name, gen.airGenerateLog);
        const double start = zsys::toDays(kNow);
        // The check reaches half an hour past the requested length: a 1-hour run is checked from
        // 10:40 to 12:10.
        const Check c = checkResult(start, start + (hours + 0.5) / 24);
        print(name + QStringLiteral("_hours_without_signal"), c.hours - c.hourSignals, "count");
        print(name + QStringLiteral("_adverts_before_free_time"), c.advertsBeforeFreeTime, "count");
        print(name + QStringLiteral("_missing_closers"), c.missingClosers, "count");
        print(name + QStringLiteral("_window_violations"), c.windowViolations, "count");
        print(name + QStringLiteral("_window_violation_deepest"), c.deepestMinutes, "min");
        // Delivers events still queued by the run while the form and App exist.
        QCoreApplication::processEvents();
    }
    delete App;
    App = nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    bench::privateTemp();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("TZ", "Europe/Moscow", 0);
    ::tzset();
    QApplication app(argc, argv);
    // Made once, before the first App, and kept through all six cases.
    WebDataModule = new TWebDataModule();
    for (int songs : {1000, 5000, 20000}) {
        runCase(songs, 1, "1h5");
        runCase(songs, 24, "24h5");
    }
    return 0;
}
