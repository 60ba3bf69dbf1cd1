/*
 * Converts a font between the struct that callers edit, the fixed-length key under which the table
 * stores it, and the payload of a FONT record. Edits go through one buffer: load or clear it,
 * change the struct through the returned pointer, then save, which packs the struct into a new
 * key. Measuring and FontAt decode a copy instead and leave the buffer alone.
 */
#include "xls/XLSFont.h"

#include "xls/XLSContext.h"

#include <cmath>

namespace {

void putWord(std::string& s, std::size_t at, unsigned v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// Little-endian read. A word that is not wholly inside the string reads as 0, so short records
// decode without a range error.
unsigned word(const std::string& s, std::size_t at) {
  if (at + 2 > s.size())
    return 0;
  return static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8);
}

unsigned byteAt(const std::string& s, std::size_t at) {
  return at < s.size() ? static_cast<unsigned char>(s[at]) : 0u;
}

// Indexed by TXLFontUnderlineStyle, with the record's underline code as the value. Encoder and
// decoder share it, so its order must follow the enum.
const unsigned char kUnderlineCodes[] = {0x00, 0x01, 0x02, 0x21, 0x22};

} // namespace

WideString FitFontName(const WideString& name) {
  if (name.size() <= TFontData::kMaxNameLength)
    return name;
  std::size_t n = TFontData::kMaxNameLength;
  // If the last unit kept is a high surrogate, its partner would be cut off, so the name ends one
  // unit earlier, at 98.
  if (name[n - 1] >= 0xD800 && name[n - 1] <= 0xDBFF)
    --n;
  return name.substr(0, n);
}

std::string TFontData::ToBytes() const {
  // The zero fill matters: unused name units stay zero, so equal fonts give equal bytes, on which
  // operator== and the table key rest.
  std::string b(kRecordSize, '\0');
  b[0] = Bold;
  b[1] = Italic;
  b[2] = Underline;
  b[3] = StrikeOut;
  b[4] = static_cast<char>(UnderlineStyle);
  b[5] = static_cast<char>(SSStyle);
  b[6] = static_cast<char>(ColorIndex);
  putWord(b, 7, Height);
  const WideString name = FitFontName(Name);
  for (std::size_t i = 0; i < name.size(); ++i)
    putWord(b, 9 + 2 * i, name[i]);
  return b;
}

TFontData TFontData::FromBytes(const std::string& b) {
  TFontData f;
  f.Bold = byteAt(b, 0);
  f.Italic = byteAt(b, 1);
  f.Underline = byteAt(b, 2);
  f.StrikeOut = byteAt(b, 3);
  // A byte past the last enumerator becomes "none", so the enum never holds an undefined value.
  f.UnderlineStyle = byteAt(b, 4) <= 4 ? static_cast<TXLFontUnderlineStyle>(byteAt(b, 4)) : xlFontUnderlineNone;
  f.SSStyle = byteAt(b, 5) <= 2 ? static_cast<TXLFontSSStyle>(byteAt(b, 5)) : xlFontSSNone;
  f.ColorIndex = static_cast<TXLColorIndex>(byteAt(b, 6));
  f.Height = static_cast<std::uint16_t>(word(b, 7));
  // The default face name must go first, or the stored name would be appended to it. An empty key
  // thus gives an empty name and height 0, not the struct's defaults.
  f.Name.clear();
  for (std::size_t i = 0; i < 100; ++i) {
    const unsigned c = word(b, 9 + 2 * i);
    if (c == 0)
      break;
    f.Name += static_cast<char16_t>(c);
  }
  return f;
}

void ClearFontData(TFontData& font) { font = TFontData(); }

TVirtualFontTable::TVirtualFontTable() {
  ClearBuffer();
  SaveChangedBuffer();
}

TFontData* TVirtualFontTable::LoadFontToBuffer(int index) {
  // The key as loaded is kept, because SaveChangedBuffer hands the table both this old key and the
  // new one.
  FBuffer = FDataTable.Item(index);
  FFontData = TFontData::FromBytes(FBuffer);
  return &FFontData;
}

int TVirtualFontTable::SaveChangedBuffer() { return FDataTable.ChangeItem(FBuffer, FFontData.ToBytes()); }

int TVirtualFontTable::SaveChangedBufferWithDuplicates() {
  return FDataTable.AddItemWithDuplicates(FFontData.ToBytes());
}

TFontData* TVirtualFontTable::ClearBuffer() {
  // With no old key in the buffer, the next SaveChangedBuffer passes an empty one.
  FBuffer.clear();
  ClearFontData(FFontData);
  return &FFontData;
}

void TVirtualFontTable::Clear() {
  FDataTable.Clear();
  ClearBuffer();
}

zxls::TextFont MeasuringFont(const TFontData& font) {
  zxls::TextFont f;
  f.Name = font.Name;
  // Points to pixels: 10 points at 96 dpi is 13.33, rounded to 13.
  f.PixelHeight = static_cast<int>(std::nearbyint(zxls::Context().ScreenDpi * font.Height / 72.0));
  f.Bold = font.Bold;
  f.Italic = font.Italic;
  return f;
}

zxls::TextSize TVirtualFontTable::MeasureText(const WideString& text, int fontIndex) const {
  if (text.empty())
    return {};
  return zxls::TextMeasurer().Measure(text, MeasuringFont(FontAt(fontIndex)));
}

std::string EncodeFontRecord(const TFontData& font) {
  const WideString name = FitFontName(font.Name);
  std::string b(16 + 2 * name.size(), '\0');
  // The record counts height in twentieths of a point, so 10 points is stored as 200.
  putWord(b, 0, font.Height * 20u);
  putWord(b, 2, (font.Italic ? 0x0002u : 0u) | (font.StrikeOut ? 0x0008u : 0u));
  putWord(b, 4, static_cast<unsigned>(ColorIndexToFileColor(font.ColorIndex)));
  putWord(b, 6, font.Bold ? 700 : 400);
  putWord(b, 8, static_cast<unsigned>(font.SSStyle));
  unsigned char u = 0;
  if (font.UnderlineStyle >= 0 && font.UnderlineStyle <= 4)
    u = kUnderlineCodes[font.UnderlineStyle];
  // The flag alone, without a style, is written as a single underline.
  if (font.Underline && u == 0)
    u = 0x01;
  b[10] = static_cast<char>(u);
  b[12] = 1;
  // The length is in UTF-16 units, not bytes, and fits one byte because the name was cut to 99.
  // The next byte marks two-byte characters, which the decoder tests.
  b[14] = static_cast<char>(name.size());
  b[15] = 1;
  for (std::size_t i = 0; i < name.size(); ++i)
    putWord(b, 16 + 2 * i, name[i]);
  return b;
}

void DecodeFontRecord(const std::string& bytes, TFontData& font) {
  ClearFontData(font);
  font.Height = static_cast<std::uint16_t>(std::nearbyint(word(bytes, 0) / 20.0));
  const unsigned opts = word(bytes, 2);
  font.Italic = opts & 0x0002;
  font.StrikeOut = opts & 0x0008;
  font.ColorIndex = FileColorToColorIndex(static_cast<int>(word(bytes, 4)));
  font.Bold = word(bytes, 6) == 700;
  font.SSStyle = static_cast<TXLFontSSStyle>(word(bytes, 8) <= 2 ? word(bytes, 8) : 0);
  const unsigned u = byteAt(bytes, 10);
  // An unlisted underline code leaves the style at "none" while Underline is still set, so saving
  // the font again writes a single underline.
  font.UnderlineStyle = xlFontUnderlineNone;
  for (int i = 0; i < 5; ++i)
    if (kUnderlineCodes[i] == u)
      font.UnderlineStyle = static_cast<TXLFontUnderlineStyle>(i);
  font.Underline = u != 0;
  const std::size_t len = byteAt(bytes, 14);
  const bool wide = byteAt(bytes, 15) & 1;
  // Clamped so that substr below does not throw and the subtraction cannot wrap when the record
  // ends before the name.
  const std::size_t from = std::min<std::size_t>(16, bytes.size());
  const std::size_t avail = bytes.size() - from;
  if (wide) {
    const std::size_t n = std::min(len, avail / 2);
    WideString name;
    for (std::size_t i = 0; i < n; ++i)
      name += static_cast<char16_t>(word(bytes, from + 2 * i));
    font.Name = FitFontName(name);
  } else {
    font.Name = FitFontName(AnsiToWide(bytes.substr(from, std::min(len, avail))));
  }
}
