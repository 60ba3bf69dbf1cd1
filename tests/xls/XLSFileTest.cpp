/*
 * Drives the TXLSFile facade from end to end: build a workbook in memory, save it to a file or
 * stream, open the result in a second facade and compare. FillMediaPlan supplies shared data, and
 * ExpectSameCells looks up each written cell in the workbook read back. RecordsOf goes below the
 * facade and lists raw record numbers, which shows whether formats were doubled or the stream was
 * encrypted. Other tests pin down what survives a failed open or save. Facades share one
 * process-wide code page and list separator, so the order of creating and setting them matters.
 */
#include "XlsTestUtil.h"

#include "xls/BiffStream.h"
#include "xls/CFile.h"
#include "xls/XLSFile.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <vector>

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
  // Each facade remembers the page it was given, while conversion uses the last one set by
  // anybody. So a still reports 866 although text is now converted with 1251.
  EXPECT_EQ(a.CodePage(), 866);
  a.SetListSeparator(',');
  EXPECT_EQ(GetXLSListSeparator(), ',');
  // A facade created later decides again.
  TXLSFile c;
  // Making c wrote the locale's values over the comma that a had set, so merely creating a facade
  // changes how the existing ones convert.
  EXPECT_EQ(GetXLSCodePage(), 1251);
  EXPECT_EQ(GetXLSListSeparator(), ';');
}

TEST_F(FacadeTest, ANullStreamReadsNothing) {
  TXLSFile f;
  f.Workbook().Sheets().Item(0).Cells().Cell(0, 0)->SetValue(std::int64_t{5});
  f.OpenStream(nullptr);
  f.OpenProtectedStream(nullptr, u"x");
  EXPECT_FALSE(f.DataFromFile());
  // A null stream must return before the workbook is cleared: the one cell set above is still
  // there.
  EXPECT_EQ(f.Workbook().Sheets().Item(0).Cells().Count(), 1);
}

TEST_F(FacadeTest, ClearLeavesNoSheets) {
  TXLSFile f;
  f.Clear();
  EXPECT_EQ(f.Workbook().Sheets().Count(), 0);
  EXPECT_FALSE(f.DataFromFile());
}

// Record numbers of a saved workbook's stream, in order (a plain file only).
std::vector<int> RecordsOf(const std::vector<std::uint8_t>& bytes) {
  std::vector<int> recs;
  // doc has to stay alive until the loop below ends, since wb is a plain pointer obtained from its
  // root storage.
  auto doc = TCFile::CreateFromBytes(bytes.data(), bytes.size());
  TCFileStream* wb = doc->Root()->FindStream("Workbook");
  // Without a Workbook stream the list stays empty, so CountOf gives 0 for any record number.
  if (!wb)
    return recs;
  TBIFFStream b(wb);
  b.Reset();
  while (b.ReadBIFFRecord())
    recs.push_back(b.BIFFRecord().RecNum);
  return recs;
}

int CountOf(const std::vector<int>& recs, int recNum) {
  return static_cast<int>(std::count(recs.begin(), recs.end(), recNum));
}

constexpr int kRecXF = 0x00E0;
// FILEPASS marks an encrypted stream. The record itself is stored in the clear, so it can be
// counted without the password.
constexpr int kRecFilePass = 0x002F;

std::vector<std::uint8_t> SavedBytes(TXLSFile& f) {
  std::ostringstream out;
  f.SaveToStream(out);
  const std::string s = out.str();
  // The string serves only as a byte buffer; chars from 0x80 up become the same byte values in the
  // unsigned vector.
  return {s.begin(), s.end()};
}

// Looks a cell up for reading, where the tests use Cell to make and fill one. Callers that are
// unsure the cell exists must check for null, as ExpectSameCells does.
TCell* Stored(TXLSFile& f, int sheet, int row, int col) {
  return f.Workbook().Sheets().Item(sheet).Cells().StoredCell(row, col);
}

// A cell may hold its text as UTF-16 or as ANSI bytes; both are brought to UTF-16 so that they can
// be compared. Any other kind gives a marker text, so a wrong kind shows up as a readable mismatch
// and not as an exception.
WideString TextOf(const TXLSValue& v) {
  if (const auto* w = std::get_if<std::u16string>(&v))
    return *w;
  if (const auto* s = std::get_if<std::string>(&v))
    return AnsiToWide(*s);
  return u"<not text>";
}

// Every stored cell of every sheet reads back with the same kind of value
// (text, number, date, Boolean) and the same value; all but dates also with
// the same display text (a workbook read from a file shows the built-in date
// format by its stored text, one built in memory by the locale's pattern).
void ExpectSameCells(TXLSFile& written, TXLSFile& read) {
  TSheets& a = written.Workbook().Sheets();
  TSheets& b = read.Workbook().Sheets();
  // A failed ASSERT leaves only this function; the test that called it runs on.
  ASSERT_EQ(a.Count(), b.Count());
  for (int s = 0; s < a.Count(); ++s) {
    EXPECT_EQ(a.Item(s).Name(), b.Item(s).Name());
    TCells& ca = a.Item(s).Cells();
    // Equal counts, together with finding every written cell below, also rule out extra cells in
    // the workbook read back.
    ASSERT_EQ(ca.Count(), b.Item(s).Cells().Count()) << "sheet " << s;
    for (int i = 0; i < ca.Count(); ++i) {
      const TCell* x = ca.StoredItem(i);
      const TCell* y = Stored(read, s, x->Row(), x->Col());
      ASSERT_NE(y, nullptr) << x->Row() << "," << x->Col();
      const TXLSValue& vx = x->Value();
      // Format numbers up to 163 belong to the built-ins. A date under format 14 therefore skips
      // the text check, while one under an added format such as 164 is held to it.
      if (!std::holds_alternative<TXLSDate>(vx) || written.Workbook().FormatStrings().GetFormat(x->FormatStringIndex()).ifmt > 163)
        EXPECT_EQ(WideToUtf8(x->ValueAsString()), WideToUtf8(y->ValueAsString())) << x->Row() << "," << x->Col();
      // The written kind chooses the check. Whole numbers come back as floating point, so an int64
      // of 5 must return as the double 5.0. Dates may differ by 1e-9 of a day, which is under a
      // tenth of a millisecond. If the kind read is another one, std::get throws and the test
      // fails.
      const TXLSValue& vy = y->Value();
      if (std::holds_alternative<std::u16string>(vx) || std::holds_alternative<std::string>(vx))
        EXPECT_EQ(TextOf(vx), TextOf(vy));
      else if (const auto* d = std::get_if<TXLSDate>(&vx))
        EXPECT_NEAR(d->Value, std::get<TXLSDate>(vy).Value, 1e-9);
      else if (const auto* n = std::get_if<std::int64_t>(&vx))
        EXPECT_EQ(static_cast<double>(*n), std::get<double>(vy));
      else if (const auto* n = std::get_if<double>(&vx))
        EXPECT_EQ(*n, std::get<double>(vy));
      else
        EXPECT_EQ(vx, vy);
    }
  }
}

class FacadeFileTest : public FacadeTest {
protected:
  // The test framework builds a new fixture for each test, so each has a folder object of its own
  // and can reuse file names such as plan.xls.
  xlstest::TempDir dir;
};

// A media plan as stations receive them: a header row, then one row per
// spot with its day, air time, title and count.
void FillMediaPlan(TXLSFile& f) {
  TWorkbook& wb = f.Workbook();
  TCells& cells = wb.Sheets().Item(0).Cells();
  wb.Sheets().Item(0).SetName(u"Медиаплан");
  // This is a position in the format list, not the format number kept in the file;
  // SetFormatStringIndex expects the position.
  const int timeFormat = wb.FormatStrings().AddOrFindFormat(u"hh:mm");
  const char16_t* header[] = {u"Дата", u"Время", u"Ролик", u"Выходов"};
  for (int c = 0; c < 4; ++c)
    cells.Cell(0, c)->SetValue(std::u16string(header[c]));
  for (int r = 1; r <= 40; ++r) {
    // The days run from 45352 to 45358 and repeat. Row 1 gets 45353, which the round-trip test
    // looks for.
    cells.Cell(r, 0)->SetValue(TXLSDate{45352.0 + r % 7});
    cells.Cell(r, 1)->SetFormatStringIndex(timeFormat);
    // Minutes since midnight over the 1440 of a day. Row 4 gives (420 + 60) / 1440, a third of a
    // day or 08:00; row 40 ends at 17:00, so the value stays below 1 and carries no date.
    cells.Cell(r, 1)->SetValue(TXLSDate{(7 * 60 + 15 * r) / 1440.0});
    cells.Cell(r, 2)->SetValue(std::u16string(u"Реклама «Ромашка» №") + Utf8ToWide(std::to_string(r)));
    // Counts run from 1 to 5; row 4 gets 4 % 5 + 1 = 5.
    cells.Cell(r, 3)->SetValue(std::int64_t{r % 5 + 1});
  }
  // A second sheet makes the comparison cover more than the sheet every new workbook has.
  wb.Sheets().Add(u"Итого").Cells().Cell(0, 0)->SetValue(std::u16string(u"Всего выходов"));
}

TEST_F(FacadeFileTest, MediaPlanRoundTrip) {
  TXLSFile written;
  FillMediaPlan(written);
  written.SaveAs(dir.File("plan.xls"));
  TXLSFile read;
  read.OpenFile(dir.File("plan.xls"));
  EXPECT_TRUE(read.DataFromFile());
  EXPECT_EQ(read.Workbook().Sheets().Item(0).Name(), u"Медиаплан");
  ExpectSameCells(written, read);
  // What the import reads: text, a date, a time, a number.
  EXPECT_EQ(TextOf(Stored(read, 0, 0, 2)->Value()), u"Ролик");
  EXPECT_EQ(std::get<TXLSDate>(Stored(read, 0, 1, 0)->Value()).Value, 45353.0);
  EXPECT_EQ(WideToUtf8(Stored(read, 0, 4, 1)->ValueAsString()), "08:00");
  EXPECT_TRUE(std::holds_alternative<TXLSDate>(Stored(read, 0, 4, 1)->Value()));
  EXPECT_EQ(std::get<double>(Stored(read, 0, 4, 3)->Value()), 5.0);
  EXPECT_EQ(TextOf(Stored(read, 0, 40, 2)->Value()), u"Реклама «Ромашка» №40");
}

// The air log report: column titles in row 0, text below.
TEST_F(FacadeFileTest, AirLogReportRoundTrip) {
  TXLSFile written;
  TCells& cells = written.Workbook().Sheets().Item(0).Cells();
  const char16_t* titles[] = {u"Время", u"Исполнитель", u"Название", u"Длительность"};
  for (int c = 0; c < 4; ++c)
    cells.Cell(0, c)->SetValue(std::u16string(titles[c]));
  for (int r = 1; r <= 300; ++r) {
    // Times are written as text here, not as dates: row 1 holds 6:11 and row 300 holds 11:10. They
    // must come back as text.
    cells.Cell(r, 0)->SetValue(Utf8ToWide(std::to_string(6 + r / 60) + ":" + std::to_string(10 + r % 50)));
    cells.Cell(r, 1)->SetValue(std::u16string(u"Исполнитель ") + Utf8ToWide(std::to_string(r % 17)));
    // Two rows in three carry quotes, an ampersand, angle brackets and Cyrillic letters. Row 2 is
    // one of them and is the cell the outside reader prints.
    cells.Cell(r, 2)->SetValue(std::u16string(r % 3 ? u"Песня \"Ёлка\" & <друзья>" : u"Jingle"));
    cells.Cell(r, 3)->SetValue(std::u16string(u"03:2") + Utf8ToWide(std::to_string(r % 10)));
  }
  const std::string path = dir.File("air_report_2024-03-08.xls");
  written.SaveAs(path);
  TXLSFile read;
  read.OpenFile(path);
  ExpectSameCells(written, read);
  EXPECT_EQ(TextOf(Stored(read, 0, 0, 3)->Value()), u"Длительность");
  // A mistake made alike in writing and reading would cancel out in ExpectSameCells, so a separate
  // reader looks at the file too where it is installed. It must see 301 rows, the titles plus 300.
  if (xlstest::HavePython("xlrd")) {
    int status = 0;
    const std::string out = xlstest::RunCommand(
        "/usr/bin/python3 -c 'import sys, xlrd; s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0); "
        "print(s.nrows, s.ncols, s.cell_value(0, 1), s.cell_value(2, 2), sep=\"|\")' " + path, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "301|4|Исполнитель|Песня \"Ёлка\" & <друзья>\n");
  }
}

TEST_F(FacadeFileTest, OpenThenSaveAddsNoSecondSetOfBuiltInFormats) {
  TXLSFile built;
  built.Workbook().Sheets().Item(0).Cells().Cell(0, 0)->SetFontBold(true);
  built.Workbook().Sheets().Item(0).Cells().Cell(0, 0)->SetValue(std::u16string(u"x"));
  const auto first = SavedBytes(built);
  // The count from the first save is the yardstick: a second save that wrote the built-in formats
  // again would exceed it.
  const int xfs = CountOf(RecordsOf(first), kRecXF);
  EXPECT_GE(xfs, 21);
  std::istringstream in(std::string(first.begin(), first.end()));
  TXLSFile opened;
  opened.OpenStream(&in);
  ASSERT_TRUE(opened.DataFromFile());
  opened.SaveAs(dir.File("again.xls"));
  // The built-in formats are in the file already; none are added again.
  const int again = CountOf(RecordsOf(xlstest::ReadFileBytes(dir.File("again.xls"))), kRecXF);
  EXPECT_EQ(again, xfs);
  TXLSFile reopened;
  reopened.OpenFile(dir.File("again.xls"));
  EXPECT_TRUE(Stored(reopened, 0, 0, 0)->FontBold());
  EXPECT_EQ(TextOf(Stored(reopened, 0, 0, 0)->Value()), u"x");
}

TEST_F(FacadeFileTest, AnEmptyPasswordIsNone) {
  TXLSFile f;
  f.Workbook().Sheets().Item(0).Cells().Cell(0, 0)->SetValue(std::u16string(u"открыто"));
  const std::string path = dir.File("plain.xls");
  f.SaveAsProtected(path, u"");
  const auto fileBytes = xlstest::ReadFileBytes(path);
  EXPECT_EQ(CountOf(RecordsOf(fileBytes), kRecFilePass), 0);
  std::ostringstream out;
  f.SaveToStreamProtected(out, u"");
  const std::string streamBytes = out.str();
  // Saving to a file and saving to a stream are separate calls, so each is checked for the record.
  EXPECT_EQ(CountOf(RecordsOf({streamBytes.begin(), streamBytes.end()}), kRecFilePass), 0);

  TXLSFile byFile;
  byFile.OpenProtectedFile(path, u"");
  EXPECT_EQ(TextOf(Stored(byFile, 0, 0, 0)->Value()), u"открыто");
  std::istringstream in(streamBytes);
  TXLSFile byStream;
  byStream.OpenProtectedStream(&in, u"");
  EXPECT_EQ(TextOf(Stored(byStream, 0, 0, 0)->Value()), u"открыто");
}

TEST_F(FacadeFileTest, APasswordEncryptsAndIsNeededToOpen) {
  TXLSFile f;
  FillMediaPlan(f);
  const std::string path = dir.File("locked.xls");
  f.SaveAsProtected(path, u"пароль");
  EXPECT_EQ(CountOf(RecordsOf(xlstest::ReadFileBytes(path)), kRecFilePass), 1);
  TXLSFile without;
  EXPECT_ANY_THROW(without.OpenFile(path));
  // A refused open must not leave the facade claiming that its data came from a file.
  EXPECT_FALSE(without.DataFromFile());
  TXLSFile with;
  with.OpenProtectedFile(path, u"пароль");
  EXPECT_TRUE(with.DataFromFile());
  ExpectSameCells(f, with);

  // Saves the same workbook a second time, so the first encrypted save must have left its cells
  // intact.
  std::ostringstream out;
  f.SaveToStreamProtected(out, u"пароль");
  std::istringstream in(out.str());
  TXLSFile byStream;
  byStream.OpenProtectedStream(&in, u"пароль");
  ExpectSameCells(f, byStream);
}

TEST_F(FacadeFileTest, FilesThatAreNoWorkbookAreRefused) {
  TXLSFile f;
  f.Workbook().Sheets().Item(0).Cells().Cell(0, 0)->SetValue(std::int64_t{1});
  EXPECT_THROW(f.OpenFile(dir.File("missing.xls")), ECFileError);
  EXPECT_FALSE(f.DataFromFile());
  xlstest::WriteFileBytes(dir.File("text.xls"), {'n', 'o', 't', ' ', 'x', 'l', 's'});
  EXPECT_THROW(f.OpenFile(dir.File("text.xls")), ECFileError);
  {
    TCFile doc(cfCreateNew, dir.File("other.cfb"));
    // Excel 5.0 and 95 use the stream name Book. The container is therefore valid, and the refusal
    // must come from the search for Workbook.
    doc.Root()->AddNewStream("Book")->WriteByte(1);
  }
  // Written out as try and catch because the code and the message are checked too; ADD_FAILURE
  // covers the case where nothing is thrown.
  try {
    f.OpenFile(dir.File("other.cfb"));
    ADD_FAILURE() << "a document without a workbook stream opened";
  } catch (const EXLSError& e) {
    EXPECT_EQ(e.ErrorCode(), EXLS_STREAMNOTFOUND);
    EXPECT_NE(std::string(e.what()).find("Workbook"), std::string::npos);
  }
  EXPECT_FALSE(f.DataFromFile());
}

TEST_F(FacadeFileTest, AFailedSaveKeepsTheOldFile) {
  TXLSFile good;
  FillMediaPlan(good);
  const std::string path = dir.File("plan.xls");
  good.SaveAs(path);
  const auto before = xlstest::ReadFileBytes(path);
  TXLSFile empty;
  empty.Clear();
  // A workbook without sheets cannot be saved. The byte comparison below shows that the attempt
  // neither emptied nor replaced the earlier file.
  EXPECT_ANY_THROW(empty.SaveAs(path));
  EXPECT_EQ(xlstest::ReadFileBytes(path), before);
  EXPECT_ANY_THROW(good.SaveAs(dir.File("no/such/folder/plan.xls")));
}

} // namespace
