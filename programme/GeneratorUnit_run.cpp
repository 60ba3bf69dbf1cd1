/*
 * Plans a stretch of air time in steps that hand their results on through the trax rows.
 * expandSchedules puts in the tracks whose schedule rules give an exact time, addClosers sets a
 * closing track behind advert rows with room after them, and fillFreeTime lays songs into the gaps
 * that remain. writePlaylist then copies the planned tracks into the playlist table. The order
 * matters: closers and songs are fitted to the gaps between rows already planned, so songs laid
 * first would take the room a closer needs.
 */
#include "core/AppUnit.h"
#include "platform/sys/Clock.h"
#include "platform/sys/MainThread.h"
#include "programme/GeneratorTime.h"
#include "programme/GeneratorUnit.h"
#include "programme/ScheduleRules.h"

#include <QMap>
#include <QSet>
#include <algorithm>

using namespace gentime;

namespace {

const QString kSchedule = QStringLiteral("schedule");

// Gives n question marks for an SQL in (...) list: 3 becomes "?, ?, ?". The caller binds exactly
// as many values, in order.
QString placeholders(qsizetype n)
{
    QStringList p;
    for (qsizetype i = 0; i < n; ++i)
        p << QStringLiteral("?");
    return p.join(QStringLiteral(", "));
}

// A schedule rule that can air within the window. repeatCount counts the airings after the first,
// so 2 means three airings in all.
struct Rule {
    // 1-based: rule recNo sits at attached[recNo - 1]. 0 means not attached yet.
    int recNo = 0;
    int scheduleId = 0;
    double start = 0;
    qint64 startMs = 0;
    qint64 repeatMinutes = 0;
    qint64 repeatCount = 0;
};

struct Placeable {
    int id = 0;
    QString title;
    int scheduleId = 0;  // the track's own column
    int schedule = 0;    // its own, or its format's
    QString format;
    int priority = 0;
    double deviation = 0;
    int type = 0;
    qint64 playTenths = 0;
    int formatPos = -1;  // position among the tracks counted for its format
};

// A format with no entry in the settings gives 0, which here stands for no schedule.
int formatSchedule(const QString& format)
{
    return App->Ini->readInteger(kSchedule, QStringLiteral("format") + format, 0);
}

}  // namespace

// Works out the airings of the active rules between start and end and inserts the matching tracks.
// The start is exclusive and the end inclusive, so an airing on the border of two adjoining
// windows is planned once, by the earlier one.
void TGeneratorForm::expandSchedules(double start, double end)
{
    const qint64 startMs = ms(start);
    const qint64 endMs = ms(end);
    zsys::SqliteDb& sdb = App->FDConnectionSchedule;

    // Active rules whose first airing is not after the window end and whose last one is after its start.
    // In whole milliseconds: the last airing landing exactly on the window start must not count.
    QVector<Rule> rules;
    {
        auto q = sdb.query(QStringLiteral(
            "select scheduleId, startdatetime, repeatMinutes, RepeatCount from sheduler_rulez where Active=1 order by id"));
        while (q.next()) {
            Rule r;
            r.scheduleId = q.value(0).toInt();
            r.start = zsys::sqlDays(q.value(1));
            r.startMs = zsched::startMs(r.start);  // on its whole minute, whichever path wrote it
            r.repeatMinutes = q.value(2).toLongLong();
            // The count of an endless rule is raised just below. First airing 00:00, every 60
            // minutes, window end 11:00: 39600000 / 3600000 = 11, plus 2 gives 13 repeats, the
            // last one past the window.
            r.repeatCount = q.value(3).toLongLong();
            // An endless rule never runs out: it repeats at least to beyond this window.
            if (zsched::isEndless(r.repeatCount) && r.repeatMinutes > 0 && r.startMs <= endMs)
                r.repeatCount = std::max(r.repeatCount, (endMs - r.startMs) / (r.repeatMinutes * 60000) + 2);
            // With a first airing at 08:00, 60 minutes and 2 repeats, the last airing is 10:00. A
            // window starting at 10:00 drops the rule, one starting at 09:59 keeps it.
            if (r.startMs <= endMs && r.startMs + r.repeatCount * r.repeatMinutes * 60000 > startMs)
                rules.push_back(r);
        }
    }
    QSet<int> inPlay;
    {
        QSet<int> ruleSchedules;
        for (const Rule& r : rules)
            ruleSchedules.insert(r.scheduleId);
        auto q = sdb.query(QStringLiteral("select id from schedules"));
        while (q.next())
            if (ruleSchedules.contains(q.value(0).toInt()))
                inPlay.insert(q.value(0).toInt());
    }
    // Looks for rules regardless of Active and of the window. A schedule with no rules at all gets
    // a warning below, while one that is switched off or not due now is passed over silently.
    auto hasRules = [&](int scheduleId) {
        auto q = sdb.query(QStringLiteral("select 1 from sheduler_rulez where scheduleId=:ID limit 1"));
        q.bind(QStringLiteral(":ID"), scheduleId);
        return q.next();
    };

    QStringList tags;
    const int hourSchedule = formatSchedule(QStringLiteral("ЧАС"));
    if (hourSchedule > 0) {
        if (hasRules(hourSchedule)) {
            if (inPlay.contains(hourSchedule))
                tags << QStringLiteral("ЧАС");
        } else {
            airGenerateLog << QStringLiteral(
                "Внимание! найден формат часового ролика, но расписание пустое! отбивки часа не будет. Создайте "
                "расписание, открыв Форматы-Часовой");
        }
    }
    const int advertSchedule = formatSchedule(QStringLiteral("РЕК"));
    if (advertSchedule > 0) {
        if (hasRules(advertSchedule)) {
            // The priority is raised in the library itself, and before the track query below reads
            // it, so the new value already counts in this run's ordering.
            auto q = App->FDConnectionTracks.query(
                QStringLiteral("select title from tracks where format='РЕК' and priority<=1 order by id"));
            if (q.next()) {
                airGenerateLog << QStringLiteral(
                                      "Внимание! были найдены рекламные открывашки с низким приоритетом. Будет "
                                      "увеличен! Например ") +
                                      q.value(0).toString();
                App->FDConnectionTracks.exec(
                    QStringLiteral("update tracks set priority=2 where format='РЕК' and priority<=1"));
            }
            if (inPlay.contains(advertSchedule))
                tags << QStringLiteral("РЕК");
        } else {
            airGenerateLog << QStringLiteral(
                "Внимание! найден формат рекламной открывашки, но расписание пустое! рекламный блок будет свободным "
                "(без точного времени). Создайте расписание, открыв Форматы-Реклама начало");
        }
    }
    // Past this point the id list has at least one entry, so the in (...) built from it is never
    // empty.
    if (inPlay.isEmpty())
        return;

    // The placeable tracks, highest priority first.
    QVector<Placeable> tracks;
    QVector<TSchedulePriority> records;
    // Formats in the order their first track turned up. The draw walks this list and not the hash,
    // whose order can differ between runs and would spoil a fixed seed.
    QStringList formatOrder;
    QHash<QString, int> formatCount;
    QHash<QString, int> scheduleOfFormat;
    {
        const QList<int> ids(inPlay.begin(), inPlay.end());
        QString sql = QStringLiteral(
                          "select id, title, scheduleId, format, priority, deviation, type, duration, fadeInPos, "
                          "fadeOutPos from tracks where hidden=0 and type<>6 and (scheduleId in (") +
                      placeholders(ids.size()) + QLatin1Char(')');
        if (!tags.isEmpty())
            sql += QStringLiteral(" or format in (") + placeholders(tags.size()) + QLatin1Char(')');
        sql += QStringLiteral(") order by priority desc, id");
        auto q = App->FDConnectionTracks.query(sql);
        // Positions start at 1 and follow the text of the query: the schedule ids first, then the
        // format tags.
        int p = 1;
        for (int id : ids)
            q.bind(p++, id);
        for (const QString& t : tags)
            q.bind(p++, t);
        while (q.next()) {
            Placeable t;
            t.id = static_cast<int>(q.value(0).toLongLong());
            t.title = q.value(1).toString();
            t.scheduleId = q.value(2).toInt();
            t.format = q.value(3).toString();
            t.priority = q.value(4).toInt();
            t.deviation = q.value(5).toDouble();
            t.type = q.value(6).toInt();
            const qint64 duration = q.value(7).toLongLong();
            const double fadeIn = q.value(8).toDouble();
            const double fadeOut = q.value(9).toDouble();
            // In tenths of a second. A fade-out point of 180.5 s and a fade-in of 2 s give 1805 -
            // 20 = 1785; without a fade-out point the full duration replaces the 1805.
            t.playTenths = fadeOut > 0 ? roundHalfEven(fadeOut * 10) : duration;
            if (fadeIn > 0)
                t.playTenths -= roundHalfEven(fadeIn * 10);
            t.schedule = t.scheduleId;
            // Only tracks without a schedule of their own take part in the format draw, numbered
            // 0, 1, 2 within their format. A track picked by its format but tied to its own
            // schedule keeps formatPos -1 and answers to that schedule alone.
            if (t.scheduleId == 0 && !t.format.isEmpty()) {
                if (!scheduleOfFormat.contains(t.format))
                    scheduleOfFormat.insert(t.format, formatSchedule(t.format));
                t.schedule = scheduleOfFormat.value(t.format);
                if (!formatCount.contains(t.format))
                    formatOrder << t.format;
                t.formatPos = formatCount[t.format]++;
            }
            records.push_back(TSchedulePriority{t.schedule, t.priority, {}});
            airGenerateLog << QStringLiteral("чёткие треки: ") + QString::number(t.id) + QStringLiteral(" ") +
                                  QStringLiteral(", scheduleId=") + QString::number(t.schedule) + QStringLiteral(", ") +
                                  QStringLiteral(" [priority ") + QString::number(t.priority) + QStringLiteral("] ") +
                                  t.title;
            tracks.push_back(t);
        }
    }

    // One track per format, drawn once a run, serves every rule of the format's schedule.
    rng_.seed(fixedSeed_ ? *fixedSeed_ : static_cast<quint32>(ms(zsys::Clock::nowDays())));
    // Holds the drawn position for each format. A format is listed only once it has a track, so
    // the upper bound of the draw is never below 0.
    QHash<QString, int> drawn;
    for (const QString& f : formatOrder)
        drawn.insert(f, std::uniform_int_distribution<int>(0, formatCount.value(f) - 1)(rng_));

    {
        QStringList order;
        for (const TSchedulePriority& r : records)
            order << QString::number(r.scheduleId);
        airGenerateLog << QStringLiteral("порядок ID расписаний: ") + order.join(QLatin1Char(','));
    }

    // Each rule goes to the first record of its schedule.
    QVector<Rule> attached;
    {
        QSet<int> recordSchedules;
        for (const TSchedulePriority& r : records)
            recordSchedules.insert(r.scheduleId);
        for (const Rule& r : rules) {
            if (!recordSchedules.contains(r.scheduleId))
                continue;
            Rule a = r;
            a.recNo = static_cast<int>(attached.size()) + 1;
            attached.push_back(a);
            // Only the first record takes the rule. The placing loop goes through all tracks for
            // each rule it meets, so a rule hung on two records would put its tracks in twice.
            for (TSchedulePriority& rec : records)
                if (rec.scheduleId == a.scheduleId) {
                    rec.recNos.push_back(a.recNo);
                    break;
                }
        }
    }
    // Stable, so records of equal priority stay in track id order. Rules are carried out in this
    // order, and those of higher-priority records reach insertTrax first.
    std::stable_sort(records.begin(), records.end(),
                     [](const TSchedulePriority& a, const TSchedulePriority& b) { return a.priority > b.priority; });
    for (int i = 0; i < records.size(); ++i)
        for (int k = 0; k < records[i].recNos.size(); ++k)
            airGenerateLog << QStringLiteral("отсортировано по приоритету[") + QString::number(i) +
                                  QStringLiteral("]: ") + QStringLiteral(" sheduleId=") +
                                  QString::number(records[i].scheduleId) + QStringLiteral(" priority=") +
                                  QString::number(records[i].priority) + QStringLiteral(" recno[") +
                                  QString::number(k) + QStringLiteral("]=") + QString::number(records[i].recNos[k]);

    // Repeats are held against the end in whole seconds: a window ending at 11:59:59.700 still
    // takes a repeat due at 12:00:00. The extra 1 in kTo below brings such a repeat into the loop.
    const qint64 endSec = std::llround(endMs / 1000.0);
    for (const TSchedulePriority& rec : records) {
        for (int recNo : rec.recNos) {
            const Rule& rule = attached[recNo - 1];
            airGenerateLog << QStringLiteral("используем расписание: scheduleID=") + QString::number(rule.scheduleId) +
                                  QStringLiteral(", ") + dateTimeText(rule.start);
            const qint64 intervalMs = rule.repeatMinutes * 60000;
            const qint64 n = intervalMs > 0 ? rule.repeatCount : 0;
            for (const Placeable& t : tracks) {
                // A track with the rule's schedule as its own airs at each of the rule's times.
                // Among tracks that come in through their format only the drawn one does: if the
                // draw gave 1, positions 0 and 2 are skipped.
                const bool belongs =
                    t.scheduleId == rule.scheduleId ||
                    (t.scheduleId == 0 && t.formatPos >= 0 && t.schedule == rule.scheduleId &&
                     t.formatPos == drawn.value(t.format));
                if (!belongs)
                    continue;
                const QString tail = QStringLiteral(" (+/-") + QString::number(wholeSeconds(t.deviation)) +
                                     QStringLiteral("s) ") + t.title;
                auto place = [&](qint64 tMs, const QString& what) {
                    const double at = days(tMs);
                    insertTrax(t.id, rule.scheduleId, at, t.deviation, t.playTenths, t.type, t.format, true);
                    airGenerateLog << what + timeText(at) + tail;
                };
                if (n == 0) {
                    // Needs no window check: the filter on rules admits a rule without repeats
                    // only if this time lies inside the window.
                    place(rule.startMs, QStringLiteral("... добавили по расписанию: "));
                } else if (startMs < rule.startMs + n * intervalMs) {
                    // Jumps to the repeats near the window instead of stepping from the first
                    // airing. For a first airing at 00:00, 60 minutes, a window 10:30..12:00 and
                    // enough repeats, k runs from 10 to 13; the test in the loop rejects 10:00 and
                    // 13:00 and places 11:00 and 12:00.
                    const qint64 kFrom = std::max<qint64>(0, (startMs - rule.startMs) / intervalMs);
                    const qint64 kTo = std::min<qint64>(n, (endMs - rule.startMs) / intervalMs + 1);
                    for (qint64 k = kFrom; k <= kTo; ++k) {
                        const qint64 tMs = rule.startMs + k * intervalMs;
                        if (startMs < tMs && endSec >= std::llround(tMs / 1000.0))
                            place(tMs, QStringLiteral("... добавили по расписанию(повтор): "));
                    }
                }
            }
        }
    }

    // The left join keeps planned rows whose track is not found in the library, with an empty
    // title. rowid settles the order of rows with equal times.
    auto q = App->FDConnectionTracks.query(QStringLiteral(
        "select x.startdatetime, x.type, x.format, x.deviation, t.title from trax x left join tracks t on t.id=x.trackId "
        "order by x.startdatetime, x.rowid"));
    QStringList lines;
    while (q.next())
        lines << dateTimeText(zsys::sqlDays(q.value(0))) + QStringLiteral(" ") + QStringLiteral("[тип ") +
                     q.value(1).toString() + q.value(2).toString() + QStringLiteral("] ") + q.value(4).toString() +
                     QStringLiteral(" ") + QStringLiteral(" с отклонением ") +
                     QString::number(wholeSeconds(q.value(3).toDouble())) + QStringLiteral(" сек");
    airGenerateLog << QStringLiteral("Расписано треков с чётким временем: ") + QString::number(lines.size());
    airGenerateLog << lines;
}

// Adds a closer, sought by format ТЕЛ, behind rows of type 3 or format РЕК that have free time
// after them. A row at 10:00:00 with duration 300 ends at 10:00:30; if the next starts at
// 10:01:00, the gap is 30000 ms and the closer goes in at 10:00:31.
void TGeneratorForm::addClosers(double end)
{
    if (!App->Ini->readBool(QStringLiteral("air"), QStringLiteral("alwaysCloseAdblock"), true))
        return;
    // Read once, before the first insert, so the closers added in the loop are not examined as
    // rows themselves.
    const QVector<TraxRow> rows = traxRows();
    for (int i = 1; i <= rows.size(); ++i) {
        const TraxRow& prev = rows[i - 1];
        const qint64 nextMs = ms(i < rows.size() ? rows[i].start : end);
        const qint64 prevEndMs = ms(prev.start) + prev.duration * 100;
        const qint64 gapMs = nextMs - prevEndMs;
        // Overlapping rows give a negative gap and are skipped as well. A row of format ТЕЛ gets
        // no closer even when its type is 3.
        if (gapMs <= 0 || (prev.type != 3 && prev.format != QStringLiteral("РЕК")) ||
            prev.format == QStringLiteral("ТЕЛ"))
            continue;
        fillJingleWinners(-1, days(prevEndMs), days(gapMs), true, QString(), QStringLiteral("ТЕЛ"));
        if (jingleWinners.isEmpty())
            continue;
        const TCandidate closer = jingleWinners.first();
        const double at = days(prevEndMs + 1000);
        insertTrax(closer.id, 0, at, 1.0, closer.duration, 0, QString(), true);
        airGenerateLog << timeText(at) + QStringLiteral(": +закрывашка. IDs=") + QString::number(closer.id) +
                              QLatin1Char(' ') + closer.title;
        jingleWinners.clear();
    }
}

// Moves a cursor along the planned rows and lays songs into the gap before each one, then into the
// gap before end. It relies on traxRows giving the rows in time order.
void TGeneratorForm::fillFreeTime(double start, double end)
{
    App->Log(QStringLiteral("generate: заполнение с учетом ранее сыгравших"));
    const QVector<TraxRow> rows = traxRows();
    QHash<int, double> lengths;  // playable length by track id
    // Gives a track's playable length in days and queries each id once. A missing track is
    // remembered as -1, so later calls return false without another query.
    auto lengthOf = [&](int id, double& length) {
        const auto it = lengths.constFind(id);
        if (it != lengths.constEnd()) {
            length = *it;
            return length >= 0;
        }
        auto q = App->FDConnectionTracks.query(
            QStringLiteral("select duration, fadeInPos, fadeOutPos from tracks where id=:ID"));
        q.bind(QStringLiteral(":ID"), id);
        if (!q.next()) {
            lengths.insert(id, -1);
            return false;
        }
        length = playableDays(q.value(0).toLongLong(), q.value(1).toDouble(), q.value(2).toDouble());
        lengths.insert(id, length);
        return true;
    };

    double cursor = start;
    for (int i = 0; i <= rows.size(); ++i) {
        const bool last = i == rows.size();
        const double rowStart = last ? end : rows[i].start;
        const double deviation = last ? 1.0 : rows[i].deviation;
        const qint64 gapMs = ms(rowStart) - ms(cursor);
        // Gaps of a second or less stay empty. Where rows overlap, the cursor is past the next
        // start and the negative gap is skipped here too.
        if (gapMs > 1000) {
            const double gap = days(gapMs);
            airGenerateLog << QStringLiteral("Заполняем время ") + timeText(cursor) + QStringLiteral("..") +
                                  timeText(rowStart) + QStringLiteral(" (") + timeText(gap) + QStringLiteral(" +/-") +
                                  QString::number(wholeSeconds(deviation)) + QStringLiteral(" s)");
            const QString ids = fillGapByTracksAndReturnIDs(0, gap, cursor, deviation, true);
            // In list order, repeats included: the order is the air order.
            for (const QString& part : ids.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                double length = 0;
                const int id = part.toInt();
                if (!lengthOf(id, length))
                    continue;
                // Stops at the first song that would start after the row does. The song before it
                // may still run past the row's start, as lengths are not trimmed here.
                if (ms(cursor) > ms(rowStart))
                    break;
                insertTrax(id, 0, cursor, 0, 0, 0, QString(), false);
                cursor += length;
            }
            if (ids.isEmpty()) {
                airGenerateLog << QStringLiteral("Нет песен на заполнение с ") + dateTimeText(cursor);
                hint(100, QStringLiteral("Нет песен на заполнение в ") + dateTimeText(cursor));
            }
        }
        // Set from the row itself, wherever the songs before it ended. A day has 864000 tenths of
        // a second, so a duration of 1800 adds three minutes.
        if (!last)
            cursor = rows[i].start + rows[i].duration / 864000.0;
    }
}

// Copies each planned track into playlist with its own start time. The column list comes from the
// tracks table at run time, so a new column there is carried over without a change here, but
// playlist must have a column of the same name or the insert fails.
void TGeneratorForm::writePlaylist()
{
    QStringList columns;
    {
        auto q = App->FDConnectionTracks.query(QStringLiteral("select * from tracks limit 1"));
        for (int i = 0; i < q.columnCount(); ++i) {
            const QString c = q.columnName(i);
            static const QStringList skip = {QStringLiteral("id"), QStringLiteral("protected"),
                                             QStringLiteral("hidden"), QStringLiteral("error")};
            if (skip.contains(c, Qt::CaseInsensitive))
                continue;
            columns << c;
        }
    }
    // Entry n of target is filled from entry n of source, so both must grow together. Columns
    // title and startdatetime give the select list "title", :START.
    QStringList target, source;
    for (const QString& c : columns) {
        const QString quoted = QLatin1Char('"') + QString(c).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                               QLatin1Char('"');
        target << quoted;
        if (c.compare(QLatin1String("startdatetime"), Qt::CaseInsensitive) == 0)
            source << QStringLiteral(":START");
        else if (c.compare(QLatin1String("updated"), Qt::CaseInsensitive) == 0)
            source << QStringLiteral(":UPDATED");
        else if (c.compare(QLatin1String("originalId"), Qt::CaseInsensitive) == 0)
            source << QStringLiteral(":TRACKID");
        else
            source << quoted;
    }
    const QVector<TraxRow> rows = traxRows();
    airGenerateLog << QStringLiteral("------------------------- найдено подходящих песен: ") +
                          QString::number(rows.size());

    // The lambda refers to locals of this method, so the call may return only after it has run.
    zsys::runOnMainSync([&] {
        zsys::SqliteDb& db = App->FDConnectionTracks;
        // One transaction for the whole run: hundreds of rows, one commit.
        zsys::SqlTransaction tx(db);
        auto ins = db.query(QStringLiteral("insert into playlist (") + target.join(QStringLiteral(", ")) +
                            QStringLiteral(") select ") + source.join(QStringLiteral(", ")) +
                            QStringLiteral(" from tracks where id=:TRACKID"));
        auto back = db.query(QStringLiteral("select startdatetime, title from playlist where id=:ID"));
        const double updated = zsys::Clock::nowDays() - 1;
        for (const TraxRow& r : rows) {
            // SQLite refuses new bindings on a statement in mid-run, so both statements are reset
            // before each reuse.
            ins.reset();
            ins.bind(QStringLiteral(":START"), r.start);
            ins.bind(QStringLiteral(":UPDATED"), updated);
            ins.bind(QStringLiteral(":TRACKID"), r.trackId);
            ins.exec();
            // The insert takes its row from tracks, so an unknown id adds nothing and raises no
            // error; the change count is the sign of it.
            if (db.changes() == 0) {
                // The track left the library while the run was planning.
                const QString lost = QStringLiteral("generate: не попал в плейлист ") + dateTimeText(r.start) +
                                     QStringLiteral(" трек ") + QString::number(r.trackId) +
                                     QStringLiteral(": его нет в библиотеке");
                airGenerateLog << lost;
                App->Log(lost);
                // The read-back must be skipped: SQLite still holds the row id of the last
                // successful insert, so the log would name an earlier song.
                continue;
            }
            back.reset();
            back.bind(QStringLiteral(":ID"), db.lastInsertRowId());
            if (back.next())
                airGenerateLog << QStringLiteral("в плейлист! ") + dateTimeText(zsys::sqlDays(back.value(0))) +
                                      QLatin1Char(' ') + back.value(1).toString();
        }
        tx.commit();
    });
}
