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
