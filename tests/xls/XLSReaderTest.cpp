// Files written by other programs, read through the facade.
#include "XlsTestUtil.h"

#include "xls/CFile.h"
#include "xls/XLSFile.h"
#include "xls/XLSImage.h"
#include "xls/XLSProtect.h"
#include "xls/XLSReader.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

using xlstest::Fixture;

class XLSReaderFileTest : public xlstest::ContextTest {};

// Gives an empty string when the cell was not stored, so a cell lost in reading shows up as a
// failed comparison with the expected text instead of a null dereference.
WideString text(TSheet& s, int row, int col) {
  TCell* c = s.Cells().StoredCell(row, col);
  return c ? c->ValueAsString() : WideString();
}

// Returns a reference, so the fallback for a cell that is not stored has to be static: a local
// would be gone by the time the caller compares it. Both helpers take zero-based row and column,
// so B3 is (2, 1).
const TXLSValue& value(TSheet& s, int row, int col) {
  static const TXLSValue none;
  TCell* c = s.Cells().StoredCell(row, col);
  return c ? c->Value() : none;
}

// Days since 1899-12-30 of a calendar date and a time of day.
double day(int y, int m, int d, int hh = 0, int mm = 0) {
  // Counts days in the proleptic Gregorian calendar. January and February are counted with the
  // year before, which puts the leap day at the end of the counted year, so the month formula
  // needs no leap-year case: March 1 gives doy 0.
  auto civil = [](int y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years, and 719468 moves day 0 to 1970-01-01. That second
    // constant cancels out in the subtraction below.
    return era * 146097 + static_cast<int>(doe) - 719468;
  };
  // 2024-03-08 14:30 gives 45359 for the date plus 870 / 1440 for the time, about 45359.6042.
  return civil(y, m, d) - civil(1899, 12, 30) + (hh * 60 + mm) / 1440.0;
}

// The type is checked first because std::get would throw on a plain number; on a mismatch the
// index of the type actually held is printed. ASSERT leaves only this helper, so the calling test
// goes on with its next check. The tolerance of 1e-6 day is just under a tenth of a second.
void expectDate(const TXLSValue& v, double expected) {
  ASSERT_TRUE(std::holds_alternative<TXLSDate>(v)) << v.index();
  EXPECT_NEAR(std::get<TXLSDate>(v).Value, expected, 1e-6);
}

TEST_F(XLSReaderFileTest, XlwtSmallWorkbook) {
  TXLSFile f;
  f.OpenFile(Fixture("xlwt_small.xls"));
  EXPECT_TRUE(f.DataFromFile());
  EXPECT_TRUE(f.ReadNotes().empty());
  TWorkbook& wb = f.Workbook();
  ASSERT_EQ(wb.Sheets().Count(), 2);
  TSheet& s = wb.Sheets().Item(0);
  EXPECT_EQ(s.Name(), u"Эфир");
  EXPECT_EQ(wb.Sheets().Item(1).Name(), u"Second");
  EXPECT_EQ(text(s, 0, 0), u"Реклама");
  EXPECT_EQ(value(s, 0, 1), TXLSValue(42.0));
  // Text that the reader hands over as a narrow std::string is a different alternative from UTF-16
  // text, so this comparison checks the stored type as well as the characters. The text helper
  // would hide the difference.
  EXPECT_EQ(value(s, 1, 0), TXLSValue(std::string("plain")));
  EXPECT_EQ(value(s, 1, 1), TXLSValue(3.25));
  expectDate(value(s, 2, 0), day(2024, 3, 8, 14, 30));
  EXPECT_TRUE(s.IsProtected());
  // The sheet keeps only a hash of the password, so the check hashes the known password and
  // compares the results.
  EXPECT_EQ(s.ProtectPasswordHash(), XLSProtectionHash("zorvane"));
  EXPECT_EQ(text(wb.Sheets().Item(1), 0, 0), u"x");
}

TEST_F(XLSReaderFileTest, LibreOfficeSmallWorkbook) {
  TXLSFile f;
  f.OpenFile(Fixture("lo_small.xls"));
  TSheet& s = f.Workbook().Sheets().Item(0);
  EXPECT_EQ(s.Name(), u"plan");
  EXPECT_EQ(text(s, 0, 0), u"Время");
  EXPECT_EQ(text(s, 0, 1), u"Ролик");
  expectDate(value(s, 1, 0), 1 + 10.0 / 24); // a time of day: the file's day 0 is 1899-12-31
  EXPECT_EQ(text(s, 1, 1), u"Реклама 1");
  EXPECT_EQ(text(s, 2, 1), u"Jingle");
}

TEST_F(XLSReaderFileTest, EncryptedWorkbookNeedsItsPassword) {
  TXLSFile f;
  f.OpenProtectedFile(Fixture("lo_encrypted.xls"), u"secret");
  TSheet& s = f.Workbook().Sheets().Item(0);
  EXPECT_EQ(text(s, 0, 1), u"Ролик");
  EXPECT_EQ(text(s, 2, 1), u"Jingle");

  TXLSFile g;
  // FAIL returns from the test, so each unwanted outcome ends it there. Handlers are tried in
  // order, which is why the library's own exception is named before std::exception: the password
  // message must arrive as something other than EXLSError.
  try {
    g.OpenProtectedFile(Fixture("lo_encrypted.xls"), u"wrong");
    FAIL() << "opened with a wrong password";
  } catch (const EXLSError&) {
    FAIL() << "library error instead of the password message";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Error: file is protected, and password is invalid!");
  }
  // A refused open must not leave the object claiming that its data came from a file.
  EXPECT_FALSE(g.DataFromFile());
  EXPECT_EQ(TXLSReader::GetFileProtectionMethod(Fixture("lo_encrypted.xls")), 10);
  EXPECT_EQ(TXLSReader::GetFileProtectionMethod(Fixture("lo_small.xls")), 0);
}

class XLSReaderToolFilesTest : public xlstest::ContextTest {};

// python3-xlwt: several sheets, merged title, dates, times, a formula, page
// setup, and a shared-string table that goes on in CONTINUE records.
TEST_F(XLSReaderToolFilesTest, XlwtMediaPlan) {
  TXLSFile f;
  f.OpenFile(Fixture("xlwt_book.xls"));
  EXPECT_TRUE(f.ReadNotes().empty());
  TWorkbook& wb = f.Workbook();
  ASSERT_EQ(wb.Sheets().Count(), 3);
  TSheet& s = wb.Sheets().Item(0);
  EXPECT_EQ(s.Name(), u"Медиаплан");
  EXPECT_TRUE(s.Visible());
  EXPECT_EQ(wb.Sheets().Item(1).Name(), u"Hidden");
  EXPECT_FALSE(wb.Sheets().Item(1).Visible());
  // Hidden and very hidden are told apart: the second sheet is not visible but also not very
  // hidden, while the third is very hidden.
  EXPECT_FALSE(wb.Sheets().Item(1).VeryHidden());
  EXPECT_TRUE(wb.Sheets().Item(2).VeryHidden());
  EXPECT_EQ(text(wb.Sheets().Item(1), 0, 0), u"скрыто");
  EXPECT_EQ(s.Cells().StoredCell(0, 0)->Value(), TXLSValue(std::u16string(u"Медиаплан на март")));
  TRangeRect merged;
  // The query uses the last cell of the merged title, not its first, so it passes only if the
  // whole rectangle was read. The fields of a TRangeRect are first row, last row, first column,
  // last column and flags, which makes this one A1:D1.
  ASSERT_TRUE(s.FindMergedRectContainingCellCoord(0, 3, merged));
  EXPECT_EQ(merged, (TRangeRect{0, 0, 0, 3, 0}));
  EXPECT_TRUE(s.Cells().StoredCell(0, 0)->FontBold());

  // Every title, wherever the table was cut.
  static const char16_t* words[] = {u"Реклама", u"Джингл", u"Анонс", u"Новости",
                                    u"Погода",  u"Спонсор", u"Промо", u"Отбивка"};
  // The 250 data rows start at row 2, below the title and the header. Checking each one matters
  // because a string broken at a record boundary can be damaged while its neighbours stay intact.
  for (int i = 0; i < 250; ++i) {
    const int r = 2 + i;
    std::u16string title;
    // Every fiftieth title is plain ASCII and must come back as a narrow string; the others hold
    // Cyrillic and must come back as UTF-16. Mixing them makes the reader switch between the two
    // encodings inside one table.
    if (i % 50 == 0) {
      const std::string t = "Plain title " + std::to_string(i);
      title.assign(t.begin(), t.end());
      EXPECT_EQ(s.Cells().StoredCell(r, 2)->Value(), TXLSValue(t)) << i;
    } else {
      char num[8];
      std::snprintf(num, sizeof num, "%03d", i);
      // For i = 9 the word is the second one, since 9 % 8 is 1, and the number is padded to 009.
      title = std::u16string(words[i % 8]) + u" №" + std::u16string(num, num + 3) + u" «Утро» — ролик для эфира";
      EXPECT_EQ(s.Cells().StoredCell(r, 2)->Value(), TXLSValue(title)) << i;
    }
    expectDate(value(s, r, 0), day(2024, 3, 1 + i % 28));
    // For i = 1 the time is 7 hours and 7 minutes, 427 / 1440 of a day, on top of the whole day 1
    // that a bare time carries here. The same cell is checked below in its displayed form, 07:07.
    expectDate(value(s, r, 1), 1 + ((6 + i % 18) * 60 + (i * 7) % 60) / 1440.0);
    EXPECT_EQ(value(s, r, 3), TXLSValue(static_cast<double>(i % 9 + 1))) << i;
  }
  EXPECT_EQ(text(s, 3, 0), u"02.03.2024");
  EXPECT_EQ(text(s, 3, 1), u"07:07");
  // The total stands at zero-based row 252, right after the last data row 251, which is row 252 in
  // the formula's one-based numbering.
  EXPECT_EQ(s.Cells().StoredCell(252, 3)->Formula(), "SUM(D3:D252)");

  EXPECT_EQ(s.WindowOptions.FreezePoint.Row, 2);
  // The file holds column widths in 1/256 of a character, so a width of 40 characters is stored as
  // 40 * 256. The expected value goes through the library's own conversion rather than being taken
  // as exactly 40.
  EXPECT_NEAR(s.Columns().StoredColumn(2)->Width(), FileWidthToCharacters(40 * 256), 1e-9);
  const TPageSetup& ps = s.PageSetup();
  // The header comes back split into its left, middle and right parts, while field codes such as
  // &P and &D stay in the text unexpanded.
  EXPECT_EQ(ps.HeaderTextLeft, u"Air log");
  EXPECT_EQ(ps.HeaderText, u"Plan");
  EXPECT_EQ(ps.HeaderTextRight, u"Page &P");
  EXPECT_EQ(ps.FooterText, u"Printed &D");
  EXPECT_EQ(ps.Orientation, xlLandscape);
  EXPECT_EQ(ps.PaperSize, xlPaperA4);
  EXPECT_DOUBLE_EQ(ps.LeftMargin, 0.5);
  EXPECT_DOUBLE_EQ(ps.TopMargin, 0.75);
  EXPECT_TRUE(ps.PrintGrid);
}

// LibreOffice: a media plan with formulas (cached numbers and text), dates,
// a hidden sheet, a comment and a picture.
TEST_F(XLSReaderToolFilesTest, LibreOfficeMediaPlan) {
  TXLSFile f;
  f.OpenFile(Fixture("lo_mediaplan.xls"));
  EXPECT_TRUE(f.ReadNotes().empty());
  TWorkbook& wb = f.Workbook();
  ASSERT_EQ(wb.Sheets().Count(), 2);
  TSheet& s = wb.Sheets().Item(0);
  EXPECT_EQ(s.Name(), u"План");
  EXPECT_EQ(wb.Sheets().Item(1).Name(), u"Архив");
  EXPECT_FALSE(wb.Sheets().Item(1).Visible());
  TRangeRect merged;
  ASSERT_TRUE(s.FindMergedRectContainingCellCoord(0, 2, merged));
  EXPECT_EQ(merged, (TRangeRect{0, 0, 0, 3, 0}));

  const char16_t* header[] = {u"Время", u"Ролик", u"Выходов", u"Длительность"};
  for (int c = 0; c < 4; ++c)
    EXPECT_EQ(text(s, 1, c), header[c]);
  struct Row {
    const char16_t* Time;
    const char16_t* Title;
    double Count, Seconds;
  };
  const Row rows[] = {{u"06:00", u"Реклама «Сказка»", 3, 30},
                      {u"06:30", u"Джингл станции", 5, 7},
                      {u"07:15", u"Новости", 1, 120},
                      {u"08:45", u"Weather", 2, 45}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(text(s, 2 + i, 0), rows[i].Time);
    EXPECT_EQ(text(s, 2 + i, 1), rows[i].Title);
    EXPECT_EQ(value(s, 2 + i, 2), TXLSValue(rows[i].Count));
    EXPECT_EQ(value(s, 2 + i, 3), TXLSValue(rows[i].Seconds));
  }
  // The first time is tested twice: as the text 06:00 in the loop above and here as the date value
  // beneath it, day 1 plus a quarter.
  expectDate(value(s, 2, 0), 1 + 6 / 24.0);
  // The totals follow from the rows above: 3 + 5 + 1 + 2 = 11 showings, and 3 * 30 + 5 * 7 + 1 *
  // 120 + 2 * 45 = 335 seconds. Value and formula are checked separately because a formula cell
  // carries both.
  EXPECT_EQ(value(s, 6, 2), TXLSValue(11.0));
  EXPECT_EQ(s.Cells().StoredCell(6, 2)->Formula(), "SUM(C3:C6)");
  EXPECT_EQ(value(s, 6, 3), TXLSValue(335.0));
  EXPECT_EQ(s.Cells().StoredCell(6, 3)->Formula(), "SUMPRODUCT(C3:C6;D3:D6)");
  // The cached text joins the title in B3 with the count in C3. Quotation marks around the
  // literals must survive when the formula is turned back into text.
  EXPECT_EQ(value(s, 2, 4), TXLSValue(std::u16string(u"Реклама «Сказка» (3)")));
  EXPECT_EQ(s.Cells().StoredCell(2, 4)->Formula(), "B3&\" (\"&C3&\")\"");
  expectDate(value(s, 2, 5), day(2024, 3, 8));
  // A formula's numeric result has to be recognised as a date just like an entered one: F3 is
  // March 8, so F3+1 is March 9.
  expectDate(value(s, 3, 5), day(2024, 3, 9));
  EXPECT_EQ(s.Cells().StoredCell(3, 5)->Formula(), "F3+1");

  ASSERT_EQ(s.CellComments().Count(), 1);
  TCellComment& note = s.CellComments().Item(0);
  // Row 2, column 1 is cell B3, the first title in the plan.
  EXPECT_EQ(note.Row(), 2);
  EXPECT_EQ(note.Column(), 1);
  EXPECT_EQ(note.Text(), u"Проверить ролик");
  EXPECT_GT(note.WidthPx(), 0);
  ASSERT_EQ(s.Images().Count(), 1);
  TXLSImage& pic = s.Images().Item(0);
  EXPECT_EQ(pic.ImageType(), xlimgPNG);
  EXPECT_GT(pic.StretchToWidthPx(), 0);
  EXPECT_GT(pic.StretchToHeightPx(), 0);

  // Without drawings neither comes in.
  TXLSFile g;
  // The option has to be set before the file is opened, since it steers the reading itself. The
  // same fixture gave one comment and one picture above, so the zero counts below come from the
  // option.
  g.ReaderOptions().ReadDrawings = false;
  g.OpenFile(Fixture("lo_mediaplan.xls"));
  EXPECT_EQ(g.Workbook().Sheets().Item(0).CellComments().Count(), 0);
  EXPECT_EQ(g.Workbook().Sheets().Item(0).Images().Count(), 0);
}

// gnumeric: an air-log report over two sheets, dates with times, sums.
TEST_F(XLSReaderToolFilesTest, GnumericAirLog) {
  TXLSFile f;
  f.OpenFile(Fixture("gnumeric_airlog.xls"));
  TWorkbook& wb = f.Workbook();
  ASSERT_EQ(wb.Sheets().Count(), 2);
  TSheet& s = wb.Sheets().Item(0);
  EXPECT_EQ(s.Name(), u"Эфир");
  EXPECT_EQ(wb.Sheets().Item(1).Name(), u"Сводка");
  EXPECT_EQ(text(s, 0, 0), u"Дата и время");
  expectDate(value(s, 1, 0), day(2024, 3, 8, 6, 0));
  expectDate(value(s, 3, 0), day(2024, 3, 8, 7, 5));
  EXPECT_EQ(text(s, 3, 0), u"2024-03-08"); // the file's own format 50, "yyyy-mm-dd"
  EXPECT_EQ(text(s, 3, 1), u"Песня \"Весна\"");
  EXPECT_EQ(value(s, 4, 2), TXLSValue(4115.0));
  EXPECT_EQ(s.Cells().StoredCell(4, 2)->Formula(), "SUM(C2:C4)");
  EXPECT_EQ(value(s, 4, 3), TXLSValue(6.0));
  TSheet& t = wb.Sheets().Item(1);
  EXPECT_EQ(text(t, 2, 0), u"Джингл");
  EXPECT_EQ(value(t, 2, 1), TXLSValue(12.0));
}

} // namespace

namespace {

// What our writer puts in a file comes back through the reader.
TEST_F(XLSReaderToolFilesTest, OurWriterRoundTrip) {
  std::u16string longNote;
  // Each pass adds 11 characters, so the loop stops after 546 passes with 6006. At two bytes each
  // that is 12012 bytes, more than the 8224 a single BIFF8 record can hold, so the note has to be
  // split on writing and joined again on reading.
  for (int i = 0; longNote.size() < 6000; ++i)
    longNote += u"Заметка " + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) + u"; ";
  TXLSFile f;
  {
    TWorkbook& wb = f.Workbook();
    TSheet& s = wb.Sheets().Item(0);
    s.SetName(u"Эфир");
    s.Cells().Cell(0, 0)->SetValue(std::u16string(u"Ссылка"));
    s.Cells().Cell(0, 0)->SetHyperlink(u"http://example.org/plan");
    s.Cells().Cell(1, 1)->SetValue(2.5);
    s.Cells().Cell(2, 1)->SetFormula("B2*2");
    TRange* r = s.Ranges().Add();
    // Rows 3 to 4 and columns 0 to 2. The check after reading asks for (4, 2), the corner opposite
    // the one where the rectangle starts.
    r->AddRect(3, 4, 0, 2);
    r->MergeCells();
    s.CellComments().Comment(1, 1)->SetText(longNote);
    s.CellComments().Comment(1, 1)->SetAuthor(u"Оператор");
    s.Validations().AddValidation(cvtIsNumber, cvoBetween, "1", "10", true, true, true, cveStop, {}, 1, 5, 1, 1);
    s.PageSetup().HeaderText = u"Шапка";
    s.PageSetup().PrintArea().AddRect(0, 10, 0, 3);
    wb.Sheets().Add(u"Служебный").SetVeryHidden(true);
    wb.Sheets().Add(u"Скрытый").SetVisible(false);
  }
  std::stringstream bytes;
  f.SaveToStream(bytes);

  TXLSFile g;
  std::vector<double> progress;
  // The callback is set before opening so that it sees the whole run. Reported values may repeat
  // but must not go back, and the last one must be exactly 1.0.
  g.OnProgress = [&](double p) { progress.push_back(p); };
  g.OpenStream(&bytes);
  EXPECT_TRUE(g.ReadNotes().empty());
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_DOUBLE_EQ(progress.back(), 1.0);
  TWorkbook& wb = g.Workbook();
  ASSERT_EQ(wb.Sheets().Count(), 3);
  TSheet& s = wb.Sheets().Item(0);
  EXPECT_EQ(s.Name(), u"Эфир");
  EXPECT_EQ(s.Cells().StoredCell(0, 0)->Hyperlink(), u"http://example.org/plan");
  EXPECT_EQ(s.Cells().StoredCell(0, 0)->HyperlinkType(), hltURL);
  EXPECT_EQ(text(s, 0, 0), u"Ссылка");
  EXPECT_EQ(value(s, 1, 1), TXLSValue(2.5));
  EXPECT_EQ(s.Cells().StoredCell(2, 1)->Formula(), "B2*2");
  TRangeRect merged;
  EXPECT_TRUE(s.FindMergedRectContainingCellCoord(4, 2, merged));
  EXPECT_EQ(merged, (TRangeRect{3, 4, 0, 2, 0}));
  // StoredComment can return null, so this stops the test before the next lines dereference the
  // result.
  ASSERT_NE(s.CellComments().StoredComment(1, 1), nullptr);
  EXPECT_EQ(s.CellComments().StoredComment(1, 1)->Text(), longNote);
  EXPECT_EQ(s.CellComments().StoredComment(1, 1)->Author(), u"Оператор");
  ASSERT_EQ(s.Validations().Count(), 1);
  EXPECT_EQ(s.Validations().GetItem(0).ValidationType, cvtIsNumber);
  EXPECT_EQ(s.Validations().GetItem(0).Expression2, "10");
  EXPECT_EQ(s.PageSetup().HeaderText, u"Шапка");
  ASSERT_EQ(s.PageSetup().PrintArea().RectsCount(), 1);
  EXPECT_EQ(s.PageSetup().PrintArea().GetRect(0), (TRangeRect{0, 10, 0, 3, 0}));
  // The sheets must also come back in the order they were added: the very hidden one second, the
  // merely hidden one third.
  EXPECT_TRUE(wb.Sheets().Item(1).VeryHidden());
  EXPECT_FALSE(wb.Sheets().Item(2).Visible());
  EXPECT_FALSE(wb.Sheets().Item(2).VeryHidden());
}

// Opening and saving again and again must not grow the cell-format table:
// the file's own default format is taken as the default.
TEST_F(XLSReaderToolFilesTest, OpenSaveCyclesKeepTheFormatTable) {
  TXLSFile f;
  f.Workbook().Sheets().Item(0).Cells().Cell(0, 0)->SetValue(std::u16string(u"Эфир"));
  std::stringstream bytes;
  f.SaveToStream(bytes);
  int firstCount = -1;
  for (int round = 0; round < 3; ++round) {
    TXLSFile g;
    g.OpenStream(&bytes);
    // The reference count is taken after the first reading, so round 0 compares it with itself and
    // rounds 1 and 2 do the real testing.
    if (firstCount < 0)
      firstCount = g.Workbook().XFTable().Count();
    EXPECT_EQ(g.Workbook().XFTable().Count(), firstCount) << "round " << round;
    g.Workbook().Sheets().Item(0).Cells().Cell(1, 0)->SetValue(1.0 + round);
    // A fresh stream drops the old bytes together with the read position and any end-of-file
    // state. Without it the next save would not start from an empty file.
    bytes = std::stringstream();
    g.SaveToStream(bytes);
  }
}

TEST_F(XLSReaderToolFilesTest, DefaultPasswordOpensWithoutTheRightOne) {
  TXLSFile f;
  f.Workbook().Sheets().Item(0).Cells().Cell(0, 0)->SetValue(std::u16string(u"защищено"));
  xlstest::TempDir dir;
  const std::string path = dir.File("default.xls");
  // A file saved with the default password behaves as an unprotected one: its protection method is
  // reported as 0, and it opens even when a wrong password is given.
  f.SaveAsProtected(path, XLSDefaultFilePassword);
  EXPECT_EQ(TXLSReader::GetFileProtectionMethod(path), 0);
  TXLSFile g;
  g.OpenProtectedFile(path, u"not this one");
  EXPECT_EQ(text(g.Workbook().Sheets().Item(0), 0, 0), u"защищено");

  // Saving over the same path with another password makes the protection count again. The object g
  // is opened a second time, so its earlier contents must give way to the new file.
  f.SaveAsProtected(path, u"другой");
  EXPECT_EQ(TXLSReader::GetFileProtectionMethod(path), 10);
  g.OpenProtectedFile(path, u"другой");
  EXPECT_EQ(text(g.Workbook().Sheets().Item(0), 0, 0), u"защищено");
}

TEST_F(XLSReaderToolFilesTest, FileVersionAndProtection) {
  EXPECT_EQ(TXLSReader::GetFileVersion(Fixture("xlwt_book.xls")), 8);
  // The version query answers 0 both for a file of another kind and for one that does not exist.
  // The protection query is stricter and throws ECFileError for the same shell script.
  EXPECT_EQ(TXLSReader::GetFileVersion(Fixture("make_fixtures.sh")), 0);
  EXPECT_EQ(TXLSReader::GetFileVersion(Fixture("no_such_file.xls")), 0);
  EXPECT_EQ(TXLSReader::GetFileProtectionMethod(Fixture("xlwt_book.xls")), 0);
  EXPECT_THROW(TXLSReader::GetFileProtectionMethod(Fixture("make_fixtures.sh")), ECFileError);
}

} // namespace
