/*
 * Shows the records of a data source as equal painted rows and turns scroll bar, wheel and key
 * input into moves of the source's current record. The source owns the position: input calls its
 * MoveBy, MoveTo, First or Last, its signals lead back to PlacePanel, and that refits top_, the
 * scroll bar and the panel fields before asking for a repaint. RecNo and CurrentRect are shared
 * state: paintEvent points them at each visible row in turn while host handlers run, then sets
 * them back to the current record. Size changes go through UpdateLayout, which must have set the
 * row count before positions are worked out.
 */
#include "controls/UnitZdkComponents.h"

#include "controls/ZdGuard.h"

#include <QDateTime>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <algorithm>
#include <cstdio>

void DebugTrace(const QString& Text)
{
    // The text is passed through a %s format, so percent signs in it print as they are.
    const QString line = QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz")) + QStringLiteral(": ") + Text +
                         QString(47, QLatin1Char(' ')) + QStringLiteral("| ");
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
}

namespace {

// Each grid takes the next number as its registry key. A number is not given out again after its
// grid is gone, as a memory address could be.
quint64 nextSerial = 1;

}  // namespace

// The link keeps no copy of the source's state: each call asks the grid again, so it stays right
// after SetDataSource.
TzdDataSource* TzdGridLink::DataSource() const { return FzdGrid->DataSource(); }
bool TzdGridLink::Active() const { return DataSource() && DataSource()->Active(); }
int TzdGridLink::RecordCount() const { return Active() ? DataSource()->RecordCount() : 0; }
// With record 12 current and record 10 in slot 0 the result is slot 2. A current record above the
// top gives 0 instead of a negative slot.
int TzdGridLink::ActiveRecord() const { return Active() ? std::max(0, DataSource()->RecNo() - FzdGrid->TopRecNo()) : 0; }
int TzdGridLink::BufferCount() const { return FzdGrid->ColCount() * FzdGrid->FRowCount; }

TzdGrid::TzdGrid(QWidget* parent)
    : QWidget(parent), FDataLink(new TzdGridLink(this)), panel_(new TDBCtrlPanel(this)),
      scrollBar_(new QScrollBar(Qt::Vertical, this)), color_(Qt::white),
      colorCurrent_(zctl::fromTColor(0xFFC084)), colorSelected_(zctl::fromTColor(0xFF8000)), serial_(nextSerial++)
{
    // Registered before anything else can look the grid up by its serial; the destructor removes
    // the entry first for the same reason.
    registry().insert(serial_, this);
    installAccessibility();
    // Qt does not erase the background of an opaque widget, so paintEvent has to cover the client
    // area itself, including the parts without rows.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setMouseTracking(true);
    scrollBar_->setFocusPolicy(Qt::NoFocus);
    scrollBar_->setRange(0, 4);
    // actionTriggered reports actions on the bar and is not emitted by setValue, so
    // UpdateScrollBar cannot start another move from here.
    connect(scrollBar_, &QScrollBar::actionTriggered, this, [this](int action) {
        zctl::guarded("TzdGrid scroll bar", [&] {
            HandleScrollBar(action);
            return true;
        });
    });
    // Comes last because the layout reads the scroll bar, the link and the source.
    UpdateLayout();
}

TzdGrid::~TzdGrid()
{
    registry().remove(serial_);
    releaseAccessibility();
    delete FDataLink;
}

// Replaces the source and may be given nullptr. The selection is dropped because its record
// numbers and ids belong to the old source.
void TzdGrid::SetDataSource(TzdDataSource* source)
{
    // Without this, signals of the old source would still move and repaint the grid.
    for (const auto& c : sourceLinks_)
        disconnect(c);
    sourceLinks_.clear();
    source_ = source;
    SelectedRows.clear();
    if (source_) {
        // CurrentChanged needs only a new position. DataChanged first moves the selection to the
        // new record numbers, ValuesChanged just repaints, and a destroyed source is let go so
        // that source_ does not dangle.
        sourceLinks_ << connect(source_, &TzdDataSource::CurrentChanged, this, [this] { PlacePanel(false); })
                     << connect(source_, &TzdDataSource::DataChanged, this, [this] {
                            remapSelection();
                            PlacePanel(false);
                        })
                     << connect(source_, &TzdDataSource::ValuesChanged, this, [this] { update(); })
                     << connect(source_, &TzdDataSource::ActiveChanged, this, [this] { PlacePanel(true); })
                     << connect(source_, &QObject::destroyed, this, [this] { SetDataSource(nullptr); });
    }
    Reset();
}

// ---- layout

int TzdGrid::ClientWidth() const
{
    // Uses the bar's size hint, the same measure resizeEvent places it by, so the result does not
    // depend on the bar having its geometry yet.
    return std::max(0, width() - (orientation_ == goVertical ? scrollBar_->sizeHint().width() : 0));
}

int TzdGrid::ClientHeight() const
{
    return std::max(0, height() - (orientation_ == goHorizontal ? scrollBar_->sizeHint().height() : 0));
}

void TzdGrid::SetPanelWidth(int v)
{
    reqPanelWidth_ = v;
    UpdateLayout();
}

void TzdGrid::SetPanelHeight(int v)
{
    reqPanelHeight_ = v;
    UpdateLayout();
}

void TzdGrid::SetExtraTopPanelHeight(int v)
{
    reqExtraTop_ = v;
    UpdateLayout();
}

void TzdGrid::SetOrientation(TzdGridOrientation o)
{
    if (o == orientation_)
        return;
    orientation_ = o;
    scrollBar_->setOrientation(o == goVertical ? Qt::Vertical : Qt::Horizontal);
    // The handler does not read its event, so nullptr will do; it puts the bar on its new edge and
    // fits the rows again.
    resizeEvent(nullptr);
}

void TzdGrid::SetPanelBorder(TzdGridBorder b)
{
    border_ = b;
    update();
}

// The requested sizes are kept and fitted to the grid at every layout, so a host may set them
// before the grid has its size; a fitted size is never below 1.
void TzdGrid::UpdateLayout()
{
    const int cw = ClientWidth(), ch = ClientHeight();
    // A request below 1 or above the client size means the whole client size. The extra top
    // differs in that 0 is a valid request.
    panelWidth_ = (reqPanelWidth_ < 1 || reqPanelWidth_ > cw) ? cw : reqPanelWidth_;
    panelHeight_ = (reqPanelHeight_ < 1 || reqPanelHeight_ > ch) ? ch : reqPanelHeight_;
    extraTop_ = (reqExtraTop_ < 0 || reqExtraTop_ > ch) ? ch : reqExtraTop_;
    panelWidth_ = std::max(1, panelWidth_);
    panelHeight_ = std::max(1, panelHeight_);
    // Only whole rows count: a height of 300 with an extra top of 20 and rows of 22 gives 280 / 22
    // = 12 rows, and 16 pixels stay free below them.
    if (orientation_ == goVertical)
        FRowCount = std::max(1, (ch - extraTop_) / panelHeight_);
    else
        panelWidth_ = std::max(1, cw);
    Reset();
}

void TzdGrid::resizeEvent(QResizeEvent*)
{
    if (orientation_ == goVertical) {
        const int w = scrollBar_->sizeHint().width();
        scrollBar_->setGeometry(width() - w, 0, w, height());
    } else {
        const int h = scrollBar_->sizeHint().height();
        scrollBar_->setGeometry(0, height() - h, width(), h);
    }
    const int rowsBefore = FRowCount;
    UpdateLayout();
    update();
    if (OnResize && FRowCount != rowsBefore)
        OnResize(this);
}

// The index is not checked against the row count; dragSlotAt relies on this to get the rectangle
// just below the last row. With one column, rows of 22 and an extra top of 20, slot 3 starts at y
// = 86.
QRect TzdGrid::GetSlotRect(int index) const
{
    int col, row;
    if (orientation_ == goVertical) {
        col = index % ColCount();
        row = index / ColCount();
    } else {
        col = index / FRowCount;
        row = index % FRowCount;
    }
    return QRect(col * panelWidth_, row * panelHeight_ + extraTop_, panelWidth_, panelHeight_);
}

// Three records in a grid of 12 rows give 3, and an inactive source gives 0, so loops over the
// shown slots need no further check.
int TzdGrid::countShown() const
{
    return std::min(FRowCount, FDataLink->RecordCount()) * ColCount();
}

int TzdGrid::SlotAt(const QPoint& p) const
{
    const int n = countShown();
    for (int i = 0; i < n; ++i)
        if (GetSlotRect(i).contains(p))
            return i;
    return -1;
}

// Unlike SlotAt, this also finds slots without a record, so the result can lie past the last
// record.
int TzdGrid::dragSlotAt(const QPoint& p) const
{
    for (int i = 0; i <= FRowCount * ColCount(); ++i)
        if (GetSlotRect(i).contains(p))
            return i;
    return -1;
}

void TzdGrid::Reset()
{
    PlacePanel(true);
}

// Moves top_ by the least that brings the current record into view. With 12 rows and top 1, going
// to record 15 makes the top 4, which puts it in the last slot.
void TzdGrid::ensureCurrentVisible()
{
    const int count = FDataLink->RecordCount();
    const int rows = FDataLink->BufferCount();
    const int cur = FDataLink->Active() ? source_->RecNo() : 0;
    if (cur > 0) {
        if (cur < top_)
            top_ = cur;
        else if (cur >= top_ + rows)
            top_ = cur - rows + 1;
    }
    // Stops the view from running past the end: 20 records in 12 rows allow a top of 9 at most.
    // With fewer records than rows the top is 1.
    top_ = std::clamp(top_, 1, std::max(1, count - rows + 1));
}

void TzdGrid::PlacePanel(bool reset)
{
    // Must come first, since ActiveRecord below is counted from top_.
    ensureCurrentVisible();
    if (FDataLink->Active()) {
        panelIndex_ = FDataLink->ActiveRecord();
        // An active source without records still counts one panel, so slot 0 stays a valid index.
        panelCount_ = std::max(1, FDataLink->RecordCount());
        RecNo = source_->RecNo();
    } else {
        panelIndex_ = 0;
        panelCount_ = 0;
        RecNo = 0;
    }
    UpdateScrollBar();
    update();
    announceCurrent();
    (void)reset;
}

// The bound is the number of records, not of visible slots. The move is relative: from slot 2,
// asking for 5 moves 3 records on, and panelIndex_ itself is written only by PlacePanel.
void TzdGrid::SetPanelIndex(int v)
{
    if (v < 0 || v >= panelCount_ || !FDataLink->Active())
        return;
    source_->MoveBy(v - panelIndex_);
}

// The current record stays in view, which can override the request: with record 5 current, asking
// for 10 ends with 5 at the top.
void TzdGrid::SetTopRecNo(int recNo)
{
    top_ = recNo;
    PlacePanel(false);
}

void TzdGrid::CenterOnRecno()
{
    if (!FDataLink->Active())
        return;
    // Record 50 with 12 rows gives a top of 44. Near either end the value may be out of range;
    // PlacePanel clamps it.
    top_ = source_->RecNo() - FDataLink->BufferCount() / 2;
    PlacePanel(false);
}

void TzdGrid::EnableScroll()
{
    // Calls to DisableScroll nest, and the grid is placed again only when the last one is undone.
    // A surplus call is ignored, so the counter never goes negative.
    if (scrollDisabled_ == 0)
        return;
    if (--scrollDisabled_ == 0)
        PlacePanel(false);
}

void TzdGrid::SetEditMode(bool on)
{
    // The row controls are painted and take no focus: edit mode only keeps the flag.
    editMode_ = on;
    if (!on)
        setFocus();
}

// ---- look

void TzdGrid::SetColor(const QColor& c)
{
    color_ = c;
    update();
}

void TzdGrid::SetColorCurrent(const QColor& c)
{
    colorCurrent_ = c;
    if (c != color_)
        FSelColorChanged = true;
    update();
}

void TzdGrid::SetColorSelected(const QColor& c)
{
    colorSelected_ = c;
    if (c != color_)
        FSelColorChanged = true;
    update();
}

void TzdGrid::SetShowFocus(bool on)
{
    showFocus_ = on;
    update();
}

void TzdGrid::SetHighlighShiftLeft(int v)
{
    shiftLeft_ = v;
    update();
}

void TzdGrid::SetHighlighShiftRight(int v)
{
    shiftRight_ = v;
    update();
}

// ---- selection

int TzdGrid::GetSelCount() const
{
    if (!FDataLink->Active())
        return 0;
    // The list can hold unselected filler entries, so its size is not the number of selected rows.
    return int(std::count_if(SelectedRows.cbegin(), SelectedRows.cend(), [](const TSelectedRow& r) { return r.selected; }));
}

bool TzdGrid::IsRecordSelected(int recNo) const
{
    // The list reaches only as far as it was needed, so a record beyond its end counts as not
    // selected.
    return FDataLink->Active() && recNo > 0 && recNo <= SelectedRows.size() && SelectedRows[recNo - 1].selected;
}

bool TzdGrid::IsRowSelected() const
{
    return IsRecordSelected(RecNo);
}

// Without a number it acts on RecNo, which is the row being painted while a paint runs. No repaint
// is requested here, unlike in SelectAll.
void TzdGrid::SetRowSelected(bool value, int recNo)
{
    if (recNo == -1)
        recNo = RecNo;
    if (recNo < 1 || !FDataLink->Active())
        return;
    // Selecting record 5 in an empty list adds entries 1 to 4 as unselected with id 0.
    if (SelectedRows.size() < recNo)
        SelectedRows.resize(recNo);
    SelectedRows[recNo - 1].selected = value;
    // Deselecting leaves the old id in place, so readers must test the flag before using an id.
    if (value)
        SelectedRows[recNo - 1].id = source_->IdAt(recNo);  // read without moving the current record
}

void TzdGrid::SelectAll()
{
    if (!FDataLink->Active())
        return;
    const int count = source_->RecordCount();
    SelectedRows.resize(count);
    for (int r = 1; r <= count; ++r)
        SelectedRows[r - 1] = TSelectedRow{true, source_->IdAt(r)};
    update();
}

void TzdGrid::UnselectAll()
{
    SelectedRows.clear();
    update();
}

// After the records changed, the selection follows its ids to their new record numbers.
void TzdGrid::remapSelection()
{
    // The ids are collected before the list is cleared. Entries with id 0 are left out, as 0 is
    // also the id of filler entries.
    QSet<qint32> ids;
    for (const auto& r : SelectedRows)
        if (r.selected && r.id != 0)
            ids.insert(r.id);
    SelectedRows.clear();
    if (ids.isEmpty() || !FDataLink->Active())
        return;
    const int count = source_->RecordCount();
    // If id 70 was record 3 and two rows came in above it, it is found again at record 5. The
    // search ends once each id is found; an id that is gone loses its selection, and a repeated
    // one is marked only at its first record.
    for (int r = 1; r <= count && !ids.isEmpty(); ++r) {
        const int id = source_->IdAt(r);
        if (ids.remove(id)) {
            if (SelectedRows.size() < r)
                SelectedRows.resize(r);
            SelectedRows[r - 1] = TSelectedRow{true, id};
        }
    }
}

// ---- painting

QColor TzdGrid::doPaintPanelBackground(const QColor& color)
{
    if (!OnPaintPanelBackground)
        return color;
    const bool selected = (!FDataLink->Active() && panelIndex_ == 0) ||
                          (FDataLink->Active() && RecNo == source_->RecNo());
    return OnPaintPanelBackground(this, selected, CurrentRect, color);
}

void TzdGrid::doPaintPanel()
{
    if (!FDataLink->Active() || !OnPaintPanel)
        return;
    OnPaintPanel(this, RecNo == source_->RecNo(), CurrentRect);
}

// Expects RecNo and CurrentRect to be set for this slot. Layers go from bottom to top: background,
// highlight, the host's drawing, row buttons, then the drop mark or focus frame.
void TzdGrid::paintRow(QPainter& p, int slot)
{
    const QRect row(0, 0, panelWidth_, panelHeight_);
    const bool current = RecNo == source_->RecNo();
    p.save();
    p.translate(CurrentRect.topLeft());
    p.setClipRect(row);
    p.setFont(font());
    p.setBrush(color_);
    canvas_ = &p;
    zctl::guarded("TzdGrid paint", [&] {
        const QColor bg = doPaintPanelBackground(color_);
        // A handler can return an invalid colour to leave the row unfilled by the grid.
        if (bg.isValid())
            p.fillRect(row, bg);
        const bool selected = IsRowSelected();
        if (current || selected) {
            // The selected colour wins over the current one when a row is both.
            const QColor hl = selected ? colorSelected_ : colorCurrent_;
            if (hl.isValid())
                p.fillRect(QRect(shiftLeft_, 0, panelWidth_ - shiftLeft_ - shiftRight_, panelHeight_ - CursorBottomPadding), hl);
        }
        // Runs before the button loop because the handler may set Visible on the shared controls
        // for this row.
        doPaintPanel();
        // paintEvent has already sized the outer list, so the slot exists and the reference stays
        // valid while buttons are added.
        auto& painted = paintedControls_[slot];
        painted.clear();
        for (TzdPanelControl* c : panel_->Controls()) {
            if (!c->Visible)
                continue;
            const QRect r = c->RectIn(row.size());
            p.save();
            // The same control is drawn in each row, so the record number is compared too;
            // otherwise it would look pressed in all of them.
            c->Paint(p, r, c == pressedControl_ && pressedInside_ && pressedRecNo_ == RecNo);
            p.restore();
            painted.append({c, r});
        }
        // The mark sits on the boundary above the target slot: for target 4, row 3 gets 3 pixels
        // at its bottom and row 4 gets 2 at its top. Below the last row only the first part is
        // drawn.
        if (lastDragPanelIdx_ == slot + 1)
            p.fillRect(QRect(0, panelHeight_ - 3, panelWidth_, 3), colorSelected_);
        else if (lastDragPanelIdx_ == slot)
            p.fillRect(QRect(0, 0, panelWidth_, 2), colorSelected_);
        else if (showFocus_ && FFocused && current) {
            p.setPen(QPen(Qt::black, 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(row.adjusted(0, 0, -1, -1));
        }
        return true;
    });
    canvas_ = nullptr;
    p.restore();
    // Canvas() is already nullptr when this handler runs.
    if (current && OnPaintCurrent)
        OnPaintCurrent(this);
}

void TzdGrid::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    const QRect client(0, 0, ClientWidth(), ClientHeight());
    p.setClipRect(client);
    if (!FDataLink->Active()) {
        p.fillRect(client, color_);
        return;
    }
    const int shown = countShown();
    // Sized before any row is painted and never shrunk. The entry beyond the row count matches the
    // extra slot.
    paintedControls_.resize(std::max<qsizetype>(paintedControls_.size(), FRowCount * ColCount() + 1));
    int bottom = 0;
    for (int i = 0; i < shown; ++i) {
        RecNo = top_ + i;
        CurrentRect = GetSlotRect(i);
        // Counted for rows outside the repaint area too, or the fill below would cover them.
        // QRect::bottom() is the last pixel inside, hence the 1.
        bottom = std::max(bottom, CurrentRect.bottom() + 1);
        if (CurrentRect.intersects(e->rect()))
            paintRow(p, i);
    }
    // Handlers and commands between paints read these fields as the current record.
    RecNo = source_->RecNo();
    CurrentRect = GetSlotRect(panelIndex_);

    // The areas no row covers are filled, so nothing stale shows through.
    const int h = client.height(), w = client.width();
    const int b = shown > 0 ? bottom : 0;
    if (h - b > 0) {
        const QRect band(0, b, w, h - b);
        p.fillRect(band, color_);
        // The host may draw over the fill only when more than 50 pixels are free; its painter then
        // uses grid coordinates, not row coordinates.
        if (h - b > 50 && OnPaintWindowBackground) {
            canvas_ = &p;
            OnPaintWindowBackground(this, band);
            canvas_ = nullptr;
        }
    }
    if (w - panelWidth_ * ColCount() > 0)
        p.fillRect(QRect(panelWidth_ * ColCount(), 0, w - panelWidth_ * ColCount(), h), color_);
    if (extraTop_ > 0)
        p.fillRect(QRect(0, 0, w, extraTop_), color_);
}

// ---- scrolling

void TzdGrid::ScrollRecords(int distance)
{
    // Moves the current record, not just the view; the view follows through PlacePanel.
    if (!FDataLink->Active() || distance == 0 || ScrollDisabled())
        return;
    source_->MoveBy(distance);
}

void TzdGrid::DoKey(TzdGridKey key)
{
    if (!FDataLink->Active())
        return;
    // Steps for the two key directions. In the vertical layout with its single column, left and up
    // both go back one record.
    const int across = orientation_ == goVertical ? 1 : FRowCount;
    const int along = orientation_ == goVertical ? ColCount() : 1;
    switch (key) {
    case gkLeft: ScrollRecords(-across); break;
    case gkRight: ScrollRecords(across); break;
    case gkUp:
    case gkScrollUp: ScrollRecords(-along); break;
    case gkDown:
    case gkScrollDown: ScrollRecords(along); break;
    // A page is half the visible rows, so 12 rows move by 6 and part of the old view stays on
    // screen.
    case gkPageUp: ScrollRecords(-(FDataLink->BufferCount() / 2)); break;
    case gkPageDown: ScrollRecords(FDataLink->BufferCount() / 2); break;
    case gkHome:
        if (!ScrollDisabled())
            source_->First();
        break;
    case gkEnd:
        if (!ScrollDisabled())
            source_->Last();
        break;
    case gkCancel:
        editMode_ = false;
        lastDragPanelIdx_ = -1;
        update();
        break;
    default:  // deleting is never allowed here; the host's keys do it
        break;
    }
}

void TzdGrid::UpdateScrollBar()
{
    // Keeps the range and value set here from being signalled as changes.
    const QSignalBlocker block(scrollBar_);
    if (!FDataLink->Active()) {
        scrollBar_->setRange(0, 4);
        scrollBar_->setPageStep(1);
        scrollBar_->setValue(0);
        return;
    }
    const int count = source_->RecordCount();
    const int page = FRowCount * ColCount();
    // The range starts at 1, so the bar's value is the record number itself.
    if (scrollBar_->minimum() != 1 || scrollBar_->maximum() != std::max(1, count))
        scrollBar_->setRange(1, std::max(1, count));
    if (scrollBar_->pageStep() != page)
        scrollBar_->setPageStep(page);
    if (scrollBar_->value() != source_->RecNo())
        scrollBar_->setValue(source_->RecNo());
}

void TzdGrid::HandleScrollBar(int action)
{
    if (OnUserMove)
        OnUserMove(this);
    // When the grid cannot get the focus in the active window, the records do not move.
    if (!TakeFocus())
        return;
    const int count = FDataLink->RecordCount();
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: DoKey(gkScrollUp); break;
    case QAbstractSlider::SliderSingleStepAdd: DoKey(gkScrollDown); break;
    case QAbstractSlider::SliderPageStepSub: DoKey(gkPageUp); break;
    case QAbstractSlider::SliderPageStepAdd: DoKey(gkPageDown); break;
    case QAbstractSlider::SliderToMinimum: DoKey(gkHome); break;
    case QAbstractSlider::SliderToMaximum: DoKey(gkEnd); break;
    case QAbstractSlider::SliderMove: {
        // During this signal Qt has updated the slider position but not yet the value, so value()
        // would still give the old record.
        const int pos = scrollBar_->sliderPosition();
        if (pos <= 1)
            DoKey(gkHome);
        else if (pos >= count)
            DoKey(gkEnd);
        else if (FDataLink->Active() && !ScrollDisabled())
            source_->MoveTo(pos);
        break;
    }
    default:
        break;
    }
    // The bar shows the current record, whatever the bar did to its own value.
    QMetaObject::invokeMethod(this, [this] { UpdateScrollBar(); }, Qt::QueuedConnection);
}

void TzdGrid::wheelEvent(QWheelEvent* e)
{
    // Accepted even without an active source, so the wheel does not go on to scroll a parent.
    e->accept();
    if (OnUserMove)
        OnUserMove(this);
    if (!FDataLink->Active())
        return;
    // A usual wheel notch is 120 units. A delta of 240 is two notches away from the user and moves
    // two records back.
    const int notches = e->angleDelta().y() / 120;
    if (notches != 0)
        ScrollRecords(-notches);
}

// ---- focus

bool TzdGrid::TakeFocus()
{
    // Edit mode counts as having the focus, so nothing is taken from another widget.
    if (hasFocus() || editMode_)
        return true;
    setFocus(Qt::MouseFocusReason);
    // In an inactive window setFocus cannot take effect at once, so that case passes as well.
    return hasFocus() || !isActiveWindow();
}

void TzdGrid::focusInEvent(QFocusEvent* e)
{
    // Kept for paintRow, which draws the dotted frame on the current row only while this is set.
    FFocused = true;
    update();
    if (OnEnter)
        OnEnter(this);
    QWidget::focusInEvent(e);
}

void TzdGrid::focusOutEvent(QFocusEvent* e)
{
    FFocused = false;
    update();
    if (OnExit)
        OnExit(this);
    QWidget::focusOutEvent(e);
}

void TzdGrid::enterEvent(QEnterEvent* e)
{
    if (OnMouseEnter)
        OnMouseEnter(this);
    QWidget::enterEvent(e);
}

void TzdGrid::leaveEvent(QEvent* e)
{
    if (OnMouseLeave)
        OnMouseLeave(this);
    QWidget::leaveEvent(e);
}
