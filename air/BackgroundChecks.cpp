/*
 * Each timer tick either backs out or starts one pool task, which first looks for a track that
 * needs speech and, if it finds none, for a track to put through the wave analysis. The task hands
 * every database and window step to onMain and blocks until that step has run. Shared is held by
 * both sides, so a task can outlive its owner, and its closing flag lets every wait end. Work that
 * was found brings the next tick after one second, while an empty search slows the timer to a
 * minute.
 */
#include "air/BackgroundChecks.h"

#include "core/AppUnit.h"
#include "core/Guarded.h"
#include "air/MainActivityCore.h"
#include "air/PlaylistKeeper.h"
#include "platform/sys/Clock.h"
#include "platform/sys/MainThread.h"

#include <QThread>
#include <cmath>
#include <condition_variable>
#include <mutex>

using zsys::Clock;

namespace {

constexpr int kBusyMs = 1000;
constexpr int kIdleMs = 60000;
constexpr int kPollMs = 50;
constexpr int kKillWaitMs = 5000;       // a stopped analysis ends within this
// Ten minutes written in days, the unit of Clock::nowDays: 600 / 86400 is about 0.00694.
constexpr double kSpeechRestDays = 600.0 / 86400.0;

void log(const QString& s) { App->Log(s); }

QString stamp() { return Clock::now().toString(QStringLiteral("HH:mm:ss:zzz")); }

}  // namespace

// closing goes one way, from false to true, and is read on both threads, hence the atomic. inside
// only grows: it counts tasks that began, not tasks running now.
struct TBackgroundChecks::Shared {
    std::atomic<bool> closing{false};
    std::atomic<int> inside{0};
    TBackgroundChecks* owner = nullptr;  // main thread only; null once the window's core is gone
};

namespace {

// Runs fn(owner) on the main thread and waits for it; false (and fn never runs) once the checks
// are closing, so a task left behind at shutdown never waits for a loop that has ended.
template <typename F>
bool onMain(const std::shared_ptr<TBackgroundChecks::Shared>& sh, F fn)
{
    // On the main thread the step runs directly. Queueing it and waiting here would block the very
    // loop that has to run it.
    if (zsys::onMainThread()) {
        if (sh->closing || !sh->owner)
            return false;
        guarded("CheckTracksTimerTimer", [&] { fn(*sh->owner); });
        return true;
    }
    struct Call {
        std::mutex mx;
        std::condition_variable cv;
        bool done = false;
    };
    // The queued step may run after the waiting side has given up and returned, so the mutex and
    // the done flag live in an object that both of them hold.
    auto call = std::make_shared<Call>();
    zsys::runOnMainQueued([sh, call, &fn] {
        if (!sh->closing && sh->owner)
            guarded("CheckTracksTimerTimer", [&] { fn(*sh->owner); });
        std::lock_guard<std::mutex> lock(call->mx);
        call->done = true;
        call->cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(call->mx);
    while (!call->done) {
        if (sh->closing)
            return false;  // the queued step sees closing too: it will not touch this frame
        // stop() does not signal cv, so the wait is cut into 50 ms slices to notice closing.
        call->cv.wait_for(lock, std::chrono::milliseconds(kPollMs));
    }
    // When closing came during the wait this is false even if fn did run, so the task goes no
    // further.
    return !sh->closing;
}

}  // namespace

TBackgroundChecks::TBackgroundChecks(TMainActivityCore& core) : core_(core), shared_(std::make_shared<Shared>())
{
    shared_->owner = this;
}

TBackgroundChecks::~TBackgroundChecks()
{
    // closing is set before the owner is cleared, so a step still in the queue finds a reason to
    // skip itself and never reaches a destroyed object.
    stop();
    shared_->owner = nullptr;
    if (CheckTracksTask)
        CheckTracksTask->cancel();
}

void TBackgroundChecks::stop() { shared_->closing = true; }

int TBackgroundChecks::CheckTracksTaskCounterInside() const { return shared_->inside.load(); }

void TBackgroundChecks::setInterval(int ms)
{
    if (ms == interval_)
        return;
    interval_ = ms;
    // The keeper has its own copy of the interval, so it is updated together with interval_.
    core_.keeper().checkTimerIntervalMs = ms;
    if (onInterval)
        onInterval(ms);
}

void TBackgroundChecks::CheckTracksTimerTimer()
{
    if (!core_.inited || shared_->closing || restarting_)
        return;
    if (const int ms = core_.ui_.checkTracksTimerInterval(); ms > 0)
        interval_ = ms;  // others set the timer too (an import asks for the checks to start soon)
    const double now = Clock::nowDays();
    // isBusy gives a moment in days, not a flag, and ticks do nothing until it has passed. If it
    // lies 0.0001 days ahead, the log shows 8.64 rounded to 9 s.
    const double busy = core_.generator().isBusy();
    if (now < busy) {
        log(QStringLiteral("CheckTracksTimerTimer imm ret cuz generator isBusy") +
            QString::number(std::nearbyint((busy - now) * 86400)) + QStringLiteral("s"));
        return;
    }
    if (CheckTracksTask) {
        const TPoolTask::Status s = CheckTracksTask->status();
        if (s == TPoolTask::Status::Running) {
            log(QStringLiteral("CheckTracksTimerTimer imm ret cuz Status=Running"));
            return;
        }
        if (s == TPoolTask::Status::WaitingToRun || s == TPoolTask::Status::Created) {
            // A task still queued stays queued; only one that has waited two minutes means a stuck pool.
            if (now - CheckTracksTask->queuedAt() > kHangDays) {
                // Stays set, so later ticks return at the top and the restart is asked for only
                // once.
                restarting_ = true;
                log(QStringLiteral("CheckTracksTimerTimer потоки зависли! перегружаем. Вызовов потоков: ") +
                    QString::number(CheckTracksTaskCounterOutside) + QStringLiteral(" vs ") +
                    QString::number(CheckTracksTaskCounterInside()));
                if (restart)
                    restart();
                else
                    App->RestartMe(false);
                return;
            }
            log(QStringLiteral("CheckTracksTimerTimer imm ret cuz Status=") + TPoolTask::statusText(s));
            return;
        }
        // The last task has ended, in whatever way. Dropping it here keeps the rule that a new
        // task starts only when the previous one is neither queued nor running.
        CheckTracksTask.reset();
    }
    App->lastDBaction = stamp() + QStringLiteral(" CheckTracksTimerTimer: Interval=") + QString::number(interval_);

    ++CheckTracksTaskCounterOutside;
    // The task captures Shared and not this, because it may still be running when the object is
    // destroyed.
    auto sh = shared_;
    CheckTracksTask = std::make_shared<TPoolTask>([sh] {
        try {
            work(sh);
        } catch (const std::exception& e) {
            log(QStringLiteral("CheckTracksTimerTimer: ") + QString::fromUtf8(e.what()));
        }
    });
    (pool ? *pool : globalTaskPool()).start(CheckTracksTask);

    const double rested = Clock::nowDays() - core_.keeper().lastTImeSanitized;
    log(QStringLiteral("CheckTracksTimerTimer: до проверки плейлиста осталось, сек: ") +
        QString::number(qint64(rested * 86400)));
    if (rested > kKeeperRestDays)
        core_.sanitizePlaylist(false);
}

void TBackgroundChecks::work(const std::shared_ptr<Shared>& sh)
{
    ++sh->inside;
    bool wasTTS = false;
    // A speech track uses up the whole task. The analysis is reached only when the speech step
    // found nothing, is resting, or failed in its query.
    if (!onMain(sh, [&](TBackgroundChecks& c) { c.speechStep(wasTTS); }) || wasTTS)
        return;

    int id = 0;
    QString title, filename = QStringLiteral("n/a");
    bool found = false;
    // Two results are checked: onMain tells whether the program is still open, and found tells
    // whether there is a track. An empty search returns from the step normally, so onMain alone
    // would not reveal it.
    if (!onMain(sh, [&](TBackgroundChecks& c) {
            App->lastDBaction = stamp() + QStringLiteral(" CheckTracksTimerTimer: проверка на кроссфейды");
            found = c.pickScan(id, title, filename);
            if (!found) {
                if (c.interval_ < kIdleMs)
                    c.setInterval(kIdleMs);
                return;
            }
            c.core_.display.statusBar = QStringLiteral("WAVE-анализ ") + title;
            c.core_.publish();
            log(QStringLiteral("CheckTracksTimerTimer: неспешная проверка ") + title + QStringLiteral(" == ") + filename);
        }) ||
        !found)
        return;

    auto wave = std::make_shared<TBassWave>();
    wave->ID = id;
    wave->started2scan = Clock::nowDays();
    if (!onMain(sh, [&](TBackgroundChecks& c) {
            if (c.scanner)
                c.scanner(wave);
            else
                App->bassWaveScanner(wave);
        })) {
        wave->killScan = true;  // closing came while the scan started: it stops too
        return;
    }
    int killedFor = 0;
    // The pool thread sleeps here until the scan reports done. After closing it asks the scan to
    // stop and still waits up to 5000 ms, that is 100 polls of 50 ms, before it leaves without a
    // result.
    while (!wave->done) {
        if (sh->closing) {
            wave->killScan = true;
            if (killedFor >= kKillWaitMs)
                return;
            killedFor += kPollMs;
        }
        QThread::msleep(kPollMs);
    }
    // Skipped once closing is set, so a scan cut short by shutdown is not recorded as a failure.
    onMain(sh, [&](TBackgroundChecks& c) {
        if (!wave->error.isEmpty())
            c.markFailedScan(id, wave->error);
        c.core_.ui_.refreshTracks(QStringLiteral("tracks"));
        c.setInterval(kBusyMs);
    });
}

void TBackgroundChecks::speechStep(bool& wasTTS)
{
    if (Clock::nowDays() < speechRestUntil_)
        return;
    try {
        // The window count is taken before the limit applies, so n is the number of all waiting
        // tracks although one row comes back.
        auto q = App->FDConnectionTracks.query(QStringLiteral(
            "select id,title,filename,speech,count(*) over () as n from tracks where hidden=0 and type<>6 and "
            "speech<>'' and rebuildTTS=0 and filename<>'' order by type desc limit 1"));
        if (!q.next())
            return;
        // Set before speaking, so the task ends after this track whatever speak returns. A query
        // that throws leaves it false, and the analysis still gets its turn.
        wasTTS = true;
        setInterval(kBusyMs);
        const int id = int(q.integer(QStringLiteral("id")));
        const QString title = q.text(QStringLiteral("title"));
        const QString s = q.text(QStringLiteral("speech"));
        log(QStringLiteral("CheckTracksTimerTimer: проверка на TTS(") + q.text(QStringLiteral("n")) + QStringLiteral("): ") +
            title + QStringLiteral(" -") + s);
        core_.display.statusBar = QStringLiteral("Проверена начитка: ") + title;
        core_.publish();
        const int resTTS = speak ? speak(id, s) : App->speak(true, id, s, false, true);
        if (resTTS == 3) {
            // Speech is off or has no voice: nothing records the track, so it would come back on
            // every tick and keep the analysis waiting.
            speechRestUntil_ = Clock::nowDays() + kSpeechRestDays;
            log(QStringLiteral("CheckTracksTimerTimer: начитка недоступна, проверим снова через 10 минут"));
        }
    } catch (const zsys::SqlError& e) {
        log(QStringLiteral("CheckTracksTimerTimer Ошибка1 ") + e.message());
    }
}

bool TBackgroundChecks::pickScan(int& id, QString& title, QString& filename)
{
    // Both fade positions at 0 mark a track as not analysed yet. Hidden, failed, protected,
    // line-in and muted rows are left out.
    auto q = App->FDConnectionTracks.query(QStringLiteral(
        "select id,title,filename from tracks where  hidden=0 and error=0 and type<>6 and protected=0 and fadeInPos=0 "
        "and fadeOutPos=0 and lineIn=0 and volume>0 order by type desc limit 1"));
    if (!q.next())
        return false;
    id = int(q.integer(QStringLiteral("id")));
    title = q.text(QStringLiteral("title"));
    filename = q.text(QStringLiteral("filename"));
    return true;
}

void TBackgroundChecks::markFailedScan(int id, const QString& error)
{
    auto& db = App->FDConnectionTracks;
    // The library row and its playlist copies change together, with the commit only after both
    // updates. hidden=1 and error=1 also take the track out of pickScan, so the same broken file
    // is not picked again on the next tick.
    zsys::SqlTransaction tr(db);
    // The row on air and the rows already aired keep their state.
    for (const QString& sql :
         {QStringLiteral("update tracks set hidden=1, error=1, unread=1, comments=coalesce(comments,'')||'; '||:COMMENTS "
                         "where id=:ID"),
          QStringLiteral("update playlist set hidden=1, error=1, unread=1, comments=coalesce(comments,'')||'; '||:COMMENTS "
                         "where originalId=:ID and onAir=0 and protected<>10")}) {
        auto q = db.query(sql);
        q.bind(QStringLiteral(":COMMENTS"), error);
        q.bind(QStringLiteral(":ID"), id);
        q.exec();
    }
    tr.commit();
}
