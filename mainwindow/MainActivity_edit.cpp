// Editing the grids' rows: keys, the clipboard, drag and drop and the row commands (protect,
// cancel, trash, restore, empty the trash) with the trash animation.
#include "mainwindow/MainActivity.h"

#include "controls/UnitZdkComponents.h"
#include "controls/ZdKeys.h"
#include "core/AppUnit.h"
#include "core/Guarded.h"
#include "air/PlaylistInserter.h"
#include "air/TrackClipboard.h"
#include "mainwindow/TrackTable.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Sqlite.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>

namespace {

// Collects the ids in the order the drag recorded its rows, dropping entries that are unselected
// or have no positive id. The result can be empty: the drop handler checks for that itself, while
// the drag-over handler passes the empty list on to the inserter's check.
QVector<int> draggedIds(const TzdGrid* from)
{
    QVector<int> ids;
    for (const TSelectedRow& r : from->DraggedRows)
        if (r.selected && r.id > 0)
            ids << r.id;
    return ids;
}

QString cellText(const QString& column, const QVariant& v)
{
    if (v.isNull())
        return QString();
    if ((column == QStringLiteral("startdatetime") || column == QStringLiteral("updated")) && v.typeId() != QMetaType::QString)
        return zsys::fromDays(v.toDouble()).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    return v.toString();
}

}  // namespace

QVector<int> TMainActivityForm::commandIds(TzdGrid* grid) const
{
    QVector<int> ids;
    for (const TSelectedRow& r : grid->SelectedRows)
        if (r.selected && r.id > 0)
            ids << r.id;
    // With nothing selected the command falls on the current row, so a key or button works without
    // a selection. The result is empty only when there is no current row with a positive id
    // either, and callers stop on that.
    if (ids.isEmpty() && grid->DataSource() && grid->DataSource()->CurrentId() > 0)
        ids << grid->DataSource()->CurrentId();
    return ids;
}

QString TMainActivityForm::tableOf(TzdGrid* grid) const
{
    // A grid that is not the playlist counts as the library. The name goes straight into SQL text,
    // so it has to stay one of the tables' own names and never come from user input.
    return grid == zdGridPlaylist ? FDTablePlaylist->TableName() : FDTableTracks->TableName();
}

bool TMainActivityForm::ask(const QString& text)
{
    // When OnQuestion is set it answers instead of the dialog, so no modal window opens and the
    // caller does not wait for a click.
    if (OnQuestion)
        return OnQuestion(text);
    return QMessageBox::question(this, QStringLiteral("Зорвейн"), text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TMainActivityForm::zdGridTracksKeyDown(TzdGrid* grid, int& Key, Qt::KeyboardModifiers Shift)
{
    const bool ctrl = zctl::ctrlHeld(Shift);
    // These keys act with or without Ctrl and return with Key unchanged. Only the Ctrl
    // combinations handled further down reach the line that zeroes Key.
    switch (Key) {
    case Qt::Key_Delete:
        deleteRows(grid, Shift);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        openTrackProps(nullptr, 0);
        return;
    case Qt::Key_Space:
        previewTrack(grid);
        return;
    case Qt::Key_F2:
        VK_F2proc(false, true);
        return;
    case Qt::Key_F3:
        SearchBox2->setFocus();
        return;
    case Qt::Key_F5:
        refreshTracks(QStringLiteral("all"));
        core_->sanitizePlaylist(true);
        return;
    case Qt::Key_F8:
        if (grid == zdGridPlaylist)
            searchInTracks(FDTablePlaylist->Current().originalId);
        return;
    default:
        break;
    }
    if (!ctrl)
        return;
    // Cut is the same copy with a flag: nothing leaves the table here. The flag travels in the
    // clipboard text and reaches the inserter when the rows are pasted.
    if (zctl::keyIsLetter(Key, 'C') || zctl::keyIsLetter(Key, 'X'))
        copyRows(grid, zctl::keyIsLetter(Key, 'X'));
    else if (zctl::keyIsLetter(Key, 'V'))
        pasteRows(grid);
    else if (zctl::keyIsLetter(Key, 'P'))
        buttonTrackProtClick(grid);
    else
        return;
    Key = 0;
}

void TMainActivityForm::deleteRows(TzdGrid* grid, Qt::KeyboardModifiers Shift)
{
    const QVector<int> ids = commandIds(grid);
    if (ids.isEmpty())
        return;
    const bool tracks = grid == zdGridTracks;
    const bool shift = Shift & Qt::ShiftModifier, alt = Shift & Qt::AltModifier, ctrl = Shift & Qt::ControlModifier;
    const QString list = zmain::sqlIdList(ids);
    // Only a library delete asks, and only from 11 selected rows up. Shift and Alt merely change
    // the hidden flag, so they go ahead without a question; Ctrl+Delete still asks.
    if (tracks && !shift && !alt && grid->GetSelCount() > 10) {
        App->Log(QStringLiteral("zdGridTracksKeyDown: выделено треков>10, ids=") + list);
        if (!ask(QStringLiteral("Удалить блок треков (") + QString::number(grid->GetSelCount()) +
                 QStringLiteral(" шт.)? Внимание, это не плейлист")))
            return;
    }
    auto& db = App->FDConnectionTracks;
    int trashed = 0;
    {
        // Trashing the tracks and hiding their playlist copies go together or not at all.
        zsys::SqlTransaction tr(db);
        if (shift || alt) {
            // Shift shows the rows (hidden=0); Alt flips them, as 1-hidden turns 0 into 1 and 1
            // into 0. With both held, Shift wins.
            const QString set = shift ? QStringLiteral("hidden=0") : QStringLiteral("hidden=1-hidden");
            db.exec(QStringLiteral("update ") + tableOf(grid) + QStringLiteral(" set ") + set + QStringLiteral(" where id in (") +
                    list + QStringLiteral(") and onAir<>1 and protected<2"));
            if (tracks)
                db.exec(QStringLiteral("update playlist set ") + set + QStringLiteral(" where originalId in (") + list +
                        QStringLiteral(") and protected<2 and onAir<>1"));
        } else if (!tracks) {
            db.exec(QStringLiteral("delete from playlist where id in (") + list + QStringLiteral(") and onAir<>1 and protected<2"));
        } else {
            // The delete has to run before the update that follows. A visible track of type 1
            // survives it, then becomes type 6, the bin; a second Delete finds type 6 and removes
            // it for good. In the opposite order the first press would already erase it. Ctrl
            // leaves out the hidden=1 condition, so only rows already in the bin are erased.
            db.exec(ctrl ? QStringLiteral("delete from tracks where id in (") + list + QStringLiteral(") and protected<2 and type=6")
                         : QStringLiteral("delete from tracks where id in (") + list +
                               QStringLiteral(") and ((hidden=1 and protected<2) or (type=6))"));
            db.exec(QStringLiteral("update tracks set type=6 where id in (") + list + QStringLiteral(") and protected<2"));
            // Read before the playlist update below runs, so that it counts the tracks moved to
            // the bin and not the playlist copies hidden after them.
            trashed = db.changes();
            if (!ctrl)
                db.exec(QStringLiteral("update playlist set hidden=1 where originalId in (") + list +
                        QStringLiteral(") and protected<2 and onAir<>1"));
        }
        tr.commit();
    }
    // Kept in a local because the refresh can change the playlist's current row, and the
    // CurrentChanged handler would then overwrite the member with another row's start.
    const double back = lastCurrentStartdattetime;
    grid->UnselectAll();
    refreshTracks(tracks ? QStringLiteral("all") : QStringLiteral("playlist"));
    Locate2lastCurrentStartdattetime(back);
    core_->sanitizePlaylist(true);
    if (trashed > 0)
        FlyEaseFlyingPanel();
}

void TMainActivityForm::copyRows(TzdGrid* grid, bool isCut)
{
    const QVector<int> ids = commandIds(grid);
    if (ids.isEmpty())
        return;
    const QString table = tableOf(grid);
    // All columns are taken, and their names go into the clipboard text beside the values, so a
    // column added to the table is copied without a change here.
    auto q = App->FDConnectionTracks.query(QStringLiteral("select * from ") + table + QStringLiteral(" where id in (") +
                                           zmain::sqlIdList(ids) + QStringLiteral(") "));
    QStringList columns;
    for (int c = 0; c < q.columnCount(); ++c)
        columns << q.columnName(c);
    QVector<QStringList> values;
    while (q.next()) {
        QStringList row;
        for (int c = 0; c < columns.size(); ++c)
            row << cellText(columns[c], q.value(c));
        values << row;
    }
    QGuiApplication::clipboard()->setText(QString::fromUtf8(zmain::clipboardText(table, isCut, columns, values)));
    hint(QStringLiteral("Скопировано ") + QString::number(values.size()) + QStringLiteral(" строк"), 1000);
    blinkCurrentRow(table, false);
}

void TMainActivityForm::pasteRows(TzdGrid* grid)
{
    // An empty result means the text is not a set of copied rows, and nothing is inserted.
    const std::optional<zmain::ClipboardRows> rows = zmain::parseClipboard(QGuiApplication::clipboard()->text().toUtf8());
    if (!rows) {
        hint(QStringLiteral("Неподходящий буфер обмена"), 1000);
        return;
    }
    QVector<int> ids;
    for (qint32 id : rows->ids)
        ids << id;
    // The rows go above the current row of the target grid. The place is given by that row's id,
    // with 0 as the row number; the drag-over check does the reverse, giving a row number and 0 as
    // the id.
    const zmain::TrackRow& at = grid == zdGridPlaylist ? FDTablePlaylist->Current() : FDTableTracks->Current();
    App->Log(QStringLiteral("zdGridTracksKeyDown: V, стоим на ") + zsys::fromDays(at.startdatetime).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) +
             QLatin1Char(' ') + at.title);
    auto& ins = core_->inserter();
    if (ins.checkInsertPosition(tableOf(grid), rows->source, 0, at.id, zmain::idList(ids), rows->isCut))
        ins.insertTracksAbove(tableOf(grid), rows->source, at.id, zmain::idList(ids), rows->isCut, false);
    else
        hint(QStringLiteral("Сюда нельзя копипастить"), 1000);
    blinkCurrentRow(rows->source, false);
}

void TMainActivityForm::zdGridTracksDragOver(TzdGrid* grid, QObject* Source, int row, bool& Accept)
{
    auto* from = qobject_cast<TzdGrid*>(Source);
    // Refused from the start, so a source that is not one of the two grids leaves the handler with
    // a refusal.
    Accept = false;
    if (!from || (from != zdGridPlaylist && from != zdGridTracks))
        return;
    const QVector<int> ids = draggedIds(from);
    Accept = core_->inserter().checkInsertPosition(tableOf(grid), tableOf(from), row, 0, zmain::idList(ids), !from->DraggedCopy);
}

void TMainActivityForm::zdGridTracksDragDrop(TzdGrid* grid, QObject* Source, int row)
{
    auto* from = qobject_cast<TzdGrid*>(Source);
    if (!from || (from != zdGridPlaylist && from != zdGridTracks))
        return;
    const QVector<int> ids = draggedIds(from);
    auto q = App->FDConnectionTracks.query(
        QStringLiteral("select id,title,startdatetime from playlist order by startdatetime,id limit ?"));
    // Turns the row number under the pointer into an id: the first rows are read in the playlist's
    // own order and the last one read is the target. For row 3 the limit is 3 and the third row's
    // id stays in targetId.
    q.bind(1, row);
    int n = 0, targetId = 0;
    QString title;
    double start = 0;
    while (q.next()) {
        ++n;
        targetId = int(q.integerAt(0));
        title = q.textAt(1);
        start = zsys::sqlDays(q.value(2));
    }
    // Fewer rows read than asked for means the drop was past the end. Row 0 reads nothing and
    // would pass the first test with n at 0, so it is ruled out separately.
    if (n >= row && row > 0) {
        need2positioningToID = targetId;
        App->Log(QStringLiteral("zdGridTracksDragDrop: ids ") + zmain::idList(ids) + QStringLiteral(", стоим на треке ") +
                 QString::number(targetId) + QStringLiteral(". ") +
                 zsys::fromDays(start).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) + QLatin1Char(' ') + title);
        auto& ins = core_->inserter();
        if (!ids.isEmpty() && ins.checkInsertPosition(tableOf(grid), tableOf(from), 0, targetId, zmain::idList(ids), !from->DraggedCopy))
            ins.insertTracksAbove(tableOf(grid), tableOf(from), targetId, zmain::idList(ids), !from->DraggedCopy, false);
    }
    from->UnselectAll();
}
