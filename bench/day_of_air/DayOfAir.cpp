/*
 * Plays a simulated broadcast day through the program: a fixed clock and a manually driven mixer
 * move together in 150 ms steps, while file faults, a database lock, a full disk, a refused
 * settings file, a clock change and a second station are thrown in on schedule. prepareAudio fills
 * the audio cache and has to run first, since the day only links to the clips there. runDay then
 * builds a Day, whose run() sets the program up, loops over step() and stationFaults(), and turns
 * the probe's records, the air log and the settings file into figures. The SQLite layer and the
 * disk fault hook both read g_diskFull, so database writes and file replacements fail over the
 * same stretch.
 */
#include "bench/common/ProcStatus.h"
#include "bench/day_of_air/DayOfAir.h"

#include "bench/day_of_air/AirProbe.h"
#include "core/AppUnit.h"
#include "web/WebUnit.h"
#include "air/AppAirEngine.h"
#include "air/MainActivityCore.h"
#include "platform/audio/AudioLib.h"
#include "platform/link/LinkClient.h"
#include "platform/link/LinkServer.h"
#include "platform/link/LinkSettings.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FileReplace.h"
#include "platform/sys/IniFile.h"
#include "platform/sys/Sqlite.h"
#include "platform/sys/Trace.h"
#include "programme/ScheduleRules.h"
#include "programme/ScheduleStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <map>
#include <set>
#include <sqlite3.h>
#include <thread>

namespace rehearsal {

// Returns the first figure of that name. An absent one gives NaN, which fails a check such as
// value <= limit instead of passing as 0; repeated_hour_signals, for one, is added only when the
// day has a repeated hour.
double DayResult::value(const QString& name) const
{
    for (const Figure& f : figures)
        if (f.name == name)
            return f.value;
    return std::nan("");
}

namespace {

using zsys::Clock;

// The step has to divide an hour evenly, because run() takes its one-hour samples by testing
// simMs_ for equality with 3600000 (24000 steps).
constexpr int kTickMs = 150;

// ---- test audio ------------------------------------------------------------------------------

struct Clip {
    QString name;
    // Seconds of sound. sox gets this figure as it is; the tracks table gets it in tenths, so 4.5
    // becomes 45.
    double sec;
    int hz;
};

// Builds the song list from the options alone, so prepareAudio and Day arrive at the same names,
// lengths and pitches without passing a list between them.
std::vector<Clip> songClips(const DayOptions& o)
{
    std::vector<Clip> out;
    // The range in tenths of a second. With 120 to 180 s it is 600, and song 1 gets 7919 % 601 =
    // 106 tenths, which makes 130.6 s at 257 Hz. An empty or reversed range gives every song the
    // minimum length.
    const int spread = int(std::lround((o.maxSongSec - o.minSongSec) * 10));
    for (int i = 0; i < o.songs; ++i)
        out.push_back({QStringLiteral("song%1.mp3").arg(i, 3, 10, QLatin1Char('0')),
                       o.minSongSec + (spread > 0 ? (i * 7919) % (spread + 1) / 10.0 : 0), 220 + (i * 37) % 600});
    return out;
}

struct Library {
    std::vector<Clip> songs;
    std::vector<Clip> jingles{{"jingle0.mp3", 5, 1200}, {"jingle1.mp3", 4.5, 1300}, {"jingle2.mp3", 5.5, 1400},
                              {"jingle3.mp3", 4, 1500}};
    std::vector<Clip> hourSignals{{"hour0.mp3", 6, 1000}, {"hour1.mp3", 6, 1050}};
    Clip opener{"open.mp3", 4, 900};
    Clip closer{"close.mp3", 4, 950};
    std::vector<Clip> adverts{{"advert0.mp3", 15, 700}, {"advert1.mp3", 15, 750}};
    Clip bed{"bed.mp3", 60, 150};

    // The pointers lead into this object: they hold only while the Library lives in place and its
    // lists are not changed.
    std::vector<const Clip*> all() const
    {
        std::vector<const Clip*> out;
        for (const auto* list : {&songs, &jingles, &hourSignals, &adverts})
            for (const Clip& c : *list)
                out.push_back(&c);
        out.push_back(&opener);
        out.push_back(&closer);
        out.push_back(&bed);
        return out;
    }
};

Library libraryFor(const DayOptions& o)
{
    Library lib;
    lib.songs = songClips(o);
    return lib;
}

// The cache file of a clip: jingle1.mp3 of 4.5 s at 1300 Hz becomes jingle1_4.5_1300.mp3. The
// station's folder uses the plain name, and buildLibrary() links one to the other.
QString cachedName(const Clip& c)
{
    // Length and pitch are part of the name: a cache made for other figures is not taken.
    return QStringLiteral("%1_%2_%3.mp3").arg(QFileInfo(c.name).completeBaseName()).arg(c.sec).arg(c.hz);
}

// ---- the day's clock and disk in SQLite ----------------------------------------------------------

// CURRENT_TIMESTAMP (the airlog's start column) reads the fixed clock, as it reads the system
// clock in the program: a copy of the default file system layer with the clock calls replaced.
// The same layer plays a full disk: while it is full a write that would make a file longer
// fails as the system's would (SQLITE_FULL), so every transaction fails at its journal. Its
// disk is never cut off, so its syncs return at once.
sqlite3_vfs g_clockVfs;
// The layer that was the default before ours; diskOpen() opens the real files through it.
sqlite3_vfs* g_baseVfs = nullptr;
// Set by the main thread in stationFaults() and read by whichever thread happens to write, hence
// atomic.
std::atomic<bool> g_diskFull{false};

// SQLite asks for the Julian day in milliseconds, so the Unix time is moved by 2440587.5 days of
// 86400000 ms.
int clockNowInt64(sqlite3_vfs*, sqlite3_int64* out)
{
    *out = Clock::now().toMSecsSinceEpoch() + sqlite3_int64(210866760000000);
    return SQLITE_OK;
}
// The same instant as a fraction of days, for callers of the older interface; it goes through the
// function above so that both give one time.
int clockNow(sqlite3_vfs* vfs, double* out)
{
    sqlite3_int64 ms = 0;
    clockNowInt64(vfs, &ms);
    *out = double(ms) / 86400000.0;
    return SQLITE_OK;
}

// A file of the layer: ours in front, the default layer's right behind it.
struct DiskFile {
    // Must stay the first member: SQLite knows the object only as a sqlite3_file pointer, and
    // realOf() casts that pointer back to DiskFile.
    sqlite3_file base;
    // Points into the same block of memory, right behind this struct, so it is not freed on its
    // own.
    sqlite3_file* real;
};
sqlite3_file* realOf(sqlite3_file* f) { return reinterpret_cast<DiskFile*>(f)->real; }
const sqlite3_io_methods* io(sqlite3_file* f) { return realOf(f)->pMethods; }

// While the disk is full, overwriting inside a file still works and growth fails. In a file of
// 4096 bytes, 4096 bytes at offset 0 are written, and the same at offset 4096 give SQLITE_FULL. A
// size that cannot be read counts as full too.
int diskWrite(sqlite3_file* f, const void* data, int n, sqlite3_int64 offset)
{
    if (g_diskFull.load()) {
        sqlite3_int64 size = 0;
        if (io(f)->xFileSize(realOf(f), &size) != SQLITE_OK || offset + n > size)
            return SQLITE_FULL;
    }
    return io(f)->xWrite(realOf(f), data, n, offset);
}

// Version 3 tells SQLite that the shared memory and memory-mapping calls are present, so those
// slots have to be filled. Apart from the write and the sync, each call goes to the default layer
// with its own file object, since that layer would misread ours.
const sqlite3_io_methods g_diskMethods = {
    3,
    [](sqlite3_file* f) { return io(f)->xClose(realOf(f)); },
    [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return io(f)->xRead(realOf(f), b, n, o); },
    diskWrite,
    [](sqlite3_file* f, sqlite3_int64 size) { return io(f)->xTruncate(realOf(f), size); },
    // The day's disk never loses its power: a sync would only wait for the machine's own disk.
    // The program asks for every sync as on air; the files stay as written.
    [](sqlite3_file*, int) { return SQLITE_OK; },
    [](sqlite3_file* f, sqlite3_int64* size) { return io(f)->xFileSize(realOf(f), size); },
    [](sqlite3_file* f, int l) { return io(f)->xLock(realOf(f), l); },
    [](sqlite3_file* f, int l) { return io(f)->xUnlock(realOf(f), l); },
    [](sqlite3_file* f, int* out) { return io(f)->xCheckReservedLock(realOf(f), out); },
    [](sqlite3_file* f, int op, void* arg) { return io(f)->xFileControl(realOf(f), op, arg); },
    [](sqlite3_file* f) { return io(f)->xSectorSize(realOf(f)); },
    [](sqlite3_file* f) { return io(f)->xDeviceCharacteristics(realOf(f)); },
    [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
        return io(f)->xShmMap(realOf(f), page, size, extend, out);
    },
    [](sqlite3_file* f, int offset, int n, int flags) { return io(f)->xShmLock(realOf(f), offset, n, flags); },
    [](sqlite3_file* f) { io(f)->xShmBarrier(realOf(f)); },
    [](sqlite3_file* f, int deleteFlag) { return io(f)->xShmUnmap(realOf(f), deleteFlag); },
    [](sqlite3_file* f, sqlite3_int64 o, int n, void** out) { return io(f)->xFetch(realOf(f), o, n, out); },
    [](sqlite3_file* f, sqlite3_int64 o, void* p) { return io(f)->xUnfetch(realOf(f), o, p); },
};

// Opens a file in two parts laid in one block that SQLite allocates from szOsFile: our DiskFile,
// then the object of the default layer. Both method pointers start as null, because SQLite closes
// a file after a failed open only if its methods are set.
int diskOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags)
{
    auto* file = reinterpret_cast<DiskFile*>(f);
    file->base.pMethods = nullptr;
    file->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + sizeof(DiskFile));
    file->real->pMethods = nullptr;
    // The default layer is handed its own structure, not our copy, so whatever it keeps there is
    // what it finds.
    const int rc = g_baseVfs->xOpen(g_baseVfs, name, file->real, flags, outFlags);
    // A file the default layer opened, even part way, is closed through ours.
    if (file->real->pMethods)
        file->base.pMethods = &g_diskMethods;
    return rc;
}

// Makes our layer the process default, once. It has to run before the program opens its databases,
// since a connection keeps the layer it was opened with.
void installClockVfs()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    sqlite3_initialize();
    g_baseVfs = sqlite3_vfs_find(nullptr);
    // Starts as a full copy, so deleting, finding paths, randomness and the rest keep working as
    // in the default layer.
    g_clockVfs = *g_baseVfs;
    g_clockVfs.zName = "zrv_rehearsal_clock";
    // Room for both objects of diskOpen(). With the default size alone the second one would lie
    // past the end of SQLite's allocation.
    g_clockVfs.szOsFile = int(sizeof(DiskFile)) + g_baseVfs->szOsFile;
    g_clockVfs.xOpen = diskOpen;
    g_clockVfs.xCurrentTime = clockNow;
    // The millisecond call belongs to version 2 of the structure; SQLite may call it in place of
    // xCurrentTime, so both are replaced.
    if (g_clockVfs.iVersion >= 2)
        g_clockVfs.xCurrentTimeInt64 = clockNowInt64;
    // The 1 makes it the default, so connections opened without naming a layer use it.
    sqlite3_vfs_register(&g_clockVfs, 1);
}

// ---- process figures ------------------------------------------------------------------------

using bench::rssMb;

// Descriptors appear here as symbolic links, and those of sockets and pipes lead to no file on
// disk; QDir::System is what keeps them in the count.
int openFds() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size()); }

// Sums the file sizes of the folder and its subfolders; a folder that does not exist gives 0.
qint64 folderBytes(const QString& dir)
{
    qint64 total = 0;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// ---- the window's side and the delayed steps --------------------------------------------------

class QuietUi : public IAirUi {
public:
    int currentId = 0;
    int toasts = 0, errors = 0, trays = 0;
    OnAirDisplay last;
    int playlistCurrentId() override { return currentId; }
    void refreshTracks(const QString&) override {}
    void VK_F2proc(bool, bool) override {}
    void blinkCurrentRow(const QString&, bool) override {}
    void locatePlaylistRow(int, bool) override {}
    void hint(const QString&, int) override {}
    void mytoast(const QString&) override { ++toasts; }
    void trayNotification(const QString&, const QString&, bool) override { ++trays; }
    // Questions are answered yes at once, as nobody is there to close a dialog and a waiting one
    // would hold the day up.
    bool askYesNo(const QString&) override { return true; }
    void errorBox(const QString&, const QString&) override { ++errors; }
    void displayChanged(const OnAirDisplay& d) override { last = d; }
};

// Delayed steps on the elapsed time of the day, as a single-shot timer counts it: a timer does not
// wait an extra hour when the wall clock goes back.
class ElapsedScheduler : public IStepScheduler {
public:
    // Elapsed milliseconds of the day. Day::step() sets it before runDue(), and due times are
    // counted from it.
    qint64 nowMs = 0;
    // Queues a step under (due time, ticket): at 3000 ms a delay of 500 with ticket 7 is kept as
    // (3500, 7). The map thus runs steps in order of time, and steps due together in the order
    // they were queued. A negative delay counts as 0.
    int after(int ms, std::function<void()> step) override
    {
        const int ticket = ++next_;
        steps_.emplace(std::make_pair(nowMs + std::max(0, ms), ticket), std::move(step));
        return ticket;
    }
    // The ticket is the second half of the key, so the map is searched from the front. A ticket
    // that has already run or was not given out is ignored.
    void cancel(int ticket) override
    {
        for (auto it = steps_.begin(); it != steps_.end(); ++it)
            if (it->first.second == ticket) {
                steps_.erase(it);
                return;
            }
    }
    template <class Guard>
    void runDue(Guard&& guard)
    {
        while (!steps_.empty() && steps_.begin()->first.first <= nowMs) {
            // The step is taken out of the map before it runs, because it may itself call after()
            // or cancel() and change the map. A step that queues another with no delay has it run
            // in this same loop.
            auto step = std::move(steps_.begin()->second);
            steps_.erase(steps_.begin());
            guard("отложенный шаг", step);
        }
    }

private:
    std::map<std::pair<qint64, int>, std::function<void()>> steps_;
    int next_ = 0;
};

// ---- faults -------------------------------------------------------------------------------------

enum class FaultKind { Deleted, Truncated, ZeroLength, Folder, TextFile, DbLock };

// One planned fault. rowId stays 0 until throwFault() picks a playlist row, and figures() reads 0
// as a file fault that did not take place, with the reason in note. A database lock has no row and
// reports through note alone.
struct Fault {
    FaultKind kind;
    // Elapsed time of the day, not time on the wall clock.
    qint64 atMs;
    int rowId = 0;
    QString file;
    QString note;
};

QString kindName(FaultKind k)
{
    switch (k) {
    case FaultKind::Deleted: return QStringLiteral("deleted file");
    case FaultKind::Truncated: return QStringLiteral("truncated mp3");
    case FaultKind::ZeroLength: return QStringLiteral("zero-length file");
    case FaultKind::Folder: return QStringLiteral("folder in place of the file");
    case FaultKind::TextFile: return QStringLiteral("text file named .mp3");
    case FaultKind::DbLock: return QStringLiteral("tracks.sdb locked 3 s");
    }
    return {};
}

// The day's faults: the first set inside the first hour (the short rehearsal meets them too), the
// file faults once more in the afternoon.
std::vector<Fault> faultPlan(qint64 dayMs)
{
    std::vector<Fault> out;
    const FaultKind kinds[] = {FaultKind::Deleted, FaultKind::Truncated, FaultKind::ZeroLength,
                               FaultKind::Folder,  FaultKind::TextFile,  FaultKind::DbLock};
    // Each round goes through all six kinds, 6 minutes apart: at 8, 14, 20, 26, 32 and 38 minutes,
    // then again from 14 h 8 min to 14 h 38 min after the start. Times at or past the end of the
    // day are left out. The list must stay in order of time, since run() walks it with a single
    // index.
    for (qint64 base : {qint64(8) * 60000, qint64(14) * 3600000 + 8 * 60000}) {
        qint64 t = base;
        for (FaultKind k : kinds) {
            if (t < dayMs)
                out.push_back({k, t});
            t += 6 * 60000;
        }
    }
    return out;
}

// ---- a second station beside the day's ---------------------------------------------------------

// Another station on the same computer: its own folder and settings, its own watchdog, and its
// program asking for restarts now and then. Each time it asks its own watchdog, and once more
// through settings that point at the day's watchdog by mistake (the day's endpoint and
// password), which must never restart the day's station. The day's watchdog listens where the
// day's settings put it.
class SecondStation {
public:
    // Writes the second station's settings, starts both watchdogs and prepares two clients.
    // Whatever goes wrong here is collected in problems, which figures() passes on, and the day
    // still runs.
    SecondStation(const QString& root, const QString& dayFolder, const zsys::IniFile& dayIni)
    {
        folder_ = root + QStringLiteral("/station2/");
        QDir().mkpath(folder_);
        QFile f(folder_ + QStringLiteral("zorvane.ini"));
        if (f.open(QIODevice::WriteOnly))
            f.write("[air]\r\nautopilot=1\r\n");
        f.close();
        ini_ = std::make_unique<zsys::IniFile>(folder_ + QStringLiteral("zorvane.ini"));
        const zlink::LinkConfig own = zlink::readLinkConfig(*ini_, folder_);
        const zlink::LinkConfig day = zlink::readLinkConfig(dayIni, dayFolder);
        // Two stations at one endpoint would make it impossible to tell whose watchdog was called.
        if (own.endpoint() == day.endpoint())
            problems << QStringLiteral("both stations' links are at ") + own.endpoint();
        auto watch = [this](zlink::LinkServer& server, const zlink::LinkConfig& config, int& restarts, const char* whose) {
            server.setLogger([](const QString&) {});
            // Counts only restart requests under this station's name; the prefix takes in both
            // restart and restartAutoplay. A call from the day's own program carries another peer
            // name unless it too is station2, and is left out.
            QObject::connect(&server, &zlink::LinkServer::actionReceived, &server, [&restarts](const QString& name, const QString& peer) {
                if (name.startsWith(QLatin1String("restart")) && peer == QLatin1String(kPeer))
                    ++restarts;
            });
            if (!server.listen(config))
                problems << QString::fromLatin1(whose) + QStringLiteral(" watchdog cannot listen: ") + server.errorString();
        };
        watch(ownWatchdog_, own, heardByOwn, "the second station's");
        watch(dayWatchdog_, day, restartsOfDay, "the day's");
        // The day's settings in everything but the station, which is the one thing the day's
        // watchdog can tell the mistake by.
        zlink::LinkConfig mistaken = day;
        mistaken.station = own.station;
        ownLink_ = std::make_unique<zlink::LinkClient>(own, QString::fromLatin1(kPeer));
        mistakenLink_ = std::make_unique<zlink::LinkClient>(mistaken, QString::fromLatin1(kPeer));
    }
    // The thread uses this object's clients and counters, and destroying a joinable std::thread
    // would end the process.
    ~SecondStation()
    {
        if (asker_.joinable())
            asker_.join();
    }

    // Each transport tick: a new request once the last one has its answers. The requests block,
    // so they run on a thread of their own while the day's main thread serves both watchdogs.
    void tick(qint64 simMs, qint64 everyMs)
    {
        // done_ starts true and nextAskMs_ at 0, so the first tick asks at once. A slow request
        // puts the next one off; two do not overlap.
        if (!done_.load() || simMs < nextAskMs_)
            return;
        // The thread has set done_ as its last act, so this wait is short. It is needed before
        // asker_ can take a new thread.
        if (asker_.joinable())
            asker_.join();
        nextAskMs_ = simMs + everyMs;
        ++asked;
        // Cleared before the thread starts. The other way round, a quick thread could set true
        // first and have it overwritten, and no further request would be made.
        done_ = false;
        asker_ = std::thread([this] {
            // The two requests go one after the other, so asked counts pairs: each round should
            // add one to acknowledgedByOwn.
            if (ownLink_->sendAction(QStringLiteral("restartAutoplay"), 5000))
                ++acknowledgedByOwn;
            if (mistakenLink_->sendAction(QStringLiteral("restart"), 5000))
                ++deliveredToDay;
            done_ = true;
        });
    }
    // Lets the last request finish, serving the watchdogs meanwhile.
    void finish()
    {
        // The events have to be processed here: the waiting thread gets its answers from watchdogs
        // that live on this thread. The wait ends after 30 s of real time.
        for (QElapsedTimer t; !done_.load();) {
            if (!t.isValid())
                t.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (t.elapsed() > 30000)
                break;
        }
        // A thread still waiting is left to the destructor, so that this call keeps its time
        // limit.
        if (asker_.joinable() && done_.load())
            asker_.join();
    }

    // The name both clients give, by which the watchdogs' handlers recognise this station.
    static constexpr const char* kPeer = "station2";
    QStringList problems;
    int asked = 0, heardByOwn = 0, restartsOfDay = 0;
    // Written by the asking thread; the plain counters above belong to the thread that serves the
    // watchdogs.
    std::atomic<int> acknowledgedByOwn{0}, deliveredToDay{0};

private:
    QString folder_;
    std::unique_ptr<zsys::IniFile> ini_;
    zlink::LinkServer ownWatchdog_, dayWatchdog_;
    std::unique_ptr<zlink::LinkClient> ownLink_, mistakenLink_;
    std::thread asker_;
    std::atomic<bool> done_{true};
    qint64 nextAskMs_ = 0;
};

// ---- the settings file ------------------------------------------------------------------------

// Every "section/key" (lower case) of a settings file with its value, read as plain text.
std::map<QString, QString> settingsOf(const QByteArray& text)
{
    std::map<QString, QString> out;
    QString section;
    // Splitting at the line feed and trimming takes the carriage return off, so both kinds of line
    // ending read alike.
    for (const QString& raw : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // Only the first equals sign divides the line, so a=b=c gives the key a and the value b=c.
        // Lines ahead of the first section or without a key are passed over, and of two equal keys
        // the first is kept.
        if (eq > 0 && !section.isEmpty())
            out.emplace(section + QLatin1Char('/') + line.left(eq).trimmed().toLower(), line.mid(eq + 1).trimmed());
    }
    return out;
}

// A file that is missing or cannot be opened reads as empty, so to enter() and leave() it looks
// the same as an empty one.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ---- the day ------------------------------------------------------------------------------------

class Day {
public:
    explicit Day(const DayOptions& o) : o_(o), lib_(libraryFor(o)) {}
    DayResult run();

private:
    void writeSettings();
    void buildLibrary();
    void step();
    void throwFault(Fault& f);
    void lockTracks(Fault& f);
    void stationFaults();
    void changeSetting(const char* when);
    void checkSettings();
    void figures(DayResult& r, double wallSec);
    // Runs one piece of the day so that a std::exception is counted and reported instead of ending
    // the rehearsal. Each timer, delayed step and fault is wrapped separately: one that throws
    // does not keep the others of the same tick from running.
    template <class F>
    void guarded(const char* where, F&& f)
    {
        try {
            f();
        } catch (const std::exception& e) {
            ++exceptions_;
            const QString line = QStringLiteral("репетиция: исключение в ") + QString::fromUtf8(where) + QStringLiteral(": ") +
                                 QString::fromUtf8(e.what());
            App->Log(line);
            // The program's own handler sees it as well: it decides whether to restart.
            App->ApplicationEvents1Exception(nullptr, QString::fromUtf8(e.what()), QString::fromUtf8(where));
            // The log may be held (a full disk): the first few go to standard error as well.
            if (exceptions_ <= 10) {
                // Ten exceptions are printed and the first three also with their trace when they
                // carry one, so a fault repeated at each tick does not flood standard error.
                const auto* traced = dynamic_cast<const zsys::TracedError*>(&e);
                std::fprintf(stderr, "%s %s\n%s\n", at(simMs_).toString(QStringLiteral("HH:mm:ss")).toUtf8().constData(),
                             line.toUtf8().constData(), traced && exceptions_ <= 3 ? traced->trace().toUtf8().constData() : "");
            }
        }
    }
    QString audioPath(const Clip& c) const { return folder_ + QStringLiteral("audio/") + c.name; }
    QString cachePath(const Clip& c) const { return o_.audioCache + QLatin1Char('/') + cachedName(c); }
    QDateTime at(qint64 ms) const { return start_.addMSecs(ms); }

    DayOptions o_;
    Library lib_;
    // Holds both stations' folders and is removed together with the Day, unless run() is told to
    // keep it.
    QTemporaryDir dir_;
    QString folder_;
    QDateTime start_;
    // Both count from the start of the day. simMs_ only grows, also when the clock is put back.
    qint64 dayMs_ = 0, simMs_ = 0;
    QuietUi ui_;
    ElapsedScheduler scheduler_;
    std::unique_ptr<AirProbe> probe_;
    std::unique_ptr<TMainActivityCore> core_;
    std::vector<Fault> faults_;
    std::thread locker_;
    std::atomic<bool> lockDone_{true};
    int exceptions_ = 0;
    int restartsAsked_ = 0;
    // Counts ticks, not separate stops: 3 s of stopped air adds 20.
    int stops_ = 0;
    bool clockMoved_ = false;
    // Taken when the first hour is complete; -1 marks a day that did not get that far.
    double rssHour1_ = -1, fdsHour1_ = -1;

    // A station left alone: its disk, its settings file, a second station beside it.
    struct Window {
        // -1 means the window is not planned, and enter() then refuses it.
        qint64 fromMs = -1, toMs = -1;
        int stage = 0;  // 0 before, 1 inside, 2 over
        bool settingChanged = false;
        QDateTime from, to;
        // The settings file as it was on entry; leave() expects the very same bytes.
        QByteArray iniBefore;
    };
    bool enter(Window& w);
    bool leave(Window& w);
    Window diskFull_, settingsLocked_;
    // When free space starts to run low, and when the program first showed a status text; -1
    // stands for not planned and not shown.
    qint64 lowFromMs_ = -1, lowShownMs_ = -1;
    // Also serves as the mark that free space has not been lowered yet, so it must differ from the
    // other values stationFaults() sets.
    static constexpr qint64 kRoomy = 500LL << 30;
    std::atomic<qint64> freeBytes_{kRoomy};
    std::atomic<bool> settingsRefused_{false};
    std::map<QString, QString> settingsBeforeAir_;
    std::vector<std::pair<QString, QString>> settingChanges_;  // key "change<n>" of [rehearsal], value
    QStringList settingsProblems_;
    std::unique_ptr<SecondStation> second_;
};

// True exactly once, on the first tick at or past fromMs. The caller switches the fault on after
// it returns, so the saved bytes are from before the fault.
bool Day::enter(Window& w)
{
    if (w.stage != 0 || w.fromMs < 0 || simMs_ < w.fromMs)
        return false;
    w.stage = 1;
    w.from = Clock::now();
    w.iniBefore = fileBytes(folder_ + QStringLiteral("zorvane.ini"));
    return true;
}

// True exactly once, on the first tick at or past toMs. The caller lifts the fault only
// afterwards, so the comparison still sees the file as the fault left it.
bool Day::leave(Window& w)
{
    if (w.stage != 1 || simMs_ < w.toMs)
        return false;
    w.stage = 2;
    w.to = Clock::now();
    if (fileBytes(folder_ + QStringLiteral("zorvane.ini")) != w.iniBefore)
        settingsProblems_ << QStringLiteral("zorvane.ini changed while it could not be written");
    return true;
}

// The station's operator changes a setting, as a settings page would.
void Day::changeSetting(const char* when)
{
    // Numbered by the changes made so far: change1, then change2. checkSettings() looks for them
    // under the same names.
    const QString key = QStringLiteral("change%1").arg(settingChanges_.size() + 1);
    const QString value = QString::fromLatin1(when) + QLatin1Char(' ') + Clock::now().toString(QStringLiteral("HH:mm:ss"));
    settingChanges_.emplace_back(key, value);
    App->Ini->writeString(QStringLiteral("rehearsal"), key, value);
    // Reading back at once shows that the program holds the value in memory although the file
    // refuses it.
    if (App->Ini->readString(QStringLiteral("rehearsal"), key) != value)
        settingsProblems_ << QStringLiteral("a setting written while the file could not be written was not kept in memory");
}

// Moves the planned windows on, once per tick. Each goes through enter, a setting changed halfway,
// and leave, in that order.
void Day::stationFaults()
{
    if (lowFromMs_ >= 0 && simMs_ >= lowFromMs_ && diskFull_.stage == 0 && freeBytes_.load() == kRoomy)
        freeBytes_ = 300LL << 20;  // under twice the log's floor: shown, still written
    if (enter(diskFull_)) {
        // Two sides of one fault: freeBytes_ is what the program is told when it asks for free
        // space, g_diskFull is what makes the writes fail.
        freeBytes_ = 0;
        g_diskFull = true;
        App->Log(QStringLiteral("репетиция: диск заполнен"));
    }
    // The middle of the window: between 3600000 and 5400000 ms the change is made at 4500000, well
    // away from both edges.
    if (diskFull_.stage == 1 && !diskFull_.settingChanged && simMs_ >= (diskFull_.fromMs + diskFull_.toMs) / 2) {
        diskFull_.settingChanged = true;
        changeSetting("disk full");
    }
    if (leave(diskFull_)) {
        g_diskFull = false;
        freeBytes_ = kRoomy;
        App->Log(QStringLiteral("репетиция: место на диске освободилось"));
    }
    // The same course for a settings file that cannot be replaced. The database and the free space
    // are not touched here.
    if (enter(settingsLocked_)) {
        settingsRefused_ = true;
        App->Log(QStringLiteral("репетиция: zorvane.ini нельзя записать"));
    }
    if (settingsLocked_.stage == 1 && !settingsLocked_.settingChanged &&
        simMs_ >= (settingsLocked_.fromMs + settingsLocked_.toMs) / 2) {
        settingsLocked_.settingChanged = true;
        changeSetting("settings locked");
    }
    if (leave(settingsLocked_)) {
        settingsRefused_ = false;
        App->Log(QStringLiteral("репетиция: zorvane.ini снова можно записать"));
    }
    if (second_)
        second_->tick(simMs_, qint64(o_.secondStationEveryMin * 60000));
}

// Every setting the station had before the air is still in the file, the file holds what the
// program holds, and the changes made while it could not be written reached it afterwards.
void Day::checkSettings()
{
    const auto disk = settingsOf(fileBytes(folder_ + QStringLiteral("zorvane.ini")));
    // Keys from before the air and keys now in the file, together: a setting that vanished and one
    // that was added are both compared with memory.
    std::set<QString> keys;
    for (const auto& [k, v] : settingsBeforeAir_) {
        keys.insert(k);
        if (!disk.count(k))
            settingsProblems_ << QStringLiteral("lost ") + k;
    }
    for (const auto& [k, v] : disk)
        keys.insert(k);
    for (const QString& k : keys) {
        const int slash = k.indexOf(QLatin1Char('/'));
        // The keys were put in lower case by settingsOf(), so this lookup relies on names matching
        // whatever their case. The value is trimmed because those from the file were.
        const QString held = App->Ini->readString(k.left(slash), k.mid(slash + 1)).trimmed();
        const auto it = disk.find(k);
        if (it == disk.end() || it->second != held)
            settingsProblems_ << k + QStringLiteral(" is \"") + held + QStringLiteral("\" in memory, \"") +
                                     (it == disk.end() ? QStringLiteral("(none)") : it->second) + QStringLiteral("\" in the file");
    }
    // The value carries the time of the change, so finding it proves that this very change got to
    // the disk and not an earlier one.
    for (const auto& [key, value] : settingChanges_) {
        const auto it = disk.find(QStringLiteral("rehearsal/") + key.toLower());
        if (it == disk.end() || it->second != value)
            settingsProblems_ << QStringLiteral("the change made at ") + value + QStringLiteral(" is not in the file");
    }
    if (!App->Ini->lastWriteOk())
        settingsProblems_ << QStringLiteral("the settings file is still not written: ") + App->Ini->lastWriteError();
}

void Day::writeSettings()
{
    QFile ini(folder_ + QStringLiteral("zorvane.ini"));
    ini.open(QIODevice::WriteOnly);
    // One figure for all three rotation keys. figures() measures repeats against the same option,
    // so the program and the check work with one window.
    const QString h = QString::number(o_.noRepeatHours);
    // The watchdog link calls a closed port; with a second station the link is the station's own.
    ini.write(QStringLiteral("%2[air]\r\nautopilot=1\r\n"
                             "[rotator]\r\ngenerateDuration=1\r\nrotationHours0=%1\r\nrotationHours1=%1\r\nrotationHours2=%1\r\n"
                             "[scheduler]\r\nTimePicker3.Time=0:00\r\nTimePicker4.Time=23:00\r\n")
                  .arg(h, o_.secondStation ? QString() : QStringLiteral("[main]\r\nlinkPort=1\r\n"))
                  .toUtf8());
}

// Fills the station's folder, schedules and tracks. It needs the databases that App opens, so
// run() calls it only after App has been set up.
void Day::buildLibrary()
{
    QDir().mkpath(folder_ + QStringLiteral("audio"));
    // The beeps (metronome, trumpet) lie beside the executable, as in the station's program folder.
    QFile::link(QCoreApplication::applicationDirPath() + QStringLiteral("/mp3"), folder_ + QStringLiteral("mp3"));
    // Links, not copies: a fault can then remove or replace a song in the station's folder while
    // the cached clip stays whole for the next run.
    for (const Clip* c : lib_.all())
        QFile::link(cachePath(*c), audioPath(*c));

    auto& db = App->FDConnectionTracks;
    auto& sdb = App->FDConnectionSchedule;
    // Inserts a schedule row and returns its id, which the rules and the tracks below refer to.
    auto schedule = [&](const QString& title) {
        auto q = sdb.query(QStringLiteral("insert into schedules (title) values (:T)"));
        q.bind(QStringLiteral(":T"), title);
        q.exec();
        return int(sdb.lastInsertRowId());
    };
    const int hourSchedule = schedule(QStringLiteral("ЧАС"));
    const int openerSchedule = schedule(QStringLiteral("РЕК"));
    const int advertSchedule = schedule(QStringLiteral("Реклама"));
    const int bedSchedule = schedule(QStringLiteral("Подложка"));
    // The format's schedule id is kept in the settings, so these keys are also among those that
    // checkSettings() expects to survive.
    App->Ini->writeInteger(QStringLiteral("schedule"), QStringLiteral("formatЧАС"), hourSchedule);
    App->Ini->writeInteger(QStringLiteral("schedule"), QStringLiteral("formatРЕК"), openerSchedule);
    zsched::createScheduleFor(QStringLiteral("ЧАС"), hourSchedule);
    zsched::createScheduleFor(QStringLiteral("РЕК"), openerSchedule);
    zsched::createScheduleFor(QStringLiteral("каждый час 1 блок"), advertSchedule);
    const qint64 today = qint64(std::floor(Clock::nowDays()));
    // The bed's rule is keyed to today at minute 765, which is 12:45.
    zsched::insertRule(sdb, bedSchedule, zsched::RuleSpec{zsched::minuteKey(today, 12 * 60 + 45), 0, 0, 1});

    // All clips go in as one transaction, so the database commits once and not for each clip.
    zsys::SqlTransaction tx(db);
    auto ins = db.query(QStringLiteral(
        "insert into tracks (filename, title, type, format, duration, scheduleId, deviation, fadeOutPos) "
        "values (:F, :T, :TYPE, :FORMAT, :D, :S, :DEV, :FO)"));
    // Adds one track through the shared statement, which has to be reset before it is bound again.
    // Length is stored in tenths of a second and deviation in days: 30 s becomes 30 / 86400, and a
    // negative deviation stands for a whole day.
    auto add = [&](const Clip& c, int type, const QString& format, int scheduleId, double deviationSec, double fadeOut) {
        ins.reset();
        ins.bind(QStringLiteral(":F"), audioPath(c));
        ins.bind(QStringLiteral(":T"), QFileInfo(c.name).completeBaseName());
        ins.bind(QStringLiteral(":TYPE"), type);
        ins.bind(QStringLiteral(":FORMAT"), format);
        ins.bind(QStringLiteral(":D"), qint64(std::lround(c.sec * 10)));
        ins.bind(QStringLiteral(":S"), scheduleId);
        ins.bind(QStringLiteral(":DEV"), deviationSec < 0 ? 1.0 : deviationSec / 86400.0);
        ins.bind(QStringLiteral(":FO"), fadeOut);
        ins.exec();
    };
    // Only the songs get a fade-out position, 2 s before their end; the other kinds pass 0.
    for (const Clip& c : lib_.songs)
        add(c, 1, QString(), 0, -1, c.sec - 2);
    for (const Clip& c : lib_.jingles)
        add(c, 2, QString(), 0, -1, 0);
    // The 10 s given here is what figures() reports as hour_signal_deviation_s, so the two have to
    // be changed together.
    for (const Clip& c : lib_.hourSignals)
        add(c, 2, QStringLiteral("ЧАС"), 0, 10, 0);
    add(lib_.opener, 2, QStringLiteral("РЕК"), 0, 30, 0);
    add(lib_.closer, 2, QStringLiteral("ТЕЛ"), 0, -1, 0);
    for (const Clip& c : lib_.adverts)
        add(c, 3, QString(), advertSchedule, 30, 0);
    add(lib_.bed, 5, QStringLiteral("ПОД"), bedSchedule, 60, 0);
    tx.commit();
}

// The next songs queued after the row on air, nearest first.
std::vector<std::pair<int, QString>> queuedSongs()
{
    std::vector<std::pair<int, QString>> out;
    // With no row on air the inner select gives null, the comparison is not true for any row, and
    // the list comes back empty.
    auto q = App->FDConnectionTracks.query(QStringLiteral(
        "select id, filename from playlist where hidden=0 and type=1 and onAir=0 and startdatetime>"
        "(select startdatetime from playlist where onAir=1) order by startdatetime limit 3"));
    while (q.next())
        out.emplace_back(int(q.value(0).toLongLong()), q.value(1).toString());
    return out;
}

void Day::throwFault(Fault& f)
{
    // The lock needs no song, so it is handled before a short queue can turn the fault away.
    if (f.kind == FaultKind::DbLock) {
        lockTracks(f);
        return;
    }
    const auto queued = queuedSongs();
    // The fault is not tried again later: run() has already moved on to the next one. rowId stays
    // 0, and figures() reports the note.
    if (queued.size() < 2) {
        f.note = QStringLiteral("no queued song");
        return;
    }
    // The second queued song: the transport meets it only after the row before it has started.
    f.rowId = queued[1].first;
    f.file = queued[1].second;
    // The link's target has to be read before the link is removed, as the truncated copy is made
    // from it.
    const QString cached = QFileInfo(f.file).symLinkTarget();
    QFile::remove(f.file);
    switch (f.kind) {
    case FaultKind::Truncated: {
        QFile src(cached.isEmpty() ? f.file : cached), dst(f.file);
        // Keeps the first 30 percent: of 1000000 bytes, 300000 are written.
        if (src.open(QIODevice::ReadOnly) && dst.open(QIODevice::WriteOnly))
            dst.write(src.read(src.size() * 3 / 10));
        break;
    }
    case FaultKind::ZeroLength: {
        QFile dst(f.file);
        // Opening for writing creates the file, and leaving the block closes it with nothing in
        // it.
        dst.open(QIODevice::WriteOnly);
        break;
    }
    case FaultKind::Folder:
        // The folder takes the song's own name, so the path still exists but cannot be read as a
        // file.
        QDir().mkpath(f.file);
        break;
    case FaultKind::TextFile: {
        QFile dst(f.file);
        if (dst.open(QIODevice::WriteOnly))
            dst.write(QByteArray("Это не звук, а список покупок.\n").repeated(40));
        break;
    }
    // For a deleted file the removal above is already the whole fault.
    default:
        break;
    }
    App->Log(QStringLiteral("репетиция: сбой «") + kindName(f.kind) + QStringLiteral("» на ") + f.file);
}

void Day::lockTracks(Fault& f)
{
    // A std::thread that is still joinable may not be assigned to, so an earlier lock is waited
    // out first.
    if (locker_.joinable())
        locker_.join();
    std::promise<void> locked;
    auto ready = locked.get_future();
    lockDone_ = false;
    const QString path = folder_ + QStringLiteral("tracks.sdb");
    // A separate connection on its own thread holds the lock, so the program meets it as it would
    // meet another process. The promise keeps the day from going on before the lock attempt has
    // been settled.
    locker_ = std::thread([this, path, &locked] {
        try {
            zsys::SqliteDb other;
            other.open(path);
            other.exec(QStringLiteral("BEGIN EXCLUSIVE"));
            locked.set_value();
            // Three seconds of real time. The day goes on meanwhile, at whatever speed the machine
            // gives it.
            std::this_thread::sleep_for(std::chrono::seconds(3));
            other.exec(QStringLiteral("COMMIT"));
        } catch (...) {
            // The day is waiting for the promise, so it must be set when the lock failed as well.
            // If it was set already and the commit failed, setting it again throws, and that is
            // swallowed.
            try {
                locked.set_value();
            } catch (...) {
            }
        }
        lockDone_ = true;
    });
    ready.wait();
    f.note = QStringLiteral("held");
    App->Log(QStringLiteral("репетиция: tracks.sdb занят другим подключением на 3 с"));
}

// Moves the day on by one tick. Clock, elapsed time and scheduler go first, so whatever the
// rendering, the events and the timers call sees the new time.
void Day::step()
{
    Clock::advanceMs(kTickMs);
    simMs_ += kTickMs;
    scheduler_.nowMs = simMs_;
    // Renders 150 ms, which is exactly 6615 frames at 44100 Hz, so the frame count and the clock
    // do not drift apart by rounding. The probe's callbacks run inside this call.
    zaudio::AudioLib::instance().advance(kTickMs);
    // Delayed clears of stopped players and queued steps of the generator run here.
    QCoreApplication::processEvents();
    scheduler_.runDue([this](const char* where, auto& s) { guarded(where, s); });
    guarded("threeHzTimer", [this] { core_->threeHzTimerTimer(); });
    if (simMs_ % 1000 == 0)
        guarded("oneSecondTimer", [this] { core_->oneSecondTimerTimer(); });
}

// Sets up, runs and takes down one day. The setup order matters: folder, settings and SQLite layer
// come before App, App before the library, and the library before the transport core.
DayResult Day::run()
{
    DayResult result;
    folder_ = dir_.path() + QStringLiteral("/prog/");
    // The program writes its debug lines for a folder named "debug".
    if (qEnvironmentVariableIsSet("ZRV_REHEARSAL_DEBUG"))
        folder_ = dir_.path() + QStringLiteral("/prog_debug/");
    if (qEnvironmentVariableIsSet("ZRV_REHEARSAL_KEEP")) {
        dir_.setAutoRemove(false);
        std::fprintf(stderr, "program folder kept: %s\n", folder_.toUtf8().constData());
    }
    QDir().mkpath(folder_);
    qputenv("ZORVANE_DIR", folder_.toUtf8());
    writeSettings();
    installClockVfs();

    start_ = QDateTime(o_.date, o_.from);
    const QDateTime midnight(o_.date.addDays(1), QTime(0, 0));
    // The day ends at midnight at the latest: 24 hours from 22:00 give 2. The span is elapsed
    // time, so a day on which the clocks go back can have 25 hours.
    dayMs_ = std::min<qint64>(start_.msecsTo(midnight), qint64(std::llround(o_.hours * 3600000)));
    Clock::setFixed(start_);

    auto& audio = zaudio::AudioLib::instance();
    // From here sound is rendered only when step() asks for it, not in real time.
    audio.useManualClock(true);
    WebDataModule = new TWebDataModule();
    App = new TApp();
    // An offline day: no watchdog started, no relaunch task registered with the user's services.
    App->health = zapp::offlinePorts();
    // A restart the error handler asks for is counted; the day goes on as the restarted program would.
    App->health.restart = [this](bool) { ++restartsAsked_; };
    App->DataModuleCreate();
    // Start-up may finish through queued events, so they are processed until the program reports
    // itself ready or asks to stop, for at most 30 s of real time.
    for (QElapsedTimer t; !App->inited && !App->stopMe;) {
        if (!t.isValid())
            t.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (t.elapsed() > 30000)
            break;
    }
    buildLibrary();

    // The probe takes over the program's engine, and the core is given the probe in its place, so
    // the core's calls to the engine pass through it.
    probe_ = std::make_unique<AirProbe>(createAppAirEngine());
    core_ = std::make_unique<TMainActivityCore>(ui_, *probe_, scheduler_);
    core_->initState();
    core_->sanitizePlaylist(false);
    core_->inited = true;
    core_->autopilot = App->Ini->readBool(QStringLiteral("air"), QStringLiteral("autopilot"), false);
    core_->sTitleBar1Items2Click(false);
    // Taken after start-up and buildLibrary(), so keys the program and the library added
    // themselves are covered too.
    settingsBeforeAir_ = settingsOf(fileBytes(folder_ + QStringLiteral("zorvane.ini")));
    auto hourMs = [](double h) { return qint64(std::llround(h * 3600000)); };
    if (o_.diskFullAtHour >= 0) {
        diskFull_.fromMs = hourMs(o_.diskFullAtHour);
        diskFull_.toMs = diskFull_.fromMs + qint64(std::llround(o_.diskFullMinutes * 60000));
        // Space runs low 20 minutes ahead of the full disk, or from the start if the window opens
        // earlier than that.
        lowFromMs_ = std::max<qint64>(0, diskFull_.fromMs - 20 * 60000);
        App->health.freeDiskBytes = [this](const QString&) { return freeBytes_.load(); };
        App->health.statusLine = [this](const QString& text) {
            // Keeps the time of the first non-empty text only; later messages do not move it.
            if (!text.isEmpty() && lowShownMs_ < 0)
                lowShownMs_ = simMs_;
        };
    }
    if (o_.settingsLockedAtHour >= 0) {
        settingsLocked_.fromMs = hourMs(o_.settingsLockedAtHour);
        settingsLocked_.toMs = settingsLocked_.fromMs + hourMs(o_.settingsLockedHours);
    }
    // Files put in place of older ones (the settings, the air log's journal) meet the same disk.
    zsys::setDiskFaultForTests([this](zsys::DiskStep step, qint64) {
        // Only the write step is made to fail; 0 lets the other steps go through.
        if (step != zsys::DiskStep::Write)
            return 0;
        // With both faults on, the full disk is the one reported.
        return g_diskFull.load() ? ENOSPC : settingsRefused_.load() ? EACCES : 0;
    });
    if (o_.secondStation)
        second_ = std::make_unique<SecondStation>(dir_.path(), folder_, *App->Ini);

    // The station starts the program with /autoplay on an empty playlist.
    guarded("PLAYNEXT1Click", [this] { core_->PLAYNEXT1Click(); });

    faults_ = o_.faults ? faultPlan(dayMs_) : std::vector<Fault>{};
    size_t nextFault = 0;
    QElapsedTimer wall;
    wall.start();
    while (simMs_ < dayMs_) {
        step();
        guarded("station faults", [this] { stationFaults(); });
        // Only the wall clock goes back. simMs_ and the scheduler run on, so the day keeps its
        // length and the delayed steps their distance.
        if (!clockMoved_ && o_.clockBackAtHour >= 0 && simMs_ >= o_.clockBackAtHour * 3600000) {
            clockMoved_ = true;
            Clock::setFixed(Clock::now().addSecs(-3600));
            App->Log(QStringLiteral("репетиция: часы переведены на час назад"));
        }
        // At most one fault per tick. The index moves on before throwFault() runs, so a fault that
        // throws is not repeated.
        if (nextFault < faults_.size() && simMs_ >= faults_[nextFault].atMs)
            guarded("fault", [&] { throwFault(faults_[nextFault++]); });
        if (simMs_ == 3600000) {
            // The baseline is taken after an hour, so caches filled during start-up do not count
            // as growth.
            rssHour1_ = rssMb();
            fdsHour1_ = openFds();
        }
        // Before the first sound the air has not begun, so that time is not counted as stopped.
        if (!core_->playedOnce && probe_->firstHeardFrame() >= 0)
            ++stops_;
    }
    // Read before the waits below, which would otherwise be charged to the speed of the
    // simulation.
    const double wallSec = wall.nsecsElapsed() / 1e9;
    if (locker_.joinable())
        locker_.join();
    // The last request has to be answered before figures() compares what was asked with what was
    // heard.
    if (second_)
        second_->finish();
    checkSettings();
    // The hook captures this, so it must be gone before the Day is.
    zsys::setDiskFaultForTests({});
    // A global that would outlive this Day: a window still open at the end of the day would leave
    // the disk full for the next run in the process.
    g_diskFull = false;
    figures(result, wallSec);
    second_.reset();

    // The core goes first because it was built on references to the probe; the probe goes while
    // App and its audio are still there.
    core_.reset();
    probe_.reset();
    App->DataModuleDestroy();
    delete App;
    App = nullptr;
    delete WebDataModule;
    WebDataModule = nullptr;
    // The mixer and the clock are shared by the whole process, so both are given back.
    audio.useManualClock(false);
    Clock::useSystem();
    return result;
}

// ---- figures -----------------------------------------------------------------------------------

// Full hours of the day as instants; in a day of 25 hours the repeated one comes twice.
struct HourMark {
    QDateTime at;
    bool repeated;  // the second pass of a wall-clock hour
};

// Compares what was heard with what the wall clock, the settings and the air log call for. It
// reads the databases through App and the start records through the probe, so both must still
// exist.
void Day::figures(DayResult& r, double wallSec)
{
    auto add = [&](const QString& name, double v, const QString& unit) { r.figures.push_back({name, v, unit}); };
    const double hoursRun = simMs_ / 3600000.0;
    const auto heard = probe_->heardStarts();
    const qint64 firstFrame = probe_->firstHeardFrame();
    // Turns an output frame into an instant by elapsed time from the start: frame 6615 lies 150 ms
    // in. A clock put back during the day does not shift it.
    auto frameAt = [&](qint64 frame) { return start_.addMSecs(frame * 1000 / 44100); };

    add(QStringLiteral("dead_air_s"), probe_->deadAirSec(), QStringLiteral("s"));
    add(QStringLiteral("longest_silence_s"), probe_->longestSilenceSec(), QStringLiteral("s"));
    // If nothing was heard, the whole run counts as start-up.
    add(QStringLiteral("startup_silence_s"), firstFrame < 0 ? hoursRun * 3600 : firstFrame / 44100.0, QStringLiteral("s"));

    // Hour signals against the full hours that exist on the wall clock.
    std::vector<HourMark> hours;
    // The day ends by midnight, so an hour number can come a second time only when the clocks went
    // back.
    std::set<int> seenHour;
    const QDateTime firstHeard = firstFrame < 0 ? at(simMs_) : frameAt(firstFrame);
    // Walks in UTC and looks at the local time of each minute: an hour skipped in spring does not
    // turn up, and one repeated in autumn turns up twice. The marks are exact full hours only if
    // the day starts on a whole minute.
    for (QDateTime t = start_.toUTC(); t < at(simMs_).toUTC(); t = t.addSecs(60)) {
        const QDateTime local = t.toLocalTime();
        if (local.time().minute() != 0)
            continue;
        const bool repeated = !seenHour.insert(local.time().hour()).second;
        // Hours too close to the first sound or to the end of the run are not expected, as their
        // signal had no fair chance to sound.
        if (local > firstHeard.addSecs(60) && local.addSecs(120) < at(simMs_))
            hours.push_back({local, repeated});
    }
    int missed = 0, repeatedHeard = 0, signalsHeard = 0;
    double lateMax = 0, earlyMax = 0;
    for (const HourMark& h : hours) {
        bool found = false;
        for (const auto& s : heard) {
            if (s.format != QStringLiteral("ЧАС") || s.heardFrame < 0)
                continue;
            // Positive is late, negative early: a signal at 10:00:07 is 7 s off from 10:00.
            const double off = h.at.msecsTo(frameAt(s.heardFrame)) / 1000.0;
            // Signals up to 5 minutes away count as this hour's. A worse one makes the hour missed
            // and does not enter the lateness figures.
            if (std::abs(off) <= 300) {
                found = true;
                if (!h.repeated) {
                    lateMax = std::max(lateMax, off);
                    earlyMax = std::max(earlyMax, -off);
                }
            }
        }
        // The second pass of an hour is only counted when heard; its absence is not a miss.
        if (h.repeated)
            repeatedHeard += found ? 1 : 0;
        else
            missed += found ? 0 : 1;
    }
    // Counts all the signals heard, also those outside the judged hours, so it can exceed the
    // expected number.
    for (const auto& s : heard)
        signalsHeard += s.format == QStringLiteral("ЧАС") && s.heardFrame >= 0 ? 1 : 0;
    add(QStringLiteral("hour_signals_expected"), double(std::count_if(hours.begin(), hours.end(), [](const HourMark& h) { return !h.repeated; })), QStringLiteral("count"));
    add(QStringLiteral("hour_signals_heard"), signalsHeard, QStringLiteral("count"));
    add(QStringLiteral("hour_signals_missed"), missed, QStringLiteral("count"));
    add(QStringLiteral("hour_signal_late_max_s"), lateMax, QStringLiteral("s"));
    add(QStringLiteral("hour_signal_early_max_s"), earlyMax, QStringLiteral("s"));
    add(QStringLiteral("hour_signal_deviation_s"), 10, QStringLiteral("s"));
    if (std::any_of(hours.begin(), hours.end(), [](const HourMark& h) { return h.repeated; }))
        add(QStringLiteral("repeated_hour_signals"), repeatedHeard, QStringLiteral("count"));

    // Advert blocks: every advert at every :19 of the wall clock that exists, once per label.
    int advertsMissed = 0, blocks = 0;
    std::set<QString> seenBlock;
    for (QDateTime t = start_.toUTC(); t < at(simMs_).toUTC(); t = t.addSecs(60)) {
        const QDateTime local = t.toLocalTime();
        // The label is remembered only at minute 19, and a repeated hour offers the same label
        // again, so its second block is not expected.
        if (local.time().minute() != 19 || !seenBlock.insert(local.toString(QStringLiteral("HH:mm"))).second)
            continue;
        // The first 5 minutes of air are left out, and so are blocks with less than 15 minutes of
        // the day after them.
        if (local < firstHeard.addSecs(300) || local.addSecs(900) > at(simMs_))
            continue;
        ++blocks;
        for (const Clip& c : lib_.adverts) {
            const QString title = QFileInfo(c.name).completeBaseName();
            const bool found = std::any_of(heard.begin(), heard.end(), [&](const HeardStart& s) {
                const qint64 off = s.heardFrame < 0 ? -1 : local.secsTo(frameAt(s.heardFrame));
                return s.type == 3 && s.title == title && off >= -600 && off <= 900;
            });
            advertsMissed += found ? 0 : 1;
        }
    }
    add(QStringLiteral("advert_blocks_expected"), blocks, QStringLiteral("count"));
    add(QStringLiteral("adverts_missed"), advertsMissed, QStringLiteral("count"));

    // Songs aired twice inside their window, from the on-air log (its times are UTC text).
    int repeats = 0;
    qint64 deepest = 0;  // how far the worst repeat lies inside the window
    {
        std::map<qint64, std::vector<QDateTime>> plays;
        // Row order is the order of logging, which the comparison of neighbouring plays below
        // relies on.
        auto q = App->FDConnectionLog.query(QStringLiteral("select trackId, startdatetime from airlog where type=1 order by rowid"));
        while (q.next()) {
            QDateTime t = QDateTime::fromString(q.value(1).toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            // The text carries no zone and would be taken for local time; this marks the same
            // digits as UTC.
            t.setTimeZone(QTimeZone::utc());
            plays[q.value(0).toLongLong()].push_back(t);
        }
        // Each play is compared with the one before it. With a window of 4 hours, plays 3 hours
        // apart lie 3600 s inside it, and plays exactly 4 hours apart are no repeat.
        for (auto& [id, times] : plays)
            for (size_t i = 1; i < times.size(); ++i)
                if (const qint64 in = o_.noRepeatHours * 3600 - times[i - 1].secsTo(times[i]); in > 0) {
                    ++repeats;
                    deepest = std::max(deepest, in);
                }
    }
    add(QStringLiteral("repeats_inside_window"), repeats, QStringLiteral("count"));
    add(QStringLiteral("repeat_deepest_inside_window_s"), double(deepest), QStringLiteral("s"));

    const int airlogRows = App->FDConnectionLog.scalar(QStringLiteral("select count(*) from airlog")).toInt();
    int heardCount = 0;
    std::map<int, int> perRow;
    for (const auto& s : heard)
        if (s.heardFrame >= 0) {
            ++heardCount;
            ++perRow[s.rowId];
        }
    r.starts = heardCount;
    // Counts rows, not extra starts: a row heard three times adds one.
    for (const auto& [id, n] : perRow)
        r.rowsAiredTwice += n > 1 ? 1 : 0;
    add(QStringLiteral("starts_heard"), heardCount, QStringLiteral("count"));
    // 1 means as many log rows as starts heard. With nothing heard the ratio is given as 0, not
    // divided by zero.
    add(QStringLiteral("airlog_rows_vs_aired"), heardCount > 0 ? double(airlogRows) / heardCount : 0, QStringLiteral("ratio"));
    add(QStringLiteral("rows_aired_twice"), r.rowsAiredTwice, QStringLiteral("count"));

    // The station left alone.
    add(QStringLiteral("settings_intact"), settingsProblems_.isEmpty() ? 1 : 0, QStringLiteral("flag"));
    for (const QString& p : settingsProblems_)
        r.faultProblems << QStringLiteral("settings: ") + p;
    // A day that ended inside the window gets none of these figures.
    if (diskFull_.stage == 2) {
        // Both sides to the second, as the air log keeps its times.
        auto second = [](const QDateTime& t) { return t.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); };
        const QString from = second(diskFull_.from), to = second(diskFull_.to);
        // From the first second up to but not including the last, the same bounds as for the
        // starts counted below.
        auto q = App->FDConnectionLog.query(QStringLiteral("select count(*) from airlog where startdatetime>=:F and startdatetime<:T"));
        q.bind(QStringLiteral(":F"), from);
        q.bind(QStringLiteral(":T"), to);
        const int rows = q.next() ? q.value(0).toInt() : 0;
        const auto aired = std::count_if(heard.begin(), heard.end(), [&](const HeardStart& s) {
            // The time of the call on the program's clock is used, not the heard frame, because
            // the log's times come from that clock too.
            const QString at = second(s.calledAt);
            return s.heardFrame >= 0 && at >= from && at < to;
        });
        add(QStringLiteral("disk_full_starts_heard"), double(aired), QStringLiteral("count"));
        add(QStringLiteral("airlog_rows_vs_aired_disk_full"), aired > 0 ? double(rows) / double(aired) : 0, QStringLiteral("ratio"));
        add(QStringLiteral("airlog_kept_at_end"), double(App->airLog().kept()), QStringLiteral("count"));
        // Seconds of warning: full at 7200000 ms and first shown at 6000000 gives 1200. -1 means
        // it was not shown.
        add(QStringLiteral("low_space_shown_before_full_s"), lowShownMs_ < 0 ? -1 : (diskFull_.fromMs - lowShownMs_) / 1000.0,
            QStringLiteral("s"));
        if (aired == 0)
            r.faultProblems << QStringLiteral("disk full: nothing aired while the disk was full");
    }
    if (second_) {
        // Joins what the day's watchdog took as a restart with what the client saw delivered. One
        // request can count on both sides, so 0 is the only good value and the size is not a count
        // of restarts.
        add(QStringLiteral("restarts_of_other_station"), second_->restartsOfDay + second_->deliveredToDay.load(), QStringLiteral("count"));
        add(QStringLiteral("second_station_restarts_asked"), second_->asked, QStringLiteral("count"));
        add(QStringLiteral("second_station_restarts_heard"), second_->heardByOwn, QStringLiteral("count"));
        r.faultProblems << second_->problems;
        // Calls to the station's own watchdog must all arrive and be acknowledged; without this a
        // dead link would pass as good behaviour towards the day's station.
        if (second_->heardByOwn != second_->asked || second_->acknowledgedByOwn.load() != second_->asked)
            r.faultProblems << QStringLiteral("second station: %1 restarts asked, %2 heard by its watchdog, %3 acknowledged")
                                   .arg(second_->asked)
                                   .arg(second_->heardByOwn)
                                   .arg(second_->acknowledgedByOwn.load());
    }

    add(QStringLiteral("rss_growth_mb"), rssHour1_ < 0 ? 0 : rssMb() - rssHour1_, QStringLiteral("MB"));
    // Scaled to 24 hours: 5 MB in a run of 6 hours gives 20. The lower bound on the hours keeps an
    // empty run from dividing by zero.
    add(QStringLiteral("log_mb_per_day"), folderBytes(folder_ + QStringLiteral("Logs")) / 1e6 * 24 / std::max(hoursRun, 1e-9), QStringLiteral("MB"));
    add(QStringLiteral("open_fds_growth"), fdsHour1_ < 0 ? 0 : openFds() - fdsHour1_, QStringLiteral("count"));
    add(QStringLiteral("sim_seconds_per_air_hour"), wallSec / std::max(hoursRun, 1e-9), QStringLiteral("s"));
    add(QStringLiteral("exceptions"), exceptions_, QStringLiteral("count"));
    add(QStringLiteral("restarts_asked"), restartsAsked_, QStringLiteral("count"));
    // Reported as 0 or 1; the number of ticks goes into r.stops.
    add(QStringLiteral("air_stopped"), stops_ > 0 ? 1 : 0, QStringLiteral("count"));
    r.stops = stops_;

    // Each fault met: the row never sounded (a truncated file may sound its part) and went out
    // of the air with a reason, or with the rows passed over.
    for (const Fault& f : faults_) {
        if (f.kind == FaultKind::DbLock) {
            if (f.note != QStringLiteral("held"))
                r.faultProblems << kindName(f.kind) + QStringLiteral(": ") + f.note;
            std::fprintf(stderr, "fault %s at %s: %s\n", kindName(f.kind).toUtf8().constData(),
                         at(f.atMs).toString(QStringLiteral("HH:mm")).toUtf8().constData(), f.note.toUtf8().constData());
            continue;
        }
        // No row was picked, so there is nothing to look up, only the reason to report.
        if (f.rowId == 0) {
            r.faultProblems << kindName(f.kind) + QStringLiteral(": ") + f.note;
            continue;
        }
        const bool sounded = std::any_of(heard.begin(), heard.end(), [&](const HeardStart& s) { return s.rowId == f.rowId && s.heardFrame >= 0; });
        if (sounded && f.kind != FaultKind::Truncated)
            r.faultProblems << kindName(f.kind) + QStringLiteral(": the row sounded");
        auto q = App->FDConnectionTracks.query(QStringLiteral("select hidden, comments, onAir from playlist where id=:ID"));
        q.bind(QStringLiteral(":ID"), f.rowId);
        // Stands if the query finds no row, which is an accepted end for a faulty song.
        QString fate = QStringLiteral("gone from the playlist");
        if (q.next())
            fate = q.value(0).toInt() ? QStringLiteral("hidden: ") + q.value(1).toString().simplified()
                                      : QStringLiteral("left as it was");
        // A truncated file is let off here because its sound part may play like any other song,
        // and the row then needs no hiding.
        if (fate == QStringLiteral("left as it was") && f.kind != FaultKind::Truncated)
            r.faultProblems << kindName(f.kind) + QStringLiteral(": row ") + QString::number(f.rowId) + QStringLiteral(" left in the playlist");
        std::fprintf(stderr, "fault %s at %s: row %d %s%s\n", kindName(f.kind).toUtf8().constData(),
                     at(f.atMs).toString(QStringLiteral("HH:mm")).toUtf8().constData(), f.rowId,
                     sounded ? "sounded, " : "", fate.toUtf8().constData());
    }
}

}  // namespace

// Makes the clips the cache does not hold yet, at most three at a time. Returns false at the first
// failure, with the reason in error if the caller gave one; clips already renamed stay for the
// next call.
bool prepareAudio(const DayOptions& o, QString* error)
{
    QDir().mkpath(o.audioCache);
    const Library lib = libraryFor(o);
    std::vector<const Clip*> missing;
    // A missing file and an empty one both have size 0, so an empty leftover is made again.
    for (const Clip* c : lib.all())
        if (QFileInfo(o.audioCache + QLatin1Char('/') + cachedName(*c)).size() <= 0)
            missing.push_back(c);
    // A few sox processes side by side; each writes a temporary name that is renamed when complete.
    std::vector<std::pair<std::unique_ptr<QProcess>, const Clip*>> running;
    size_t next = 0;
    auto finish = [&](std::pair<std::unique_ptr<QProcess>, const Clip*>& p) {
        p.first->waitForFinished(60000);
        const QString done = o.audioCache + QLatin1Char('/') + cachedName(*p.second);
        if (p.first->exitStatus() != QProcess::NormalExit || p.first->exitCode() != 0) {
            if (error)
                *error = QStringLiteral("sox failed: ") + QString::fromUtf8(p.first->readAllStandardError());
            return false;
        }
        // QFile::rename does not replace an existing file, so an empty leftover has to go first.
        QFile::remove(done);
        return QFile::rename(done + QStringLiteral(".part.mp3"), done);
    };
    while (next < missing.size() || !running.empty()) {
        // Tops the group up to three, then the oldest process is waited for before another may
        // start.
        while (next < missing.size() && running.size() < 3) {
            const Clip* c = missing[next++];
            auto p = std::make_unique<QProcess>();
            // The name has to end in .mp3 as well, because sox chooses the format by the
            // extension.
            const QString out = o.audioCache + QLatin1Char('/') + cachedName(*c) + QStringLiteral(".part.mp3");
            // Makes a mono sine from no input. An amplitude of 0.5 is far above the 0.0031623 that
            // AirProbe takes for silence.
            p->start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                             QStringLiteral("1"), QStringLiteral("-C"), QStringLiteral("96"), out, QStringLiteral("synth"),
                                             QString::number(c->sec), QStringLiteral("sine"), QString::number(c->hz), QStringLiteral("vol"),
                                             QStringLiteral("0.5")});
            if (!p->waitForStarted(10000)) {
                if (error)
                    *error = QStringLiteral("sox cannot be started");
                // Leaving here destroys the processes still in the list, and QProcess ends a
                // running one when it is destroyed.
                return false;
            }
            running.emplace_back(std::move(p), c);
        }
        if (!finish(running.front()))
            return false;
        running.erase(running.begin());
    }
    return true;
}

// One Day serves one run. It works through process-wide objects such as App, the clock and the
// mixer, so days must follow one another and not overlap.
DayResult runDay(const DayOptions& options)
{
    Day day(options);
    return day.run();
}

}  // namespace rehearsal
