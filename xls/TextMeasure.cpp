/*
 * Measures text in pixels, either from real glyph advances or by fixed arithmetic on the font
 * height. The FreeType path asks fontconfig for a font file, opens it, and keeps the sized face
 * for later calls; without a face it falls back to the fixed rule. One process-wide holder, filled
 * on first use, decides which measurer callers get.
 */
#include "xls/TextMeasure.h"

#include "xls/XLSStrUtil.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <tuple>

namespace zxls {

namespace {

class FreeTypeMeasurer : public ITextMeasurer {
public:
  FreeTypeMeasurer() {
    if (FT_Init_FreeType(&FLib) != 0)
      FLib = nullptr;
  }
  ~FreeTypeMeasurer() override {
    // Faces go before the library, since FT_Done_FreeType destroys those still open.
    for (auto& [key, face] : FFaces)
      if (face)
        FT_Done_Face(face);
    if (FLib)
      FT_Done_FreeType(FLib);
  }

  TextSize Measure(const std::u16string& text, const TextFont& font) override {
    if (text.empty())
      return {};
    FT_Face face = faceFor(font);
    if (!face) // no font at all: a rough estimate beats nothing
      return TFixedTextMeasurer().Measure(text, font);
    long width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      char32_t c = text[i];
      // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        ++i;
      }
      if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0)
        width += face->glyph->advance.x;
    }
    TextSize s;
    // FreeType advances are in 1/64 pixel; adding 63 rounds up, so 65 units become 2 pixels.
    s.Width = static_cast<int>((width + 63) >> 6);
    s.Height = static_cast<int>((face->size->metrics.height + 63) >> 6);
    return s;
  }

private:
  FT_Face faceFor(const TextFont& font) {
    if (!FLib)
      return nullptr;
    // The height belongs to the key because a cached face keeps the pixel size set on it.
    const auto key = std::make_tuple(font.Name, font.PixelHeight, font.Bold, font.Italic);
    auto it = FFaces.find(key);
    if (it != FFaces.end())
      return it->second;
    FT_Face face = nullptr;
    const std::string path = matchFile(font);
    if (!path.empty() && FT_New_Face(FLib, path.c_str(), 0, &face) == 0)
      FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(font.PixelHeight > 0 ? font.PixelHeight : 1));
    else
      face = nullptr;
    // A failure is cached as null too, so the font search isn't repeated for that font.
    FFaces[key] = face;
    return face;
  }

  static std::string matchFile(const TextFont& font) {
    FcPattern* pat = FcPatternCreate();
    const std::string name = WideToUtf8(font.Name);
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, font.Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, font.Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pat, &result);
    std::string path;
    FcChar8* file = nullptr;
    // The string belongs to the match pattern, so it is copied before the pattern is destroyed.
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
      path = reinterpret_cast<const char*>(file);
    if (match)
      FcPatternDestroy(match);
    FcPatternDestroy(pat);
    return path;
  }

  FT_Library FLib = nullptr;
  std::map<std::tuple<std::u16string, int, bool, bool>, FT_Face> FFaces;
};

std::shared_ptr<ITextMeasurer>& current() {
  static std::shared_ptr<ITextMeasurer> m;
  return m;
}

} // namespace

std::unique_ptr<ITextMeasurer> CreateFreeTypeMeasurer() { return std::make_unique<FreeTypeMeasurer>(); }

TextSize TFixedTextMeasurer::Measure(const std::u16string& text, const TextFont& font) {
  if (text.empty())
    return {};
  const int n = static_cast<int>(text.size());
  TextSize s;
  // Five characters at height 13 are 5 * 7 = 35 wide, 40 when bold; the height is 15.
  s.Width = n * (font.PixelHeight * 6 / 10) + (font.Bold ? n : 0);
  s.Height = font.PixelHeight * 12 / 10;
  return s;
}

ITextMeasurer& TextMeasurer() {
  // A reference, so that the assignment below fills the shared holder.
  auto& m = current();
  if (!m)
    m = CreateFreeTypeMeasurer();
  return *m;
}

std::shared_ptr<ITextMeasurer> SetTextMeasurer(std::shared_ptr<ITextMeasurer> m) {
  auto old = current();
  current() = std::move(m);
  return old;
}

} // namespace zxls
