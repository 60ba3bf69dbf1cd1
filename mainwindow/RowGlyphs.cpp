/*
 * Paints the small row pictures in code on a transparent 16 x 16 ground instead of loading image
 * files. The one-argument rowGlyph paints a picture on its first request and serves it from a map
 * afterwards. The version with an ink takes that stored picture, recolours a copy and returns it
 * by value, so the tinted result is not kept.
 */
#include "mainwindow/RowGlyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <map>

namespace zmain {

namespace {

// Coordinates are pixels from the top left corner. A value without a case would come back as an
// empty transparent picture.
QPixmap draw(RowGlyph g)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (g) {
    case RowGlyph::Play: {
        QPainterPath tri;
        tri.moveTo(4, 2);
        tri.lineTo(14, 8);
        tri.lineTo(4, 14);
        tri.closeSubpath();
        p.fillPath(tri, QColor(0x2E, 0x7D, 0x32));
        break;
    }
    case RowGlyph::Props:
        p.setPen(QPen(QColor(0x44, 0x44, 0x44), 1.6));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.fillRect(QRectF(7, 7, 2, 5), QColor(0x44, 0x44, 0x44));
        p.fillRect(QRectF(7, 4, 2, 2), QColor(0x44, 0x44, 0x44));
        break;
    case RowGlyph::Schedule:
        p.setPen(QPen(QColor(0x1E, 0x4E, 0x9A), 1.6));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.drawLine(QPointF(8, 8), QPointF(8, 4));
        p.drawLine(QPointF(8, 8), QPointF(11, 10));
        break;
    case RowGlyph::Lock:
        p.setPen(QPen(QColor(0x55, 0x55, 0x55), 1.6));
        // Qt counts arc angles in sixteenths of a degree, so 180 * 16 is a half turn from three
        // o'clock over the top. It ends at y = 6, where the two lines carry the shackle down to
        // the body at y = 8.
        p.drawArc(QRectF(4.5, 2, 7, 8), 0, 180 * 16);
        p.drawLine(QPointF(4.5, 6), QPointF(4.5, 8));
        p.drawLine(QPointF(11.5, 6), QPointF(11.5, 8));
        p.fillRect(QRectF(3, 8, 10, 7), QColor(0x55, 0x55, 0x55));
        break;
    case RowGlyph::Error: {
        QPainterPath tri;
        tri.moveTo(8, 1);
        tri.lineTo(15, 14);
        tri.lineTo(1, 14);
        tri.closeSubpath();
        p.fillPath(tri, QColor(0xD3, 0x2F, 0x2F));
        // Painted after the triangle so that the white stroke and dot lie on top of it.
        p.fillRect(QRectF(7.2, 5, 1.6, 5), Qt::white);
        p.fillRect(QRectF(7.2, 11, 1.6, 1.6), Qt::white);
        break;
    }
    case RowGlyph::Unread:
        p.setPen(QPen(QColor(0x1E, 0x4E, 0x9A), 1.4));
        p.drawRect(QRectF(1.5, 3.5, 13, 9));
        p.drawLine(QPointF(1.5, 3.5), QPointF(8, 9));
        p.drawLine(QPointF(14.5, 3.5), QPointF(8, 9));
        break;
    case RowGlyph::Unchecked:
        p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1.4));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 7, QFont::Bold));
        p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
        break;
    case RowGlyph::Search:
        p.setPen(QPen(QColor(0x44, 0x44, 0x44), 1.8));
        p.drawEllipse(QRectF(2, 2, 8.5, 8.5));
        p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
        break;
    case RowGlyph::ClearSearch:
        p.setPen(QPen(QColor(0x44, 0x44, 0x44), 1.8));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case RowGlyph::Dtmf:
        // A telephone keypad: the row starts on a tone code.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1E, 0x4E, 0x9A));
        // Three full rows and only the middle dot of the fourth make ten. The last dot spans y
        // 12.2 to 15.2 (0.8 + 3 * 3.8, plus 3), still inside the picture.
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 3; ++col)
                if (row < 3 || col == 1)
                    p.drawEllipse(QRectF(2.5 + col * 4, 0.8 + row * 3.8, 3, 3));
        break;
    }
    return pm;
}

}  // namespace

const QPixmap& rowGlyph(RowGlyph g)
{
    static std::map<RowGlyph, QPixmap> cache;  // main thread only, like the grids
    auto it = cache.find(g);
    // Inserting into a std::map does not move its other entries, so references handed out earlier
    // stay valid.
    if (it == cache.end())
        it = cache.emplace(g, draw(g)).first;
    return it->second;
}

QPixmap rowGlyph(RowGlyph g, const QColor& ink)
{
    QPixmap pm = rowGlyph(g);
    QPainter p(&pm);
    // SourceIn puts the ink only where the copy already has paint, scaled by its alpha, so smooth
    // edges survive while the original colours are lost. Painting on the copy detaches it from the
    // stored picture.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(pm.rect(), ink);
    return pm;
}

}  // namespace zmain
