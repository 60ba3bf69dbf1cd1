// The program's start on a station of 20,000 tracks, a day's playlist and a year of air log:
// the program's own start sequence, offscreen on the null device, in a process of its own per run
// (started by this one, so loading the libraries counts). Prints the medians as `name: value unit`.
//   startup [--runs N] [--no-hour]
// The last run (unless --no-hour) also plays an hour of air on the null device's manual clock with the fixed clock,
// the window's and the core's timers fired on that clock.
#include "bench/common/ProcStatus.h"
#include "bench/common/BenchStation.h"
#include "core/AppUnit.h"
#include "web/WebUnit.h"
#include "mainwindow/About.h"
#include "mainwindow/MainActivity.h"
#include "platform/audio/AudioLib.h"
#include "platform/sys/Clock.h"
#include "platform/sys/IniFile.h"
#include "platform/sys/Sqlite.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QProcess>
#include <QTimer>
#include <QTranslator>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <unistd.h>
#include <vector>

namespace {

using zsys::Clock;

// The playlist below refers to a track as its loop index plus one, so makeStation() has to insert
// the tracks in index order into an empty table.
constexpr int kTracks = 20000;
// Eight real recordings stand behind all the track names: track i is a link to file i % 8, so
// track 9 sounds like track 1.
constexpr int kFiles = 8;
// Stored durations are this value times ten, 1800 for 180 s, so the tables count in tenths of a
// second. The playlist also steps its start times by this length, which leaves no gap between
// items.
constexpr int kFileSec = 180;
// Carries the parent's clock reading to the child. Its mere presence also makes main() take the
// child branch, so it must not be set in the shell that starts the benchmark.
const char* const kT0 = "ZRV_STARTUP_T0";
// Only its presence is tested, so any value turns the hour of air on; runOnce() sets it for the
// last run alone.
const char* const kHour = "ZRV_STARTUP_HOUR";

// Parent and child readings are subtracted from each other, which works because the steady clock
// on Linux has one origin for the whole machine. A wall clock could jump between the two.
qint64 monoNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

using bench::rssMb;

// ---- the station --------------------------------------------------------------------------------

// 16-bit mono 22050 Hz sine: the mixer resamples it as it does most of a library.
bool writeWav(const QString& path, double hz)
{
    const int rate = 22050;
    const quint32 samples = quint32(rate * kFileSec);
    // 22050 * 180 gives 3,969,000 samples, or 7,938,000 bytes. The buffer may start uninitialized
    // because the loop writes every sample.
    QByteArray data(int(samples * 2), Qt::Uninitialized);
    auto* s = reinterpret_cast<qint16*>(data.data());
    for (quint32 i = 0; i < samples; ++i)
        s[i] = qint16(9000 * std::sin(2 * M_PI * hz * i / rate));
    // Both helpers append the value's bytes as they lie in memory, which is the order RIFF wants
    // on a little-endian machine.
    auto le32 = [](QByteArray& b, quint32 v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    auto le16 = [](QByteArray& b, quint16 v) { b.append(reinterpret_cast<const char*>(&v), 2); };
    QByteArray h("RIFF");
    // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the
    // data header make 36, so here it is 7,938,036.
    le32(h, 36 + quint32(data.size()));
    h += "WAVEfmt ";
    le32(h, 16);
    le16(h, 1);
    le16(h, 1);
    le32(h, rate);
    le32(h, rate * 2);
    le16(h, 2);
    le16(h, 16);
    h += "data";
    le32(h, quint32(data.size()));
    QFile f(path);
    // A short write counts as a failure too, and makeStation() then gives up.
    return f.open(QIODevice::WriteOnly) && f.write(h) == h.size() && f.write(data) == data.size();
}

// File names are glued straight onto dir, so it must end with a slash. The core opened here is
// closed on return, before the first child starts on the same folder.
bool makeStation(const QString& dir)
{
    {
        zsys::IniFile ini(dir + QStringLiteral("zorvane.ini"));
        // A station set up long ago: devices chosen (the null device), profile and advert windows filled.
        ini.writeInteger(QStringLiteral("audio"), QStringLiteral("outputDeviceIdx0"), 0);
        ini.writeInteger(QStringLiteral("audio"), QStringLiteral("outputDeviceIdx1"), 0);
        ini.writeString(QStringLiteral("main"), QStringLiteral("stationFullTitle"), QStringLiteral("Радио Тест"));
        ini.writeInteger(QStringLiteral("main"), QStringLiteral("linkPort"), 1);
        ini.writeString(QStringLiteral("scheduler"), QStringLiteral("TimePicker1.Time"), QStringLiteral("0:00"));
        ini.writeBool(QStringLiteral("air"), QStringLiteral("autopilot"), true);
    }
    QDir().mkpath(dir + QStringLiteral("audio"));
    QStringList files;
    // The tones run from 220 Hz to 605 Hz in steps of 55.
    for (int i = 0; i < kFiles; ++i) {
        files << dir + QStringLiteral("audio/tone%1.wav").arg(i);
        if (!writeWav(files.back(), 220.0 + 55 * i))
            return false;
    }
    bench::BenchCore core;
    if (!core.opened())
        return false;
    // One reading of the time serves both tables, so the air log ends exactly at the moment around
    // which the playlist is laid out.
    const double now = Clock::nowDays();
    {
        auto& db = App->FDConnectionTracks;
        // One transaction holds all the inserts; otherwise SQLite would commit each of the 20,000
        // rows by itself, which is far slower.
        zsys::SqlTransaction tr(db);
        auto ins = db.query(QStringLiteral("insert into tracks (filename,title,type,duration,fadeOutPos) values (:F,:T,1,:D,:FO)"));
        for (int i = 0; i < kTracks; ++i) {
            // Every track a file of its own, as in a real library; the audio is shared.
            const QString name = dir + QStringLiteral("audio/%1 Исполнитель %2 — Песня %3.wav").arg(i).arg(i % 900).arg(i);
            // On Unix this makes a symbolic link. It fails if the name already exists, so the
            // folder has to be fresh.
            if (!QFile::link(files[i % kFiles], name))
                return false;
            // SQLite refuses new values on a statement that has been stepped and not reset, so the
            // reset comes before the binds.
            ins.reset();
            ins.bind(QStringLiteral(":F"), name)
                .bind(QStringLiteral(":T"), QStringLiteral("Исполнитель %1 — Песня %2").arg(i % 900).arg(i))
                .bind(QStringLiteral(":D"), kFileSec * 10)
                .bind(QStringLiteral(":FO"), double(kFileSec - 2));
            ins.exec();
        }
        // A day of air ahead, from a few minutes ago.
        auto pl = db.query(QStringLiteral("insert into playlist (originalId,filename,title,type,startdatetime,duration) "
                                          "values (:O,:F,:T,1,:S,:D)"));
        // With three-minute items the first one ended two minutes ago and the second runs from two
        // minutes ago to one minute ahead, so something is due on air at the start.
        double start = now - 5 * zsys::kMinute;
        // Times are in days, so now + 1 is a day ahead; about 482 items fill the span.
        for (int i = 0; start < now + 1; ++i, start += kFileSec * zsys::kSecond) {
            // 7919 shares no factor with 20,000, so no track repeats within the day: i = 1, 2, 3
            // give 7919, 15838 and 3757.
            const int id = (i * 7919) % kTracks;
            pl.reset();
            // The file name has to be built by the same pattern as in the track loop, or the item
            // would point to no file.
            pl.bind(QStringLiteral(":O"), id + 1)
                .bind(QStringLiteral(":F"), dir + QStringLiteral("audio/%1 Исполнитель %2 — Песня %3.wav").arg(id).arg(id % 900).arg(id))
                .bind(QStringLiteral(":T"), QStringLiteral("Исполнитель %1 — Песня %2").arg(id % 900).arg(id))
                .bind(QStringLiteral(":S"), start)
                .bind(QStringLiteral(":D"), kFileSec * 10);
            pl.exec();
        }
        tr.commit();
    }
    {
        // A year of air log: a song every three and a half minutes.
        auto& db = App->FDConnectionLog;
        zsys::SqlTransaction tr(db);
        auto ins = db.query(QStringLiteral("insert into airlog (trackId,type,startdatetime,title) values (:I,1,:S,:T)"));
        int i = 0;
        // A step of 3.5 minutes over 365 days makes about 150,000 rows.
        for (double at = now - 365; at < now; at += 3.5 * zsys::kMinute, ++i) {
            const int id = (i * 104729) % kTracks;
            ins.reset();
            ins.bind(QStringLiteral(":I"), id + 1)
                .bind(QStringLiteral(":S"), at)
                .bind(QStringLiteral(":T"), QStringLiteral("Исполнитель %1 — Песня %2").arg(id % 900).arg(id));
            ins.exec();
        }
        tr.commit();
    }
    return true;
}

// ---- one start, in the child ---------------------------------------------------------------------

// Marks the first paint of the main window.
class PaintWatch : public QObject {
public:
    // Zero means not painted yet; once set it stays, so later repaints don't move the mark.
    qint64 at = 0;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // The filter sits on the application and sees the events of every object, so paints of the
        // about box and of the window's child widgets have to be told apart. It runs before the
        // window handles the event, so the mark is the moment painting begins.
        if (!at && e->type() == QEvent::Paint && MainActivityForm && o == MainActivityForm)
            at = monoNs();
        return false;
    }
};

// The condition is tested before any event is processed, so one that already holds returns at
// once. processEvents() doesn't sleep when the queue is empty, so this loop spins, which keeps the
// delay in noticing a change short.
bool waitUntil(const std::function<bool()>& cond, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// An hour of air on the manual clocks: each timer of the window and the core fires at its interval.
void airHour()
{
    struct Tick {
        QTimer* timer;
        int ms;
    };
    std::vector<Tick> ticks;
    // The core's two timers are taken whether or not they are running; among the window's other
    // children only running ones are.
    for (QTimer* t : {&App->JvThreadTimer100, &App->JvThreadTimer40})
        ticks.push_back({t, t->interval()});
    for (QTimer* t : MainActivityForm->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
        if (t->isActive())
            ticks.push_back({t, t->interval()});
    // These are wanted even when stopped. The none_of test keeps a timer already found above from
    // entering twice and firing twice per interval.
    for (QTimer* t : {&MainActivityForm->fastTimer, &MainActivityForm->threeHzTimer, &MainActivityForm->oneSecondTimer,
                      &MainActivityForm->CheckTracksTimer, &MainActivityForm->hourTimer})
        if (std::none_of(ticks.begin(), ticks.end(), [t](const Tick& k) { return k.timer == t; }))
            ticks.push_back({t, t->interval()});
    // Stopped, the timers can't also fire by real time inside processEvents(). The floor of 10 ms
    // matches the step and keeps a zero interval from becoming a division by zero in the loop
    // below.
    for (auto& k : ticks) {
        k.timer->stop();
        k.ms = std::max(10, k.ms);
    }
    Clock::setFixed(Clock::now());
    auto& audio = zaudio::AudioLib::instance();
    audio.useManualClock(true);
    constexpr int kStep = 10;
    // 360,000 steps of 10 ms. Clock and audio move first, then queued events run, then timers
    // fire, so a timer's handler sees the time and sound of its own step.
    for (qint64 ms = kStep; ms <= 3600000; ms += kStep) {
        Clock::advanceMs(kStep);
        audio.advance(kStep);
        QCoreApplication::processEvents();
        // A 100 ms timer fires on every tenth step. QTimer's timeout signal can't be emitted from
        // outside the class, so it is invoked by name, and the direct connection runs its slots
        // before the next timer's turn.
        for (const auto& k : ticks)
            if (ms % k.ms == 0)
                QMetaObject::invokeMethod(k.timer, "timeout", Qt::DirectConnection);
    }
}

// Results go to stdout as `name value` lines for runOnce() to parse; trace and errors go to stderr
// so they don't mix in. The core, the web module and the window are made in that order and torn
// down in reverse. Returns 1 if the window or the sound fails to appear within a minute.
int child(int argc, char** argv, qint64 t0)
{
    // What the program's main() does before its loop, minus the single-instance name, the signal
    // handlers and the watchdog: a benchmark starts none of them.
    // ZRV_STARTUP_TRACE=1: the moments of the start on stderr, to see where the time goes.
    const bool trace = qEnvironmentVariableIsSet("ZRV_STARTUP_TRACE");
    // t0 was taken by the parent before it launched this process, so even the first mark already
    // includes loading.
    auto mark = [&](const char* what) {
        if (trace)
            std::fprintf(stderr, "%8.1f ms %s\n", (monoNs() - t0) / 1e6, what);
    };
    mark("main");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zorvane"));
    mark("application");
    // The air's sound: the on-air mixer's output (the welcome beep goes to the monitor mixer).
    std::atomic<qint64> soundAt{0};
    bool tapped = false;
    auto tapAir = [&] {
        // Called once after the core is created and again on each poll of the wait, since the
        // mixer may not exist at first. A refused tap leaves the flag false and is tried again.
        if (tapped || !App || !App->bassMixers[1].hStream)
            return;
        tapped = zaudio::AudioLib::instance().mixerAddTap(App->bassMixers[1].hStream, [&soundAt](const float* s, int frames) {
            if (soundAt.load(std::memory_order_relaxed))
                return;
            // Each frame holds two floats, left and right. Anything up to 0.001 of full scale,
            // about -60 dB, passes for silence.
            for (int i = 0; i < frames * 2; ++i)
                if (std::fabs(s[i]) > 1e-3f) {
                    soundAt = monoNs();
                    return;
                }
        });
    };
    // In place before the first window is made, so the first paint can't slip by.
    PaintWatch paint;
    app.installEventFilter(&paint);

    QApplication::setApplicationDisplayName(QStringLiteral("Зорвейн в эфире"));
    QTranslator qtRussian;
    if (qtRussian.load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtRussian);
    AboutBox = new TAboutBox();
    AboutBox->show();
    // No event loop is running yet, so show() alone would leave the painting queued; repaint()
    // draws at once.
    AboutBox->repaint();
    AboutBox->raise();
    mark("about box");
    App = new TApp();
    // Set before DataModuleCreate(), so the core has these ports from its first step.
    App->health = zapp::offlinePorts();
    app.installEventFilter(App);
    App->DataModuleCreate();
    tapAir();
    mark("core created");
    WebDataModule = new TWebDataModule();
    WebDataModule->DataModuleCreate();
    mark("web module created");
    MainActivityForm = new TMainActivityForm();
    mark("window created");
    MainActivityForm->show();
    mark("window shown");

    int rc = 0;
    bool coreReady = false;
    if (!waitUntil(
            [&] {
                tapAir();
                if (App->inited && !coreReady) {
                    coreReady = true;
                    mark("core ready");
                }
                // Window and sound may come in either order; the wait ends when both have.
                return paint.at && soundAt.load();
            },
            60000)) {
        std::fprintf(stderr, "startup: %s\n", paint.at ? "no sound within a minute" : "no window within a minute");
        rc = 1;
    } else {
        std::printf("window_ms %g\nsound_ms %g\n", (paint.at - t0) / 1e6, (soundAt.load() - t0) / 1e6);
        if (trace)
            std::fprintf(stderr, "%8.1f ms painted\n%8.1f ms sound\n", (paint.at - t0) / 1e6, (soundAt.load() - t0) / 1e6);
        // The start is over when the window's delayed steps have run and the track checks tick.
        waitUntil([] { return MainActivityForm->CheckTracksTimer.isActive(); }, 60000);
        // Read before the hour of air, as the baseline for its growth. The wait above may also end
        // by timeout, and the reading is taken all the same.
        const double rssStart = rssMb();
        std::printf("rss_start_mb %g\n", rssStart);
        std::fflush(stdout);
        // Has to come last: airHour() stops the timers and pins the clock, so no real-time
        // measurement can follow it.
        if (qEnvironmentVariableIsSet(kHour)) {
            airHour();
            std::printf("rss_hour_mb %g\n", rssMb());
        }
    }
    std::fflush(stdout);
    // The pointer is cleared after the delete because the paint filter still compares it with the
    // receivers of later events.
    delete MainActivityForm;
    MainActivityForm = nullptr;
    WebDataModule->DataModuleDestroy();
    delete WebDataModule;
    WebDataModule = nullptr;
    App->DataModuleDestroy();
    delete App;
    App = nullptr;
    delete AboutBox.data();
    return rc;
}

// ---- the runs ------------------------------------------------------------------------------------

std::map<QString, double> runOnce(const QString& self, bool hour)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (hour)
        env.insert(QString::fromLatin1(kHour), QStringLiteral("1"));
    // Read just before the start, so the child's times cover launching the process.
    env.insert(QString::fromLatin1(kT0), QString::number(monoNs()));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(self, {QStringLiteral("/autoplay")});
    std::map<QString, double> out;
    // There is no time limit here; the child limits its own waits. A failed run returns an empty
    // map and so adds nothing to the medians.
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "startup: a run failed\n");
        return out;
    }
    // `window_ms 812.5` becomes the entry window_ms = 812.5. Lines that don't have exactly two
    // words are skipped, as is the empty piece after the last newline.
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> w = line.split(' ');
        if (w.size() == 2)
            out[QString::fromLatin1(w[0])] = w[1].toDouble();
    }
    return out;
}

// Sorts its own copy. With an even count the upper middle value is taken, 3 for {1, 2, 3, 4}; with
// no values the result prints as nan.
double median(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    // The child is this same executable, so the check comes before argument parsing, which would
    // reject its /autoplay.
    const QByteArray t0 = qgetenv(kT0);
    if (!t0.isEmpty())
        return child(argc, argv, t0.toLongLong());

    bench::headless();
    int runs = 5;
    bool hour = true;
    for (int i = 1; i < argc; ++i) {
        // A trailing --runs without a number falls through to the usage text; a number below 1, or
        // no number at all, becomes one run.
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--no-hour"))
            hour = false;
        else {
            std::fprintf(stderr, "usage: startup [--runs N] [--no-hour]\n");
            return 2;
        }
    }
    QString self;
    {
        QApplication app(argc, argv);
        self = QCoreApplication::applicationFilePath();
        // Must outlive all the runs, as each child starts on the station in this folder.
        const bench::BenchFolder folder;
        if (!makeStation(folder.path())) {
            std::fprintf(stderr, "startup: the station could not be made\n");
            return 2;
        }
        std::map<QString, std::vector<double>> all;
        for (int i = 0; i < runs; ++i)
            for (const auto& [k, v] : runOnce(self, hour && i == runs - 1))
                all[k].push_back(v);
        // Growth is taken within one process: only the last run plays the hour, so its own
        // starting value is subtracted and not the median.
        const double rssStartLast = all["rss_start_mb"].empty() ? NAN : all["rss_start_mb"].back();
        std::printf("start_to_window_ms: %g ms\n", median(all["window_ms"]));
        std::printf("start_to_sound_ms: %g ms\n", median(all["sound_ms"]));
        std::printf("rss_after_start_mb: %g MB\n", median(all["rss_start_mb"]));
        if (hour) {
            std::printf("rss_after_1h_air_mb: %g MB\n", median(all["rss_hour_mb"]));
            std::printf("rss_growth_1h_air_mb: %g MB\n", median(all["rss_hour_mb"]) - rssStartLast);
        }
    }
    return 0;
}
