/*
 * Builds a sheet's print settings and copies them from one sheet to another. Each object owns its
 * print area range, created for the same sheet as the object itself, and CopyFrom changes the
 * contents of that range without replacing it.
 */
#include "xls/XLSPageSetup.h"

#include "xls/XLSWorkbook.h"

TPageSetup::TPageSetup(TSheet* sheet) : FSheet(sheet), FPrintArea(std::make_unique<TRange>(sheet)) {}

// Defined here because the header only forward-declares TRange, and unique_ptr needs the complete
// type to delete it.
TPageSetup::~TPageSetup() = default;

void TPageSetup::CopyFrom(const TPageSetup& source) {
  // Without this test a self-copy would delete the very rectangles it is about to read.
  if (&source == this) return;
  while (FPrintArea->RectsCount() > 0) FPrintArea->DeleteRect(FPrintArea->RectsCount() - 1);
  // Fields are listed by hand, so a setting added to the class must be added here too. FSheet is
  // left out on purpose: the target keeps its owner.
  FPrintArea->AssignRange(*source.FPrintArea);
  FPrintRowsOnEachPageFrom = source.FPrintRowsOnEachPageFrom;
  FPrintRowsOnEachPageTo = source.FPrintRowsOnEachPageTo;
  FPrintColumnsOnEachPageFrom = source.FPrintColumnsOnEachPageFrom;
  FPrintColumnsOnEachPageTo = source.FPrintColumnsOnEachPageTo;
  PaperSize = source.PaperSize;
  Zoom = source.Zoom;
  Scale = source.Scale;
  StartPageNum = source.StartPageNum;
  FitPagesWidth = source.FitPagesWidth;
  FitPagesHeight = source.FitPagesHeight;
  PrintPagesOrder = source.PrintPagesOrder;
  Orientation = source.Orientation;
  HeaderMargin = source.HeaderMargin;
  FooterMargin = source.FooterMargin;
  TopMargin = source.TopMargin;
  BottomMargin = source.BottomMargin;
  LeftMargin = source.LeftMargin;
  RightMargin = source.RightMargin;
  BlackAndWhite = source.BlackAndWhite;
  Draft = source.Draft;
  PrintGrid = source.PrintGrid;
  PrintRowColLabels = source.PrintRowColLabels;
  CenterHorizontally = source.CenterHorizontally;
  CenterVertically = source.CenterVertically;
  HeaderText = source.HeaderText;
  HeaderTextRight = source.HeaderTextRight;
  HeaderTextLeft = source.HeaderTextLeft;
  FooterText = source.FooterText;
  FooterTextRight = source.FooterTextRight;
  FooterTextLeft = source.FooterTextLeft;
  RowGroupAtTop = source.RowGroupAtTop;
  ColumnGroupAtLeft = source.ColumnGroupAtLeft;
}
