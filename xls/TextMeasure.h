#pragma once

#include <memory>
#include <string>

namespace zxls {

// What a text measurement needs of a font.
struct TextFont {
  std::u16string Name;
  int PixelHeight = 13; // em height in pixels
  bool Bold = false;
  bool Italic = false;
};

struct TextSize {
  int Width = 0;
  int Height = 0;
  bool operator==(const TextSize&) const = default;
};

// Pixel size of a line of text drawn in a font.
class ITextMeasurer {
public:
  virtual ~ITextMeasurer() = default;
  virtual TextSize Measure(const std::u16string& text, const TextFont& font) = 0;
};

// FreeType glyph advances of the face fontconfig picks for the font.
std::unique_ptr<ITextMeasurer> CreateFreeTypeMeasurer();

// Every character is PixelHeight * 6 / 10 pixels wide, one more when bold;
// the line is PixelHeight * 12 / 10 high. Independent of installed fonts.
class TFixedTextMeasurer : public ITextMeasurer {
public:
  TextSize Measure(const std::u16string& text, const TextFont& font) override;
};

// The measurer of the process; the FreeType one until replaced.
ITextMeasurer& TextMeasurer();
// Replaces it (nullptr goes back to FreeType). Returns the previous one.
std::shared_ptr<ITextMeasurer> SetTextMeasurer(std::shared_ptr<ITextMeasurer> m);

} // namespace zxls
