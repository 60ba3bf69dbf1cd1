/*
 * Paints the schedule grid and turns mouse, keyboard, menu and calendar input into changes of the
 * schedule. Painting runs from GridShDrawCell through the picture cache in drawTile to one of
 * three draw methods, which get a rectangle at the origin instead of the cell's place in the grid.
 * Edits go through logic and are followed by refressh, while folding and day shifts work on rows,
 * days and the grid's own heights and columns. A press or a key stores the cell in prevMouseCell,
 * and the release and the cell menu act on it later.
 */
#include "programming/TrackScheduleWindow.h"

#include "controls/RussianLocale.h"
#include "controls/RxGrids.h"
#include "controls/ZdColor.h"
#include "core/AppUnit.h"
#include "core/Guarded.h"
#include "platform/sys/Clock.h"
#include "platform/sys/IniFile.h"
#include "programming/ScheduleItemDialog.h"
#include "programming/ScheduleWelcome.h"
#include "controls/ScreenFit.h"

#include <QCalendarWidget>
#include <QCloseEvent>
#include <QCursor>
#include <QHash>
#include <QLayout>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>

namespace {

// Width in pixels kept free at the right of a time cell for the pin dot. The painting, the tooltip
// and the click test share it, so the dot stays where a click counts.
constexpr int kPinStrip = 18;
const QColor kGreen(60, 179, 113);
// White reads at 2.7:1 on the green: the marks on it take the nearest colour that reads.
const QColor kOnGreen = zctl::readableOn(Qt::white, kGreen);
const QColor kEmpty(241, 241, 241);
const QColor kWeekend(255, 161, 161);
const QColor kPinned(161, 0, 0);
const QColor kPin(238, 238, 238);
const QColor kCount(80, 80, 80);  // darker than Qt's grey: the counts stay readable on the weekend red

// The few point sizes the grid paints in, made once per grid font: building a QFont for every
// painted cell cost more than painting it.
const QFont& sized(const QFont& base, int pt)
{
    static QFont cachedBase;
    static QHash<int, QFont> cache;
    // The hash is keyed by point size alone, so another base font has to empty it. The returned
    // reference points into the hash and a later insert may move its contents, so callers hand it
    // straight to setFont and do not keep it.
    if (!(base == cachedBase)) {
        cache.clear();
        cachedBase = base;
    }
    auto it = cache.find(pt);
    if (it == cache.end()) {
        QFont f = base;
        f.setPointSize(pt);
        it = cache.insert(pt, f);
    }
    return *it;
}

// Colour of the bar beside a minute, one for each quarter of the hour: minute 14 gets the palest,
// 15 the next one, and 45 to 59 the dark blue.
QColor quarterColour(int minuteOfHour)
{
    if (minuteOfHour < 15)
        return QColor(175, 238, 238);
    if (minuteOfHour < 30)
        return QColor(0, 191, 255);
    if (minuteOfHour < 45)
        return QColor(30, 144, 255);
    return QColor(0, 0, 139);
}

}  // namespace

// What a cell looks like depends on a few values only (its size and state, a day's date and count,
// a minute's pin and hover), so each look is painted once into a picture and copied after that:
// a repaint of the grid copies a few hundred pictures instead of drawing their texts again.
void TTrackScheduleWindowForm::drawTile(QPainter& p, const QRect& rect, quint64 look,
                                        const std::function<void(QPainter&, const QRect&)>& paint)
{
    const qreal dpr = GridSh->devicePixelRatioF();
    // Pixel ratio and font are not part of the key, so a change of either makes every stored
    // picture stale. The size test bounds the memory: past 4096 pictures the cache starts again
    // from nothing.
    if (tileDpr_ != dpr || !(tileFont_ == GridSh->font()) || tiles_.size() > 4096) {
        tiles_.clear();
        tileDpr_ = dpr;
        tileFont_ = GridSh->font();
    }
    // The size takes the low 20 bits, ten for each side, and the look sits above them. A cell of
    // 30 by 20 gives 30 * 1024 + 20 = 30740 there. Looks must stay within 44 bits, or their top
    // bits are lost in the shift.
    const quint64 key = look << 20 | quint64(rect.width() & 0x3FF) << 10 | quint64(rect.height() & 0x3FF);
    auto it = tiles_.constFind(key);
    if (it == tiles_.cend()) {
        // The picture is allocated in device pixels but painted in logical ones: at a ratio of 1.5
        // a cell of 30 by 20 gets 45 by 30 pixels, and paint still sees 30 by 20.
        QPixmap pix(rect.size() * dpr);
        pix.setDevicePixelRatio(dpr);
        pix.fill(Qt::white);
        QPainter tp(&pix);
        tp.setFont(GridSh->font());
        paint(tp, QRect(QPoint(0, 0), rect.size()));
        // The painter has to be finished before the pixmap is copied into the hash, since both
        // copies share the same data.
        tp.end();
        it = tiles_.insert(key, pix);
    }
    p.drawPixmap(rect.topLeft(), *it);
}

// Picks the painter by position: row 0 holds the day headers, column 0 the times, the rest are day
// cells. Whatever a draw method reads that can change its result must also be packed into look,
// otherwise an outdated picture is shown.
void TTrackScheduleWindowForm::GridShDrawCell(int c, int r, QRect rect)
{
    QPainter* pp = GridSh->Canvas();
    // The grid walks folded rows too: they have nothing to show.
    if (!pp || rect.height() <= 0 || rect.width() <= 0)
        return;
    QPainter& p = *pp;
    if (r == 0 && c >= 1) {
        const qint64 day = days.dayOfCol(c);
        const int n = logic.getActiveByCol(c);
        // Looks: 1 header (day, count), 2 time (row, hover, pin), 3 day cell (state).
        const quint64 look = quint64(1) << 42 | quint64(day & 0xFFFFF) << 22 | quint64(n & 0x3FFFFF);
        drawTile(p, rect, look, [&](QPainter& tp, const QRect& tr) { drawDayHeader(tp, day, n, tr); });
        return;
    }
    if (r == 0) {
        p.fillRect(rect, Qt::white);
        return;
    }
    if (c == 0) {
        const bool hovered = prevHoveredCell == QPoint(0, r);
        const bool pinned = rows.clockStates[r].pinned;
        // Row 5 hovered and not pinned gives 5 * 4 + 2 = 22 below the kind bits. The height is
        // already in the tile key, so a folded and an open row do not share a picture.
        const quint64 look = quint64(2) << 42 | quint64(r) << 2 | quint64(hovered) << 1 | quint64(pinned);
        drawTile(p, rect, look, [&](QPainter& tp, const QRect& tr) { drawTimeCell(tp, r, tr); });
        return;
    }
    const int state = logic.getActiveByCell(c, r);
    // States can be negative, and the offset keeps them clear of the kind bits: -10 becomes 54.
    const quint64 look = quint64(3) << 42 | quint64(state + 64);
    drawTile(p, rect, look, [&](QPainter& tp, const QRect& tr) { drawDayCell(tp, state, tr); });
}

void TTrackScheduleWindowForm::drawDayHeader(QPainter& p, qint64 day, int n, const QRect& rect)
{
    p.fillRect(rect, Qt::white);
    const QDate d = zsys::fromDays(double(day)).date();
    // Qt counts weekdays from Monday as 1, so 6 and 7 are Saturday and Sunday.
    if (d.dayOfWeek() >= 6)
        p.fillRect(rect, kWeekend);
    p.setPen(Qt::black);
    p.setFont(sized(GridSh->font(), 12));
    // The adjustment cuts the rectangle to its top 20 pixels whatever the header's height, which
    // leaves the lower part to the month and to the count or year.
    p.drawText(rect.adjusted(0, 0, 0, -rect.height() + 20), Qt::AlignCenter, QString::number(d.day()));
    if (d.dayOfWeek() == 1) {
        p.setFont(sized(GridSh->font(), 10));
        p.drawText(QRect(rect.left() - 4, rect.top() + 18, rect.width() + 8, 16), Qt::AlignCenter,
                   zctl::russianLocale().monthName(d.month(), QLocale::ShortFormat));
    }
    p.setPen(kCount);
    p.setFont(sized(GridSh->font(), 7));
    // Count and year share one place and the count wins. The year appears on a Monday whose month
    // number is lower than that of 15 days before, which happens only from 1 to 15 January: 6
    // January looks back to 22 December (1 < 12), 20 January to 5 January (1 < 1 fails).
    if (n > 0)
        p.drawText(QRect(rect.left(), rect.top() + 37, rect.width(), 12), Qt::AlignCenter, QString::number(n));
    else if (d.dayOfWeek() == 1 && d.month() < d.addDays(-15).month())
        p.drawText(QRect(rect.left() - 6, rect.top() + 35, rect.width() + 12, 12), Qt::AlignCenter,
                   QString::number(d.year()));
}

void TTrackScheduleWindowForm::drawDayCell(QPainter& p, int state, const QRect& rect)
{
    p.fillRect(rect, Qt::white);
    const bool full = rect.height() >= TScheduleMinuteRows::kFull;
    // States 1, 2 and 11 fill the whole cell, 0 leaves a white margin around its grey, and any
    // other state stays white. The colour is drawn at every height, so a low row still shows its
    // airings; the marks below need a full one.
    if (state == 1 || state == 2 || state == 11) {
        p.fillRect(rect, kGreen);
    } else if (state == 0) {
        p.fillRect(rect.adjusted(4, 4, -3, -3), kEmpty);
    }
    if (!full)
        return;
    p.setFont(sized(GridSh->font(), state == -10 ? 6 : 8));
    if (state == 11) {
        p.setPen(kOnGreen);
        p.drawText(rect.adjusted(2, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("R"));
    } else if (state == 2) {
        // The repeat mark: a small circular arrow.
        p.setPen(QPen(kOnGreen, 1.5));
        // Qt takes angles in sixteenths of a degree: the arc starts at 30 degrees and spans 300,
        // leaving a gap of 60.
        p.drawArc(QRect(rect.left() + 3, rect.top() + 3, 9, 9), 30 * 16, 300 * 16);
    } else if (state == -10) {
        p.setPen(Qt::red);
        p.drawText(rect.adjusted(2, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("X"));
    }
}

void TTrackScheduleWindowForm::drawTimeCell(QPainter& p, int r, const QRect& rect)
{
    p.fillRect(rect, Qt::white);
    const bool hovered = prevHoveredCell == QPoint(0, r);
    if (rect.height() < TScheduleMinuteRows::kFull) {
        if (hovered)
            p.fillRect(rect, kPin);
        else
            p.fillRect(QRect(rect.right() - 20, rect.top() + rect.height() / 2 - 1, 5, 2), Qt::white);
        return;
    }
    const int m = TScheduleMinuteRows::minuteOfRow(r);
    const TMinuteRowState& s = rows.clockStates[r];
    // Size shows rank: 07:00 and any pinned minute get 10 points, 07:10 gets 8 and 07:05 gets 6.
    // The pinned test comes first, so a pinned 07:05 is as large as a full hour.
    const int pt = m % 60 == 0 || s.pinned ? 10 : m % 10 == 0 ? 8 : 6;
    p.setPen(Qt::black);
    p.setFont(sized(GridSh->font(), pt));
    p.drawText(rect.adjusted(0, 0, -kPinStrip, 0), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("%1:%2").arg(m / 60, 2, 10, QLatin1Char('0')).arg(m % 60, 2, 10, QLatin1Char('0')));
    if (m % 60 != 0)
        p.fillRect(QRect(rect.left(), rect.top(), 5, rect.height()), quarterColour(m % 60));
    // The dot is there for a pinned minute at all times and for others only under the mouse. The
    // tick is added for the pinned state alone.
    if (hovered || s.pinned) {
        const QRect dot(rect.right() - kPinStrip + 4, rect.top() + (rect.height() - 9) / 2, 9, 9);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(s.pinned ? kPinned : kPin);
        p.drawEllipse(dot);
        if (s.pinned) {
            p.setPen(QPen(Qt::white, 1.2));
            p.drawLine(dot.center() + QPoint(-2, 0), dot.center() + QPoint(0, 2));
            p.drawLine(dot.center() + QPoint(0, 2), dot.center() + QPoint(3, -2));
        }
        p.setBrush(Qt::NoBrush);
        p.setRenderHint(QPainter::Antialiasing, false);
    }
}

// Tracks the cell under the mouse for the hover mark, the tooltip and the cursor. Outside any cell
// it returns early and the last hovered cell stays marked.
void TTrackScheduleWindowForm::GridShMouseMove(Qt::KeyboardModifiers Shift, int X, int Y)
{
    int c = -1, r = -1;
    if (!GridSh->MouseToCell(X, Y, c, r))
        return;
    const QPoint cell(c, r);
    if (cell != prevHoveredCell) {
        const QPoint old = prevHoveredCell;
        prevHoveredCell = cell;
        // Only the time column paints a hover, so only its cells need repainting. The old cell is
        // invalidated after prevHoveredCell has changed, so it is painted without the mark.
        if (old.x() == 0)
            GridSh->InvalidateCell(0, old.y());
        if (c == 0) {
            GridSh->InvalidateCell(0, r);
            const QRect rect = GridSh->CellRect(0, r);
            const QPoint at = GridSh->mapToGlobal(QPoint(X, Y));
            // A low row has no room for its text, so the tooltip tells its time. The tooltip is
            // chosen on entering a cell, not on each move within it.
            if (r >= 1 && rect.height() < TScheduleMinuteRows::kFull) {
                const int m = TScheduleMinuteRows::minuteOfRow(r);
                QToolTip::showText(at, QStringLiteral("   ") + QTime(m / 60, m % 60).toString(QStringLiteral("HH:mm")));
            } else if (r >= 1 && X > rect.right() - kPinStrip) {
                QToolTip::showText(at, QStringLiteral("   закрепить"));
            } else {
                QToolTip::hideText();
            }
        }
    }
    // Cursors by state and keys (Qt's standard ones).
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (c >= 1 && r >= 1) {
        const int state = logic.getActiveByCell(c, r);
        // States 1 and 2 are the ones GridShMouseUp will drag, so the move and copy cursors must
        // follow the same test. Alt stands for copying in both places.
        const bool rule = state == 1 || state == 2;
        if (Shift & (Qt::ControlModifier | Qt::ShiftModifier))
            shape = Qt::CrossCursor;
        else if (!rule)
            shape = Qt::PointingHandCursor;
        else if (Shift & Qt::AltModifier)
            shape = Qt::DragCopyCursor;
        else
            shape = Qt::SizeAllCursor;
    }
    GridSh->setCursor(shape);
}

// The grid by keyboard: the arrows pass over folded minutes, Space or Enter flips the current cell
// as a click does, the menu key (or Shift+F10) opens the cell menu there, F2 the rule dialog,
// Ctrl+Enter folds or unfolds the current hour as a click on its time, Ctrl+P pins the minute.
void TTrackScheduleWindowForm::GridShKeyDown(int& Key, Qt::KeyboardModifiers Shift)
{
    const int c = GridSh->Col(), r = GridSh->Row();
    const bool ctrl = Shift & Qt::ControlModifier;
    // Arrows with Shift are left to the grid. Without it, rows of no height are skipped: from row
    // 10 with 11 to 14 folded away, Down lands on 15. If no visible row is left in that direction,
    // the current one stays.
    if ((Key == Qt::Key_Up || Key == Qt::Key_Down) && !(Shift & Qt::ShiftModifier)) {
        const int step = Key == Qt::Key_Up ? -1 : 1;
        int to = r + step;
        while (to >= 1 && to < TScheduleMinuteRows::kRows && GridSh->RowHeights(to) <= 0)
            to += step;
        if (to >= 1 && to < TScheduleMinuteRows::kRows)
            GridSh->SetRow(to);
        Key = 0;
        return;
    }
    if (c < 1 || r < 1)
        return;
    // This must precede the plain Enter test further down, which does not look at Ctrl and would
    // flip the cell. The grid is disabled while a fold runs, so a second one cannot start over it.
    if ((Key == Qt::Key_Return || Key == Qt::Key_Enter) && ctrl) {
        Key = 0;
        if (GridSh->isEnabled())
            animateFold(rows.foldOrUnfold(r));
        return;
    }
    if (Key == Qt::Key_P && ctrl) {
        Key = 0;
        // A pin is drawn only on a row of full height, so a lower one is not toggled. The key
        // counts as used either way.
        if (GridSh->RowHeights(r) >= TScheduleMinuteRows::kFull) {
            App->Ini->writeString(QStringLiteral("scheduler"), QStringLiteral("pinnedTime"), rows.togglePin(r));
            GridSh->InvalidateCell(0, r);
        }
        return;
    }
    if (Key == Qt::Key_Space || Key == Qt::Key_Return || Key == Qt::Key_Enter) {
        Key = 0;
        prevMouseCell = QPoint(c, r);
        logic.toggleCell(c, r, TTrackScheduleLogic::kFlip);
        refressh(false);
        return;
    }
    const QRect cell = GridSh->CellRect(c, r);
    // A cell with an empty rectangle has no centre to point at, so the grid's top left corner
    // serves instead.
    const QPoint at = GridSh->mapToGlobal(cell.isEmpty() ? QPoint(0, 0) : cell.center());
    if (Key == Qt::Key_Menu || (Key == Qt::Key_F10 && (Shift & Qt::ShiftModifier))) {
        Key = 0;
        prevMouseCell = QPoint(c, r);
        popupCellMenu(at);
        return;
    }
    if (Key == Qt::Key_F2) {
        Key = 0;
        openRuleDialogAtCell(c, r);
    }
}

void TTrackScheduleWindowForm::openRuleDialogAtCell(int c, int r)
{
    prevMouseCell = QPoint(c, r);
    const QRect cell = GridSh->CellRect(c, r);
    openScheduleItemDialogForm(logic.cellTime(c, r), GridSh->mapToGlobal(cell.isEmpty() ? QPoint(0, 0) : cell.center()));
}

// Remembers where the press fell, for the release to compare with. The window also refuses to
// close on Esc from here until the release.
void TTrackScheduleWindowForm::GridShMouseDown(Qt::MouseButton, int X, int Y)
{
    int c = -1, r = -1;
    GridSh->MouseToCell(X, Y, c, r);
    prevMouseCell = QPoint(c, r);
    dontCloseMe = true;
    const QRect rect = c == 0 ? GridSh->CellRect(0, r) : QRect();
    // With the column's right edge at 59 the strip accepts X from 43 to 59. The answer is kept
    // because timeColumnClick runs on the release and gets only the row.
    pinClicked = c == 0 && X > rect.right() + 1 - kPinStrip && X < rect.right() + 1;
}

void TTrackScheduleWindowForm::GridShMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)
{
    // Cleared ahead of the early returns, so a release outside the cells does not leave the window
    // unable to close on Esc.
    dontCloseMe = false;
    int c = -1, r = -1;
    if (!GridSh->MouseToCell(X, Y, c, r) || r < 1)
        return;
    const QPoint at = GridSh->mapToGlobal(QPoint(X, Y));
    if (Button == Qt::LeftButton) {
        if (c == 0) {
            if (prevMouseCell == QPoint(0, r))
                timeColumnClick(r);
            return;
        }
        if (prevMouseCell.x() < 1 || prevMouseCell.y() < 1)
            return;
        // Releasing on the pressed cell flips it. Releasing elsewhere moves the airing, or copies
        // it with Alt, if the press was on state 1 or 2; from another state the drag was a
        // selection and the menu opens for it.
        if (QPoint(c, r) == prevMouseCell) {
            logic.toggleCell(c, r, TTrackScheduleLogic::kFlip);
        } else {
            const int from = logic.getActiveByCell(prevMouseCell.x(), prevMouseCell.y());
            if (from == 1 || from == 2) {
                lastRefusal = logic.moveCell(prevMouseCell.x(), prevMouseCell.y(), c, r, Shift & Qt::AltModifier);
                // An empty text means the move went through. The box is shown without waiting for
                // an answer and deletes itself when closed, so the refresh below runs at once.
                if (!lastRefusal.isEmpty()) {
                    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), lastRefusal, QMessageBox::Ok, this);
                    box->setAttribute(Qt::WA_DeleteOnClose);
                    box->show();
                }
            } else {
                const TGridRect sel = GridSh->Selection();
                if (sel.Right > sel.Left || sel.Bottom > sel.Top)
                    popupCellMenu(at);
            }
        }
        refressh(false);
        return;
    }
    if ((Button == Qt::RightButton || Button == Qt::MiddleButton) && c >= 1) {
        // A click inside the selection keeps it, so the menu applies to all of it. A click outside
        // drops it and the menu works on the clicked cell.
        if (!GridSh->Selection().contains(c, r))
            GridSh->Deselect();
        prevMouseCell = QPoint(c, r);
        popupCellMenu(at);
    }
}

void TTrackScheduleWindowForm::popupCellMenu(const QPoint& globalPos)
{
    // escMessage reads this time. The popup call returns at once, so the choice arrives later
    // through the menu's own action.
    popupmenuOpened = zsys::Clock::nowDays();
    PopupMenu1->popup(globalPos);
}

// Applies one menu command to the selection, or to prevMouseCell when both selection columns are
// 0. The grid is refreshed once at the end rather than after each cell.
void TTrackScheduleWindowForm::cellMenuToggle(int casse)
{
    const TGridRect sel = GridSh->Selection();
    if (sel.Left != 0 || sel.Right != 0) {
        // Column 0 and row 0 are headers, so the loops start at 1: a selection of columns 0 to 2
        // and rows 0 to 3 toggles columns 1 to 2 and rows 1 to 3.
        for (int c = std::max(1, sel.Left); c <= sel.Right; ++c)
            for (int r = std::max(1, sel.Top); r <= sel.Bottom; ++r)
                if (GridSh->RowHeights(r) > 0)  // hidden minutes were never shown to be chosen
                    logic.toggleCell(c, r, casse);
    } else if (prevMouseCell.x() >= 1 && prevMouseCell.y() >= 1) {
        logic.toggleCell(prevMouseCell.x(), prevMouseCell.y(), casse);
    }
    refressh(false);
}

void TTrackScheduleWindowForm::timeColumnClick(int r)
{
    // Both conditions are needed to pin. On a low row a click in the strip folds or unfolds like
    // one anywhere else on the time.
    if (GridSh->RowHeights(r) >= TScheduleMinuteRows::kFull && pinClicked) {
        App->Ini->writeString(QStringLiteral("scheduler"), QStringLiteral("pinnedTime"), rows.togglePin(r));
        GridSh->InvalidateCell(0, r);
        return;
    }
    animateFold(rows.foldOrUnfold(r));
}

// Changes the heights in four timed steps, 100 to 130 ms after the call, with the grid disabled
// until the last. The fold is captured by value because the timers fire after the caller's object
// may be gone.
void TTrackScheduleWindowForm::animateFold(const TScheduleMinuteRows::Fold& f)
{
    GridSh->setEnabled(false);
    for (int i = 0; i < 4; ++i) {
        QTimer::singleShot(100 + 10 * i, this, [this, f, i] {
            guarded("fold", [&] {
                for (int j = f.first; j <= f.last; ++j) {
                    const int target = rows.targetHeight(j, f);
                    // Each step starts from the height the grid has now, so applyHeights must run
                    // before the next one. The fourth sets the target exactly, however far the
                    // three steps got.
                    rows.heights[j] = i < 3 ? TScheduleMinuteRows::stepToward(GridSh->RowHeights(j), target) : target;
                }
                applyHeights();
                if (i == 3)
                    GridSh->setEnabled(true);
            });
        });
    }
}

// Shifts the days and moves the left column and the selection by the same n, so a selection keeps
// its place in the view: left column 5 and selection 7 become 8 and 10 for n = 3. Near the ends
// the clamp holds them between 1 and the last column.
void TTrackScheduleWindowForm::shiftDays(int n)
{
    if (n == 0)
        return;
    TGridRect sel = GridSh->Selection();
    days.shiftDays(n);
    GridSh->SetLeftCol(std::clamp(GridSh->LeftCol() + n, 1, TScheduleDayColumns::kLastCol));
    sel.Left = std::clamp(sel.Left + n, 1, TScheduleDayColumns::kLastCol);
    sel.Right = std::clamp(sel.Right + n, 1, TScheduleDayColumns::kLastCol);
    GridSh->SetSelection(sel);
    GridSh->update();
}

void TTrackScheduleWindowForm::edgeTimer() { shiftDays(TScheduleDayColumns::edgeShift(GridSh->LeftCol(), GridSh->VisibleColCount())); }

// Brings the date picked in the calendar into view and selects its whole column, so the next menu
// command covers the visible minutes of that day.
void TTrackScheduleWindowForm::calendarChanged()
{
    const QDate d = CalendarView1->selectedDate();
    if (!d.isValid())
        return;
    const double day = zsys::toDays(d.startOfDay());
    shiftDays(TScheduleDayColumns::shiftToShow(days.colOfDay(day)));
    // The column is looked up again because the shift may have moved the day to another one.
    const int c = days.colOfDay(day);
    // A day out of view is placed second from the left, so the day before it shows too: column 12
    // makes 11 the left column. Column 1 stays first through the clamp.
    if (c < GridSh->LeftCol() || c >= GridSh->LeftCol() + GridSh->VisibleColCount())
        GridSh->SetLeftCol(std::clamp(c - 1, 1, TScheduleDayColumns::kLastCol));
    GridSh->SetSelection(TGridRect{c, 1, c, TScheduleMinuteRows::kRows - 1});
    GridSh->update();
}

void TTrackScheduleWindowForm::deleteAll()
{
    QMessageBox box(QMessageBox::Question, windowTitle(),
                    QStringLiteral("Удалить все выходы? \"Да для всех\" отвяжет расписание."),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll, this);
    // If the question was not put, the result means nothing and the rules stay as they are. After
    // No neither branch applies.
    if (!runModal(&box, QStringLiteral("\"Удалить всё\"")))
        return;
    if (box.result() == QMessageBox::Yes)
        logic.clearRules();
    else if (box.result() == QMessageBox::YesToAll)
        logic.unlinkSchedule();
    refressh(false);
}

void TTrackScheduleWindowForm::openScheduleItemDialogForm(double startdatetime, std::optional<QPoint> at)
{
    // Has to run before scheduleID is read below, so that a track without a schedule has one by
    // the time the dialog gets its ID.
    logic.checkOrCreateSchedule4track();
    TScheduleItemDialogForm dlg(this);
    const QPoint anchor = at ? *at : QCursor::pos();
    // The width is needed for centring, so the size is settled first: a dialog 400 wide at x = 900
    // starts at 700.
    dlg.adjustSize();
    // Under the cell, and wholly on the screen the cell is on.
    dlg.move(zui::placeOnScreen(QRect(QPoint(anchor.x() - dlg.width() / 2, anchor.y()), dlg.frameGeometry().size()),
                                 anchor));
    dlg.scheduleID = logic.scheduleID;
    dlg.startdatetime = startdatetime;
    runModal(&dlg, QStringLiteral("\"Изменить выход ролика\""));
    refressh(false);
}

void TTrackScheduleWindowForm::openScheduleWelcomeForm()
{
    TScheduleWelcomeForm dlg(this);
    if (!runModal(&dlg, QStringLiteral("\"Настройка рекламных окон\"")))
        return;
    fillData(logic.ID, logic.tablename);
}

void TTrackScheduleWindowForm::escMessage()
{
    if (dontCloseMe || !isVisible())
        return;
    // 0 means the cell menu has not been opened yet. For a minute after it opens Esc is not taken
    // as a wish to close the window.
    if (popupmenuOpened != 0 && zsys::Clock::nowDays() - popupmenuOpened <= 60 * zsys::kSecond)
        return;
    App->Log(QStringLiteral("TTrackScheduleWindowForm ZRV_ESC_MSG"));
    close();
}

void TTrackScheduleWindowForm::closeEvent(QCloseEvent* e)
{
    App->Log(QStringLiteral("TTrackScheduleWindowForm.FormCloseQuery"));
    PopupMenu1->hide();
    e->accept();  // only hidden: the main window keeps it for the next use
}

void TTrackScheduleWindowForm::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    placePlusButton();
}

void TTrackScheduleWindowForm::placePlusButton()
{
    // In its strip under the grid's right end; the layout keeps it there.
    if (QLayout* l = layout())
        l->activate();
    plusButton->raise();
}
