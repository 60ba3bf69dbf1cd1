/*
 * Tests workbook colours, border widths and the conversions between pixels, characters, points and
 * file units. TXLPalette maps a colour to the nearest palette index and back, and each palette has
 * its own entries. The size functions depend on the screen resolution in the shared context, so
 * one test changes it and then resets it.
 */
#include "XlsTestUtil.h"

#include "xls/XLSFormat.h"

#include <cmath>

namespace {

class PaletteTest : public xlstest::ContextTest {};

// Red is in the lowest byte: RGB(1, 2, 3) is 0x030201.
constexpr TColor RGB(int r, int g, int b) { return static_cast<TColor>(r | (g << 8) | (b << 16)); }

TEST_F(PaletteTest, NearestIndexes) {
  TXLPalette p;
  EXPECT_EQ(p.ColorToXLSColorIndex(RGB(255, 0, 0)), 3);
  EXPECT_EQ(p.ColorToXLSColorIndex(RGB(128, 0, 0)), 9); // also at 30; the earlier wins
  EXPECT_EQ(p.ColorToXLSColorIndex(RGB(0, 0, 0)), 1);  // also at 57
  EXPECT_EQ(p.ColorToXLSColorIndex(RGB(250, 250, 250)), 2);
  EXPECT_EQ(NearestDefaultColorIndex(RGB(0, 0, 0)), 1);
  EXPECT_EQ(NearestDefaultColorIndex(RGB(51, 51, 51)), 56);
  // System colours resolve first: the window background is white.
  EXPECT_EQ(p.ColorToXLSColorIndex(0xFF000005u), 2);
}

TEST_F(PaletteTest, IndexToColour) {
  TXLPalette p;
  EXPECT_EQ(p.XLSColorIndexToColorRGB(5), RGB(0, 0, 255));
  EXPECT_EQ(p.XLSColorIndexToColorRGB(57), RGB(0, 0, 0));
  EXPECT_EQ(p.XLSColorIndexToColorRGB(58), 57u);
  EXPECT_EQ(p.Item(55), RGB(51, 51, 51));
  EXPECT_EQ(DefaultColor(3), RGB(255, 0, 0));
  EXPECT_EQ(DefaultColor(58), RGB(0, 0, 0));
}

TEST_F(PaletteTest, FileIndexes) {
  struct Case {
    int file, index;
  } cases[] = {{8, 1}, {63, 56}, {64, 57}, {65, 58}, {7, 1}, {66, 1}, {0, 1}};
  // The file number is the colour index plus 7, so 8 to 65 map to 1 to 58; the other numbers tried
  // fall back to 1.
  for (const auto& c : cases)
    EXPECT_EQ(FileColorToColorIndex(c.file), c.index) << c.file;
  EXPECT_EQ(ColorIndexToFileColor(1), 8);
  EXPECT_EQ(ColorIndexToFileColor(56), 63);
  EXPECT_EQ(ColorIndexToFileColor(57), 64);
  EXPECT_EQ(ColorIndexToFileColor(58), 65);
}

TEST_F(PaletteTest, AFilesColoursStayInItsWorkbook) {
  TXLPalette first;
  // Positions count from 0 and colour indexes from 1, so position 2 is index 3.
  first.SetItem(2, RGB(1, 2, 3)); // what a PALETTE record does to its workbook
  EXPECT_EQ(first.XLSColorIndexToColorRGB(3), RGB(1, 2, 3));
  EXPECT_EQ(first.ColorToXLSColorIndex(RGB(1, 2, 3)), 3);
  TXLPalette later;
  EXPECT_EQ(later.XLSColorIndexToColorRGB(3), RGB(255, 0, 0));
  EXPECT_EQ(DefaultColor(3), RGB(255, 0, 0));
  first.SetDefault();
  EXPECT_EQ(first.XLSColorIndexToColorRGB(3), RGB(255, 0, 0));
  EXPECT_THROW(first.SetItem(57, 0), std::out_of_range);
}

TEST_F(PaletteTest, DistanceRoundsHalfToEven) {
  // Straight-line distance over the three channels: the root of 9 + 16 is 5.
  EXPECT_EQ(ColorDistance(RGB(0, 0, 0), RGB(3, 4, 0)), 5);
  EXPECT_EQ(ColorDistance(RGB(10, 10, 10), RGB(10, 10, 10)), 0);
  EXPECT_EQ(ColorDistance(RGB(0, 0, 0), RGB(255, 255, 255)), 442); // 441.67
}

TEST_F(PaletteTest, BorderWidths) {
  EXPECT_EQ(BorderStyleWidthPx(bsMedium), 1);
  EXPECT_EQ(BorderStyleWidthPx(bsThick), 2);
  EXPECT_EQ(BorderStyleWidthPx(bsDouble), 2);
  EXPECT_EQ(BorderStyleWidthPx(bsMediumDashDotDot), 2);
  EXPECT_EQ(BorderStyleWidthPx(bsHair), 1);
}

TEST_F(PaletteTest, SizeUnitsAt96Dpi) {
  // A column has 7 pixels per character plus 5 of padding: (64 - 5) / 7, and back 8.43 * 7 + 5 =
  // 64.01.
  EXPECT_NEAR(PixelsToCharacters(64), 59.0 / 7, 1e-9);
  EXPECT_NEAR(CharactersToPixels(8.43), 64.01, 1e-9);
  EXPECT_EQ(std::nearbyint(CharactersToPixels(8.43)), 64);
  // Below one character a plain factor applies: 10 * 0.0834 = 0.834, and 0.5 / 0.0834 is about
  // 5.995.
  EXPECT_NEAR(PixelsToCharacters(10), 0.834, 1e-9);
  EXPECT_NEAR(CharactersToPixels(0.5), 5.995, 1e-3);
  EXPECT_EQ(std::nearbyint(CharactersToPixels(0.5)), 6);
  EXPECT_EQ(CharactersToFileWidth(8.43), 2341);
  EXPECT_NEAR(FileWidthToCharacters(2341), 8.43, 0.01);
  // A point is 1/72 inch: 17 * 72 / 96 = 12.75.
  EXPECT_DOUBLE_EQ(PixelsToPoints(17), 12.75);
  EXPECT_DOUBLE_EQ(PointsToPixels(12.75), 17);
}

TEST_F(PaletteTest, SizeUnitsAtOtherDpi) {
  zxls::Context().SetScreenDpi(120);
  EXPECT_EQ(zxls::Context().Sizes.DefaultColumnWidthPx, 80);
  EXPECT_EQ(zxls::Context().Sizes.DefaultRowHeightPx, 22);
  // At 120 dpi a character takes 9 pixels and the padding 7.
  EXPECT_NEAR(PixelsToCharacters(80), (80 - 7) / 9.0, 1e-9);
  EXPECT_DOUBLE_EQ(PixelsToPoints(22), 13.2);
  zxls::ResetContext();
  EXPECT_EQ(zxls::Context().Sizes.PixelsPerCharacter, 7);
}

} // namespace
