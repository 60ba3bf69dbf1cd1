// Registering 2,000 new files in a library of 20,000 songs through the main window, offscreen,
// while a 150 ms main-thread timer (the transport tick) measures how late it gets.
// Prints `name: value unit` lines.
#include "bench/common/BenchAudio.h"
#include "bench/common/BenchStation.h"
#include "mainwindow/MainActivity.h"
#include "air/TrackChecks.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Sqlite.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// These songs are database rows only; no files are made for them.
constexpr int kSongs = 20000;
// Also the pass mark: run() returns 1 unless exactly this many files are added and later measured.
constexpr int kNewFiles = 2000;

void print(const char* name, double value, const char* unit)
{
    std::printf("%s: %g %s\n", name, value, unit);
    std::fflush(stdout);
}

void fillStation(zsys::SqliteDb& db)
{
    // A single transaction spares a commit for each of the 20,000 rows.
    zsys::SqlTransaction tr(db);
    auto ins = db.query(QStringLiteral("insert into tracks (filename,title,type,duration) values (?,?,1,?)"));
    for (int i = 0; i < kSongs; ++i) {
        ins.reset();
        ins.bind(1, QStringLiteral("/srv/music/song %1.mp3").arg(i)).bind(2, QStringLiteral("песня %1").arg(i));
        // Spreads the durations over 1500 to 3999: song 0 gets 1500, song 100 gets 1500 + 3700 %
        // 2500 = 2700.
        ins.bind(3, 1500 + (i * 37) % 2500);
        ins.exec();
    }
    tr.commit();
}

// One 10 s mp3 made by sox under kNewFiles names (hard links).
QStringList makeFiles(const QString& dir)
{
    QDir().mkpath(dir);
    const QString first = dir + QStringLiteral("new 0000.mp3");
    if (!bench::makeMp3(first, 10, {QStringLiteral("sine"), QStringLiteral("440")}))
        return {};
    QStringList files{first};
    for (int i = 1; i < kNewFiles; ++i) {
        // Four padded digits give new 0001 to new 1999, and the `new ` prefix is what the counting
        // queries look for.
        const QString name = dir + QStringLiteral("new %1.mp3").arg(i, 4, 10, QLatin1Char('0'));
        // Where the file system refuses a hard link, a real copy is made. If that fails too, the
        // empty list makes run() stop at its size check.
        if (::link(QFile::encodeName(first).constData(), QFile::encodeName(name).constData()) != 0 && !QFile::copy(first, name))
            return {};
        files << name;
    }
    return files;
}

// The worst lateness of a 150 ms precise timer while `during` holds.
class TickWatch {
public:
    // The timer runs from construction, so ticks are already flowing when watch(true) is called.
    TickWatch()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(150);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            // Lateness is the gap between two ticks minus 150: ticks at 1000 and 1230 ms give 80.
            // The first tick has nothing to compare with. The last tick is remembered even while
            // not watching, so a new watch starts from a recent one.
            if (last_ >= 0 && watching_)
                worst_ = std::max(worst_, double(now - last_) / 1e6 - 150.0);
            last_ = now;
        });
        clock_.start();
        timer_.start();
    }
    void watch(bool on)
    {
        // Switching on clears the worst value, so each phase is measured alone; switching off
        // keeps it for reading.
        watching_ = on;
        if (on)
            worst_ = 0;
    }
    double worstMs() const { return std::max(0.0, worst_); }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    bool watching_ = false;
    double worst_ = 0;
};

int run(const QString& folder)
{
    // Pinned before the core is opened, so the core sees the fixed time from the beginning.
    zsys::Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(12, 0)));
    bench::BenchCore core;
    if (!core.opened())
        return 1;
    fillStation(App->FDConnectionTracks);
    const QStringList files = makeFiles(folder + QStringLiteral("incoming/"));
    if (files.size() != kNewFiles) {
        std::fprintf(stderr, "sox could not make the test files\n");
        return 1;
    }
    int rc = 0;
    {
        // The inner scope destroys the window before the core it works on.
        TMainActivityForm form;
        form.resize(1100, 900);
        form.show();
        if (!QTest::qWaitFor([&] { return form.inited; }, 20000)) {
            std::fprintf(stderr, "the main window did not start\n");
            return 1;
        }
        // Type 1 is the type fillStation() gave its songs, so the import works against the full
        // list of 20,000.
        form.currentType = 1;
        form.sSpeedButton6Click(nullptr);
        QTest::qWait(300);

        TickWatch ticks;
        // Long enough for at least one tick before the watch begins, so the first gap is a true
        // one.
        QTest::qWait(400);
        bool done = false;
        QElapsedTimer checkTook;
        // The check's stopwatch starts inside the callback, at the very end of the import, and so
        // isn't delayed by the waits and queries below.
        form.trackImport().onFinished = [&] {
            done = true;
            checkTook.start();
        };
        // Remembered so that the check started by the import can be told from the one the window
        // had at its start.
        const TPoolTaskPtr startupCheck = form.core().trackChecker().sanitizeTracksTask;
        ticks.watch(true);
        QElapsedTimer took;
        took.start();
        form.importTrackFiles(files);
        if (!QTest::qWaitFor([&] { return done; }, 120000)) {
            std::fprintf(stderr, "the import did not finish\n");
            return 1;
        }
        // Taken before the extra 200 ms wait, which belongs to the tick measurement only.
        const double importMs = double(took.nsecsElapsed()) / 1e6;
        QTest::qWait(200);  // the tick after the last batch counts too
        ticks.watch(false);
        // The songs from fillStation() lie under /srv/music and don't match the pattern, so only
        // imported rows count.
        const int added = App->FDConnectionTracks.scalar(QStringLiteral("select count(*) from tracks where filename like '%/incoming/new %'")).toInt();
        print("import_files", added, "files");
        print("import_ms", importMs, "ms");
        print("import_tick_late_max_ms", ticks.worstMs(), "ms");
        // A wrong count marks the run as failed but doesn't stop it, so the remaining figures
        // still print.
        if (added != kNewFiles)
            rc = 1;
        // The callback refers to locals of this block that are gone before the window is.
        form.trackImport().onFinished = nullptr;

        // The file check of the new rows, started by the import's end: every one measured on a pool task.
        ticks.watch(true);
        // A finished task isn't enough: the startup check may have completed long ago, so the task
        // must also be a different one.
        const auto checked = [&] {
            const TPoolTaskPtr t = form.core().trackChecker().sanitizeTracksTask;
            return t && t != startupCheck && t->status() == TPoolTask::Status::Completed;
        };
        if (!QTest::qWaitFor(checked, 300000)) {
            std::fprintf(stderr, "the file check did not finish\n");
            return 1;
        }
        const double checkMs = double(checkTook.nsecsElapsed()) / 1e6;
        QTest::qWait(200);
        ticks.watch(false);
        // Completion of the task doesn't prove that each file was readable; a row counts only with
        // a duration and no error.
        const int measured = App->FDConnectionTracks
                                 .scalar(QStringLiteral("select count(*) from tracks where filename like '%/incoming/new %' "
                                                        "and duration>0 and error=0"))
                                 .toInt();
        print("check_files", measured, "files");
        print("check_tick_late_max_ms", ticks.worstMs(), "ms");
        const double checkPerFile = checkMs / kNewFiles;
        print("check_per_file_ms", checkPerFile, "ms");

        // The audio library alone measuring the same files.
        QElapsedTimer probeTook;
        probeTook.start();
        TrackMeasure m;
        // Runs one file after another on this thread, so the ratio below sets the whole check
        // against plain serial measuring.
        for (const QString& f : files)
            audioTrackProbe().measure(f, m);
        const double probePerFile = double(probeTook.nsecsElapsed()) / 1e6 / files.size();
        print("probe_per_file_ms", probePerFile, "ms");
        // With 3 ms per file in the check and 1.5 ms in the probe this prints 2; a zero probe time
        // prints 0 and avoids the division.
        print("check_over_probe", probePerFile > 0 ? checkPerFile / probePerFile : 0, "x");
        if (measured != kNewFiles)
            rc = 1;
    }
    return rc;
}

}  // namespace

int main(int argc, char** argv)
{
    // Comes before QApplication, whose constructor is where Qt settles on its platform plugin.
    bench::headless();
    QApplication app(argc, argv);
    bench::BenchFolder folder;
    return run(folder.path());
}
