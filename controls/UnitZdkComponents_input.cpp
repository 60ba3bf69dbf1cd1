/*
 * Turns mouse and keyboard events into record moves, selection changes, control clicks and host
 * callbacks. A press first makes the row under it current, then goes either to a control painted
 * there or to the ordinary path, which handles focus and selection and arms a drag. Move and
 * release follow the branch the press took, told apart by pressedControl_. Keys move the record
 * through DoKey, with selection changes placed before and after it. Hit tests depend on
 * paintedControls_, which preparePanel refreshes for the current row.
 */
#include "controls/UnitZdkComponents.h"

#include "controls/ZdGuard.h"
#include "controls/ZdKeys.h"

#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

using zctl::ctrlHeld;
using zctl::shiftHeld;

// ---- mouse

// The current row's controls as the host sets them for it, for a press that lands on one.
void TzdGrid::preparePanel()
{
    if (!FDataLink->Active() || panelIndex_ >= countShown())
        return;
    // Painting is what sets up the controls, so the row is painted onto a single throwaway pixel:
    // the state is wanted, not the picture.
    static QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&scratch);
    RecNo = source_->RecNo();
    CurrentRect = GetSlotRect(panelIndex_);
    // Grows the list but never shrinks it, so the rectangles of other rows survive. With 5 rows
    // and 2 columns it holds at least 11 entries.
    paintedControls_.resize(std::max<qsizetype>(paintedControls_.size(), FRowCount * ColCount() + 1));
    p.translate(-CurrentRect.topLeft());
    paintRow(p, panelIndex_);
}

TzdPanelControl* TzdGrid::controlAt(int slot, const QPoint& inRow, QRect* rect) const
{
    if (slot < 0 || slot >= paintedControls_.size())
        return nullptr;
    const auto& painted = paintedControls_[slot];
    const auto live = panel_->Controls();  // a control deleted since the last paint is skipped
    // Searched from the last painted to the first, so of two overlapping controls the upper one
    // wins. A disabled control is passed over and lets the one beneath it be hit.
    for (auto it = painted.crbegin(); it != painted.crend(); ++it)
        if (live.contains(it->first) && it->second.contains(inRow) && it->first->Enabled) {
            if (rect)
                *rect = it->second;
            return it->first;
        }
    return nullptr;
}

void TzdGrid::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton)
        return;
    if (OnUserMove)
        OnUserMove(this);
    if (FDataLink->Active()) {
        const int slot = SlotAt(e->position().toPoint());
        if (slot >= 0 && slot != panelIndex_) {
            // The flag is up only while the source moves, marking the move as caused by a click.
            FClicking = true;
            source_->MoveTo(top_ + slot);
            FClicking = false;
        }
        // Tested again because the move above may have changed the current row, or failed to. Only
        // a row that is now current can have a control pressed.
        if (slot >= 0 && slot == panelIndex_ && e->button() == Qt::LeftButton) {
            // Has to come before controlAt, which relies on the rectangles and the Enabled flags
            // set for this row.
            preparePanel();
            const QPoint inRow = e->position().toPoint() - GetSlotRect(slot).topLeft();
            if (TzdPanelControl* c = controlAt(slot, inRow, &pressedRect_)) {
                pressedControl_ = c;
                pressedRecNo_ = source_->RecNo();
                pressedInside_ = true;
                update(GetSlotRect(slot));
                // A press on a control ends here: it takes no focus, leaves the selection alone
                // and does not arm a drag.
                return;
            }
        }
    }
    if (!TakeFocus())
        return;
    if (FDataLink->Active() && GetSlotRect(panelIndex_).contains(e->position().toPoint())) {
        editMode_ = false;
        if (OnClick)
            OnClick(this);
    }
    ordinaryMouseDown(e);
}

void TzdGrid::ordinaryMouseDown(QMouseEvent* e)
{
    // The start point for the drag test in mouseMoveEvent; any value of MouseCoordX but -999 arms
    // it.
    MouseCoordX = int(e->position().x());
    MouseCoordY = int(e->position().y());
    const auto mods = e->modifiers();
    if (FDataLink->Active()) {
        if (ctrlHeld(mods) || shiftHeld(mods)) {
            // The first press with Ctrl or Shift also takes in the row pressed before it. With 3
            // pressed plainly and then 7 with Ctrl, both 3 and 7 are selected. PrevRecNo is 0 or
            // less when there is no such row.
            if (GetSelCount() == 0 && PrevRecNo > 0)
                SetRowSelected(true, PrevRecNo);
            const int cur = source_->RecNo();
            if (ctrlHeld(mods))
                SetRowSelected(!IsRecordSelected(cur), cur);
            if (shiftHeld(mods) && PrevRecNo > 0) {
                // Works in both directions, from the smaller number to the larger. Starting at 6,
                // a Shift press on 3 selects 3 to 6; rows selected earlier stay selected.
                for (int r = std::min(PrevRecNo, cur); r <= std::max(PrevRecNo, cur); ++r)
                    SetRowSelected(true, r);
            }
            update();
        } else {
            // Only a plain press moves the starting row, so repeated Shift presses all extend from
            // the same record.
            PrevRecNo = source_->RecNo();
        }
    }
    if (OnMouseDown)
        OnMouseDown(this, Qt::LeftButton, mods, MouseCoordX, MouseCoordY);
}

void TzdGrid::mouseReleaseEvent(QMouseEvent* e)
{
    if (pressedControl_) {
        // The press is cleared before the click runs, so a handler that opens a dialog or triggers
        // new mouse events does not find a control still held down. The local guarded pointer
        // shows whether the control outlived its handler.
        QPointer<TzdPanelControl> c = pressedControl_;
        const bool inside = pressedInside_;
        pressedControl_ = nullptr;
        pressedInside_ = false;
        update();
        if (inside && e->button() == Qt::LeftButton && c) {
            const QPoint inRow = e->position().toPoint() - GetSlotRect(panelIndex_).topLeft();
            // Measured from the rectangle stored at the press: with its left edge at 40, letting
            // go at 52 gives 12.
            c->ClickX = inRow.x() - pressedRect_.x();
            c->ClickWidth = pressedRect_.width();
            c->Click();
            if (c) {
                c->ClickX = -1;
                c->ClickWidth = 0;
            }
        }
        return;
    }
    const auto mods = e->modifiers();
    // The selection is dropped on release and not on press, because a press on selected rows may
    // be the start of dragging them. The right button keeps it.
    if (!ctrlHeld(mods) && !shiftHeld(mods) && GetSelCount() > 0 && !dragging_ && e->button() != Qt::RightButton) {
        DebugTrace(QStringLiteral("TzdGrid calls UnselectAll 1"));
        UnselectAll();
    }
    MouseCoordX = -999;
    if (OnMouseUp)
        OnMouseUp(this, e->button(), mods, int(e->position().x()), int(e->position().y()));
}

void TzdGrid::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (OnDblClick && e->button() == Qt::LeftButton)
        OnDblClick(this);
    // Qt delivers the second press of a fast pair as a double click, so it is passed on as a
    // press; otherwise a control clicked twice quickly would react only once.
    mousePressEvent(e);
}

void TzdGrid::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    if (pressedControl_) {
        const int slot = FDataLink->Active() ? panelIndex_ : -1;
        // Leaving the control lifts it and coming back sinks it again, so the user can cancel a
        // click by letting go elsewhere.
        const bool inside = controlAt(slot, pos - GetSlotRect(slot).topLeft()) == pressedControl_;
        if (inside != pressedInside_) {
            pressedInside_ = inside;
            update(GetSlotRect(slot));
        }
        return;
    }
    // Only vertical travel counts: after a press at y 100, 110 does nothing and 111 starts the
    // drag. With no records, Ctrl is required.
    if (!dragging_ && hasFocus() && MouseCoordX != -999 && (e->buttons() & Qt::LeftButton) && !shiftHeld(e->modifiers()) &&
        std::abs(pos.y() - MouseCoordY) > 10 && (FDataLink->RecordCount() > 0 || ctrlHeld(e->modifiers()))) {
        // Copy or move is settled here by Ctrl, before startDrag writes it into the data.
        DraggedCopy = ctrlHeld(e->modifiers());
        startDrag();
        return;
    }
    // An ordinary move means that no drag from this grid is running, so a drop mark left behind is
    // removed.
    if (!dragging_ && lastDragPanelIdx_ >= 0) {
        lastDragPanelIdx_ = -1;
        update();
    }
    if (OnMouseMove)
        OnMouseMove(this, e->modifiers(), pos.x(), pos.y());
}

// Every event, and the host handlers it runs, passes here: a failure is logged, never thrown on.
bool TzdGrid::event(QEvent* e)
{
    return zctl::guarded("TzdGrid", [&] { return handleEvent(e); });
}

bool TzdGrid::handleEvent(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* he = static_cast<QHelpEvent*>(e);
        const int slot = SlotAt(he->pos());
        // Uses the rectangles from the last paint, relative to the row. A disabled control is not
        // found, so the grid's own tip is shown over it.
        TzdPanelControl* c = slot >= 0 ? controlAt(slot, he->pos() - GetSlotRect(slot).topLeft()) : nullptr;
        if (c && !c->Hint.isEmpty())
            QToolTip::showText(he->globalPos(), c->Hint, this);
        else if (!toolTip().isEmpty())
            QToolTip::showText(he->globalPos(), toolTip(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

void TzdGrid::contextMenuEvent(QContextMenuEvent* e)
{
    if (e->reason() == QContextMenuEvent::Mouse)
        showPopup(e->globalPos());
    else
        showPopup(mapToGlobal(GetSlotRect(panelIndex_).center()));
}

void TzdGrid::showPopup(const QPoint& globalPos)
{
    if (PopupMenu)
        PopupMenu->popup(globalPos);
}

// ---- keys

void TzdGrid::keyPressEvent(QKeyEvent* e)
{
    if (OnUserMove && e->key() != Qt::Key_F2)  // F2 goes back to the air
        OnUserMove(this);
    const int key = e->key();
    const auto mods = e->modifiers();
    const bool shiftUpDown = shiftHeld(mods) && (key == Qt::Key_Up || key == Qt::Key_Down);
    const bool active = FDataLink->Active();
    if (active && shiftUpDown) {
        const int dir = key == Qt::Key_Up ? -1 : 1;
        // Starting a Shift run, or turning round, first toggles the row being left. From row 5
        // with nothing selected, Shift+Down selects 5 here and 6 after the move; the next
        // Shift+Down adds only 7.
        if (GetSelCount() == 0 || dir != KeyShiftDirection) {
            DebugTrace(QStringLiteral("zdGrid.KeyDown массовое выделение с шифтом - предобработка"));
            const int cur = source_->RecNo();
            SetRowSelected(!IsRecordSelected(cur), cur);
        }
    }
    TzdGridKey gk = gkNull;
    switch (key) {
    case Qt::Key_Escape: gk = gkCancel; break;
    case Qt::Key_PageUp: gk = gkPageUp; break;
    case Qt::Key_PageDown: gk = gkPageDown; break;
    case Qt::Key_End: gk = gkEnd; break;
    case Qt::Key_Home: gk = gkHome; break;
    case Qt::Key_Left: gk = gkLeft; break;
    case Qt::Key_Up: gk = gkUp; break;
    case Qt::Key_Right: gk = gkRight; break;
    case Qt::Key_Down: gk = gkDown; break;
    // Delete acts only with Ctrl. Alone it maps to gkNull, yet it is still accepted at the end, so
    // it does not pass on to the parent.
    case Qt::Key_Delete: gk = ctrlHeld(mods) ? gkDelete : gkNull; break;
    default: break;
    }
    DoKey(gk);
    // Ctrl+A, and on a Russian layout Ctrl+Ф and Ctrl+Ж.
    if (ctrlHeld(mods) && (zctl::keyIsLetter(key, 'A') || key == 0x416 || key == 0x436))
        SelectAll();
    static const int clearing[] = {Qt::Key_Escape, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_End, Qt::Key_Home,
                                   Qt::Key_Left,   Qt::Key_Up,     Qt::Key_Right,    Qt::Key_Down};
    // Runs after DoKey, so the move itself still sees the old selection. Ctrl+A is not among these
    // keys and keeps what it has just selected.
    if (!shiftHeld(mods) && GetSelCount() > 0 && std::find(std::begin(clearing), std::end(clearing), key) != std::end(clearing))
        UnselectAll();
    if (active && shiftUpDown) {
        DebugTrace(QStringLiteral("zdGrid.KeyDown массовое выделение с шифтом - предобработка на смене направления"));
        // DoKey has already moved, so this is the row arrived at, not the one toggled above.
        const int cur = source_->RecNo();
        SetRowSelected(!IsRecordSelected(cur), cur);
        KeyShiftDirection = key == Qt::Key_Up ? -1 : 1;
        update();
    }
    int k = key;
    if (OnKeyDown)
        OnKeyDown(this, k, mods);
    // A handler swallows the key by setting it to 0; neither the menu nor the base class sees it
    // then.
    if (k == 0)
        return;
    if (key == Qt::Key_Menu || (key == Qt::Key_F10 && shiftHeld(mods))) {
        showPopup(mapToGlobal(GetSlotRect(panelIndex_).center()));
        return;
    }
    if (gk != gkNull || key == Qt::Key_Delete)
        e->accept();
    else
        QWidget::keyPressEvent(e);
}

void TzdGrid::keyReleaseEvent(QKeyEvent* e)
{
    int k = e->key();
    if (OnKeyUp)
        OnKeyUp(this, k, e->modifiers());
    QWidget::keyReleaseEvent(e);
}

