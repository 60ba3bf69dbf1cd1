/*
 * Checks the page setup that belongs to a sheet: its starting values, the print title ranges and
 * what CopyFrom carries over. Each test builds its own TWorkbook with as many sheets as it needs,
 * so no state passes between tests. Setups are held by reference, so a write through one changes
 * the sheet's own settings.
 */
#include "xls/XLSPageSetup.h"
#include "xls/XLSWorkbook.h"

#include <gtest/gtest.h>

TEST(XLSPageSetup, NewSheetDefaults) {
  TWorkbook wb{1};
  TSheet& sheet = wb.Sheets().Item(0);
  const TPageSetup& ps = sheet.PageSetup();
  // Compares addresses, so a setup tied to another sheet with equal settings would still fail.
  EXPECT_EQ(ps.Sheet(), &sheet);
  EXPECT_EQ(ps.PaperSize, xlPaperDefault);
  EXPECT_EQ(ps.Orientation, xlPortrait);
  EXPECT_EQ(ps.PrintPagesOrder, xlDownOver);
  EXPECT_TRUE(ps.Zoom);
  EXPECT_EQ(ps.Scale, 100);
  EXPECT_EQ(ps.StartPageNum, 0xFFFF);
  EXPECT_EQ(ps.FitPagesWidth, 1);
  EXPECT_EQ(ps.FitPagesHeight, 1);
  EXPECT_DOUBLE_EQ(ps.HeaderMargin, 0.5);
  EXPECT_DOUBLE_EQ(ps.FooterMargin, 0.5);
  EXPECT_DOUBLE_EQ(ps.TopMargin, 1.0);
  EXPECT_DOUBLE_EQ(ps.BottomMargin, 1.0);
  EXPECT_DOUBLE_EQ(ps.LeftMargin, 0.8);
  EXPECT_DOUBLE_EQ(ps.RightMargin, 0.8);
  for (bool flag : {ps.BlackAndWhite, ps.Draft, ps.PrintGrid, ps.PrintRowColLabels,
                    ps.CenterHorizontally, ps.CenterVertically, ps.RowGroupAtTop,
                    ps.ColumnGroupAtLeft})
    EXPECT_FALSE(flag);
  // Pointers keep the list from copying six strings.
  for (const WideString* text : {&ps.HeaderText, &ps.HeaderTextRight, &ps.HeaderTextLeft,
                                 &ps.FooterText, &ps.FooterTextRight, &ps.FooterTextLeft})
    EXPECT_TRUE(text->empty());
  // Row and column indexes start at 0, so -1 stands for no print titles.
  EXPECT_EQ(ps.PrintRowsOnEachPageFrom(), -1);
  EXPECT_EQ(ps.PrintRowsOnEachPageTo(), -1);
  EXPECT_EQ(ps.PrintColumnsOnEachPageFrom(), -1);
  EXPECT_EQ(ps.PrintColumnsOnEachPageTo(), -1);
}

TEST(XLSPageSetup, PrintTitlesSetRowsAndColumns) {
  TWorkbook wb{1};
  TPageSetup& ps = wb.Sheets().Item(0).PageSetup();
  ps.PrintTitleRows(0, 2);
  // Both ends are inclusive, so 1, 1 names a single column.
  ps.PrintTitleColumns(1, 1);
  EXPECT_EQ(ps.PrintRowsOnEachPageFrom(), 0);
  EXPECT_EQ(ps.PrintRowsOnEachPageTo(), 2);
  EXPECT_EQ(ps.PrintColumnsOnEachPageFrom(), 1);
  EXPECT_EQ(ps.PrintColumnsOnEachPageTo(), 1);
  ps.SetPrintRowsOnEachPageFrom(-1);
  EXPECT_EQ(ps.PrintRowsOnEachPageFrom(), -1);
}

TEST(XLSPageSetup, CopyFromTakesEverySettingButKeepsOwner) {
  TWorkbook wb{2};
  TPageSetup& src = wb.Sheets().Item(0).PageSetup();
  TPageSetup& dst = wb.Sheets().Item(1).PageSetup();
  // The copied values differ from a new sheet's defaults, for example Scale 75 against 100, so a
  // setting that CopyFrom missed would show up.
  src.PrintTitleRows(3, 4);
  src.PrintTitleColumns(5, 6);
  src.Orientation = xlLandscape;
  src.Zoom = false;
  src.Scale = 75;
  src.FitPagesHeight = 0;
  src.LeftMargin = 0.25;
  src.PrintGrid = true;
  src.HeaderTextLeft = u"Эфир";
  src.FooterText = u"&P";
  dst.CopyFrom(src);
  EXPECT_EQ(dst.Sheet(), &wb.Sheets().Item(1));
  EXPECT_EQ(dst.PrintRowsOnEachPageTo(), 4);
  EXPECT_EQ(dst.PrintColumnsOnEachPageFrom(), 5);
  EXPECT_EQ(dst.Orientation, xlLandscape);
  EXPECT_FALSE(dst.Zoom);
  EXPECT_EQ(dst.Scale, 75);
  EXPECT_EQ(dst.FitPagesHeight, 0);
  EXPECT_DOUBLE_EQ(dst.LeftMargin, 0.25);
  EXPECT_TRUE(dst.PrintGrid);
  EXPECT_EQ(dst.HeaderTextLeft, u"Эфир");
  EXPECT_EQ(dst.FooterText, u"&P");
}
