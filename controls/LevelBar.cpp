/*
 * Turns a position into a lit length measured from the bottom edge and paints it. Setters store a
 * value and ask for a repaint, which setPosition narrows to the rows that change. paintEvent then
 * derives the picture afresh from litLength and colorAt, which count heights upwards while Qt
 * counts them downwards.
 */
#include "controls/LevelBar.h"

#include <QPainter>

#include <algorithm>
#include <cstdlib>

TLevelBar::TLevelBar(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(3, 20);
}

void TLevelBar::setMaximum(int m)
{
    max_ = std::max(1, m);
    update();
}

void TLevelBar::setPosition(int p)
{
    p = std::clamp(p, 0, max_);
    if (p == pos_)
        return;
    const int h = height();
    const int was = litLength(h);
    pos_ = p;
    const int now = litLength(h);
    if (now == was)
        return;
    // Blocks keep their colour wherever the top stands: only the rows between the old and the new
    // top change. One bar takes the colour of its top.
    if (segmented_)
        update(QRect(0, h - std::max(was, now), width(), std::abs(now - was)));
    else
        update();
}

void TLevelBar::setRanges(std::vector<Range> r)
{
    ranges_ = std::move(r);
    update();
}

void TLevelBar::setSegmented(bool on)
{
    segmented_ = on;
    update();
}

void TLevelBar::setBackground(const QColor& c)
{
    background_ = c;
    update();
}

// The product is taken in 64 bits so that it cannot overflow, and max_ is at least 1, so the
// division holds. Position 16384 of 32768 lights 50 of 100 pixels.
int TLevelBar::litLength(int length) const { return int(int64_t(pos_) * length / max_); }

QColor TLevelBar::colorAt(int y, int length) const
{
    int total = 0;
    for (const Range& r : ranges_)
        total += std::max(0, r.share);
    if (total <= 0 || length <= 0)
        return QColor(0, 160, 0);
    int from = 0;
    for (const Range& r : ranges_) {
        from += std::max(0, r.share);
        // Multiplying across avoids rounding: with shares 70, 10, 5 and length 170, height 139
        // gives 11815 < 11900, the first colour, and height 140 gives the second.
        if (int64_t(y) * total < int64_t(from) * length)
            return r.color;
    }
    return ranges_.back().color;
}

void TLevelBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), background_);
    const int h = height(), w = width();
    const int lit = litLength(h);
    if (!segmented_) {
        // One bar, coloured by the range its top stands in.
        if (lit > 0)
            p.fillRect(QRect(0, h - lit, w, lit), colorAt(lit - 1, h));
        return;
    }
    for (int y = 0; y < lit; y += kBlock + kGap) {
        // The top block is cut to fit: 8 lit pixels give blocks of 5 and 2.
        const int block = std::min(kBlock, lit - y);
        p.fillRect(QRect(0, h - y - block, w, block), colorAt(y, h));
    }
}
