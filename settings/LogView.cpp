/*
 * Draws a shared, read-only list of lines in a scroll area whose vertical bar counts lines, not
 * pixels, so the bar's value is the index of the first line shown. The caret and the anchor are
 * line indices, and the selection is the span between them, both ends included. Caret moves by key
 * or mouse go through moveCaret(), which clamps the caret, scrolls it into sight, repaints and
 * tells a screen reader. The accessible classes present the same lines as list items, addressed by
 * their offset from the first shown line.
 */
#include "settings/LogView.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QPointer>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

namespace {
constexpr int kMargin = 4;

class LogLineAccessible : public QAccessibleInterface {
public:
    LogLineAccessible(TLogView* view, int offset) : view_(view), offset_(offset) {}
    bool isValid() const override { return view_ && offset_ < view_->linesShown(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name)
            return {};
        return view_->lines().line(line());
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const int h = view_->fontMetrics().lineSpacing();
        const QWidget* vp = view_->viewport();
        return QRect(vp->mapToGlobal(QPoint(0, offset_ * h)), QSize(vp->width(), h));
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        s.readOnly = true;
        s.selectable = true;
        s.focusable = true;
        s.selected = view_->isLineSelected(line());
        s.focused = view_->hasFocus() && line() == view_->caretLine();
        return s;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

private:
    int line() const { return view_->firstShownLine() + offset_; }
    QPointer<TLogView> view_;
    int offset_;
};

class LogViewAccessible : public QAccessibleWidget {
public:
    explicit LogViewAccessible(TLogView* view) : QAccessibleWidget(view, QAccessible::List) {}
    TLogView* view() const { return static_cast<TLogView*>(object()); }
    int childCount() const override { return view()->linesShown(); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        return QAccessible::accessibleInterface(view()->accessibleIdFor(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Comparing pointers works because accessibleIdFor() gives the same id for an offset each
        // time.
        for (int i = 0; i < childCount(); ++i)
            if (QAccessible::accessibleInterface(view()->accessibleIdFor(i)) == child)
                return i;
        return -1;
    }
    // child() returns null when the caret is scrolled out of sight, as the offset is then negative
    // or too large.
    QAccessibleInterface* focusChild() const override { return child(view()->caretLine() - view()->firstShownLine()); }
};

QAccessibleInterface* logViewFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("TLogView") && object && object->isWidgetType())
        return new LogViewAccessible(static_cast<TLogView*>(object));
    return nullptr;
}

}  // namespace

TLogView::TLogView(QWidget* parent) : QAbstractScrollArea(parent), lines_(zset::LogLines::of({}))
{
    // The static's initialiser runs once, so the factory is installed with the first view and not
    // again for later ones.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(logViewFactory);
        return true;
    }();
    (void)factoryInstalled;
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
}

TLogView::~TLogView()
{
    for (QAccessible::Id id : std::as_const(lineIds_))
        QAccessible::deleteAccessibleInterface(id);
}

// Near the end, or in a short log, fewer lines remain than fit: 5 lines with room for 20 give 5.
// An empty log gives 0.
int TLogView::linesShown() const { return std::max(0, std::min(linesInSight(), lines_->count() - firstShownLine())); }

// Items are made on first request and kept by offset, so their number follows the height of the
// view and not the length of the log.
QAccessible::Id TLogView::accessibleIdFor(int offsetInSight)
{
    auto it = lineIds_.find(offsetInSight);
    if (it == lineIds_.end())
        it = lineIds_.insert(offsetInSight, QAccessible::registerAccessibleInterface(new LogLineAccessible(this, offsetInSight)));
    return *it;
}

// With anchor_ equal to caret_ the caret's line counts as selected here and in selectedText(),
// though paintEvent() highlights only a span of two lines or more.
bool TLogView::isLineSelected(int line) const { return line >= std::min(anchor_, caret_) && line <= std::max(anchor_, caret_); }

// A reader follows the caret line as it moves.
void TLogView::announceCaret()
{
    if (!QAccessible::isActive() || !hasFocus())
        return;
    const int offset = caret_ - firstShownLine();
    if (offset < 0 || offset >= linesShown())
        return;
    QAccessibleEvent ev(QAccessible::accessibleInterface(accessibleIdFor(offset)), QAccessible::Focus);
    QAccessible::updateAccessibility(&ev);
}

// At least 1, as lineAt() and linesInSight() divide by it.
int TLogView::lineHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

int TLogView::linesInSight() const { return std::max(1, viewport()->height() / lineHeight()); }

int TLogView::firstShownLine() const { return verticalScrollBar()->value(); }

// Integer division rounds toward zero: with 20-pixel lines, y 45 is the third shown line and y -45
// is two lines above the first. Clamping keeps the result a real line, or 0 in an empty log.
int TLogView::lineAt(int y) const
{
    return std::clamp(firstShownLine() + y / lineHeight(), 0, std::max(0, lines_->count() - 1));
}

void TLogView::setLines(std::shared_ptr<const zset::LogLines> lines)
{
    // A null pointer becomes an empty log, so lines_ is never null and the other methods use it
    // unchecked.
    lines_ = lines ? std::move(lines) : zset::LogLines::of({});
    caret_ = anchor_ = 0;
    // Measured once: the longest line; lines drawn later widen it if they need more.
    contentWidth_ = lines_->count() > 0 ? fontMetrics().horizontalAdvance(lines_->line(lines_->longestLine())) : 0;
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

void TLogView::updateScrollBars()
{
    const int n = lines_->count();
    // The last value puts the final line at the bottom: 100 lines with 20 in sight give 0 to 80.
    verticalScrollBar()->setRange(0, std::max(0, n - linesInSight()));
    verticalScrollBar()->setPageStep(linesInSight());
    verticalScrollBar()->setSingleStep(1);
    const int w = viewport()->width();
    horizontalScrollBar()->setRange(0, std::max(0, contentWidth_ + 2 * kMargin - w));
    horizontalScrollBar()->setPageStep(w);
    horizontalScrollBar()->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 4));
}

void TLogView::moveToEnd()
{
    moveCaret(lines_->count() - 1, false);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// With extend the anchor stays put, so the selection grows or shrinks from where it began; without
// it the selection collapses onto the caret. Callers may pass a line out of range: in an empty log
// moveToEnd() passes -1 and the caret becomes 0.
void TLogView::moveCaret(int line, bool extend)
{
    caret_ = std::clamp(line, 0, std::max(0, lines_->count() - 1));
    if (!extend)
        anchor_ = caret_;
    caretInSight();
    viewport()->update();
    announceCaret();
}

void TLogView::caretInSight()
{
    auto* bar = verticalScrollBar();
    if (caret_ < bar->value())
        bar->setValue(caret_);
    else if (caret_ >= bar->value() + linesInSight())
        bar->setValue(caret_ - linesInSight() + 1);
}

void TLogView::selectAll()
{
    anchor_ = 0;
    caret_ = std::max(0, lines_->count() - 1);
    viewport()->update();
}

QString TLogView::selectedText() const
{
    if (lines_->count() == 0)
        return {};
    QStringList out;
    for (int i = std::min(anchor_, caret_); i <= std::max(anchor_, caret_); ++i)
        out << lines_->line(i);
    return out.join(QLatin1Char('\n'));
}

void TLogView::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    const int h = lineHeight();
    const int first = firstShownLine();
    // Goes past the whole lines, so that a line cut off at the bottom is drawn too.
    const int last = std::min(lines_->count() - 1, first + viewport()->height() / h + 1);
    const int x = kMargin - horizontalScrollBar()->value();
    const int selFrom = std::min(anchor_, caret_), selTo = std::max(anchor_, caret_);
    const bool selection = selFrom != selTo;
    const QPalette& pal = palette();
    int widest = contentWidth_;
    for (int i = first; i <= last; ++i) {
        const QRect row(0, (i - first) * h, viewport()->width(), h);
        const bool selected = selection && i >= selFrom && i <= selTo;
        if (selected)
            p.fillRect(row, pal.brush(QPalette::Highlight));
        const QString text = lines_->line(i);
        widest = std::max(widest, p.fontMetrics().horizontalAdvance(text));
        p.setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
        p.drawText(QRect(x, row.top(), std::max(row.width(), contentWidth_ + kMargin), h), Qt::AlignLeft | Qt::AlignVCenter,
                   text);
        if (i == caret_ && hasFocus()) {
            p.setPen(QPen(pal.color(QPalette::Highlight), 1, Qt::DotLine));
            p.drawRect(row.adjusted(0, 0, -1, -1));
        }
    }
    // Only growth is taken over, so the width settles and repeated painting does not keep changing
    // the scroll bars.
    if (widest > contentWidth_) {
        contentWidth_ = widest;
        updateScrollBars();
    }
}

void TLogView::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    // The range comes first: a bar limits setValue() to its range, so caretInSight() needs the new
    // one in place.
    updateScrollBars();
    // A smaller view (the horizontal bar showing up too) keeps the caret's line in sight.
    caretInSight();
}

void TLogView::keyPressEvent(QKeyEvent* e)
{
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    if (e->matches(QKeySequence::Copy)) {
        if (auto* cb = QApplication::clipboard())
            cb->setText(selectedText());
        return;
    }
    if (e->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    switch (e->key()) {
    case Qt::Key_Up:
        moveCaret(caret_ - 1, shift);
        return;
    case Qt::Key_Down:
        moveCaret(caret_ + 1, shift);
        return;
    case Qt::Key_PageUp:
        moveCaret(caret_ - linesInSight(), shift);
        return;
    case Qt::Key_PageDown:
        moveCaret(caret_ + linesInSight(), shift);
        return;
    // Without Ctrl, Home and End scroll sideways and leave the caret alone.
    case Qt::Key_Home:
        if (ctrl)
            moveCaret(0, shift);
        else
            horizontalScrollBar()->setValue(0);
        return;
    case Qt::Key_End:
        if (ctrl)
            moveCaret(lines_->count() - 1, shift);
        else
            horizontalScrollBar()->setValue(horizontalScrollBar()->maximum());
        return;
    case Qt::Key_Left:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return;
    case Qt::Key_Right:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(e);
    }
}

void TLogView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        moveCaret(lineAt(e->position().toPoint().y()), e->modifiers() & Qt::ShiftModifier);
    QAbstractScrollArea::mousePressEvent(e);
}

void TLogView::mouseMoveEvent(QMouseEvent* e)
{
    // Qt keeps sending moves to the pressed widget when the pointer leaves it, so dragging above
    // or below the view scrolls it.
    if (e->buttons() & Qt::LeftButton)
        moveCaret(lineAt(e->position().toPoint().y()), true);
}

void TLogView::focusInEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusInEvent(e);
    // The dotted caret frame is drawn only with focus, so gaining or losing it needs a repaint.
    viewport()->update();
}

void TLogView::focusOutEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}
