/*
 * Works out where a window fits and moves or shrinks it to stay inside the usable area of its
 * screen. keepWindowsOnScreen installs an application-wide filter that passes windows to
 * keepOnScreen as they are shown; the geometry helpers can also be called on their own.
 */
#include "controls/ScreenFit.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace zui {

QRect availableAt(const QPoint& at)
{
    // No screen holds a point that lies in a gap or beyond the edges, so the primary one stands
    // in, and a fixed size if there is none.
    const QScreen* s = QGuiApplication::screenAt(at);
    if (!s)
        s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1366, 768);
}

QRect availableFor(const QWidget* w)
{
    const QScreen* s = w ? w->screen() : nullptr;
    if (!s)
        s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1366, 768);
}

QPoint placeOnScreen(const QRect& wanted, const QPoint& anchor)
{
    const QRect room = availableAt(anchor);
    // In a room 1920 wide from 0, a window 400 wide wanted at 1700 goes to 1520. The inner max
    // keeps the bounds in order for std::clamp, so a window wider than the room starts at its left
    // edge.
    const int x = std::clamp(wanted.x(), room.left(), std::max(room.left(), room.right() + 1 - wanted.width()));
    const int y = std::clamp(wanted.y(), room.top(), std::max(room.top(), room.bottom() + 1 - wanted.height()));
    return {x, y};
}

QSize grownToScreen(const QSize& base, const QRect& available, double share)
{
    const QSize grown(std::max(base.width(), int(available.width() * share)),
                      std::max(base.height(), int(available.height() * share)));
    return grown.boundedTo(available.size());
}

void keepOnScreen(QWidget* window)
{
    if (!window)
        return;
    const QRect room = availableFor(window);
    const QRect frame = window->frameGeometry();
    const QSize extra = frame.size() - window->size();  // the window manager's frame
    // The minimum size wins over the room, so a window with a large minimum may still overhang at
    // the right and bottom.
    const QSize inner = window->size().boundedTo(room.size() - extra).expandedTo(window->minimumSize());
    if (inner != window->size())
        window->resize(inner);
    const QPoint at = placeOnScreen(QRect(frame.topLeft(), inner + extra), frame.center());
    if (at != frame.topLeft())
        window->move(at);
}

namespace {

class ScreenKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show && o->isWidgetType()) {
            auto* w = static_cast<QWidget*>(o);
            const Qt::WindowType type = w->windowType();
            // Popups and tooltips are left where their owners put them.
            if (w->isWindow() && (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool))
                keepOnScreen(w);
        }
        return false;
    }
};

}  // namespace

void useReadableSelection()
{
    QPalette p = QApplication::palette();
    // The inactive group is set too, so a selection keeps its colour when its window loses focus.
    for (auto group : {QPalette::Active, QPalette::Inactive})
        p.setColor(group, QPalette::Highlight, QColor(0x1f, 0x6a, 0xa5));
    QApplication::setPalette(p);
}

void keepWindowsOnScreen()
{
    static ScreenKeeper* keeper = nullptr;
    // One filter is enough. A call made before the application exists does nothing, and a later
    // one can still install it.
    if (keeper || !qApp)
        return;
    keeper = new ScreenKeeper(qApp);
    qApp->installEventFilter(keeper);
}

}  // namespace zui
