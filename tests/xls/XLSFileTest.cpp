#include "XlsTestUtil.h"

#include "xls/XLSFile.h"

#include <sstream>

using xlstest::ContextTest;

namespace {

class FacadeTest : public ContextTest {};

TEST_F(FacadeTest, ANewFacadeHasOneSheetAndNoFileData) {
  TXLSFile f;
  ASSERT_EQ(f.Workbook().Sheets().Count(), 1);
  EXPECT_EQ(f.Workbook().Sheets().Item(0).Name(), u"Sheet1");
  EXPECT_TRUE(f.Workbook().Sheets().Item(0).Selected());
  EXPECT_FALSE(f.DataFromFile());
  const TReaderOptions& o = f.ReaderOptions();
  EXPECT_TRUE(o.ReadEmptyCells && o.ReadRowFormats && o.ReadColumnFormats && o.ReadFormulas && o.ReadDrawings);
  EXPECT_FALSE(o.RaiseErrorOnReadUnknownFormula);
  // The locale's settings, also written process-wide.
  EXPECT_EQ(f.CodePage(), 1251);
  EXPECT_EQ(GetXLSCodePage(), 1251);
  EXPECT_EQ(f.ListSeparator(), ';');
  EXPECT_EQ(GetXLSListSeparator(), ';');
}

TEST_F(FacadeTest, CodePageAndSeparatorAreProcessWide) {
  TXLSFile a;
  TXLSFile b;
  a.SetCodePage(866);
  // b converts with a's code page now: Ж is 0x86 in 866 and 0xC6 in 1251.
  EXPECT_EQ(WideToAnsi(u"Ж"), "\x86");
  b.Workbook().Sheets().Item(0).Cells().Cell(0, 0)->SetValue(std::u16string(u"Ж"));
  EXPECT_EQ(WideToAnsi(b.Workbook().Sheets().Item(0).Cells().Cell(0, 0)->ValueAsString()), "\x86");
  b.SetCodePage(1251);
  EXPECT_EQ(WideToAnsi(u"Ж"), "\xC6");
  EXPECT_EQ(a.CodePage(), 866);
  a.SetListSeparator(',');
  EXPECT_EQ(GetXLSListSeparator(), ',');
  // A facade created later decides again.
  TXLSFile c;
  EXPECT_EQ(GetXLSCodePage(), 1251);
  EXPECT_EQ(GetXLSListSeparator(), ';');
}

TEST_F(FacadeTest, ANullStreamReadsNothing) {
  TXLSFile f;
  f.Workbook().Sheets().Item(0).Cells().Cell(0, 0)->SetValue(std::int64_t{5});
  f.OpenStream(nullptr);
  f.OpenProtectedStream(nullptr, u"x");
  EXPECT_FALSE(f.DataFromFile());
  EXPECT_EQ(f.Workbook().Sheets().Item(0).Cells().Count(), 1);
}

TEST_F(FacadeTest, ClearLeavesNoSheets) {
  TXLSFile f;
  f.Clear();
  EXPECT_EQ(f.Workbook().Sheets().Count(), 0);
  EXPECT_FALSE(f.DataFromFile());
}

} // namespace
