/*
 * Paints one text stretched to fill the widget and passes clicks on to callbacks. The setters
 * store a value and ask for a repaint; paintEvent then works out the geometry afresh from the
 * current size, angle and font, so nothing has to be recomputed on a resize. Mouse events go
 * through event(), which wraps them in a guard.
 */
#include "controls/Autosize.h"

#include "controls/ZdGuard.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

TAutoSizeLabel::TAutoSizeLabel(QWidget* parent) : QWidget(parent)
{
    QFont f = font();
    f.setFamily(QStringLiteral("Arial"));
    setFont(f);
    resize(200, 200);
    SetText(QStringLiteral("Merhaba"));
}

void TAutoSizeLabel::SetAngle(Tangle a)
{
    angle_ = a;
    update();
}

void TAutoSizeLabel::SetText(const QString& t)
{
    text_ = t;
    // The text is painted by hand, so assistive tools can learn it from the accessible name alone.
    setAccessibleName(t);
    update();
}

void TAutoSizeLabel::SetColor(const QColor& c)
{
    color_ = c;
    update();
}

void TAutoSizeLabel::SetFontColor(const QColor& c)
{
    fontColor_ = c;
    update();
}

void TAutoSizeLabel::SetTransparent(bool on)
{
    transparent_ = on;
    setAttribute(Qt::WA_TranslucentBackground, on);
    update();
}

void TAutoSizeLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!transparent_)
        p.fillRect(rect(), color_);
    if (text_.isEmpty() || width() <= 0 || height() <= 0)
        return;
    // Measure at a fixed size, then scale each direction on its own: the length to the
    // label's run, the font's cell (ascent + descent) to its breadth.
    QFont f = font();
    f.setPixelSize(100);
    const QFontMetricsF fm(f);
    const double textW = fm.horizontalAdvance(text_);
    const double cellH = fm.ascent() + fm.descent();
    // Both values are divisors below.
    if (textW <= 0 || cellH <= 0)
        return;
    const bool upright = angle_ == ta0 || angle_ == ta180;
    const double run = upright ? width() : height();
    const double breadth = upright ? height() : width();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    switch (angle_) {
    // Each turn first moves the origin to the corner where the text starts, so that it runs along
    // +x from (0, 0). For ta90 that is the bottom left corner, with the text reading upwards.
    case ta0: break;
    case ta90: p.translate(0, height()); p.rotate(-90); break;
    case ta180: p.translate(width(), height()); p.rotate(180); break;
    case ta270: p.translate(width(), 0); p.rotate(90); break;
    }
    // A 400 px text in a 200 px run is scaled by 0.5 lengthwise, whatever the other factor is.
    p.scale(run / textW, breadth / cellH);
    p.setFont(f);
    p.setPen(fontColor_);
    p.drawText(QPointF(0, fm.ascent()), text_);
}

void TAutoSizeLabel::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && OnClick)
        OnClick(this);
    QWidget::mouseReleaseEvent(e);
}

void TAutoSizeLabel::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (OnDblClick)
        OnDblClick(this);
    QWidget::mouseDoubleClickEvent(e);
}

bool TAutoSizeLabel::event(QEvent* e)
{
    return zctl::guarded("TAutoSizeLabel", [&] { return QWidget::event(e); });
}
