#pragma once

#include "xls/VDataTable.h"
#include "xls/XLSFormat.h"

#include <cstdint>
#include <string>

// A cell format as the tables keep it; its key is 23 bytes, one per field
// (two for the indexes).
struct TXFData {
  static constexpr int kRecordSize = 23;

  std::uint16_t FontIndex = 0;
  std::uint16_t FormatIndex = 0;
  TCellHAlignment HAlign = xlHAlignGeneral;
  TCellVAlignment VAlign = xlVAlignBottom;
  std::uint8_t Rotation = 0;
  bool Wrap = false;
  TXLPattern FillPattern = xlPatternNone;
  TXLColorIndex FgColor = 57;
  TXLColorIndex BgColor = 58;
  bool Merge = false;
  std::uint8_t Indent = 0;
  TXLColorIndex LeftBorderColor = 58;
  TXLColorIndex RightBorderColor = 58;
  TXLColorIndex TopBorderColor = 58;
  TXLColorIndex BottomBorderColor = 58;
  TXLBorderStyle LeftBorderStyle = bsNone;
  TXLBorderStyle RightBorderStyle = bsNone;
  TXLBorderStyle TopBorderStyle = bsNone;
  TXLBorderStyle BottomBorderStyle = bsNone;
  bool StyleXF = false;
  bool Locked = true;

  // Side 0..3 (left, right, top, bottom).
  TXLColorIndex& BorderColor(int side);
  TXLBorderStyle& BorderStyle(int side);

  std::string ToBytes() const;
  static TXFData FromBytes(const std::string& bytes);
};

void ClearXFData(TXFData& xf);

class TVirtualXFTable {
public:
  TVirtualXFTable();
  int Count() const { return FDataTable.Count(); }
  // The pointer stays valid until the next load of this table.
  TXFData* LoadXFToBuffer(int index);
  TXFData* GetXF(int index) { return LoadXFToBuffer(index); }
  TXFData XFAt(int index) const { return TXFData::FromBytes(FDataTable.Item(index)); }
  int SaveChangedBuffer();
  int SaveChangedBufferWithDuplicates();
  TXFData* ClearBuffer();
  void Clear();
  int DefaultIndex() const { return FDefaultIndex; }
  void UpdateDefaultIndex();

private:
  TVirtualDataTable FDataTable;
  TXFData FXFData;
  std::string FDefaultBuffer;
  std::string FBuffer;
  int FDefaultIndex = 0;
};

std::string EncodeXFRecord(const TXFData& xf);
// A payload shorter than 20 bytes reads as zeros past its end.
void DecodeXFRecord(const std::string& bytes, TXFData& xf);
bool IsPlainXF(const TXFData& xf);
