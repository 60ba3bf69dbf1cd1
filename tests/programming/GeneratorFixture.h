/*
 * Gives generator tests a complete small station: a temporary program folder, real databases, a
 * clock fixed at 10:40 and a generator that reports to a recording host. SetUp builds these in
 * order of dependence, and TearDown takes the generator down before the App it works on. Tests add
 * rows through the helpers, run the generator, then look at the returned ids, the run log, the
 * daily log or the host's records. Times are day numbers, while durations are stored in tenths of
 * a second.
 */
#pragma once

#include "core/AppUnit.h"
#include "web/WebUnit.h"
#include "platform/sys/Clock.h"
#include "programme/GeneratorTime.h"
#include "programme/GeneratorUnit.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Records what the generator asks of the main window.
class RecordingHost : public TGeneratorHost {
public:
    // Kept in the order of arrival, so a test can check the sequence as well as the content.
    QStringList calls;
    QList<QPair<int, QString>> hints;
    // This and locateOk are answers a test sets in advance; the host only hands them back.
    int currentId = 0;
    bool locateOk = true;

    void HintsLineShow(int typpe, const QString& err) override { hints.append({typpe, err}); }
    void setWraningExplanation(const QString& text) override { calls << QStringLiteral("explain:") + text; }
    void WraningTimerTimer(bool arm) override { calls << (arm ? QStringLiteral("notice:on") : QStringLiteral("notice:off")); }
    void refreshTracks(const QString& t) override { calls << QStringLiteral("refresh:") + t; }
    int currentPlaylistId() override { return currentId; }
    // The id is ignored and the call is not recorded.
    bool locatePlaylistId(int) override { return locateOk; }
    void VK_F2proc(bool, bool) override { calls << QStringLiteral("VK_F2proc"); }
    void sanitizePlaylist() override { calls << QStringLiteral("sanitize"); }

    // Compares only the beginning of the text, so a test can leave out a variable ending.
    bool hinted(int kind, const QString& start) const
    {
        for (const auto& h : hints)
            if (h.first == kind && h.second.startsWith(start))
                return true;
        return false;
    }
};

// The defaults describe a visible four-minute song at full volume that no schedule places.
struct TrackSpec {
    QString title;
    int type = 1;
    QString format;
    double seconds = 240;  // duration
    int scheduleId = 0;
    int priority = 0;
    // In days, so the default allows a shift of a whole day.
    double deviation = 1;
    int hidden = 0;
    int lineIn = 0;
    double volume = 1.0;
    double fadeIn = 0;
    double fadeOut = 0;
};

// A program folder of its own with the real databases, a fixed clock (Europe/Moscow) and one generator.
class GeneratorTest : public ::testing::Test {
protected:
    // The default day is the one the clock is fixed to, so at(10, 40) is exactly the fixed present
    // moment.
    static double at(int h, int m, int s = 0, int day = 10)
    {
        return zsys::toDays(QDateTime(QDate(2026, 3, day), QTime(h, m, s)));
    }
    // A day number counts whole days, so three minutes are 3 / 1440, about 0.00208.
    static double minutes(double m) { return m / 1440.0; }
    static double seconds(double s) { return s / 86400.0; }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        zsys::Clock::setFixed(QDateTime(QDate(2026, 3, 10), QTime(10, 40, 0)));
        // Set before App is built, so the start-up already sees the temporary folder.
        qputenv("ZORVANE_DIR", dir.path().toUtf8());
        QFile ini(dir.path() + QStringLiteral("/zorvane.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // The watchdog link calls a closed port.
        ini.write("[main]\r\nlinkPort=1\r\n[air]\r\nfxEnabled=0\r\n");
        // Closing writes the text out, so App finds the complete settings when it reads them.
        ini.close();
        // Created once and shared by the tests that follow; TearDown leaves it alone.
        if (!WebDataModule)
            WebDataModule = new TWebDataModule();
        App = new TApp();
        // A failing run restarts nothing: tests start no process and end none.
        App->health = zapp::offlinePorts();
        App->DataModuleCreate();
        // Ends the set-up here if the start failed, before the database connections are used.
        ASSERT_FALSE(App->stopMe);
        // Throw-away files: no need to wait for the disk on every insert.
        for (zsys::SqliteDb* db : {&App->FDConnectionTracks, &App->FDConnectionSchedule, &App->FDConnectionLog})
            db->exec(QStringLiteral("PRAGMA synchronous=OFF"));
        gen = new TGeneratorForm();
        gen->setHost(&host);
        // A fixed seed makes random choices repeat from run to run.
        gen->setRandomSeed(7);
    }

    void TearDown() override
    {
        // Deleting a null pointer is harmless, so this also holds when SetUp stopped early. The
        // generator goes first, while App still exists.
        delete gen;
        delete App;
        App = nullptr;
        // The fixed clock is global and would otherwise reach tests outside this fixture.
        zsys::Clock::useSystem();
    }

    zsys::IniFile& ini() { return *App->Ini; }
    zsys::SqliteDb& tracksDb() { return App->FDConnectionTracks; }

    int addTrack(const TrackSpec& s)
    {
        auto q = tracksDb().query(QStringLiteral(
            "insert into tracks (filename, title, type, format, duration, scheduleId, priority, deviation, hidden, "
            "lineIn, volume, fadeInPos, fadeOutPos) values (:F, :T, :TYPE, :FORMAT, :D, :S, :P, :DEV, :H, :L, :V, "
            ":FI, :FO)"));
        // Only a name: no audio file is created.
        q.bind(QStringLiteral(":F"), s.title + QStringLiteral(".mp3"));
        q.bind(QStringLiteral(":T"), s.title);
        q.bind(QStringLiteral(":TYPE"), s.type);
        q.bind(QStringLiteral(":FORMAT"), s.format);
        // Tenths of a second, rounded: 185 s becomes 1850.
        q.bind(QStringLiteral(":D"), static_cast<qint64>(std::llround(s.seconds * 10)));
        q.bind(QStringLiteral(":S"), s.scheduleId);
        q.bind(QStringLiteral(":P"), s.priority);
        q.bind(QStringLiteral(":DEV"), s.deviation);
        q.bind(QStringLiteral(":H"), s.hidden);
        q.bind(QStringLiteral(":L"), s.lineIn);
        q.bind(QStringLiteral(":V"), s.volume);
        q.bind(QStringLiteral(":FI"), s.fadeIn);
        q.bind(QStringLiteral(":FO"), s.fadeOut);
        q.exec();
        // The new row's id, which is what the generator returns in its lists.
        return static_cast<int>(tracksDb().lastInsertRowId());
    }
    int addSong(const QString& title, const QString& format, double secs = 240)
    {
        TrackSpec s;
        s.title = title;
        s.format = format;
        s.seconds = secs;
        return addTrack(s);
    }
    int addJingle(const QString& title, double secs, const QString& format = QString(), int type = 2)
    {
        TrackSpec s;
        s.title = title;
        s.type = type;
        s.format = format;
        s.seconds = secs;
        return addTrack(s);
    }

    // A track that its own schedule places.
    int addScheduled(const QString& title, int type, double secs, int scheduleId, double deviationSec)
    {
        TrackSpec s;
        s.title = title;
        s.type = type;
        s.seconds = secs;
        s.scheduleId = scheduleId;
        // Taken in seconds and stored in days: 20 s become 20 / 86400, about 0.00023.
        s.deviation = seconds(deviationSec);
        return addTrack(s);
    }

    // originalId is the id that addTrack() returned, and start is a day number from at().
    void addPlaylist(int originalId, double start, int type = 1, int hidden = 0, double secs = 240)
    {
        auto q = tracksDb().query(QStringLiteral(
            "insert into playlist (originalId, startdatetime, type, hidden, duration, title) values (:O, :S, :T, :H, :D, 'x')"));
        q.bind(QStringLiteral(":O"), originalId);
        q.bind(QStringLiteral(":S"), start);
        q.bind(QStringLiteral(":T"), type);
        q.bind(QStringLiteral(":H"), hidden);
        q.bind(QStringLiteral(":D"), static_cast<qint64>(secs * 10));
        q.exec();
    }
    // The two stored forms of the on-air log: a day number, or SQLite's UTC text.
    void addAirlog(int trackId, double start, bool asUtcText = false, int type = 1)
    {
        auto q = App->FDConnectionLog.query(
            QStringLiteral("insert into airlog (trackId, type, startdatetime, title) values (:ID, :T, :S, 'x')"));
        q.bind(QStringLiteral(":ID"), trackId);
        q.bind(QStringLiteral(":T"), type);
        // The text form holds UTC, so 10:40 in Moscow is stored as "2026-03-10 07:40:00". The
        // number form keeps local time.
        if (asUtcText)
            q.bind(QStringLiteral(":S"),
                   zsys::fromDays(start).toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        else
            q.bind(QStringLiteral(":S"), start);
        q.exec();
    }
    // The id returned here goes into addRule() and addScheduled(). Tracks and schedules use
    // separate connections, so the tests tie them together by this value.
    int addSchedule(const QString& title)
    {
        auto q = App->FDConnectionSchedule.query(QStringLiteral("insert into schedules (title) values (:T)"));
        q.bind(QStringLiteral(":T"), title);
        q.exec();
        return static_cast<int>(App->FDConnectionSchedule.lastInsertRowId());
    }
    void addRule(int scheduleId, double start, int repeatMinutes, int repeatCount, int active = 1)
    {
        // The spelling of the table and column names is that of the database and has to stay.
        auto q = App->FDConnectionSchedule.query(QStringLiteral(
            "insert into sheduler_rulez (scheduleId, startdatetime, repeatMinutes, RepeatCount, Active) "
            "values (:S, :T, :M, :C, :A)"));
        q.bind(QStringLiteral(":S"), scheduleId);
        q.bind(QStringLiteral(":T"), start);
        q.bind(QStringLiteral(":M"), repeatMinutes);
        q.bind(QStringLiteral(":C"), repeatCount);
        q.bind(QStringLiteral(":A"), active);
        q.exec();
    }

    QVector<int> ids(const QString& list) const
    {
        // Order and repeats are kept: "12,12,5" gives three entries. An empty string gives an
        // empty list.
        QVector<int> out;
        for (const QString& p : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
            out << p.toInt();
        return out;
    }
    bool logHas(const QString& start) const
    {
        // Looks at line beginnings only; text further along a line needs a search of its own.
        for (const QString& l : gen->airGenerateLog)
            if (l.startsWith(start))
                return true;
        return false;
    }
    QString dailyLog() const
    {
        QFile f(App->LogFileName);
        // Read afresh on each call. A file that cannot be opened gives an empty string, so a check
        // for some text in it fails.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    const TCandidate* candidate(int id) const
    {
        // The pointer leads into the generator's own list and holds only until that list changes.
        // An id that is not there gives nullptr.
        for (const TCandidate& c : gen->candidates)
            if (c.id == id)
                return &c;
        return nullptr;
    }

    QTemporaryDir dir;
    RecordingHost host;
    TGeneratorForm* gen = nullptr;
};
