#pragma once

#include "xls/TextMeasure.h"
#include "xls/VDataTable.h"
#include "xls/XLSFormat.h"
#include "xls/XLSStrUtil.h"

#include <cstdint>
#include <string>

// A font as the tables keep it. Its key is 209 bytes: seven one-byte fields,
// the height (2 bytes) and the face name as 100 UTF-16LE units, zero-filled.
struct TFontData {
  static constexpr int kRecordSize = 209;
  static constexpr std::size_t kMaxNameLength = 99; // keeps the terminating zero

  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  TXLFontUnderlineStyle UnderlineStyle = xlFontUnderlineNone;
  TXLFontSSStyle SSStyle = xlFontSSNone;
  TXLColorIndex ColorIndex = 57;
  std::uint16_t Height = 10; // points
  WideString Name = u"Arial";

  std::string ToBytes() const;
  static TFontData FromBytes(const std::string& bytes);
  bool operator==(const TFontData& o) const { return ToBytes() == o.ToBytes(); }
};

// A face name as the record can hold it: cut to 99 units, never inside a
// surrogate pair.
WideString FitFontName(const WideString& name);

void ClearFontData(TFontData& font);

class TVirtualFontTable {
public:
  TVirtualFontTable();
  int Count() const { return FDataTable.Count(); }
  // The pointer stays valid until the next load of this table.
  TFontData* LoadFontToBuffer(int index);
  TFontData* GetFont(int index) { return LoadFontToBuffer(index); }
  // A copy of record index, without touching the buffer.
  TFontData FontAt(int index) const { return TFontData::FromBytes(FDataTable.Item(index)); }
  int SaveChangedBuffer();
  int SaveChangedBufferWithDuplicates();
  TFontData* ClearBuffer();
  void Clear();
  // Pixel size of a line of text in font index (0 x 0 for an empty text).
  zxls::TextSize MeasureText(const WideString& text, int fontIndex) const;

private:
  TVirtualDataTable FDataTable;
  TFontData FFontData;
  std::string FBuffer;
};

// FONT record payloads. A name in a payload that claims more bytes than it
// carries takes what is there.
std::string EncodeFontRecord(const TFontData& font);
void DecodeFontRecord(const std::string& bytes, TFontData& font);
// The measuring font for a record at the context's screen resolution.
zxls::TextFont MeasuringFont(const TFontData& font);
