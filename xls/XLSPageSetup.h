#pragma once

#include "xls/XLSFormat.h"
#include "xls/XLSStrUtil.h"

#include <cstdint>
#include <memory>

class TSheet;
class TRange;

// Print setup of one sheet. A plain holder: the reader fills it, the writer
// writes it back, callers may change it before saving. Margins are inches.
class TPageSetup {
public:
  explicit TPageSetup(TSheet* sheet);
  ~TPageSetup();
  TPageSetup(const TPageSetup&) = delete;
  TPageSetup& operator=(const TPageSetup&) = delete;

  TSheet* Sheet() const { return FSheet; }
  // The print area; empty (no rectangles) for the whole sheet.
  TRange& PrintArea() const { return *FPrintArea; }

  // Rows and columns repeated on every page; -1 means none.
  int PrintRowsOnEachPageFrom() const { return FPrintRowsOnEachPageFrom; }
  int PrintRowsOnEachPageTo() const { return FPrintRowsOnEachPageTo; }
  int PrintColumnsOnEachPageFrom() const { return FPrintColumnsOnEachPageFrom; }
  int PrintColumnsOnEachPageTo() const { return FPrintColumnsOnEachPageTo; }
  void SetPrintRowsOnEachPageFrom(int v) { FPrintRowsOnEachPageFrom = v; }
  void SetPrintRowsOnEachPageTo(int v) { FPrintRowsOnEachPageTo = v; }
  void SetPrintColumnsOnEachPageFrom(int v) { FPrintColumnsOnEachPageFrom = v; }
  void SetPrintColumnsOnEachPageTo(int v) { FPrintColumnsOnEachPageTo = v; }
  void PrintTitleRows(int rowFrom, int rowTo) {
    FPrintRowsOnEachPageFrom = rowFrom;
    FPrintRowsOnEachPageTo = rowTo;
  }
  void PrintTitleColumns(int columnFrom, int columnTo) {
    FPrintColumnsOnEachPageFrom = columnFrom;
    FPrintColumnsOnEachPageTo = columnTo;
  }

  // Every setting of source, the print area's name, merged flag and
  // rectangles included; the owner stays.
  void CopyFrom(const TPageSetup& source);

  TXLPaperSize PaperSize = xlPaperDefault;
  // true: print at Scale percent; false: fit to FitPagesWidth x FitPagesHeight.
  bool Zoom = true;
  std::uint16_t Scale = 100;
  // 0xFFFF: numbered automatically.
  std::uint16_t StartPageNum = 0xFFFF;
  std::uint16_t FitPagesWidth = 1;
  std::uint16_t FitPagesHeight = 1;
  TXLSPrintOrder PrintPagesOrder = xlDownOver;
  TXLSPageOrientation Orientation = xlPortrait;
  double HeaderMargin = 0.5;
  double FooterMargin = 0.5;
  double TopMargin = 1.0;
  double BottomMargin = 1.0;
  double LeftMargin = 0.8;
  double RightMargin = 0.8;
  bool BlackAndWhite = false;
  bool Draft = false;
  bool PrintGrid = false;
  bool PrintRowColLabels = false;
  bool CenterHorizontally = false;
  bool CenterVertically = false;
  // Centre, right and left sections of the header and footer.
  WideString HeaderText;
  WideString HeaderTextRight;
  WideString HeaderTextLeft;
  WideString FooterText;
  WideString FooterTextRight;
  WideString FooterTextLeft;
  // Outline summary rows above the detail, summary columns left of it.
  bool RowGroupAtTop = false;
  bool ColumnGroupAtLeft = false;

private:
  TSheet* FSheet;
  std::unique_ptr<TRange> FPrintArea;
  int FPrintRowsOnEachPageFrom = -1;
  int FPrintRowsOnEachPageTo = -1;
  int FPrintColumnsOnEachPageFrom = -1;
  int FPrintColumnsOnEachPageTo = -1;
};
