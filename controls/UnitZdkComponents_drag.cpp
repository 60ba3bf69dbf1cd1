/*
 * Carries records between grids by drag and drop. startDrag fixes which rows travel and packs them
 * with the grid's serial number; the receiving grid finds the source by that number through the
 * shared registry and copies its drag state on entry. Enter, move and drop all go through
 * acceptDragAt, which asks the host once per record and remembers the answer along with the slot
 * to mark. The source stays inside runDrag until the drag ends, so everything after that call is
 * its clean-up.
 */
#include "controls/UnitZdkComponents.h"

#include "controls/ControlHooks.h"
#include "controls/ZdGuard.h"
#include "controls/ZdKeys.h"

#include <QDataStream>
#include <QDropEvent>
#include <QIODevice>
#include <QDrag>
#include <QMimeData>
#include <algorithm>

using zctl::ctrlHeld;

QHash<quint64, QPointer<TzdGrid>>& TzdGrid::registry()
{
    // The values are guarded pointers, so a destroyed grid looks up as null even if its entry is
    // still there.
    static QHash<quint64, QPointer<TzdGrid>> grids;
    return grids;
}

// ---- dragging records

TzdGrid* TzdGrid::DragSource(const QMimeData* mime)
{
    if (!mime || !mime->hasFormat(QLatin1String(kZdGridMime)))
        return nullptr;
    QByteArray data = mime->data(QLatin1String(kZdGridMime));
    QDataStream in(&data, QIODevice::ReadOnly);
    // Only the first field is read, so the serial must stay first in what startDrag writes. An
    // unknown number gives a null source.
    quint64 serial = 0;
    in >> serial;
    return registry().value(serial).data();
}

void TzdGrid::startDrag()
{
    if (!FDataLink->Active())
        return;
    const int cur = source_->RecNo();
    DraggedRows = SelectedRows;
    // Entry n - 1 stands for record n. The list may be shorter than the record count, so with 3
    // entries and current record 5 it grows to 5 before entry 4 is touched.
    if (DraggedRows.size() < cur)
        DraggedRows.resize(cur);
    if (cur > 0 && DraggedRows[cur - 1].selected) {
        DraggedRowsCount = int(std::count_if(DraggedRows.cbegin(), DraggedRows.cend(), [](const TSelectedRow& r) { return r.selected; }));
    } else {
        // The current row is outside the selection, so it travels alone: with records 2 and 3
        // selected and 5 current, both marks are dropped and only 5 is dragged.
        for (auto& r : DraggedRows)
            r.selected = false;
        if (cur > 0)
            DraggedRows[cur - 1] = TSelectedRow{true, source_->IdAt(cur)};
        DraggedRowsCount = cur > 0 ? 1 : 0;
    }
    lastDraggedRecno = -1;
    // The selection follows the dragged set, so the rows highlighted on screen are the ones that
    // travel.
    SelectedRows = DraggedRows;
    update();
    // Runs before the data is packed, so a change the handler makes to DraggedRows or DraggedCopy
    // still reaches the payload.
    if (OnStartDrag)
        OnStartDrag(this);

    QByteArray data;
    {
        QDataStream out(&data, QIODevice::WriteOnly);
        out << serial_ << DraggedCopy;
        QList<qint32> ids;
        for (const auto& r : DraggedRows)
            if (r.selected)
                ids << r.id;
        out << ids;
    }
    auto* mime = new QMimeData;
    mime->setData(QLatin1String(kZdGridMime), data);
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    const int cursorNo = DraggedRowsCount > 1 ? (DraggedCopy ? DragCopyMultiCursorNo : DragMultiCursorNo)
                                              : (DraggedCopy ? DragCopyCursorNo : DragCursorNo);
    if (const auto& cursor = zctl::controlHooks().cursor) {
        const QPixmap pm = cursor(cursorNo).pixmap();
        if (!pm.isNull())
            drag->setDragCursor(pm, DraggedCopy ? Qt::CopyAction : Qt::MoveAction);
    }
    dragging_ = true;
    // The drag runs its own event loop, in which the host may destroy this grid. No member may be
    // touched afterwards until self has been checked.
    QPointer<TzdGrid> self(this);
    QObject* target = nullptr;
    // A failure inside the drag stops here, so the state below is still reset; target then stays
    // null.
    zctl::guarded("TzdGrid drag", [&] {
        runDrag(drag);
        target = drag->target();
        return true;
    });
    if (!self)
        return;
    dragging_ = false;
    lastDragPanelIdx_ = -1;
    // Disarms the drag start in mouseMoveEvent until the next ordinary press.
    MouseCoordX = -999;
    update();
    if (OnEndDrag)
        OnEndDrag(this, target, 0, 0);
}

Qt::DropAction TzdGrid::runDrag(QDrag* drag)
{
    return drag->exec(Qt::CopyAction | Qt::MoveAction, DraggedCopy ? Qt::CopyAction : Qt::MoveAction);
}

bool TzdGrid::acceptDragAt(const QPoint& pos, QObject* source, TDragState state)
{
    if (!FDataLink->Active() || countShown() == 0)
        return false;
    const int slot = dragSlotAt(pos);
    if (slot < 0)
        return false;
    const int number = top_ + slot;
    // The host is asked again only when the record under the pointer changes or the drag has just
    // entered; moves within one row reuse the stored answer.
    if (number != lastDraggedRecno || state == dsDragEnter) {
        lastDraggedRecno = number;
        // One place past the last record is allowed. With 10 records and 8 at the top, slot 3 is
        // number 11 and may be accepted, while slot 4 is refused without asking the host.
        bool accept = number <= source_->RecordCount() + 1;
        if (accept && OnDragOver)
            OnDragOver(this, source, 0, number, state, accept);
        lastDraggedAccept = accept;
    }
    const int newIdx = lastDraggedAccept ? slot : -1;
    if (newIdx != lastDragPanelIdx_) {
        lastDragPanelIdx_ = newIdx;
        update();
    }
    return lastDraggedAccept;
}

void TzdGrid::dragEnterEvent(QDragEnterEvent* e)
{
    if (!e->mimeData()->hasFormat(QLatin1String(kZdGridMime))) {
        e->ignore();
        return;
    }
    TzdGrid* src = DragSource(e->mimeData());
    // The host handlers and the drop action of this grid read its own fields, so they are filled
    // from the source. A grid dragging onto itself has them already.
    if (src && src != this) {
        DraggedRows = src->DraggedRows;
        DraggedRowsCount = src->DraggedRowsCount;
        DraggedCopy = src->DraggedCopy;
    }
    lastDraggedRecno = -1;
    const bool ok = acceptDragAt(e->position().toPoint(), src, dsDragEnter);
    // Entering is always taken so that moves keep asking; each move answers for its own point.
    e->setDropAction(DraggedCopy ? Qt::CopyAction : Qt::MoveAction);
    e->accept();
    (void)ok;
}

void TzdGrid::dragMoveEvent(QDragMoveEvent* e)
{
    if (!e->mimeData()->hasFormat(QLatin1String(kZdGridMime))) {
        e->ignore();
        return;
    }
    TzdGrid* src = DragSource(e->mimeData());
    if (acceptDragAt(e->position().toPoint(), src, dsDragMove)) {
        e->setDropAction(DraggedCopy ? Qt::CopyAction : Qt::MoveAction);
        e->accept();
    } else {
        e->ignore();
    }
}

void TzdGrid::dragLeaveEvent(QDragLeaveEvent* e)
{
    lastDragPanelIdx_ = -1;
    update();
    e->accept();
}

void TzdGrid::dropEvent(QDropEvent* e)
{
    if (!e->mimeData()->hasFormat(QLatin1String(kZdGridMime))) {
        e->ignore();
        return;
    }
    TzdGrid* src = DragSource(e->mimeData());
    // The drop point is checked again, as it may lie on another record than the last move did.
    if (!acceptDragAt(e->position().toPoint(), src, dsDragMove)) {
        e->ignore();
        lastDragPanelIdx_ = -1;
        update();
        return;
    }
    e->setDropAction(DraggedCopy ? Qt::CopyAction : Qt::MoveAction);
    e->accept();
    zctl::guarded("TzdGrid drop", [&] {
        if (OnDragDrop)
            OnDragDrop(this, src, 0, lastDraggedRecno);
        return true;
    });
    // Comes after the host's handler, so that handler still sees the old current row. The accepted
    // slot then becomes current and its mark is removed.
    if (lastDragPanelIdx_ >= 0) {
        SetPanelIndex(lastDragPanelIdx_);
        lastDragPanelIdx_ = -1;
        lastDraggedRecno = -1;
    }
    UnselectAll();
}
