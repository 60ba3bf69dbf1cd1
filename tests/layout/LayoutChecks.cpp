/*
 * Measures a laid-out window for faults a user would see: parts off the screen or outside their
 * parent, text that does not fit, controls that cover each other and text too faint to read.
 * Checker first walks the child widgets, checks their geometry and collects the visible ones; then
 * it grabs a picture of the window and uses that list for the overlap and contrast checks.
 * Geometry is kept in window coordinates, while the contrast checks read image pixels, and
 * pixels() converts between them. Properties set on widgets exempt deliberate elision and floating
 * buttons.
 */
#include "LayoutChecks.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegion>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <algorithm>
#include <cmath>

namespace zlayout {
namespace {

// The ratio WCAG asks for normal-sized text at level AA.
constexpr double kMinContrast = 4.5;

// Relative luminance as WCAG defines it, from 0 for black to 1 for white. The channels are made
// linear before weighting, since sRGB values do not grow evenly with light.
double luminance(unsigned rgb)
{
    const auto channel = [](unsigned v) {
        const double c = v / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

QString size(const QSize& s) { return QStringLiteral("%1×%2").arg(s.width()).arg(s.height()); }
QString rect(const QRect& r) { return QStringLiteral("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }

// The property counts for the whole subtree of the widget that carries it. The walk goes on past
// window borders, unlike the one in floating().
bool declaresElision(const QWidget* w)
{
    for (; w; w = w->parentWidget())
        if (w->property(kElidesProperty).toBool())
            return true;
    return false;
}

bool floating(const QWidget* w)
{
    for (; w && !w->isWindow(); w = w->parentWidget())
        if (w->property(kFloatingProperty).toBool())
            return true;
    return false;
}

// The two grid classes are recognised by name through the meta-object, so their headers are not
// needed here.
bool isGrid(const QWidget* w)
{
    return qobject_cast<const QAbstractItemView*>(w) || w->inherits("TzdGrid") || w->inherits("TDrawGrid");
}

bool isInteractive(const QWidget* w)
{
    // Must come first: a QScrollBar is also a QAbstractSlider and would be taken for a control
    // below.
    if (qobject_cast<const QScrollBar*>(w))
        return false;  // part of its scroll area
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QCalendarWidget*>(w) ||
           qobject_cast<const QTabBar*>(w) || isGrid(w);
}

// The part of a widget a user can see, in the window's coordinates.
QRect visibleRect(const QWidget* w, const QWidget* window)
{
    // Clips by each parent in turn: a child at x 80, 50 wide, in a parent 100 wide keeps 20. The
    // result is empty for a widget scrolled or pushed out of sight.
    QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        r &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
    return r & window->rect();
}

// True for what lies inside a viewport, not for the viewport itself, because the walk starts at
// the parent.
bool insideScrolledContent(const QWidget* w, const QWidget* window)
{
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget()); area && area->viewport() == p)
            return true;
    return false;
}

// Tells the inner parts of a compound control, such as the line edit in a spin box, from controls
// that stand alone.
bool partOfInteractive(const QWidget* w, const QWidget* window)
{
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (isInteractive(p))
            return true;
    return false;
}

// The ampersand marks a shortcut letter and takes no width when drawn.
QString plain(QString text)
{
    text.remove(QLatin1Char('&'));
    return text;
}

// The rectangle must lie within the image. The mask drops alpha so that equal colours count
// together; an empty rectangle gives black.
QRgb commonest(const QImage& img, const QRect& r)
{
    QHash<QRgb, int> count;
    QRgb best = 0;
    int most = -1;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = img.pixel(x, y) & 0xffffff;
            if (const int n = ++count[c]; n > most) {
                most = n;
                best = c;
            }
        }
    return best;
}

// How far the text of a region stands out from its background: the background is the commonest
// colour, the text the colour of at least a few pixels that differs most from it. Columns of one
// colour top to bottom (grid lines, borders) are not text.
double regionContrast(const QImage& img, const QRect& r, bool* hasText)
{
    QHash<QRgb, int> count;
    std::vector<bool> solid(size_t(std::max(0, r.width())), true);
    // Long runs of one colour along a line are fills (a selection, a row's edge), not text.
    constexpr int kFillRun = 40;
    // One flag per pixel, row by row, relative to the region's corner.
    std::vector<bool> fill(size_t(std::max(0, r.width()) * std::max(0, r.height())), false);
    for (int y = r.top(); y <= r.bottom(); ++y) {
        int start = r.left();
        // Runs one step past the right edge to close the last run. A run of 60 pixels from x 20
        // ends when the colour changes at 80, and as 60 >= 40 its pixels are marked.
        for (int x = r.left() + 1; x <= r.right() + 1; ++x) {
            if (x <= r.right() && (img.pixel(x, y) & 0xffffff) == (img.pixel(start, y) & 0xffffff))
                continue;
            if (x - start >= kFillRun)
                for (int i = start; i < x; ++i)
                    fill[size_t((y - r.top()) * r.width() + (i - r.left()))] = true;
            start = x;
        }
    }
    for (int x = r.left(); x <= r.right(); ++x) {
        const QRgb top = img.pixel(x, r.top()) & 0xffffff;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const QRgb c = img.pixel(x, y) & 0xffffff;
            // Fills and solid columns count here too: they are kept out of the text, not out of
            // the search for the background.
            ++count[c];
            if (c != top)
                solid[size_t(x - r.left())] = false;
        }
    }
    QRgb back = 0;
    int most = -1;
    for (auto it = count.cbegin(); it != count.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            back = it.key();
        }
    // The text reaches the contrast that at least three of its pixels have (anti-aliased edges
    // spread a glyph over many shades, so single colours are counted together).
    std::vector<double> seen;
    for (int x = r.left(); x <= r.right(); ++x) {
        if (solid[size_t(x - r.left())])
            continue;
        for (int y = r.top(); y <= r.bottom(); ++y)
            if (const QRgb c = img.pixel(x, y) & 0xffffff;
                c != back && !fill[size_t((y - r.top()) * r.width() + (x - r.left()))])
                seen.push_back(contrast(back, c));
    }
    *hasText = seen.size() >= 3;
    if (!*hasText)
        return 1.0;
    // Puts the third highest contrast at index 2: of 12, 9, 7 and 3 it returns 7. The early return
    // above guarantees the three values this needs.
    std::nth_element(seen.begin(), seen.begin() + 2, seen.end(), std::greater<double>());
    return seen[2];
}

// Serves a single run: run() moves the faults out at its end, and image() holds the picture only
// after it.
class Checker {
public:
    Checker(QWidget* window, const QString& name) : window_(window), name_(name) {}

    std::vector<Fault> run()
    {
        onScreen();
        const auto all = window_->findChildren<QWidget*>();
        for (QWidget* w : all) {
            // isVisibleTo() asks whether the widget would show together with the window, so the
            // window itself need not be on screen. Child windows are not part of this layout.
            if (w->isWindow() || !w->isVisibleTo(window_) || w->width() <= 0 || w->height() <= 0)
                continue;
            const QRect seen = visibleRect(w, window_);
            if (seen.isEmpty())
                continue;
            // Filled completely before overlaps() and readable(), which compare widgets with
            // others in the list.
            shown_.push_back(w);
            inside(w);
            fits(w, seen);
        }
        image_ = window_->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // On a screen with ratio 2 the picture has twice the window's width and height. The ratio
        // is kept in scale_ for pixels(), and the image handed out carries ratio 1.
        const qreal dpr = image_.devicePixelRatio();
        image_.setDevicePixelRatio(1);
        scale_ = dpr;
        overlaps();
        for (QWidget* w : shown_)
            readable(w);
        return std::move(faults_);
    }

    const QImage& image() const { return image_; }

private:
    void add(const QWidget* w, const char* check, const QString& measure)
    {
        // A null widget stands for the window itself.
        faults_.push_back({name_, w ? nameOf(w) : name_, QString::fromUtf8(check), measure});
    }

    void onScreen()
    {
        const QScreen* s = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
        const QRect room = s->availableGeometry();
        // The frame geometry includes the title bar and borders, so these must fit on the screen
        // as well.
        const QRect frame = window_->frameGeometry();
        if (!room.contains(frame))
            add(nullptr, "вне экрана", rect(frame) + QStringLiteral(" на экране ") + rect(room));
    }

    void inside(const QWidget* w)
    {
        const QWidget* p = w->parentWidget();
        // Scrolled content may be larger than its viewport, since the user can bring it into view.
        if (!p || insideScrolledContent(w, window_) || (p->parentWidget() && qobject_cast<QAbstractScrollArea*>(p->parentWidget())))
            return;
        const QRect g = w->geometry();
        // Both rectangles are in the parent's coordinates. One pixel over the edge is tolerated,
        // two are reported.
        if (!p->rect().adjusted(-1, -1, 1, 1).contains(g))
            add(w, "вне окна", rect(g) + QStringLiteral(" в ") + size(p->size()) + QStringLiteral(" (") + nameOf(p) +
                                   QStringLiteral(")"));
    }

    void fits(QWidget* w, const QRect& seen)
    {
        // Where text is cut on purpose, or the control is disabled, no fit is demanded.
        if (declaresElision(w) || !w->isEnabled())
            return;
        const QFontMetrics fm(w->font());
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (l->text().isEmpty() || l->hasScaledContents())
                return;
            if (l->wordWrap()) {
                // The width is given and the text wraps, so the height decides.
                const int need = l->heightForWidth(l->width());
                if (need > l->height() + 1)
                    add(w, "не влезает", QStringLiteral("высота текста %1 > %2").arg(need).arg(l->height()));
            } else {
                // The width is held against the size hint, but the height only against one line of
                // the font: a label may be lower than its hint as long as a line fits.
                const QSize need = l->sizeHint();
                if (need.width() > l->width() + 1 || fm.height() > l->height() + 1)
                    add(w, "не влезает", QStringLiteral("текст %1 в %2").arg(size(need), size(l->size())));
            }
        } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
            // The hint includes the indicator box and its gap, which the text width alone would
            // miss.
            const QSize need = w->sizeHint();
            if (!plain(static_cast<QAbstractButton*>(w)->text()).isEmpty() && need.width() > w->width() + 1)
                add(w, "не влезает", QStringLiteral("текст %1 в %2").arg(size(need), size(w->size())));
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            const QString text = plain(b->text());
            if (text.isEmpty())
                return;
            // Such a button has a text but draws the icon alone.
            if (auto* tb = qobject_cast<QToolButton*>(b); tb && tb->toolButtonStyle() == Qt::ToolButtonIconOnly)
                return;
            // The oversized rectangle keeps the measure from being limited; line breaks in the
            // text add to the height.
            const QRect t = fm.boundingRect(QRect(0, 0, 100000, 100000), 0, text);
            const int icon = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
            // A text of 70 with an icon of 16 needs 70 + 20 + 4 = 94 pixels.
            const int needW = t.width() + icon + 4, needH = t.height();
            if (needW > b->width() || needH > b->height() + 1)
                add(w, "не влезает", QStringLiteral("текст %1×%2 в %3").arg(needW).arg(needH).arg(size(b->size())));
        } else if (auto* v = qobject_cast<QAbstractItemView*>(w)) {
            header(v);
            cells(v);
        }
        (void)seen;
    }

    void header(QAbstractItemView* v)
    {
        auto* t = qobject_cast<QTableView*>(v);
        QHeaderView* h = t ? t->horizontalHeader() : nullptr;
        if (!h || !h->isVisible() || !v->model() || declaresElision(h))
            return;
        const QFontMetrics fm(h->font());
        // The style keeps this margin on both sides of the title.
        const int margin = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
        for (int i = 0; i < h->count(); ++i) {
            if (h->isSectionHidden(i) || h->sectionSize(i) <= 0)
                continue;
            const QString text = v->model()->headerData(i, Qt::Horizontal).toString();
            // Relative to the viewport, so it is negative for a section scrolled off to the left.
            const int x = h->sectionViewportPosition(i);
            if (text.isEmpty() || x >= h->viewport()->width())
                continue;
            const int need = fm.horizontalAdvance(text) + margin;
            if (need > h->sectionSize(i))
                add(h, "не влезает", QStringLiteral("заголовок \"%1\": %2 > %3").arg(text).arg(need).arg(h->sectionSize(i)));
            // A column past the edge is a fault only where no scrolling can reach it: in a
            // viewport of 300, a column from 250 to 330 is reported if the scroll range is zero.
            if (x + h->sectionSize(i) > h->viewport()->width() + 1 && t->horizontalScrollBar()->maximum() == 0)
                add(h, "вне окна", QStringLiteral("столбец \"%1\" за краем: %2 > %3")
                                       .arg(text)
                                       .arg(x + h->sectionSize(i))
                                       .arg(h->viewport()->width()));
        }
    }

    void cells(QAbstractItemView* v)
    {
        auto* m = v->model();
        // Measures only views that shorten long text with dots and do not declare that as
        // intended.
        if (!m || declaresElision(v) || v->textElideMode() == Qt::ElideNone)
            return;
        auto* t = qobject_cast<QTableView*>(v);
        // A wrapping table continues the text on further lines, so the width of one line proves
        // nothing.
        if (t && t->wordWrap())
            return;
        const QRect port = v->viewport()->rect();
        const int margin = 2 * (v->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, v) + 1);
        // Each column is reported once, by its first cell that is too narrow; otherwise one narrow
        // column would repeat for every row.
        QSet<int> reported;
        for (int y = port.top() + 1; y < port.bottom(); ) {
            // Finds the rows through the view, so just those on screen are measured, whatever the
            // size of the model.
            const QModelIndex first = v->indexAt(QPoint(port.left() + 1, y));
            if (!first.isValid())
                break;
            const QRect row = v->visualRect(first);
            for (int c = 0; c < m->columnCount(first.parent()); ++c) {
                const QModelIndex i = m->index(first.row(), c, first.parent());
                const QRect cell = v->visualRect(i);
                if (cell.isEmpty() || reported.contains(c) || cell.left() >= port.right())
                    continue;
                const QString text = i.data(Qt::DisplayRole).toString();
                if (text.isEmpty())
                    continue;
                const QVariant f = i.data(Qt::FontRole);
                const QFontMetrics fm(f.isValid() ? f.value<QFont>() : v->font());
                const int icon = i.data(Qt::DecorationRole).isValid() ? v->iconSize().width() + 4 : 0;
                // Only the first line of a text counts. With a text of 90, a margin of 8 and an
                // icon of 16 the cell needs 90 + 8 + 20 = 118 pixels.
                const int need = fm.horizontalAdvance(text.split(QLatin1Char('\n')).first()) + margin + icon;
                if (need > cell.width()) {
                    reported.insert(c);
                    add(v, "не влезает", QStringLiteral("ячейка \"%1\" (столбец %2): %3 > %4")
                                             .arg(text.left(40))
                                             .arg(c)
                                             .arg(need)
                                             .arg(cell.width()));
                }
            }
            // The step of at least one pixel keeps the loop moving when the row's rectangle is
            // empty or ends above y.
            y = std::max(y + 1, row.bottom() + 1);
        }
    }

    // What is seen of a widget: panels (not controls) stacked above it or its parents hide it.
    QRegion seenRegion(const QWidget* w) const
    {
        QRegion seen(visibleRect(w, window_));
        for (const QWidget* n = w; n && n != window_; n = n->parentWidget()) {
            const QWidget* p = n->parentWidget();
            if (!p)
                break;
            const QObjectList& kids = p->children();
            // Qt keeps child widgets in stacking order, so siblings after this one are drawn above
            // it. The outer loop repeats this for each parent, since a panel over the parent hides
            // the widget too.
            for (qsizetype i = kids.indexOf(const_cast<QWidget*>(n)) + 1; i < kids.size(); ++i) {
                auto* s = qobject_cast<QWidget*>(kids[i]);
                // Controls are not subtracted: overlaps() could not find a control covered by
                // another one if they were.
                if (s && !s->isWindow() && s->isVisibleTo(window_) && !isInteractive(s))
                    seen -= visibleRect(s, window_);
            }
        }
        return seen;
    }

    void overlaps()
    {
        std::vector<std::pair<QWidget*, QRegion>> controls;
        // Takes whole controls with something left to see; their inner parts would be reported as
        // overlapping their owner's neighbours again.
        for (QWidget* w : shown_)
            if (isInteractive(w) && !partOfInteractive(w, window_))
                if (QRegion r = seenRegion(w); !r.isEmpty())
                    controls.emplace_back(w, r);
        for (size_t i = 0; i < controls.size(); ++i)
            for (size_t j = i + 1; j < controls.size(); ++j) {
                QWidget *a = controls[i].first, *b = controls[j].first;
                // A shared edge of one pixel is allowed, as neighbouring borders may touch, and so
                // is a control inside another.
                const QRect both = (controls[i].second & controls[j].second).boundingRect();
                if (both.width() <= 1 || both.height() <= 1 || a->isAncestorOf(b) || b->isAncestorOf(a))
                    continue;
                // A floating button is excused over a grid but not over any other control.
                const bool floats = (floating(a) && isGrid(b)) || (floating(b) && isGrid(a));
                if (floats)
                    continue;
                add(a, "перекрыт", QStringLiteral("с \"%1\" на %2").arg(nameOf(b), rect(both)));
            }
    }

    // Labels and buttons with text are judged as one region; grids go on below and are judged row
    // by row, up to the first faint one.
    void readable(QWidget* w)
    {
        if (!w->isEnabled())
            return;
        const bool text = (qobject_cast<QLabel*>(w) && !static_cast<QLabel*>(w)->text().isEmpty()) ||
                          (qobject_cast<QAbstractButton*>(w) && !static_cast<QAbstractButton*>(w)->text().isEmpty());
        if (text) {
            // The text's colour is the widget's own (style sheets set it there too); the
            // background is what the window shows under it.
            const QRegion seen = seenRegion(w);
            if (seen.isEmpty())
                return;  // under a panel: not what the user reads
            const QRect r = pixels(seen.boundingRect());
            if (r.width() < 3 || r.height() < 3)
                return;
            const QRgb ink = w->palette().color(w->foregroundRole()).rgb() & 0xffffff;
            bool has = false;
            const double drawn = regionContrast(image_, r, &has);
            // The better of two measures counts. Thin anti-aliased glyphs may reach 3.8 in the
            // picture while their ink against the background gives 7, and then 7 is used. Where
            // too few text pixels are found, the ink alone decides.
            const double c = std::max(contrast(ink, commonest(image_, r)), has ? drawn : 1.0);
            if (c < kMinContrast)
                add(w, "контраст", QStringLiteral("%1 < 4.5 (текст %2 на %3, %4)")
                                       .arg(c, 0, 'f', 2)
                                       .arg(QColor(ink).name(), QColor(commonest(image_, r)).name(), rect(r)));
            return;
        }
        if (!isGrid(w) || partOfInteractive(w, window_))
            return;
        QWidget* port = w;
        // A scroll area paints its rows on the viewport; other grids paint on themselves.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
            port = area->viewport();
        const QRegion seen = seenRegion(port);
        if (seen.isEmpty())
            return;
        QRect area = seen.boundingRect();
        // Scroll bars a grid draws inside itself are not its rows.
        for (const QScrollBar* bar : port->findChildren<QScrollBar*>(Qt::FindDirectChildrenOnly)) {
            if (!bar->isVisibleTo(window_))
                continue;
            const QRect b(bar->mapTo(window_, QPoint(0, 0)), bar->size());
            // A horizontal bar cuts the area from below, a vertical one from the right.
            if (bar->orientation() == Qt::Horizontal)
                area.setBottom(std::min(area.bottom(), b.top() - 1));
            else
                area.setRight(std::min(area.right(), b.left() - 1));
        }
        area = pixels(area);
        // An item view's rows are where it says; a drawn grid is read in bands of a text line.
        if (auto* v = qobject_cast<QAbstractItemView*>(w)) {
            for (int y = 1; y < v->viewport()->height();) {
                const QModelIndex i = v->indexAt(QPoint(1, y));
                if (!i.isValid())
                    break;
                const QRect row = v->visualRect(i);
                // The row is mapped from the viewport to the window, scaled to image pixels and
                // cut to the visible area. A row hidden by a panel leaves an empty band and is
                // passed over.
                const QRect band = pixels(QRect(port->mapTo(window_, QPoint(0, row.top())), QSize(port->width(), row.height()))) & area;
                bool has = false;
                if (band.height() > 2) {
                    const double c = regionContrast(image_, band, &has);
                    if (has && c < kMinContrast) {
                        add(w, "контраст", QStringLiteral("строка %1: %2 < 4.5").arg(i.row()).arg(c, 0, 'f', 2));
                        return;
                    }
                }
                y = std::max(y + 1, row.bottom() + 1);
            }
            return;
        }
        // A button floating over the grid is checked as itself: a band whose only faint ink is that
        // button's edge is not a faint row.
        QRegion floats;
        // Buttons that contain the grid are left out, as they would mask all of it.
        for (QWidget* s : shown_)
            if (floating(s) && isInteractive(s) && !w->isAncestorOf(s))
                floats += pixels(QRect(s->mapTo(window_, QPoint(0, 0)), s->size()));
        // Measures the band again in the pieces left after cutting out the floating buttons, each
        // with its own background. One faint piece is enough.
        const auto faintBeside = [&](const QRect& b) {
            for (const QRect& part : QRegion(b) - floats) {
                bool has = false;
                if (const double c = regionContrast(image_, part, &has); has && c < kMinContrast)
                    return true;
            }
            return false;
        };
        const int band = QFontMetrics(w->font()).height() + 4;
        // Stops at the last whole band; a remainder lower than that is not read.
        for (int y = area.top(); y + band <= area.bottom(); y += band) {
            bool has = false;
            const QRect b(area.left(), y, area.width(), band);
            const double c = regionContrast(image_, b, &has);
            if (has && c < kMinContrast && (!floats.intersects(b) || faintBeside(b))) {
                // Divided by the scale to give a distance from the top of the area in window
                // units.
                add(w, "контраст", QStringLiteral("строка у y=%1: %2 < 4.5").arg(int((y - area.top()) / scale_)).arg(c, 0, 'f', 2));
                return;
            }
        }
    }

    QRect pixels(const QRect& r) const
    {
        // Fractions are cut: at scale 1.5, x 7 becomes 10. Clipping to the image keeps the pixel
        // reads within its bounds.
        const QRect p(int(r.x() * scale_), int(r.y() * scale_), int(r.width() * scale_), int(r.height() * scale_));
        return p & image_.rect();
    }

    // Not owned; it must outlive the run, as must the widgets in shown_.
    QWidget* window_;
    QString name_;
    std::vector<QWidget*> shown_;
    std::vector<Fault> faults_;
    QImage image_;
    // Image pixels per window unit; set in run() before the first call of pixels().
    qreal scale_ = 1;
};

}  // namespace

QString Fault::toString() const { return window + QStringLiteral(" | ") + widget + QStringLiteral(" | ") + check + QStringLiteral(" | ") + measure; }

// The order of the colours does not matter. The result runs from 1 for equal luminance to (1 +
// 0.05) / (0 + 0.05) = 21 for black on white.
double contrast(unsigned a, unsigned b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Prefers what a reader of the report can recognise on screen, then the object name. The class
// name comes last, so a widget without any texts still gets a name.
QString nameOf(const QWidget* w)
{
    if (!w->accessibleName().isEmpty())
        return w->accessibleName();
    if (auto* l = qobject_cast<const QLabel*>(w); l && !l->text().isEmpty())
        return l->text().left(60);
    if (auto* b = qobject_cast<const QAbstractButton*>(w); b && !b->text().isEmpty())
        return b->text().left(60);
    if (!w->objectName().isEmpty())
        return w->objectName();
    return QString::fromUtf8(w->metaObject()->className());
}

std::vector<Fault> checkWindow(QWidget* window, const QString& name, QImage* shot)
{
    Checker c(window, name);
    std::vector<Fault> faults = c.run();
    // Copied after run(), which takes the picture; a null pointer means the caller wants the
    // faults alone.
    if (shot)
        *shot = c.image();
    return faults;
}

}  // namespace zlayout
