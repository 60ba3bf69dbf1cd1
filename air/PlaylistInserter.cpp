/*
 * Puts rows into the playlist or the tracks table. insertTracksAbove checks the names and ids,
 * reads the source rows and passes them to the branch for the target table. The playlist branch
 * finds a start time, corrects it against the neighbouring rows, looks for room before the next
 * fixed row, then shifts and copies in one transaction; after that the lists are refreshed and the
 * keeper may tidy up. The random variants get their ids from the generator and take the same
 * route. checkInsertPosition is a separate yes-or-no test that the insertion does not call, so a
 * caller has to ask it beforehand.
 */
#include "air/PlaylistInserter.h"

#include "core/AppUnit.h"
#include "air/MainActivityCore.h"
#include "air/PlaylistKeeper.h"
#include "air/PlaylistLogText.h"
#include "platform/sys/Clock.h"

#include <sqlite3.h>

#include <cmath>
#include <optional>

using zsys::Clock;
using zsys::kSecond;

namespace {

const QString kPlaylist = QStringLiteral("playlist");
const QString kTracks = QStringLiteral("tracks");
const QString kAdOpener = QStringLiteral("РЕК");
const QString kAdCloser = QStringLiteral("ТЕЛ");

using namespace playlistlog;

// Every element must be a whole number: the list comes from grids, the clipboard and the generator.
std::optional<QList<qint64>> strictIds(const QString& ids)
{
    QList<qint64> out;
    for (const QString& part : ids.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 v = part.trimmed().toLongLong(&ok);
        // One bad element rejects the whole list: "12, 15" gives two ids, "12,x" gives none. An
        // empty string is no error and yields an empty list.
        if (!ok)
            return std::nullopt;
        out << v;
    }
    return out;
}

std::optional<TPlaylistRow> rowById(const QString& table, qint64 id)
{
    // A table name cannot be bound as a parameter, so it is joined into the text. Callers must
    // pass one of the two table constants or a name already compared with them.
    auto q = App->FDConnectionTracks.query(QStringLiteral("select * from ") + table + QStringLiteral(" where id=:ID"));
    q.bind(QStringLiteral(":ID"), id);
    if (q.next())
        return TPlaylistRow::read(q);
    return std::nullopt;
}

// Visible rows plus the target around a time, in air order.
QVector<TPlaylistRow> around(double from, double to, int targetId)
{
    // The target is read even when hidden, because the caller looks up its index in the result.
    // The id breaks ties between equal start times, so an older row comes first.
    QVector<TPlaylistRow> rows;
    auto q = App->FDConnectionTracks.query(QStringLiteral(
        "select * from playlist where (hidden=0 or id=:ID) and startdatetime>=:FROM and startdatetime<=:TO "
        "order by startdatetime,id"));
    q.bind(QStringLiteral(":ID"), targetId);
    q.bind(QStringLiteral(":FROM"), from);
    q.bind(QStringLiteral(":TO"), to);
    while (q.next())
        rows << TPlaylistRow::read(q);
    return rows;
}

bool isAdOrProgramme(const TPlaylistRow& r) { return r.type == 3 || r.type == 4; }
bool isBlockTag(const TPlaylistRow& r) { return r.format == kAdOpener || r.format == kAdCloser; }

}  // namespace

// Returns the id of the last row written, or 0 when nothing was inserted. The order of sourceIds
// is the order in which the copies are placed.
int TPlaylistInserter::insertTracksAbove(const QString& targetTable, const QString& sourceTable, int targetId,
                                         const QString& sourceIds, bool isCut, bool fromRobot)
{
    const auto ids = strictIds(sourceIds);
    if (!ids || (sourceTable != kTracks && sourceTable != kPlaylist) || (targetTable != kTracks && targetTable != kPlaylist)) {
        App->Log(QStringLiteral("insertTracksAbove: imm ret, bad sourceIds ") + sourceIds + QStringLiteral(" or sourceQuery=") +
                 sourceTable);
        return 0;
    }
    // Ids without a row are skipped silently, so sources may be shorter than the list or even
    // empty.
    QVector<TPlaylistRow> sources;
    for (qint64 id : *ids)
        if (auto r = rowById(sourceTable, id))
            sources << *r;
    // Moving rows between tables is always a copy.
    const bool cut = isCut && sourceTable == targetTable;
    // Rows in the tracks table have no place in time to be found, so targetId and fromRobot play
    // no part there.
    if (targetTable == kTracks)
        return insertIntoTracks(sourceTable, sources, cut);
    return insertIntoPlaylist(sourceTable, targetId, sources, cut, fromRobot);
}

// Works in stages that build on each other: the target gives t, the row before it corrects t, the
// next fixed row gives the limit B, and only then is the room judged. Nothing in the playlist is
// written before the transaction, so the early returns leave the rows as they were.
int TPlaylistInserter::insertIntoPlaylist(const QString& sourceTable, int targetId, const QVector<TPlaylistRow>& sources,
                                          bool isCut, bool fromRobot)
{
    auto& db = App->FDConnectionTracks;
    const double now = Clock::nowDays();
    // A negative id asks for the end of the playlist and skips the room search; zero also leads to
    // the end but keeps the search.
    const bool append = targetId < 0;

    // Target row and the first start T.
    std::optional<double> T;
    double D = 1;
    QString targetTitle;
    if (targetId > 0) {
        if (auto t = rowById(kPlaylist, targetId)) {
            T = t->startdatetime;
            D = t->deviation;
            targetTitle = t->title;
            App->Log(QStringLiteral("insertTracksAbove: стоим на треке ") + dateTimeText(*T) + QStringLiteral(" (отклонение ") +
                     num(D) + QStringLiteral(") ") + targetTitle);
        } else if (auto c = rowById(kPlaylist, core_.ui_.playlistCurrentId())) {
            // The target has vanished, so the row selected in the grid takes its place. targetId
            // has to change with it, or the lookup in the sample below would find nothing.
            T = c->startdatetime + kSecond;
            D = c->deviation;
            targetId = c->id;
            targetTitle = c->title;
        }
    }
    if (!T) {
        App->Log(QStringLiteral("insertTracksAbove: похоже, надо поставить в конец. senderId=") + QString::number(targetId));
        auto q = db.query(QStringLiteral("select id,title,startdatetime,deviation from playlist where hidden=0 and type>0 "
                                         "order by startdatetime desc limit 1"));
        if (q.next()) {
            // The last visible row becomes the target, and the start goes one second behind its
            // own start. Rows with type 0 or less do not count as the end.
            T = zsys::sqlDays(q.value(QStringLiteral("startdatetime"))) + kSecond;
            D = q.real(QStringLiteral("deviation"));
            targetId = int(q.integer(QStringLiteral("id")));
            targetTitle = q.text(QStringLiteral("title"));
            App->Log(QStringLiteral("insertTracksAbove: ... и конец вот он: ") + dateTimeText(*T - kSecond) + QLatin1Char(' ') +
                     targetTitle);
        }
    }
    if (!T) {
        App->Log(QStringLiteral("insertTracksAbove: imm ret, not found startdatetime or senderId=") + QString::number(targetId));
        return 0;
    }
    double t = *T;

    // Correct T against the rows around the target.
    double P = now;
    double extra = 0;
    const QVector<TPlaylistRow> near = around(t - zsys::kHour, t + zsys::kHour, targetId);
    int targetIdx = -1;
    for (int i = 0; i < near.size(); ++i)
        if (near[i].id == targetId)
            targetIdx = i;
    if (near.isEmpty()) {
        t = now + kSecond;
        App->Log(QStringLiteral("insertTrackAbove: поменяли постановку на ") + dateTimeText(t) + QStringLiteral(" т.к. нет ничего"));
    } else if (targetIdx < 0) {
        App->Log(QStringLiteral("insertTrackAbove: imm ret в сэмпле эфира не нашли наш трек!"));
        return 0;
    } else if (targetIdx == 0) {
        // Nothing else lies in the hour before the target, so there is no end time to line up with
        // and the new rows go five seconds ahead of it.
        t -= 5 * kSecond;
        App->Log(QStringLiteral("insertTrackAbove: поменяли постановку на ") + dateTimeText(t) +
                 QStringLiteral(" так как это оказался первый трек выборки ") + dateTimeText(P) + QLatin1Char(' ') + targetTitle);
    } else {
        const TPlaylistRow& prev = near[targetIdx - 1];
        // A line-in or a row with zero volume is not used for the correction; t then stays at the
        // target's own start.
        if (!prev.isLineIn() && prev.volume > 0) {
            P = prev.startdatetime;
            const double E = P + prev.playable();
            if (std::abs(t - E) > kSecond) {
                // Closes a gap, or moves a free target behind a row that overruns it. With the
                // previous row ending at 12:03:20 and the target at 12:05:00, t becomes 12:03:20
                // and extra is -100 seconds. A fixed target that starts before that end keeps its
                // time.
                if (D >= 1 || E < t) {
                    extra = E - t;
                    t = E;
                    App->Log(QStringLiteral("insertTrackAbove: поменяли постановку на ") + dateTimeText(t) +
                             QStringLiteral(" из времени и длительности трека ") + dateTimeText(P) + QLatin1Char(' ') +
                             prev.title + QStringLiteral(", extraShiftOfWrongTime=") + num(extra * 86400));
                } else {
                    App->Log(QStringLiteral("insertTrackAbove: не меняли постановку ") + dateTimeText(t) +
                             QStringLiteral(", т.к. срочный трек оборвет предыдущий"));
                }
            }
        }
    }
    // The unit is days, so a start up to a day behind now is left alone; only an older one is
    // moved to a second from now.
    if (t < now - 1) {
        t = now + kSecond;
        App->Log(QStringLiteral("insertTrackAbove: поменяли постановку на ") + dateTimeText(t) + QStringLiteral(" т.к. в прошлом"));
    }

    // The block limit: nothing may be pushed past the next fixed or marker row.
    double B = now + 10;
    {
        auto q = db.query(QStringLiteral("select startdatetime from playlist where startdatetime>=:T and (type<=0 or deviation<1) "
                                         "order by startdatetime limit 1"));
        q.bind(QStringLiteral(":T"), t);
        if (q.next())
            B = zsys::sqlDays(q.value(0));
    }
    App->Log(QStringLiteral("insertTrackAbove: до куда можно вставлять? От ") + dateTimeText(P) + QStringLiteral(" нашли блок в ") +
             dateTimeText(B));

    // Length of the copy.
    double Z = 0;
    for (const TPlaylistRow& s : sources)
        Z += s.playable();
    const bool single = sources.size() == 1;
    const bool singleSpecial = single && sources[0].isSpecial();
    const bool singleLineIn = single && sources[0].isLineIn();
    if (singleSpecial || singleLineIn) {
        // A single special or line-in row is booked as one second, whatever its stored length. If
        // the limit has already been reached it goes ten seconds before it, and the fit test below
        // lets it through.
        Z = kSecond;
        if (B <= t)
            t = B - 10 * kSecond;
    }

    // Room search: rows before the target that may give way.
    if (core_.playedOnce && B >= t && B < t + Z / 2 && Z > 60 * kSecond && !append) {
        // Reached when less than half of the new length fits and that length is over a minute. For
        // 240 seconds of tracks a block 100 seconds ahead starts the search, while one 150 seconds
        // ahead is accepted with the overrun.
        App->Log(QStringLiteral("insertTrackAbove: новые треки НЕ помещаются на ") + dateTimeText(t) + QLatin1Char(' ') +
                 targetTitle + QStringLiteral(" (solidDateTime=") + dateTimeText(B) + QStringLiteral(")"));
        if (!singleLineIn && targetIdx > 0) {
            // Walks back until the new rows fit. For 240 seconds before a block at 12:10:00, a row
            // at 12:07:00 gives 12:07:01, which is too late; the one at 12:03:00 gives 12:03:01,
            // which fits. Only t moves: the rows passed over are not deleted here.
            for (int k = targetIdx - 1; k >= 0; --k) {
                const TPlaylistRow& r = near[k];
                if (!isAdOrProgramme(r) && !isBlockTag(r) && r.onAir == 0 && !r.isAired()) {
                    t = std::max(r.startdatetime, now) + kSecond;
                    App->Log(QStringLiteral("insertTrackAbove: выщелкиваем предыдущий? наверное, fits?") + flag(B > t + Z) +
                             QStringLiteral(", copying2datetime:=") + dateTimeText(t));
                    if (B > t + Z)
                        break;
                } else {
                    // An advert, a programme, a block tag or a row on air or already aired does
                    // not give way, so the new rows go behind its end, whether they fit or not.
                    t = r.startdatetime + r.playable();
                    App->Log(QStringLiteral("insertTrackAbove: выщелкиваем предыдущий? НЕТ. Но fits=") + flag(B > t + Z) +
                             QStringLiteral(", а copying2datetime:=") + dateTimeText(t));
                    break;
                }
            }
        }
    }

    // Two free seconds are enough here, not the full length, so the new rows may run over the
    // limit.
    const bool fits = singleSpecial || singleLineIn || B > t + 2 * kSecond;
    App->Log(QStringLiteral("insertTrackAbove: помещается??") + flag(fits) + QStringLiteral(" cuz copying2datetime=") +
             dateTimeText(t) + QStringLiteral(" vs solidDateTime=") + dateTimeText(B) +
             (singleSpecial ? QStringLiteral(" isSilence") : QString()) + QLatin1Char(' ') + targetTitle);
    if (!fits) {
        // Set before the call to sanitizePlaylist, and left in the keeper even when that call does
        // not happen.
        core_.keeper().lastStartdatetimeSanitized = t + kSecond;
        App->Log(QStringLiteral("insertTrackAbove: imm ret cuz новые треки совсем не помещаются (") + dateTimeText(t + Z) +
                 QStringLiteral(" vs ") + dateTimeText(B) +
                 QStringLiteral("). call Sanitize, change lastStartdatetimeSanitized=") +
                 dateTimeText(core_.keeper().lastStartdatetimeSanitized));
        // The robot has nobody to tell, so the keeper is asked to look at the stretch; an operator
        // gets a message instead.
        if (fromRobot) {
            if (!App->Ini->readBool(QStringLiteral("debug"), QStringLiteral("noSanitize"), false))
                core_.sanitizePlaylist(false);
        } else {
            QString toast = QStringLiteral("Нет места до блока в ") + dateTimeText(B);
            if (B - t > 5 * kSecond)
                toast += QStringLiteral("<br>Можно меньше ") + timeText(B - t);
            core_.ui_.mytoast(toast + QStringLiteral("<br>Нажмите Ctrl+T, чтобы снять время блока"));
        }
        return 0;
    }

    // Shift, inserts and the cut's deletes go in together or not at all.
    qint64 lastId = 0;
    try {
        zsys::SqlTransaction tr(db);
        // No length means no shift, as when none of the ids had a row.
        if (Z > 0) {
            auto up = db.query(QStringLiteral(
                "update playlist set startdatetime=startdatetime+:COPYINGDURATION where (startdatetime>:P or id=:ID) and "
                "startdatetime<=:B and onAir=0 and type>0 and deviation>=1"));
            // The correction is part of the shift. In the example of 12:03:20 and -100 seconds,
            // 180 seconds of new tracks move the target by 80, from 12:05:00 to 12:06:20, exactly
            // behind them.
            up.bind(QStringLiteral(":COPYINGDURATION"), Z + extra);
            // The extra second keeps the previous row itself out of the shift. The target is
            // matched by id as well, since it may start within that second.
            up.bind(QStringLiteral(":P"), P + kSecond);
            up.bind(QStringLiteral(":ID"), targetId);
            up.bind(QStringLiteral(":B"), B);
            up.exec();
        }
        // A tenth of a second early, because rows with equal starts are sorted by id and a new
        // row, usually with the higher id, would land behind one that stayed at t.
        double S = t - 0.1 * kSecond;
        for (const TPlaylistRow& s : sources) {
            if (append)
                App->Log(QStringLiteral("insertTrackAbove: ставим новый трек в конец на ") + dateTimeText(t));
            lastId = copyRow(sourceTable, kPlaylist, s, S, fromRobot, isCut);
            if (append)
                App->Log(QStringLiteral("insertTrackAbove: САМОПРОВЕРКА: в конец поставили ") + dateTimeText(S) +
                         QLatin1Char(' ') + s.title);
            // The copies are laid end to end by playable length, so each one starts where the one
            // before it finishes.
            S += s.playable();
        }
        tr.commit();
    } catch (const zsys::SqlError& e) {
        // The transaction object has already been unwound without a commit when this runs, so the
        // refresh comes after the changes are dropped.
        const QString err = QStringLiteral("Ошибка ксерокса 109. ") + e.message();
        App->Log(QStringLiteral("insertTracksAbove: ") + err);
        core_.ui_.hint(err, 3000);
        core_.refreshTracks(fromRobot ? kPlaylist : QStringLiteral("all"));
        return 0;
    }
    // Called after the transaction's scope has closed, because finish tests whether one is still
    // open.
    finish(fromRobot);
    return int(lastId);
}

// The database copies the row from its current state; from s come only the id and, for the tracks
// table, the title. A playlist copy gets deviation 1 and so starts as a free row. Its originalId
// leads back to the first source: track 57 with originalId 0 gives 57, and a copy of that copy
// still gives 57.
qint64 TPlaylistInserter::copyRow(const QString& sourceTable, const QString& targetTable, const TPlaylistRow& s,
                                  double start, bool fromRobot, bool isCut)
{
    auto& db = App->FDConnectionTracks;
    const bool toPlaylist = targetTable == kPlaylist;
    const QString common = QStringLiteral(
        "filename,coldCut,lineIn,volume,fadeInPos,fadeOutPos,bpm,scheduleId,format,priority,userId,comments,speech,"
        "voiceIdx,cutByTTS,rebuildTTS,unread,duration,talkTime,decro");
    const QString sql =
        QStringLiteral("insert into ") + targetTable + QStringLiteral(" (") + common +
        QStringLiteral(",updated,startdatetime,deviation,originalId,protected,type,title) select ") + common +
        QStringLiteral(",now(),:STARTDATETIME,") +
        (toPlaylist ? QStringLiteral("1,case when originalId=0 then id else originalId end,:PROTECTED,type,title")
                    : QStringLiteral("deviation,originalId,protected,:TYPE,:TITLE")) +
        QStringLiteral(" from ") + sourceTable + QStringLiteral(" where id=:ID");
    auto ins = db.query(sql);
    ins.bind(QStringLiteral(":STARTDATETIME"), start);
    if (toPlaylist) {
        ins.bind(QStringLiteral(":PROTECTED"), fromRobot ? 1 : 0);
    } else {
        // A row in the tracks table takes the type chosen in the inserter, not that of its source.
        // A moved row keeps its title; a copy is marked with the time it was made.
        ins.bind(QStringLiteral(":TYPE"), currentType);
        ins.bind(QStringLiteral(":TITLE"), isCut ? s.title
                                                 : s.title + QStringLiteral(" (копия от ") +
                                                       Clock::now().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) +
                                                       QStringLiteral(")"));
    }
    ins.bind(QStringLiteral(":ID"), s.id);
    ins.exec();
    // Has to be read before the next insert on this connection replaces it.
    const qint64 id = db.lastInsertRowId();
    if (isCut) {
        // A row with protected 2 or 10 survives a cut, so for such a row the move ends as a copy.
        auto del = db.query(QStringLiteral("delete from ") + sourceTable +
                            QStringLiteral(" where id=:ID and protected<>2 and protected<>10"));
        del.bind(QStringLiteral(":ID"), s.id);
        del.exec();
    }
    return id;
}

int TPlaylistInserter::insertIntoTracks(const QString& sourceTable, const QVector<TPlaylistRow>& sources, bool isCut)
{
    auto& db = App->FDConnectionTracks;
    qint64 lastId = 0;
    try {
        zsys::SqlTransaction tr(db);
        // The batch is all or nothing, and each row keeps its stored start time. The robot flag
        // has no effect for this target table.
        for (const TPlaylistRow& s : sources)
            lastId = copyRow(sourceTable, kTracks, s, s.startdatetime, false, isCut);
        tr.commit();
    } catch (const zsys::SqlError& e) {
        const QString err = QStringLiteral("Ошибка ксерокса 109. ") + e.message();
        App->Log(QStringLiteral("insertTracksAbove: ") + err);
        core_.ui_.hint(err, 3000);
        return 0;
    }
    // The keeper is not called: a cut is possible only within one table, so this path does not
    // change the playlist.
    core_.refreshTracks(QStringLiteral("all"));
    return int(lastId);
}

// The refresh comes first and is narrower for the robot, which adds nothing to the tracks table.
// The keeper follows unless the debug setting turns it off.
void TPlaylistInserter::finish(bool fromRobot)
{
    core_.refreshTracks(fromRobot ? kPlaylist : QStringLiteral("all"));
    if (App->Ini->readBool(QStringLiteral("debug"), QStringLiteral("noSanitize"), false))
        return;
    // Nonzero means that no transaction is open on the connection. Inside a caller's transaction
    // the keeper is skipped, since its changes would become part of work that may yet be rolled
    // back.
    if (sqlite3_get_autocommit(App->FDConnectionTracks.handle()))
        core_.sanitizePlaylist(false);
}

// The generator picks the ids to suit amount, gap and fromTime; the insertion then works out its
// own start from the target id. The tracks are copied, so the library rows stay. With nothing to
// insert, a hint is shown in place of an error.
void TPlaylistInserter::InsertRandomTrackAbove(int amount, int id, bool fromRobot, double fromTime, double gap,
                                               double deviation)
{
    App->Log(QStringLiteral("InsertRandom TrackAbove(amount=") + QString::number(amount) + QStringLiteral(", gap=") +
             timeText(gap) + QStringLiteral(", fromTime=") + dateTimeText(fromTime) + QStringLiteral(")"));
    const QString ids = core_.generator().fillGapByTracksAndReturnIDs(amount, gap, fromTime, deviation, false);
    if (!ids.trimmed().isEmpty()) {
        insertTracksAbove(kPlaylist, kTracks, id, ids, false, fromRobot);
        return;
    }
    const QString text = QStringLiteral("Нет песен на вставку в ") + dateTimeText(fromTime);
    App->Log(text);
    core_.ui_.HintsLineShowFromAir(100, text);
}

int TPlaylistInserter::InsertRandomJingleAboveId(int thisId, const QString& format)
{
    App->Log(QStringLiteral("InsertRandomJingleAbove(thisId=") + QString::number(thisId) + QStringLiteral(",") + format +
             QStringLiteral(")"));
    // The target row's start weighs recently played jingles.
    const auto target = rowById(kPlaylist, thisId);
    auto& gen = core_.generator();
    // Fills the list that jingleWinners returns, so it must run first. If the target row is gone,
    // the present time stands in for its start.
    gen.fillJingleWinners(-1, target ? target->startdatetime : Clock::nowDays(), 0, false, QString(), format);
    const auto winners = gen.jingleWinners();
    if (winners.empty())
        return 0;
    // Takes the first winner and goes in as the robot, so a lack of room brings no message to the
    // operator and the copy gets protected 1.
    return insertTracksAbove(kPlaylist, kTracks, thisId, QString::number(winners.front()), false, true);
}

// Answers whether a drop at this place is allowed, and changes nothing. False is a refusal;
// doubtful cases such as a missing target or a malformed id list pass with true, and
// insertTracksAbove deals with them itself.
bool TPlaylistInserter::checkInsertPosition(const QString& targetTable, const QString& sourceTable, int rowNumber,
                                            int targetId, const QString& sourceIds, bool isCut)
{
    // Cutting and pasting within the tracks table is refused, and so is carrying playlist rows
    // over to it. Other drops on that table pass without a look at the row under them.
    if (targetTable == sourceTable && targetTable == kTracks && isCut)
        return false;
    if (targetTable != sourceTable && sourceTable == kPlaylist)
        return false;
    if (targetTable != kPlaylist)
        return true;

    std::optional<TPlaylistRow> target;
    if (targetId >= 1) {
        target = rowById(kPlaylist, targetId);
    } else {
        auto q = App->FDConnectionTracks.query(QStringLiteral("select * from playlist order by startdatetime,id limit :N"));
        // SQLite takes a negative limit as no limit at all, so the number is held at zero or
        // above.
        q.bind(QStringLiteral(":N"), std::max(rowNumber, 0));
        int n = 0;
        while (q.next()) {
            target = TPlaylistRow::read(q);
            ++n;
        }
        // Without an id the target is the row at that position, the last one read. Position 5 in a
        // list of 3 lies behind the end, so there is no target and the drop is allowed.
        if (n < rowNumber)
            target.reset();
    }
    if (!target)
        return true;
    // Rows that have aired or started over 30 seconds ago accept nothing above them.
    if (target->startdatetime < Clock::nowDays() - 30 * kSecond || target->isAired())
        return false;

    const auto ids = strictIds(sourceIds);
    // Only a drop onto an advert or a closing tag can land inside a block, so other targets need
    // no look at the neighbours.
    if (!ids || ids->isEmpty() || target->id <= 0 || !(target->type == 3 || target->format == kAdCloser))
        return true;
    const QVector<TPlaylistRow> near =
        around(target->startdatetime - 600 * kSecond, target->startdatetime + 600 * kSecond, target->id);
    int idx = -1;
    for (int i = 0; i < near.size(); ++i)
        if (near[i].id == target->id)
            idx = i;
    // The row before decides: an opener or an advert there means that the block has already begun.
    // The first advert after an opener counts as inside, and so does the closing tag after the
    // last advert.
    if (idx <= 0 || !(near[idx - 1].type == 3 || near[idx - 1].format == kAdOpener))
        return true;
    // Inside an advert block: only adverts, programmes and the block's own tags.
    for (qint64 id : *ids)
        if (auto s = rowById(sourceTable == kTracks ? kTracks : kPlaylist, id))
            if (!isAdOrProgramme(*s) && !isBlockTag(*s))
                return false;
    // Ids without a row in the source table did not count against the drop; the insertion skips
    // them too.
    return true;
}
