/*
 * Measures library tracks that have no length yet, judges whether they can be played and stores
 * the findings in the library and in the playlist rows made from them. sanitizeTracks, on the main
 * thread, hands a task to the pool; run collects the tracks, checks each file and saves the
 * results in batches. The task holds only the Shared block and reaches the window through steps
 * queued by onMain. Its last step is taskEnded, which starts another run if one was asked for
 * meanwhile. checkTrackThatFailedToStart applies the same check to a single track at once, on the
 * caller's thread.
 */
#include "air/TrackChecks.h"

#include "core/AppUnit.h"
#include "core/Guarded.h"
#include "air/MainActivityCore.h"
#include "platform/audio/AudioLib.h"
#include "platform/sys/Clock.h"
#include "platform/sys/MainThread.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using zsys::Clock;

namespace {

class AudioLibProbe : public ITrackProbe {
public:
    // False means the stream could not be opened. An opened file whose length is unknown returns
    // true with 0 seconds, and checkTrackFile then reports a zero length instead of an mp3 error.
    bool measure(const QString& filename, TrackMeasure& out) override
    {
        auto& lib = zaudio::AudioLib::instance();
        const zaudio::HCHANNEL h = lib.streamCreateFile(filename.toStdString());
        if (h == 0)
            return false;
        const int64_t bytes = lib.channelGetLength(h);
        out.seconds = bytes > 0 ? lib.channelBytes2Seconds(h, bytes) : 0;
        out.fileBytes = std::max<int64_t>(0, lib.streamGetFileSize(h));
        zaudio::ChannelInfo info;
        if (lib.channelGetInfo(h, info)) {
            out.freq = info.freq;
            out.chans = info.chans;
        }
        lib.streamFree(h);
        return true;
    }
};

// Opens the file for reading only and closes it; the system's error number, 0 when it opened.
int readableError(const QString& filename)
{
    const int fd = ::open(QFile::encodeName(filename).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno ? errno : -1;
    ::close(fd);
    return 0;
}

// One track's findings into its row. An unusable track is hidden (unless protected) and its copies
// in the playlist follow, except the row on air and the rows already aired. A length the check
// could not measure leaves the one stored.
void writeTrackCheck(zsys::SqliteDb& db, qint64 id, bool isProtected, const TrackCheckResult& r, const QString& line)
{
    // The error flag is replaced by each check, while hidden is only ever set here, so a good
    // result does not bring a hidden track back. The check line is added to the comments whatever
    // the outcome.
    auto track = db.query(QStringLiteral(
        "update tracks set duration=case when :DURATION>0 then :DURATION else duration end, error=:ERROR, "
        "comments=case when comments is null or comments='' then :COMMENTS else comments||'; '||:COMMENTS end, "
        "hidden=case when :HIDE=1 then 1 else hidden end where id=:ID"));
    track.bind(QStringLiteral(":DURATION"), r.duration);
    track.bind(QStringLiteral(":ERROR"), r.error ? 1 : 0);
    track.bind(QStringLiteral(":COMMENTS"), line);
    track.bind(QStringLiteral(":HIDE"), r.hide && !isProtected ? 1 : 0);
    track.bind(QStringLiteral(":ID"), id);
    track.exec();
    if (!r.hide) {
        // Rows planned before the track was measured (a new station's first air) get its length.
        if (r.duration > 0) {
            // Rows that already carry a length keep it; only those still at 0 are filled in.
            auto planned = db.query(QStringLiteral(
                "update playlist set duration=:DURATION where originalId=:ID and duration=0 and onAir=0 and protected<>10"));
            planned.bind(QStringLiteral(":DURATION"), r.duration);
            planned.bind(QStringLiteral(":ID"), id);
            planned.exec();
        }
        return;
    }
    // Has to follow the update of the track, since the length and comments are read back from it.
    // The copies are hidden even when the track itself is protected and stays visible.
    auto copies = db.query(QStringLiteral(
        "update playlist set duration=(select duration from tracks where id=:ID), error=:ERROR, comments=(select "
        "comments from tracks where id=:ID), hidden=1 where originalId=:ID and onAir=0 and protected<>10"));
    copies.bind(QStringLiteral(":ERROR"), r.error ? 1 : 0);
    copies.bind(QStringLiteral(":ID"), id);
    copies.exec();
}

// Progress reaches the window this often: every row of a small check, else every 50th.
bool progressDue(int i, int count) { return count < 30 || i % 50 == 0; }

// Results are written in short transactions: a fsync per row would make the check crawl, and a
// long one would keep the main thread's writes waiting.
constexpr size_t kBatchRows = 50;
constexpr qint64 kBatchMs = 500;

}  // namespace

ITrackProbe& audioTrackProbe()
{
    static AudioLibProbe probe;
    return probe;
}

// The faults that make a file unusable are tested first, and each returns at once with error and
// hide set. Later faults add up: some set error but leave the track visible, others are mere notes
// in the findings. Every finding brings its own leading "; ".
TrackCheckResult checkTrackFile(const QString& filename, int type, bool markBadSamplerate, ITrackProbe& probe,
                                const std::function<void(const QString&)>& log)
{
    TrackCheckResult r;
    const auto fail = [&r](bool hide, const QString& finding) {
        r.error = true;
        r.hide = r.hide || hide;
        r.findings += finding;
    };
    if (filename.isEmpty() || !QFileInfo(filename).isFile()) {
        fail(true, QStringLiteral("; Файл не найден или плохое имя"));
        return r;
    }
    const QString ext = filename.right(3).toUpper();
    if (ext != QStringLiteral("MP3") && ext != QStringLiteral("MP2")) {
        fail(true, QStringLiteral("; Файл не мр3"));
        return r;
    }
    // The probe only answers yes or no, so the file is opened here first to get the system's error
    // number into the log.
    if (const int err = readableError(filename); err != 0) {
        log(QStringLiteral("Загрузка файла провалена. ") + filename);
        log(QStringLiteral("Загрузка файла провалена. Ошибка #") + QString::number(err));
        fail(true, QStringLiteral("; плохой файл"));
        return r;
    }
    TrackMeasure m;
    QElapsedTimer t;
    t.start();
    const bool opened = probe.measure(filename, m);
    r.probeDays = t.nsecsElapsed() / 1e9 * zsys::kSecond;
    if (!opened) {
        fail(true, QStringLiteral("; mp3 error"));
        return r;
    }
    // Tenths of a second, as the rows store it. 0.94 s rounds to 9 and is refused, 1 s gives 10
    // and passes; this also keeps the division below away from zero.
    r.duration = qint64(std::nearbyint(m.seconds * 10));
    if (r.duration <= 9) {
        fail(true, QStringLiteral("; У трека нулевая длина"));
        return r;
    }
    // Average bit rate: bytes * 8 / 1000 over duration / 10 seconds comes to bytes / (duration *
    // 12.5). A file of 2880000 bytes lasting 180 s gives 2880000 / (1800 * 12.5) = 128, which
    // draws no remark.
    const qint64 kbps = qint64(std::floor(double(m.fileBytes) / (double(r.duration) * 12.5) + 0.5));
    if (type != 2 && r.duration < 50)
        fail(false, QStringLiteral("; Трек слишком короткий (") + QString::number(r.duration / 10) + QStringLiteral("s)"));
    if (type != 5) {
        if (m.freq != 44100 && markBadSamplerate)
            fail(false, QStringLiteral("; Проблемная частота сэмплирования ") + QString::number(m.freq));
        if (m.chans == 1)
            r.findings += QStringLiteral("; Трек моно. Проконтролируйте синфазность с эфира!");
        // Below 100 is an error, 100 to 127 only a note; neither hides the track.
        if (kbps < 100)
            fail(false, QStringLiteral("; Очень плохое качество: ") + QString::number(kbps));
        else if (kbps < 128)
            r.findings += QStringLiteral("; Плохое качество: ") + QString::number(kbps);
    }
    return r;
}

// True when the check found the file unusable and hid its playlist copies. False when the track is
// not in the library, is hidden already or passes the hiding tests; nothing is written then, not
// even milder findings.
bool checkTrackThatFailedToStart(qint64 trackId, const QString& filename, int type, ITrackProbe& probe)
{
    auto& db = App->FDConnectionTracks;
    bool isProtected = false;
    {
        auto q = db.query(QStringLiteral("select protected from tracks where id=:ID and hidden=0"));
        q.bind(QStringLiteral(":ID"), trackId);
        if (!q.next())
            return false;
        isProtected = q.integerAt(0) > 0;
    }
    const bool markBad = App->Ini->readBool(QStringLiteral("air"), QStringLiteral("markBadSamplerate"), false);
    const TrackCheckResult r = checkTrackFile(filename, type, markBad, probe, [](const QString& s) { App->Log(s); });
    if (!r.hide)
        return false;
    // One transaction, so that the track and its playlist copies change together.
    zsys::SqlTransaction tr(db);
    writeTrackCheck(db, trackId, isProtected, r, trackCheckLine(Clock::nowDays(), r.findings));
    tr.commit();
    return true;
}

QString trackCheckLine(double nowDays, const QString& findings)
{
    return QStringLiteral("Проверка ") + zsys::fromDays(nowDays).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) +
           QStringLiteral(" ") + findings;
}

// Held jointly by the checker, the task and the queued steps, so it outlives the checker if one of
// them is late. The stop flag is atomic because the main thread sets it while the task reads it.
struct TTrackChecker::Shared {
    std::atomic<bool> stop{false};
    TMainActivityCore* core = nullptr;  // main thread only; null once the core is gone
    ITrackProbe* probe = nullptr;
    bool markBadSamplerate = false;
};

namespace {

// Runs fn on the main thread later, while the core lives; the task never waits for it.
template <typename F>
void onMain(const std::shared_ptr<TTrackChecker::Shared>& sh, F fn)
{
    // Queued, not waited for: the destructor blocks the main thread until the task ends, and a
    // task waiting for that thread would hold both up. The core is tested when the step runs, as
    // it may have gone since the step was queued.
    zsys::runOnMainQueued([sh, fn = std::move(fn)]() mutable {
        if (sh->core)
            guarded("sanitizeTracks", [&] { fn(*sh->core); });
    });
}

}  // namespace

struct TTrackChecker::Row {
    qint64 id = 0;
    QString filename;
    int type = 1;
    bool isProtected = false;
    TrackCheckResult result;
    QString line;
};

TTrackChecker::TTrackChecker(TMainActivityCore& core) : core_(core), shared_(std::make_shared<Shared>())
{
    shared_->core = &core_;
}

TTrackChecker::~TTrackChecker()
{
    // Cleared first, so that steps still in the main thread's queue find no core and do nothing.
    shared_->core = nullptr;
    stop();
    // A row takes milliseconds: the task ends at the next one, before the databases close.
    if (sanitizeTracksTask && !sanitizeTracksTask->cancel() && !sanitizeTracksTask->wait(10000))
        App->Log(QStringLiteral("sanitizeTracks: задача не остановилась"));
}

void TTrackChecker::stop()
{
    stopped_ = true;
    shared_->stop = true;
}

void TTrackChecker::sanitizeTracks()
{
    if (stopped_)
        return;
    // A day number up to which the generator counts as busy. A call before that moment is dropped,
    // not remembered in again_.
    const double busy = core_.generator().isBusy();
    if (Clock::nowDays() < busy) {
        App->Log(QStringLiteral("sanitizeTracks imm ret cuz generator isBusy") +
                 QString::number(std::nearbyint((busy - Clock::nowDays()) * 86400)) + QStringLiteral("s"));
        return;
    }
    if (sanitizeTracksTask) {
        // A running task cannot be cancelled and has already read its list of tracks, so the
        // request is kept for taskEnded. A task still waiting for a thread is cancelled and
        // replaced.
        if (sanitizeTracksTask->status() == TPoolTask::Status::Running) {
            App->Log(QStringLiteral("sanitizeTracks imm ret cuz Status=Running"));
            again_ = true;
            return;
        }
        sanitizeTracksTask->cancel();
        sanitizeTracksTask.reset();
    }
    App->lastDBaction = Clock::now().toString(QStringLiteral("HH:mm:ss:zzz")) +
                        QStringLiteral(" sanitizeTracks: Interval=") + QString::number(checkTimerIntervalMs);
    // All of these are set before the task starts; while it runs, the settings stay as they were
    // and only stop may change.
    shared_->stop = core_.stopMe;
    shared_->probe = probe ? probe : &audioTrackProbe();
    shared_->markBadSamplerate = App->Ini->readBool(QStringLiteral("air"), QStringLiteral("markBadSamplerate"), false);
    auto sh = shared_;
    again_ = false;
    const int generation = ++generation_;
    sanitizeTracksTask = std::make_shared<TPoolTask>([sh, generation] {
        run(sh);
        // The last thing the task does: a call that came meanwhile starts the next run.
        onMain(sh, [generation](TMainActivityCore& core) { core.trackChecker().taskEnded(generation); });
    });
    (pool ? *pool : globalTaskPool()).start(sanitizeTracksTask);
}

// A task that was replaced reports with an older number and is ignored; otherwise it could let go
// of the task that took its place.
void TTrackChecker::taskEnded(int generation)
{
    if (generation != generation_ || !again_ || stopped_)
        return;
    // The task has nothing left to do but return: it is let go, not waited for.
    sanitizeTracksTask.reset();
    // The old task may still read as Running here, because its state changes only after its body
    // returns. Had it not been let go, this call would merely set again_ and no end message would
    // be left to act on it.
    sanitizeTracks();
}

void TTrackChecker::run(const std::shared_ptr<Shared>& sh)
{
    QElapsedTimer total;
    total.start();
    double probeDays = 0, sqlDays = 0, uiDays = 0;
    qint64 workNs = 0;
    const auto log = [](const QString& s) { App->Log(s); };
    bool started = false;
    try {
        auto& db = App->FDConnectionTracks2;
        // The whole list is read before the first file is opened: the select is finished by the
        // time the writes begin, and the total is known for the progress display.
        std::vector<Row> rows;
        {
            // A stored result takes a track out of this selection, as it leaves either a length
            // above 0 or error=1. A repeated run therefore meets only tracks not yet dealt with.
            auto q = db.query(QStringLiteral(
                "select filename,title,id,comments,type,protected,lineIn,volume from tracks  where error=0 and hidden=0 and "
                "duration=0  and lineIn=0 and volume>0"));
            while (q.next()) {
                Row r;
                r.filename = q.textAt(0);
                r.id = q.integerAt(2);
                r.type = int(q.integerAt(4));
                r.isProtected = q.integerAt(5) > 0;
                rows.push_back(std::move(r));
            }
        }
        if (rows.empty())
            return;
        QElapsedTimer work;
        work.start();
        const int count = int(rows.size());
        log(QStringLiteral("sanitizeTracks: надо проверить аудио треков ") + QString::number(count));
        started = true;
        onMain(sh, [count](TMainActivityCore& core) {
            core.ui_.checkProgressFromAir(true, count, count, QString());
            core.ui_.setWraningExplanationFromAir(QStringLiteral("проверка аудиотреков"));
            core.ui_.WraningTimerFromAir(true);
        });

        size_t written = 0, checked = 0;
        QElapsedTimer sinceWrite;
        sinceWrite.start();
        // Saves the rows from written up to upTo in one transaction. When nothing is new, as after
        // a last batch that came out full, no transaction is opened.
        const auto flush = [&](size_t upTo) {
            if (upTo == written)
                return;
            QElapsedTimer t;
            t.start();
            zsys::SqlTransaction tr(db);
            for (; written < upTo; ++written) {
                const Row& r = rows[written];
                writeTrackCheck(db, r.id, r.isProtected, r.result, r.line);
            }
            tr.commit();
            sqlDays += t.nsecsElapsed() / 1e9 * zsys::kSecond;
            sinceWrite.restart();
        };

        for (int i = 1; i <= count; ++i) {
            if (sh->stop)
                break;
            if (progressDue(i, count)) {
                QElapsedTimer t;
                t.start();
                onMain(sh, [i, count](TMainActivityCore& core) {
                    const int percent = int(std::nearbyint(i * 100.0 / count));
                    if (App->windowHooks.splashShown && App->windowHooks.splashShown())
                        App->Splash(QStringLiteral("Проверка целостности треков (") + QString::number(percent) +
                                    QStringLiteral("%)"));
                    core.display.statusBar = QStringLiteral("Проверка треков ") + QString::number(percent) + QStringLiteral("%");
                    core.publish();
                    core.ui_.checkProgressFromAir(true, count, count - i,
                                                  QString::number(percent) + QStringLiteral("% (") + QString::number(i) +
                                                      QStringLiteral(" из ") + QString::number(count) + QStringLiteral(")"));
                });
                // Covers only the queueing of the step; the window's own work happens later on the
                // main thread.
                uiDays += t.nsecsElapsed() / 1e9 * zsys::kSecond;
            }
            Row& r = rows[size_t(i - 1)];
            r.result = checkTrackFile(r.filename, r.type, sh->markBadSamplerate, *sh->probe, log);
            probeDays += r.result.probeDays;
            r.line = trackCheckLine(Clock::nowDays(), r.result.findings);
            checked = size_t(i);
            // Whichever limit comes first. 120 quick files are written after 50 and 100, and the
            // last 20 by the flush below the loop; slow files are written after the first one that
            // ends past the half second.
            if (size_t(i) - written >= kBatchRows || sinceWrite.elapsed() >= kBatchMs)
                flush(size_t(i));
        }
        // Also reached after a stop, so the tracks checked up to then are kept.
        flush(checked);
        workNs = work.nsecsElapsed();
    } catch (const std::exception& e) {
        log(QStringLiteral("sanitizeTracks: ") + QString::fromUtf8(e.what()));
    }
    // Set once the window shows the check, so a run that was stopped or failed after that still
    // clears the display. A run without tracks leaves the window and regenerateAfterCheck
    // untouched.
    if (!started)
        return;
    // Queued after the last flush, so after a run without errors the refreshed list reads the
    // stored results. The regenerate flag is cleared before the call, which makes it act once per
    // request.
    onMain(sh, [](TMainActivityCore& core) {
        core.ui_.WraningTimerFromAir(false);
        core.ui_.checkProgressFromAir(false, 0, 0, QString());
        core.ui_.refreshTracks(QStringLiteral("all"));
        if (core.regenerateAfterCheck) {
            core.regenerateAfterCheck = false;
            core.regenerateSonglessAir();
        }
    });
    const auto sec = [](double days) { return QString::number(days * 86400.0, 'f', 1); };
    // More than 10 s of work, in nanoseconds. After an exception workNs is still 0 and this
    // breakdown is left out, though the total below may still be logged.
    if (workNs > 10'000'000'000LL)
        log(QStringLiteral("sanitizeTracks всё с треками, На анализ потрачено ") + QString::number(workNs / 1e9, 'f', 1) +
            QStringLiteral("сек, ") + QStringLiteral("из них на открытие мр3 ") + sec(probeDays) +
            QStringLiteral(", на sql ") + sec(sqlDays) + QStringLiteral(", на UI ") + sec(uiDays));
    if (total.elapsed() > 10000)
        log(QStringLiteral("sanitizeTracks done, ") + QString::number(total.elapsed() / 1000.0, 'f', 1));
}
