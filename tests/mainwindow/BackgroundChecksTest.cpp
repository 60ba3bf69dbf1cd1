// The background check timer: speech files first, then one wave analysis per tick, the pace of
// the timer, the keeper's rest, the hourly clean-up, and the watch over a stuck thread pool.
#include "ClockAirFixture.h"
#include "air/BackgroundChecks.h"
#include "air/PlaylistKeeper.h"

namespace {

// Tasks wait here until the test runs them (on the main thread).
class HeldPool : public ITaskPool {
public:
    // The task is stamped with the program clock, the same one that the tests move with advanceMs,
    // so its waiting time can be stretched without real waiting.
    void start(const TPoolTaskPtr& task) override
    {
        task->markQueued(zsys::Clock::nowDays());
        tasks.push_back(task);
    }
    void runAll()
    {
        // The list is emptied before the tasks run. A task started from inside run() then lands in
        // the empty list and waits for the next call, instead of changing the list being walked.
        auto ts = std::move(tasks);
        tasks.clear();
        for (auto& t : ts)
            t->run();
    }
    std::vector<TPoolTaskPtr> tasks;
};

// Reports the moment, in days on the program clock, until which the generator is busy. The value
// is read through a pointer, so a test can change it after the core has made the generator.
class BusyGenerator : public TNoAirGenerator {
public:
    explicit BusyGenerator(double* until) : until_(until) {}
    double isBusy() override { return *until_; }

private:
    double* until_;
};

class BackgroundChecksTest : public ClockAirFixture {
protected:
    void SetUp() override
    {
        ClockAirFixture::SetUp();
        core->generatorOverride = [this] { return std::make_unique<BusyGenerator>(&busyUntil); };
        auto& c = checks();
        c.pool = &pool;
        // The result is set by the test: with 2 the speech goes on track by track, with 3 it
        // counts as switched off and rests for a while.
        c.speak = [this](int id, const QString& text) {
            spoken << QString::number(id) + ":" + text;
            // As the speech unit does: the track's speech state is recorded.
            auto q = App->FDConnectionTracks.query("update tracks set rebuildTTS=1 where id=:ID");
            q.bind(":ID", id);
            q.exec();
            return speakResult;
        };
        // Has three outcomes. With scanError the analysis fails with that text, with scanDone it
        // succeeds, and with neither it stays unfinished until the test sets done itself.
        c.scanner = [this](const TPBassWave& w) {
            scans << w->ID;
            lastScan = w;
            if (scanError.has_value()) {
                // The text is stored before done is raised, so whoever sees the end also finds the
                // reason.
                w->error = *scanError;
                w->done = true;
            } else if (scanDone) {
                // The non-zero fade-out position is what marks the track as analysed. Without it
                // the next tick would take the same track again.
                auto q = App->FDConnectionTracks.query("update tracks set fadeInPos=0.5,fadeOutPos=7 where id=:ID");
                q.bind(":ID", w->ID);
                q.exec();
                w->done = true;
            }
        };
        c.restart = [this] { ++restarts; };
        c.onInterval = [this](int ms) { intervals << ms; };
    }
    TBackgroundChecks& checks() { return core->checks(); }
    // One tick of the timer, then the pool runs what it was given.
    void tick(bool run = true)
    {
        core->CheckTracksTimerTimer();
        if (run)
            pool.runAll();
    }
    qint64 track(const QString& title, int type, const QString& speech = {}, double fadeOut = 0, const QString& comments = {})
    {
        auto q = App->FDConnectionTracks.query("insert into tracks (title,filename,type,speech,fadeOutPos,comments) "
                                               "values (:T,:F,:TY,:S,:FO,:C)");
        q.bind(":T", title);
        q.bind(":F", "/music/" + title + ".mp3");
        q.bind(":TY", type);
        q.bind(":S", speech);
        q.bind(":FO", fadeOut);
        // A comment that was not given is stored as SQL NULL and not as an empty text.
        q.bind(":C", comments.isNull() ? QVariant() : QVariant(comments));
        q.exec();
        return App->FDConnectionTracks.lastInsertRowId();
    }
    QVariant value(const QString& table, qint64 id, const QString& column)
    {
        auto q = App->FDConnectionTracks.query("select " + column + " from " + table + " where id=:ID");
        q.bind(":ID", id);
        // A missing row gives an invalid QVariant, which HourlyPassTest uses to tell whether a row
        // still exists.
        return q.next() ? q.value(0) : QVariant();
    }

    HeldPool pool;
    // Zero lies in the past, so the generator is free unless a test sets a later moment.
    double busyUntil = 0;
    QStringList spoken;
    QList<int> scans;
    TPBassWave lastScan;
    std::optional<QString> scanError;
    bool scanDone = true;
    int speakResult = 2;
    int restarts = 0;
    QList<int> intervals;
};

TEST_F(BackgroundChecksTest, SpeechFilesComeFirstOneTrackATickThenOneAnalysisATick)
{
    const qint64 song = track("Песня", 1, "Сейчас прозвучит песня");
    const qint64 ad = track("Реклама", 3, "Реклама магазина");
    track("Архив", 6, "Старая начитка");
    const qint64 plain = track("Без начитки", 1);
    const qint64 later = track("Ещё одна", 1);

    tick();
    // The advertisement, type 3, is spoken before the song, type 1, although it was added later.
    // The archive track of type 6 has a text too, but does not get a turn.
    EXPECT_EQ(spoken, QStringList({QString::number(ad) + ":Реклама магазина"}));
    EXPECT_EQ(checks().interval(), 1000);
    EXPECT_TRUE(logText().contains("CheckTracksTimerTimer: проверка на TTS(2): Реклама -Реклама магазина"));
    EXPECT_EQ(ui.last.statusBar, "Проверена начитка: Реклама");
    tick();
    EXPECT_EQ(spoken.last(), QString::number(song) + ":Сейчас прозвучит песня");
    EXPECT_TRUE(scans.isEmpty());

    // No speech left: one analysis a tick, higher types first; the archive is never taken.
    tick();
    EXPECT_EQ(spoken.size(), 2);
    ASSERT_EQ(scans.size(), 1);
    EXPECT_EQ(scans[0], int(ad));
    EXPECT_TRUE(logText().contains("CheckTracksTimerTimer: неспешная проверка Реклама == /music/Реклама.mp3"));
    tick();
    tick();
    tick();
    ASSERT_EQ(scans.size(), 4);
    // The three tracks left share type 1 and their order is not fixed, so the ids are sorted
    // before they are compared.
    QList<int> songs = scans.mid(1);
    std::sort(songs.begin(), songs.end());
    EXPECT_EQ(songs, QList<int>({int(song), int(plain), int(later)}));
    EXPECT_EQ(checks().interval(), 1000);
    // All done: one tick a minute.
    tick();
    EXPECT_EQ(scans.size(), 4);
    EXPECT_EQ(checks().interval(), 60000);
    // Seven ticks leave only two entries, because the interval is reported when it changes and not
    // on each tick.
    EXPECT_EQ(intervals, QList<int>({1000, 60000}));
    // Two ticks for speech, four for analysis and one that found nothing make 7. The outside
    // counter grows when a task is handed to the pool, the inside one when it really runs, so
    // equal numbers mean that none is stuck.
    EXPECT_EQ(checks().CheckTracksTaskCounterOutside, 7);
    EXPECT_EQ(checks().CheckTracksTaskCounterInside(), 7);
}

TEST_F(BackgroundChecksTest, SpeechThatIsOffDoesNotHoldUpTheAnalysis)
{
    track("Песня", 1, "Сейчас прозвучит песня");
    speakResult = 3;
    tick();
    EXPECT_EQ(spoken.size(), 1);
    App->FDConnectionTracks.exec("update tracks set rebuildTTS=0");
    tick();
    EXPECT_EQ(spoken.size(), 1);
    EXPECT_EQ(scans.size(), 1);
    // Ten minutes later speech is tried again.
    zsys::Clock::advanceMs(601000);
    App->FDConnectionTracks.exec("update tracks set rebuildTTS=0");
    tick();
    EXPECT_EQ(spoken.size(), 2);
}

TEST_F(BackgroundChecksTest, AFailedAnalysisHidesTheTrackAndItsCopiesButNotTheRowOnAirOrAiredRows)
{
    const qint64 id = track("Тишина", 1, {}, 0, "Заметка станции");
    // Puts a copy of the track into the playlist, tied to it by originalId, with the given on-air
    // and protection marks.
    const auto copy = [&](int onAir, int prot) {
        Row r;
        r.title = "Тишина";
        r.file = "/music/Тишина.mp3";
        r.originalId = int(id);
        const int row = addRow(r);
        App->FDConnectionTracks.query("update playlist set onAir=" + QString::number(onAir) + ", protected=" +
                                      QString::number(prot) + " where id=" + QString::number(row))
            .exec();
        return row;
    };
    // One ordinary copy, one on air, and one already aired, which is told by its protection value
    // of 10.
    const int plain = copy(0, 0), onAir = copy(1, 0), aired = copy(0, 10);
    scanError = "Трек тихий, громкость 0";
    tick();
    EXPECT_EQ(value("tracks", id, "hidden").toInt(), 1);
    EXPECT_EQ(value("tracks", id, "error").toInt(), 1);
    EXPECT_EQ(value("tracks", id, "unread").toInt(), 1);
    // The reason is added after the station's own note, which must not be lost.
    EXPECT_EQ(value("tracks", id, "comments").toString(), "Заметка станции; Трек тихий, громкость 0");
    EXPECT_EQ(value("playlist", plain, "hidden").toInt(), 1);
    EXPECT_EQ(value("playlist", plain, "comments").toString(), "; Трек тихий, громкость 0");
    for (int row : {onAir, aired}) {
        EXPECT_EQ(value("playlist", row, "hidden").toInt(), 0);
        EXPECT_EQ(value("playlist", row, "error").toInt(), 0);
    }
    // A failure still counts as work done, so the next tick comes in a second and not in a minute.
    EXPECT_EQ(checks().interval(), 1000);
    // Hidden, it is not taken again.
    scanError.reset();
    // The fade-out position is still 0, so the track would look unanalysed. The marks left by the
    // failure are what keep it out.
    tick();
    EXPECT_EQ(scans.size(), 1);
}

TEST_F(BackgroundChecksTest, AnIdleLibraryLeavesOnlyTheKeeperWhichRunsAfterItsRest)
{
    // The fade-out position of 7 means already analysed and there is no speech text, so the tick
    // finds nothing to do for this track.
    track("Готово", 1, {}, 7);
    core->keeper().lastTImeSanitized = zsys::Clock::nowDays() - 20 * zsys::kSecond;
    tick();
    EXPECT_EQ(checks().interval(), 60000);
    EXPECT_TRUE(scans.isEmpty());
    EXPECT_TRUE(logText().contains("CheckTracksTimerTimer: до проверки плейлиста осталось, сек: 20"));
    // 20 s after its last pass the keeper is still resting and its time stays as it was. The bound
    // of 19 s leaves a second of slack.
    EXPECT_LT(core->keeper().lastTImeSanitized, zsys::Clock::nowDays() - 19 * zsys::kSecond);

    // Now 26 s have passed since the last pass, which is enough for the keeper to run and renew
    // its time.
    zsys::Clock::advanceMs(6000);
    tick();
    EXPECT_DOUBLE_EQ(core->keeper().lastTImeSanitized, zsys::Clock::nowDays());
}

TEST_F(BackgroundChecksTest, ABusyGeneratorHoldsTheTickBack)
{
    track("Новая", 1);
    busyUntil = zsys::Clock::nowDays() + 12 * zsys::kSecond;
    tick();
    // The tick returns before it makes a task, so neither the pool nor the counter sees anything.
    EXPECT_TRUE(pool.tasks.empty());
    EXPECT_EQ(checks().CheckTracksTaskCounterOutside, 0);
    EXPECT_TRUE(logText().contains("CheckTracksTimerTimer imm ret cuz generator isBusy12s"));
}

TEST_F(BackgroundChecksTest, AWaitingTaskStaysQueuedAndOnlyTwoMinutesWithoutAStartRestart)
{
    // Twelve tracks for ten good ticks, so there is still work when the pool stops.
    for (int i = 0; i < 12; ++i)
        track("Песня " + QString::number(i), 1);
    // A long run of good tasks first: the watch must not need more to see the next one stuck.
    for (int i = 0; i < 10; ++i) {
        zsys::Clock::advanceMs(1000);
        tick();
    }
    ASSERT_EQ(scans.size(), 10);

    // The pool stops taking tasks.
    tick(false);
    const auto waiting = checks().CheckTracksTask;
    ASSERT_EQ(waiting->status(), TPoolTask::Status::WaitingToRun);
    // 119 ticks a second apart stop just short of the two-minute limit. Each of them must leave
    // the waiting task in place and add no second one.
    for (int s = 1; s <= 119; ++s) {
        zsys::Clock::advanceMs(1000);
        tick(false);
    }
    EXPECT_EQ(restarts, 0);
    EXPECT_EQ(checks().CheckTracksTask, waiting);
    EXPECT_EQ(checks().CheckTracksTaskCounterOutside, 11);
    EXPECT_TRUE(logText().contains("CheckTracksTimerTimer imm ret cuz Status=WaitingToRun"));

    // The wait is now 120.5 s, past the limit. The log shows 11 tasks handed over against 10 that
    // ran.
    zsys::Clock::advanceMs(1500);
    tick(false);
    EXPECT_EQ(restarts, 1);
    EXPECT_TRUE(logText().contains("CheckTracksTimerTimer потоки зависли! перегружаем. Вызовов потоков: 11 vs 10"));
    // The restart is asked for once, and later ticks do not repeat it.
    tick(false);
    EXPECT_EQ(restarts, 1);
}

TEST_F(BackgroundChecksTest, ASlowPoolThatStartsTheTaskLateIsNoHang)
{
    track("Песня", 1);
    tick(false);
    zsys::Clock::advanceMs(3000);
    tick(false);
    zsys::Clock::advanceMs(3000);
    tick(false);
    // The task has waited 6 s over three ticks and then runs normally. The counter of 1 shows that
    // the later ticks queued nothing more.
    pool.runAll();
    EXPECT_EQ(scans.size(), 1);
    EXPECT_EQ(restarts, 0);
    EXPECT_EQ(checks().CheckTracksTaskCounterOutside, 1);
}

TEST_F(BackgroundChecksTest, OnThePoolATickDuringTheAnalysisOnlyLogsAndClosingStopsTheAnalysis)
{
    const qint64 id = track("Долгий", 1);
    checks().pool = nullptr;  // the program's pool: the task's steps come back through the event loop
    scanDone = false;
    core->CheckTracksTimerTimer();
    // Waiting here also turns the event loop, without which the task's step on the main thread
    // would not be carried out.
    ASSERT_TRUE(waitFor([&] { return lastScan != nullptr; }));
    EXPECT_EQ(lastScan->ID, int(id));
    const auto task = checks().CheckTracksTask;
    EXPECT_EQ(task->status(), TPoolTask::Status::Running);
    core->CheckTracksTimerTimer();
    EXPECT_TRUE(logText().contains("CheckTracksTimerTimer imm ret cuz Status=Running"));
    EXPECT_EQ(checks().CheckTracksTaskCounterOutside, 1);

    core->stopBackgroundWork();
    ASSERT_TRUE(waitFor([&] { return lastScan->killScan.load(); }));
    // The test plays the scanner's part: asked to stop through killScan, it reports the end, and
    // only then can the task finish.
    lastScan->done = true;
    EXPECT_TRUE(task->wait(kHungMs));
    // An analysis that was stopped is not a failed one, so the track must stay visible.
    EXPECT_EQ(value("tracks", id, "hidden").toInt(), 0);
}

TEST_F(BackgroundChecksTest, AFinishedAnalysisOnThePoolComesBackThroughTheEventLoop)
{
    const qint64 id = track("Песня", 1);
    checks().pool = nullptr;
    scanError = "Файл не открывается";
    core->CheckTracksTimerTimer();
    const auto task = checks().CheckTracksTask;
    // The task reaches Completed only after its last step has gone through the event loop, so its
    // result in the table can be read at once.
    ASSERT_TRUE(waitFor([&] { return task->status() == TPoolTask::Status::Completed; }));
    EXPECT_EQ(value("tracks", id, "error").toInt(), 1);
    EXPECT_EQ(checks().interval(), 1000);
}

// The hourly pass.
class HourlyPassTest : public BackgroundChecksTest {
protected:
    // Adds a playlist row startSec seconds from the fixture's start time, negative for the past.
    // The on-air mark is set by a separate update.
    int row(const QString& title, double startSec, int type = 1, int onAir = 0)
    {
        Row r;
        r.title = title;
        r.file = "/music/" + title + ".mp3";
        r.startSec = startSec;
        r.type = type;
        const int id = addRow(r);
        if (onAir)
            App->FDConnectionTracks.exec("update playlist set onAir=1 where id=" + QString::number(id));
        return id;
    }
    bool exists(int id) { return value("playlist", id, "id").isValid(); }
};

TEST_F(HourlyPassTest, OldRowsAndRealRowsDaysAheadGoTheRowOnAirTheMarkerAndTheSelectedRowStay)
{
    const int ended = row("Сыграна", -2 * 3600);
    // Started even earlier than the row that is removed, so only the on-air mark can save it.
    const int onAir = row("В эфире", -3 * 3600, 1, 1);
    const int next = row("Следующая", 60);
    // A year ahead, far beyond the real row four days ahead that goes. Type -1 is what exempts it,
    // while a real row two days ahead is still near enough to stay.
    const int marker = row("Маркер", 365 * 86400.0, -1);
    const int farAhead = row("Через 4 дня", 4 * 86400.0);
    const int twoDays = row("Через 2 дня", 2 * 86400.0);
    // The pass removes rows around the selected one, so the window is told to keep this id at the
    // same place on the screen, slot 3.
    ui.currentId = next;
    ui.rowOnScreen = 3;
    core->hourTimerTimer();
    EXPECT_FALSE(exists(ended));
    EXPECT_FALSE(exists(farAhead));
    for (int id : {onAir, next, marker, twoDays})
        EXPECT_TRUE(exists(id)) << id;
    EXPECT_EQ(ui.keptId, next);
    EXPECT_EQ(ui.keptSlot, 3);
    EXPECT_GE(ui.playlistRefreshes, 1);
    EXPECT_EQ(core->hourTimerInterval, 3600000);
    EXPECT_TRUE(logText().contains("Состояние программы: "));
    EXPECT_TRUE(logText().contains(", без автопилота, потоков 0/0"));
    // The keeper ran from the pass with its connectivity point reset.
    EXPECT_TRUE(logText().contains("sanitizePlaylist thread"));
}

TEST_F(HourlyPassTest, NothingToRemoveOnlyShowsTheRowOnAir)
{
    const int next = row("Следующая", 60);
    ui.currentId = next;
    core->hourTimerTimer();
    EXPECT_TRUE(exists(next));
    // With no row removed the list is not reloaded around the selection. It is only shown once at
    // the row on air.
    EXPECT_EQ(ui.keptId, 0);
    EXPECT_EQ(ui.playlistShows, 1);
}

TEST_F(HourlyPassTest, ABusyGeneratorRetriesInAMinute)
{
    const int ended = row("Сыграна", -2 * 3600);
    busyUntil = zsys::Clock::nowDays() + 30 * zsys::kSecond;
    core->hourTimerTimer();
    // The ended row would go in a normal pass. It survives because the pass gives up first and
    // sets its timer to 60000 ms instead of an hour.
    EXPECT_TRUE(exists(ended));
    EXPECT_EQ(core->hourTimerInterval, 60000);
    EXPECT_TRUE(logText().contains("hourTimerTimer imm ret cuz generator isBusy30s"));
}

}  // namespace
