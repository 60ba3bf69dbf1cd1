#pragma once

#include <cstdint>
#include <vector>

// Colours are 0x00BBGGRR (red in the low byte). System colours carry 0xFF in
// the high byte and the system colour number in the low byte.
using TColor = std::uint32_t;
// 1..56 palette colours, 57 automatic foreground, 58 automatic background.
using TXLColorIndex = int;

enum TCellHAlignment {
  xlHAlignGeneral, xlHAlignLeft, xlHAlignCenter, xlHAlignRight, xlHAlignFill, xlHAlignJustify,
  xlHAlignCenterAcrossSelection
};
enum TCellVAlignment { xlVAlignTop, xlVAlignCenter, xlVAlignBottom, xlVAlignJustify };
enum TCellBorderIndex { xlBorderLeft, xlBorderRight, xlBorderTop, xlBorderBottom, xlBorderAll };
enum TXLBorderStyle {
  bsNone, bsThin, bsMedium, bsDashed, bsDotted, bsThick, bsDouble, bsHair, bsMediumDashed, bsDashDot,
  bsMediumDashDot, bsDashDotDot, bsMediumDashDotDot, bsSlantedDashDot
};
enum TXLPattern {
  xlPatternNone, xlPatternSolid, xlPatternGray50, xlPatternGray75, xlPatternGray25, xlPatternHorizontal,
  xlPatternVertical, xlPatternDown, xlPatternUp, xlPatternCrissCross, xlPatternChecker,
  xlPatternLightHorizontal, xlPatternLightVertical, xlPatternLightDown, xlPatternLightUp, xlPatternGrid,
  xlPatternSemiGray75, xlPatternGray16, xlPatternGray8
};
enum TXLFontUnderlineStyle {
  xlFontUnderlineNone, xlFontUnderlineSingle, xlFontUnderlineDouble, xlFontUnderlineSingleAcc,
  xlFontUnderlineDoubleAcc
};
enum TXLFontSSStyle { xlFontSSNone, xlFontSSSuper, xlFontSSSub };
enum TXLSPageOrientation { xlLandscape = 0, xlPortrait = 1 };
enum TXLSPrintOrder { xlDownOver = 0, xlOverDown = 1 };
enum TXLPaperSize {
  xlPaperDefault, xlPaperLetter, xlPaperLetterSmall, xlPaperTabloid, xlPaperLedger, xlPaperLegal,
  xlPaperStatement, xlPaperExecutive, xlPaperA3, xlPaperA4, xlPaperA4Small, xlPaperA5, xlPaperB4, xlPaperB5,
  xlPaperFolio, xlPaperQuarto, xlPaper10x14, xlPaper11x17, xlPaperNote, xlPaperEnvelope9, xlPaperEnvelope10,
  xlPaperEnvelope11, xlPaperEnvelope12, xlPaperEnvelope14, xlPaperCsheet, xlPaperDsheet, xlPaperEsheet,
  xlPaperEnvelopeDL, xlPaperEnvelopeC3, xlPaperEnvelopeC4, xlPaperEnvelopeC5, xlPaperEnvelopeC6,
  xlPaperEnvelopeC65, xlPaperEnvelopeB4, xlPaperEnvelopeB5, xlPaperEnvelopeB6, xlPaperEnvelopeItaly,
  xlPaperEnvelopeMonarch, xlPaperEnvelopePersonal, xlPaperFanfoldUS, xlPaperFanfoldStdGerman,
  xlPaperFanfoldLegalGerman
};

// A workbook's palette: 57 colours copied from the library's default table.
// A file's PALETTE record belongs in its workbook's palette (Item), never in
// the default table, so one file cannot recolour later workbooks.
class TXLPalette {
public:
  TXLPalette() { SetDefault(); }
  void SetDefault();
  static constexpr int ColorCount() { return 57; }
  // Position Ind (0-based) holds colour index Ind + 1.
  TColor Item(int ind) const;
  void SetItem(int ind, TColor color);
  TXLColorIndex ColorToXLSColorIndex(TColor c) const;
  // The colour of index c; past the palette (58 and above) the plain value 57.
  TColor XLSColorIndexToColorRGB(TXLColorIndex c) const;

private:
  std::vector<TColor> FPalette;
};

// Plain RGB for a colour; system colours resolve to their usual defaults.
TColor ColorToRGB(TColor c);
int ColorDistance(TColor a, TColor b);
int ColorIndexToFileColor(TXLColorIndex i);
TXLColorIndex FileColorToColorIndex(int w);
TColor DefaultColor(TXLColorIndex i);
TXLColorIndex NearestDefaultColorIndex(TColor c);
int BorderStyleWidthPx(TXLBorderStyle style);

// Column widths (characters of the default font, pixels, 1/256 characters of
// the file) and row heights (points, pixels), with the context's constants.
double PixelsToCharacters(double px);
double CharactersToPixels(double ch);
int CharactersToFileWidth(double ch);
double FileWidthToCharacters(int w);
double PixelsToPoints(double px);
double PointsToPixels(double pt);
