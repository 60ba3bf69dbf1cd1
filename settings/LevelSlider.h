#pragma once

#include <QSlider>

namespace zpage {

// A level bar of the settings pages. released() comes when the mouse button goes up on it (ctrl:
// Ctrl was held) and when a key that moved it goes up, so keyboard users get the same follow-up.
// Ctrl+Backspace is the keyboard's Ctrl with a release.
class LevelSlider : public QSlider {
    Q_OBJECT
public:
    LevelSlider(Qt::Orientation o, int min, int max, const QString& name, const QString& accessibleName,
                QWidget* parent = nullptr);

signals:
    void released(bool ctrl);

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

}  // namespace zpage
