#include "xls/XLSPageSetup.h"

void TPageSetup::CopyFrom(const TPageSetup& source) {
  if (&source == this) return;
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
