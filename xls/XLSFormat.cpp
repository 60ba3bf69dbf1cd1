/*
 * Matches colours to palette indexes and converts column widths and row heights between units.
 * Both nearest-colour lookups share one linear search, over the workbook's palette or over the
 * default table. Default colours and size constants are fetched from the context at each call, so
 * results follow its current settings.
 */
#include "xls/XLSFormat.h"

#include "xls/Lists.h"
#include "xls/XLSContext.h"

#include <cmath>

namespace {

const zxls::SizeConstants& sizes() { return zxls::Context().Sizes; }

int red(TColor c) { return static_cast<int>(c & 0xFF); }
int green(TColor c) { return static_cast<int>((c >> 8) & 0xFF); }
int blue(TColor c) { return static_cast<int>((c >> 16) & 0xFF); }

// The getter takes a 0-based position, while the result is a 1-based colour index. On equal
// distances the lower index wins, because only a strictly smaller distance replaces the best.
template <class Get>
int nearestIndex(TColor c, int count, Get get) {
  const TColor rgb = ColorToRGB(c);
  int best = 0xFFFFFF;
  int bestIndex = 1;
  for (int i = 0; i < count; ++i) {
    const int d = ColorDistance(get(i), rgb);
    if (d < best) {
      best = d;
      bestIndex = i + 1;
    }
  }
  return bestIndex;
}

} // namespace

void TXLPalette::SetDefault() {
  const auto& table = zxls::Context().DefaultColors;
  // Entry 0 of the default table is skipped, so that palette position 0 holds colour index 1.
  FPalette.assign(table.begin() + 1, table.begin() + 1 + ColorCount());
}

TColor TXLPalette::Item(int ind) const {
  if (ind < 0 || ind >= ColorCount())
    XLSListIndexError(ind);
  return FPalette[static_cast<std::size_t>(ind)];
}

void TXLPalette::SetItem(int ind, TColor color) {
  if (ind < 0 || ind >= ColorCount())
    XLSListIndexError(ind);
  FPalette[static_cast<std::size_t>(ind)] = color;
}

TXLColorIndex TXLPalette::ColorToXLSColorIndex(TColor c) const {
  return nearestIndex(c, ColorCount(), [this](int i) { return FPalette[static_cast<std::size_t>(i)]; });
}

TColor TXLPalette::XLSColorIndexToColorRGB(TXLColorIndex c) const {
  // Only the low seven bits count: 0x81 reads as index 1, position 0.
  const int pos = (c & 0x7F) - 1;
  if (pos < 0 || pos >= ColorCount())
    return 57;
  return FPalette[static_cast<std::size_t>(pos)];
}

TColor ColorToRGB(TColor c) {
  // Only a high byte of exactly 0xFF marks a system colour; any other high byte is dropped and the
  // rest taken as plain RGB.
  if ((c & 0xFF000000u) != 0xFF000000u)
    return c & 0x00FFFFFF;
  switch (c & 0xFF) {
  case 5:  // window background
  case 14: // highlighted text
    return 0xFFFFFF;
  case 13: // highlight
    return 0xD77800;
  case 15: // button face
  case 4:  // menu
    return 0xF0F0F0;
  case 16: // button shadow
  case 17: // grey text
    return 0xA0A0A0;
  default: // window text, button text, frames and the rest
    return 0x000000;
  }
}

int ColorDistance(TColor a, TColor b) {
  // Straight-line distance in RGB space: black to white is 441.67, rounded to 442.
  const double dr = red(a) - red(b), dg = green(a) - green(b), db = blue(a) - blue(b);
  return static_cast<int>(std::nearbyint(std::sqrt(dr * dr + dg * dg + db * db)));
}

// Index 1 becomes 8 and index 58 becomes 65. The reverse function accepts just that range and
// gives index 1 for anything else.
int ColorIndexToFileColor(TXLColorIndex i) { return (i & 0x7F) + 7; }

TXLColorIndex FileColorToColorIndex(int w) { return (w < 8 || w > 65) ? 1 : w - 7; }

TColor DefaultColor(TXLColorIndex i) {
  const int k = i & 0x7F;
  if (k < 1 || k > zxls::kDefaultColorCount)
    return 0;
  return zxls::Context().DefaultColors[static_cast<std::size_t>(k)];
}

TXLColorIndex NearestDefaultColorIndex(TColor c) {
  return nearestIndex(c, zxls::kDefaultColorCount,
                      [](int i) { return zxls::Context().DefaultColors[static_cast<std::size_t>(i + 1)]; });
}

int BorderStyleWidthPx(TXLBorderStyle style) {
  switch (style) {
  case bsThick:
  case bsDouble:
  case bsMediumDashed:
  case bsMediumDashDot:
  case bsMediumDashDotDot:
    return 2;
  default:
    return 1;
  }
}

double PixelsToCharacters(double px) {
  const auto& s = sizes();
  // Up to 11 pixels the width scales straight from zero; above that the fixed padding comes off
  // first. CharactersToPixels mirrors this with its switch at one character, so the two must
  // change together.
  if (px <= 11)
    return px * s.CharactersPerPixel;
  return (px - s.ColumnPaddingPx) / s.PixelsPerCharacter;
}

double CharactersToPixels(double ch) {
  const auto& s = sizes();
  if (ch >= 1)
    return ch * s.PixelsPerCharacter + s.ColumnPaddingPx;
  return ch / s.CharactersPerPixel;
}

int CharactersToFileWidth(double ch) {
  // The file's width includes the padding: with 7 pixels per character and 5 of padding, 10
  // characters are 75 pixels, and 75 / 7 * 256 rounds to 2743.
  return static_cast<int>(std::nearbyint(CharactersToPixels(ch) / sizes().PixelsPerCharacter * 256));
}

double FileWidthToCharacters(int w) { return PixelsToCharacters(w / 256.0 * sizes().PixelsPerCharacter); }

double PixelsToPoints(double px) { return px * sizes().PointsPerPixel; }

double PointsToPixels(double pt) { return pt / sizes().PointsPerPixel; }
