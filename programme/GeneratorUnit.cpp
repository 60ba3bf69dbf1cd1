/*
 * Runs the generator from the refusal of overlapping runs to the log file. generate empties the
 * temp table trax, settles the span to fill, then has the schedules, the closers and the free-time
 * fill add to trax through insertTrax before the result goes to the playlist. run_ exists only
 * during a run: it mirrors trax for the rankings and keeps prepared statements. isBusy guards the
 * entry, and the error path and the normal path share the same clean-up. The window is told of
 * progress through host_, which is never null.
 */
#include "programme/GeneratorUnit.h"

#include "core/AppUnit.h"
#include "platform/sys/Clock.h"
#include "platform/sys/MainThread.h"
#include "programme/GeneratorTime.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <boost/stacktrace.hpp>
#include <sstream>
#include <typeinfo>

using namespace gentime;

namespace {

TGeneratorHost& noHost()
{
    // One shared host that does nothing stands in for a missing window, so calls through host_
    // need no null check. Being static, it outlives the forms that point to it.
    static TGeneratorHost host;
    return host;
}



}  // namespace

TGeneratorForm::TGeneratorForm(QObject* parent) : QObject(parent), host_(&noHost())
{
    setObjectName(QStringLiteral("GeneratorForm"));
    // A day in the past means free: the first generate must not be refused.
    isBusy = zsys::Clock::nowDays() - 1;
}

TGeneratorForm::~TGeneratorForm() = default;

void TGeneratorForm::setHost(TGeneratorHost* host) { host_ = host ? host : &noHost(); }

void TGeneratorForm::loadOrder() { formatClocks = rotation::loadClocks(*App->Ini); }

void TGeneratorForm::saveOrder() { rotation::saveClocks(*App->Ini, formatClocks); }

void TGeneratorForm::hint(int kind, const QString& text)
{
    // The lambda borrows text and kind by reference, which holds only because this call waits for
    // it to finish. A queued call would need copies.
    zsys::runOnMainSync([&] { host_->HintsLineShow(kind, text); });
}

void TGeneratorForm::runLog(bool on, const QString& line)
{
    if (on)
        airGenerateLog << line;
}

bool TGeneratorForm::traxExists()
{
    // Temp tables are listed in sqlite_temp_master; sqlite_master would not show trax.
    auto q = App->FDConnectionTracks.query(
        QStringLiteral("select 1 from sqlite_temp_master where type='table' and name='trax'"));
    return q.next();
}

void TGeneratorForm::ensureTrax()
{
    // A temp table belongs to its connection: other connections cannot see it, and it goes when
    // this one closes. Hence the create at the start of each run, which does nothing when the
    // table is there.
    App->FDConnectionTracks.exec(QStringLiteral(
        "create temp table if not exists trax (trackId INTEGER, scheduleID INTEGER, startdatetime DATETIME, "
        "deviation DATETIME, duration INTEGER, type INTEGER, format TEXT);"
        "create index if not exists temp.ind_startdatetime on trax (startdatetime);"
        "create index if not exists temp.ind_trackId_startdatetime on trax (trackId, startdatetime);"));
}

QVector<TGeneratorForm::TraxRow> TGeneratorForm::traxRows()
{
    QVector<TraxRow> rows;
    // rowid settles equal starts, so rows placed at the same moment keep the order in which they
    // were inserted.
    auto q = App->FDConnectionTracks.query(QStringLiteral(
        "select trackId, startdatetime, deviation, duration, type, format from trax order by startdatetime, rowid"));
    while (q.next())
        rows.push_back(TraxRow{static_cast<int>(q.value(0).toLongLong()), zsys::sqlDays(q.value(1)),
                               q.value(2).toDouble(), q.value(3).toLongLong(), q.value(4).toInt(),
                               q.value(5).toString()});
    return rows;
}

void TGeneratorForm::insertTrax(int trackId, int scheduleId, double start, double deviation, qint64 duration,
                                int type, const QString& format, bool full)
{
    // The mirror must follow the table, since rankings in a run read plays from it. A gap-fill row
    // gets type 0 here, matching the NULL type it has in the table.
    if (run_)
        run_->trax.push_back(PlayRow{trackId, start, false, full ? type : 0});
    // A run prepares each insert once; every parameter is bound anew per row.
    std::unique_ptr<zsys::SqlQuery> own;
    // Outside a run, kept refers to own, and the statement dies on return. In a run it refers to
    // the cache slot for this form of insert and is reused.
    std::unique_ptr<zsys::SqlQuery>& kept = run_ ? run_->traxInsert[full ? 1 : 0] : own;
    if (!kept)
        kept = std::make_unique<zsys::SqlQuery>(App->FDConnectionTracks.query(
            full ? QStringLiteral("insert or ignore into trax (trackId, scheduleID, startdatetime, deviation, duration, "
                                  "type, format) values (:ID, :SCHEDULE, :START, :DEVIATION, :DURATION, :TYPE, :FORMAT)")
                 : QStringLiteral("insert or ignore into trax (trackId, startdatetime) values (:ID, :START)")));
    zsys::SqlQuery& q = *kept;
    // A kept statement has already been executed for an earlier row and must be reset before it
    // takes new values.
    q.reset();
    if (!full) {
        q.bind(QStringLiteral(":ID"), trackId);
        q.bind(QStringLiteral(":START"), start);
        q.exec();
        return;
    }
    q.bind(QStringLiteral(":ID"), trackId);
    // Schedule 0 becomes NULL only in a row without a type; a typed row stores the 0 itself.
    q.bind(QStringLiteral(":SCHEDULE"), scheduleId > 0 || type != 0 ? QVariant(scheduleId) : QVariant());
    q.bind(QStringLiteral(":START"), start);
    q.bind(QStringLiteral(":DEVIATION"), deviation);
    q.bind(QStringLiteral(":DURATION"), duration);
    q.bind(QStringLiteral(":TYPE"), type != 0 ? QVariant(type) : QVariant());
    q.bind(QStringLiteral(":FORMAT"), type != 0 ? QVariant(format) : QVariant());
    q.exec();
}

bool TGeneratorForm::generate(bool manual)
{
    const double now = zsys::Clock::nowDays();
    // Compared in whole milliseconds. The mark set below lies 20 s ahead and lapses by itself, and
    // both ends of a run move it back into the past.
    if (ms(now) < ms(isBusy)) {
        const QString text = QStringLiteral("Генератор эфира занят, подождите... ") +
                             QString::number(roundHalfEven((isBusy - now) * 86400.0)) + QStringLiteral("s");
        App->Log(text);
        if (manual)
            hint(100, text);
        return false;
    }
    airGenerateLog.clear();
    airGenerateLog << QStringLiteral("Старт генератора");
    if (!zsys::onMainThread())
        App->Log(QStringLiteral("generate: НЕ В ГЛАВНОМ ПОТОКЕ!!!"));
    isBusy = now + 20 * kSec;
    runTimer_.start();
    run_ = std::make_unique<RunCache>();
    lastRunFailed_ = false;
    candidatesOf_ = 0;  // a list of an earlier run is not this run's

    try {
        ensureTrax();
        App->FDConnectionTracks.exec(QStringLiteral("delete from trax"));
        songWinners.clear();

        // The run continues from the end of the latest visible playlist item if that is still
        // ahead. Durations are tenths of a second, 864000 to a day: an item of 2000 starting at
        // 12:00:00 ends at 12:03:20, so at 12:01 the run starts from 12:03:20. With an empty
        // playlist, or one that has run out, it starts now.
        double start = now;
        {
            auto q = App->FDConnectionTracks.query(
                QStringLiteral("select startdatetime, duration from playlist where type>0 and hidden=0 "
                               "order by startdatetime desc limit 1"));
            if (q.next()) {
                const double lastEnd = zsys::sqlDays(q.value(0)) + q.value(1).toLongLong() / 864000.0;
                if (ms(lastEnd) >= ms(now))
                    start = lastEnd;
            }
        }
        // The half hour is added to the setting: 1 gives 1.5 hours, or 5400000 ms.
        const double hours =
            App->Ini->readInteger(QStringLiteral("rotator"), QStringLiteral("generateDuration"), 1) + 0.5;
        // Hours of air, as the wall clock counts them: on the day the clock skips an hour the run
        // reaches an hour further in day numbers (the items of the hour after the jump are placed
        // before the rows of the skipped hour, which play late, push the playlist's end past them).
        const double end = zsys::toDays(
            QDateTime::fromMSecsSinceEpoch(wallMs(start) + static_cast<qint64>(std::llround(hours * 3600000.0))));
        const QString line = QStringLiteral("Генерировать на ") + QString::number(hours) + QStringLiteral(" часов (с ") +
                             dateTimeText(start) + QStringLiteral(" до ") + dateTimeText(end) + QLatin1Char(')');
        airGenerateLog << line;
        App->Log(QStringLiteral("generate: ******************************************** ") + line);
        zsys::runOnMainSync([&] {
            host_->setWraningExplanation(QStringLiteral("Синтез эфира с ") + dateTimeText(start) +
                                         QStringLiteral(" до ") + timeText(end));
            host_->WraningTimerTimer(true);
        });

        stats = RunStats{};
        QElapsedTimer phase;
        phase.start();
        // The order matters: fixed items go into trax first, then the closers, and the fill works
        // around both. Only then is the playlist written. The timer is not restarted between
        // phases, so each figure subtracts the earlier ones.
        expandSchedules(start, end);
        stats.expandNs = phase.nsecsElapsed();
        addClosers(end);
        stats.closersNs = phase.nsecsElapsed() - stats.expandNs;
        fillFreeTime(start, end);
        stats.fillNs = phase.nsecsElapsed() - stats.expandNs - stats.closersNs;
        writePlaylist();
        stats.writeNs = phase.nsecsElapsed() - stats.expandNs - stats.closersNs - stats.fillNs;

        const double secs = runTimer_.nsecsElapsed() / 1e9;
        const QString done =
            QStringLiteral("Синтез эфира завершён за ") + QString::number(secs, 'g', 15) + QStringLiteral(" сек.");
        hint(101, done);
        airGenerateLog << done;
        if (secs > 10)
            App->Log(done);
        isBusy = zsys::Clock::nowDays() - 1;

        zsys::runOnMainSync([&] {
            // The id is read before the refresh, which may move the grid's current row. A manual
            // run tries to go back to it and counts a vanished row as none; an automatic run
            // leaves the grid where the refresh put it. VK_F2proc is called only when no row is
            // left to keep.
            int id = host_->currentPlaylistId();
            host_->refreshTracks(QStringLiteral("playlist"));
            if (manual && !host_->locatePlaylistId(id))
                id = 0;
            if (id <= 0)
                host_->VK_F2proc(false, false);
            host_->sanitizePlaylist();
        });
    } catch (const std::exception& e) {
        // The error stops here and goes to the log with a stack trace. generate still returns
        // true, so a caller learns of it from lastRunFailed().
        lastRunFailed_ = true;
        std::ostringstream trace;
        trace << boost::stacktrace::stacktrace();
        App->Log(QStringLiteral("generate: error: ") + QString::fromUtf8(e.what()) + QLatin1Char(' ') +
                 QString::fromStdString(trace.str()) + QLatin1Char(' ') + QString::fromLatin1(typeid(e).name()));
    }

    // Reached after success and error alike. candidatesOf_ names a list inside run_, so it must be
    // cleared together with it.
    run_.reset();
    candidatesOf_ = 0;
    zsys::runOnMainSync([&] { host_->WraningTimerTimer(false); });
    isBusy = zsys::Clock::nowDays() - 1;
    // The form may be destroyed before the queued call runs; the QPointer then reads null and the
    // log is skipped.
    QPointer<TGeneratorForm> self(this);
    zsys::runOnMainQueued([self] {
        if (self)
            self->writeRunLog();
    });
    return true;
}

void TGeneratorForm::writeRunLog()
{
    const QString folder = App->ZorvanePath + QStringLiteral("Logs/air_generator/");
    QDir().mkpath(folder);
    // Names are exact to the second, so a second log within the same second replaces the first.
    const QString path =
        folder + zsys::Clock::now().toString(QStringLiteral("dd_MM_yyyy_HH_mm_ss")) + QStringLiteral(".log");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write((airGenerateLog.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8()) < 0) {
        App->Log(QStringLiteral("generate: файл недоступен ") + path + QStringLiteral("! ") + f.errorString());
        return;
    }
    f.close();
    // Set only after a successful write: on failure it still names the earlier log.
    lastRunLogFile = path;
    hint(101, QStringLiteral("Лог генератора: ") + path);
}
