#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

enum Tangle { ta0, ta90, ta180, ta270 };

// A label that stretches its text over its whole area at one of four angles: the text runs
// the full length and its cell fills the full breadth, the font's own proportions not kept
// (the clock's digits). An empty text draws nothing but the background.
class TAutoSizeLabel : public QWidget {
    Q_OBJECT
public:
    explicit TAutoSizeLabel(QWidget* parent = nullptr);

    Tangle Angle() const { return angle_; }
    void SetAngle(Tangle a);
    QString Text() const { return text_; }
    void SetText(const QString& t);
    QColor Color() const { return color_; }
    void SetColor(const QColor& c);
    QColor FontColor() const { return fontColor_; }
    void SetFontColor(const QColor& c);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool on);

    std::function<void(QObject* Sender)> OnClick, OnDblClick;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    Tangle angle_ = ta0;
    QString text_;
    QColor color_{Qt::white};
    QColor fontColor_{Qt::black};
    bool transparent_ = false;
};
