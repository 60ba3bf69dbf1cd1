#pragma once

#include <QFrame>

// A panel the user moves by dragging anywhere inside it and resizes by its 5-pixel edge
// bands, inside its parent. From the keyboard: arrows move it, Shift+arrows resize it
// (Ctrl for steps of 10). It never leaves its parent so far that its grab band is lost.
class TZdPanelCaption : public QFrame {
    Q_OBJECT
public:
    // Answers of the hit test, as the window system names them.
    enum THitTest { HTCLIENT = 1, HTCAPTION = 2, HTLEFT = 10, HTRIGHT = 11, HTTOP = 12, HTTOPLEFT = 13,
                    HTTOPRIGHT = 14, HTBOTTOM = 15, HTBOTTOMLEFT = 16, HTBOTTOMRIGHT = 17 };
    enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

    explicit TZdPanelCaption(QWidget* parent = nullptr);

    int MinWidth() const { return FMinWidth; }
    void SetMinWidth(int w) { FMinWidth = w; }
    int MinHeight() const { return FMinHeight; }
    void SetMinHeight(int h) { FMinHeight = h; }
    // How the panel is aligned in its parent; it decides which edges resize.
    TAlign Align = alNone;
    // Grab band kept inside the parent whatever the user does.
    static constexpr int kKeepInside = 20;

    // The hit-test answer for a point in the panel's own coordinates.
    THitTest HitTest(const QPoint& client) const;
    // Geometry after dragging with the given answer by a distance, kept inside the parent.
    QRect DraggedGeometry(THitTest hit, const QRect& start, const QPoint& delta) const;

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QRect keptInside(QRect r) const;

    int FMinWidth = 0;
    int FMinHeight = 0;
    THitTest dragHit_ = HTCLIENT;
    QPoint dragStart_;
    QRect startGeometry_;
};

// The same panel as placed on forms (MinWidth and MinHeight among its stored properties).
class TZdFreePanel : public TZdPanelCaption {
    Q_OBJECT
public:
    using TZdPanelCaption::TZdPanelCaption;
};
