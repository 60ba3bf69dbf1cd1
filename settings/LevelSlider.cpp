/*
 * Sets up a named slider and turns the end of a mouse or keyboard adjustment into a released()
 * signal, sent after QSlider has handled the event.
 */
#include "settings/LevelSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace zpage {

LevelSlider::LevelSlider(Qt::Orientation o, int min, int max, const QString& name, const QString& accessibleName,
                         QWidget* parent)
    : QSlider(o, parent)
{
    setObjectName(name);
    setRange(min, max);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(accessibleName);
    // A tenth of the range, at least 1: 0 to 100 gives 10, while 0 to 5 would give 0 and becomes
    // 1.
    setPageStep(std::max(1, (max - min) / 10));
}

void LevelSlider::mouseReleaseEvent(QMouseEvent* e)
{
    QSlider::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton)
        emit released(e->modifiers().testFlag(Qt::ControlModifier));
}

void LevelSlider::keyPressEvent(QKeyEvent* e)
{
    // Backspace is not in keyReleaseEvent()'s list, so letting it go adds no second signal.
    if (e->key() == Qt::Key_Backspace && e->modifiers().testFlag(Qt::ControlModifier)) {
        emit released(true);
        return;
    }
    QSlider::keyPressEvent(e);
}

void LevelSlider::keyReleaseEvent(QKeyEvent* e)
{
    QSlider::keyReleaseEvent(e);
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        // A held key sends repeated releases; only the real one reports.
        if (!e->isAutoRepeat())
            emit released(false);
        break;
    default:
        break;
    }
}

}  // namespace zpage
