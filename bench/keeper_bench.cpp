// One keeper run over a 24-hour playlist on a file database; prints `name: value unit` lines.
#include "bench/common/BenchStation.h"
#include "core/AppUnit.h"
#include "web/WebUnit.h"
#include "air/MainActivityCore.h"
#include "air/PlaylistKeeper.h"
#include "platform/sys/Clock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Measures how long the playlist keeper takes on a day that is already in order, and how many
// extra rounds it needs. main fixes the clock, opens a station in a temporary folder, fills its
// playlist through buildPlaylist and then drives TMainActivityCore, whose window, sound engine and
// timers are replaced by stubs that do nothing. The first sanitizePlaylist call is timed apart;
// the 50 after it work on the rows it left. The playlist table behind App is the state that the
// builder and the last query share with the core.
void print(const char* name, double value, const char* unit)
{
    std::printf("%s: %g %s\n", name, value, unit);
    std::fflush(stdout);
}

const QDateTime kNow(QDate(2026, 3, 10), QTime(10, 0, 0));

// A window with nobody at it: the current row id is 0 and each question is answered no, so a run
// can't stop to wait for a person.
class NullUi : public IAirUi {
public:
    int playlistCurrentId() override { return 0; }
    void refreshTracks(const QString&) override {}
    void VK_F2proc(bool, bool) override {}
    void blinkCurrentRow(const QString&, bool) override {}
    void locatePlaylistRow(int, bool) override {}
    void hint(const QString&, int) override {}
    void mytoast(const QString&) override {}
    void trayNotification(const QString&, const QString&, bool) override {}
    bool askYesNo(const QString&) override { return false; }
    void errorBox(const QString&, const QString&) override {}
    void displayChanged(const OnAirDisplay&) override {}
};

class NullEngine : public IAirEngine {
public:
    QString bassPlay(int, const QString&, int) override { return {}; }
    void bassStop(int, int) override {}
    void bassSetVol(int, double, int) override {}
    bool bassIsPlay(int) override { return false; }
    DeckState deck(int) override { return {}; }
    void setFadeOutSec(int, double) override {}
    void setInMixSince(int, double) override {}
    void setDeckInfo(int, const QString&, int, int) override {}
    void seekSeconds(int, double) override {}
    bool streamPosition(int, qint64&, qint64&, double&, double&) override { return false; }
    bool isVolumeSliding(int) override { return false; }
    double speechLengthSec() override { return 0; }
    void trumpet() override {}
    void metronom() override {}
    void castSendTitle(const QString&) override {}
    void toggleBassDTMF() override {}
    int speak(bool, int, const QString&) override { return 0; }
};

// Accepts a delayed step and drops it, so what the core defers through it never runs and can't
// fall into the timings. The id returned is the same 1 for each call, and cancel ignores it.
class NullScheduler : public IStepScheduler {
public:
    int after(int, std::function<void()>) override { return 1; }
    void cancel(int) override {}
};

// 24 hours from now: an hour signal at every full hour, an advert block with its opener and
// closer after the first songs, songs filling the rest exactly. Returns the row count.
int buildPlaylist(const QString& file)
{
    // Each hour gets 17 rows: the signal, 4 songs, the opener, 3 adverts, the closer and 7 more
    // songs, so 24 hours make 408.
    auto& db = App->FDConnectionTracks;
    zsys::SqlTransaction tr(db);
    auto ins = db.query(QStringLiteral(
        "insert into playlist (originalId,startdatetime,deviation,filename,title,type,format,duration) "
        "values (:O,:S,:D,:F,:T,:TY,:FM,:DU)"));
    int rows = 0, song = 0;
    const double t0 = zsys::toDays(kNow);
    auto add = [&](double& t, double sec, int type, const QString& format, bool fixed, const QString& title) {
        ins.reset();
        // Songs take ids from 1000 up. A day has 24 * 11 = 264 of them, fewer than the 300 at
        // which the ids wrap, so no song id repeats. Other rows share one id per type: 20 for type
        // 2, 30 for type 3.
        ins.bind(QStringLiteral(":O"), type == 1 ? 1000 + song++ % 300 : type * 10);
        ins.bind(QStringLiteral(":S"), t);
        ins.bind(QStringLiteral(":D"), fixed ? 10 * zsys::kSecond : 1.0);
        ins.bind(QStringLiteral(":F"), file);
        ins.bind(QStringLiteral(":T"), title);
        ins.bind(QStringLiteral(":TY"), type);
        ins.bind(QStringLiteral(":FM"), format);
        // Duration is stored in tenths of a second, so a 290 s song becomes 2900, while the start
        // time counts in days and needs the factor kSecond below.
        ins.bind(QStringLiteral(":DU"), qint64(sec * 10));
        ins.exec();
        t += sec * zsys::kSecond;
        ++rows;
    };
    for (int h = 0; h < 24; ++h) {
        // Start again from the full hour, so rounding in the added seconds can't pile up over the
        // day.
        double t = t0 + h * zsys::kHour;
        add(t, 10, 2, QStringLiteral("ЧАС"), true, QStringLiteral("hour"));
        for (int i = 0; i < 4; ++i)
            add(t, 290, 1, QString(), false, QStringLiteral("song"));
        add(t, 5, 2, QStringLiteral("РЕК"), false, QStringLiteral("open"));
        for (int i = 0; i < 3; ++i)
            add(t, 30, 3, QString(), false, QStringLiteral("advert"));
        add(t, 5, 2, QStringLiteral("ТЕЛ"), false, QStringLiteral("close"));
        for (int i = 0; i < 6; ++i)
            add(t, 290, 1, QString(), false, QStringLiteral("song"));
        // The rest of the hour: 3600 less the signal's 10, the block's 5 + 3 * 30 + 5 = 100 and
        // ten songs of 290 leaves 590 s.
        add(t, 3600 - 10 - 100 - 10 * 290, 1, QString(), false, QStringLiteral("song"));
    }
    tr.commit();
    return rows;
}

}  // namespace

int main(int argc, char** argv)
{
    bench::headless();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // The station opens on this folder, so the variable has to be set before BenchCore is built.
    qputenv("ZORVANE_DIR", (dir.path() + QStringLiteral("/")).toUtf8());
    zsys::Clock::setFixed(kNow);
    bench::BenchCore station;
    // Songs follow each other directly here: the run checks a valid day, it has nothing to insert.
    App->Ini->writeBool(QStringLiteral("air"), QStringLiteral("alwaysJingle"), false);
    const QString file = dir.path() + QStringLiteral("/song.mp3");
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write("ID3");
    }
    print("keeper_playlist_rows", buildPlaylist(file), "count");

    // Declared before the core that is given them, so they are destroyed after it.
    NullUi ui;
    NullEngine engine;
    NullScheduler scheduler;
    TMainActivityCore core(ui, engine, scheduler);
    core.generatorOverride = [] { return std::make_unique<TNoAirGenerator>(); };
    core.initState();
    core.inited = true;

    QElapsedTimer t;
    t.start();
    core.sanitizePlaylist(true);
    print("keeper_first_run_ms", t.nsecsElapsed() / 1e6, "ms");
    print("keeper_first_reruns", core.keeper().lastRounds - 1, "count");

    std::vector<double> times;
    int reruns = 0;
    for (int i = 0; i < 50; ++i) {
        t.restart();
        core.sanitizePlaylist(true);
        times.push_back(t.nsecsElapsed() / 1e6);
        // Keeps the worst of the 50 runs; 0 means that each one was done in a single round.
        reruns = std::max(reruns, core.keeper().lastRounds - 1);
    }
    std::sort(times.begin(), times.end());
    // With 50 sorted times the median lies between entries 24 and 25, so their mean is taken.
    print("keeper_run_ms", (times[24] + times[25]) / 2, "ms");
    print("keeper_reruns", reruns, "count");
    print("keeper_rows_after", App->FDConnectionTracks.scalar(QStringLiteral("select count(*) from playlist where type>0 and hidden=0")).toInt(), "count");

    return 0;
}
