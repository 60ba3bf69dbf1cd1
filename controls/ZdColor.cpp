/*
 * Judges whether a text colour reads on its background and, where it does not, shifts it until it
 * does. readableOn drives the rest: contrastRatio compares two luminances, relativeLuminance
 * builds each from linear channel values, and mix makes the candidate colours.
 */
#include "controls/ZdColor.h"

#include <algorithm>
#include <cmath>

namespace zctl {

namespace {

double linear(int channel)
{
    const double c = channel / 255.0;
    // Channels 0 to 10 take the straight line (10/255 = 0.039); from 11 on (0.043) the power curve
    // applies.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

QColor mix(const QColor& a, const QColor& b, double t)
{
    auto m = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return QColor(m(a.red(), b.red()), m(a.green(), b.green()), m(a.blue(), b.blue()));
}

}  // namespace

double relativeLuminance(const QColor& c)
{
    const QColor rgb = c.toRgb();
    return 0.2126 * linear(rgb.red()) + 0.7152 * linear(rgb.green()) + 0.0722 * linear(rgb.blue());
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& fg, const QColor& bg, double minimum)
{
    if (!fg.isValid() || !bg.isValid() || contrastRatio(fg, bg) >= minimum)
        return fg;
    const QColor target = contrastRatio(Qt::black, bg) >= contrastRatio(Qt::white, bg) ? QColor(Qt::black) : QColor(Qt::white);
    // The least step towards the target that reads: the colour keeps as much of its hue as it can.
    for (int step = 1; step < 20; ++step) {
        // Yellow (255, 255, 0) on white goes towards black: step 1 gives (242, 242, 0), as 255 *
        // 0.95 = 242.25.
        const QColor c = mix(fg.toRgb(), target, step / 20.0);
        if (contrastRatio(c, bg) >= minimum)
            return c;
    }
    // Reached when even 19/20 of the way falls short; with a minimum that bg cannot offer, the
    // result stays below it.
    return target;
}

}  // namespace zctl
