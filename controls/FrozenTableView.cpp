/*
 * Keeps the first rows and columns of a table in place by laying three more table views over it:
 * one for the rows, one for the columns and one for the corner where they cross. All of them show
 * the same model and share one selection model. The table's own scroll bars and headers lead:
 * their changes are passed to the parts, while a wheel turn or a scroll request in a part is
 * handed back to the table. Sizes, looks and placement are copied again at each updateGeometries.
 */
#include "controls/FrozenTableView.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace zctl {

namespace {

// One fixed part: it never scrolls by itself; what would scroll it goes to the table.
class FrozenPart : public QTableView {
public:
    FrozenPart(FrozenTableView* owner, const QString& what) : QTableView(owner), owner_(owner)
    {
        setObjectName(what);
        horizontalHeader()->hide();
        verticalHeader()->hide();
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollMode(ScrollPerPixel);
        setVerticalScrollMode(ScrollPerPixel);
        setFrameShape(QFrame::NoFrame);
        setAutoScroll(false);
        // Focus (and so the keys and the focus frame) belongs to the table.
        setFocusPolicy(Qt::ClickFocus);
        setFocusProxy(owner);
        horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    }
    // A view asks itself to scroll when its current cell changes; the table answers instead, so
    // the part stays put.
    void scrollTo(const QModelIndex& index, ScrollHint hint) override { owner_->scrollTo(index, hint); }

protected:
    void wheelEvent(QWheelEvent* e) override { QCoreApplication::sendEvent(owner_->viewport(), e); }

private:
    FrozenTableView* owner_;
};

}  // namespace

FrozenTableView::FrozenTableView(QWidget* parent)
    : QTableView(parent),
      top_(new FrozenPart(this, QStringLiteral("frozenRows"))),
      left_(new FrozenPart(this, QStringLiteral("frozenColumns"))),
      corner_(new FrozenPart(this, QStringLiteral("frozenCorner")))
{
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerPixel);
    // The top part follows sideways and the left part up and down, one way only. Per-pixel
    // scrolling on both sides makes a bar value mean the same offset in each view.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, top_->horizontalScrollBar(), &QScrollBar::setValue);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, left_->verticalScrollBar(), &QScrollBar::setValue);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        for (QTableView* v : parts())
            if (v->columnWidth(logical) != size)
                v->setColumnWidth(logical, size);
        placeParts();
    });
    connect(verticalHeader(), &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        for (QTableView* v : parts())
            if (v->rowHeight(logical) != size)
                v->setRowHeight(logical, size);
        placeParts();
    });
    // Without this the parts would appear together with the table; placeParts shows the ones that
    // have an area.
    for (QTableView* v : parts())
        v->hide();
}

void FrozenTableView::setFrozen(int rows, int columns)
{
    // A count above what the model holds is kept as it is; frozenWidth and frozenHeight stop at
    // the last section.
    rows_ = std::max(0, rows);
    cols_ = std::max(0, columns);
    syncParts();
    placeParts();
}

void FrozenTableView::setModel(QAbstractItemModel* m)
{
    QTableView::setModel(m);
    for (QTableView* v : parts())
        v->setModel(m);
    // Each part made its own selection model when it got the model, so the table's is handed out
    // again to have one selection and one current cell.
    setSelectionModel(selectionModel());
}

void FrozenTableView::setSelectionModel(QItemSelectionModel* sm)
{
    QTableView::setSelectionModel(sm);
    for (QTableView* v : parts()) {
        // Read before the call below replaces it. The parent check spares a selection model that
        // belongs to the table or the host.
        QItemSelectionModel* own = v->selectionModel();
        if (own == sm)
            continue;
        v->setSelectionModel(sm);
        if (own && own->parent() == v)
            delete own;  // the one the part made for itself when it got the model
    }
}

int FrozenTableView::frozenWidth() const
{
    int w = 0;
    for (int c = 0; c < cols_ && c < horizontalHeader()->count(); ++c)
        w += columnWidth(c);
    return w;
}

int FrozenTableView::frozenHeight() const
{
    int h = 0;
    for (int r = 0; r < rows_ && r < verticalHeader()->count(); ++r)
        h += rowHeight(r);
    return h;
}

QModelIndex FrozenTableView::indexAt(const QPoint& point) const
{
    // The parts are children of the table, not of its viewport, so the point is mapped first: with
    // headers 30 wide and 20 high, (10, 5) becomes (40, 25).
    const QPoint inView = viewport()->mapTo(this, point);
    for (QTableView* v : {corner_, left_, top_})  // the topmost first
        if (!v->isHidden() && v->geometry().contains(inView))
            return v->indexAt(v->viewport()->mapFrom(this, inView));
    return QTableView::indexAt(point);
}

QRect FrozenTableView::shownRect(const QModelIndex& index) const
{
    // visualRect moves with the table's scrolling, but a frozen cell does not. With column 0
    // frozen and 64 wide, and column 1 frozen too, scrolling by 100 puts column 1 at -36;
    // sectionPosition ignores the scrolling and gives 64.
    QRect r = visualRect(index);
    if (!index.isValid())
        return r;
    if (index.column() < cols_)
        r.moveLeft(horizontalHeader()->sectionPosition(index.column()));
    if (index.row() < rows_)
        r.moveTop(verticalHeader()->sectionPosition(index.row()));
    return r;
}

void FrozenTableView::scrollTo(const QModelIndex& index, ScrollHint)
{
    if (!index.isValid() || index.model() != model())
        return;
    const QRect r = visualRect(index);
    const QSize area = viewport()->size();
    // Moves one scroll bar so that [from, to) shows between the fixed part and the far edge.
    const auto bring = [](QScrollBar* bar, int from, int to, int fixed, int end) {
        // With the fixed part ending at 100 and the far edge at 400, a cell at 60 to 120 lowers
        // the bar by 40, and one at 380 to 460 raises it by 60. A cell at 150 to 600 is too long
        // to fit, so it moves by 50 instead of 200 and its start stays in view.
        if (from < fixed)
            bar->setValue(bar->value() - (fixed - from));
        else if (to > end)
            bar->setValue(bar->value() + std::min(to - end, from - fixed));
    };
    // A frozen column is in view already, so only the row may need scrolling, and the other way
    // round.
    if (index.column() >= cols_)
        bring(horizontalScrollBar(), r.left(), r.left() + r.width(), frozenWidth(), area.width());
    if (index.row() >= rows_)
        bring(verticalScrollBar(), r.top(), r.top() + r.height(), frozenHeight(), area.height());
}

QList<QWidget*> FrozenTableView::cellViewports() const
{
    return {viewport(), top_->viewport(), left_->viewport(), corner_->viewport()};
}

QPoint FrozenTableView::toViewport(const QWidget* cellViewport, const QPoint& point) const
{
    if (cellViewport == viewport())
        return point;
    // Goes through the table, the common ancestor of the viewports, so the result suits indexAt.
    return viewport()->mapFrom(this, cellViewport->mapTo(this, point));
}

void FrozenTableView::updateGeometries()
{
    // The base call comes first because it lays out the viewport, whose geometry placeParts reads.
    QTableView::updateGeometries();
    // One scroll step is one cell.
    horizontalScrollBar()->setSingleStep(horizontalHeader()->defaultSectionSize());
    verticalScrollBar()->setSingleStep(verticalHeader()->defaultSectionSize());
    syncParts();
    placeParts();
}

// The parts look and behave as the table: its delegate, grid, font, sizes and selection rules.
void FrozenTableView::syncParts()
{
    for (QTableView* v : parts()) {
        if (v->itemDelegate() != itemDelegate())
            v->setItemDelegate(itemDelegate());
        v->setShowGrid(showGrid());
        v->setWordWrap(wordWrap());
        v->setEditTriggers(editTriggers());
        v->setSelectionMode(selectionMode());
        v->setSelectionBehavior(selectionBehavior());
        v->setTextElideMode(textElideMode());
        v->setFont(font());
        v->setPalette(palette());
        v->setMouseTracking(hasMouseTracking());
        if (v->accessibleName() != accessibleName())
            v->setAccessibleName(accessibleName());
        // Sections not sized one by one take the default size, so the defaults must agree for the
        // cells to line up.
        for (auto [mine, theirs] : {std::pair{horizontalHeader(), v->horizontalHeader()},
                                    std::pair{verticalHeader(), v->verticalHeader()}}) {
            if (theirs->minimumSectionSize() != mine->minimumSectionSize())
                theirs->setMinimumSectionSize(mine->minimumSectionSize());
            if (theirs->defaultSectionSize() != mine->defaultSectionSize())
                theirs->setDefaultSectionSize(mine->defaultSectionSize());
        }
    }
}

void FrozenTableView::placeParts()
{
    // In an area of 300 by 200 with 144 and 24 frozen, the top part is 300 by 24, the left 144 by
    // 200 and the corner 144 by 24. With no frozen rows h is 0, so the top part and the corner are
    // hidden.
    const QRect area = viewport()->geometry();
    const int w = std::min(frozenWidth(), area.width());
    const int h = std::min(frozenHeight(), area.height());
    const auto place = [](QTableView* v, const QRect& r) {
        v->setGeometry(r);
        v->setVisible(!r.isEmpty());
    };
    place(top_, QRect(area.left(), area.top(), area.width(), h));
    place(left_, QRect(area.left(), area.top(), w, area.height()));
    place(corner_, QRect(area.left(), area.top(), w, h));
    // The corner goes up last, as it must cover the other two where they overlap; indexAt asks the
    // parts in the matching order.
    top_->raise();
    left_->raise();
    corner_->raise();
    // Repeated after the resize, because a bar limits its value to a range that depends on the
    // view's size. The zeros hold each part at the first row or column in the direction it must
    // not scroll.
    top_->horizontalScrollBar()->setValue(horizontalScrollBar()->value());
    left_->verticalScrollBar()->setValue(verticalScrollBar()->value());
    top_->verticalScrollBar()->setValue(0);
    left_->horizontalScrollBar()->setValue(0);
    corner_->horizontalScrollBar()->setValue(0);
    corner_->verticalScrollBar()->setValue(0);
}

}  // namespace zctl
