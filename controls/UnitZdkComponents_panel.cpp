/*
 * Places and draws the controls of a row panel. RectIn turns a control's bounds and alignment into
 * a rectangle for a given row size, and Paint draws the control there without changing it.
 * Ownership runs from grid to panel to control through QObject parents, and those same links serve
 * as the panel's list of controls.
 */
#include "controls/UnitZdkComponents_panel.h"

#include "controls/UnitZdkComponents.h"

#include <QPainter>
#include <qdrawutil.h>

// Having the panel as parent is what adds the control to Controls(); no separate registration is
// needed.
TzdPanelControl::TzdPanelControl(TDBCtrlPanel* panel) : QObject(panel) {}

TDBCtrlPanel* TzdPanelControl::Panel() const
{
    return qobject_cast<TDBCtrlPanel*>(parent());
}

QRect TzdPanelControl::RectIn(const QSize& panel) const
{
    switch (Align) {
    case alLeft:
        return QRect(0, 0, BoundsRect.width(), panel.height());
    case alRight:
        // Keeps the design width, takes the full height and sticks to the right edge: a control 24
        // wide in a 300 by 20 panel starts at x 276.
        return QRect(panel.width() - BoundsRect.width(), 0, BoundsRect.width(), panel.height());
    case alClient:
        return QRect(QPoint(0, 0), panel);
    case alNone:
        break;
    }
    return BoundsRect;
}

namespace {

void paintFace(QPainter& p, const QRect& r, const QPixmap& glyph, const QString& caption, bool enabled)
{
    QRect inner = r.adjusted(2, 1, -2, -1);
    if (!glyph.isNull()) {
        // Each side is cut to the space available, and a small glyph is never enlarged. The
        // device-independent size keeps high-resolution pixmaps at their intended size.
        const QSize gs = glyph.deviceIndependentSize().toSize().boundedTo(inner.size());
        // A lone glyph is centred: 16 wide in an inner width of 20, it starts 2 pixels in. With a
        // caption it moves to the left edge.
        const int x = caption.isEmpty() ? inner.left() + (inner.width() - gs.width()) / 2 : inner.left();
        const QRect g(x, inner.top() + (inner.height() - gs.height()) / 2, gs.width(), gs.height());
        if (enabled)
            p.drawPixmap(g, glyph);
        else {
            p.setOpacity(0.4);
            p.drawPixmap(g, glyph);
            // The painter is shared with the caption and with whatever is painted next, so full
            // opacity must be restored.
            p.setOpacity(1.0);
        }
        inner.setLeft(g.right() + 3);
    }
    if (!caption.isEmpty()) {
        p.setPen(enabled ? QColor(Qt::black) : QColor(Qt::gray));
        p.drawText(inner, Qt::AlignCenter | Qt::TextSingleLine, caption);
    }
}

}  // namespace

void TzdDBSpeedButton::Paint(QPainter& p, const QRect& r, bool down) const
{
    const bool sunken = down || Down;
    const QPalette pal(QColor(0xF0, 0xF0, 0xF0));
    // A raised button has a face of its own: its caption stays readable on a coloured row.
    if (!Flat)
        p.fillRect(r, pal.button());
    // A flat button shows a frame only while pressed or toggled on.
    if (!Flat || sunken)
        qDrawShadePanel(&p, r, pal, sunken, 1);
    if (Font)
        p.setFont(*Font);
    paintFace(p, sunken ? r.translated(1, 1) : r, Glyph, Caption, Enabled);
}

void TzdDBBitBtn::Paint(QPainter& p, const QRect& r, bool down) const
{
    const QPalette pal(QColor(0xF0, 0xF0, 0xF0));
    p.fillRect(r, pal.button());
    qDrawShadePanel(&p, r, pal, down, 1);
    if (Font)
        p.setFont(*Font);
    paintFace(p, down ? r.translated(1, 1) : r, Glyph, Caption, Enabled);
}

TDBCtrlPanel::TDBCtrlPanel(TzdGrid* grid) : QObject(grid), FzdGrid(grid) {}

QList<TzdPanelControl*> TDBCtrlPanel::Controls() const
{
    // Built from the living children on each call, so a deleted control drops out at once.
    // controlAt in the grid depends on this.
    return findChildren<TzdPanelControl*>(QString(), Qt::FindDirectChildrenOnly);
}
