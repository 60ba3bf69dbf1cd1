/*
 * Checks the workbook model: cells, rows, columns, ranges and sheets, and the format records they
 * share. Looking up a cell, row or column gives a reference to a position and stores nothing; a
 * setter stores it when there is something to keep, and Count and Stored show the difference.
 * Formatting goes through the workbook's tables, so equal looks end at one index. Refused input is
 * checked by its error code or message, often together with a check that the earlier state is
 * still there.
 */
#include "XlsTestUtil.h"

#include "xls/XLSError.h"
#include "xls/XLSWorkbook.h"

#include <functional>

using xlstest::codeOf;
using xlstest::ContextTest;

namespace {

class WorkbookTest : public ContextTest {
protected:
  // One sheet, named Sheet1, with nothing stored in it yet.
  TWorkbook wb{1};
  TSheet& sheet() { return wb.Sheets().Item(0); }
  TCells& cells() { return sheet().Cells(); }
};


// Runs the call and returns the message of its std::out_of_range, or empty text when nothing is
// thrown. Exceptions of other types pass through and fail the test.
std::string rangeError(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::out_of_range& e) {
    return e.what();
  }
  return {};
}

} // namespace

TEST_F(WorkbookTest, CellPositionsAndTheirLimits) {
  EXPECT_EQ(cells().Cell(0, 255)->Col(), 255);
  EXPECT_EQ(cells().Cell(65535, 0)->Row(), 65535);
  // Columns run from 0 to 255, so 256 is the first one refused.
  EXPECT_EQ(codeOf([&] { cells().Cell(0, 256); }), EXLS_BADROWCOL);
  EXPECT_EQ(codeOf([&] { cells().CellByA1Ref("1A"); }), EXLS_BADROWCOL);
  // A1 references count rows from 1 and accept small letters, so b3 is row 2 here.
  EXPECT_EQ(cells().CellByA1Ref("b3")->Row(), 2);
  EXPECT_EQ(cells().Count(), 0);
  EXPECT_EQ(rangeError([&] { cells().Item(0); }), "List index (0) out of bounds");
}

TEST_F(WorkbookTest, AReferenceSurvivesOtherLookupsAndClears) {
  TCellRef a = cells().Cell(1, 1);
  TCellRef b = cells().Cell(2, 2);
  // Reading positions makes nothing stored; the older reference still works.
  EXPECT_EQ(a->Row(), 1);
  EXPECT_EQ(b->Col(), 2);
  EXPECT_EQ(cells().Count(), 0);
  a->SetValue(std::u16string(u"x"));
  b->SetValue(std::int64_t{5});
  EXPECT_EQ(cells().Count(), 2);
  a->Clear();
  EXPECT_EQ(cells().Count(), 1);
  // The cleared position reads as a new empty cell, not freed memory.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(a->Value()));
  EXPECT_FALSE(a->Stored());
  // With the cleared cell gone from the list, the cell holding 5 moves up to position 0.
  EXPECT_EQ(std::get<std::int64_t>(cells().Item(0)->Value()), 5);
}

TEST_F(WorkbookTest, SettingValuesStoresCells) {
  // A TXLSNull does not store an empty position and does not remove a stored cell. An empty
  // TXLSValue does store the cell, though it holds nothing.
  cells().Cell(0, 0)->SetValue(TXLSNull{});
  EXPECT_EQ(cells().Count(), 0);
  cells().Cell(0, 0)->SetValue(TXLSValue{});
  EXPECT_EQ(cells().Count(), 1);
  cells().Cell(0, 0)->SetValue(TXLSNull{});
  EXPECT_EQ(cells().Count(), 1);

  EXPECT_EQ(codeOf([&] { cells().Cell(1, 0)->SetValue(std::u16string(65535, u'a')); }), EXLS_NOERROR);
  // A known value is put in first, so that the last check can show that a refused text leaves the
  // cell as it was.
  cells().Cell(1, 0)->SetValue(true);
  EXPECT_EQ(codeOf([&] { cells().Cell(1, 0)->SetValue(std::u16string(65536, u'a')); }), EXLS_BADCELLVALUE);
  EXPECT_EQ(codeOf([&] { cells().Cell(1, 0)->SetValue(std::string(65536, 'a')); }), EXLS_BADCELLVALUE);
  EXPECT_EQ(std::get<bool>(cells().Cell(1, 0)->Value()), true);
}

TEST_F(WorkbookTest, DatesTakeTheDateFormatOnlyFromGeneral) {
  TCellRef c = cells().Cell(0, 0);
  // A new cell has the general format, so the first date switches it to format 13. The cell at
  // column 1 already has format 2 when its date arrives and keeps it.
  c->SetValue(TXLSDate{45000});
  EXPECT_EQ(c->FormatStringIndex(), 13);
  c->SetValue(TXLSDate{45001});
  EXPECT_EQ(c->FormatStringIndex(), 13);
  TCellRef d = cells().Cell(0, 1);
  d->SetFormatStringIndex(2);
  d->SetValue(TXLSDate{45000});
  EXPECT_EQ(d->FormatStringIndex(), 2);
  const int count = wb.FormatStrings().FormatsCount();
  // Valid indexes end at count - 1, so the count itself is the first one refused.
  EXPECT_EQ(rangeError([&] { d->SetFormatStringIndex(count); }), "List index (" + std::to_string(count) + ") out of bounds");
}

TEST_F(WorkbookTest, AuxiliaryTexts) {
  TCellRef c = cells().Cell(0, 0);
  c->SetHyperlinkType(hltURL);
  // The link type is remembered at this position even though no cell is stored for it.
  EXPECT_EQ(cells().Count(), 0);
  EXPECT_EQ(c->HyperlinkType(), hltURL);
  // A link set on an empty cell also becomes its value and gives it the link look, colour 5 and
  // underline. A cell that has a value, like the next one, keeps it.
  c->SetHyperlink(u"http://a.b/");
  EXPECT_EQ(std::get<std::u16string>(c->Value()), u"http://a.b/");
  EXPECT_EQ(c->FontColorIndex(), 5);
  EXPECT_TRUE(c->FontUnderline());
  TCellRef d = cells().Cell(0, 1);
  d->SetValue(std::u16string(u"keep"));
  d->SetHyperlink(u"http://c/");
  EXPECT_EQ(std::get<std::u16string>(d->Value()), u"keep");
  // Texts with the old marker bytes survive: they are separate fields.
  const std::string marked("\xFF\x00\xFF\x63" "F", 5);
  c->SetFormula(marked);
  c->SetRichFormat("1-2(style:b;);");
  EXPECT_EQ(c->Formula(), marked);
  EXPECT_EQ(c->RichFormat(), "1-2(style:b;);");
  EXPECT_EQ(cells().Cell(5, 5)->HyperlinkType(), hltAuto);
}

TEST_F(WorkbookTest, ValueAsString) {
  TCellRef c = cells().Cell(0, 0);
  c->SetValue(true);
  EXPECT_EQ(c->ValueAsString(), u"TRUE");
  c->SetValue(1.5);
  // The decimal separator in force here is the comma. Format 2 then fixes two decimals, so 1.5
  // becomes 1,50.
  EXPECT_EQ(c->ValueAsString(), u"1,5");
  c->SetFormatStringIndex(2); // "0.00"
  EXPECT_EQ(c->ValueAsString(), u"1,50");
  c->SetValue(TXLSValue{});
  EXPECT_EQ(c->ValueAsString(), u"");
}

TEST_F(WorkbookTest, FormattingSharesRecords) {
  TCellRef a = cells().Cell(0, 0);
  const int before = a->XFTableIndex();
  a->SetFontBold(true);
  const int bold = a->XFTableIndex();
  const int tables = wb.XFTable().Count();
  // Setting what is already set must not add a record, or the table would grow with every repeated
  // call.
  a->SetFontBold(true);
  EXPECT_EQ(a->XFTableIndex(), bold);
  EXPECT_EQ(wb.XFTable().Count(), tables);
  // Taking bold off leads back to the first record by comparison of contents, while the cell
  // itself stays stored.
  a->SetFontBold(false);
  EXPECT_EQ(a->XFTableIndex(), before);
  EXPECT_TRUE(a->Stored());
  // Two routes to the same look meet at one record.
  TCellRef b = cells().Cell(1, 0);
  TCellRef c = cells().Cell(2, 0);
  // The two cells pass through different records on the way, italic first or alignment first, but
  // the last save finds the same contents.
  b->SetFontItalic(true);
  b->SetHAlign(xlHAlignRight);
  c->SetHAlign(xlHAlignRight);
  c->SetFontItalic(true);
  EXPECT_EQ(b->XFTableIndex(), c->XFTableIndex());
}

TEST_F(WorkbookTest, SettersStoreUnlessTheDefaultIsSet) {
  TCellRef t = cells().Cell(3, 3);
  // 58 is the default background, so nothing changes and nothing is stored.
  t->SetFillPatternBGColorIndex(58);
  EXPECT_FALSE(t->Stored());
  t->SetFillPatternBGColorIndex(5);
  EXPECT_TRUE(t->Stored());
  // An indent above 15 is reduced to 15 and not refused.
  cells().Cell(4, 4)->SetIndent(20);
  EXPECT_EQ(cells().Cell(4, 4)->Indent(), 15);
  TCellRef b = cells().Cell(5, 5);
  b->SetBorderStyle(xlBorderAll, bsThin);
  for (auto side : {xlBorderLeft, xlBorderRight, xlBorderTop, xlBorderBottom})
    EXPECT_EQ(b->BorderStyle(side), bsThin);
  // xlBorderAll works for setting, where it stands for the four sides. Reading it names no single
  // side and gives the defaults.
  EXPECT_EQ(b->BorderStyle(xlBorderAll), bsNone);
  EXPECT_EQ(b->BorderColorIndex(xlBorderAll), 58);
  TCellRef r = cells().Cell(6, 6);
  // The low byte of an RGB value is red, so 0x0000FF is red and matches palette index 3.
  r->SetFontColorRGB(0x0000FF);
  EXPECT_EQ(r->FontColorIndex(), 3);
  EXPECT_EQ(r->FontColorRGB(), 0x0000FFu);
  r->SetFontName(std::u16string(120, u'F'));
  EXPECT_EQ(r->FontName().size(), 99u);
}

TEST_F(WorkbookTest, RowFormatsReachCellsOldAndNew) {
  cells().Cell(2, 1)->SetValue(std::int64_t{1});
  cells().Cell(3, 1)->SetValue(std::int64_t{2});
  // The cell at (2, 1) is stored already, so the row has to change its format as well; the one in
  // row 3 must stay untouched.
  sheet().Rows().Row(2)->SetFontBold(true);
  EXPECT_TRUE(cells().Cell(2, 1)->FontBold());
  EXPECT_FALSE(cells().Cell(3, 1)->FontBold());
  EXPECT_TRUE(cells().Cell(2, 7)->FontBold()); // a new cell inherits
  // Row bold plus column fill: the cell takes both.
  sheet().Columns().Column(9)->SetFillPatternBGColorIndex(6);
  TCellRef c = cells().Cell(2, 9);
  EXPECT_TRUE(c->FontBold());
  EXPECT_EQ(c->FillPatternBGColorIndex(), 6);
  // The combined format is worked out for the lookup and does not store the cell.
  EXPECT_FALSE(c->Stored());
  // Merged and locked stay with the row.
  sheet().Rows().Row(2)->SetLocked(false);
  EXPECT_TRUE(cells().Cell(2, 1)->Locked());
}

TEST_F(WorkbookTest, SheetsAndTheirNames) {
  TWorkbook three(3);
  EXPECT_EQ(three.Sheets().Item(2).Name(), u"Sheet3");
  EXPECT_TRUE(three.Sheets().Item(0).Selected());
  EXPECT_FALSE(three.Sheets().Item(1).Selected());
  EXPECT_EQ(rangeError([&] { wb.Sheets().Item(1); }), "List index (1) out of bounds !");
  // A name in use is refused even when it is the sheet's own present name.
  EXPECT_EQ(codeOf([&] { sheet().SetName(u"Sheet1"); }), EXLS_BADSHEETNAME);
  EXPECT_EQ(codeOf([&] { sheet().SetName(std::u16string(256, u'a')); }), EXLS_BADSHEETNAMELENGTH);
  // Blanks alone have a valid length but are a bad name; empty text, like 256 characters, counts
  // as a bad length.
  EXPECT_EQ(codeOf([&] { sheet().SetName(u"  "); }), EXLS_BADSHEETNAME);
  EXPECT_EQ(codeOf([&] { wb.Sheets().Add(u""); }), EXLS_BADSHEETNAMELENGTH);
  // The order is now Sheet3, Sheet1, Sheet2, and each sheet's Index follows its new position.
  three.Sheets().Move(2, 0);
  EXPECT_EQ(three.Sheets().Item(0).Name(), u"Sheet3");
  EXPECT_EQ(three.Sheets().Item(0).Index(), 0);
  EXPECT_EQ(three.SheetByName(u"Sheet1")->Index(), 1);
  // Names are compared with case, and an unknown name gives a null pointer.
  EXPECT_EQ(three.SheetByName(u"sheet1"), nullptr);
  // Leaves Sheet3 and Sheet2; First then goes in front, which pushes Sheet2 to index 2.
  three.Sheets().DeleteByName(u"Sheet1");
  three.Sheets().AddTo(0, u"First");
  EXPECT_EQ(three.Sheets().Item(0).Name(), u"First");
  EXPECT_EQ(three.Sheets().Item(2).Index(), 2);
  three.Clear();
  EXPECT_EQ(three.Sheets().Count(), 0);
  // Clearing leaves no sheets, but the font table keeps its default record, which index 0 relies
  // on.
  EXPECT_EQ(three.FontTable().Count(), 1);
  EXPECT_THROW(three.Sheets().Item(0), std::out_of_range);
}

TEST_F(WorkbookTest, UsedRectFreezeAndProtection) {
  TRangeRect r;
  EXPECT_FALSE(sheet().GetUsedRect(r));
  cells().Cell(3, 7)->SetValue(1.0);
  cells().Cell(10, 2)->SetValue(2.0);
  ASSERT_TRUE(sheet().GetUsedRect(r));
  // The order is first row, last row, first column, last column. The box spans both cells although
  // none of its corners has to hold one.
  EXPECT_EQ(r, (TRangeRect{3, 10, 2, 7, 0}));
  sheet().Freeze(2, 1);
  EXPECT_EQ(sheet().WindowOptions.FreezePoint.Row, 2);
  sheet().UnFreeze();
  EXPECT_EQ(sheet().WindowOptions.FreezePoint.Column, 0);
  sheet().ProtectWithMode("pw", 0x4000);
  EXPECT_TRUE(sheet().IsProtected());
  // A wrong password gives false and the sheet stays protected, so the right one still works in
  // the next line.
  EXPECT_FALSE(sheet().UnProtect("other"));
  EXPECT_TRUE(sheet().UnProtect("pw"));
  EXPECT_EQ(sheet().ProtectMode(), 0x4400);
  wb.Protect("x");
  EXPECT_TRUE(wb.IsProtected());
  wb.UnProtectWithoutPassword();
  EXPECT_FALSE(wb.IsProtected());
}

TEST_F(WorkbookTest, RowsAndColumnsSizes) {
  TRowRef row = sheet().Rows().Row(4);
  EXPECT_DOUBLE_EQ(row->Height(), 12.75);
  // At 96 pixels and 72 points per inch, 12.75 points are 17 pixels, and the 15 points set below
  // are 20.
  EXPECT_EQ(row->HeightPx(), 17);
  EXPECT_EQ(sheet().Columns().Column(0)->WidthPx(), 64);
  row->SetHeight(15);
  EXPECT_EQ(row->HeightPx(), 20);
  EXPECT_TRUE(row->Stored());
  EXPECT_TRUE(row->SizeChanged());
  row->AutoFit();
  // Fitting gives up the height set by hand, so the row no longer counts as changed in size.
  EXPECT_FALSE(row->SizeChanged());
  row->SetHidden(true);
  // This call does not bring the row back, as the next lines show; Reset does, and it also returns
  // the height to the default.
  row->SetHidden(false);
  EXPECT_TRUE(row->Hidden());
  EXPECT_EQ(row->VisibleHeightPx(), 0);
  row->Reset();
  EXPECT_FALSE(row->Hidden());
  EXPECT_EQ(row->HeightPx(), 17);
  TColumnRef col = sheet().Columns().Column(3);
  col->SetWidthPx(100);
  // A column width counts characters of 7 pixels after 5 pixels of margin: 100 pixels are 95 / 7,
  // about 13.57.
  EXPECT_NEAR(col->Width(), (100 - 5) / 7.0, 1e-9);
  EXPECT_EQ(codeOf([&] { sheet().Columns().Column(256); }), EXLS_BADROWCOL);
}

TEST_F(WorkbookTest, OutlineLevelsAndGroups) {
  TRowRef r = sheet().Rows().Row(1);
  // Eight steps up, but the level stops at 7.
  for (int i = 0; i < 8; ++i)
    r->IncOutlineLevel();
  EXPECT_EQ(r->OutlineLevel(), 7);
  // A range whose start lies after its end does nothing: row 1 from above is still the only one
  // stored.
  sheet().GroupRows(5, 3);
  EXPECT_EQ(sheet().Rows().Count(), 1);
  sheet().GroupRows(3, 5);
  EXPECT_EQ(sheet().Rows().Count(), 4);
  for (int i = 3; i <= 5; ++i)
    EXPECT_EQ(sheet().Rows().Row(i)->OutlineLevel(), 1);
  sheet().UnGroupRows(3, 4);
  EXPECT_EQ(sheet().Rows().Row(3)->OutlineLevel(), 0);
  // The range is cut at the last column, so 250 to 255 are grouped, six columns.
  sheet().GroupColumns(250, 260);
  EXPECT_EQ(sheet().Columns().Count(), 6);
}

TEST_F(WorkbookTest, AutoFitMeasuresStoredCells) {
  auto old = zxls::SetTextMeasurer(std::make_shared<zxls::TFixedTextMeasurer>());
  sheet().Columns().Column(0)->SetWidthPx(300);
  cells().Cell(0, 0)->SetValue(std::u16string(u"abcdefghij"));
  TCellRef w = cells().Cell(0, 1);
  w->SetValue(std::u16string(100, u'x'));
  w->SetWrap(true);
  // 2000 characters of 7 pixels are at least 14000 pixels, more than the 10000 a column may get
  // here.
  cells().Cell(0, 2)->SetValue(std::u16string(2000, u'y'));
  sheet().Columns().AutoFit();
  EXPECT_EQ(sheet().Columns().Column(0)->WidthPx(), 77); // narrowed to the text
  EXPECT_EQ(sheet().Columns().Column(1)->WidthPx(), 64); // wrapping text leaves it
  EXPECT_EQ(sheet().Columns().Column(2)->WidthPx(), 10000);
  // The arguments are the first column, the last column and the largest width.
  sheet().Columns().AutoFit(2, 2, 500);
  EXPECT_EQ(sheet().Columns().Column(2)->WidthPx(), 500);
  zxls::SetTextMeasurer(old);
}

TEST_F(WorkbookTest, RangesFormatMergeAndBorder) {
  TRange* m = sheet().Ranges().AddFromA1Ref("A1:B2");
  m->MergeCells();
  // A value set on a merged range goes to its top left cell alone, while formatting reaches all
  // four cells.
  m->SetValue(std::u16string(u"v"));
  EXPECT_TRUE(std::holds_alternative<std::u16string>(cells().Cell(0, 0)->Value()));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(cells().Cell(1, 1)->Value()));
  m->SetFontBold(true);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c)
      EXPECT_TRUE(cells().Cell(r, c)->FontBold());
  TRangeRect found;
  EXPECT_TRUE(sheet().FindMergedRectContainingCellCoord(1, 1, found));
  EXPECT_FALSE(sheet().FindMergedRectContainingCellCoord(2, 2, found));

  TRange* box = sheet().Ranges().AddFromA1Ref("B2:D4");
  // B2:D4 covers rows and columns 1 to 3. Lines are drawn on the outer edges only, so the middle
  // cell (2, 2) gets none.
  box->BordersOutline(8, bsThin);
  EXPECT_EQ(cells().Cell(1, 1)->BorderStyle(xlBorderTop), bsThin);
  EXPECT_EQ(cells().Cell(1, 1)->BorderStyle(xlBorderLeft), bsThin);
  EXPECT_EQ(cells().Cell(2, 2)->BorderStyle(xlBorderTop), bsNone);
  EXPECT_EQ(cells().Cell(3, 3)->BorderStyle(xlBorderBottom), bsThin);
  EXPECT_EQ(cells().Cell(3, 3)->BorderColorIndex(xlBorderRight), 8);

  EXPECT_EQ(codeOf([&] { box->SetName(u"my range"); }), EXLS_INVALIDNAME);
  box->SetName(u"Box");
  EXPECT_EQ(sheet().Ranges().RangeByName(u"Box"), box);
  const int n = sheet().Ranges().RangesCount();
  // The reference is checked before a range is added, so the count stays as it was.
  EXPECT_EQ(codeOf([&] { sheet().Ranges().AddFromA1Ref("A1:"); }), EXLS_BADROWCOL);
  EXPECT_EQ(sheet().Ranges().RangesCount(), n);
}

TEST_F(WorkbookTest, SheetCopyKeepsContents) {
  cells().Cell(1, 1)->SetValue(std::u16string(u"text"));
  cells().Cell(1, 1)->SetFontItalic(true);
  sheet().Rows().Row(1)->SetHeight(30);
  sheet().Columns().Column(1)->SetWidthPx(120);
  sheet().Ranges().AddFromA1Ref("C3:D4")->MergeCells();
  sheet().Freeze(1, 1);
  // Copies sheet 0 to position 1. The copy is in the same workbook and so needs a name of its own;
  // reusing one is refused below.
  TSheet& copy = wb.Sheets().Copy(0, 1, u"Copy");
  EXPECT_EQ(copy.Index(), 1);
  EXPECT_EQ(std::get<std::u16string>(copy.Cells().Cell(1, 1)->Value()), u"text");
  EXPECT_TRUE(copy.Cells().Cell(1, 1)->FontItalic());
  EXPECT_EQ(copy.Cells().Count(), cells().Count());
  EXPECT_DOUBLE_EQ(copy.Rows().Row(1)->Height(), 30);
  EXPECT_EQ(copy.Columns().Column(1)->WidthPx(), 120);
  ASSERT_EQ(copy.Ranges().RangesCount(), 1);
  EXPECT_TRUE(copy.Ranges().Range(0)->Merged());
  EXPECT_EQ(copy.WindowOptions.FreezePoint.Row, 1);
  EXPECT_EQ(codeOf([&] { wb.Sheets().Copy(0, 0, u"Copy"); }), EXLS_BADSHEETNAME);
}
