#include "bench/day_of_air/DayOfAir.h"

#include "bench/day_of_air/AirProbe.h"
#include "core/AppUnit.h"
#include "core/WebUnit.h"
#include "mainwindow/AppAirEngine.h"
#include "mainwindow/MainActivityCore.h"
#include "platform/audio/AudioLib.h"
#include "platform/sys/Clock.h"
#include "platform/sys/IniFile.h"
#include "platform/sys/Sqlite.h"
#include "programming/ScheduleRules.h"
#include "programming/ScheduleStore.h"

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
#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <map>
#include <set>
#include <sqlite3.h>
#include <thread>

namespace rehearsal {

double DayResult::value(const QString& name) const
{
    for (const Figure& f : figures)
        if (f.name == name)
            return f.value;
    return std::nan("");
}

namespace {

using zsys::Clock;

constexpr int kTickMs = 150;

// ---- test audio ------------------------------------------------------------------------------

struct Clip {
    QString name;
    double sec;
    int hz;
};

std::vector<Clip> songClips(const DayOptions& o)
{
    std::vector<Clip> out;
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

QString cachedName(const Clip& c)
{
    // Length and pitch are part of the name: a cache made for other figures is not taken.
    return QStringLiteral("%1_%2_%3.mp3").arg(QFileInfo(c.name).completeBaseName()).arg(c.sec).arg(c.hz);
}

// ---- the day's clock in SQLite --------------------------------------------------------------

// CURRENT_TIMESTAMP (the airlog's start column) reads the fixed clock, as it reads the system
// clock in the program: a copy of the default file system layer with the clock calls replaced.
sqlite3_vfs g_clockVfs;
int clockNowInt64(sqlite3_vfs*, sqlite3_int64* out)
{
    *out = Clock::now().toMSecsSinceEpoch() + sqlite3_int64(210866760000000);
    return SQLITE_OK;
}
int clockNow(sqlite3_vfs* vfs, double* out)
{
    sqlite3_int64 ms = 0;
    clockNowInt64(vfs, &ms);
    *out = double(ms) / 86400000.0;
    return SQLITE_OK;
}
void installClockVfs()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    sqlite3_initialize();
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    g_clockVfs = *base;
    g_clockVfs.zName = "zrv_rehearsal_clock";
    g_clockVfs.xCurrentTime = clockNow;
    if (g_clockVfs.iVersion >= 2)
        g_clockVfs.xCurrentTimeInt64 = clockNowInt64;
    sqlite3_vfs_register(&g_clockVfs, 1);
}

// ---- process figures ------------------------------------------------------------------------

double rssMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

int openFds() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size()); }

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
    bool askYesNo(const QString&) override { return true; }
    void errorBox(const QString&, const QString&) override { ++errors; }
    void displayChanged(const OnAirDisplay& d) override { last = d; }
};

// Delayed steps on the elapsed time of the day, as a single-shot timer counts it: a timer does not
// wait an extra hour when the wall clock goes back.
class ElapsedScheduler : public IStepScheduler {
public:
    qint64 nowMs = 0;
    int after(int ms, std::function<void()> step) override
    {
        const int ticket = ++next_;
        steps_.emplace(std::make_pair(nowMs + std::max(0, ms), ticket), std::move(step));
        return ticket;
    }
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

struct Fault {
    FaultKind kind;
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
    void figures(DayResult& r, double wallSec);
    template <class F>
    void guarded(const char* where, F&& f)
    {
        try {
            f();
        } catch (const std::exception& e) {
            ++exceptions_;
            App->Log(QStringLiteral("репетиция: исключение в ") + QString::fromLatin1(where) + QStringLiteral(": ") +
                     QString::fromUtf8(e.what()));
        }
    }
    QString audioPath(const Clip& c) const { return folder_ + QStringLiteral("audio/") + c.name; }
    QString cachePath(const Clip& c) const { return o_.audioCache + QLatin1Char('/') + cachedName(c); }
    QDateTime at(qint64 ms) const { return start_.addMSecs(ms); }

    DayOptions o_;
    Library lib_;
    QTemporaryDir dir_;
    QString folder_;
    QDateTime start_;
    qint64 dayMs_ = 0, simMs_ = 0;
    QuietUi ui_;
    ElapsedScheduler scheduler_;
    std::unique_ptr<AirProbe> probe_;
    std::unique_ptr<TMainActivityCore> core_;
    std::vector<Fault> faults_;
    std::thread locker_;
    std::atomic<bool> lockDone_{true};
    int exceptions_ = 0;
    int stops_ = 0;
    bool clockMoved_ = false;
    double rssHour1_ = -1, fdsHour1_ = -1;
};

void Day::writeSettings()
{
    QFile ini(folder_ + QStringLiteral("zorvane.ini"));
    ini.open(QIODevice::WriteOnly);
    const QString h = QString::number(o_.noRepeatHours);
    // The watchdog link calls a closed port.
    ini.write(QStringLiteral("[main]\r\nlinkPort=1\r\n[air]\r\nautopilot=1\r\n"
                             "[rotator]\r\ngenerateDuration=1\r\nrotationHours0=%1\r\nrotationHours1=%1\r\nrotationHours2=%1\r\n"
                             "[scheduler]\r\nTimePicker3.Time=0:00\r\nTimePicker4.Time=23:00\r\n")
                  .arg(h)
                  .toUtf8());
}

void Day::buildLibrary()
{
    QDir().mkpath(folder_ + QStringLiteral("audio"));
    // The beeps (metronome, trumpet) lie beside the executable, as in the station's program folder.
    QFile::link(QCoreApplication::applicationDirPath() + QStringLiteral("/mp3"), folder_ + QStringLiteral("mp3"));
    for (const Clip* c : lib_.all())
        QFile::link(cachePath(*c), audioPath(*c));

    auto& db = App->FDConnectionTracks;
    auto& sdb = App->FDConnectionSchedule;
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
    App->Ini->writeInteger(QStringLiteral("schedule"), QStringLiteral("formatЧАС"), hourSchedule);
    App->Ini->writeInteger(QStringLiteral("schedule"), QStringLiteral("formatРЕК"), openerSchedule);
    zsched::createScheduleFor(QStringLiteral("ЧАС"), hourSchedule);
    zsched::createScheduleFor(QStringLiteral("РЕК"), openerSchedule);
    zsched::createScheduleFor(QStringLiteral("каждый час 1 блок"), advertSchedule);
    const qint64 today = qint64(std::floor(Clock::nowDays()));
    zsched::insertRule(sdb, bedSchedule, zsched::RuleSpec{zsched::minuteKey(today, 12 * 60 + 45), 0, 0, 1});

    zsys::SqlTransaction tx(db);
    auto ins = db.query(QStringLiteral(
        "insert into tracks (filename, title, type, format, duration, scheduleId, deviation, fadeOutPos) "
        "values (:F, :T, :TYPE, :FORMAT, :D, :S, :DEV, :FO)"));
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
    for (const Clip& c : lib_.songs)
        add(c, 1, QString(), 0, -1, c.sec - 2);
    for (const Clip& c : lib_.jingles)
        add(c, 2, QString(), 0, -1, 0);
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
    auto q = App->FDConnectionTracks.query(QStringLiteral(
        "select id, filename from playlist where hidden=0 and type=1 and onAir=0 and startdatetime>"
        "(select startdatetime from playlist where onAir=1) order by startdatetime limit 3"));
    while (q.next())
        out.emplace_back(int(q.value(0).toLongLong()), q.value(1).toString());
    return out;
}

void Day::throwFault(Fault& f)
{
    if (f.kind == FaultKind::DbLock) {
        lockTracks(f);
        return;
    }
    const auto queued = queuedSongs();
    if (queued.size() < 2) {
        f.note = QStringLiteral("no queued song");
        return;
    }
    // The second queued song: the transport meets it only after the row before it has started.
    f.rowId = queued[1].first;
    f.file = queued[1].second;
    const QString cached = QFileInfo(f.file).symLinkTarget();
    QFile::remove(f.file);
    switch (f.kind) {
    case FaultKind::Truncated: {
        QFile src(cached.isEmpty() ? f.file : cached), dst(f.file);
        if (src.open(QIODevice::ReadOnly) && dst.open(QIODevice::WriteOnly))
            dst.write(src.read(src.size() * 3 / 10));
        break;
    }
    case FaultKind::ZeroLength: {
        QFile dst(f.file);
        dst.open(QIODevice::WriteOnly);
        break;
    }
    case FaultKind::Folder:
        QDir().mkpath(f.file);
        break;
    case FaultKind::TextFile: {
        QFile dst(f.file);
        if (dst.open(QIODevice::WriteOnly))
            dst.write(QByteArray("Это не звук, а список покупок.\n").repeated(40));
        break;
    }
    default:
        break;
    }
    App->Log(QStringLiteral("репетиция: сбой «") + kindName(f.kind) + QStringLiteral("» на ") + f.file);
}

void Day::lockTracks(Fault& f)
{
    if (locker_.joinable())
        locker_.join();
    std::promise<void> locked;
    auto ready = locked.get_future();
    lockDone_ = false;
    const QString path = folder_ + QStringLiteral("tracks.sdb");
    locker_ = std::thread([this, path, &locked] {
        try {
            zsys::SqliteDb other;
            other.open(path);
            other.exec(QStringLiteral("BEGIN EXCLUSIVE"));
            locked.set_value();
            std::this_thread::sleep_for(std::chrono::seconds(3));
            other.exec(QStringLiteral("COMMIT"));
        } catch (...) {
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

void Day::step()
{
    Clock::advanceMs(kTickMs);
    simMs_ += kTickMs;
    scheduler_.nowMs = simMs_;
    zaudio::AudioLib::instance().advance(kTickMs);
    // Delayed clears of stopped players and queued steps of the generator run here.
    QCoreApplication::processEvents();
    scheduler_.runDue([this](const char* where, auto& s) { guarded(where, s); });
    guarded("threeHzTimer", [this] { core_->threeHzTimerTimer(); });
    if (simMs_ % 1000 == 0)
        guarded("oneSecondTimer", [this] { core_->oneSecondTimerTimer(); });
}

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
    dayMs_ = std::min<qint64>(start_.msecsTo(midnight), qint64(std::llround(o_.hours * 3600000)));
    Clock::setFixed(start_);

    auto& audio = zaudio::AudioLib::instance();
    audio.useManualClock(true);
    WebDataModule = new TWebDataModule();
    App = new TApp();
    // An offline day: no watchdog started, no relaunch task registered with the user's services.
    App->health = zapp::offlinePorts();
    App->DataModuleCreate();
    for (QElapsedTimer t; !App->inited && !App->stopMe;) {
        if (!t.isValid())
            t.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (t.elapsed() > 30000)
            break;
    }
    buildLibrary();

    probe_ = std::make_unique<AirProbe>(createAppAirEngine());
    core_ = std::make_unique<TMainActivityCore>(ui_, *probe_, scheduler_);
    core_->initState();
    core_->sanitizePlaylist(false);
    core_->inited = true;
    core_->autopilot = App->Ini->readBool(QStringLiteral("air"), QStringLiteral("autopilot"), false);
    core_->sTitleBar1Items2Click(false);
    // The station starts the program with /autoplay on an empty playlist.
    guarded("PLAYNEXT1Click", [this] { core_->PLAYNEXT1Click(); });

    faults_ = o_.faults ? faultPlan(dayMs_) : std::vector<Fault>{};
    size_t nextFault = 0;
    QElapsedTimer wall;
    wall.start();
    while (simMs_ < dayMs_) {
        step();
        if (!clockMoved_ && o_.clockBackAtHour >= 0 && simMs_ >= o_.clockBackAtHour * 3600000) {
            clockMoved_ = true;
            Clock::setFixed(Clock::now().addSecs(-3600));
            App->Log(QStringLiteral("репетиция: часы переведены на час назад"));
        }
        if (nextFault < faults_.size() && simMs_ >= faults_[nextFault].atMs)
            guarded("fault", [&] { throwFault(faults_[nextFault++]); });
        if (simMs_ == 3600000) {
            rssHour1_ = rssMb();
            fdsHour1_ = openFds();
        }
        if (!core_->playedOnce && probe_->firstHeardFrame() >= 0)
            ++stops_;
    }
    const double wallSec = wall.nsecsElapsed() / 1e9;
    if (locker_.joinable())
        locker_.join();
    figures(result, wallSec);

    core_.reset();
    probe_.reset();
    App->DataModuleDestroy();
    delete App;
    App = nullptr;
    delete WebDataModule;
    WebDataModule = nullptr;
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

void Day::figures(DayResult& r, double wallSec)
{
    auto add = [&](const QString& name, double v, const QString& unit) { r.figures.push_back({name, v, unit}); };
    const double hoursRun = simMs_ / 3600000.0;
    const auto heard = probe_->heardStarts();
    const qint64 firstFrame = probe_->firstHeardFrame();
    auto frameAt = [&](qint64 frame) { return start_.addMSecs(frame * 1000 / 44100); };

    add(QStringLiteral("dead_air_s"), probe_->deadAirSec(), QStringLiteral("s"));
    add(QStringLiteral("longest_silence_s"), probe_->longestSilenceSec(), QStringLiteral("s"));
    add(QStringLiteral("startup_silence_s"), firstFrame < 0 ? hoursRun * 3600 : firstFrame / 44100.0, QStringLiteral("s"));

    // Hour signals against the full hours that exist on the wall clock.
    std::vector<HourMark> hours;
    std::set<int> seenHour;
    const QDateTime firstHeard = firstFrame < 0 ? at(simMs_) : frameAt(firstFrame);
    for (QDateTime t = start_.toUTC(); t < at(simMs_).toUTC(); t = t.addSecs(60)) {
        const QDateTime local = t.toLocalTime();
        if (local.time().minute() != 0)
            continue;
        const bool repeated = !seenHour.insert(local.time().hour()).second;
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
            const double off = h.at.msecsTo(frameAt(s.heardFrame)) / 1000.0;
            if (std::abs(off) <= 300) {
                found = true;
                if (!h.repeated) {
                    lateMax = std::max(lateMax, off);
                    earlyMax = std::max(earlyMax, -off);
                }
            }
        }
        if (h.repeated)
            repeatedHeard += found ? 1 : 0;
        else
            missed += found ? 0 : 1;
    }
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
        if (local.time().minute() != 19 || !seenBlock.insert(local.toString(QStringLiteral("HH:mm"))).second)
            continue;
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
        auto q = App->FDConnectionLog.query(QStringLiteral("select trackId, startdatetime from airlog where type=1 order by rowid"));
        while (q.next()) {
            QDateTime t = QDateTime::fromString(q.value(1).toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            t.setTimeZone(QTimeZone::utc());
            plays[q.value(0).toLongLong()].push_back(t);
        }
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
    for (const auto& [id, n] : perRow)
        r.rowsAiredTwice += n > 1 ? 1 : 0;
    add(QStringLiteral("starts_heard"), heardCount, QStringLiteral("count"));
    add(QStringLiteral("airlog_rows_vs_aired"), heardCount > 0 ? double(airlogRows) / heardCount : 0, QStringLiteral("ratio"));
    add(QStringLiteral("rows_aired_twice"), r.rowsAiredTwice, QStringLiteral("count"));

    add(QStringLiteral("rss_growth_mb"), rssHour1_ < 0 ? 0 : rssMb() - rssHour1_, QStringLiteral("MB"));
    add(QStringLiteral("log_mb_per_day"), folderBytes(folder_ + QStringLiteral("Logs")) / 1e6 * 24 / std::max(hoursRun, 1e-9), QStringLiteral("MB"));
    add(QStringLiteral("open_fds_growth"), fdsHour1_ < 0 ? 0 : openFds() - fdsHour1_, QStringLiteral("count"));
    add(QStringLiteral("sim_seconds_per_air_hour"), wallSec / std::max(hoursRun, 1e-9), QStringLiteral("s"));
    add(QStringLiteral("exceptions"), exceptions_, QStringLiteral("count"));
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
        if (f.rowId == 0) {
            r.faultProblems << kindName(f.kind) + QStringLiteral(": ") + f.note;
            continue;
        }
        const bool sounded = std::any_of(heard.begin(), heard.end(), [&](const HeardStart& s) { return s.rowId == f.rowId && s.heardFrame >= 0; });
        if (sounded && f.kind != FaultKind::Truncated)
            r.faultProblems << kindName(f.kind) + QStringLiteral(": the row sounded");
        auto q = App->FDConnectionTracks.query(QStringLiteral("select hidden, comments, onAir from playlist where id=:ID"));
        q.bind(QStringLiteral(":ID"), f.rowId);
        QString fate = QStringLiteral("gone from the playlist");
        if (q.next())
            fate = q.value(0).toInt() ? QStringLiteral("hidden: ") + q.value(1).toString().simplified()
                                      : QStringLiteral("left as it was");
        if (fate == QStringLiteral("left as it was") && f.kind != FaultKind::Truncated)
            r.faultProblems << kindName(f.kind) + QStringLiteral(": row ") + QString::number(f.rowId) + QStringLiteral(" left in the playlist");
        std::fprintf(stderr, "fault %s at %s: row %d %s%s\n", kindName(f.kind).toUtf8().constData(),
                     at(f.atMs).toString(QStringLiteral("HH:mm")).toUtf8().constData(), f.rowId,
                     sounded ? "sounded, " : "", fate.toUtf8().constData());
    }
}

}  // namespace

bool prepareAudio(const DayOptions& o, QString* error)
{
    QDir().mkpath(o.audioCache);
    const Library lib = libraryFor(o);
    std::vector<const Clip*> missing;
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
        QFile::remove(done);
        return QFile::rename(done + QStringLiteral(".part.mp3"), done);
    };
    while (next < missing.size() || !running.empty()) {
        while (next < missing.size() && running.size() < 3) {
            const Clip* c = missing[next++];
            auto p = std::make_unique<QProcess>();
            const QString out = o.audioCache + QLatin1Char('/') + cachedName(*c) + QStringLiteral(".part.mp3");
            p->start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                             QStringLiteral("1"), QStringLiteral("-C"), QStringLiteral("96"), out, QStringLiteral("synth"),
                                             QString::number(c->sec), QStringLiteral("sine"), QString::number(c->hz), QStringLiteral("vol"),
                                             QStringLiteral("0.5")});
            if (!p->waitForStarted(10000)) {
                if (error)
                    *error = QStringLiteral("sox cannot be started");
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

DayResult runDay(const DayOptions& options)
{
    Day day(options);
    return day.run();
}

}  // namespace rehearsal
