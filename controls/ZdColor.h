#pragma once

#include <QColor>
#include <cstdint>

// Colours as the stored forms and the designs write them: 0x00BBGGRR, red in the low byte.
// Every conversion goes through these two functions so the byte order is decided once.
namespace zctl {

using TColor = std::uint32_t;

// "No colour": a paint handler that painted its row itself answers this (as an invalid QColor).
constexpr TColor clNone = 0x1FFFFFFF;

inline QColor fromTColor(TColor c)
{
    if (c == clNone)
        return QColor();
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

inline TColor toTColor(const QColor& c)
{
    if (!c.isValid())
        return clNone;
    return TColor(c.red()) | (TColor(c.green()) << 8) | (TColor(c.blue()) << 16);
}

}  // namespace zctl

namespace zctl {

// Relative luminance and contrast ratio as the WCAG define them (1:1 .. 21:1).
double relativeLuminance(const QColor& c);
double contrastRatio(const QColor& a, const QColor& b);

// The text colour nearest to `fg` that reads on `bg` at `minimum` contrast or better: moved
// towards black on a light background, towards white on a dark one (black or white always reach 4.5).
QColor readableOn(const QColor& fg, const QColor& bg, double minimum = 4.5);

}  // namespace zctl
