/*
 * Draws and drives a scrollable grid with fixed leading rows and columns, while the host fills the
 * cells and reacts through callbacks. Cell positions are not stored: they are found by walking the
 * fixed cells, then those from topRow_ or leftCol_ on, adding up sizes and line widths. Changes of
 * counts, sizes or options go through layoutBars, which decides on the scroll bars, pulls the top
 * row back into range and calls syncBars. Arrow keys and presses on free cells end in FocusCell,
 * which asks the host, moves the current cell and the selection, and scrolls. Painting reads that
 * same state and hands the visible cells to DrawCell.
 */
#include "controls/DrawGrid.h"

#include "controls/ZdGuard.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

TDrawGrid::TDrawGrid(QWidget* parent)
    : QWidget(parent), vbar_(new QScrollBar(Qt::Vertical, this)), hbar_(new QScrollBar(Qt::Horizontal, this))
{
    // Qt then does not erase the background first, so paintEvent has to fill the exposed area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Moves must arrive with no button held too, or the cursor could not change over a resizable
    // border.
    setMouseTracking(true);
    // The bars take no focus, so the keys stay with the grid while the user scrolls.
    vbar_->setFocusPolicy(Qt::NoFocus);
    hbar_->setFocusPolicy(Qt::NoFocus);
    // The bars go through the public setters, so a drag is clamped and reported like a scroll from
    // code.
    connect(vbar_, &QScrollBar::valueChanged, this, [this](int v) { SetTopRow(v); });
    connect(hbar_, &QScrollBar::valueChanged, this, [this](int v) { SetLeftCol(v); });
    layoutBars();
}

// Host handlers run inside these events: a failure is logged, never thrown on.
bool TDrawGrid::event(QEvent* e)
{
    return zctl::guarded("TDrawGrid", [&] { return QWidget::event(e); });
}

// ---- sizes

void TDrawGrid::SetColCount(int n)
{
    // At least one column remains, and at least one stays free of the fixed ones. With 5 columns
    // and 2 fixed, a count of 2 leaves 1 fixed and puts the first column in view and the current
    // one at index 1.
    colCount_ = std::max(1, n);
    // Widths set for single columns are dropped, and ColWidths falls back to the default.
    colWidths_.resize(0);
    fixedCols_ = std::min(fixedCols_, colCount_ - 1);
    leftCol_ = std::clamp(leftCol_, fixedCols_, colCount_ - 1);
    col_ = std::clamp(col_, fixedCols_, colCount_ - 1);
    layoutBars();
    update();
}

// Works as SetColCount does, for rows: heights set one by one are lost, so they have to be set
// again after a change of the count.
void TDrawGrid::SetRowCount(int n)
{
    rowCount_ = std::max(1, n);
    rowHeights_.resize(0);
    fixedRows_ = std::min(fixedRows_, rowCount_ - 1);
    topRow_ = std::clamp(topRow_, fixedRows_, rowCount_ - 1);
    row_ = std::clamp(row_, fixedRows_, rowCount_ - 1);
    layoutBars();
    update();
}

void TDrawGrid::SetFixedCols(int n)
{
    // As on the original grid, the view and the current cell go back to the first free column.
    fixedCols_ = std::clamp(n, 0, colCount_ - 1);
    leftCol_ = fixedCols_;
    col_ = fixedCols_;
    // The anchor moves along with the current cell, or the next extended selection would start
    // from the old column. OnSelectCell is not asked about this move.
    anchorCol_ = col_;
    selection_ = TGridRect{col_, row_, col_, row_};
    layoutBars();
    update();
}

void TDrawGrid::SetFixedRows(int n)
{
    // The upper limit leaves at least one row that can scroll.
    fixedRows_ = std::clamp(n, 0, rowCount_ - 1);
    topRow_ = fixedRows_;
    row_ = fixedRows_;
    anchorRow_ = row_;
    selection_ = TGridRect{col_, row_, col_, row_};
    layoutBars();
    update();
}

void TDrawGrid::SetDefaultColWidth(int w)
{
    defaultColWidth_ = std::max(0, w);
    // A new default also overrides the widths given to single columns.
    colWidths_.clear();
    layoutBars();
    update();
}

void TDrawGrid::SetDefaultRowHeight(int h)
{
    defaultRowHeight_ = std::max(0, h);
    rowHeights_.clear();
    layoutBars();
    update();
}

// An index outside the grid has width 0. The vector stays empty until a single width is set, so an
// untouched grid stores nothing per column.
int TDrawGrid::ColWidths(int col) const
{
    if (col < 0 || col >= colCount_)
        return 0;
    return col < colWidths_.size() ? colWidths_[col] : defaultColWidth_;
}

void TDrawGrid::SetColWidths(int col, int w)
{
    if (col < 0 || col >= colCount_)
        return;
    // The first single width fills the vector with the default, so the other columns keep their
    // look.
    if (colWidths_.size() < colCount_)
        colWidths_.resize(colCount_, defaultColWidth_);
    // Negative widths, as from a border dragged past the left edge of its column, become 0, which
    // folds the column away.
    colWidths_[col] = std::max(0, w);
    layoutBars();
    update();
    ColWidthsChanged();
}

int TDrawGrid::RowHeights(int row) const
{
    if (row < 0 || row >= rowCount_)
        return 0;
    return row < rowHeights_.size() ? rowHeights_[row] : defaultRowHeight_;
}

void TDrawGrid::SetRowHeights(int row, int h)
{
    if (row < 0 || row >= rowCount_)
        return;
    if (rowHeights_.size() < rowCount_)
        rowHeights_.resize(rowCount_, defaultRowHeight_);
    rowHeights_[row] = std::max(0, h);
    layoutBars();
    update();
    RowHeightsChanged();
}

// Sets a run of heights with one layout and one notification in place of one per row, and with
// none if nothing differs. Rows outside the grid are skipped: in a grid of 10 rows, four heights
// from row 8 set rows 8 and 9.
void TDrawGrid::SetRowHeightsFrom(int from, const QVector<int>& heights)
{
    if (rowHeights_.size() < rowCount_)
        rowHeights_.resize(rowCount_, defaultRowHeight_);
    bool changed = false;
    for (int i = 0; i < heights.size(); ++i) {
        const int row = from + i;
        if (row < 0 || row >= rowCount_)
            continue;
        const int h = std::max(0, heights[i]);
        changed = changed || rowHeights_[row] != h;
        rowHeights_[row] = h;
    }
    if (!changed)
        return;
    layoutBars();
    update();
    RowHeightsChanged();
}

void TDrawGrid::SetGridLineWidth(int w)
{
    gridLineWidth_ = std::max(0, w);
    layoutBars();
    update();
}

void TDrawGrid::SetOptions(TGridOptions o)
{
    options_ = o;
    // The line options change the space that cells take, so the need for scroll bars may change
    // too.
    layoutBars();
    update();
}

void TDrawGrid::SetColor(const QColor& c)
{
    color_ = c;
    update();
}

void TDrawGrid::SetFixedColor(const QColor& c)
{
    fixedColor_ = c;
    update();
}

void TDrawGrid::SetGradientStartColor(const QColor& c)
{
    gradientStartColor_ = c;
    update();
}

// Lines between cells take room only where their option is on, as on the original grid.
int TDrawGrid::lineWidthAfterCol(int col) const
{
    const bool on = col < fixedCols_ ? (options_ & goFixedVertLine) : (options_ & goVertLine);
    return on ? gridLineWidth_ : 0;
}

int TDrawGrid::lineWidthAfterRow(int row) const
{
    const bool on = row < fixedRows_ ? (options_ & goFixedHorzLine) : (options_ & goHorzLine);
    return on ? gridLineWidth_ : 0;
}

// The client area is what the visible bars leave. The scroll limits and the hit tests depend on
// it, so the visibility and size of the bars must be settled before those are computed.
int TDrawGrid::clientW() const { return width() - (vbar_->isVisible() ? vbar_->width() : 0); }
int TDrawGrid::clientH() const { return height() - (hbar_->isVisible() ? hbar_->height() : 0); }

// ---- geometry (walks the visible cells only)

QRect TDrawGrid::CellRect(int col, int row) const
{
    if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount_)
        return {};
    // Free columns before leftCol_ are scrolled out and have no place on screen. Callers test for
    // the empty rectangle, which a folded cell gives as well.
    if (col >= fixedCols_ && col < leftCol_)
        return {};
    if (row >= fixedRows_ && row < topRow_)
        return {};
    int x = 0;
    for (int c = 0; c < fixedCols_ && c < col; ++c)
        x += ColWidths(c) + lineWidthAfterCol(c);
    // The free columns start right after the fixed ones. With one fixed column of 20 px, 1 px
    // lines, other columns of 64 px and leftCol_ 3, column 5 starts at 21 + 2 * 65 = 151.
    if (col >= fixedCols_)
        for (int c = leftCol_; c < col && x < clientW(); ++c)
            x += ColWidths(c) + lineWidthAfterCol(c);
    int y = 0;
    for (int r = 0; r < fixedRows_ && r < row; ++r)
        y += RowHeights(r) + lineWidthAfterRow(r);
    // The walk stops at the window's edge, so a far row costs no more than a screenful of rows.
    if (row >= fixedRows_)
        for (int r = topRow_; r < row && y < clientH(); ++r)
            y += RowHeights(r) + lineWidthAfterRow(r);
    if (x >= clientW() || y >= clientH())
        return {};
    // The rectangle leaves out the lines after the cell, and may reach past the client area when
    // the cell is only partly in view.
    return QRect(x, y, ColWidths(col), RowHeights(row));
}

// Calls f(row, y, height) for the fixed rows, then for the rows from topRow_ on, until the client
// height is used up. The last row may be cut off by the edge, and folded rows are passed with
// height 0.
template <class F>
void TDrawGrid::forEachVisibleRow(F&& f) const
{
    int y = 0;
    const int ch = clientH();
    for (int r = 0; r < fixedRows_ && y < ch; ++r) {
        f(r, y, RowHeights(r));
        y += RowHeights(r) + lineWidthAfterRow(r);
    }
    for (int r = topRow_; r < rowCount_ && y < ch; ++r) {
        f(r, y, RowHeights(r));
        y += RowHeights(r) + lineWidthAfterRow(r);
    }
}

// The same walk across, giving f(column, x, width).
template <class F>
void TDrawGrid::forEachVisibleCol(F&& f) const
{
    int x = 0;
    const int cw = clientW();
    for (int c = 0; c < fixedCols_ && x < cw; ++c) {
        f(c, x, ColWidths(c));
        x += ColWidths(c) + lineWidthAfterCol(c);
    }
    for (int c = leftCol_; c < colCount_ && x < cw; ++c) {
        f(c, x, ColWidths(c));
        x += ColWidths(c) + lineWidthAfterCol(c);
    }
}

// The bounding box of the visible cells of a range, empty when none is in view.
QRect TDrawGrid::BoxRect(int left, int top, int right, int bottom) const
{
    // Positions start at 0, so -1 can mark that no cell of the range has been met.
    int x0 = -1, x1 = -1, y0 = -1, y1 = -1;
    forEachVisibleCol([&](int c, int x, int w) {
        if (c >= left && c <= right) {
            if (x0 < 0)
                x0 = x;
            // The last match sets the far edge. Two 64 px columns from x = 21 with a 1 px line
            // between them give 21 to 150, a width of 129: the inner line counts, the one after
            // the last column does not.
            x1 = x + w;
        }
    });
    forEachVisibleRow([&](int r, int y, int h) {
        if (r >= top && r <= bottom) {
            if (y0 < 0)
                y0 = y;
            y1 = y + h;
        }
    });
    if (x0 < 0 || y0 < 0)
        return {};
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

// Finds the cell under a point. On failure both indexes are -1, also when just one direction
// missed, as in the empty space after the last row.
bool TDrawGrid::MouseToCell(int x, int y, int& col, int& row) const
{
    col = row = -1;
    // One search serves both directions, with the sizes and lines passed in as functions. A line
    // belongs to the cell before it, and a folded cell without a line ends where it starts, so it
    // cannot be hit.
    auto find = [](int pos, int fixed, int first, int count, auto size, auto line, int limit) {
        int at = 0;
        for (int i = 0; i < fixed; ++i) {
            const int end = at + size(i) + line(i);
            if (pos < end)
                return i;
            at = end;
        }
        for (int i = first; i < count && at < limit; ++i) {
            const int end = at + size(i) + line(i);
            if (pos < end)
                return i;
            at = end;
        }
        return -1;
    };
    if (x < 0 || y < 0 || x >= clientW() || y >= clientH())
        return false;
    col = find(x, fixedCols_, leftCol_, colCount_, [this](int c) { return ColWidths(c); },
               [this](int c) { return lineWidthAfterCol(c); }, clientW());
    row = find(y, fixedRows_, topRow_, rowCount_, [this](int r) { return RowHeights(r); },
               [this](int r) { return lineWidthAfterRow(r); }, clientH());
    if (col < 0 || row < 0) {
        col = row = -1;
        return false;
    }
    return true;
}

// Counts the free rows that fit whole, at least in their own height; the line after the last one
// may fall outside. With 100 px, a fixed row and rows of 20 px and 1 px lines, the rows end at 41,
// 62, 83 and 104, so 3 fit.
int TDrawGrid::VisibleRowCount() const
{
    int y = 0;
    for (int r = 0; r < fixedRows_; ++r)
        y += RowHeights(r) + lineWidthAfterRow(r);
    int n = 0;
    for (int r = topRow_; r < rowCount_; ++r) {
        y += RowHeights(r);
        if (y > clientH())
            break;
        y += lineWidthAfterRow(r);
        ++n;
    }
    return n;
}

int TDrawGrid::VisibleColCount() const
{
    int x = 0;
    for (int c = 0; c < fixedCols_; ++c)
        x += ColWidths(c) + lineWidthAfterCol(c);
    int n = 0;
    for (int c = leftCol_; c < colCount_; ++c) {
        x += ColWidths(c);
        if (x > clientW())
            break;
        x += lineWidthAfterCol(c);
        ++n;
    }
    return n;
}

// The highest top row that still fills the window with the last rows.
int TDrawGrid::MaxTopRow() const
{
    // What the fixed rows leave is filled from the last row upwards. With 79 px left, 10 rows and
    // 21 px per row with its line, three rows take 63 px and a fourth would need 84, so the answer
    // is 7.
    int avail = clientH();
    for (int r = 0; r < fixedRows_; ++r)
        avail -= RowHeights(r) + lineWidthAfterRow(r);
    // The last row is taken without a test, so a row taller than the window can still be scrolled
    // to.
    int top = rowCount_ - 1;
    int used = RowHeights(top) + lineWidthAfterRow(top);
    while (top > fixedRows_ && used + RowHeights(top - 1) + lineWidthAfterRow(top - 1) <= avail) {
        --top;
        used += RowHeights(top) + lineWidthAfterRow(top);
    }
    return std::max(fixedRows_, top);
}

void TDrawGrid::SetTopRow(int row)
{
    // Callers may pass a row out of range, as the wheel and the page keys do. The inner max keeps
    // the upper bound from falling below the lower one, which std::clamp requires.
    row = std::clamp(row, fixedRows_, std::max(fixedRows_, MaxTopRow()));
    // An unchanged row ends here, so the host hears of real moves only.
    if (row == topRow_)
        return;
    topRow_ = row;
    TopLeftChanged();
    syncBars();
    update();
}

void TDrawGrid::SetLeftCol(int col)
{
    // Looks for the leftmost column from which the last columns still fit, by the same backward
    // walk as in MaxTopRow.
    int maxLeft = colCount_ - 1;
    {
        int avail = clientW(), used = 0;
        for (int c = 0; c < fixedCols_; ++c)
            avail -= ColWidths(c) + lineWidthAfterCol(c);
        used = ColWidths(maxLeft) + lineWidthAfterCol(maxLeft);
        while (maxLeft > fixedCols_ && used + ColWidths(maxLeft - 1) + lineWidthAfterCol(maxLeft - 1) <= avail) {
            --maxLeft;
            used += ColWidths(maxLeft) + lineWidthAfterCol(maxLeft);
        }
    }
    col = std::clamp(col, fixedCols_, std::max(fixedCols_, maxLeft));
    if (col == leftCol_)
        return;
    leftCol_ = col;
    TopLeftChanged();
    syncBars();
    update();
}

void TDrawGrid::TopLeftChanged()
{
    if (OnTopLeftChanged)
        OnTopLeftChanged(this);
}

void TDrawGrid::SetSelection(const TGridRect& r)
{
    // The rectangle is taken as given: the current cell and the anchor stay, and the host is not
    // asked. The next FocusCell replaces it.
    selection_ = r;
    update();
}

void TDrawGrid::InvalidateCell(int col, int row)
{
    const QRect r = CellRect(col, row);
    // The area is widened by the line width, so the lines around the cell are repainted too.
    if (!r.isEmpty())
        update(r.adjusted(-gridLineWidth_, -gridLineWidth_, gridLineWidth_, gridLineWidth_));
}

void TDrawGrid::InvalidateCol(int col)
{
    update(BoxRect(col, 0, col, rowCount_ - 1).adjusted(-gridLineWidth_, 0, gridLineWidth_, 0));
}

void TDrawGrid::InvalidateRow(int row)
{
    update(BoxRect(0, row, colCount_ - 1, row).adjusted(0, -gridLineWidth_, 0, gridLineWidth_));
}

// ---- scroll bars

void TDrawGrid::layoutBars()
{
    // The sums stop once they pass the widget's size, since only the overflow matters. A grid with
    // very many rows is not walked to its end.
    int totalW = 0, totalH = 0;
    for (int c = 0; c < colCount_ && totalW <= width(); ++c)
        totalW += ColWidths(c) + lineWidthAfterCol(c);
    for (int r = 0; r < rowCount_ && totalH <= height(); ++r)
        totalH += RowHeights(r) + lineWidthAfterRow(r);
    const int vw = vbar_->sizeHint().width(), hh = hbar_->sizeHint().height();
    bool needV = totalH > height();
    // One bar takes room from the other direction. In 200 by 100 px with 16 px bars, cells of 195
    // by 110 need the vertical bar, which leaves 184 px and so calls for the horizontal one.
    const bool needH = totalW > width() - (needV ? vw : 0);
    // The reverse case: cells of 210 by 90 need the horizontal bar, which leaves 84 px of height
    // and so calls for the vertical one.
    if (needH && !needV)
        needV = totalH > height() - hh;
    // The bars are shown and placed before MaxTopRow is asked, because it measures the client area
    // that they leave.
    vbar_->setVisible(needV);
    hbar_->setVisible(needH);
    vbar_->setGeometry(width() - vw, 0, vw, height() - (needH ? hh : 0));
    hbar_->setGeometry(0, height() - hh, width() - (needV ? vw : 0), hh);
    // A taller window or fewer rows can leave the top row too far down. It is set directly, so
    // OnTopLeftChanged is not called here.
    topRow_ = std::clamp(topRow_, fixedRows_, std::max(fixedRows_, MaxTopRow()));
    syncBars();
}

void TDrawGrid::syncBars()
{
    // Without the blockers, setting the range or value would signal back into SetTopRow or
    // SetLeftCol, and from there into this method again, while the bars are half updated.
    const QSignalBlocker bv(vbar_), bh(hbar_);
    vbar_->setRange(fixedRows_, std::max(fixedRows_, MaxTopRow()));
    // A page is at least one row, even when none fits whole.
    vbar_->setPageStep(std::max(1, VisibleRowCount()));
    vbar_->setValue(topRow_);
    hbar_->setRange(fixedCols_, std::max(fixedCols_, colCount_ - 1));
    hbar_->setPageStep(std::max(1, VisibleColCount()));
    hbar_->setValue(leftCol_);
}

void TDrawGrid::resizeEvent(QResizeEvent*)
{
    layoutBars();
    update();
}

// ---- painting

void TDrawGrid::DrawCell(int ACol, int ARow, QRect ARect, TGridDrawState AState)
{
    if (OnDrawCell)
        OnDrawCell(this, ACol, ARow, ARect, AState);
}

void TDrawGrid::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    const int cw = clientW(), ch = clientH();
    // Cells that are partly in view must not paint into the area of the scroll bars.
    p.setClipRect(QRect(0, 0, cw, ch));
    const QRegion& region = e->region();
    p.fillRect(e->rect(), color_);
    // The painter can be reached through canvas_ only during this event; the pointer is cleared
    // before the painter goes out of scope.
    canvas_ = &p;
    // Unlike forEachVisibleRow, this walk hands over just the row and its y, and the callback
    // skips rows outside the exposed area.
    auto rows = [&](auto&& each) {
        int y = 0;
        for (int r = 0; r < fixedRows_ && y < ch; ++r) {
            each(r, y);
            y += RowHeights(r) + lineWidthAfterRow(r);
        }
        for (int r = topRow_; r < rowCount_ && y < ch; ++r) {
            each(r, y);
            y += RowHeights(r) + lineWidthAfterRow(r);
        }
    };
    // Only the exposed rows and columns are walked into; folded (0 px) rows and columns have
    // nothing to paint (QRegion counts an empty rectangle inside it as intersecting).
    const QRect dirty = region.boundingRect();
    rows([&](int r, int y) {
        const int h = RowHeights(r);
        const int lh = lineWidthAfterRow(r);
        if (h + lh <= 0 || y + h + lh <= dirty.top() || y > dirty.bottom())
            return;
        int x = 0;
        auto cell = [&](int c) {
            const QRect rect(x, y, ColWidths(c), h);
            const int lw = lineWidthAfterCol(c);
            // The test includes the lines after the cell, so an exposed line is redrawn even if
            // the cell itself is not exposed.
            if (rect.width() + lw > 0 && x <= dirty.right() && region.intersects(rect.adjusted(0, 0, lw, lh))) {
                TGridDrawState st = 0;
                if (IsFixed(c, r))
                    st |= gdFixed;
                else {
                    // With goRowSelect the columns of the selection are ignored, and a selected
                    // row lights up over its full width.
                    const bool inSel = (options_ & goRowSelect) ? (r >= selection_.Top && r <= selection_.Bottom)
                                                                : selection_.contains(c, r);
                    if (inSel)
                        st |= gdSelected;
                    if (c == col_ && r == row_ && hasFocus())
                        st |= gdFocused;
                }
                // The line begins one past right(), since QRect::right() is the last pixel inside.
                // Both lines run on into the corner where they meet, so no gap is left there.
                if (lw > 0)
                    p.fillRect(QRect(rect.right() + 1, y, lw, h + lh), (st & gdFixed) ? QColor(Qt::black) : QColor(Qt::lightGray));
                if (lh > 0)
                    p.fillRect(QRect(x, rect.bottom() + 1, rect.width() + lw, lh),
                               (st & gdFixed) ? QColor(Qt::black) : QColor(Qt::lightGray));
                if (DefaultDrawing) {
                    // The focused cell keeps the plain background unless goDrawFocusSelected is
                    // set, so it stands out within a selected range.
                    const bool hl = (st & gdSelected) && (!(st & gdFocused) || (options_ & goDrawFocusSelected));
                    p.fillRect(rect, (st & gdFixed) ? fixedColor_ : hl ? palette().highlight().color() : color_);
                }
                // A handler may change the pen, font or clip; restoring the painter keeps that
                // from reaching the next cell. The clip holds the drawing inside the cell.
                p.save();
                p.setClipRect(rect.intersected(QRect(0, 0, cw, ch)));
                DrawCell(c, r, rect, st);
                p.restore();
                // The focus frame comes after DrawCell, or the cell's content could cover it. It
                // is drawn one pixel smaller because drawRect with a 1 px pen reaches one pixel
                // past the rectangle's size.
                if (DefaultDrawing && (st & gdFocused)) {
                    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
                    p.setBrush(Qt::NoBrush);
                    p.drawRect(rect.adjusted(0, 0, -1, -1));
                }
            }
            x += rect.width() + lw;
        };
        for (int c = 0; c < fixedCols_ && x < cw; ++c)
            cell(c);
        for (int c = leftCol_; c < colCount_ && x < cw; ++c)
            cell(c);
    });
    canvas_ = nullptr;
}

// ---- selection and keys

void TDrawGrid::scrollToCell(int col, int row)
{
    // Fixed cells stay in place, so only a free row or column can call for scrolling. A row above
    // the view becomes the top row; for one below it, the top moves down a step at a time.
    if (row >= fixedRows_) {
        if (row < topRow_)
            SetTopRow(row);
        else {
            int t = topRow_;
            while (t < row && CellRect(col_, row).isEmpty() && t < MaxTopRow()) {
                SetTopRow(++t);
            }
            // A row only partly in view is brought in whole.
            const QRect r = CellRect(std::max(col, fixedCols_), row);
            if (!r.isEmpty() && r.bottom() >= clientH() && topRow_ < MaxTopRow())
                SetTopRow(topRow_ + 1);
        }
    }
    if (col >= fixedCols_) {
        if (col < leftCol_)
            SetLeftCol(col);
        else
            while (CellRect(col, std::max(row, fixedRows_)).isEmpty() && leftCol_ < col)
                SetLeftCol(leftCol_ + 1);
    }
}

// Moves the current cell, with extend growing the selection from the anchor. Targets are clamped
// first, so key handlers may pass row_ - 1 or a whole page without checks, and the host sees a
// valid free cell.
void TDrawGrid::FocusCell(int col, int row, bool extend)
{
    col = std::clamp(col, fixedCols_, colCount_ - 1);
    row = std::clamp(row, fixedRows_, rowCount_ - 1);
    bool can = true;
    if (OnSelectCell)
        OnSelectCell(this, col, row, can);
    // A refusal leaves the current cell, the anchor and the selection as they were.
    if (!can)
        return;
    col_ = col;
    row_ = row;
    // Without goRangeSelect the anchor follows the cell, so the selection stays a single cell even
    // with Shift.
    if (!extend || !(options_ & goRangeSelect)) {
        anchorCol_ = col;
        anchorRow_ = row;
    }
    // The anchor may lie on either side of the new cell, so the corners are sorted. From anchor
    // column 2, row 3 to column 4, row 1 the selection covers columns 2 to 4 and rows 1 to 3.
    selection_ = TGridRect{std::min(anchorCol_, col), std::min(anchorRow_, row), std::max(anchorCol_, col),
                           std::max(anchorRow_, row)};
    scrollToCell(col, row);
    update();
}

void TDrawGrid::keyPressEvent(QKeyEvent* e)
{
    int key = e->key();
    const auto mods = e->modifiers();
    if (OnKeyDown)
        OnKeyDown(this, key, mods);
    // A key that is 0 after the host's handler gets no further treatment.
    if (key == 0)
        return;
    const bool ext = mods & Qt::ShiftModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    const int page = std::max(1, VisibleRowCount());
    switch (key) {
    case Qt::Key_Up: FocusCell(col_, row_ - 1, ext); break;
    case Qt::Key_Down: FocusCell(col_, row_ + 1, ext); break;
    case Qt::Key_Left: FocusCell(col_ - 1, row_, ext); break;
    case Qt::Key_Right: FocusCell(col_ + 1, row_, ext); break;
    case Qt::Key_PageUp:
        // The view moves first and the cell by the same page, so the cell keeps about its place in
        // the window. The view has already scrolled if the host then refuses the cell.
        SetTopRow(topRow_ - page);
        FocusCell(col_, row_ - page, ext);
        break;
    case Qt::Key_PageDown:
        SetTopRow(topRow_ + page);
        FocusCell(col_, row_ + page, ext);
        break;
    // Ctrl goes to the first free row in the same column; without it, the key goes to the first
    // free column in the same row.
    case Qt::Key_Home: ctrl ? FocusCell(col_, fixedRows_, ext) : FocusCell(fixedCols_, row_, ext); break;
    case Qt::Key_End: ctrl ? FocusCell(col_, rowCount_ - 1, ext) : FocusCell(colCount_ - 1, row_, ext); break;
    case Qt::Key_Tab:
        if (options_ & goTabs) {
            // After the last column Tab goes on to the first free column of the next row. On the
            // last row the clamp in FocusCell keeps the row, so it returns to the start of that
            // row.
            FocusCell(col_ + 1 < colCount_ ? col_ + 1 : fixedCols_, col_ + 1 < colCount_ ? row_ : row_ + 1, false);
            break;
        }
        QWidget::keyPressEvent(e);
        return;
    default:
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
}

// Gives the column whose right border is near the point, or -1. Borders can be caught in the fixed
// rows only, so a grid without them has no column sizing by mouse.
int TDrawGrid::colBorderAt(int x, int y) const
{
    if (!(options_ & goColSizing))
        return -1;
    int col, row;
    if (!MouseToCell(x, y, col, row) || row >= fixedRows_)
        return -1;
    // The point may lie just right of the border, in the next column, so the column before is
    // tried as well. With a column ending at pixel 63 the border is at 64, and x from 62 to 66
    // catches it.
    for (int c : {col - 1, col}) {
        const QRect r = CellRect(c, row);
        if (!r.isEmpty() && std::abs(x - (r.right() + 1)) <= 2)
            return c;
    }
    return -1;
}

// The same search for the lower border of a row, limited to the fixed columns.
int TDrawGrid::rowBorderAt(int x, int y) const
{
    if (!(options_ & goRowSizing))
        return -1;
    int col, row;
    if (!MouseToCell(x, y, col, row) || col >= fixedCols_)
        return -1;
    for (int r : {row - 1, row}) {
        const QRect c = CellRect(col, r);
        if (!c.isEmpty() && std::abs(y - (c.bottom() + 1)) <= 2)
            return r;
    }
    return -1;
}

void TDrawGrid::mousePressEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    if (e->button() == Qt::LeftButton) {
        // Borders are tried before cells, so a press on one starts sizing and leaves the current
        // cell alone. The start position and the old size are kept for the moves to measure
        // against.
        if ((sizingCol_ = colBorderAt(pos.x(), pos.y())) >= 0) {
            sizingStart_ = pos.x();
            sizingOrig_ = ColWidths(sizingCol_);
        } else if ((sizingRow_ = rowBorderAt(pos.x(), pos.y())) >= 0) {
            sizingStart_ = pos.y();
            sizingOrig_ = RowHeights(sizingRow_);
        } else {
            int c, r;
            if (MouseToCell(pos.x(), pos.y(), c, r) && !IsFixed(c, r)) {
                FocusCell(c, r, e->modifiers() & Qt::ShiftModifier);
                // Marks a press that began on a free cell; dragging a range and OnClick both
                // depend on it.
                selecting_ = true;
            }
        }
    }
    if (OnMouseDown)
        OnMouseDown(this, e->button(), e->modifiers(), pos.x(), pos.y());
}

void TDrawGrid::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    // The size comes from the total distance since the press, so rounding or clamping does not add
    // up. A 64 px column caught at x = 100 is 94 px wide at x = 130.
    if (sizingCol_ >= 0)
        SetColWidths(sizingCol_, sizingOrig_ + pos.x() - sizingStart_);
    else if (sizingRow_ >= 0)
        SetRowHeights(sizingRow_, sizingOrig_ + pos.y() - sizingStart_);
    else if (selecting_ && (e->buttons() & Qt::LeftButton) && (options_ & goRangeSelect)) {
        int c, r;
        // Moves within the current cell are skipped, or the host would be asked again for each of
        // them.
        if (MouseToCell(pos.x(), pos.y(), c, r) && !IsFixed(c, r) && (c != col_ || r != row_))
            FocusCell(c, r, true);
    }
    // While a border is dragged, the cursor keeps its shape even if the pointer leaves that
    // border.
    if (sizingCol_ < 0 && sizingRow_ < 0) {
        const bool onCol = colBorderAt(pos.x(), pos.y()) >= 0, onRow = rowBorderAt(pos.x(), pos.y()) >= 0;
        setCursor(onCol ? Qt::SplitHCursor : onRow ? Qt::SplitVCursor : Qt::ArrowCursor);
    }
    if (OnMouseMove)
        OnMouseMove(this, e->modifiers(), pos.x(), pos.y());
}

void TDrawGrid::mouseReleaseEvent(QMouseEvent* e)
{
    const bool wasSelecting = selecting_;
    // Drag state is reset before the host's handlers run, so they see the grid at rest.
    selecting_ = false;
    stopSizing();
    if (OnMouseUp)
        OnMouseUp(this, e->button(), e->modifiers(), int(e->position().x()), int(e->position().y()));
    // Clicks on fixed cells and the end of a sizing drag do not count as a click on the grid.
    if (wasSelecting && e->button() == Qt::LeftButton && OnClick)
        OnClick(this);
}

void TDrawGrid::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && OnDblClick)
        OnDblClick(this);
}

void TDrawGrid::wheelEvent(QWheelEvent* e)
{
    const int notches = e->angleDelta().y() / 120;
    // A notch is 120 units and moves three rows; a delta of 240 lowers the top row by 6, within
    // the limits of SetTopRow.
    if (notches != 0)
        SetTopRow(topRow_ - notches * 3);
    e->accept();
}

void TDrawGrid::focusInEvent(QFocusEvent* e)
{
    // The focused state of the current cell is read from hasFocus() while painting, so a change of
    // focus needs a repaint.
    update();
    if (OnEnter)
        OnEnter(this);
    QWidget::focusInEvent(e);
}

void TDrawGrid::focusOutEvent(QFocusEvent* e)
{
    update();
    if (OnExit)
        OnExit(this);
    QWidget::focusOutEvent(e);
}
