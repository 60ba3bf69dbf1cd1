#pragma once

#include <algorithm>
#include <cmath>

namespace zsmall {

// The on-air window's fitted fonts: the window's width over the text's length less one, the
// length counted at least minDivisor; points, rounded half to even.
inline int autosizePoints(int windowWidth, int textLength, int minDivisor)
{
    const int divisor = std::max(textLength - 1, minDivisor);
    return int(std::nearbyint(double(windowWidth) / double(divisor)));
}

constexpr int kTimeMinDivisor = 5;
constexpr int kCutTimeMinDivisor = 20;

// Clock styles of ui/clockView.
enum ClockView { ClockSimple = 0, ClockAnalogue = 1, ClockDigital = 2 };

inline bool clockShowsFace(int view) { return view == ClockAnalogue; }

}  // namespace zsmall
