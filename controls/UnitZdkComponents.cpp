#include "controls/UnitZdkComponents.h"

#include "controls/ZdKeys.h"
#include "core/AppUnit.h"

#include <QApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDrag>
#include <QHash>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QToolTip>
#include <algorithm>
#include <cstdio>

void DebugTrace(const QString& Text)
{
    const QString line = QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz")) + QStringLiteral(": ") + Text +
                         QString(47, QLatin1Char(' ')) + QStringLiteral("| ");
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
}

namespace {

// Grids by serial, so a drag names its source without a pointer that may dangle.
QHash<quint64, QPointer<TzdGrid>>& gridRegistry()
{
    static QHash<quint64, QPointer<TzdGrid>> grids;
    return grids;
}
quint64 nextSerial = 1;

bool ctrlHeld(Qt::KeyboardModifiers m) { return m & Qt::ControlModifier; }
bool shiftHeld(Qt::KeyboardModifiers m) { return m & Qt::ShiftModifier; }

}  // namespace

TzdDataSource* TzdGridLink::DataSource() const { return FzdGrid->DataSource(); }
bool TzdGridLink::Active() const { return DataSource() && DataSource()->Active(); }
int TzdGridLink::RecordCount() const { return Active() ? DataSource()->RecordCount() : 0; }
int TzdGridLink::ActiveRecord() const { return Active() ? std::max(0, DataSource()->RecNo() - FzdGrid->TopRecNo()) : 0; }
int TzdGridLink::BufferCount() const { return FzdGrid->ColCount() * FzdGrid->FRowCount; }

TzdGrid::TzdGrid(QWidget* parent)
    : QWidget(parent), FDataLink(new TzdGridLink(this)), panel_(new TDBCtrlPanel(this)),
      scrollBar_(new QScrollBar(Qt::Vertical, this)), color_(Qt::white),
      colorCurrent_(zctl::fromTColor(0xFFC084)), colorSelected_(zctl::fromTColor(0xFF8000)), serial_(nextSerial++)
{
    gridRegistry().insert(serial_, this);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setMouseTracking(true);
    scrollBar_->setFocusPolicy(Qt::NoFocus);
    scrollBar_->setRange(0, 4);
    connect(scrollBar_, &QScrollBar::actionTriggered, this, [this](int action) {
        try {
            HandleScrollBar(action);
        } catch (const std::exception& ex) {
            if (App)
                App->Log(QStringLiteral("TzdGrid scroll bar: ") + QString::fromUtf8(ex.what()));
        }
    });
    UpdateLayout();
}

TzdGrid::~TzdGrid()
{
    gridRegistry().remove(serial_);
    delete FDataLink;
}

void TzdGrid::SetDataSource(TzdDataSource* source)
{
    for (const auto& c : sourceLinks_)
        disconnect(c);
    sourceLinks_.clear();
    source_ = source;
    SelectedRows.clear();
    if (source_) {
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
    panelWidth_ = (reqPanelWidth_ < 1 || reqPanelWidth_ > cw) ? cw : reqPanelWidth_;
    panelHeight_ = (reqPanelHeight_ < 1 || reqPanelHeight_ > ch) ? ch : reqPanelHeight_;
    extraTop_ = (reqExtraTop_ < 0 || reqExtraTop_ > ch) ? ch : reqExtraTop_;
    panelWidth_ = std::max(1, panelWidth_);
    panelHeight_ = std::max(1, panelHeight_);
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
    UpdateLayout();
    update();
}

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
    top_ = std::clamp(top_, 1, std::max(1, count - rows + 1));
}

void TzdGrid::PlacePanel(bool reset)
{
    ensureCurrentVisible();
    if (FDataLink->Active()) {
        panelIndex_ = FDataLink->ActiveRecord();
        panelCount_ = std::max(1, FDataLink->RecordCount());
        RecNo = source_->RecNo();
    } else {
        panelIndex_ = 0;
        panelCount_ = 0;
        RecNo = 0;
    }
    UpdateScrollBar();
    update();
    (void)reset;
}

void TzdGrid::SetPanelIndex(int v)
{
    if (v < 0 || v >= panelCount_ || !FDataLink->Active())
        return;
    source_->MoveBy(v - panelIndex_);
}

void TzdGrid::CenterOnRecno()
{
    if (!FDataLink->Active())
        return;
    top_ = source_->RecNo() - FDataLink->BufferCount() / 2;
    PlacePanel(false);
}

void TzdGrid::EnableScroll()
{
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
    return int(std::count_if(SelectedRows.cbegin(), SelectedRows.cend(), [](const TSelectedRow& r) { return r.selected; }));
}

bool TzdGrid::IsRecordSelected(int recNo) const
{
    return FDataLink->Active() && recNo > 0 && recNo <= SelectedRows.size() && SelectedRows[recNo - 1].selected;
}

bool TzdGrid::IsRowSelected() const
{
    return IsRecordSelected(RecNo);
}

void TzdGrid::SetRowSelected(bool value, int recNo)
{
    if (recNo == -1)
        recNo = RecNo;
    if (recNo < 1 || !FDataLink->Active())
        return;
    if (SelectedRows.size() < recNo)
        SelectedRows.resize(recNo);
    SelectedRows[recNo - 1].selected = value;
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
    QSet<qint32> ids;
    for (const auto& r : SelectedRows)
        if (r.selected && r.id != 0)
            ids.insert(r.id);
    SelectedRows.clear();
    if (ids.isEmpty() || !FDataLink->Active())
        return;
    const int count = source_->RecordCount();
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
    try {
        const QColor bg = doPaintPanelBackground(color_);
        if (bg.isValid())
            p.fillRect(row, bg);
        const bool selected = IsRowSelected();
        if (current || selected) {
            const QColor hl = selected ? colorSelected_ : colorCurrent_;
            if (hl.isValid())
                p.fillRect(QRect(shiftLeft_, 0, panelWidth_ - shiftLeft_ - shiftRight_, panelHeight_ - CursorBottomPadding), hl);
        }
        doPaintPanel();
        auto& painted = paintedControls_[slot];
        painted.clear();
        for (TzdPanelControl* c : panel_->Controls()) {
            if (!c->Visible)
                continue;
            const QRect r = c->RectIn(row.size());
            p.save();
            c->Paint(p, r, c == pressedControl_ && pressedInside_ && pressedRecNo_ == RecNo);
            p.restore();
            painted.append({c, r});
        }
        if (lastDragPanelIdx_ == slot + 1)
            p.fillRect(QRect(0, panelHeight_ - 3, panelWidth_, 3), colorSelected_);
        else if (lastDragPanelIdx_ == slot)
            p.fillRect(QRect(0, 0, panelWidth_, 2), colorSelected_);
        else if (showFocus_ && FFocused && current) {
            p.setPen(QPen(Qt::black, 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(row.adjusted(0, 0, -1, -1));
        }
    } catch (const std::exception& ex) {
        if (App)
            App->Log(QStringLiteral("TzdGrid paint: ") + QString::fromUtf8(ex.what()));
    }
    canvas_ = nullptr;
    p.restore();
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
    paintedControls_.resize(std::max<qsizetype>(paintedControls_.size(), FRowCount * ColCount() + 1));
    int bottom = 0;
    for (int i = 0; i < shown; ++i) {
        RecNo = top_ + i;
        CurrentRect = GetSlotRect(i);
        bottom = std::max(bottom, CurrentRect.bottom() + 1);
        if (CurrentRect.intersects(e->rect()))
            paintRow(p, i);
    }
    RecNo = source_->RecNo();
    CurrentRect = GetSlotRect(panelIndex_);

    // The areas no row covers are filled, so nothing stale shows through.
    const int h = client.height(), w = client.width();
    const int b = shown > 0 ? bottom : 0;
    if (h - b > 0) {
        const QRect band(0, b, w, h - b);
        p.fillRect(band, color_);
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
    if (!FDataLink->Active() || distance == 0 || ScrollDisabled())
        return;
    source_->MoveBy(distance);
}

void TzdGrid::DoKey(TzdGridKey key)
{
    if (!FDataLink->Active())
        return;
    const int across = orientation_ == goVertical ? 1 : FRowCount;
    const int along = orientation_ == goVertical ? ColCount() : 1;
    switch (key) {
    case gkLeft: ScrollRecords(-across); break;
    case gkRight: ScrollRecords(across); break;
    case gkUp:
    case gkScrollUp: ScrollRecords(-along); break;
    case gkDown:
    case gkScrollDown: ScrollRecords(along); break;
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
    const QSignalBlocker block(scrollBar_);
    if (!FDataLink->Active()) {
        scrollBar_->setRange(0, 4);
        scrollBar_->setPageStep(1);
        scrollBar_->setValue(0);
        return;
    }
    const int count = source_->RecordCount();
    const int page = FRowCount * ColCount();
    if (scrollBar_->minimum() != 1 || scrollBar_->maximum() != std::max(1, count))
        scrollBar_->setRange(1, std::max(1, count));
    if (scrollBar_->pageStep() != page)
        scrollBar_->setPageStep(page);
    if (scrollBar_->value() != source_->RecNo())
        scrollBar_->setValue(source_->RecNo());
}

void TzdGrid::HandleScrollBar(int action)
{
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
    e->accept();
    if (!FDataLink->Active())
        return;
    const int notches = e->angleDelta().y() / 120;
    if (notches != 0)
        ScrollRecords(-notches);
}

// ---- focus

bool TzdGrid::TakeFocus()
{
    if (hasFocus() || editMode_)
        return true;
    setFocus(Qt::MouseFocusReason);
    return hasFocus() || !isActiveWindow();
}

void TzdGrid::focusInEvent(QFocusEvent* e)
{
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

// ---- mouse

// The current row's controls as the host sets them for it, for a press that lands on one.
void TzdGrid::preparePanel()
{
    if (!FDataLink->Active() || panelIndex_ >= countShown())
        return;
    static QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&scratch);
    RecNo = source_->RecNo();
    CurrentRect = GetSlotRect(panelIndex_);
    paintedControls_.resize(std::max<qsizetype>(paintedControls_.size(), FRowCount * ColCount() + 1));
    p.translate(-CurrentRect.topLeft());
    paintRow(p, panelIndex_);
}

TzdPanelControl* TzdGrid::controlAt(int slot, const QPoint& inRow) const
{
    if (slot < 0 || slot >= paintedControls_.size())
        return nullptr;
    const auto& painted = paintedControls_[slot];
    for (auto it = painted.crbegin(); it != painted.crend(); ++it)
        if (it->second.contains(inRow) && it->first->Enabled)
            return it->first;
    return nullptr;
}

void TzdGrid::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton)
        return;
    if (FDataLink->Active()) {
        const int slot = SlotAt(e->position().toPoint());
        if (slot >= 0 && slot != panelIndex_) {
            FClicking = true;
            source_->MoveTo(top_ + slot);
            FClicking = false;
        }
        if (slot >= 0 && slot == panelIndex_ && e->button() == Qt::LeftButton) {
            preparePanel();
            const QPoint inRow = e->position().toPoint() - GetSlotRect(slot).topLeft();
            if (TzdPanelControl* c = controlAt(slot, inRow)) {
                pressedControl_ = c;
                pressedRecNo_ = source_->RecNo();
                pressedInside_ = true;
                update(GetSlotRect(slot));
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
    MouseCoordX = int(e->position().x());
    MouseCoordY = int(e->position().y());
    const auto mods = e->modifiers();
    if (FDataLink->Active()) {
        if (ctrlHeld(mods) || shiftHeld(mods)) {
            if (GetSelCount() == 0 && PrevRecNo > 0)
                SetRowSelected(true, PrevRecNo);
            const int cur = source_->RecNo();
            if (ctrlHeld(mods))
                SetRowSelected(!IsRecordSelected(cur), cur);
            if (shiftHeld(mods) && PrevRecNo > 0) {
                for (int r = std::min(PrevRecNo, cur); r <= std::max(PrevRecNo, cur); ++r)
                    SetRowSelected(true, r);
            }
            update();
        } else {
            PrevRecNo = source_->RecNo();
        }
    }
    if (OnMouseDown)
        OnMouseDown(this, Qt::LeftButton, mods, MouseCoordX, MouseCoordY);
}

void TzdGrid::mouseReleaseEvent(QMouseEvent* e)
{
    if (pressedControl_) {
        QPointer<TzdPanelControl> c = pressedControl_;
        const bool inside = pressedInside_;
        pressedControl_ = nullptr;
        pressedInside_ = false;
        update();
        if (inside && e->button() == Qt::LeftButton)
            c->Click();
        return;
    }
    const auto mods = e->modifiers();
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
    mousePressEvent(e);
}

void TzdGrid::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    if (pressedControl_) {
        const int slot = FDataLink->Active() ? panelIndex_ : -1;
        const bool inside = controlAt(slot, pos - GetSlotRect(slot).topLeft()) == pressedControl_;
        if (inside != pressedInside_) {
            pressedInside_ = inside;
            update(GetSlotRect(slot));
        }
        return;
    }
    if (!dragging_ && hasFocus() && MouseCoordX != -999 && (e->buttons() & Qt::LeftButton) && !shiftHeld(e->modifiers()) &&
        std::abs(pos.y() - MouseCoordY) > 10 && (FDataLink->RecordCount() > 0 || ctrlHeld(e->modifiers()))) {
        DraggedCopy = ctrlHeld(e->modifiers());
        startDrag();
        return;
    }
    if (!dragging_ && lastDragPanelIdx_ >= 0) {
        lastDragPanelIdx_ = -1;
        update();
    }
    if (OnMouseMove)
        OnMouseMove(this, e->modifiers(), pos.x(), pos.y());
}

bool TzdGrid::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* he = static_cast<QHelpEvent*>(e);
        const int slot = SlotAt(he->pos());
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
    const int key = e->key();
    const auto mods = e->modifiers();
    const bool shiftUpDown = shiftHeld(mods) && (key == Qt::Key_Up || key == Qt::Key_Down);
    const bool active = FDataLink->Active();
    if (active && shiftUpDown) {
        const int dir = key == Qt::Key_Up ? -1 : 1;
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
    case Qt::Key_Delete: gk = ctrlHeld(mods) ? gkDelete : gkNull; break;
    default: break;
    }
    DoKey(gk);
    // Ctrl+A, and on a Russian layout Ctrl+Ф and Ctrl+Ж.
    if (ctrlHeld(mods) && (zctl::keyIsLetter(key, 'A') || key == 0x416 || key == 0x436))
        SelectAll();
    static const int clearing[] = {Qt::Key_Escape, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_End, Qt::Key_Home,
                                   Qt::Key_Left,   Qt::Key_Up,     Qt::Key_Right,    Qt::Key_Down};
    if (!shiftHeld(mods) && GetSelCount() > 0 && std::find(std::begin(clearing), std::end(clearing), key) != std::end(clearing))
        UnselectAll();
    if (active && shiftUpDown) {
        DebugTrace(QStringLiteral("zdGrid.KeyDown массовое выделение с шифтом - предобработка на смене направления"));
        const int cur = source_->RecNo();
        SetRowSelected(!IsRecordSelected(cur), cur);
        KeyShiftDirection = key == Qt::Key_Up ? -1 : 1;
        update();
    }
    int k = key;
    if (OnKeyDown)
        OnKeyDown(this, k, mods);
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

// ---- dragging records

TzdGrid* TzdGrid::DragSource(const QMimeData* mime)
{
    if (!mime || !mime->hasFormat(QLatin1String(kZdGridMime)))
        return nullptr;
    QByteArray data = mime->data(QLatin1String(kZdGridMime));
    QDataStream in(&data, QIODevice::ReadOnly);
    quint64 serial = 0;
    in >> serial;
    return gridRegistry().value(serial).data();
}

void TzdGrid::startDrag()
{
    if (!FDataLink->Active())
        return;
    const int cur = source_->RecNo();
    DraggedRows = SelectedRows;
    if (DraggedRows.size() < cur)
        DraggedRows.resize(cur);
    if (cur > 0 && DraggedRows[cur - 1].selected) {
        DraggedRowsCount = int(std::count_if(DraggedRows.cbegin(), DraggedRows.cend(), [](const TSelectedRow& r) { return r.selected; }));
    } else {
        for (auto& r : DraggedRows)
            r.selected = false;
        if (cur > 0)
            DraggedRows[cur - 1] = TSelectedRow{true, source_->IdAt(cur)};
        DraggedRowsCount = cur > 0 ? 1 : 0;
    }
    lastDraggedRecno = -1;
    SelectedRows = DraggedRows;
    update();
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
    if (App && App->cursors.contains(cursorNo)) {
        const QPixmap pm = App->cursors.value(cursorNo).pixmap();
        if (!pm.isNull())
            drag->setDragCursor(pm, DraggedCopy ? Qt::CopyAction : Qt::MoveAction);
    }
    dragging_ = true;
    QPointer<TzdGrid> self(this);
    QObject* target = nullptr;
    try {
        runDrag(drag);
        target = drag->target();
    } catch (const std::exception& ex) {
        if (App)
            App->Log(QStringLiteral("TzdGrid drag: ") + QString::fromUtf8(ex.what()));
    }
    if (!self)
        return;
    dragging_ = false;
    lastDragPanelIdx_ = -1;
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
    if (number != lastDraggedRecno || state == dsDragEnter) {
        lastDraggedRecno = number;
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
    if (!acceptDragAt(e->position().toPoint(), src, dsDragMove)) {
        e->ignore();
        lastDragPanelIdx_ = -1;
        update();
        return;
    }
    e->setDropAction(DraggedCopy ? Qt::CopyAction : Qt::MoveAction);
    e->accept();
    try {
        if (OnDragDrop)
            OnDragDrop(this, src, 0, lastDraggedRecno);
    } catch (const std::exception& ex) {
        if (App)
            App->Log(QStringLiteral("TzdGrid drop: ") + QString::fromUtf8(ex.what()));
    }
    if (lastDragPanelIdx_ >= 0) {
        SetPanelIndex(lastDragPanelIdx_);
        lastDragPanelIdx_ = -1;
        lastDraggedRecno = -1;
    }
    UnselectAll();
}
