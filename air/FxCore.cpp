/*
 * Runs the effects window: a board of pads that play short files, and a bed player that fills
 * silence on air with a chosen track. The form's events come in as method calls, which change
 * display and the settings, drive the engine by player number and then usually publish the result
 * to the window. The bed has one toggle, sSpeedButton2Click, whose direction depends on
 * display.playTag, so code that wants a start sets playTag to 0 first. A periodic clock call keeps
 * playTag in line with the real player and restarts a repeating bed. FormCreate has to run before
 * the switches and the volume have any effect.
 */
#include "air/FxCore.h"

#include "core/AppUnit.h"
#include "core/Guarded.h"
#include "platform/audio/AudioLib.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace {

// Fixed player numbers in the engine. Pads share one player, so there is no separate player for
// each pad. Player 0 is also used outside this window, which is why FormClose checks the track id
// before stopping it.
constexpr int kPadPlayer = 5;
constexpr int kBedPlayer = 6;
constexpr int kPreviewPlayer = 0;

void logLine(const QString& s)
{
    if (App)
        App->Log(s);
}

zsys::IniFile& ini() { return *App->Ini; }

QString fileNameOnly(const QString& path)
{
    // Either kind of slash may end the folder part. With no slash both searches give -1, and
    // mid(0) returns the whole text.
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(slash + 1);
}

}  // namespace

namespace zfx {

// Lays n tiles out in a grid close to a square. For 10 tiles in 800 x 600: the root 3.16 rounds up
// to 4 columns, (10 + 3) / 4 gives 3 rows, and each tile is 200 x 200.
TileSize computeTileSize(int n, int areaW, int areaH)
{
    TileSize t;
    if (n > 0) {
        const int columns = int(std::ceil(std::sqrt(double(n))));
        const int rows = (n + columns - 1) / columns;
        t.w = areaW / columns;
        t.h = areaH / rows;
    }
    // A side never goes below 30, even if the grid then needs more room than the area has.
    t.w = std::max(t.w, 30);
    t.h = std::max(t.h, 30);
    return t;
}

PanelLayout layoutPanels(int windowHeight, bool padCollapsed, bool bedCollapsed, int padCollapsedHeight,
                         int bedCollapsedHeight)
{
    PanelLayout l;
    // Both panels open need 270 + 330 = 600, one open needs 330, and with both collapsed the floor
    // of 100 applies. A window of 500 with both open is laid out as if it were 600: bed 300, pad
    // 600 - 300 - 40 = 260.
    l.minHeight = std::max(100, (padCollapsed ? 0 : 270) + (bedCollapsed ? 60 : 330));
    const int h = std::max(windowHeight, l.minHeight);
    if (!padCollapsed && !bedCollapsed) {
        l.bedHeight = 300;
        l.padHeight = h - 300 - 40;
    } else if (padCollapsed && !bedCollapsed) {
        l.padHeight = padCollapsedHeight;
        l.bedHeight = h - padCollapsedHeight - 40;
    } else if (!padCollapsed) {
        l.bedHeight = bedCollapsedHeight;
        l.padHeight = h - bedCollapsedHeight - 40;
    } else {
        l.padHeight = padCollapsedHeight;
        l.bedHeight = bedCollapsedHeight;
    }
    return l;
}

QSize glyphSize(QSize picture, TileSize tile)
{
    if (picture.width() <= 0 || picture.height() <= 0)
        return {};
    // The longer side of the picture becomes 35% of the tile's matching side and the other keeps
    // the proportion. A 100 x 50 picture in a 200 x 200 tile gets the factor 0.7 and becomes 70 x
    // 35.
    const double factor = picture.height() > picture.width() ? 0.35 * tile.h / picture.height()
                                                              : 0.35 * tile.w / picture.width();
    // At least one pixel each way, so a very long thin picture does not round down to nothing.
    return QSize(std::max(1, int(std::nearbyint(picture.width() * factor))),
                 std::max(1, int(std::nearbyint(picture.height() * factor))));
}

QString bedFilter(bool personal, bool special, bool music, const QString& deejay)
{
    // Type 8 is always listed and the switches only add to it. The parts are joined with "or" and
    // have no outer brackets, so a caller that adds another condition with "and" must bracket the
    // result. deejay goes into the text as it is; applyFilter passes the placeholder :U, which
    // reload binds.
    QString f = QStringLiteral("type=8");
    if (personal)
        f += QStringLiteral(" or (type=") + QString::number(7) + QStringLiteral(" and (userId=0 or userId=") + deejay +
             QStringLiteral(")) ");
    if (special)
        f += QStringLiteral(" or type=") + QString::number(5);
    if (music)
        f += QStringLiteral(" or type=") + QString::number(1);
    return f;
}

// Turns a percentage into a byte offset on a frame boundary, since a seek into the middle of a
// frame would mix up the channels. 33% of 1100 bytes with 4-byte frames: 363 / 4 = 90.75, rounded
// to 91 frames, gives 364.
qint64 frameAlignedPosition(qint64 lengthBytes, int percent, int frameBytes)
{
    const int frame = std::max(1, frameBytes);
    const double frames = double(lengthBytes) * percent / 100.0 / frame;
    return std::clamp<qint64>(qint64(std::nearbyint(frames)) * frame, 0, std::max<qint64>(0, lengthBytes));
}

QString trashTypeName(int type)
{
    static const char* const names[] = {"", "песня", "джингл", "реклама", "передача", "спецтреки", "архив", "личное"};
    // The type is the index into names, so the order of the list matters. Types outside 0 to 7
    // give a null string.
    return type >= 0 && type <= 7 ? QString::fromUtf8(names[type]) : QString();
}

}  // namespace zfx

// ---- bed list ----

int TFxBedList::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant TFxBedList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= int(rows_.size()))
        return {};
    const Row& r = rows_[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return r.title;
    case IdRole:
        return r.id;
    case TypeRole:
        return r.type;
    default:
        return {};
    }
}

const TFxBedList::Row* TFxBedList::at(int recNo) const
{
    // Record numbers start at 1, unlike model rows: record 1 is rows_[0]. Zero or a number past
    // the end gives null. The pointer is good only until the next reload, which replaces rows_.
    return recNo >= 1 && recNo <= int(rows_.size()) ? &rows_[size_t(recNo - 1)] : nullptr;
}

void TFxBedList::reload(const QString& filter, int deejayId)
{
    // Rows are gathered first and swapped in between the reset calls, so a query that throws
    // leaves the old list whole and the views never see a half-filled one.
    std::vector<Row> rows;
    auto q = App->FDConnectionTracks.query(QStringLiteral("select id,title,type from tracks where ") + filter +
                                           QStringLiteral(" order by id"));
    // The placeholder is in the filter only when personal tracks are switched on.
    if (filter.contains(QStringLiteral(":U")))
        q.bind(QStringLiteral(":U"), deejayId);
    while (q.next())
        rows.push_back({int(q.integer(QStringLiteral("id"))), q.text(QStringLiteral("title")),
                        int(q.integer(QStringLiteral("type")))});
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// ---- the core ----

TFxCore::TFxCore(IFxUi& ui, IFxEngine& engine, IStepScheduler& scheduler, FxAir air)
    : bedSource(&bedList, 0, TFxBedList::IdRole), ui_(ui), engine_(engine), scheduler_(scheduler), air_(std::move(air))
{
}

TFxCore::~TFxCore()
{
    // The waiting step captures this and would otherwise run on a destroyed object.
    if (dragTicket_)
        scheduler_.cancel(dragTicket_);
}

void TFxCore::publish()
{
    // These two fields live outside display, so they are copied just before it goes out.
    display.ID = ID;
    display.previewID = previewID;
    ui_.fxChanged(display);
}

void TFxCore::FormCreate()
{
    ID = ini().readInteger(QStringLiteral("fx"), QStringLiteral("playerID"), 0);
    volume = ini().readFloat(QStringLiteral("fx"), QStringLiteral("playerVolume"), 1.0);
    display.volumeBar = int(std::nearbyint(volume * 100));
    display.tracks1 = ini().readBool(QStringLiteral("fx"), QStringLiteral("tracks1"), false);
    display.tracks5 = ini().readBool(QStringLiteral("fx"), QStringLiteral("tracks5"), false);
    display.tracks7 = ini().readBool(QStringLiteral("fx"), QStringLiteral("tracks7"), false);
    display.repeat = ini().readBool(QStringLiteral("fx"), QStringLiteral("repeat"), true);
    display.autostart = ini().readBool(QStringLiteral("fx"), QStringLiteral("autostart"), false);
    // Until now the handlers for the check boxes, switches and volume return early, so controls
    // that fire while they are being filled cannot write back to the settings.
    inited = true;
    applyFilter();
    // Locate comes after applyFilter because it can only find a row that is already loaded.
    bedSource.Locate(ID);
    publish();
}

void TFxCore::FormShow()
{
    scheduler_.after(150, [this] {
        guarded("FxForm.FormShow", [&] {
            rebuildPads();
            applyFilter();
            display.clockOn = true;
            publish();
        });
    });
}

void TFxCore::FormClose()
{
    // Only our own pre-listen: player 0 may be playing one the main window's grids started.
    if (previewID > 0 && engine_.bassIsPlay(kPreviewPlayer) && engine_.playerId(kPreviewPlayer) == previewID)
        engine_.bassStop(kPreviewPlayer, 100);
    previewID = 0;
    display.clockOn = false;
    publish();
}

// ---- pads ----

void TFxCore::rebuildPads()
{
    display.pads.clear();
    std::vector<FxPad> pads;
    int count = 0;
    {
        auto q = App->FDConnectionFx.query(QStringLiteral("select * from fx where active=1"));
        while (q.next()) {
            // Counted before the file checks, so the tile size below is based on all active rows,
            // including those that get no pad.
            ++count;
            const QString file = q.text(QStringLiteral("filename"));
            // exists() follows links: a link to a file that has gone counts as missing.
            if (file.isEmpty() || !QFileInfo(file).exists() || QFileInfo(file).isDir())
                continue;
            FxPad pad;
            // The number is the pad's place among the kept ones, the same index that padClick
            // takes: btn3 is display.pads[3].
            pad.name = QStringLiteral("btn") + QString::number(pads.size());
            pad.caption = fileNameOnly(q.text(QStringLiteral("title")));
            pad.filename = file;
            pad.avatara = q.value(QStringLiteral("avatara")).toByteArray();
            pads.push_back(std::move(pad));
        }
    }
    const QSize area = ui_.padArea();
    const zfx::TileSize tile = zfx::computeTileSize(count, area.width(), area.height());
    tileW = tile.w;
    tileH = tile.h;
    display.pads = std::move(pads);
    // Rises with every rebuild, even when the new pads look the same as the old.
    ++display.padsSerial;
    display.padsCaption = display.pads.empty() ? QStringLiteral("Эффекты не найдены, добавьте новые") : QString();
    publish();
}

void TFxCore::padClick(int index)
{
    if (index < 0 || index >= int(display.pads.size()))
        return;
    const QString file = display.pads[size_t(index)].filename;
    // A pad has no row in tracks, so -1 is passed as its id.
    const QString err = engine_.bassPlay(kPadPlayer, file, -1);
    if (!err.isEmpty()) {
        // The file may have gone since the pads were built: say so rather than stay silent.
        logLine(QStringLiteral("Fx эффект ошибка: ") + err + QStringLiteral(" для ") + file);
        ui_.padHint(index, err + QStringLiteral(": ") + fileNameOnly(file));
        return;
    }
    // Read again on each click, so a changed setting applies from the next effect on. It follows
    // the start because it acts on the player that has just been given the file.
    engine_.bassSetVol(kPadPlayer, ini().readFloat(QStringLiteral("audio"), QStringLiteral("fxVolume"), 0.8), 0);
}

// ---- bed list ----

void TFxCore::applyFilter()
{
    const int deejay = ini().readInteger(QStringLiteral("main"), QStringLiteral("deejayId"), 0);
    // The text :U stands in for the user id, and reload binds the real number to it.
    bedList.reload(zfx::bedFilter(display.tracks7, display.tracks5, display.tracks1, QStringLiteral(":U")), deejay);
}

void TFxCore::checkBoxClick(int tag, bool checked)
{
    if (!inited)
        return;
    if (tag == 1)
        display.tracks1 = checked;
    else if (tag == 5)
        display.tracks5 = checked;
    else if (tag == 7)
        display.tracks7 = checked;
    else
        return;
    // The tag is the track type and also the end of the settings key, as in tracks5. Unknown tags
    // have returned before this point, so no stray key is written.
    ini().writeBool(QStringLiteral("fx"), QStringLiteral("tracks") + QString::number(tag), checked);
    applyFilter();
    publish();
}

void TFxCore::zdGridPlayerDblClick()
{
    logLine(QStringLiteral("Fx zdGridPlayerDblClick"));
    if (bedSource.CurrentId() <= 0)
        return;
    // Makes the toggle below a start, so a double click while the bed plays switches to the
    // selected track instead of stopping.
    display.playTag = 0;
    sSpeedButton2Click(true);
}

void TFxCore::deleteKey()
{
    const int id = bedSource.CurrentId();
    if (id <= 0)
        return;
    auto q = App->FDConnectionTracks.query(QStringLiteral("select type from tracks where id=:ID"));
    q.bind(QStringLiteral(":ID"), id);
    if (!q.next())
        return;
    const int type = int(q.integer(QStringLiteral("type")));
    // Only the bed's own tracks may be removed here. Other types are merely shown in this list,
    // and the hint names the section they belong to.
    if (type != 8) {
        ui_.hint(QStringLiteral("Нельзя. Удаляйте в разделе ") + zfx::trashTypeName(type));
        return;
    }
    // The row is kept and moves to type 6. The update tests type=8 once more, so a row whose type
    // changed since the check is left alone.
    auto u = App->FDConnectionTracks.query(QStringLiteral("update tracks set type=6 where type=8 and id=:ID"));
    u.bind(QStringLiteral(":ID"), id);
    u.exec();
    applyFilter();
    publish();
    ui_.hint(QStringLiteral("Удалено в корзину"));
}

void TFxCore::enterKey()
{
    const int id = bedSource.CurrentId();
    if (id > 0)
        ui_.openTrackProperties(id, QStringLiteral("tracks"));
}

void TFxCore::togglePreview()
{
    const int id = bedSource.CurrentId();
    if (id <= 0)
        return;
    // A second call on the same track stops it. A call on another track goes straight to the new
    // one without a separate stop.
    if (id == previewID) {
        previewID = 0;
        engine_.bassStop(kPreviewPlayer, 100);
    } else {
        // The same id is given to the engine as the player's id, which lets FormClose recognise
        // this pre-listen as its own.
        previewID = id;
        logLine(QStringLiteral("FxForm.previewTrack ") + QString::number(id));
        auto q = App->FDConnectionTracks.query(QStringLiteral("select filename from tracks where id=:ID"));
        q.bind(QStringLiteral(":ID"), id);
        const QString file = q.next() ? q.text(QStringLiteral("filename")) : QString();
        const QString err = engine_.bassPlay(kPreviewPlayer, file, previewID);
        if (!err.isEmpty())
            ui_.hint(err);
    }
    publish();
}

bool TFxCore::addFileBegin(QString& folder)
{
    // One dialog at a time. Each call that returned true must be followed by addFileEnd, with an
    // empty list when cancelled, or later calls keep being refused.
    if (dialogOpen)
        return false;
    dialogOpen = true;
    folder = ini().readString(QStringLiteral("fx"), QStringLiteral("fxDir"), QString());
    return true;
}

void TFxCore::addFileEnd(const QStringList& files)
{
    dialogOpen = false;
    if (files.isEmpty())
        return;
    const int deejay = ini().readInteger(QStringLiteral("main"), QStringLiteral("deejayId"), 0);
    for (const QString& f : files) {
        if (!QFileInfo(f).isFile()) {
            ui_.errorBox(QStringLiteral("Файл не читается! Попробуйте скопировать с другим именем.\n") + f,
                         QStringLiteral("Добавление треков"));
            // The first unreadable file ends the loop, but files added before it stay in the
            // library.
            break;
        }
        auto q = App->FDConnectionTracks.query(QStringLiteral(
            "insert into tracks (filename,title,type,userId,updated) values (:F,:T,8,:U,now())"));
        q.bind(QStringLiteral(":F"), f);
        q.bind(QStringLiteral(":T"), TApp::getTitleFromFilename(f));
        q.bind(QStringLiteral(":U"), deejay);
        q.exec();
    }
    // The list is reloaded before Locate so that the new row is in it. New rows have type 8, which
    // the filter includes whatever the check boxes say.
    applyFilter();
    bedSource.Locate(int(App->FDConnectionTracks.lastInsertRowId()));
    ini().writeString(QStringLiteral("fx"), QStringLiteral("fxDir"), QFileInfo(files.first()).absolutePath());
    publish();
}

// ---- bed player ----

bool TFxCore::silenceOnAir()
{
    // Needs a deck that is playing and is silent. A stopped deck does not count here, while
    // airFree accepts it, so the automatic repeat is stricter than a start by hand.
    const int d = air_.currentPlayerNo ? air_.currentPlayerNo() : 0;
    return d > 0 && engine_.bassIsPlay(d) && engine_.playsSilence(d);
}

bool TFxCore::airFree()
{
    // No deck on air yet (the preview player 0 is no deck) counts as free air.
    const int d = air_.currentPlayerNo ? air_.currentPlayerNo() : 0;
    return d <= 0 || !engine_.bassIsPlay(d) || engine_.playsSilence(d);
}

void TFxCore::stopBed()
{
    // ID is kept, so the same track can be started again later. Zero in waveTotalLen makes the
    // clock take the length of the next stream. Callers that want another caption set it after
    // this call, because it writes its own, and they also publish.
    display.playTag = 0;
    logLine(QStringLiteral("fx плеер: стоп ") + filename);
    engine_.bassStop(kBedPlayer, 300);
    display.bedCaption = QStringLiteral("Плеер [стоп] ") + playerTrackTitle;
    waveTotalLen = 0;
    display.levelLeft = display.levelRight = 0;
}

void TFxCore::sSpeedButton2Click(bool sender)
{
    try {
        // Flips first and then acts on the new value: 0 becomes 1 and starts the bed, 1 becomes 0
        // and stops it.
        display.playTag = display.playTag == 1 ? 0 : 1;
        if (display.playTag == 1) {
            // Only a start by hand takes the selected row and remembers it in the settings.
            // Automatic starts play the track that ID already holds.
            if (sender) {
                logLine(QStringLiteral("fx плеер: запуск вручную "));
                ID = bedSource.CurrentId();
                ini().writeInteger(QStringLiteral("fx"), QStringLiteral("playerID"), ID);
                waveTotalLen = 0;
                // Choosing a track by hand gives a file that was refused earlier another chance to
                // repeat.
                failedStartId_ = 0;
            }
            double rowVolume = 1.0;
            {
                // The row is read at each start, so a changed title, path or volume is picked up
                // and a deleted track is noticed.
                auto q = App->FDConnectionTracks.query(QStringLiteral("select title,filename,volume from tracks where id=:ID"));
                q.bind(QStringLiteral(":ID"), ID);
                if (q.next()) {
                    playerTrackTitle = q.text(QStringLiteral("title"));
                    filename = q.text(QStringLiteral("filename"));
                    rowVolume = q.real(QStringLiteral("volume"));
                } else {
                    playerTrackTitle.clear();
                    filename.clear();
                }
            }
            if (filename.isEmpty() || !QFileInfo(filename).isFile()) {
                // A zero ID, also saved, stops the repeat from trying a missing file on every
                // clock tick.
                ID = 0;
                ini().writeInteger(QStringLiteral("fx"), QStringLiteral("playerID"), 0);
                stopBed();
                display.bedCaption = QStringLiteral("Плеер [не найден] ") + fileNameOnly(filename);
            } else if (airFree()) {
                const QString err = engine_.bassPlay(kBedPlayer, filename, ID);
                if (!err.isEmpty()) {
                    // The engine refused the file: not on air, whatever the caller hoped.
                    failedStartId_ = ID;
                    display.playTag = 0;
                    logLine(QStringLiteral("Fx sSpeedButton2Click ошибка: ") + err + QStringLiteral(" для ") + filename);
                    display.bedCaption = QStringLiteral("Плеер [ошибка] ") + filename;
                } else {
                    failedStartId_ = 0;
                    display.bedCaption = QStringLiteral("Плеер [В ЭФИРЕ] ") + playerTrackTitle;
                    display.cassetteLabel = playerTrackTitle;
                    thisTrackVolume = rowVolume;
                    // The track's own level times the player's slider: 0.8 with the bar at 150
                    // gives 0.8 * 1.5 = 1.2.
                    engine_.bassSetVol(kBedPlayer, thisTrackVolume * volume, 0);
                }
            } else {
                stopBed();
                display.bedCaption = QStringLiteral("Плеер [отказ: эфир занят] ") + playerTrackTitle;
            }
        } else {
            stopBed();
        }
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Fx sSpeedButton2Click ошибка: ") + QString::fromUtf8(e.what()) + QStringLiteral(" для ") +
                filename);
        display.bedCaption = QStringLiteral("Плеер [ошибка] ") + filename;
    }
    publish();
}

void TFxCore::startBedFromAir()
{
    // Forces a start of the remembered track; the selection in the list plays no part.
    display.playTag = 0;
    sSpeedButton2Click(false);
}

bool TFxCore::restartIfRepeating()
{
    // A restart needs the repeat switch, a known track that did not just fail, a silent deck on
    // air and a true answer from playedOnce. Without a playedOnce callback there is no repeat.
    if (!display.repeat || ID <= 0 || ID == failedStartId_ || !silenceOnAir() || !(air_.playedOnce && air_.playedOnce()))
        return false;
    logLine(QStringLiteral("TLClockGenRelaxedClock: restart!"));
    display.playTag = 0;
    sSpeedButton2Click(false);
    return true;
}

void TFxCore::TLClockGenRelaxedClock()
{
    if (engine_.bassIsPlay(kBedPlayer)) {
        // The player is the authority: if it plays, playTag becomes 1 whatever set it going.
        display.playTag = 1;
        qint64 len = 0, pos = 0;
        if (engine_.streamBytes(kBedPlayer, len, pos) && len > 0) {
            if (waveTotalLen == 0)
                waveTotalLen = len;
            waveCursorPlayPos = pos;
            const double part = double(pos) / double(len);
            // While the user holds the bar, the clock must not pull it back to the playing
            // position.
            if (!display.dragging)
                display.position = int(std::nearbyint(part * 100));
            // Both tests must hold. A 200 s bed restarts with under 3 s left, at about 197 s. A 20
            // s bed has under 3 s left from 17 s on but waits until it is past 19 s, so short
            // tracks are not cut early.
            if (part > 0.95 && engine_.bytesToSeconds(kBedPlayer, len - pos) < 3)
                restartIfRepeating();
        }
        const quint32 level = engine_.level(kBedPlayer);
        // One number carries both channels, left in the low 16 bits and right in the high ones:
        // 0x20001000 gives 4096 and 8192.
        display.levelLeft = int(level & 0xFFFF);
        display.levelRight = int(level >> 16);
    } else {
        // The bed is not playing. A repeat is tried first; failing that, a playTag still at 1
        // means the track ran out, and the toggle turns it to 0 and tidies up. Without the
        // restarted flag, that toggle would at once stop a bed just started here, as a good start
        // leaves playTag at 1.
        const bool restarted = restartIfRepeating();
        if (!restarted && display.playTag == 1)
            sSpeedButton2Click(false);
        display.levelLeft = display.levelRight = 0;
    }
    // Alternates between 0 and 1 on each tick while a pre-listen is set.
    if (previewID >= 1)
        display.phase = display.phase ? 0 : 1;
    publish();
}

void TFxCore::trackBarMouseDown()
{
    display.dragging = true;
    // A release less than 150 ms ago still has its step waiting, and that step would clear
    // dragging in the middle of this new drag.
    if (dragTicket_) {
        scheduler_.cancel(dragTicket_);
        dragTicket_ = 0;
    }
}

void TFxCore::trackBarMouseUp(int percent)
{
    display.position = std::clamp(percent, 0, 100);
    if (engine_.bassIsPlay(kBedPlayer)) {
        qint64 len = 0, pos = 0;
        if (engine_.streamBytes(kBedPlayer, len, pos) && len > 0)
            engine_.seekBytes(kBedPlayer, zfx::frameAlignedPosition(len, display.position, engine_.frameBytes(kBedPlayer)));
    } else {
        // With nothing playing there is no stream to seek in, so releasing the bar starts the bed
        // from its beginning.
        display.playTag = 0;
        sSpeedButton2Click(false);
    }
    // The clock leaves the bar alone a moment longer, so it does not jump back before the seek shows.
    dragTicket_ = scheduler_.after(150, [this] {
        dragTicket_ = 0;
        display.dragging = false;
    });
    publish();
}

void TFxCore::volumeChange(int bar)
{
    display.volumeBar = std::clamp(bar, 0, 200);
    if (!inited)
        return;
    // The bar runs from 0 to 200 and 100 means unchanged level, so the factor lies between 0 and
    // 2. The setting is not written here but in volumeChangeEnd, which spares the file a write for
    // each step of a drag.
    volume = display.volumeBar / 100.0;
    engine_.bassSetVol(kBedPlayer, thisTrackVolume * volume, 0);
}

void TFxCore::volumeChangeEnd()
{
    if (inited)
        ini().writeFloat(QStringLiteral("fx"), QStringLiteral("playerVolume"), volume);
}

void TFxCore::volumeReset()
{
    // Goes through the same two calls as a drag, so the level is both applied and saved.
    volumeChange(100);
    volumeChangeEnd();
    publish();
}

void TFxCore::switchClick(bool repeat, bool autostart)
{
    if (!inited)
        return;
    display.repeat = repeat;
    display.autostart = autostart;
    ini().writeBool(QStringLiteral("fx"), QStringLiteral("repeat"), repeat);
    ini().writeBool(QStringLiteral("fx"), QStringLiteral("autostart"), autostart);
    publish();
}

// ---- the engine: the core's players ----

namespace {

// Passes play, stop and volume calls on to App by player number. Position, length and level are
// read from the audio library through the player's stream handle, and a zero handle is answered
// with a neutral value without calling the library.
class TAppFxEngine : public IFxEngine {
public:
    QString bassPlay(int p, const QString& f, int id) override { return App->bassPlay(p, f, id); }
    void bassStop(int p, int ms) override { App->bassStop(p, ms); }
    void bassSetVol(int p, double v, int ms) override { App->bassSetVol(p, float(v), ms); }
    bool bassIsPlay(int p) override { return App->bassIsPlay(p); }
    bool playsSilence(int p) override { return App->bassPlayers.at(size_t(p)).silence; }
    int playerId(int p) override { return App->bassPlayers.at(size_t(p)).ID; }
    bool streamBytes(int p, qint64& length, qint64& position) override
    {
        const auto h = App->bassPlayers.at(size_t(p)).hStream;
        length = position = 0;
        if (!h)
            return false;
        length = lib().channelGetLength(h);
        position = lib().channelGetPosition(h);
        // A negative length or position counts as a failure, so callers may use the numbers only
        // when this is true.
        return length >= 0 && position >= 0;
    }
    double bytesToSeconds(int p, qint64 bytes) override
    {
        const auto h = App->bassPlayers.at(size_t(p)).hStream;
        return h ? lib().channelBytes2Seconds(h, bytes) : 0;
    }
    int frameBytes(int p) override
    {
        zaudio::ChannelInfo info;
        const auto h = App->bassPlayers.at(size_t(p)).hStream;
        // Two bytes per channel: stereo gives 4, mono 2. Without a stream or channel data 4 is
        // assumed, which keeps the result usable as a divisor.
        return h && lib().channelGetInfo(h, info) && info.chans > 0 ? info.chans * 2 : 4;
    }
    bool seekBytes(int p, qint64 bytes) override
    {
        const auto h = App->bassPlayers.at(size_t(p)).hStream;
        return h && lib().channelSetPosition(h, bytes);
    }
    quint32 level(int p) override
    {
        const auto h = App->bassPlayers.at(size_t(p)).hStream;
        // The level is asked for only while the player is playing; otherwise both halves are 0.
        return h && App->bassIsPlay(p) ? lib().mixerChannelGetLevel(h) : 0;
    }

private:
    static zaudio::AudioLib& lib() { return zaudio::AudioLib::instance(); }
};

}  // namespace

std::unique_ptr<IFxEngine> createAppFxEngine() { return std::make_unique<TAppFxEngine>(); }
