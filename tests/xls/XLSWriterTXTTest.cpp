/*
 * Checks the text export of a sheet area as CSV and as tab-separated lines. The fixture fills
 * cells of a workbook's first sheet, and text() writes a chosen area into a string to compare byte
 * for byte. In CSV each value stands in quotes, numbers and empty cells too; in tab form values
 * stand bare, and in both each row ends with CRLF. Further tests read a file back with Python's
 * csv module, provoke a failed save and go through the sheet's own export calls.
 */
#include "XlsTestUtil.h"

#include "xls/XLSWorkbook.h"
#include "xls/XLSWriterTXT.h"

#include <filesystem>
#include <sstream>
#include <system_error>

using xlstest::ContextTest;

namespace {

class TextExportTest : public ContextTest {
protected:
  TWorkbook wb{1};
  TSheet& sheet() { return wb.Sheets().Item(0); }
  TCells& cells() { return sheet().Cells(); }

  // Bounds are inclusive and counted from 0, rows first: 0, 1, 0, 1 is the area A1:B2. Columns
  // must fit 8 bits, so 255 is the largest.
  std::string text(TTXTFileType type, int rowFrom, int rowTo, int colFrom, int colTo) {
    std::ostringstream out;
    TXLSWriterTXT(sheet()).SaveToStream(
        out, type,
        TRangeRect{static_cast<std::uint16_t>(rowFrom), static_cast<std::uint16_t>(rowTo),
                   static_cast<std::uint8_t>(colFrom), static_cast<std::uint8_t>(colTo), 0});
    return out.str();
  }
  void fillTwoByTwo() {
    cells().Cell(0, 0)->SetValue(std::int64_t{1});
    cells().Cell(0, 1)->SetValue(std::u16string(u"a"));
    cells().Cell(1, 0)->SetValue(std::u16string(u"b"));
    cells().Cell(1, 1)->SetValue(std::u16string(u"c"));
  }
};

TEST_F(TextExportTest, TwoByTwoArea) {
  fillTwoByTwo();
  EXPECT_EQ(text(txtCSV, 0, 1, 0, 1), "\"1\",\"a\"\r\n\"b\",\"c\"\r\n");
  EXPECT_EQ(text(txtTab, 0, 1, 0, 1), "1\ta\r\nb\tc\r\n");
}

TEST_F(TextExportTest, EmptyCellsKeepTheSeparators) {
  cells().Cell(1, 2)->SetValue(std::u16string(u"x"));
  // Row 0 is empty throughout, yet it still gets a line with both of its separators.
  EXPECT_EQ(text(txtCSV, 0, 1, 0, 2), "\"\",\"\",\"\"\r\n\"\",\"\",\"x\"\r\n");
  EXPECT_EQ(text(txtTab, 0, 1, 0, 2), "\t\t\r\n\t\tx\r\n");
}

TEST_F(TextExportTest, QuotesInsideACsvValueAreDoubled) {
  cells().Cell(0, 0)->SetValue(std::u16string(u"say \"hi\", go"));
  EXPECT_EQ(text(txtCSV, 0, 0, 0, 0), "\"say \"\"hi\"\", go\"\r\n");
  EXPECT_EQ(text(txtTab, 0, 0, 0, 0), "say \"hi\", go\r\n");
}

// An independent CSV reader gets back every value whole.
TEST_F(TextExportTest, ACsvReaderReadsBackTheValues) {
  if (!xlstest::HavePython("csv"))
    GTEST_SKIP() << "no /usr/bin/python3";
  cells().Cell(0, 0)->SetValue(std::u16string(u"say \"hi\", go"));
  cells().Cell(0, 1)->SetValue(std::u16string(u"\"\""));
  cells().Cell(1, 0)->SetValue(std::u16string(u"Реклама; \"Ромашка\""));
  cells().Cell(1, 1)->SetValue(std::int64_t{42});
  xlstest::TempDir dir;
  TXLSWriterTXT(sheet()).Save(dir.File("t.csv"), txtCSV, TRangeRect{0, 1, 0, 1, 0});
  int status = 0;
  // The empty newline argument hands the CRLFs to the csv module untouched, and the file is
  // decoded as cp1251, the code page of the export. The values of a row are then joined with | and
  // printed.
  const std::string out = xlstest::RunCommand(
      "/usr/bin/python3 -c 'import csv, sys\n"
      "for row in csv.reader(open(sys.argv[1], encoding=\"cp1251\", newline=\"\")): print(\"|\".join(row))' " +
          dir.File("t.csv"),
      status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "say \"hi\", go|\"\"\nРеклама; \"Ромашка\"|42\n");
}

TEST_F(TextExportTest, ValuesInTheirDisplayFormAndCodePage) {
  const struct {
    TXLSValue value;
    int ifmt; // built-in number format, -1 for none
    const char* written;
  } cases[] = {
      {TXLSDate{45359}, -1, "08.03.2024"}, // a date picks the date format by itself
      {TXLSDate{45359.6041666667}, 22, "08.03.2024 14:30"},
      {1.5, 2, "1,50"},
      {true, -1, "TRUE"},
      {std::u16string(u"Реклама"), -1, "\xD0\xE5\xEA\xEB\xE0\xEC\xE0"},
  };
  // The fraction .6041666667 of a day is 14.5 hours, hence 14:30 in the second case.
  for (const auto& k : cases) {
    cells().Cell(0, 0)->Clear();
    // The format is set before the value, so the date and time case also shows that setting a date
    // does not replace a format already chosen.
    if (k.ifmt >= 0)
      cells().Cell(0, 0)->SetFormatStringIndex(wb.FormatStrings().GetIndexByIfmt(k.ifmt));
    cells().Cell(0, 0)->SetValue(k.value);
    EXPECT_EQ(text(txtTab, 0, 0, 0, 0), std::string(k.written) + "\r\n") << k.written;
  }
}

TEST_F(TextExportTest, LastColumnOfTheSheet) {
  cells().Cell(0, 255)->SetValue(std::u16string(u"z"));
  // 256 columns need 255 separators. A column counter of 8 bits could never get past 255, so this
  // area also checks that the loop ends.
  const std::string line = text(txtCSV, 0, 0, 0, 255);
  EXPECT_EQ(std::count(line.begin(), line.end(), ','), 255);
  EXPECT_EQ(line.substr(line.size() - 5), "\"z\"\r\n");
}

TEST_F(TextExportTest, RowsBackwardsWriteNothing) {
  fillTwoByTwo();
  EXPECT_EQ(text(txtCSV, 1, 0, 0, 1), "");
}

TEST_F(TextExportTest, SaveWritesAFileAndRefusesAMissingFolder) {
  xlstest::TempDir dir;
  fillTwoByTwo();
  const TRangeRect rect{0, 1, 0, 1, 0};
  TXLSWriterTXT writer(sheet());
  writer.Save(dir.File("out.csv"), txtCSV, rect);
  const auto bytes = xlstest::ReadFileBytes(dir.File("out.csv"));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "\"1\",\"a\"\r\n\"b\",\"c\"\r\n");
  const std::string missing = dir.File("no/such/folder.csv");
  // The parent folders do not exist, and the save reports that instead of creating them.
  EXPECT_THROW(writer.Save(missing, txtTab, rect), std::system_error);
  EXPECT_FALSE(std::filesystem::exists(missing));
}

} // namespace

namespace {

// The sheet's own export calls: the used area by default, nothing for a
// sheet without cells.
TEST_F(TextExportTest, SheetExportsItsUsedArea) {
  std::ostringstream empty;
  sheet().SaveToStreamAsTXT(empty, txtCSV);
  sheet().SaveToStreamAsHTML(empty);
  EXPECT_EQ(empty.str(), "");

  cells().Cell(2, 1)->SetValue(std::u16string(u"x"));
  cells().Cell(3, 2)->SetValue(std::u16string(u"<y>"));
  // The used area starts at the first filled row and column, not at A1. Here it is B3:C4, so the
  // output is two rows of two values.
  std::ostringstream tab;
  sheet().SaveToStreamAsTXT(tab, txtTab);
  EXPECT_EQ(tab.str(), "x\t\r\n\t<y>\r\n");
  std::ostringstream html;
  sheet().SaveToStreamAsHTML(html);
  EXPECT_NE(html.str().find("&lt;y&gt;"), std::string::npos);
  std::ostringstream rect;
  sheet().SaveRectToStreamAsTXT(rect, TRangeRect{3, 3, 2, 2, 0}, txtCSV);
  EXPECT_EQ(rect.str(), "\"<y>\"\r\n");
}

} // namespace
