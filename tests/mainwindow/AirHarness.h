/*
 * Runs the air logic of TMainActivityCore without a window and without waiting for real time.
 * AirFixture joins the core to a recording ui, a queue of delayed steps and an engine that the
 * derived fixture supplies through makeCore, which has to be called before advance. A test fills
 * the playlist table with addRow, starts a row through the core and calls advance, which moves the
 * clock and fires the queued steps and timers in a fixed order. Results are then read from the
 * tables and from the fields of the ui.
 */
#pragma once

#include "air/MainActivityCore.h"
#include "platform/sys/Clock.h"
#include "support/AppFixture.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <array>
#include <map>
#include <optional>

// Delayed steps run when the test moves the clock past their time, in time order.
class QueueScheduler : public IStepScheduler {
public:
    int after(int ms, std::function<void()> step) override
    {
        // The key is the due time in days, then the ticket. Tickets are unique, so two steps due
        // at the same moment both stay in the map and run in the order they were queued.
        const int ticket = ++next_;
        steps_.emplace(std::make_pair(zsys::Clock::nowDays() + ms / 86400000.0, ticket), std::move(step));
        return ticket;
    }
    void cancel(int ticket) override
    {
        // The map is sorted by time, so a ticket has to be searched for. One that has already run
        // or was cancelled is not found, and the call does nothing.
        for (auto it = steps_.begin(); it != steps_.end(); ++it)
            if (it->first.second == ticket) {
                steps_.erase(it);
                return;
            }
    }
    void runDue()
    {
        const double now = zsys::Clock::nowDays();
        while (!steps_.empty() && steps_.begin()->first.first <= now) {
            // The step is moved out and erased before it runs, so it may queue or cancel steps
            // itself without upsetting this loop. A step it adds also runs in this pass if it is
            // due by the time read at the start.
            auto step = std::move(steps_.begin()->second);
            steps_.erase(steps_.begin());
            step();
        }
    }
    size_t pending() const { return steps_.size(); }

private:
    std::map<std::pair<double, int>, std::function<void()>> steps_;
    int next_ = 0;
};

// Records what the logic shows and asks; answers questions with `answer`.
class RecordingUi : public IAirUi {
public:
    // Stands for the operator's cursor in the playlist; tests set it before a command that acts on
    // the current row.
    int currentId = 0;
    bool answer = true;
    // These lists only grow, so a test that checks one command's notices clears them first.
    QStringList hints, toasts, trays, questions, errors;
    OnAirDisplay last;
    int playlistRefreshes = 0;

    int playlistCurrentId() override { return currentId; }
    void refreshTracks(const QString& table) override
    {
        if (table.contains(QStringLiteral("playlist")))
            ++playlistRefreshes;
    }
    int playlistShows = 0;
    void VK_F2proc(bool, bool) override { ++playlistShows; }
    // A test sets rowOnScreen as the answer for the logic; the other two keep the last request,
    // and a slot of -1 means that none has come.
    int rowOnScreen = 0, keptId = 0, keptSlot = -1;
    int playlistRowOnScreen() override { return rowOnScreen; }
    void keepPlaylistRowOnScreen(int id, int slot) override
    {
        keptId = id;
        keptSlot = slot;
    }
    void blinkCurrentRow(const QString&, bool) override {}
    void locatePlaylistRow(int, bool) override {}
    int panelClears = 0;
    void clearAllPanels() override { ++panelClears; }
    void hint(const QString& text, int) override { hints << text; }
    void mytoast(const QString& text) override { toasts << text; }
    void trayNotification(const QString& title, const QString& text, bool) override { trays << title + ": " + text; }
    bool askYesNo(const QString& text) override
    {
        questions << text;
        return answer;
    }
    void errorBox(const QString& text, const QString& caption) override { errors << caption + ": " + text; }
    void displayChanged(const OnAirDisplay& d) override { last = d; }
    // The library check's gauge and panel lines, as shown.
    QStringList progressLines;
    int gaugeLeft = -1;
    bool gaugeVisible = false;
    void checkProgressFromAir(bool visible, int, int left, const QString& line) override
    {
        gaugeVisible = visible;
        gaugeLeft = left;
        if (!line.isEmpty())
            progressLines << line;
    }
    // Left unset, the bed player reports that it did not start.
    std::function<bool()> onStartBedPlayer;
    bool startBedPlayer() override { return onStartBedPlayer ? onStartBedPlayer() : false; }
};

// sox can write mp3 files here (the audio tests skip without it).
inline bool haveSoxMp3()
{
    // The static makes the probe run once per process. The file size is checked as well as the
    // exit code, and a sox that cannot be started gives a nonzero code, so it ends in false too.
    static const bool ok = [] {
        QTemporaryDir dir;
        const QString f = dir.path() + "/probe.mp3";
        return QProcess::execute("sox", {"-n", "-r", "44100", "-c", "2", f, "synth", "0.2", "sine", "440"}) == 0 &&
               QFileInfo(f).size() > 0;
    }();
    return ok;
}

// A sine tone of lengthSec seconds at half scale, made with sox; false when sox failed.
inline bool makeTone(const QString& file, double lengthSec, int hz = 440)
{
    return QProcess::execute("sox", {"-n", "-r", "44100", "-c", "2", file, "synth", QString::number(lengthSec), "sine",
                                     QString::number(hz), "vol", "0.5"}) == 0;
}

// A playlist row for a test; start is seconds from the fixture's start time.
struct Row {
    QString title;
    QString file;  // a name in the program folder's audio/, or an absolute path, or "linein"
    double startSec = 0;
    double lengthSec = 20;
    double fadeOutPos = 0;
    int type = 1;
    double deviationSec = -1;  // below 0: a free row
    int coldCut = 0;
    double volume = 1.0;
    int lineIn = 0;
    // The id of the library track this row was copied from; 0 ties it to none.
    int originalId = 0;
    QString format;
};

// A started program folder with the air logic on a recording window side and a queued scheduler.
class AirFixture : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_TRUE(waitFor([] { return App->inited.load(); }));
        // Taken once the program has started, so that time spent on starting does not eat into the
        // rows' start seconds.
        t0 = zsys::Clock::nowDays();
        QDir().mkpath(audioDir());
    }
    void TearDown() override
    {
        // The core goes first, before AppFixture takes the program down.
        core.reset();
        AppFixture::TearDown();
    }

    void makeCore(IAirEngine& engine)
    {
        core = std::make_unique<TMainActivityCore>(ui, engine, scheduler);
        // Without lastActivity the operator counts as active at this very moment. A test makes him
        // idle by setting a past time, such as 31 minutes ago.
        core->lastNotIdle = [this] { return lastActivity ? *lastActivity : zsys::Clock::nowDays(); };
        core->initState();
        core->inited = true;
    }

    QString audioDir() const { return folder.path() + QStringLiteral("audio/"); }
    QString path(const QString& file) const
    {
        // Absolute paths, the special names and an empty name are stored as they are; "X.mp3"
        // becomes a path in the audio folder.
        if (file.startsWith(QLatin1Char('/')) || file == QStringLiteral("linein") || file == QStringLiteral("silence") ||
            file.isEmpty())
            return file;
        return audioDir() + file;
    }

    int addRow(const Row& r)
    {
        auto q = App->FDConnectionTracks.query(QStringLiteral(
            "insert into playlist (originalId,startdatetime,deviation,filename,title,type,coldCut,lineIn,volume,"
            "fadeOutPos,duration,format) values (:O,:S,:D,:F,:T,:TY,:C,:L,:V,:FO,:DU,:FM)"));
        q.bind(QStringLiteral(":O"), r.originalId);
        q.bind(QStringLiteral(":S"), t0 + r.startSec * zsys::kSecond);
        // The table keeps this in days: a free row gets a whole day, an exact row 0, and 5 seconds
        // become 5 times kSecond.
        q.bind(QStringLiteral(":D"), r.deviationSec < 0 ? 1.0 : r.deviationSec * zsys::kSecond);
        q.bind(QStringLiteral(":F"), path(r.file));
        q.bind(QStringLiteral(":T"), r.title);
        q.bind(QStringLiteral(":TY"), r.type);
        q.bind(QStringLiteral(":C"), r.coldCut);
        q.bind(QStringLiteral(":L"), r.lineIn);
        q.bind(QStringLiteral(":V"), r.volume);
        q.bind(QStringLiteral(":FO"), r.fadeOutPos);
        // Stored in tenths of a second, so the default 20 seconds become 200.
        q.bind(QStringLiteral(":DU"), qint64(r.lengthSec * 10));
        q.bind(QStringLiteral(":FM"), r.format);
        q.exec();
        return int(App->FDConnectionTracks.lastInsertRowId());
    }

    QVariant cell(int id, const QString& column)
    {
        // The column name is pasted into the query, since a bound value cannot name a column. A
        // row that is gone gives an invalid QVariant, which toInt would turn into 0, so check
        // isValid to tell the two apart.
        auto q = App->FDConnectionTracks.query(QStringLiteral("select ") + column + QStringLiteral(" from playlist where id=:ID"));
        q.bind(QStringLiteral(":ID"), id);
        return q.next() ? q.value(0) : QVariant();
    }
    QStringList airlogTitles()
    {
        QStringList out;
        auto q = App->FDConnectionLog.query(QStringLiteral("select title from airlog order by rowid"));
        while (q.next())
            out << q.text(QStringLiteral("title"));
        return out;
    }
    double elapsedSec() const { return (zsys::Clock::nowDays() - t0) * 86400.0; }

    // Moves time in 150 ms transport ticks, with the one-second timer every 1000 ms; onStep
    // renders the same span of audio where a real engine plays.
    void advance(int ms)
    {
        // Time moves in whole ticks, so 400 ms become 450. In each tick the clock goes first, then
        // the audio, then the due steps and last the timers, so all of them see the new time.
        for (int done = 0; done < ms; done += 150) {
            zsys::Clock::advanceMs(150);
            if (onStep)
                onStep(150);
            scheduler.runDue();
            core->threeHzTimerTimer();
            // The remainder is carried over, also between calls: the one-second timer fires at
            // 1050 ms and leaves 50, then at 2100 ms and leaves 100.
            sinceSecond += 150;
            if (sinceSecond >= 1000) {
                sinceSecond -= 1000;
                core->oneSecondTimerTimer();
            }
        }
    }

    double t0 = 0;
    RecordingUi ui;
    QueueScheduler scheduler;
    // Declared after ui and scheduler, which it holds by reference, so it is destroyed before them
    // even if TearDown did not reset it.
    std::unique_ptr<TMainActivityCore> core;
    std::optional<double> lastActivity;
    std::function<void(int)> onStep;
    int sinceSecond = 0;
};
