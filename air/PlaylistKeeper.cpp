/*
 * Repairs the planned air in repeated rounds, each reading the playlist afresh from the database
 * and taking it through fixed stages: mourning, start times, jingles, duplicates, advert openers
 * and closers, then supply. A stage that removes, re-times or inserts rows usually ends the round
 * early, because the rows in memory no longer match the table. Later rounds then carry on from the
 * stored result. The point reached is kept in lastStartdatetimeSanitized and lastSanitizedId, so
 * the pair checks move down the playlist while the time line is recomputed from the row on air.
 * Times are doubles in days, so small limits such as 1e-5 are fractions of a day.
 */
#include "air/PlaylistKeeper.h"

#include "core/AppUnit.h"
#include "core/Mourning.h"
#include "air/MainActivityCore.h"
#include "air/PlaylistLogText.h"
#include "air/RepeatWindowCheck.h"
#include "platform/sys/Clock.h"

#include <cmath>
#include <optional>

using zsys::Clock;
using zsys::kMinute;
using zsys::kSecond;

namespace {

const QString kPlaylist = QStringLiteral("playlist");
const QString kAir = QStringLiteral("air");
// These values are compared with the format of a row. The SQL in mourning() spells the opener and
// closer out again, so a change here has to be made there too.
const QString kAdOpener = QStringLiteral("РЕК");
const QString kAdCloser = QStringLiteral("ТЕЛ");
const QString kFiller = QStringLiteral("ДОБ");

using namespace playlistlog;
void debugLog(const QString& s)
{
    if (App->debug_mode)
        App->Log(s);
}
// Start times and removals are held back for rows written within the last ten seconds, so a row
// just put in is not taken out at once. A row updated 4 s ago counts as touched, one updated 11 s
// ago does not. An update time ahead of the clock gives a negative age and counts as touched too.
bool recentlyTouched(const TPlaylistRow& r) { return Clock::nowDays() - r.updated <= 10 * kSecond; }
// An exact-time row (an hour signal, an advert block) the keeper takes out is always logged with
// its reason: the air plan lost it.
void logPlannedRemoval(const TPlaylistRow& r, const QString& comment)
{
    // Rows that are neither fixed nor carry a format leave without a line from here, which keeps
    // ordinary songs out of the log.
    if (r.isFixed() || !r.format.isEmpty())
        App->Log(QStringLiteral("sanitizePlaylist: убран ") + dateTimeText(r.startdatetime) + QLatin1Char(' ') + r.title +
                 (r.format.isEmpty() ? QString() : QStringLiteral(" [") + r.format + QLatin1Char(']')) +
                 QStringLiteral(": ") + comment);
}
bool isAdOrProgramme(int type) { return type == 3 || type == 4; }

}  // namespace

// Asked at the start of a round and again before the next one, so a setting that changes during a
// run ends it between rounds.
bool TPlaylistKeeper::noSanitize() const
{
    return App->Ini->readBool(QStringLiteral("debug"), QStringLiteral("noSanitize"), false);
}

void TPlaylistKeeper::status(const QString& text)
{
    core_.display.statusBar = text;
    core_.publish();
}

// Overwrites one field with the time and the step just begun. It holds the latest step, not a
// history.
void TPlaylistKeeper::stage(const QString& text)
{
    App->lastDBaction = Clock::now().toString(QStringLiteral("HH:mm:ss:zzz")) + text;
}

// Repeats round() while a round asks for it or a nested call has set again_, up to kMaxRounds. The
// nested call returns at once, so rounds never run inside each other and the rows a round holds
// are not changed by a second one beneath it.
void TPlaylistKeeper::sanitizePlaylist(bool withSender)
{
    if (running_) {
        // An insertion made by this run re-checks the playlist: one more round of this run.
        again_ = true;
        return;
    }
    running_ = true;
    lastRounds = 0;
    Outcome out = Outcome::Done;
    do {
        again_ = false;
        // The sender's reset of the connectivity point belongs to the first round alone. Repeated
        // in later rounds, it would throw away the progress the run has just made.
        out = round(withSender && lastRounds == 0);
        ++lastRounds;
    } while ((out == Outcome::Rerun || again_) && lastRounds < kMaxRounds && !noSanitize());
    if (lastRounds >= kMaxRounds)
        App->Log(QStringLiteral("sanitizePlaylist: остановлен после ") + QString::number(lastRounds) +
                 QStringLiteral(" проходов, продолжим при следующей проверке"));
    running_ = false;
}

// Done means the stages went through. Rerun means the playlist was changed and must be read again.
// End stops the round without asking for another, though one still follows if an insertion has set
// again_ meanwhile.
TPlaylistKeeper::Outcome TPlaylistKeeper::round(bool withSender)
{
    // 1. Guards.
    const bool off = noSanitize();
    if (core_.stopMe || off) {
        App->Log(QStringLiteral("sanitizePlaylist. imm ret. stopMe=") + flag(core_.stopMe) + QStringLiteral(", noSanitize=") +
                 flag(off));
        return Outcome::End;
    }
    // isBusy() gives a moment in days, not a yes or no: the round is refused until the clock has
    // passed it. The factor 86400 turns the days left into seconds for the log.
    const double busy = core_.generator().isBusy();
    if (Clock::nowDays() < busy) {
        App->Log(QStringLiteral("sanitizePlaylist imm ret cuz generator isBusy") +
                 QString::number(std::nearbyint((busy - Clock::nowDays()) * 86400)) + QStringLiteral("s"));
        return Outcome::End;
    }
    // Set after the guards, so a refused round does not count as a check.
    lastTImeSanitized = Clock::nowDays();
    App->Log(QStringLiteral("sanitizePlaylist thread"));
    stage(QStringLiteral(" sanitizePlaylist: Interval=") + QString::number(checkTimerIntervalMs));
    // Forgetting the point makes the pair checks start again from the row on air, or from the
    // start of the window when none is on air.
    if (withSender && lastStartdatetimeSanitized > 0) {
        App->Log(QStringLiteral("sanitizePlaylist: XXXXXX сброс санированного времени до нуля с ") +
                 dateTimeText(lastStartdatetimeSanitized));
        lastStartdatetimeSanitized = 0;
        lastSanitizedId = 0;
    }
    stage(QStringLiteral(" sanitizePlaylist FDQuerySanitizePlaylist begin (") + dateTimeText(lastStartdatetimeSanitized) +
          QStringLiteral(")"));

    // The playlist in the offset in force before anything is read from it.
    core_.followClockGoingBack();

    // 2. Mourning.
    mourning();

    // 3. The window of the time line: from the row on air (or now) to ten hours ahead.
    const double now = Clock::nowDays();
    double S = now;
    double onAirStart = 0;
    {
        auto q = App->FDConnectionTracks.query(QStringLiteral("select id,startdatetime,title from playlist where onAir=1 limit 1"));
        if (q.next()) {
            onAirStart = zsys::sqlDays(q.value(QStringLiteral("startdatetime")));
            // Starting at the row on air makes it the first row of the window, and timelinePass()
            // takes the first row's stored time as the base for all that follows.
            S = onAirStart;
        }
    }
    const double enough = now + 10 * zsys::kHour;
    QVector<TPlaylistRow> q = window(S, enough);
    App->Log(QStringLiteral("sanitizePlaylist:  проверка таймлайна ") + timeText(S) + QStringLiteral(" .. ") + timeText(enough) +
             (q.isEmpty() ? QStringLiteral(" ПЕСЕН НЕТ!") : QString()));
    // The start is moved back in two steps while the end stays put: first five minutes, then one
    // more day. With nothing on air at 12:00 the window opens at 12:00, then 11:55, then 11:55 the
    // day before. If it is still empty, the time line is skipped and the supply stage deals with
    // the shortage.
    if (q.isEmpty()) {
        App->Log(QStringLiteral("sanitizePlaylist:  проверка таймлайна - нет песен, захватываем пораньше"));
        S -= 300 * kSecond;
        q = window(S, enough);
        if (q.isEmpty()) {
            S -= 1;
            q = window(S, enough);
        }
    }
    stage(QStringLiteral(" sanitizePlaylist:  проверка таймлайна ~с ") + dateTimeText(S) + QStringLiteral(", RecordCount=") +
          QString::number(q.size()));

    // 4. The time line.
    double endOfLast = 0, lastLength = 0;
    if (!q.isEmpty()) {
        // Any result but Done means rows were written, removed or inserted, so the stages below
        // must not work on what was read before.
        const Outcome o = timelinePass(q, endOfLast, lastLength);
        if (o != Outcome::Done)
            return o;
    }

    // 5. Connectivity point: the later stages look from there.
    const double from = lastStartdatetimeSanitized > 0 ? lastStartdatetimeSanitized : (onAirStart > 0 ? onAirStart : S);
    QVector<TPlaylistRow> m = window(from, Clock::nowDays() + 10 * zsys::kHour);
    if (!m.isEmpty()) {
        int taken = 0;
        // When the window opens on the row noted last time, the point moves one row on, unless
        // that row is the only one. The list itself is not cut. With rows at 12:20 and 12:24 and
        // the point at 12:20, this round still compares that pair and notes 12:24, where the next
        // window will open.
        if (m[0].startdatetime == lastStartdatetimeSanitized || m[0].id == lastSanitizedId) {
            App->Log(QStringLiteral("sanitizePlaylist: проверка связности: Это время или ID уже было санировано! ") +
                     dateTimeText(lastStartdatetimeSanitized));
            if (m.size() > 1)
                taken = 1;
        }
        lastSanitizedId = m[taken].id;
        lastStartdatetimeSanitized = m[taken].startdatetime;
        App->Log(QStringLiteral("sanitizePlaylist: проверка связности с ") + dateTimeText(lastStartdatetimeSanitized) +
                 QStringLiteral(", RecordCount=") + QString::number(m.size()) + QLatin1Char(' ') +
                 dateTimeText(m[taken].startdatetime) + QLatin1Char(' ') + m[taken].title);

        // 6..8. Jingles, duplicates, block openers and closers.
        Outcome o = jinglesBetween(m);
        if (o != Outcome::Done)
            return o;
        stage(QStringLiteral(" sanitizePlaylist:  Проверим треков плейлиста ") + QString::number(m.size()));
        o = duplicates(m);
        if (o != Outcome::Done)
            return o;
        // Openers and closers are inserted after a round has found no duplicates to take out, so
        // the two stages do not work on the same pairs in one round.
        o = openersAndClosers(m);
        if (o != Outcome::Done)
            return o;
    }

    // 9. Marker row and supply.
    markerAndSupply(m, endOfLast, lastLength);
    return Outcome::Done;
}

// Clears adverts, programmes and the block jingles from the mourning period. A start still ahead
// is served as well: planned rows inside the period go before it begins. Once the period is over
// the setting is switched off, and later rounds leave at the first test.
void TPlaylistKeeper::mourning()
{
    auto& ini = *App->Ini;
    if (!ini.readBool(QStringLiteral("events"), QStringLiteral("mourning"), false))
        return;
    bool missing = false;
    const QDateTime start = mourning::storedStart(ini, Clock::now(), &missing);
    if (missing) {
        // Kept, so that the period does not move on with the clock.
        ini.writeDateTime(QStringLiteral("events"), QStringLiteral("mourningDate"), start);
        App->Log(QStringLiteral("Траур без даты начала: с ") + start.toString(QStringLiteral("dd.MM.yyyy HH:mm")));
    }
    const double from = zsys::toDays(start);
    // The duration is kept in hours and the time line in days: 24 gives 1.0, 36 gives 1.5. The end
    // is exclusive, so a row starting exactly then stays.
    const double to = from + ini.readInteger(QStringLiteral("events"), QStringLiteral("mourningDuration"), 24) / 24.0;
    if (Clock::nowDays() < to) {
        // The row on air and aired rows stay as well: they are history, not plans.
        auto del = App->FDConnectionTracks.query(QStringLiteral(
            "delete from playlist where hidden=0 and protected<>2 and protected<>10 and onAir=0 and (type=3 or type=4 or "
            "(type=2 and (format='РЕК' or format='ТЕЛ'))) and startdatetime>=:STARTDATETIMEFROM and "
            "startdatetime<:STARTDATETIMETO"));
        // The rows are deleted outright and do not pass through remove(), so the SQL has to name
        // by itself what is kept: hidden rows, the protected values 2 and 10, and the row on air.
        del.bind(QStringLiteral(":STARTDATETIMEFROM"), from);
        del.bind(QStringLiteral(":STARTDATETIMETO"), to);
        del.exec();
        const int n = App->FDConnectionTracks.changes();
        if (n > 0) {
            debugLog(QStringLiteral("Удалено по трауру треков ") + QString::number(n));
            status(QStringLiteral("Удалено ") + QString::number(n) + QStringLiteral(". Траур"));
        }
    } else {
        ini.writeBool(QStringLiteral("events"), QStringLiteral("mourning"), false);
        core_.updateTitlelogo();
    }
}

// Rows from a moment up to but not including another. The id settles the order of equal start
// times, which the pair checks rely on. The test type>0 leaves out the marker row, while hidden
// rows are included and the stages have to test for them.
QVector<TPlaylistRow> TPlaylistKeeper::window(double from, double to)
{
    QVector<TPlaylistRow> rows;
    auto q = App->FDConnectionTracks.query(QStringLiteral(
        "select * from playlist where type>0 and startdatetime>=:STARTDATETIME  and startdatetime<:ENOUGHDATETIME "
        "order by startdatetime,id"));
    q.bind(QStringLiteral(":STARTDATETIME"), from);
    q.bind(QStringLiteral(":ENOUGHDATETIME"), to);
    while (q.next())
        rows << TPlaylistRow::read(q);
    return rows;
}

// Returns false and changes nothing when the row may not be removed. Callers ask for a new round
// on true alone: a Rerun after a refusal would meet the same row again until the rounds run out.
bool TPlaylistKeeper::remove(const TPlaylistRow& r, const QString& comment)
{
    if (!r.mayRemove()) {
        App->Log(QStringLiteral("sanitizePlaylist: не удаляем защищённый трек ") + r.title);
        return false;
    }
    logPlannedRemoval(r, comment);
    core_.hideTrack(kPlaylist, QString::number(r.id), comment, false);
    return true;
}

// Tells why a row has no playable length. Mended means the library's length was written to the
// playlist, but the row in memory still has the old one, so the caller must start a new round.
// Pending means the track is still to be measured. A row that has a duration of its own and still
// cannot play gets Unknown, even when the library knows a length.
TPlaylistKeeper::Length TPlaylistKeeper::libraryLength(const TPlaylistRow& r)
{
    if (r.originalId <= 0)
        return Length::Unknown;
    auto& db = App->FDConnectionTracks;
    auto q = db.query(QStringLiteral("select duration, error, hidden, lineIn, volume from tracks where id=:ID"));
    q.bind(QStringLiteral(":ID"), r.originalId);
    if (!q.next())
        return Length::Unknown;
    const qint64 duration = q.value(0).toLongLong();
    if (duration > 0 && r.duration <= 0) {
        auto up = db.query(QStringLiteral("update playlist set duration=:DURATION where id=:ID"));
        up.bind(QStringLiteral(":DURATION"), duration);
        up.bind(QStringLiteral(":ID"), r.id);
        up.exec();
        App->Log(QStringLiteral("sanitizePlaylist: длина ") + r.title + QStringLiteral(" взята из библиотеки"));
        return Length::Mended;
    }
    // The rows the track checks take up (see sanitizeTracks).
    const bool pending = duration <= 0 && q.value(1).toInt() == 0 && q.value(2).toInt() == 0 && q.value(3).toInt() == 0 &&
                         q.value(4).toDouble() > 0;
    return pending ? Length::Pending : Length::Unknown;
}

// Walks the window with a running start C and the length L of the row before, and stores C where a
// row's time is off by more than 1e-5 days, about 0.9 s. With 12:00:00 and 3 minutes on air, a
// free row stored at 12:03:20 moves to 12:03:00. A removal or insertion ends the pass at once,
// otherwise it reaches the last row and returns where the plan ends.
TPlaylistKeeper::Outcome TPlaylistKeeper::timelinePass(const QVector<TPlaylistRow>& q, double& endOfLast,
                                                       double& lastLength)
{
    auto& db = App->FDConnectionTracks;
    const double now = Clock::nowDays();
    double C = 0, L = 0;
    int corrections = 0;
    double corrected = 0;
    RepeatWindowCheck repeats;
    // The clock going back within the window: a fixed row planned after it (the repeated hour
    // lies before it) must not start before the change, inside its deviation. The rows before it
    // run past the change, which writes them an hour back, and the repeated hour is filled then.
    const qint64 nowMs = Clock::now().toMSecsSinceEpoch();
    const auto back = zsys::clockGoesBack(nowMs, nowMs + 10 * 3600000LL);
    // The re-timings of one pass are written together; the transaction is closed before anything
    // else touches the playlist.
    std::optional<zsys::SqlTransaction> writes;
    auto flush = [&] {
        if (writes) {
            writes->commit();
            writes.reset();
        }
    };
    for (int j = 0; j < q.size(); ++j) {
        const TPlaylistRow& r = q[j];
        const bool afterLineIn = j > 0 && q[j - 1].isLineIn();
        // Aired rows are never moved, and the time line starts afresh from each of them.
        if (j == 0 || r.isAired()) {
            C = r.startdatetime;
        } else {
            C += L;
            // Ten seconds of lateness are tolerated. With now at 12:00:15, a row due at 12:00:08
            // keeps its place, while one due at 12:00:00 is moved to 12:00:15 and pushes the free
            // rows after it.
            if (C + 10 * kSecond < now) {
                if (now != r.startdatetime)
                    App->Log(QStringLiteral("sanitizePlaylist: трек ") + QString::number(j + 1) +
                             QStringLiteral(" никак не выйдет! ") + QStringLiteral("actual ") + timeText(C) +
                             QStringLiteral(" < now=") + timeText(now) + QStringLiteral(", двигаем...") + r.title);
                C = now;
                core_.need2refresh = true;
            }
        }
        // A visible row behind a line-in keeps its stored time, unless it is a line-in itself. For
        // fixed rows this first answer is replaced further down.
        bool retime = !r.isAired() && std::abs(C - r.startdatetime) > 1e-5 && (!afterLineIn || r.isLineIn());
        double deviation = r.deviation;

        // A hidden row keeps its place in the order but takes a tenth of a second, too little to
        // re-time its neighbour on its own. Comparing the deviation as well gets the value 86400
        // stored even when the start is already right, and stops it being written again.
        if (r.hidden) {
            deviation = 86400.0;
            L = 0.1 * kSecond;
            retime = !r.isAired() && (std::abs(C - r.startdatetime) > 1e-5 || r.deviation != deviation);
        } else {
            L = r.isSpecial() ? 10 * kSecond : r.playable();
            if (L <= 0) {
                debugLog(QStringLiteral("sanitizePlaylist. wrong duration=") + timeText(L) + QStringLiteral("==") + num(L) +
                         QLatin1Char(' ') + r.title);
                // Pending times are committed first because libraryLength() may write to the same
                // table.
                flush();
                // A row the generator placed before the track checks measured its track (a new
                // station's first air) waits for its length; it is no wrong one.
                const Length known = libraryLength(r);
                if (known == Length::Mended)
                    return Outcome::Rerun;
                if (known == Length::Unknown && remove(r, QStringLiteral("некорректная длина, удалён")))
                    return Outcome::Rerun;
                // Reached when the length is still pending or the row is protected. It stays and
                // takes no time, so the next row gets the same start.
                L = 0;
            }
            if (!r.isFixed()) {
                int k = j + 1;
                while (k < q.size() && !q[k].isFixed())
                    ++k;
                if (k < q.size()) {
                    const double F = q[k].startdatetime;
                    // A free row that could start only at or after the next fixed one would never
                    // play. With C at 12:00:05 and the block at 12:00:00 it goes. A row that
                    // starts at 11:59 and runs past 12:00 is kept.
                    if (F <= C && !r.isSpecial() && !afterLineIn) {
                        debugLog(QStringLiteral("sanitizePlaylist: --------> не успеет сыграть в ") + dateTimeText(C) +
                                 QStringLiteral(", т.к. блок будет в ") + dateTimeText(F) + QStringLiteral(", удалён c ") +
                                 dateTimeText(r.startdatetime) + QLatin1Char(' ') + r.title);
                        flush();
                        if (recentlyTouched(r)) {
                            App->Log(QStringLiteral("не удаляем ,так как трек недавно вставлен"));
                        } else if (remove(r, QStringLiteral("не успеет сыграть, удалён"))) {
                            status(QStringLiteral("Плейлист подчищен к ") + dateTimeText(C));
                            return Outcome::Rerun;
                        }
                    } else if (k == j + 1 && r.format == kFiller && std::abs(F - (C + L)) > 5 * kSecond) {
                        // A filler directly before a fixed row has to end within five seconds of
                        // it, early or late. Starting at 11:58:00 before a 12:00:00 block, a
                        // filler of 1:57 stays and one of 1:50 goes, which leaves a gap for the
                        // next round to fill.
                        debugLog(QStringLiteral("sanitizePlaylist: ") + dateTimeText(C) + QStringLiteral(" заменить!! добивка ") +
                                 r.title + QStringLiteral(" не подходит к ") + dateTimeText(F) + QStringLiteral(", разница ") +
                                 num((F - (C + L)) * 86400) + QStringLiteral(", duration=") + num(L * 86400));
                        flush();
                        if (recentlyTouched(r)) {
                            App->Log(QStringLiteral("не удаляем ,так как трек недавно вставлен"));
                        } else if (remove(r, QStringLiteral("не та добивка, удалён"))) {
                            status(QStringLiteral("Плейлист перекомпонован ") + dateTimeText(C));
                            return Outcome::Rerun;
                        }
                    }
                }
            } else {
                // What is missing before a fixed row beyond its deviation. With the row at
                // 12:00:00, C at 11:57:00 and a deviation of 30 s, G is 2.5 minutes. The limit of
                // 3e-5 days is about 2.6 s. The insertion gets G plus the deviation, the full 3
                // minutes, or 0 when only the clock change asks for a song.
                const double G = r.startdatetime - C - r.deviation;
                // The inserter wants room (over 2 s) before a fixed row: a start closer to the change than
                // that is left to the transport, which holds a fixed row until the change.
                const bool beforeFold =
                    back && r.startdatetime >= back->foldDays && C + 3 * kSecond < back->foldDays;
                if (G > 3e-5 || beforeFold) {
                    debugLog(QStringLiteral("sanitizePlaylist. ---> время ") + dateTimeText(r.startdatetime) +
                             QStringLiteral(" не пришло (c ") + dateTimeText(C) + QStringLiteral(" недостача ") +
                             timeText(G) + QStringLiteral("), ") + QStringLiteral("вставить трек над ") + r.title);
                    auto& guard = sanitizeInsertDeadlock;
                    // Entries not used for more than 1e-4 days, about 8.6 s, are dropped, so the
                    // table holds just the gaps being worked on now.
                    for (auto it = guard.rows.begin(); it != guard.rows.end();)
                        it = now - it->second > 1e-4 ? guard.rows.erase(it) : std::next(it);
                    // Keyed by the start in whole milliseconds, so each fixed start has its own
                    // count. Tries less than about 0.9 s apart add up and a longer pause starts
                    // again from 0.
                    auto& fills = guard.rows[qRound64(r.startdatetime * 86400000.0)];
                    if (now - fills.second < 1e-5) {
                        ++fills.first;
                        App->Log(QStringLiteral("sanitizePlaylist. ---> частые попытки санировать! уже ") +
                                 QString::number(fills.first));
                    } else {
                        fills.first = 0;
                    }
                    fills.second = now;
                    guard.timepoint = r.startdatetime;
                    guard.count = fills.first;
                    guard.timeOfProcessing = now;
                    // Counts 0, 1 and 2 still fill the gap. At 3 the gap is left and the pass goes
                    // on, so a library with nothing suitable cannot hold the run at one row.
                    if (guard.count < 3) {
                        flush();
                        status(QStringLiteral("Плейлист дополнен в ") + dateTimeText(r.startdatetime));
                        // A plain jingle just before the fixed row goes so that the gap is filled anew;
                        // the fixed row itself (an hour signal, an advert) is never given up for it.
                        if (j > 0 && q[j - 1].type == 2 && (q[j - 1].format.isEmpty() || q[j - 1].format == kFiller) &&
                            !recentlyTouched(q[j - 1]) && remove(q[j - 1], QStringLiteral("переделываем нехватку треков")))
                            return Outcome::Rerun;
                        debugLog(QStringLiteral("sanitizePlaylist: дополняем @ ") + dateTimeText(r.startdatetime));
                        // Ranked for where the song goes, right after the rows before the fixed row:
                        // ranked for the fixed row's time, a song may land minutes before its window ends.
                        // Before the clock goes back one song more, whatever its length, runs past the change.
                        core_.InsertRandomTrackAbove(1, r.id, true, C, G > 3e-5 ? G + r.deviation : 0, r.deviation);
                        // The new song is not in q, so the pass cannot go on with these rows.
                        return Outcome::End;
                    }
                }
                // An exact-time row that the previous exact-time row overruns becomes free.
                if (j > 0 && r.startdatetime < C - r.deviation - 3e-5 && q[j - 1].deviation <= 0) {
                    // The deviation of one day lets the row give way, and it takes C as its start.
                    // If an exact row at 12:00:00 runs 30 s, the exact row planned for 12:00:10
                    // moves to 12:00:30.
                    deviation = 1;
                    retime = true;
                } else {
                    // Other fixed rows keep their planned time even when the rows before overrun,
                    // and C returns to that time below.
                    retime = false;
                }
            }
        }

        if (retime && !recentlyTouched(r)) {
            // A result of 0 or more is the minutes since the last airing and means the new start
            // falls inside the repeat window. If the row may not be removed, it is re-timed all
            // the same.
            if (const int minutes = repeats.pulledInto(r, C); minutes >= 0) {
                App->Log(QStringLiteral("sanitizePlaylist: ") + r.title + QStringLiteral(" сдвинулась бы на ") + dateTimeText(C) +
                         QStringLiteral(", через ") + QString::number(minutes) +
                         QStringLiteral(" мин. после прошлого эфира, внутрь окна неповторяемости: удалена"));
                flush();
                if (remove(r, QStringLiteral("попала в окно неповторяемости, удалена")))
                    return Outcome::Rerun;
            }
        }
        if (retime) {
            // Opened by the first row that needs writing, and again after a flush, so a pass with
            // nothing to correct opens no transaction.
            if (!writes)
                writes.emplace(db);
            auto up = db.query(QStringLiteral("update playlist set startdatetime=:STARTDATETIME, deviation=:DEVIATION where id=:ID"));
            up.bind(QStringLiteral(":STARTDATETIME"), C);
            up.bind(QStringLiteral(":DEVIATION"), deviation);
            up.bind(QStringLiteral(":ID"), r.id);
            up.exec();
            // A correction at or before the connectivity point pulls the point back, so the pair
            // checks look at the changed stretch again. With the point at 12:30 and a row moved to
            // 12:10, they resume from 12:10. The id is cleared because it belonged to the old
            // point.
            if (lastStartdatetimeSanitized >= C) {
                lastStartdatetimeSanitized = C;
                lastSanitizedId = 0;
                App->Log(QStringLiteral("sanitizePlaylist сброс lastStartdatetimeSanitized:=") +
                         dateTimeText(lastStartdatetimeSanitized) + QStringLiteral(" cuz таймкоррекция ") +
                         dateTimeText(r.startdatetime) + QStringLiteral(" -> ") + dateTimeText(C) + QStringLiteral(" для ") +
                         r.title);
            }
            ++corrections;
            corrected += std::abs(C - r.startdatetime);
        } else {
            // A row left alone becomes the new base, so differences too small to store do not add
            // up along the list.
            C = r.startdatetime;
        }
    }
    flush();
    endOfLast = C + L;
    lastLength = L;
    status(QStringLiteral("Плейлист проверен до ") + timeText(C) + QStringLiteral(" OK"));
    // The next round checks the stored times and finds them within the limit, which ends the
    // repetition. A row whose deviation alone changed adds nothing to the sum and does not cause
    // another round.
    if (corrections > 0 && corrected > 1e-6) {
        App->Log(QStringLiteral("sanitizePlaylist ") + dateTimeText(C) + QStringLiteral(": пересанитайз, т.к. была коррекция ") +
                 timeText(corrected) + QStringLiteral(", перезаписано песен ") + QString::number(corrections));
        core_.need2refresh = true;
        return Outcome::Rerun;
    }
    return Outcome::Done;
}

// Looks at neighbouring visible rows and puts in one jingle per round, since the list is out of
// date after that. When no jingle could be inserted the search goes on with the next pair. A
// hidden row between two songs keeps them from being seen as neighbours.
TPlaylistKeeper::Outcome TPlaylistKeeper::jinglesBetween(const QVector<TPlaylistRow>& q)
{
    auto& ini = *App->Ini;
    const bool always = ini.readBool(kAir, QStringLiteral("alwaysJingle"), true);
    const bool beforeSilence = ini.readBool(kAir, QStringLiteral("alwaysJingleSilence"), true);
    if (!always && !beforeSilence)
        return Outcome::Done;
    auto in145 = [](int t) { return t == 1 || t == 4 || t == 5; };
    for (int i = 1; i < q.size(); ++i) {
        const TPlaylistRow& P = q[i - 1];
        const TPlaylistRow& r = q[i];
        if (P.hidden || r.hidden)
            continue;
        int kill = 0;
        // The cases are tried in order and the number serves the log. Types 1 and 1 give 1 unless
        // the second is fixed, 1 and 4 give 10, and 4 and 4 give none. A special row after type 1
        // or 4 is left for the last case, which has its own setting.
        if (always && P.type == 1 && r.type == 1 && !r.isFixed())
            kill = 1;
        else if (always && in145(P.type) && in145(r.type) && P.type != r.type && !r.isSpecial())
            kill = 10;
        else if (beforeSilence && (P.type == 1 || P.type == 4) && r.isSpecial())
            kill = 100;
        if (kill == 0)
            continue;
        App->Log(QStringLiteral("sanitizePlaylist: ---------------------> call InsertRandomJingleAboveId, killCase=") +
                 QString::number(kill) + QStringLiteral(", ") + P.title + QStringLiteral(" --=||==> ") +
                 dateTimeText(r.startdatetime) + (r.isSpecial() ? QStringLiteral(" (isSpecial)") : QString()) +
                 QLatin1Char(' ') + r.title);
        status(QStringLiteral("Плейлист проверен! до ") + dateTimeText(r.startdatetime));
        if (core_.InsertRandomJingleAboveId(r.id, QString()) > 0)
            return Outcome::End;
    }
    return Outcome::Done;
}

// Collects what is superfluous across the whole window and hides it in one call. Of three equal
// rows in a line the second and third are listed together and the first stays.
TPlaylistKeeper::Outcome TPlaylistKeeper::duplicates(const QVector<TPlaylistRow>& q)
{
    auto& ini = *App->Ini;
    const bool keepEmptyBlocks = ini.readBool(kAir, QStringLiteral("alwaysAdblock"), true);
    const bool closeBlocks = ini.readBool(kAir, QStringLiteral("alwaysCloseAdblock"), true);
    QVector<const TPlaylistRow*> listed;
    // A row already hidden is out of the clean-up: hiding it again would repeat the round forever.
    auto list = [&](const TPlaylistRow& r) {
        // A row is the second of one pair and the first of the next, so it can qualify twice. It
        // is listed once.
        if (!r.hidden && r.mayRemove() && !listed.contains(&r))
            listed << &r;
    };
    for (int i = 1; i < q.size(); ++i) {
        const TPlaylistRow& P = q[i - 1];
        const TPlaylistRow& r = q[i];
        const bool neither = !P.hidden && !r.hidden;
        const bool notBoth = !(P.hidden && r.hidden);
        const bool rFree = r.protectedState == 0;
        const bool pFree = P.protectedState == 0;
        const bool pOpener = P.format == kAdOpener;
        // Rules that take out the second row of a pair. An empty block loses its closer here and
        // its opener in the next test, if empty blocks are not kept. Most tests on block jingles
        // accept one hidden row, so the visible half of a block whose other half is already hidden
        // can still go.
        if ((P.originalId == r.originalId && r.type != 5 && neither && core_.noDublicates) ||
            (pOpener && r.format == kAdCloser && notBoth && rFree && !keepEmptyBlocks) ||
            // An opener followed by what does not belong to a block: the follower goes, the block's own items stay.
            (pOpener && r.type != 2 && !isAdOrProgramme(r.type) && notBoth && rFree && !closeBlocks) ||
            (r.format == kAdOpener && P.type == 3 && notBoth && rFree) ||
            (P.type == 2 && r.type == 2 && !P.format.isEmpty() && P.format != kFiller &&
             (r.format.isEmpty() || r.format == kFiller) && neither) ||
            (P.type == 2 && r.type == 2 && P.format.isEmpty() && r.format.isEmpty() && neither) ||
            (P.type == 1 && r.type == 2 && r.format == kAdCloser && neither && rFree))
            list(r);
        // Rules that take out the first row. A closer directly before an advert or another opener
        // goes, because the block would be closed in its middle. A plain jingle gives way to a
        // following one with a format when that one's deviation is exactly 1.
        if ((pOpener && r.format == kAdCloser && notBoth && pFree && !keepEmptyBlocks) ||
            (P.format == kAdCloser && (r.type == 3 || r.format == kAdOpener) && notBoth && pFree) ||
            (P.type == 2 && r.type == 2 && P.format.isEmpty() && !r.format.isEmpty() && r.deviation == 1 && neither && pFree))
            list(P);
    }
    if (listed.isEmpty())
        return Outcome::Done;
    QStringList ids;
    bool grayOut = false;
    // There is one flag for the whole batch: a single advert or programme among the rows sets it
    // for all of them.
    for (const TPlaylistRow* r : listed) {
        logPlannedRemoval(*r, QStringLiteral("сдвоенно"));
        ids << QString::number(r->id);
        grayOut = grayOut || isAdOrProgramme(r->type);
    }
    core_.hideTrack(kPlaylist, ids.join(QLatin1Char(',')), QStringLiteral("сдвоенно, удалён"), grayOut);
    status(QStringLiteral("Плейлист прочищен к ") + dateTimeText(q.last().startdatetime));
    return Outcome::Rerun;
}

// Frames advert blocks, one insertion per round. An opener goes above a free advert whose
// predecessor is not part of a block, and a closer above the first row after the adverts that is
// neither advert nor closer.
TPlaylistKeeper::Outcome TPlaylistKeeper::openersAndClosers(const QVector<TPlaylistRow>& q)
{
    const bool closeBlocks = App->Ini->readBool(kAir, QStringLiteral("alwaysCloseAdblock"), true);
    for (int i = 1; i < q.size(); ++i) {
        const TPlaylistRow& P = q[i - 1];
        const TPlaylistRow& r = q[i];
        if (P.hidden || r.hidden)
            continue;
        if (r.type == 3 && !r.isFixed() && P.type != 3 && P.type != 4 && P.type != 5 && P.format != kAdOpener) {
            App->Log(QStringLiteral("sanitizePlaylist: рекламные блоки вставим РЕК между ") + P.title + QStringLiteral(" --> ") +
                     dateTimeText(r.startdatetime) + QLatin1Char(' ') + r.title);
            if (core_.InsertRandomJingleAboveId(r.id, kAdOpener) > 0)
                return Outcome::End;
        }
        // The row noted last, here or in round(), is passed over. It is noted before the insertion
        // is tried, so a closer that could not be found is not asked for again above the same row
        // straight away.
        if ((P.type == 3 || P.format == kAdOpener) && closeBlocks && r.type != 3 && r.format != kAdCloser &&
            r.id != lastSanitizedId) {
            App->Log(QStringLiteral("sanitizePlaylist: рекламные блоки вставим ТЕЛ между ") + P.title + QStringLiteral(" --> ") +
                     QString::number(r.id) + QStringLiteral(". ") + dateTimeText(r.startdatetime) + QLatin1Char(' ') + r.title);
            status(QStringLiteral("Плейлист скомпонован до ") + dateTimeText(r.startdatetime));
            lastSanitizedId = r.id;
            if (core_.InsertRandomJingleAboveId(r.id, kAdCloser) > 0)
                return Outcome::End;
        }
    }
    return Outcome::Done;
}

// Reached when the earlier stages had nothing left to change, so the supply is judged on a settled
// time line. An empty window arrives here with endOfLast at 0 and counts as a shortage.
void TPlaylistKeeper::markerAndSupply(const QVector<TPlaylistRow>& q, double endOfLast, double lastLength)
{
    auto& db = App->FDConnectionTracks;
    status(QStringLiteral("Плейлист отполирован до ") + (q.isEmpty() ? QString() : dateTimeText(q.last().startdatetime)) +
           QStringLiteral(" OK!"));
    {
        auto m = db.query(QStringLiteral(
            "select * from playlist where type=-1 and startdatetime>(now()+100) order by startdatetime desc limit 1"));
        // The marker is dated a year ahead, and its type of -1 keeps it out of window() and of the
        // search for the last planned row below.
        if (!m.next()) {
            core_.need2refresh = true;
            db.exec(QStringLiteral("insert into playlist (title,startdatetime,hidden,protected,type) values "
                                   "('... синтезировать плейлист далее',DATE('now','+365 days'),1,1,-1)"));
        }
    }
    const double now = Clock::nowDays();
    // Enough means more than five rows and an end at least 15 minutes away. Five rows that last an
    // hour still count as a shortage, and so do ten that end in 10 minutes.
    if (core_.inited && !(q.size() > 5 && endOfLast >= now + 15 * kMinute)) {
        App->Log(QStringLiteral("sanitizePlaylist: А песен нет? amount=") + QString::number(q.size()) + QStringLiteral(" на ") +
                 timeText(endOfLast) + QStringLiteral(" (сейчас ") + timeText(now) + QStringLiteral("), duration=") +
                 timeText(lastLength));
        // Asked less than five minutes ago; a time ahead of now was taken before the clock went back.
        if (now >= sanitizePlaylistAutogenerateTime && now - sanitizePlaylistAutogenerateTime <= 0.0035) {
            App->Log(QStringLiteral("sanitizePlaylist: песен нет, но вы держитесь"));
            status(QStringLiteral("Песен нет, но вы держитесь! ") + timeText(now));
        } else {
            // Noted before anything is tried, so an attempt that brings nothing also waits its
            // turn. The limit of 0.0035 days is about 302 s.
            sanitizePlaylistAutogenerateTime = now;
            // Stays at now when no row lies ahead, which passes the 15-minute test below and lets
            // generation start.
            double E = now;
            {
                auto l = db.query(QStringLiteral(
                    "select startdatetime from playlist where type>0 and startdatetime>now() order by startdatetime desc limit 1"));
                if (l.next())
                    E = zsys::sqlDays(l.value(0));
            }
            const qint64 usable =
                // Songs count too: a library of songs alone must still get generated air.
                db.scalar(QStringLiteral("select count(id) as c from tracks where type>0 and hidden=0 and error=0 and duration>10"), 0)
                    .toLongLong();
            // The start of the last planned row decides here, not the number of rows: three rows
            // with the last one two hours away are left as they are. Without a usable track in the
            // library the generator is not called.
            if (E < now + 15 * kMinute && usable > 0) {
                App->Log(QStringLiteral("sanitizePlaylist: А песен-то нет! Синтез! Синтез! cuz ближайший трек - на ") + timeText(E) +
                         QStringLiteral(" (сейчас ") + timeText(now) + QStringLiteral(")"));
                // If generation does not start, songs are requested directly from now on, with -1
                // in place of a row id, so the air does not have to wait for the next attempt.
                if (!core_.generateAir(false)) {
                    App->Log(QStringLiteral("sanitizePlaylist: генератор занят, докинем 1 трек"));
                    core_.InsertRandomTrackAbove(2, -1, false, now, 0, 1);
                }
            }
        }
    }
    // The flag gathers changes from the stages before, such as moved times or a new marker, and
    // the list is refreshed once for all of them.
    if (core_.need2refresh)
        core_.refreshTracks(kPlaylist);
}
