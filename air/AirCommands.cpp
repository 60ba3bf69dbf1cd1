/*
 * Turns the operator's clicks and keys into changes of playlist rows, settings and core calls.
 * Library tracks and the silence track go in above a target row, after checkInsertPosition has
 * agreed; the id that insertTracksAbove returns decides whether a start follows. Such a start runs
 * 250 ms later through the scheduler and checks its row again first. The hour-fill mode lives in
 * the ini file, is read back from there and is copied into the core's display for showing.
 * Scheduled steps capture this object and their tickets are not kept, so it must outlive them.
 */
#include "air/AirCommands.h"

#include "core/AppUnit.h"
#include "air/MainActivityCore.h"

#include <QStringList>

namespace {

const QString kPlaylist = QStringLiteral("playlist");
const QString kTracks = QStringLiteral("tracks");
// Written as the title of the inserted playlist row; the silence track in the library keeps its
// own title.
const QString kStopMarker = QStringLiteral("ОСТАНОВКА ЭФИРА");
const QString kBedFormat = QStringLiteral("ПОД");
constexpr int kNoticeMs = 2500;
// Fill modes from here up mean beds: the mode is this number plus the bed's track id, so bed 37 is
// mode 137, and 100 itself is beds in general.
constexpr int kBedTag = 100;

// A visible row that is still there (the delayed steps check their row again).
bool rowIsThere(int id)
{
    if (id <= 0)
        return false;
    // The hidden filter matters: a row that was stepped aside during the delay still exists in the
    // table but must not count as startable.
    auto q = App->FDConnectionTracks.query(QStringLiteral("select id from playlist where id=:ID and hidden=0"));
    q.bind(QStringLiteral(":ID"), id);
    return q.next();
}

}  // namespace

TAirCommands::TAirCommands(TMainActivityCore& core, IAirUi& ui, IAirEngine& engine, IStepScheduler& scheduler)
    : core_(core), ui_(ui), engine_(engine), scheduler_(scheduler)
{
}

// Returns 0 when nothing follows; the callers pass that 0 on as their insert target. If several
// rows carry onAir=1, the latest start counts, and equal starts are ordered by id, so the answer
// is stable.
int TAirCommands::rowAfterAir()
{
    // The row after the one on air; with nothing on air, the first row still to come.
    auto q = App->FDConnectionTracks.query(QStringLiteral(
        "select id from playlist where hidden=0 and startdatetime>coalesce((select startdatetime from playlist where "
        "onAir=1 order by startdatetime desc limit 1),now()) order by startdatetime,id limit 1"));
    return q.next() ? int(q.integer(QStringLiteral("id"))) : 0;
}

void TAirCommands::startLater(int rowId, const char* who)
{
    // The closure gets its own string, so it does not depend on the caller's pointer when it runs
    // later.
    const QString name = QString::fromLatin1(who);
    // Errors are caught and logged inside the step, because the method that scheduled it has long
    // returned and cannot handle them.
    scheduler_.after(250, [this, rowId, name] {
        try {
            // The new row itself: an older copy of the same track must not start in its place.
            if (!rowIsThere(rowId)) {
                App->Log(name + QStringLiteral(": строка ") + QString::number(rowId) + QStringLiteral(" пропала, не запускаем"));
                return;
            }
            // This call takes no row id: rowId decides whether to make it, not which row it
            // starts.
            core_.PLAYNEXT1Click();
        } catch (const std::exception& e) {
            App->Log(name + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        }
    });
}

// The grid decides the meaning. From the library, the chosen tracks are inserted before the row
// that follows the air. From the playlist nothing is inserted: the rows standing between the air
// and the current row are hidden, so that row comes next.
void TAirCommands::B1Click(const QString& tablename, int selectedCount, const QList<int>& selectedIds, int libraryCurrentId)
{
    auto& db = App->FDConnectionTracks;
    if (tablename != kPlaylist) {
        ui_.VK_F2proc(false, true);
        const int target = rowAfterAir();
        ui_.locatePlaylistRow(target, false);
        App->Log(QStringLiteral("B1Click: len(selected)=") + QString::number(selectedCount));
        QStringList parts;
        // Ids of zero or below are dropped, and the library's current row stands in only if
        // nothing is left: {12, 0, 7} gives "12,7", while an empty selection with current row 5
        // gives "5".
        for (int id : selectedIds)
            if (id > 0)
                parts << QString::number(id);
        if (parts.isEmpty() && libraryCurrentId > 0)
            parts << QString::number(libraryCurrentId);
        const QString ids = parts.join(QLatin1Char(','));
        App->Log(QStringLiteral("B1Click ids=") + ids);
        // The empty test comes first, so the position check and the insert never receive an empty
        // list.
        if (ids.isEmpty() || !core_.checkInsertPosition(kPlaylist, kTracks, 0, target, ids, false)) {
            ui_.hint(QStringLiteral("Сюда нельзя вставлять!"), kNoticeMs);
            return;
        }
        core_.insertTracksAbove(kPlaylist, kTracks, target, ids, false, false);
        ui_.VK_F2proc(false, true);
        return;
    }

    // The row's own start is the upper bound of the update below, so without a current row there
    // is nothing to compare with.
    const int id = ui_.playlistCurrentId();
    if (id <= 0)
        return;
    // The rows between the row on air and this one step aside; a protected row stays.
    auto hide = db.query(QStringLiteral(
        "update playlist set hidden=1, startdatetime=now() where hidden=0 and onAir=0 and protected<>2 and "
        "protected<>10 and startdatetime>(select startdatetime from playlist where onAir=1 order by startdatetime "
        "desc limit 1) and startdatetime<(select startdatetime from playlist where id=:ID)"));
    // Both bounds are strict, so the air row and the chosen row are untouched: with air at 12:00
    // and the choice at 12:09, rows at 12:03 and 12:06 are hidden. With nothing on air the inner
    // select yields NULL, the comparison matches no row and nothing is hidden.
    hide.bind(QStringLiteral(":ID"), id);
    hide.exec();
    // The chosen row may itself have been hidden, so it is shown explicitly.
    auto show = db.query(QStringLiteral("update playlist set hidden=0 where id=:ID"));
    show.bind(QStringLiteral(":ID"), id);
    show.exec();
    ui_.blinkCurrentRow(tablename, false);
    scheduler_.after(500, [this] {
        try {
            core_.sanitizePlaylist(true);
        } catch (const std::exception& e) {
            App->Log(QStringLiteral("B1Click: ") + QString::fromUtf8(e.what()));
        }
    });
}

// In the playlist the current row goes straight to the transport. From the library one track, the
// current row and not the selection, is inserted after the air and then started with a delay.
void TAirCommands::B2Click(const QString& tablename, int libraryCurrentId)
{
    if (tablename == kPlaylist) {
        core_.PlayButtonClick(ui_.playlistCurrentId(), true);
        return;
    }
    ui_.VK_F2proc(false, true);
    const int target = rowAfterAir();
    ui_.locatePlaylistRow(target, false);
    const QString ids = libraryCurrentId > 0 ? QString::number(libraryCurrentId) : QString();
    if (ids.isEmpty() || !core_.checkInsertPosition(kPlaylist, kTracks, 0, target, ids, false)) {
        ui_.hint(QStringLiteral("Сюда нельзя вставлять."), kNoticeMs);
        return;
    }
    const int newId = core_.insertTracksAbove(kPlaylist, kTracks, target, ids, false, false);
    ui_.blinkCurrentRow(tablename, false);
    // An id of zero or below means no new row; starting anyway would put some other row on air.
    if (newId <= 0) {
        App->Log(QStringLiteral("B2Click: трек не вставлен, не запускаем"));
        return;
    }
    startLater(newId, "B2Click");
}

// The "now" stops ask first and end here without touching the playlist. The other items find the
// row after their base row and put the silence track above it. A plain "after" pause needs no more
// than that insert; a pause "now" also starts the new row, and a stop "after" retitles it.
void TAirCommands::N4Click(StopItem item)
{
    using S = StopItem;
    if (item == S::StopNowAir || item == S::StopNowRow) {
        QString q = QStringLiteral("Прервать эфир и остановить всю автоматику?");
        if (App->Ini->readBool(QStringLiteral("ui"), QStringLiteral("autoAutopilot"), true))
            q += QStringLiteral("\r\n\r\nЕсли все уйдут, эфир аварийно перезапустится через полчаса");
        if (ui_.askYesNo(q))
            core_.stopEntireAir(0);
        return;
    }
    auto& db = App->FDConnectionTracks;
    // Silence is recognised by type 5 with zero volume, not by title; the lowest id wins if there
    // are several.
    const int silenceId =
        db.scalar(QStringLiteral("select id from tracks where hidden=0 and type=5 and volume=0 order by id limit 1"), 0)
            .toInt();
    const bool fromAir = item == S::PauseAfterAir || item == S::PauseNowAir || item == S::StopAfterAir;
    const bool pauseNow = item == S::PauseNowAir || item == S::PauseNowRow;
    const bool stopAfter = item == S::StopAfterAir || item == S::StopAfterRow;

    // Hidden rows are skipped: a row stepped aside keeps a start of "now", after the row on air.
    auto next = db.query(
        QStringLiteral("select id,type,volume,format from playlist where hidden=0 and startdatetime>(select "
                       "startdatetime from playlist where ") +
        (fromAir ? QStringLiteral("onAir=1 order by startdatetime desc limit 1") : QStringLiteral("id=:ID")) +
        QStringLiteral(") order by startdatetime,id limit 1"));
    // The :ID placeholder is in the query text for the row items alone, so the bind depends on the
    // same condition.
    if (!fromAir)
        next.bind(QStringLiteral(":ID"), ui_.playlistCurrentId());
    // Empty when the base row is the last one, and also when there is no base row, since a
    // comparison with NULL matches nothing.
    if (!next.next()) {
        ui_.hint(QStringLiteral("Ошибка программы, не найден эфирный трек"), kNoticeMs);
        return;
    }
    if (silenceId <= 0) {
        ui_.hint(QStringLiteral("Спецтрек ТИШИНА не найден. Создайте спецтрек!"), kNoticeMs);
        return;
    }
    const int nextId = int(next.integer(QStringLiteral("id")));
    // A bed counts as silence whatever its volume: type 5 at volume 0.8 qualifies with the bed
    // format and does not with another one.
    const bool alreadySilence = next.integer(QStringLiteral("type")) == 5 &&
                                (next.real(QStringLiteral("volume")) == 0 || next.text(QStringLiteral("format")) == kBedFormat);
    // A second silence is not stacked before the first; a pause "now" simply moves on to the one
    // already waiting.
    if (alreadySilence) {
        if (pauseNow)
            core_.PLAYNEXT1Click();
        else
            ui_.hint(QStringLiteral("Там уже стоит ТИШИНА"), kNoticeMs);
        return;
    }
    const QString ids = QString::number(silenceId);
    if (!core_.checkInsertPosition(kPlaylist, kTracks, 0, nextId, ids, false)) {
        ui_.hint(QStringLiteral("Сюда нельзя вставлять..."), kNoticeMs);
        return;
    }
    const int newId = core_.insertTracksAbove(kPlaylist, kTracks, nextId, ids, false, false);
    if (newId <= 0) {
        App->Log(QStringLiteral("N4Click: тишина не вставлена"));
        return;
    }
    // The title is changed in the new row by its id, then the grid is refreshed before the row is
    // located, so that the row and its new title can be shown.
    if (stopAfter) {
        auto t = db.query(QStringLiteral("update playlist set title=:T where id=:ID"));
        t.bind(QStringLiteral(":T"), kStopMarker);
        t.bind(QStringLiteral(":ID"), newId);
        t.exec();
        ui_.refreshTracks(kPlaylist);
        ui_.locatePlaylistRow(newId, false);
        ui_.blinkCurrentRow(kPlaylist, true);
    } else if (pauseNow) {
        startLater(newId, "N4Click");
    }
}

bool TAirCommands::x1Click()
{
    // A missing key reads as true, so the first call on a fresh ini file writes and returns false.
    const bool v = !App->Ini->readBool(QStringLiteral("air"), QStringLiteral("alwaysJingleSilence"), true);
    App->Ini->writeBool(QStringLiteral("air"), QStringLiteral("alwaysJingleSilence"), v);
    return v;
}

void TAirCommands::N1Click(const QString& tablename) { clearExactExit(tablename, ui_.playlistCurrentId()); }

// Shared by N1Click, with the grid's current row, and AlarmBitBtnClick, with the row of the
// pending exit. The playlist is sanitized and the row blinks even if no row was changed.
void TAirCommands::clearExactExit(const QString& tablename, int id)
{
    if (tablename != kPlaylist) {
        ui_.mytoast(QStringLiteral("Нажимайте только в плейлисте!"));
    } else if (id > 0) {
        // A row is fixed while its deviation is below a day.
        core_.shiftPlaylistTimes(id, 0, 1);
    }
    core_.sanitizePlaylist(true);
    ui_.blinkCurrentRow(tablename, false);
}

void TAirCommands::AlarmBitBtnClick()
{
    const int id = core_.alarmTrackId;
    // The stored id can outlive its row, so the row is looked up first. Hidden rows are accepted
    // here, unlike in rowIsThere.
    auto q = App->FDConnectionTracks.query(QStringLiteral("select id from playlist where id=:ID"));
    q.bind(QStringLiteral(":ID"), id);
    if (id <= 0 || !q.next())
        return;
    ui_.locatePlaylistRow(id, false);
    clearExactExit(kPlaylist, id);
}

const QVector<TAirCommands::FillItem>& TAirCommands::fillItems()
{
    // These tags are the values stored as air/clockFillBy. fillModeCaption cuts a caption at its
    // bracket, so the words before the bracket must make sense alone.
    static const QVector<FillItem> items{{1, QStringLiteral("Песни (своё вещание)")},
                                         {2, QStringLiteral("Трансляция (головной станции)")},
                                         {3, QStringLiteral("Тишина (только реклама)")},
                                         {kBedTag, QStringLiteral("Подложки (ток-шоу)")}};
    return items;
}

const QVector<TAirCommands::FillItem>& TAirCommands::fillLimitItems()
{
    static const QVector<FillItem> items{{1, QStringLiteral("На ближайший час")},
                                         {2, QStringLiteral("На 2 часа")},
                                         {3, QStringLiteral("На 3 часа")},
                                         {999, QStringLiteral("Навсегда")},
                                         {0, QStringLiteral("По расписанию")}};
    return items;
}

int TAirCommands::fillMode() const { return App->Ini->readInteger(QStringLiteral("air"), QStringLiteral("clockFillBy"), 1); }

int TAirCommands::fillLimit() const
{
    // Without a stored value the limit is 999, the tag of the "Навсегда" item.
    return App->Ini->readInteger(QStringLiteral("air"), QStringLiteral("clockFillLimit"), 999);
}

// Static, so the bed list must be handed in. An unknown mode below 100 leaves just the prefix.
QString TAirCommands::fillModeCaption(int mode, const QVector<Bed>& beds)
{
    QString text;
    for (const FillItem& it : fillItems())
        if (it.tag == mode || (it.tag == kBedTag && mode >= kBedTag)) {
            text = it.caption;
            // One is added to the index, so 0 means no bracket. For mode 1 the bracket is at index
            // 6, p is 7 and left(5) leaves "Песни", dropping the space too.
            const int p = int(text.indexOf(QLatin1Char('('))) + 1;  // counted from 1
            if (p >= 2)
                text = text.left(p - 2);
        }
    // A bed's own title replaces the general caption: mode 137 looks for id 37. If that bed is not
    // in the list, the general caption stays. Titles over 30 characters keep their last 30 after
    // two dots.
    if (mode >= kBedTag)
        for (const Bed& b : beds)
            if (b.id + kBedTag == mode)
                text = b.title.size() > 30 ? QStringLiteral("..") + b.title.right(30) : b.title;
    return QStringLiteral("РЕЖИМ: ") + text;
}

// A tag is stored only once the core is inited; before that, or without a tag, the call just shows
// the stored mode.
void TAirCommands::N10Click(std::optional<int> tag)
{
    if (core_.inited && tag) {
        App->Log(QStringLiteral("N10Click ") + QString::number(*tag));
        App->Ini->writeInteger(QStringLiteral("air"), QStringLiteral("clockFillBy"), *tag);
    }
    // The mode is read back from the settings instead of taken from the tag, so the display shows
    // what is really stored, even when the tag was ignored.
    caption_ = fillModeCaption(fillMode(), beds_);
    core_.display.fillModeCaption = caption_;
    core_.display.fillMode = fillMode();
    core_.publish();
    // Runs last, when the new mode is already stored and published.
    if (core_.inited && tag && rebuildOnFillMode)
        core_.sTitleBar1Items7Click();
}

void TAirCommands::N15Click(int tag)
{
    if (!core_.inited)
        return;
    App->Ini->writeInteger(QStringLiteral("air"), QStringLiteral("clockFillLimit"), tag);
    ui_.mytoast(QStringLiteral("Демо. В разработке"));
}

void TAirCommands::fillBedsMenu()
{
    beds_.clear();
    auto q = App->FDConnectionTracks.query(
        QStringLiteral("select id,title from tracks where type=5 and hidden=0 and format=:F order by id"));
    q.bind(QStringLiteral(":F"), kBedFormat);
    while (q.next())
        beds_.push_back({int(q.integer(QStringLiteral("id"))), q.text(QStringLiteral("title"))});
    // The caption of a mode above 100 needs the bed titles, so it is refreshed once the list has
    // been reloaded.
    N10Click(std::nullopt);
}

void TAirCommands::SpeedButton2Click()
{
    // The flag holds until 3 s after the last press: an earlier press's end must not clear it.
    core_.stopMe = true;
    // Each press takes a number and its step clears the flag only if that number is still the
    // latest. With presses at 0 s and 2 s, the step at 3 s finds 1 against 2 and does nothing; the
    // one at 5 s clears.
    const int press = ++panicPresses_;
    scheduler_.after(3000, [this, press] {
        if (press == panicPresses_)
            core_.stopMe = false;
    });
    ui_.clearAllPanels();
    if (engine_.bassIsPlay(4))
        engine_.bassStop(4, 200);
}

void TAirCommands::OnHotKey(int id)
{
    // The setting is read at the key press, so a change to it works without registering anything
    // again here.
    if (id == 2 || (id == 1 && !App->Ini->readBool(QStringLiteral("ui"), QStringLiteral("tabCtrl"), true)))
        core_.PLAYNEXT1Click();
    else if (id == 3)
        ui_.clearAllPanels();
}

bool TAirCommands::zdDBSpeedButtonPlayMouseUp(int x, int buttonWidth)
{
    // The mark is taken and cleared before any return, so a later release without its own press
    // opens the menu instead of starting a row.
    const bool held = playButtonTag_ == 1;
    playButtonTag_ = 0;
    // The half is an integer and belongs to the start side: at width 41, x=20 starts the row and
    // x=21 opens the menu.
    if (!held || x > buttonWidth / 2)
        return true;
    const int id = ui_.playlistCurrentId();
    auto q = App->FDConnectionTracks.query(QStringLiteral("select onAir from playlist where id=:ID"));
    q.bind(QStringLiteral(":ID"), id);
    // A row already on air is not started over; the press moves on to the next row.
    if (q.next() && q.integer(QStringLiteral("onAir")) == 1)
        core_.PLAYNEXT1Click();
    else if (id > 0)
        core_.PlayButtonClick(id, true);
    return false;
}

void TAirCommands::sSpeedButtonMutePreviewClick(MuteButton button)
{
    if (button == MuteButton::Preview) {
        if (engine_.bassIsPlay(0))
            core_.previewTrack(QString(), 0);
        return;
    }
    // Before the first start the deck number names the preview player: nothing on air, nothing to do.
    const int deck = core_.currentPlayerNo;
    if ((deck != 1 && deck != 2) || !engine_.bassIsPlay(deck))
        return;
    const DeckState d = engine_.deck(deck);
    // No separate mute flag is kept; the volumes tell the state. With both at 0.8 the press slides
    // to 0.16, and the next one finds 0.8 above 0.16 and slides back. The engine records the
    // target at once, so a second press during the 500 ms slide also reverses it.
    if (d.volumeOrig <= d.volume)
        engine_.slideVolume(deck, 0.2 * d.volumeOrig, 500);
    else
        engine_.slideVolume(deck, d.volumeOrig, 500);
}

TAirCommands& TMainActivityCore::commands()
{
    // Created on first use and then kept, so the bed list, the press counter and the button mark
    // survive between calls.
    if (!commands_)
        commands_ = std::make_shared<TAirCommands>(*this, ui_, engine_, scheduler_);
    return *commands_;
}

// A plain number is a made choice, so this path can store the mode, unlike the call without a tag.
void TMainActivityCore::N10Click(int fillMode) { commands().N10Click(fillMode); }
