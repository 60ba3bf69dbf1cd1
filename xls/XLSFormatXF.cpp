/*
 * Converts cell formats between three forms: the TXFData fields, a 23-byte key under which the
 * table stores them, and a 20-byte record for the file. The table works through one shared buffer:
 * a load fills it from a stored key, the caller edits the fields through the returned pointer, and
 * a save turns them back into a key and returns an index. Key and record are separate layouts, so
 * a field added to TXFData needs a place in both ToBytes and FromBytes, and in the record pair if
 * files are to keep it.
 */
#include "xls/XLSFormatXF.h"

namespace {

// Writes the low n bytes of v, lowest byte first; the string must already reach at + n, as nothing
// is grown here.
void put(std::string& s, std::size_t at, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i)
    s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Reads n bytes, lowest first. Bytes past the end count as zero, which is how short keys and
// records get through without an error.
std::uint32_t get(const std::string& s, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i)
    if (at + static_cast<std::size_t>(i) < s.size())
      v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)])) << (8 * i);
  return v;
}

// File colours take 7 bits in the record, so both directions mask to 0..127 around the index
// conversion. Because modelColor masks too, its callers can shift a packed pair without clearing
// the upper bits first.
std::uint32_t fileColor(TXLColorIndex c) { return static_cast<std::uint32_t>(ColorIndexToFileColor(c)) & 0x7F; }
TXLColorIndex modelColor(std::uint32_t w) { return FileColorToColorIndex(static_cast<int>(w & 0x7F)); }

// A field value outside its enumeration (a damaged file) reads as the default.
template <class E>
E enumOr(std::uint32_t v, E last, E fallback) {
  // Only the upper bound needs a test, since v is unsigned.
  return v <= static_cast<std::uint32_t>(last) ? static_cast<E>(v) : fallback;
}

} // namespace

// Sides 0, 1 and 2 are left, right and top; other numbers give the bottom side. Returning a
// reference lets the loops below both read and assign a side by number.
TXLColorIndex& TXFData::BorderColor(int side) {
  switch (side) {
  case 0: return LeftBorderColor;
  case 1: return RightBorderColor;
  case 2: return TopBorderColor;
  default: return BottomBorderColor;
  }
}

TXLBorderStyle& TXFData::BorderStyle(int side) {
  switch (side) {
  case 0: return LeftBorderStyle;
  case 1: return RightBorderStyle;
  case 2: return TopBorderStyle;
  default: return BottomBorderStyle;
  }
}

// Two formats are the same table entry only if these bytes match, so each field that tells formats
// apart has to be in the key.
std::string TXFData::ToBytes() const {
  std::string b(kRecordSize, '\0');
  put(b, 0, FontIndex, 2);
  put(b, 2, FormatIndex, 2);
  // The order fixes the key offsets that FromBytes reads: HAlign lands at 4, the four border
  // colours at 13 to 16, the four styles at 17 to 20, StyleXF at 21 and Locked at 22.
  const int bytes[] = {HAlign, VAlign, Rotation, Wrap, FillPattern, FgColor, BgColor, Merge, Indent,
                       LeftBorderColor, RightBorderColor, TopBorderColor, BottomBorderColor,
                       LeftBorderStyle, RightBorderStyle, TopBorderStyle, BottomBorderStyle, StyleXF, Locked};
  for (std::size_t i = 0; i < 19; ++i)
    b[4 + i] = static_cast<char>(bytes[i]);
  return b;
}

TXFData TXFData::FromBytes(const std::string& b) {
  TXFData x;
  auto at = [&](std::size_t i) { return static_cast<int>(get(b, i, 1)); };
  x.FontIndex = static_cast<std::uint16_t>(get(b, 0, 2));
  x.FormatIndex = static_cast<std::uint16_t>(get(b, 2, 2));
  x.HAlign = enumOr(static_cast<std::uint32_t>(at(4)), xlHAlignCenterAcrossSelection, xlHAlignGeneral);
  x.VAlign = enumOr(static_cast<std::uint32_t>(at(5)), xlVAlignJustify, xlVAlignBottom);
  x.Rotation = static_cast<std::uint8_t>(at(6));
  x.Wrap = at(7);
  x.FillPattern = enumOr(static_cast<std::uint32_t>(at(8)), xlPatternGray8, xlPatternNone);
  x.FgColor = at(9);
  x.BgColor = at(10);
  x.Merge = at(11);
  x.Indent = static_cast<std::uint8_t>(at(12));
  for (int s = 0; s < 4; ++s) {
    x.BorderColor(s) = at(13 + static_cast<std::size_t>(s));
    x.BorderStyle(s) = enumOr(static_cast<std::uint32_t>(at(17 + static_cast<std::size_t>(s))), bsSlantedDashDot, bsNone);
  }
  x.StyleXF = at(21);
  x.Locked = at(22);
  return x;
}

void ClearXFData(TXFData& xf) { xf = TXFData(); }

// The default format goes in as the first item, and its key is kept so that UpdateDefaultIndex can
// look for it again later.
TVirtualXFTable::TVirtualXFTable() {
  ClearBuffer();
  FDefaultBuffer = FXFData.ToBytes();
  FDefaultIndex = SaveChangedBuffer();
}

// Keeps the key as loaded in FBuffer, because SaveChangedBuffer hands ChangeItem both the old key
// and the new one. Edits not saved before the next load are lost.
TXFData* TVirtualXFTable::LoadXFToBuffer(int index) {
  FBuffer = FDataTable.Item(index);
  FXFData = TXFData::FromBytes(FBuffer);
  return &FXFData;
}

int TVirtualXFTable::SaveChangedBuffer() { return FDataTable.ChangeItem(FBuffer, FXFData.ToBytes()); }

int TVirtualXFTable::SaveChangedBufferWithDuplicates() { return FDataTable.AddItemWithDuplicates(FXFData.ToBytes()); }

// With FBuffer empty, the next SaveChangedBuffer passes no old key, so the buffer stands for a new
// format and not for a change to a loaded one.
TXFData* TVirtualXFTable::ClearBuffer() {
  FBuffer.clear();
  ClearXFData(FXFData);
  return &FXFData;
}

// FDefaultIndex keeps its old value here, so UpdateDefaultIndex has to run once the table has been
// filled again.
void TVirtualXFTable::Clear() {
  FDataTable.Clear();
  ClearBuffer();
}

// Tries the exact default key first, then the key of the default after a trip through the record,
// and adds the default only when neither is present.
void TVirtualXFTable::UpdateDefaultIndex() {
  int i = FDataTable.FindItem(FDefaultBuffer);
  if (i < 0) {
    // A file holds the default format as its record reads back: the colour of
    // a side without a border is not stored and comes back as another one.
    // Taking the file's own default keeps every open and save from adding one.
    TXFData fromFile;
    DecodeXFRecord(EncodeXFRecord(TXFData()), fromFile);
    i = FDataTable.FindItem(fromFile.ToBytes());
  }
  FDefaultIndex = i >= 0 ? i : FDataTable.AddItemWithDuplicates(FDefaultBuffer);
}

std::string EncodeXFRecord(const TXFData& xf) {
  std::string b(20, '\0');
  put(b, 0, xf.FontIndex, 2);
  put(b, 2, xf.FormatIndex, 2);
  // A style format sets bit 2 and also the upper 12 bits; a cell format leaves both clear.
  put(b, 4, (xf.Locked ? 1u : 0u) | (xf.StyleXF ? 4u : 0u) | (xf.StyleXF ? 0xFFF0u : 0u), 2);
  // HAlign takes bits 0 to 2, wrap bit 3, VAlign bits 4 to 6 and rotation the high byte. HAlign 2
  // with wrap, VAlign 1 and rotation 45 gives 2 + 8 + 16 + 45 * 256 = 0x2D1A.
  put(b, 6,
      (static_cast<std::uint32_t>(xf.HAlign) & 7) | (xf.Wrap ? 8u : 0u) | ((static_cast<std::uint32_t>(xf.VAlign) & 7) << 4) |
          (static_cast<std::uint32_t>(xf.Rotation) << 8),
      2);
  put(b, 8, (xf.Indent & 0xFu) | (xf.Merge ? 0x20u : 0u) | 0x400u, 2);
  // The side accessors are not const, so the loop works on a copy.
  TXFData x = xf;
  std::uint32_t styles = 0;
  std::uint32_t colors[4];
  for (int s = 0; s < 4; ++s) {
    // Four bits a side, left lowest: style 1 on the left and 2 on the right give 0x21.
    styles |= (static_cast<std::uint32_t>(x.BorderStyle(s)) & 0xF) << (4 * s);
    colors[s] = x.BorderStyle(s) != bsNone ? fileColor(x.BorderColor(s)) : 0;
  }
  put(b, 10, styles, 2);
  put(b, 12, colors[0] | (colors[1] << 7), 2);
  put(b, 14, colors[2] | (colors[3] << 7) | ((static_cast<std::uint32_t>(xf.FillPattern) & 0x3F) << 26), 4);
  // A solid fill stores its two colours the other way round from the patterns. DecodeXFRecord
  // makes the same swap, so it has to read the pattern before it assigns the colours.
  const bool solid = xf.FillPattern == xlPatternSolid;
  const std::uint32_t first = fileColor(solid ? xf.BgColor : xf.FgColor);
  const std::uint32_t second = fileColor(solid ? xf.FgColor : xf.BgColor);
  put(b, 18, first | (second << 7), 2);
  return b;
}

void DecodeXFRecord(const std::string& b, TXFData& xf) {
  // Starting from the defaults keeps values left in xf by an earlier decode from surviving.
  ClearXFData(xf);
  xf.FontIndex = static_cast<std::uint16_t>(get(b, 0, 2));
  xf.FormatIndex = static_cast<std::uint16_t>(get(b, 2, 2));
  const std::uint32_t prot = get(b, 4, 2);
  xf.Locked = prot & 1;
  xf.StyleXF = prot & 4;
  const std::uint32_t align = get(b, 6, 2);
  xf.HAlign = enumOr(align & 7, xlHAlignCenterAcrossSelection, xlHAlignGeneral);
  xf.Wrap = align & 8;
  xf.VAlign = enumOr((align >> 4) & 7, xlVAlignJustify, xlVAlignBottom);
  xf.Rotation = static_cast<std::uint8_t>(align >> 8);
  xf.Merge = false;
  xf.Indent = static_cast<std::uint8_t>(get(b, 8, 2) & 0xF);
  const std::uint32_t styles = get(b, 10, 2);
  for (int s = 0; s < 4; ++s)
    xf.BorderStyle(s) = enumOr((styles >> (4 * s)) & 0xF, bsSlantedDashDot, bsNone);
  const std::uint32_t lr = get(b, 12, 2);
  const std::uint32_t tb = get(b, 14, 4);
  xf.LeftBorderColor = modelColor(lr);
  xf.RightBorderColor = modelColor(lr >> 7);
  xf.TopBorderColor = modelColor(tb);
  xf.BottomBorderColor = modelColor(tb >> 7);
  xf.FillPattern = enumOr((tb >> 26) & 0x3F, xlPatternGray8, xlPatternNone);
  const std::uint32_t pc = get(b, 18, 2);
  const TXLColorIndex first = modelColor(pc);
  const TXLColorIndex second = modelColor(pc >> 7);
  const bool solid = xf.FillPattern == xlPatternSolid;
  xf.BgColor = solid ? first : second;
  xf.FgColor = solid ? second : first;
}

// Font, alignment, rotation and colours play no part in the answer. An unlocked cell is not plain,
// since locked is the default.
bool IsPlainXF(const TXFData& xf) {
  return xf.FormatIndex == 0 && !xf.Wrap && xf.FillPattern == xlPatternNone && !xf.Merge && xf.Indent == 0 &&
         xf.Locked && xf.LeftBorderStyle == bsNone && xf.RightBorderStyle == bsNone && xf.TopBorderStyle == bsNone &&
         xf.BottomBorderStyle == bsNone;
}
