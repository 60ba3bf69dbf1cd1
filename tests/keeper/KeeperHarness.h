/*
 * Runs the playlist core against a fake generator and an engine driven by the test. SetUp() builds
 * the core and hands it Forward objects, so whatever the core asks of its generator ends up in
 * gen, whose answers the test sets and whose counters it reads. A test fills the library and the
 * playlist, calls the core, then reads the rows back from the database. Times are seconds from t0
 * on the test's side and days in the database.
 */
#pragma once

#include "mainwindow/AirHarness.h"
#include "mainwindow/FakeEngine.h"
#include "air/PlaylistInserter.h"
#include "air/PlaylistKeeper.h"

#include <QMap>

// A generator that chooses from the test's library: gaps get the longest songs that fit, jingles
// come by format; runs are counted.
class FakeGenerator : public IAirGenerator {
public:
    // A time in days, such as nowDays() + 5 * kSecond; 0 stands for a free generator.
    double busyUntil = 0;
    bool generateResult = true;
    bool runFails = false;
    std::function<void()> duringRun;  // what the run writes before it ends
    int generateCalls = 0;
    // One entry for each generate() call, in call order.
    QList<bool> manualFlags;
    QMap<int, double> songs;           // tracks id -> length, seconds
    QMap<QString, int> jingleByFormat;  // format -> tracks id
    std::vector<int> winners;
    // The gap of each fill request, in seconds with one decimal: four minutes is kept as 240.0.
    QStringList gapRequests;

    double isBusy() override { return busyUntil; }
    bool generate(bool manual) override
    {
        ++generateCalls;
        manualFlags << manual;
        // The call is counted before the callback runs, and an unset std::function would throw if
        // called, hence the check. The result comes from generateResult whatever the callback
        // wrote.
        if (duringRun)
            duringRun();
        return generateResult;
    }
    bool lastRunFailed() override { return runFails; }
    // Greedy choice, where the same song may come up again. With amount at 0 or below it fills the
    // gap: for 240 s and songs of 200 and 40 s it takes 200, then 40, and stops with nothing left.
    // With a positive amount it returns that many ids from any library that isn't empty, even past
    // the end of the gap.
    QString fillGapByTracksAndReturnIDs(int amount, double gap, double, double, bool) override
    {
        gapRequests << QString::number(gap * 86400, 'f', 1);
        QStringList ids;
        double left = gap * 86400;
        // The cap of 1000 ends the loop for a song of zero length, which would never reduce what
        // is left.
        for (int n = 0; n < (amount > 0 ? amount : 1000); ++n) {
            int best = 0;
            // The longest song that overruns by 2 s at most. Id 0 means none yet, and testing it
            // first keeps songs[0] from adding an entry to the map.
            for (auto it = songs.begin(); it != songs.end(); ++it)
                if (it.value() <= left + 2 && (best == 0 || it.value() > songs[best]))
                    best = it.key();
            // Only for a requested number of songs: when nothing fits, the shortest song is taken
            // instead.
            for (auto it = songs.begin(); it != songs.end() && amount > 0; ++it)
                if (best == 0 || (songs[best] > left + 2 && it.value() < songs[best]))
                    best = it.key();
            if (best == 0)
                break;
            ids << QString::number(best);
            left -= songs[best];
            if (amount <= 0 && left < 2)
                break;
        }
        return ids.join(QLatin1Char(','));
    }
    void fillJingleWinners(int, double, double, bool, const QString&, const QString& format) override
    {
        // Cleared first, so a format without a jingle gives no winners rather than those of the
        // previous call.
        winners.clear();
        if (jingleByFormat.contains(format))
            winners.push_back(jingleByFormat[format]);
    }
    std::vector<int> jingleWinners() override { return winners; }
};

// The core on a temporary program folder with a fake generator; rows are placed by seconds from t0.
class KeeperFixture : public AirFixture {
protected:
    void SetUp() override
    {
        AirFixture::SetUp();
        engine.t0 = t0;
        core = std::make_unique<TMainActivityCore>(ui, engine, scheduler);
        // A new Forward for each request, all of them sharing gen, so the counters outlast any
        // single generator the core drops.
        core->generatorOverride = [this] { return std::make_unique<Forward>(gen); };
        core->lastNotIdle = [] { return zsys::Clock::nowDays(); };
        core->initState();
        // Most cases look at one rule: the others are switched on where a case needs them.
        setAir("alwaysJingle", false);
        setAir("alwaysJingleSilence", false);
    }

    void setAir(const char* key, bool on) { App->Ini->writeBool(QStringLiteral("air"), QString::fromLatin1(key), on); }

    int libraryTrack(const QString& title, double lengthSec, int type = 1, const QString& format = {}, double volume = 1.0)
    {
        auto q = App->FDConnectionTracks.query(QStringLiteral(
            "insert into tracks (filename,title,type,format,duration,volume) values (:F,:T,:TY,:FM,:D,:V)"));
        q.bind(QStringLiteral(":F"), title + QStringLiteral(".mp3"));
        q.bind(QStringLiteral(":T"), title);
        q.bind(QStringLiteral(":TY"), type);
        q.bind(QStringLiteral(":FM"), format);
        // Durations are stored in tenths of a second, cut to a whole number: 6 s becomes 60.
        q.bind(QStringLiteral(":D"), qint64(lengthSec * 10));
        q.bind(QStringLiteral(":V"), volume);
        q.exec();
        return int(App->FDConnectionTracks.lastInsertRowId());
    }
    // Tests leave deviationSec at -1 for a free row and pass 0 or some seconds for one that has to
    // keep its time.
    int row(const QString& title, double startSec, double lengthSec, int type = 1, double deviationSec = -1,
            const QString& format = {})
    {
        Row r;
        r.title = title;
        r.file = title + QStringLiteral(".mp3");
        // The next-row panel hides rows whose file is missing.
        QFile f(path(r.file));
        if (f.open(QIODevice::WriteOnly))
            f.write("ID3");
        r.startSec = startSec;
        r.lengthSec = lengthSec;
        r.type = type;
        r.deviationSec = deviationSec;
        r.format = format;
        return addRow(r);
    }
    void set(int id, const QString& column, const QVariant& value)
    {
        // SQL can bind a value but not a column name, so column is pasted in and must be a real
        // column of playlist.
        auto q = App->FDConnectionTracks.query(QStringLiteral("update playlist set ") + column + QStringLiteral("=:V where id=:ID"));
        q.bind(QStringLiteral(":V"), value);
        q.bind(QStringLiteral(":ID"), id);
        q.exec();
    }
    // Negative for rows that start before t0.
    double startSec(int id) { return (zsys::sqlDays(cell(id, QStringLiteral("startdatetime"))) - t0) * 86400.0; }
    bool exists(int id) { return cell(id, QStringLiteral("id")).isValid(); }
    // Titles of the visible real rows in air order.
    QStringList titles()
    {
        QStringList out;
        // Marker rows of type -1 and hidden rows are left out; rows with the same start come in
        // the order of their ids.
        auto q = App->FDConnectionTracks.query(
            QStringLiteral("select title from playlist where type>0 and hidden=0 order by startdatetime,id"));
        while (q.next())
            out << q.text(QStringLiteral("title"));
        return out;
    }

    TPlaylistKeeper& keeper() { return core->keeper(); }

    // The core owns its generator; the test keeps the state.
    class Forward : public IAirGenerator {
    public:
        explicit Forward(FakeGenerator& g) : g_(g) {}
        double isBusy() override { return g_.isBusy(); }
        bool generate(bool m) override { return g_.generate(m); }
        bool lastRunFailed() override { return g_.lastRunFailed(); }
        QString fillGapByTracksAndReturnIDs(int a, double g, double s, double d, bool ag) override
        {
            return g_.fillGapByTracksAndReturnIDs(a, g, s, d, ag);
        }
        void fillJingleWinners(int c, double s, double g, bool ag, const QString& u, const QString& f) override
        {
            g_.fillJingleWinners(c, s, g, ag, u, f);
        }
        std::vector<int> jingleWinners() override { return g_.jingleWinners(); }

    private:
        FakeGenerator& g_;
    };

    FakeGenerator gen;
    ClockEngine engine;
};
