/*
 * Lets the user move and resize a panel inside its parent with the mouse or the arrow keys.
 * HitTest decides which edge, corner or body a point belongs to, and the alignment limits which
 * edges may be pulled. Both input paths then pass a hit code and an offset to DraggedGeometry,
 * which applies the minimum size and keeps the panel within reach. A mouse drag lasts from press
 * to release, with HTCLIENT in dragHit_ meaning that none is running.
 */
#include "controls/ZdCapPanel.h"

#include "controls/ZdGuard.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

TZdPanelCaption::TZdPanelCaption(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    // Without tracking, moves would arrive only with a button held, and the cursor could not show
    // the resize edges beforehand.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

TZdPanelCaption::THitTest TZdPanelCaption::HitTest(const QPoint& client) const
{
    THitTest hit = HTCAPTION;
    if (Align == alClient)
        return hit;
    const int x = client.x(), y = client.y();
    // In a panel 200 wide, x up to 5 is the left edge and x from 195 on is the right one.
    const bool right = width() - x <= 5, bottom = height() - y <= 5, left = x <= 5, top = y <= 5;
    if (Align == alNone) {
        if (right && bottom)
            return HTBOTTOMRIGHT;
        if (left && top)
            return HTTOPLEFT;
        if (right && top)
            return HTTOPRIGHT;
        if (left && bottom)
            return HTBOTTOMLEFT;
    }
    // An aligned panel can be resized only at the side opposite to the one it is attached to.
    if (right && (Align == alNone || Align == alLeft))
        hit = HTRIGHT;
    if (left && (Align == alNone || Align == alRight))
        hit = HTLEFT;
    if (bottom && (Align == alNone || Align == alTop))
        hit = HTBOTTOM;
    return hit;
}

// At least a 20-pixel band of the panel stays inside the parent on every side.
QRect TZdPanelCaption::keptInside(QRect r) const
{
    const QWidget* p = parentWidget();
    if (!p)
        return r;
    // A panel smaller than the band has to stay inside with its whole size, which also keeps the
    // lower clamp limit at or below 0.
    const int keepW = std::min(kKeepInside, r.width()), keepH = std::min(kKeepInside, r.height());
    // A 200-wide panel in a 500-wide parent may have its left edge from -180 to 480. The max with
    // 0 keeps the limits in order when the parent is smaller than the band.
    r.moveLeft(std::clamp(r.left(), keepW - r.width(), std::max(0, p->width() - keepW)));
    // The top never goes above 0, so the upper edge cannot be pushed out of the parent.
    r.moveTop(std::clamp(r.top(), 0, std::max(0, p->height() - keepH)));
    return r;
}

QRect TZdPanelCaption::DraggedGeometry(THitTest hit, const QRect& start, const QPoint& d) const
{
    QRect r = start;
    const int minW = std::max(FMinWidth, 11), minH = std::max(FMinHeight, 11);
    // The right edge stays put and the left one stops at the minimum width. From left 100 and
    // width 50, pulling 45 right with a minimum of 11 gives left 139, not 145. The + 1 is there
    // because QRect::right() is the last pixel inside.
    auto growLeft = [&] { r.setLeft(std::min(start.left() + d.x(), start.right() + 1 - minW)); };
    auto growTop = [&] { r.setTop(std::min(start.top() + d.y(), start.bottom() + 1 - minH)); };
    auto growRight = [&] { r.setWidth(std::max(minW, start.width() + d.x())); };
    auto growBottom = [&] { r.setHeight(std::max(minH, start.height() + d.y())); };
    switch (hit) {
    case HTCAPTION: r.translate(d); break;
    case HTLEFT: growLeft(); break;
    case HTRIGHT: growRight(); break;
    case HTTOP: growTop(); break;
    case HTBOTTOM: growBottom(); break;
    case HTTOPLEFT: growLeft(); growTop(); break;
    case HTTOPRIGHT: growRight(); growTop(); break;
    case HTBOTTOMLEFT: growLeft(); growBottom(); break;
    case HTBOTTOMRIGHT: growRight(); growBottom(); break;
    default: break;
    }
    return keptInside(r);
}

void TZdPanelCaption::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return QFrame::mousePressEvent(e);
    dragHit_ = HitTest(e->position().toPoint());
    // Kept in screen coordinates, because the panel moves under the pointer and local positions
    // would shift with it.
    dragStart_ = e->globalPosition().toPoint();
    startGeometry_ = geometry();
    raise();
}

void TZdPanelCaption::mouseMoveEvent(QMouseEvent* e)
{
    if (e->buttons() & Qt::LeftButton && dragHit_ != HTCLIENT) {
        // Computed from the geometry at the press, not from the last step, so a panel held at a
        // limit follows again once the pointer returns.
        setGeometry(DraggedGeometry(dragHit_, startGeometry_, e->globalPosition().toPoint() - dragStart_));
        return;
    }
    switch (HitTest(e->position().toPoint())) {
    case HTLEFT:
    case HTRIGHT: setCursor(Qt::SizeHorCursor); break;
    case HTBOTTOM: setCursor(Qt::SizeVerCursor); break;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT: setCursor(Qt::SizeFDiagCursor); break;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT: setCursor(Qt::SizeBDiagCursor); break;
    default: setCursor(Qt::SizeAllCursor); break;
    }
}

void TZdPanelCaption::mouseReleaseEvent(QMouseEvent* e)
{
    // Ends the drag; without this, a later move with the button held could go on from the old
    // start point.
    dragHit_ = HTCLIENT;
    QFrame::mouseReleaseEvent(e);
}

void TZdPanelCaption::keyPressEvent(QKeyEvent* e)
{
    const int step = (e->modifiers() & Qt::ControlModifier) ? 10 : 1;
    QPoint d;
    switch (e->key()) {
    case Qt::Key_Left: d = QPoint(-step, 0); break;
    case Qt::Key_Right: d = QPoint(step, 0); break;
    case Qt::Key_Up: d = QPoint(0, -step); break;
    case Qt::Key_Down: d = QPoint(0, step); break;
    default: QFrame::keyPressEvent(e); return;
    }
    const bool resize = e->modifiers() & Qt::ShiftModifier;
    if (resize && Align == alClient)
        return;
    // Each key press starts from the present geometry. Ctrl+Shift+Right widens the panel by 10
    // pixels, while Right alone moves it by 1.
    setGeometry(DraggedGeometry(resize ? HTBOTTOMRIGHT : HTCAPTION, geometry(), d));
}

bool TZdPanelCaption::event(QEvent* e)
{
    // The mouse and key handlers above are called from QFrame::event, so a failure in one of them
    // is caught here.
    return zctl::guarded("TZdPanelCaption", [&] { return QFrame::event(e); });
}
