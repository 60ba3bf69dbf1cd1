#pragma once

#include "xls/XLSStrUtil.h"
#include "xls/XLSValue.h"

#include <cstdint>
#include <vector>

struct TNumberFormat {
  std::uint16_t ifmt = 0;
  WideString FormatString;
};

// A workbook's number formats: the 36 built-in ones, then custom formats
// (numbers from 164 on). Positions never change once given.
class TFormatStrings {
public:
  TFormatStrings();
  TNumberFormat GetFormat(int i) const;
  int FormatsCount() const { return static_cast<int>(FFormats.size()); }
  int AddFormat(const WideString& fmt);
  int AddOrFindFormat(const WideString& fmt);
  int AddFormatAndIfmt(const WideString& fmt, std::uint16_t ifmt);
  WideString GetFormatByIfmt(int ifmt) const;
  int GetIndexByIfmt(int ifmt) const;
  std::uint16_t MaxIfmt() const { return FMaxIfmt; }

private:
  std::uint16_t FMaxIfmt = 0;
  std::vector<TNumberFormat> FFormats;
};

// Value kinds: "general", "double", "date", "text", "integer" or "".
int BuiltInFormatPosition(int ifmt);
std::string BuiltInValueKind(int ifmt);
bool IsCustomFormat(int ifmt);
std::string FormatValueKind(const WideString& fmt);
// The built-in format ifmt adapted to the library context's locale.
WideString LocaleBuiltInFormat(int ifmt);
// The text a spreadsheet shows for a value under a format (ifmt and text).
WideString FormatValue(const TXLSValue& value, int ifmt, const WideString& fmt);

// Parts of FormatValue, for the exports and tests.
WideString FormatDate(double x, WideString fmt);
WideString FormatNumber(double x, WideString fmt);
// "n/d" for the fractional part of x; s is the denominator text of the
// format ("?", "??", "???" or a number).
WideString FractionText(const WideString& s, double x);
