// The on-air strip of the main window, offscreen: the overview's drawing for a 4-minute and a
// 60-minute track, and the 20 ms tick (levels, live trace, spectrum and its paint) on the GUI
// thread's own CPU clock. Prints `name: value unit` lines. With --png DIR it also writes pictures
// of the window.
#include "bench/common/BenchStation.h"
#include "controls/LevelBar.h"
#include "controls/PaintBox.h"
#include "core/AppUnit.h"
#include "core/WaveCache.h"
#include "web/WebUnit.h"
#include "mainwindow/MainActivity.h"
#include "mainwindow/SongInfo.h"
#include "platform/sys/Clock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

namespace {

// The flush puts each figure out as soon as it is known, so the lines already measured survive if
// a later step crashes. %g keeps six significant digits.
void print(const char* name, double value, const char* unit)
{
    std::printf("%s: %g %s\n", name, value, unit);
    std::fflush(stdout);
}

// CPU time of the calling thread alone, in microseconds: sleeping and work in other threads do not
// count. A reading of 2 s and 500,000 ns gives 2,000,500.
double threadCpuUs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

// Turns the event loop until cond holds or ms have passed. It returns nothing, so callers go on
// after a timeout just as after success. A condition that already holds returns at once without
// handling an event.
void waitFor(const std::function<bool()>& cond, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A track file with a cache of `entries` peaks (one per 5000 bytes of 16-bit stereo at 44100 Hz).
QString trackWithCache(const QString& dir, const QString& name, size_t entries)
{
    const QString file = dir + "/" + name;
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    // The track is three bytes with no audio behind them; its peaks come from the cache written
    // below.
    f.write("ID3");
    f.close();
    // A fixed seed gives the same peaks in each run, so timings of different builds compare like
    // with like.
    std::mt19937 rnd(7);
    std::uniform_int_distribution<int> d(2000, 32768);
    std::vector<uint16_t> l(entries), r(entries);
    for (size_t i = 0; i < entries; ++i) {
        l[i] = uint16_t(d(rnd));
        r[i] = uint16_t(d(rnd));
    }
    zwave::writeWaveCache(file, l, r);
    return file;
}

// Median CPU time of 15 drawings of the overview, in milliseconds. It leaves player 1 as the
// current player with this file loaded, and the later steps of main build on that.
double prepaintMs(TMainActivityForm& form, const QString& file)
{
    App->bassPlayers[1].filename = file;
    App->bassPlayers[1].volume = 0.8f;
    form.currentPlayerNo = 1;
    std::vector<double> runs;
    for (int i = 0; i < 15; ++i) {
        // Clearing comes before the clock starts: each run then draws from an empty strip, and the
        // clearing itself is not timed.
        form.clearWaveStrip();
        const double t0 = threadCpuUs();
        form.currtrackPaintBoxPrepaint();
        runs.push_back((threadCpuUs() - t0) / 1000.0);
    }
    // After sorting, index 15 / 2 = 7 is the middle run, so a single slow outlier does not move
    // the result.
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    // Comes before QApplication, because Qt picks its platform plugin while that object is being
    // constructed.
    bench::headless();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int pngAt = int(args.indexOf("--png"));
    // indexOf gives -1 without the option. With --png as the last argument there is no folder to
    // take, so pngDir stays empty and the pictures are skipped.
    const QString pngDir = pngAt > 0 && pngAt + 1 < args.size() ? args[pngAt + 1] : QString();
    QTemporaryDir dir;
    // Both variables are set before the core and the window are built, so what these read from
    // them leads into the temporary folder, which dir deletes at the end.
    qputenv("ZORVANE_DIR", (dir.path() + "/").toUtf8());
    qputenv("TEMP", (dir.path() + "/cache").toUtf8());
    QDir().mkpath(dir.path() + "/cache");
    bench::BenchCore core;
    if (!core.opened())
        return 1;
    {
        // The inner block destroys the window before core and app, which it still uses while
        // closing.
        TMainActivityForm form;
        form.waveScanner = [](const TPBassWave& w) { w->done = true; };  // no overview: live mode
        form.loadSongInfo = [](const QString&) {};
        form.resize(1280, 800);
        form.show();
        waitFor([&] { return form.inited; }, 10000);
        // With the timer stopped, ticks happen only where the code below calls fastTimerTimer
        // itself; otherwise stray ticks would add to the measured times.
        form.fastTimer.stop();
        QCoreApplication::processEvents();

        // Four minutes are 240 s * 176,400 bytes/s = 42,336,000 bytes, and divided by 5000 that
        // makes 8467 peaks. An hour makes 127,008 the same way.
        const QString song = trackWithCache(dir.path(), "song.mp3", 8467);         // 4 minutes
        const QString programme = trackWithCache(dir.path(), "hour.mp3", 127008);  // 60 minutes
        print("prepaint_4min_ms", prepaintMs(form, song), "ms");
        print("prepaint_60min_ms", prepaintMs(form, programme), "ms");
        if (!pngDir.isEmpty()) {
            for (float& v : App->bassPlayers[1].FFTData)
                v = 0.05f;
            form.currtrackPaintBoxTag = 4000;
            form.ILProgressBarAir0->setPosition(26000);
            form.ILProgressBarAir1->setPosition(31000);
            form.ILProgressBarPreview0->setPosition(12000);
            form.ILProgressBarPreview1->setPosition(9000);
            form.LabelPlayerPrev->setText("Очень длинное название песни, которое не помещается в половину полосы эфира");
            form.LabelCountdownPrev->setText("03:25");
            form.LabelPlayerNext->setText("ДАЛЕЕ: Следующая песня");
            form.LabelCountdownNext->setText("04:10");
            form.grab().save(pngDir + "/onair_window.png");
            const QString title = "Песня";
            // The cover and the song info are both filed under the key made from the title, so
            // they must be on disk before loadCurrTrackCover is called with the same title.
            const QString key = zonair::coverKey(title);
            QImage cover(900, 700, QImage::Format_RGB32);
            cover.fill(QColor(180, 60, 40));
            cover.save(zonair::coverFile(App->tempDirectory, key), "JPG");
            QFile info(zonair::songInfoFile(App->tempDirectory, key));
            info.open(QIODevice::WriteOnly);
            info.write(R"({"name":"Песня","artist":"Исполнитель","album":"Альбом года","lyrics":"Первая строка\nВторая строка\nТретья строка"})");
            info.close();
            form.loadCurrTrackCover(title, 1, false);
            form.currTrackImageMouseEnter();
            form.grab().save(pngDir + "/onair_cover.png");
            form.sBitBtn2Click();
        }

        // Live mode with moving spectra and levels.
        App->bassPlayers[1].filename = dir.path() + "/nocache.mp3";
        // The new name has no file and no cache behind it, so the strip has no stored peaks to
        // draw and the wait below is for the live state.
        form.clearWaveStrip();
        form.currtrackPaintBoxPrepaint();
        waitFor([&] { return form.strip().state() == zonair::WaveState::Live; }, 3000);
        std::mt19937 rnd(3);
        std::uniform_real_distribution<float> mag(0.0f, 0.3f);
        std::uniform_int_distribution<int> level(0, 32768);
        // Gives the strip a new spectrum and new levels, so that a tick cannot repeat the picture
        // of the one before. The tick loop calls it before reading the clock.
        auto move = [&] {
            for (float& v : App->bassPlayers[1].FFTData)
                v = mag(rnd);
            App->bassRmsLeftAir = uint32_t(level(rnd));
            App->bassRmsRightAir = uint32_t(level(rnd));
            App->bassRmsLeftPreview = uint32_t(level(rnd));
            App->bassRmsRightPreview = uint32_t(level(rnd));
        };
        std::vector<double> ticks;
        int position = 0;
        for (int i = 0; i < 3000; ++i) {
            move();
            // Position grows by 3 per tick and ends at 9000, so the remainder by 10,000 does not
            // wrap within these 3000 ticks.
            form.currtrackPaintBoxTag = (position += 3) % 10000;
            const double t0 = threadCpuUs();
            form.fastTimerTimer();
            // Qt's update() only posts a paint request. Delivering posted events inside the timed
            // part charges the painting to the tick that asked for it.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            ticks.push_back(threadCpuUs() - t0);
        }
        double sum = 0;
        for (double t : ticks)
            sum += t;
        std::sort(ticks.begin(), ticks.end());
        // The mean is taken over all ticks; the p99 below is element 3000 * 99 / 100 = 2970 of the
        // sorted list.
        print("tick_us", sum / double(ticks.size()), "us");
        print("tick_p99_us", ticks[ticks.size() * 99 / 100], "us");

        // Three seconds of the running window, everything on the GUI thread counted: first without
        // the strip's ticks, then with 50 ticks a second. gui_share is the strip's part: the
        // difference (the rest is the program's other timers and the event loop's wake-ups).
        QTimer mover;
        QObject::connect(&mover, &QTimer::timeout, [&] { move(); });
        // Keeps running through both measurements, so its own cost is in both and drops out of the
        // difference.
        mover.start(20);
        // Runs the event loop for three seconds and returns the thread's CPU time as a percentage
        // of wall time: 150,000 us of CPU in 3,000,000 us gives 5.
        auto share = [] {
            QElapsedTimer wall;
            wall.start();
            const double c0 = threadCpuUs();
            QEventLoop idle;
            QTimer::singleShot(3000, &idle, &QEventLoop::quit);
            idle.exec();
            return (threadCpuUs() - c0) / (double(wall.nsecsElapsed()) / 1e3) * 100.0;
        };
        const double idle = share();
        form.fastTimer.start();
        const double busy = share();
        print("gui_share_without_strip", idle, "%");
        print("gui_share_with_strip", busy, "%");
        // Noise can make the idle run the dearer one; the share is then shown as 0 instead of a
        // negative number.
        print("gui_share", std::max(0.0, busy - idle), "%");
        form.fastTimer.stop();
        form.core().autopilot = false;
        form.close();
    }
    return 0;
}
