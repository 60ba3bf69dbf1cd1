/*
 * Edits the airing rules of one schedule, linked either from a tracks or playlist row or, for a
 * format tag, from a settings key. fillData or openOrCreateSchedule4format picks the schedule, and
 * updateStartdatetimes loads its rules into the list, the cell index and the totals together. The
 * toggles and moves write to the database at once but leave those loaded copies as they were, so a
 * caller has to reload with refressh afterwards. clearRules, unlinkSchedule and applyTemplate
 * reload by themselves. refressh also compares scheduleID with originalScheduleId to find out
 * whether a link appeared or went.
 */
#include "programming/logic/TrackScheduleWindow_logic.h"

#include "core/AppUnit.h"
#include "platform/sys/Clock.h"
#include "programme/GeneratorTime.h"
#include "programme/ScheduleStore.h"
#include "programme/TrackRowTables.h"

#include <algorithm>
#include <cmath>

namespace {

const QString kSchedule = QStringLiteral("schedule");

// Stands in for a missing listener: the constructor and setNotice both replace null with it, so
// notice() can call through notice_ without a check.
TScheduleLinkNotice& noNotice()
{
    static TScheduleLinkNotice n;
    return n;
}

using zprog::rowTable;

bool validTag(const QString& tag)
{
    static const QString bad = QStringLiteral("=[]\r\n");
    // Only this test trims; a tag that passes goes into the settings key with its spaces kept.
    if (tag.trimmed().isEmpty())
        return false;
    for (QChar c : bad)
        if (tag.contains(c))
            return false;
    return true;
}

int createSchedule(const QString& title)
{
    auto q = App->FDConnectionSchedule.query(QStringLiteral("insert into schedules (title) values (:TITLE)"));
    q.bind(QStringLiteral(":TITLE"), title);
    q.exec();
    // The id is the connection's last insert, so no other insert may run on it between exec and
    // this read.
    return static_cast<int>(App->FDConnectionSchedule.lastInsertRowId());
}

}  // namespace

const QString TTrackScheduleLogic::kMenuTemplates[4][2] = {
    {QStringLiteral("Часовой"), QStringLiteral("ЧАС")},
    {QStringLiteral("Рекламный блок (открывашка)"), QStringLiteral("РЕК")},
    {QStringLiteral("Каждый час в 1 блоке"), QStringLiteral("каждый час 1 блок")},
    {QStringLiteral("Шахматка час/день"), QStringLiteral("шахматка")},
};

TTrackScheduleLogic::TTrackScheduleLogic(TScheduleLinkNotice* notice) : notice_(notice ? notice : &noNotice())
{
    // Column 1 is yesterday and column 2 today. With now at 45000.75, leftDay is 44998.75 and
    // column 2 gives floor(45000.75) = 45000.
    leftDay = zsys::Clock::nowDays() - 2;
}

void TTrackScheduleLogic::setNotice(TScheduleLinkNotice* notice) { notice_ = notice ? notice : &noNotice(); }

void TTrackScheduleLogic::fillData(int id, const QString& table)
{
    ID = id;
    // The name is joined into the SQL text below, so it has to come out of rowTable and not
    // straight from the caller. When it is empty the row is not read, and scheduleID, title and
    // format stay as they were.
    tablename = rowTable(table);
    if (!tablename.isEmpty()) {
        format.clear();
        auto q = App->FDConnectionTracks.query(QStringLiteral("select title, scheduleId from ") + tablename +
                                               QStringLiteral(" where id=:ID"));
        q.bind(QStringLiteral(":ID"), ID);
        const bool found = q.next();
        const QString rowTitle = found ? q.value(0).toString() : QString();
        title = tablename == QLatin1String("playlist") ? QStringLiteral("ЭФИРНЫЙ ТРЕК: ") + rowTitle : rowTitle;
        scheduleID = found ? q.value(1).toInt() : 0;
        // The baseline for refressh: a link counts as changed only against the value loaded here.
        originalScheduleId = scheduleID;
        App->Log(QStringLiteral("fillData: scheduleId=") + QString::number(scheduleID) + QStringLiteral(", title=") +
                 title);
    }
    caption = title;
    leftDay = zsys::Clock::nowDays() - 2;
    updateStartdatetimes();
}

bool TTrackScheduleLogic::openOrCreateSchedule4format(const QString& tag)
{
    if (!validTag(tag)) {
        App->Log(QStringLiteral("openOrCreateSchedule: недопустимый формат ") + tag);
        return false;
    }
    format = tag;
    title = QStringLiteral("Формат ") + tag;
    const QString key = QStringLiteral("format") + tag;
    // A missing key reads as -1; zero and negative values are also taken as no schedule and lead
    // to a new one.
    scheduleID = App->Ini->readInteger(kSchedule, key, -1);
    if (scheduleID > 0) {
        App->Log(QStringLiteral("openOrCreateSchedule: scheduleId:=") + QString::number(scheduleID));
    } else {
        App->Log(QStringLiteral("openOrCreateSchedule: нет расписания, создадим. title=") + title);
        scheduleID = createSchedule(title);
        App->Ini->writeInteger(kSchedule, key, scheduleID);
        App->Log(QStringLiteral("openOrCreateSchedule: новый scheduleId:=") + QString::number(scheduleID));
    }
    // The tag's link as the main window knows it now.
    originalScheduleId = scheduleID;
    // With no table the row query is skipped, so the scheduleID, title and format set above
    // survive, and only the caption, leftDay and the rules are renewed.
    fillData(-1, QString());
    return true;
}

void TTrackScheduleLogic::checkOrCreateSchedule4track()
{
    // A tag has no row to update, so nothing is created for it here. After unlinkSchedule on a
    // tag, toggleAt therefore finds scheduleID still 0 and stops until the tag is opened again.
    if (scheduleID != 0 || tablename.isEmpty())
        return;
    scheduleID = createSchedule(title);
    auto q = App->FDConnectionTracks.query(QStringLiteral("update ") + tablename +
                                           QStringLiteral(" set scheduleId=:SCHEDULEID where id=:ID"));
    q.bind(QStringLiteral(":SCHEDULEID"), scheduleID);
    q.bind(QStringLiteral(":ID"), ID);
    q.exec();
}

void TTrackScheduleLogic::updateStartdatetimes()
{
    startdatetimes.clear();
    ruleLines.clear();
    ruleChecked.clear();
    // With scheduleID 0 the second condition keeps out rules stored with scheduleId 0, so the
    // lists come back empty. Ordering by id as well gives rules with the same start a fixed place
    // in the list.
    auto q = App->FDConnectionSchedule.query(
        QStringLiteral("select id, startdatetime, repeatMinutes, RepeatCount, Active from sheduler_rulez "
                       "where scheduleId=:SCHEDULEID and scheduleId>0 order by startdatetime, id"));
    q.bind(QStringLiteral(":SCHEDULEID"), scheduleID);
    while (q.next()) {
        TRuleEntry e;
        e.id = q.value(0).toLongLong();
        e.startdatetime = zsys::sqlDays(q.value(1));
        e.repeatMinutes = q.value(2).toInt();
        e.RepeatCount = q.value(3).toInt();
        // Clamped before narrowing: 300 becomes 127, where a plain cast to eight bits would give
        // 44.
        e.active = static_cast<qint8>(std::clamp<qint64>(q.value(4).toLongLong(), -128, 127));
        startdatetimes.push_back(e);
        ruleLines << zsched::ruleLine(e);
        ruleChecked << e.airs();
    }
    cells.build(startdatetimes);
    // The cached day counts were worked out from the previous rules and must go whenever
    // startdatetimes is refilled.
    dayAirings_.clear();
    totals = zsched::totalsOf(startdatetimes);
    totalsCaption = totals.caption();
}

qint64 TTrackScheduleLogic::dayOfCol(int ACol) const { return static_cast<qint64>(std::floor(ACol + leftDay)); }

// Row 0 is not a minute, hence the minus one: row 1 is minute 0 and row 1440 is minute 1439, the
// last of the day.
qint64 TTrackScheduleLogic::cellKey(int ACol, int ARow) const { return zsched::minuteKey(dayOfCol(ACol), ARow - 1); }

int TTrackScheduleLogic::getActiveByCell(int ACol, int ARow) const
{
    return cells.state(cellKey(ACol, ARow));
}

int TTrackScheduleLogic::getActiveByCol(int ACol) const
{
    const qint64 day = dayOfCol(ACol);
    // The cache is keyed by day and not by column, so its answers stay right when leftDay moves
    // the columns.
    auto it = dayAirings_.constFind(day);
    if (it == dayAirings_.cend())
        it = dayAirings_.insert(day, zsched::airingsOnDay(startdatetimes, day));
    return *it;
}

void TTrackScheduleLogic::toggleCell(int ACol, int ARow, int casse, double newStartdatetime)
{
    toggleAt(newStartdatetime == 0 ? cellKey(ACol, ARow) : zsched::nearestKey(newStartdatetime), casse);
}

void TTrackScheduleLogic::toggleAt(qint64 key, int casse)
{
    // Clearing where no schedule exists has nothing to clear: no schedule is made for it.
    if (casse == kClear && scheduleID <= 0)
        return;
    checkOrCreateSchedule4track();
    if (scheduleID <= 0)
        return;
    // Asks by schedule and minute instead of searching startdatetimes, which may be stale after an
    // earlier write.
    const QVector<zsched::RuleRow> found = zsched::rulesAt(scheduleID, key);
    if (!found.isEmpty()) {
        const int active = found.first().active;
        // A flip turns 1 into 0 and every other value, such as 0 or -1, into 1.
        const int next = casse == kClear ? 0 : casse == kSet ? 1 : (active == 1 ? 0 : 1);
        auto u = App->FDConnectionSchedule.query(
            QStringLiteral("update sheduler_rulez set Active=:ACTIVE, startdatetime=:STARTDATETIME where id=:ID"));
        u.bind(QStringLiteral(":ACTIVE"), next);
        // The start is rewritten too, which puts the rule exactly on the key's minute.
        u.bind(QStringLiteral(":STARTDATETIME"), zsched::startOfKey(key));
        u.bind(QStringLiteral(":ID"), found.first().id);
        u.exec();
        return;
    }
    if (casse == kClear)
        return;
    // No rule stands at this minute, so setting and flipping both come down to adding one.
    zsched::insertRule(App->FDConnectionSchedule, scheduleID, zsched::RuleSpec{key, 0, 0, 1});
}

void TTrackScheduleLogic::toggleRule(int index)
{
    if (index < 0 || index >= startdatetimes.size())
        return;
    // The flip works on the stored value, not on the loaded one, so a stale list cannot write back
    // an old state. The scheduleId condition keeps the write inside the open schedule.
    auto u = App->FDConnectionSchedule.query(QStringLiteral(
        "update sheduler_rulez set Active=case when Active=1 then 0 else 1 end where id=:ID and scheduleId=:SCHEDULEID"));
    u.bind(QStringLiteral(":ID"), startdatetimes[index].id);
    u.bind(QStringLiteral(":SCHEDULEID"), scheduleID);
    u.exec();
}

QString TTrackScheduleLogic::moveCell(int colFrom, int rowFrom, int colTo, int rowTo, bool doCopy)
{
    return moveAt(cellKey(colFrom, rowFrom), cellKey(colTo, rowTo), doCopy);
}

QString TTrackScheduleLogic::moveAt(qint64 fromKey, qint64 toKey, bool doCopy)
{
    // An empty answer means there is nothing to report, which covers a cell dropped on itself and
    // an editor without a schedule.
    if (scheduleID <= 0 || fromKey == toKey)
        return {};
    for (const zsched::RuleRow& r : zsched::rulesAt(scheduleID, toKey))
        if (r.active != 0)
            return QStringLiteral("Ошибка. На ") + gentime::dateTimeText(zsched::startOfKey(toKey)) +
                   QStringLiteral(" уже назначен другой выход");
    // Only inactive rules stand at the target: they give way.
    zsched::moveRules(scheduleID, fromKey, toKey, doCopy);
    return {};
}

// Leaves the loaded rules untouched; both callers run refressh afterwards.
void TTrackScheduleLogic::deleteRules()
{
    if (scheduleID <= 0)
        return;
    auto q = App->FDConnectionSchedule.query(QStringLiteral("delete from sheduler_rulez where scheduleId=:SCHEDULEID"));
    q.bind(QStringLiteral(":SCHEDULEID"), scheduleID);
    q.exec();
}

void TTrackScheduleLogic::clearRules()
{
    deleteRules();
    refressh(false);
}

void TTrackScheduleLogic::unlinkSchedule()
{
    if (!tablename.isEmpty()) {
        auto q = App->FDConnectionTracks.query(QStringLiteral("update ") + tablename +
                                               QStringLiteral(" set scheduleId=0 where id=:ID"));
        q.bind(QStringLiteral(":ID"), ID);
        q.exec();
    } else if (!format.isEmpty()) {
        // A tag has no row: its settings key is its link. Without it the generator places nothing for
        // the tag, and the next opening of the tag starts a new, empty schedule.
        App->Ini->deleteKey(kSchedule, QStringLiteral("format") + format);
    }
    // Zeroed before refressh, which sees, say, 7 in originalScheduleId against 0 here and reports
    // the link as gone.
    scheduleID = 0;
    refressh(false);
}

void TTrackScheduleLogic::applyTemplate(const QString& preset, bool replaceOld)
{
    App->Log(QStringLiteral("TrackScheduleWindowForm.N1Click: scheduleId=") + QString::number(scheduleID));
    // Old rules go before the preset is applied, since deleting by scheduleId afterwards would
    // take the new ones too. Without replaceOld the preset is applied with the old rules still in
    // place.
    if (scheduleID > 0 && replaceOld)
        deleteRules();
    checkOrCreateSchedule4track();
    if (scheduleID > 0)
        zsched::createScheduleFor(preset, scheduleID);
    refressh(false);
}

void TTrackScheduleLogic::refressh(bool withPlaylist)
{
    updateStartdatetimes();
    caption = title + QStringLiteral(", сохранено");
    bool linkChanged = false;
    // The baseline moves along with the link, so going from 0 to 7 is reported once and the next
    // refressh finds no change.
    if (scheduleID >= 1 && originalScheduleId == 0) {
        originalScheduleId = scheduleID;
        linkChanged = true;
    } else if (scheduleID == 0 && originalScheduleId > 0) {
        originalScheduleId = 0;
        linkChanged = true;
    }
    notice(linkChanged, withPlaylist);
}

void TTrackScheduleLogic::notice(bool linkChanged, bool withPlaylist)
{
    if (!linkChanged && !withPlaylist)
        return;
    // A row's table takes precedence, and one call answers both flags. For a tag, a changed link
    // is announced as such; if only withPlaylist is set, the playlist is refreshed instead.
    if (!tablename.isEmpty())
        notice_->refreshTracks(tablename);
    else if (linkChanged && !format.isEmpty())
        notice_->formatScheduleChanged(format, scheduleID);
    else if (withPlaylist)
        notice_->refreshTracks(QStringLiteral("playlist"));
}
