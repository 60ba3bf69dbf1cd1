/*
 * Adds cell painting, a hover cross-hair, push-button fixed cells and an in-place editor to the
 * base grid. paintEvent saves the host's DefaultDrawing and lets the base paint through DrawCell,
 * which fills, rules, draws the content and then marks the cell; the cross-hair goes on last. A
 * press on a fixed cell starts tracking, moves show it up or down, and the release reports the
 * click. Scrolling or resizing ends tracking, and scrolling also stores and closes the editor,
 * whose text passes through the host's handlers.
 */
#include "controls/RxGrids.h"

#include "controls/ZdGuard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

TRxDrawGrid::TRxDrawGrid(QWidget* parent) : TDrawGrid(parent)
{
    SetDefaultRowHeight(18);
    SetOptions(goDrawFocusSelected | goThumbTracking);
}

TRxDrawGrid::~TRxDrawGrid()
{
    OnChangeFocus = nullptr;
}

void TRxDrawGrid::SetGridLineOnEveryRow(int n)
{
    gridLineOnEveryRow_ = n;
    update();
}

void TRxDrawGrid::SetFixedButtons(bool on)
{
    FFixedCellsButtons = on;
    update();
}

void TRxDrawGrid::Deselect()
{
    // The selection is not emptied but put on cell 0, 0, which is a fixed cell when the grid has
    // fixed rows or columns.
    SetSelection(TGridRect{0, 0, 0, 0});
}

// ---- painting

void TRxDrawGrid::paintEvent(QPaintEvent* e)
{
    // The base grid leaves all drawing to DrawCell below.
    FDefaultDrawing = DefaultDrawing;
    // While the public flag is off, FDefaultDrawing carries the host's setting for DrawCell and
    // the cross-hair; the flag is put back after the base has painted.
    DefaultDrawing = false;
    zctl::guarded("TRxDrawGrid paint", [&] {
        TDrawGrid::paintEvent(e);
        return true;
    });
    DefaultDrawing = FDefaultDrawing;
    if (prevCell.x() >= 0 && FDefaultDrawing && CrossCursor) {
        QPainter p(this);
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        for (bool column : {true, false}) {
            const QRect r = crossRegionRect(prevCell, column);
            // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so it is
            // shrunk to stay on the strips that invalidateCross repaints.
            if (!r.isEmpty())
                p.drawRect(r.adjusted(0, 0, -1, -1));
        }
    }
}

void TRxDrawGrid::DrawCell(int ACol, int ARow, QRect ARect, TGridDrawState AState)
{
    QPainter* p = Canvas();
    if (!p)
        return;
    const bool fixed = AState & gdFixed;
    const TGridOptions opts = Options();
    if (FDefaultDrawing) {
        p->setFont(font());
        // With whole rows selected and no line between cells, the fill also covers the line's
        // width, so that no gap shows in the row.
        if (!fixed && (opts & goRowSelect)) {
            if (!(opts & goVertLine))
                ARect.setRight(ARect.right() + GridLineWidth());
            if (!(opts & goHorzLine))
                ARect.setBottom(ARect.bottom() + GridLineWidth());
        }
        p->setBrush(fixed ? FixedColor() : Color());
        p->fillRect(ARect, fixed ? FixedColor() : Color());
    }
    const bool pressed = FFixedCellsButtons && fixed && Ctl3D && FPressed && FDefaultDrawing &&
                         FPressedCell == QPoint(ACol, ARow);
    // A pressed button moves down and right by the line width together with its lines and content;
    // the shift is taken back before the bevel is drawn.
    if (pressed)
        ARect.translate(GridLineWidth(), GridLineWidth());

    const int lw = GridLineWidth();
    // Lines run along a cell's left and top edges. With N = 3, rows 0, 3 and 6 get them; zero or
    // less means every row.
    if (RowHeights(ARow) > 0 && lw > 0 && (gridLineOnEveryRow_ <= 0 || ARow % gridLineOnEveryRow_ == 0)) {
        p->fillRect(QRect(ARect.left(), ARect.top(), lw, ARect.height()), GradientStartColor());
        p->fillRect(QRect(ARect.left(), ARect.top(), ARect.width(), lw), GradientStartColor());
    }

    // The host's content code must see its own DefaultDrawing value, so it is restored for this
    // call only and switched off again for the cells still to come.
    DefaultDrawing = FDefaultDrawing;
    zctl::guarded("TRxDrawGrid OnDrawCell", [&] {
        DrawCellContent(ACol, ARow, ARect, AState);
        return true;
    });
    DefaultDrawing = false;
    if (pressed)
        ARect.translate(-GridLineWidth(), -GridLineWidth());

    const QColor highlight = palette().highlight().color();
    if (FDefaultDrawing && !RemoveCursor && (AState & gdSelected) && RowHeights(ARow) > 0) {
        const QRect r = ARect.adjusted(1, 1, 0, 0);
        p->setPen(QPen(highlight, 1));
        // Type 1 outlines the cell and type 0 puts a dot ten pixels wide in its middle when the
        // row has the default height. Values other than these two draw no mark.
        if (CursorType == 1) {
            p->setBrush(Qt::NoBrush);
            p->drawRect(r.adjusted(0, 0, -1, -1));
        } else if (CursorType == 0) {
            if (RowHeights(ARow) == DefaultRowHeight()) {
                const QPoint c(r.left() + r.width() / 2, r.top() + r.height() / 2);
                p->setBrush(highlight);
                p->setRenderHint(QPainter::Antialiasing, true);
                p->drawEllipse(QRect(c.x() - 5, c.y() - 5, 10, 10));
                p->setRenderHint(QPainter::Antialiasing, false);
            } else {
                p->drawRect(r.adjusted(0, 0, -1, -1));
            }
        }
    }

    if (FDefaultDrawing && fixed && Ctl3D && (opts & (goFixedVertLine | goFixedHorzLine))) {
        QRect r = ARect;
        const bool vert = opts & goFixedVertLine, horz = opts & goFixedHorzLine;
        if (vert && !horz)
            r.setBottom(r.bottom() + GridLineWidth());
        const QColor light(Qt::white), dark(0xA0, 0xA0, 0xA0);
        // Swapping light and dark makes a pressed cell look sunken. The left and top edges are
        // drawn after the right and bottom ones, so they win at the shared corners.
        const QColor rb = pressed ? light : dark, lt = pressed ? dark : light;
        if (vert)
            p->fillRect(QRect(r.right(), r.top(), 1, r.height()), rb);
        if (horz)
            p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), rb);
        if (vert)
            p->fillRect(QRect(r.left(), r.top(), 1, r.height()), lt);
        if (horz)
            p->fillRect(QRect(r.left(), r.top(), r.width(), 1), lt);
    }
}

void TRxDrawGrid::DrawCellContent(int ACol, int ARow, QRect ARect, TGridDrawState AState)
{
    TDrawGrid::DrawCell(ACol, ARow, ARect, AState);
}

// ---- cross-hair

QRect TRxDrawGrid::crossRegionRect(const QPoint& cell, bool column) const
{
    // The column box starts below the fixed rows and the row box right of the fixed columns. Both
    // are clipped to the client area, so a cell scrolled out of view may leave an empty box.
    const QRect box = column ? BoxRect(cell.x(), FixedRows(), cell.x(), RowCount() - 1)
                             : BoxRect(FixedCols(), cell.y(), ColCount() - 1, cell.y());
    return box.intersected(QRect(0, 0, ClientWidth(), ClientHeight()));
}

void TRxDrawGrid::invalidateCross(const QPoint& cell)
{
    // Only the outlines change: four thin strips per box.
    for (bool column : {true, false}) {
        const QRect r = crossRegionRect(cell, column);
        if (r.isEmpty())
            continue;
        update(QRect(r.left(), r.top(), r.width(), 1));
        update(QRect(r.left(), r.bottom(), r.width(), 1));
        update(QRect(r.left(), r.top(), 1, r.height()));
        update(QRect(r.right(), r.top(), 1, r.height()));
    }
}

void TRxDrawGrid::leaveEvent(QEvent* e)
{
    if (prevCell.x() >= 0) {
        // The strips are worked out from prevCell, so the old outline is invalidated before the
        // cell is forgotten; paintEvent then finds x = -1 and draws no cross.
        invalidateCross(prevCell);
        prevCell = QPoint(-1, -1);
    }
    TDrawGrid::leaveEvent(e);
}

// ---- mouse

void TRxDrawGrid::updatePressed(const QPoint& pos)
{
    int c = -1, r = -1;
    // The button counts as down only while the mouse is over the very cell that was pressed.
    // Nothing is repainted until that changes, so moving about within the cell costs no painting.
    const bool inside = rect().contains(pos) && MouseToCell(pos.x(), pos.y(), c, r) && QPoint(c, r) == FPressedCell;
    if (inside != FPressed) {
        FPressed = inside;
        InvalidateCell(c, r);
        InvalidateCell(FPressedCell.x(), FPressedCell.y());
    }
}

void TRxDrawGrid::stopTracking()
{
    if (!FTracking)
        return;
    // A point outside the widget makes updatePressed raise the button. FPressedCell must still
    // name the cell here, which is why the release handler clears it only after this call.
    updatePressed(QPoint(-1, -1));
    FTracking = false;
}

void TRxDrawGrid::mousePressEvent(QMouseEvent* e)
{
    HideEditor(true);
    const QPoint pos = e->position().toPoint();
    setFocus(Qt::MouseFocusReason);
    // If the focus did not arrive although the window is active, the press is dropped.
    if (!hasFocus() && isActiveWindow())
        return;
    const auto mods = e->modifiers();
    TGridOptions opts = Options();
    // A press that finds goRangeSelect on switches it off whatever the modifiers are; only when it
    // was off do Ctrl or Shift, without Alt, switch it on.
    if (opts & goRangeSelect)
        opts &= ~goRangeSelect;
    else if ((mods & (Qt::ControlModifier | Qt::ShiftModifier)) && !(mods & Qt::AltModifier))
        opts |= goRangeSelect;
    SetOptions(opts);
    // A press on a column or row border goes straight to the base, before the button code can take
    // it for a click on a fixed cell.
    if (colBorderAt(pos.x(), pos.y()) >= 0 || rowBorderAt(pos.x(), pos.y()) >= 0) {
        TDrawGrid::mousePressEvent(e);
        return;
    }
    Qt::MouseButton button = e->button();
    int c = -1, r = -1;
    if (FFixedCellsButtons && MouseToCell(pos.x(), pos.y(), c, r) && IsFixed(c, r)) {
        // Where rows or columns can be moved, the left button works the fixed cells as buttons, so
        // the right one is passed to the base as left. FSwapButtons makes the release change in
        // the same way.
        if (button == Qt::RightButton && (opts & (goRowMoving | goColMoving))) {
            FSwapButtons = true;
            button = Qt::LeftButton;
        } else if (button == Qt::LeftButton) {
            // The cell is enabled unless OnCheckButton refuses it; a refused cell beeps and starts
            // no tracking, but the base still gets the press.
            bool enabled = c >= 0 && r >= 0;
            if (OnCheckButton)
                OnCheckButton(this, c, r, enabled);
            if (enabled) {
                FTracking = true;
                FPressedCell = QPoint(c, r);
                updatePressed(pos);
            } else {
                QApplication::beep();
            }
        }
    }
    QMouseEvent forwarded(e->type(), e->position(), e->globalPosition(), button,
                          button == e->button() ? e->buttons() : (e->buttons() | button), mods);
    TDrawGrid::mousePressEvent(&forwarded);
}

void TRxDrawGrid::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    if (FTracking)
        updatePressed(pos);
    TDrawGrid::mouseMoveEvent(e);
    if (!DefaultDrawing || !CrossCursor)
        return;
    int c = -1, r = -1;
    MouseToCell(pos.x(), pos.y(), c, r);
    const QPoint cell(c, r);
    // Rows five pixels high or less do not take the cross-hair, which stays where it was. Over a
    // fixed cell it disappears.
    if (cell == prevCell || RowHeights(r) <= 5)
        return;
    if (prevCell.x() != -1) {
        invalidateCross(prevCell);
        prevCell = QPoint(-1, -1);
    }
    if (IsFixed(c, r))
        return;
    prevCell = cell;
    invalidateCross(cell);
}

void TRxDrawGrid::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    if (FTracking && FPressedCell.x() >= 0) {
        int c = -1, r = -1;
        const bool inside = rect().contains(pos) && MouseToCell(pos.x(), pos.y(), c, r) && QPoint(c, r) == FPressedCell;
        const QPoint cell = FPressedCell;
        // Tracking ends before the host is told, so OnFixedCellClick runs with the button already
        // raised and may change the grid.
        stopTracking();
        FPressedCell = QPoint(-1, -1);
        if (inside && cell.x() < ColCount() && cell.y() < RowCount() && OnFixedCellClick)
            OnFixedCellClick(this, cell.x(), cell.y());
    } else if (FSwapButtons) {
        FSwapButtons = false;
        if (e->button() == Qt::RightButton) {
            QMouseEvent asLeft(e->type(), e->position(), e->globalPosition(), Qt::LeftButton, e->buttons(), e->modifiers());
            TDrawGrid::mouseReleaseEvent(&asLeft);
            return;
        }
    }
    TDrawGrid::mouseReleaseEvent(e);
}

void TRxDrawGrid::mouseDoubleClickEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    int c = -1, r = -1;
    const bool onFixed = MouseToCell(pos.x(), pos.y(), c, r) && IsFixed(c, r);
    // Qt sends a double click in place of the second press, so without this a button clicked
    // quickly would miss every other click.
    if (e->button() == Qt::LeftButton && FFixedCellsButtons && onFixed) {
        mousePressEvent(e);  // a further press on the button
        return;
    }
    TDrawGrid::mouseDoubleClickEvent(e);
}

void TRxDrawGrid::wheelEvent(QWheelEvent* e)
{
    const int dy = e->angleDelta().y();
    // One wheel event moves up to ten rows, whatever its delta. With 100 rows and 20 visible the
    // last top row is 80, so from 75 it goes to 80, not 85.
    const int maxTop = RowCount() - VisibleRowCount();
    if (dy < 0) {
        if (TopRow() < maxTop)
            SetTopRow(std::min(TopRow() + 10, maxTop));
    } else if (dy > 0) {
        if (TopRow() > FixedRows())
            SetTopRow(TopRow() - std::min(TopRow() - FixedRows(), 10));
    }
    // Accepted even at either end, so that a parent does not start scrolling instead.
    e->accept();
}

void TRxDrawGrid::TopLeftChanged()
{
    if ((Options() & goRowSelect) && DefaultDrawing)
        InvalidateRow(Row());
    // The cells have moved under the mouse and the editor keeps its old place, so the press is
    // given up and the edited text is stored.
    stopTracking();
    if (editor_)
        HideEditor(true);
    TDrawGrid::TopLeftChanged();
}

void TRxDrawGrid::ColWidthsChanged()
{
    stopTracking();
    if (OnColumnSized)
        OnColumnSized(this);
}

void TRxDrawGrid::RowHeightsChanged()
{
    stopTracking();
    if (OnRowSized)
        OnRowSized(this);
}

void TRxDrawGrid::focusInEvent(QFocusEvent* e)
{
    TDrawGrid::focusInEvent(e);
    if (OnChangeFocus)
        OnChangeFocus(this);
}

void TRxDrawGrid::focusOutEvent(QFocusEvent* e)
{
    TDrawGrid::focusOutEvent(e);
    if (OnChangeFocus)
        OnChangeFocus(this);
}

// ---- in-place editor

void TRxDrawGrid::ShowEditor()
{
    if (!(Options() & goEditing))
        return;
    bool allow = true;
    if (OnShowEditor)
        OnShowEditor(this, Col(), Row(), allow);
    if (!allow)
        return;
    const QRect r = CellRect(Col(), Row());
    if (r.isEmpty())
        return;
    // Made on first use and then kept; as a child of the grid it is deleted with it. textEdited
    // reports typing but not setText, so filling the editor does not raise OnEditChange.
    if (!editor_) {
        editor_ = new QLineEdit(this);
        editor_->setFrame(false);
        editor_->installEventFilter(this);
        connect(editor_, &QLineEdit::textEdited, this, [this] {
            if ((Options() & goAlwaysShowEditor) && OnEditChange)
                OnEditChange(this);
        });
    }
    int maxLength = 32767;
    if (OnGetEditLimit)
        OnGetEditLimit(this, maxLength);
    Qt::Alignment align = Qt::AlignLeft;
    if (OnGetEditAlign)
        OnGetEditAlign(this, Col(), Row(), align);
    editor_->setMaxLength(maxLength);
    editor_->setAlignment(align | Qt::AlignVCenter);
    editor_->setText(OnGetEditText ? OnGetEditText(this, Col(), Row()) : QString());
    editor_->setAccessibleName(accessibleName());
    // The edited cell is remembered because the current cell may be another one by the time
    // HideEditor stores the text.
    editCol_ = Col();
    editRow_ = Row();
    editor_->setGeometry(r);
    editor_->show();
    editor_->setFocus();
}

void TRxDrawGrid::HideEditor(bool store)
{
    // A hidden editor has nothing to store, so repeated calls, as from a press and then a scroll,
    // store the text once.
    if (!editor_ || !editor_->isVisible())
        return;
    if (store && !FNoUpdateData && OnSetEditText)
        OnSetEditText(this, editCol_, editRow_, editor_->text());
    editor_->hide();
    setFocus();
}

void TRxDrawGrid::onEditorKey(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && !(e->modifiers() & Qt::ControlModifier)) {
        // While this is set, a nested HideEditor(true) set off by the closing cannot store the
        // cancelled text.
        FNoUpdateData = true;
        HideEditor(false);
        FNoUpdateData = false;
        if (OnCancelEdit)
            OnCancelEdit(this);
    } else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        HideEditor(true);
    }
}

bool TRxDrawGrid::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == editor_ && e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        if (ke->key() == Qt::Key_Escape || ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
            onEditorKey(ke);
            return true;
        }
        // Only printable characters are put to the host; Backspace, arrows and the like reach the
        // editor unasked.
        if (OnAcceptEditKey && !ke->text().isEmpty() && ke->text().at(0).isPrint()) {
            QChar key = ke->text().at(0);
            if (!OnAcceptEditKey(this, key))
                return true;
        }
    }
    return TDrawGrid::eventFilter(watched, e);
}

void TRxDrawGrid::keyPressEvent(QKeyEvent* e)
{
    // The key is used up even when ShowEditor declines to open the editor.
    if ((Options() & goEditing) && (e->key() == Qt::Key_F2 || e->key() == Qt::Key_Return)) {
        ShowEditor();
        return;
    }
    TDrawGrid::keyPressEvent(e);
}
