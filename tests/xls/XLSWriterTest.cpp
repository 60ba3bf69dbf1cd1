/*
 * Saves workbooks and checks the files from three sides: as xlrd sees them through a Python
 * script, as raw records of the stream "Workbook", and as the library's own reader gives them
 * back. A test fills cells with set() or through sheet(), saves into a temporary folder, then
 * compares the lines of dump() or the ids and sizes from workbookRecords(). The fixture skips its
 * tests where xlrd is missing, and the encryption tests also need msoffcrypto. Other tests cover
 * failed saves, file modes, progress calls and what a second save keeps.
 */
#include "XlsTestUtil.h"

#include "xls/CFile.h"
#include "xls/XLSCellComment.h"
#include "xls/XLSImage.h"
#include "xls/XLSFile.h"
#include "xls/XLSWorkbook.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

using xlstest::codeOf;
using xlstest::TempDir;

namespace {

// Dumps a workbook as xlrd sees it: sheets, cells (type, value, number
// format), merged areas and formatting runs. An optional second argument is
// the password to decrypt with first.
const char* const kDumpScript = R"PY(
import io, json, sys, xlrd
path = sys.argv[1]
if len(sys.argv) > 2:
    import msoffcrypto
    office = msoffcrypto.OfficeFile(open(path, 'rb'))
    office.load_key(password=sys.argv[2])
    plain = io.BytesIO()
    office.decrypt(plain)
    book = xlrd.open_workbook(file_contents=plain.getvalue(), formatting_info=True, logfile=sys.stderr)
else:
    book = xlrd.open_workbook(path, formatting_info=True, logfile=sys.stderr)
for n in book.name_obj_list:
    try:
        where = [list(r.coords) for r in n.result.value]
    except Exception:
        where = None
    print("name", json.dumps(n.name, ensure_ascii=False), n.scope, json.dumps(where))
for sh in book.sheets():
    print("sheet", json.dumps(sh.name, ensure_ascii=False), sh.visibility, sh.nrows, sh.ncols)
    for r in range(sh.nrows):
        for c in range(sh.ncols):
            cell = sh.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_EMPTY:
                continue
            v = cell.value
            if cell.ctype == xlrd.XL_CELL_DATE and v >= 61:
                v = list(xlrd.xldate_as_tuple(v, book.datemode))
            fmt = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
            print("cell", r, c, cell.ctype, json.dumps(v, ensure_ascii=False), json.dumps(fmt, ensure_ascii=False),
                  cell.xf_index)
    for m in sh.merged_cells:
        print("merge", *m)
    for key in sorted(sh.cell_note_map):
        note = sh.cell_note_map[key]
        print("note", key[0], key[1], json.dumps(note.author, ensure_ascii=False), json.dumps(note.text, ensure_ascii=False))
    for h in sh.hyperlink_list:
        print("link", h.frowx, h.fcolx, h.type, json.dumps(h.url_or_path or h.textmark, ensure_ascii=False))
    for key in sorted(sh.rich_text_runlist_map):
        print("runs", key[0], key[1], json.dumps(sh.rich_text_runlist_map[key]))
)PY";

// Google Test builds a new fixture for each test, so no test sees the files or the workbook of
// another. set() and sheet() work on xls only; tests with a second TXLSFile reach its cells by
// hand.
class WriterTest : public xlstest::ContextTest {
protected:
  TempDir dir;
  TXLSFile xls;
  TSheet& sheet(int i = 0) { return xls.Workbook().Sheets().Item(i); }
  void set(int row, int col, const TXLSValue& v, int sheetIndex = 0) { sheet(sheetIndex).Cells().Cell(row, col)->SetValue(v); }

  // xlrd's view of a file, one line per item; fails the test when xlrd fails.
  std::string dump(const std::string& file, const std::string& password = {}) {
    const std::string script = dir.File("dump.py");
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before Python starts.
    std::ofstream(script) << kDumpScript;
    int status = 0;
    // The single quotes keep the shell from splitting or expanding the path; the file names and
    // passwords chosen here hold no single quote themselves.
    std::string cmd = "/usr/bin/python3 " + script + " '" + file + "'";
    if (!password.empty())
      cmd += " '" + password + "'";
    const std::string out = xlstest::RunCommand(cmd + " 2>" + dir.File("stderr.txt"), status);
    std::ifstream err(dir.File("stderr.txt"));
    const std::string errors((std::istreambuf_iterator<char>(err)), {});
    EXPECT_EQ(status, 0) << errors;
    // xlrd logs its warnings to stderr, so a file it can read but finds odd fails here as well.
    EXPECT_EQ(errors, "");
    return out;
  }

  void SetUp() override {
    // The base class is set up first; a skip in SetUp() then keeps the test body from running at
    // all.
    ContextTest::SetUp();
    if (!xlstest::HavePython("xlrd"))
      GTEST_SKIP() << "python3-xlrd is not installed";
  }
};

std::string jsonString(const std::string& utf8) { return "\"" + utf8 + "\""; }

// The records of the stream "Workbook" of a saved file: no payload may be
// longer than the format allows.
struct Record {
  int Id;
  int Size;
  std::string Data;
};

// Reads the stream record by record until the first id of 0, which is where the zero filling
// starts. A record whose size runs past the end of the stream also ends the walk and is not
// returned. Callers pass padded = false for encrypted files, which skips the check for a length in
// multiples of 512.
std::vector<Record> workbookRecords(const std::string& file, bool padded = true) {
  TCFile doc(cfCreateFromFile, file);
  TCFileStream* s = doc.Root()->FindStream("Workbook");
  EXPECT_NE(s, nullptr);
  std::vector<Record> out;
  // EXPECT_NE above only notes the failure and goes on, so the missing stream has to be handled
  // here.
  if (!s)
    return out;
  const auto& d = s->Data();
  if (padded)
    EXPECT_EQ(d.size() % 512, 0u);
  std::size_t pos = 0;
  while (pos + 4 <= d.size()) {
    const int id = d[pos] | (d[pos + 1] << 8);
    const int size = d[pos + 2] | (d[pos + 3] << 8);
    if (id == 0)
      break;
    if (pos + 4 + static_cast<std::size_t>(size) > d.size())
      break;
    out.push_back({id, size, std::string(reinterpret_cast<const char*>(d.data()) + pos + 4, static_cast<std::size_t>(size))});
    pos += 4 + static_cast<std::size_t>(size);
  }
  return out;
}

int countRecords(const std::vector<Record>& recs, int id) {
  int n = 0;
  for (const auto& r : recs)
    n += r.Id == id;
  return n;
}

} // namespace

TEST_F(WriterTest, ValuesSheetsMergesAndDatesReadBackByXlrd) {
  xls.Workbook().Sheets().Item(0).SetName(u"Эфир");
  set(0, 0, std::u16string(u"Время выхода"));
  set(0, 1, std::u16string(u"Название"));
  set(1, 0, 1.5);
  set(1, 1, std::int64_t{-42});
  set(2, 0, true);
  set(2, 1, std::string("plain ansi"));
  set(3, 0, TXLSDate{61});   // 1900-03-01
  set(3, 1, TXLSDate{60.5}); // 1900-02-28 12:00
  set(4, 0, TXLSDate{46372.25});
  TCellRef dated = sheet().Cells().Cell(4, 1);
  dated->SetValue(TXLSDate{46372});
  TFormatStrings& formats = xls.Workbook().FormatStrings();
  dated->SetFormatStringIndex(formats.AddOrFindFormat(u"dd.mm.yyyy"));
  for (int c = 0; c < 2; ++c)
    sheet().Cells().Cell(3, c)->SetFormatStringIndex(BuiltInFormatPosition(22));
  sheet().Cells().Cell(4, 0)->SetFormatStringIndex(BuiltInFormatPosition(14));
  // C1:D2 takes four cells, but only C1 gets a value; the other three read back as blank cells,
  // type 6.
  sheet().Ranges().AddFromA1Ref("C1:D2")->MergeCells();
  sheet().Cells().Cell(0, 2)->SetValue(std::u16string(u"Слитно"));

  TSheet& hidden = xls.Workbook().Sheets().Add(u"Скрытый");
  hidden.SetVisible(false);
  hidden.Cells().Cell(0, 0)->SetValue(std::u16string(u"h"));
  TSheet& veryHidden = xls.Workbook().Sheets().Add(u"Служебный");
  veryHidden.SetVeryHidden(true);
  veryHidden.Cells().Cell(5, 3)->SetValue(std::int64_t{7});
  xls.Workbook().Sheets().Add(u"Пустой");

  const std::string file = dir.File("values.xls");
  xls.SaveAs(file);
  // A built-in workbook writes 21 cell formats of its own first.
  auto xf = [&](int r, int c) { return " " + std::to_string(sheet().Cells().Cell(r, c)->FormatIndex() + 21) + "\n"; };
  // Each cell line holds row, column, xlrd type, value, format and cell format index. The types
  // are 1 text, 2 number, 3 date, 4 boolean and 6 blank. File serials below 61 are one less than
  // in TXLSDate, because Excel counts a 29 February 1900 that never was: 60.5 is written as 59.5,
  // while 61 stays 61. Merge ends are exclusive, so 0 2 2 4 is C1:D2.
  const std::string expected =
      "sheet \"Эфир\" 0 5 4\n"
      "cell 0 0 1 \"Время выхода\" \"General\" 21\n"
      "cell 0 1 1 \"Название\" \"General\" 21\n"
      "cell 0 2 1 \"Слитно\" \"General\"" + xf(0, 2) +
      "cell 0 3 6 \"\" \"General\"" + xf(0, 3) +
      "cell 1 0 2 1.5 \"General\" 21\n"
      "cell 1 1 2 -42.0 \"General\" 21\n"
      "cell 1 2 6 \"\" \"General\"" + xf(1, 2) +
      "cell 1 3 6 \"\" \"General\"" + xf(1, 3) +
      "cell 2 0 4 1 \"General\" 21\n"
      "cell 2 1 1 \"plain ansi\" \"General\" 21\n"
      "cell 3 0 3 [1900, 3, 1, 0, 0, 0] \"m/d/yy h:mm\"" + xf(3, 0) +
      // serial 59: xlrd gives no calendar date before 1900-03-01
      "cell 3 1 3 59.5 \"m/d/yy h:mm\"" + xf(3, 1) +
      "cell 4 0 3 [2026, 12, 16, 6, 0, 0] \"m/d/yy\"" + xf(4, 0) +
      "cell 4 1 3 [2026, 12, 16, 0, 0, 0] \"dd.mm.yyyy\"" + xf(4, 1) +
      "merge 0 2 2 4\n"
      "sheet \"Скрытый\" 1 1 1\n"
      "cell 0 0 1 \"h\" \"General\" 21\n"
      "sheet \"Служебный\" 2 6 4\n"
      "cell 5 3 2 7.0 \"General\" 21\n"
      "sheet \"Пустой\" 0 0 0\n";
  EXPECT_EQ(dump(file), expected);
  const auto recs = workbookRecords(file);
  // One record of this id per cell format: the 21 built-in ones and then the table of the
  // workbook.
  EXPECT_EQ(countRecords(recs, 0x00E0), 21 + xls.Workbook().XFTable().Count());
}

TEST_F(WriterTest, LargeSharedStringTableAndLongTextCrossContinueRecords) {
  std::string expected = "sheet \"Sheet1\" 0 2001 3\n";
  // Letters repeat every 32 rows and lengths every 50, so the texts repeat every 800 rows. The
  // table gets 800 of them, one повтор and the long text.
  for (int r = 0; r < 2000; ++r) {
    const std::u16string text = u"Песня № " + std::u16string(1, static_cast<char16_t>(u'А' + r % 32)) +
                                std::u16string(static_cast<std::size_t>(r % 50), u'ё');
    set(r, 0, text);
    set(r, 1, std::u16string(u"повтор")); // one shared entry for 2000 cells
  }
  // 30,000 characters stay below the 32,767 that a cell can hold, and their 60,000 bytes make this
  // one entry run over at least eight records.
  const std::u16string longText(30000, u'Щ');
  set(2000, 2, longText);
  const std::string file = dir.File("sst.xls");
  xls.SaveAs(file);
  const std::string out = dump(file);
  std::istringstream lines(out);
  std::string line;
  int cells = 0;
  while (std::getline(lines, line))
    cells += line.rfind("cell ", 0) == 0;
  EXPECT_EQ(cells, 4001);
  // Cell (1999, 0): the last of the 2000 texts, 49 "ё".
  std::string last = "cell 1999 0 1 \"Песня № П";
  // Row 1999 gives 1999 % 32 = 15, the letter П, and 1999 % 50 = 49 repeats.
  for (int i = 0; i < 49; ++i)
    last += "ё";
  EXPECT_NE(out.find(last + "\" \"General\" 21\n"), std::string::npos);
  std::string longLine = "cell 2000 2 1 \"";
  for (int i = 0; i < 30000; ++i)
    longLine += "Щ";
  EXPECT_NE(out.find(longLine + "\""), std::string::npos);

  const auto recs = workbookRecords(file);
  for (const auto& r : recs)
    EXPECT_LE(r.Size, 8224);
  // The table comes to roughly 116,000 bytes, which takes about 14 CONTINUE records.
  EXPECT_GT(countRecords(recs, 0x003C), 10);
}

TEST_F(WriterTest, FormattingRunsAcrossAContinueBoundaryReadBack) {
  // The first text fills the SST record so that the second one's two runs
  // are cut between the record and its CONTINUE (see the SST unit tests).
  set(0, 0, std::u16string(4100, u'ж'));
  TCellRef rich = sheet().Cells().Cell(1, 0);
  rich->SetValue(std::u16string(u"ab"));
  // The range counts characters from 1, so 1-1 is the "a" alone. It comes back as two runs: font 1
  // from offset 0, and font 0 again from offset 1.
  rich->SetRichFormat("1-1(style:b);");
  set(2, 0, std::u16string(u"после"));
  const std::string file = dir.File("runs.xls");
  xls.SaveAs(file);
  const std::string out = dump(file);
  EXPECT_NE(out.find("cell 1 0 1 \"ab\""), std::string::npos);
  EXPECT_NE(out.find("cell 2 0 1 \"после\""), std::string::npos);
  // Font 1 is the bold font the descriptor added; run 2 goes back to font 0.
  EXPECT_NE(out.find("runs 1 0 [[0, 1], [1, 0]]\n"), std::string::npos) << out.substr(out.size() - 200);
}

TEST_F(WriterTest, EncryptedSaveDecryptsWithItsPassword) {
  if (!xlstest::HavePython("msoffcrypto"))
    GTEST_SKIP() << "python3-msoffcrypto-tool is not installed";
  // Row 299 is the one looked up below: 299 % 32 = 11 gives л, and 299 / 4 = 74.75.
  for (int r = 0; r < 300; ++r) {
    set(r, 0, std::u16string(u"Запись ") + std::u16string(1, static_cast<char16_t>(u'а' + r % 32)));
    set(r, 1, static_cast<double>(r) / 4);
  }
  const std::string file = dir.File("secret.xls");
  xls.SaveAsProtected(file, u"Пароль1");
  const std::string out = dump(file, "Пароль1");
  EXPECT_EQ(out.rfind("sheet \"Sheet1\" 0 300 2\n", 0), 0u);
  EXPECT_NE(out.find("cell 299 0 1 \"Запись л\""), std::string::npos);
  EXPECT_NE(out.find("cell 299 1 2 74.75"), std::string::npos);
  const auto recs = workbookRecords(file, false);
  ASSERT_GE(recs.size(), 2u);
  // The second record is FILEPASS, which marks the stream as encrypted; it is itself stored in the
  // clear.
  EXPECT_EQ(recs[1].Id, 0x002F);
}

TEST_F(WriterTest, AirLogReportOpensInXlrd) {
  TXLSFile report;
  TCells& cells = report.Workbook().Sheets().Item(0).Cells();
  const std::u16string titles[] = {u"Время", u"Название", u"Тип", u"Выходов"};
  for (int c = 0; c < 4; ++c)
    cells.Cell(0, c)->SetValue(titles[c]);
  for (int r = 1; r <= 500; ++r) {
    // Row 500 gives 18,500 seconds, 5 h 8 min 20 s. The hours are taken modulo 24, so the text is
    // always 8 characters long and fits t with its closing zero.
    const int s = r * 37;
    char t[16];
    std::snprintf(t, sizeof t, "%02d:%02d:%02d", s / 3600 % 24, s / 60 % 60, s % 60);
    cells.Cell(r, 0)->SetValue(Utf8ToWide(t));
    cells.Cell(r, 1)->SetValue(u"Исполнитель " + Utf8ToWide(std::to_string(r % 40)) + u" — Песня");
    cells.Cell(r, 2)->SetValue(std::u16string(r % 3 ? u"песня" : u"реклама"));
    cells.Cell(r, 3)->SetValue(Utf8ToWide(std::to_string(r % 7)));
  }
  const std::string file = dir.File("air_report_2026-12-17.xls");
  report.SaveAs(file);
  const std::string out = dump(file);
  EXPECT_EQ(out.rfind("sheet \"Sheet1\" 0 501 4\n", 0), 0u);
  EXPECT_NE(out.find("cell 0 3 1 \"Выходов\""), std::string::npos);
  EXPECT_NE(out.find("cell 500 0 1 \"05:08:20\""), std::string::npos);
  EXPECT_NE(out.find("cell 500 1 1 \"Исполнитель 20 — Песня\""), std::string::npos);
  EXPECT_NE(out.find("cell 500 3 1 \"3\""), std::string::npos);
}

TEST_F(WriterTest, FormulasKeepTheirCachedResults) {
  set(0, 0, 2.0);
  set(1, 0, 3.0);
  TCellRef sum = sheet().Cells().Cell(2, 0);
  sum->SetFormula("SUM(A1:A2)");
  // The value set after the formula is the result stored with it. xlrd does not calculate
  // formulas, so 5.0 can only come from there.
  sum->SetValue(5.0);
  TCellRef text = sheet().Cells().Cell(3, 0);
  text->SetFormula("\"эфир\"");
  text->SetValue(std::u16string(u"эфир"));
  TCellRef empty = sheet().Cells().Cell(4, 0);
  empty->SetFormula("\"\"");
  empty->SetValue(std::u16string());
  const std::string file = dir.File("formulas.xls");
  xls.SaveAs(file);
  const std::string out = dump(file);
  EXPECT_NE(out.find("cell 2 0 2 5.0"), std::string::npos) << out;
  EXPECT_NE(out.find("cell 3 0 1 \"эфир\""), std::string::npos) << out;
  // A text result follows its formula in a record of its own, but an empty one needs none: two
  // text formulas, one such record.
  EXPECT_EQ(countRecords(workbookRecords(file), 0x0207), 1);
}

TEST_F(WriterTest, LongHeaderAndValidationTextsAreContinuedNotCut) {
  // 6,000 two-byte characters are 12,000 bytes, more than one record holds; the two messages below
  // come to 20,000.
  sheet().PageSetup().HeaderText = std::u16string(6000, u'з');
  TCellValidationTexts texts;
  texts.InputMessage = std::u16string(5000, u'в');
  texts.ErrorMessage = std::u16string(5000, u'о');
  sheet().Validations().AddValidation(cvtIsInteger, cvoBetween, "1", "10", true, true, true, cveStop, texts, 0, 9, 0,
                                      0);
  set(0, 0, std::int64_t{3});
  const std::string file = dir.File("long.xls");
  xls.SaveAs(file);
  EXPECT_NE(dump(file).find("cell 0 0 2 3.0"), std::string::npos);
  const auto recs = workbookRecords(file);
  for (std::size_t i = 0; i < recs.size(); ++i) {
    EXPECT_LE(recs[i].Size, 8224);
    if (recs[i].Id == 0x0014 || recs[i].Id == 0x01BE) {
      // A CONTINUE must come directly after the record it extends. The assertion stops the test if
      // the long record is the last one, before the next index is used.
      ASSERT_LT(i + 1, recs.size());
      EXPECT_EQ(recs[i + 1].Id, 0x003C) << recs[i].Id;
    }
  }
}

namespace {

std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

} // namespace

TEST_F(WriterTest, AFailedSaveLeavesTheOldFileAsItWas) {
  const std::string folder = dir.File("out");
  std::filesystem::create_directories(folder);
  const std::string file = folder + "/report.xls";
  set(0, 0, std::u16string(u"старый"));
  xls.SaveAs(file);
  const auto before = xlstest::ReadFileBytes(file);

  set(0, 0, std::u16string(u"новый"));
  // Too long a password fails while the records are made.
  EXPECT_THROW(xls.SaveAsProtected(file, u"0123456789abcdef"), std::runtime_error);
  EXPECT_EQ(xlstest::ReadFileBytes(file), before);
  // A workbook without sheets.
  TXLSFile empty;
  empty.Clear();
  // This save aims at the existing report.xls on purpose: the error must leave the old file
  // untouched.
  EXPECT_EQ(codeOf([&] { empty.SaveAs(file); }), EXLS_NOSHEETS);
  EXPECT_EQ(xlstest::ReadFileBytes(file), before);
  // A folder in the target's place cannot be replaced.
  std::filesystem::create_directories(folder + "/taken.xls");
  EXPECT_THROW(xls.SaveAs(folder + "/taken.xls"), ECFileError);
  EXPECT_TRUE(std::filesystem::is_directory(folder + "/taken.xls"));
  // There is no third name in the folder: a failed save must not leave a working file behind.
  EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"report.xls", "taken.xls"}));

  if (::geteuid() != 0) { // the superuser writes into read-only folders
    // Only the folder loses its write permission. report.xls itself could still be opened and
    // overwritten, so the exception shows that saving needs to create a new file beside it.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_THROW(xls.SaveAs(file), ECFileError);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    EXPECT_EQ(xlstest::ReadFileBytes(file), before);
  }

  // After all these failures the same object must still save, and now the new text gets into the
  // file.
  xls.SaveAs(file);
  EXPECT_NE(dump(file).find("\"новый\""), std::string::npos);
  EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"report.xls", "taken.xls"}));
}

TEST_F(WriterTest, StreamSaveMatchesTheFileFormat) {
  set(0, 0, std::u16string(u"поток"));
  std::ostringstream stream;
  xls.SaveToStream(stream);
  const std::string file = dir.File("stream.xls");
  const std::string bytes = stream.str();
  xlstest::WriteFileBytes(file, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  EXPECT_NE(dump(file).find("cell 0 0 1 \"поток\""), std::string::npos);
}

TEST_F(WriterTest, HyperlinksReadBack) {
  TCellRef web = sheet().Cells().Cell(0, 0);
  web->SetValue(std::u16string(u"сайт"));
  web->SetHyperlink(u"http://radio.example/эфир?a=1&b=2");
  TCellRef other = sheet().Cells().Cell(2, 1);
  other->SetValue(std::u16string(u"лист"));
  other->SetHyperlink(u"Sheet1!A1");
  // The type decides how the target is read: with hltCurrentWorkbook, Sheet1!A1 is a place in this
  // file. xlrd then gives it as a textmark, which the script prints when there is no URL or path.
  other->SetHyperlinkType(hltCurrentWorkbook);
  const std::string file = dir.File("links.xls");
  xls.SaveAs(file);
  const std::string out = dump(file);
  EXPECT_NE(out.find("link 0 0 url \"http://radio.example/эфир?a=1&b=2\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("link 2 1 workbook \"Sheet1!A1\"\n"), std::string::npos) << out;
}

TEST_F(WriterTest, AProtectedWorkbookOpensWithTheDefaultPasswordAndStreamsStayPlain) {
  if (!xlstest::HavePython("msoffcrypto"))
    GTEST_SKIP() << "python3-msoffcrypto-tool is not installed";
  set(0, 0, std::u16string(u"защищено"));
  xls.Workbook().Protect("layout");
  const std::string file = dir.File("protected.xls");
  // SaveAs() encrypts the file of a protected workbook with a default password, one that Excel
  // tries by itself before it asks the user.
  xls.SaveAs(file);
  const auto recs = workbookRecords(file, false);
  ASSERT_GE(recs.size(), 2u);
  EXPECT_EQ(recs[1].Id, 0x002F);
  EXPECT_NE(dump(file, "VelvetSweatshop").find("cell 0 0 1 \"защищено\""), std::string::npos);

  std::ostringstream stream;
  // Saving the same workbook to a stream leaves out the encryption. The padding to 512 bytes is
  // checked here as well, through the default of padded.
  xls.SaveToStream(stream);
  const std::string plain = dir.File("plain.xls");
  const std::string bytes = stream.str();
  xlstest::WriteFileBytes(plain, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  const auto plainRecs = workbookRecords(plain);
  EXPECT_EQ(countRecords(plainRecs, 0x002F), 0);
  EXPECT_EQ(countRecords(plainRecs, 0x0013), 1); // the protection itself is kept
  EXPECT_NE(dump(plain).find("cell 0 0 1 \"защищено\""), std::string::npos);
}

TEST_F(WriterTest, RecordsFollowTheSheetSettings) {
  set(0, 0, std::int64_t{1});
  sheet().WindowOptions.ZoomPercent = 150;
  sheet().Freeze(1, 0);
  sheet().PageBreaks().Add(10, 0);
  TSheet& empty = xls.Workbook().Sheets().Add(u"Пусто");
  (void)empty;
  const std::string file = dir.File("settings.xls");
  xls.SaveAs(file);
  // Called for its checks alone: xlrd must open the file without a warning.
  dump(file);
  // Sheet 1 has cells, a zoom, a freeze pane and a page break; sheet 2 has
  // nothing: no DIMENSIONS, no SCL, no PANE, but both page-break records.
  std::vector<std::vector<Record>> sheets;
  for (const auto& r : workbookRecords(file)) {
    // 0x0809 opens each substream: first the one for the whole workbook, then one per sheet. So
    // sheets[0] is no sheet, and two sheets give three parts. The very first record must have this
    // id, as back() needs a part to append to.
    if (r.Id == 0x0809)
      sheets.emplace_back();
    sheets.back().push_back(r);
  }
  ASSERT_EQ(sheets.size(), 3u);
  for (int id : {0x0200, 0x00A0, 0x0041, 0x001B, 0x001A})
    EXPECT_EQ(countRecords(sheets[1], id), 1) << id;
  for (int id : {0x0200, 0x00A0, 0x0041})
    EXPECT_EQ(countRecords(sheets[2], id), 0) << id;
  for (int id : {0x001B, 0x001A})
    EXPECT_EQ(countRecords(sheets[2], id), 1) << id;
  EXPECT_EQ(countRecords(sheets[0], 0x00E0), 22); // 21 built-in cell formats and the workbook's one
  // Only the active sheet is marked as shown.
  for (std::size_t i = 1; i < sheets.size(); ++i)
    for (const Record& r : sheets[i])
      if (r.Id == 0x023E)
        EXPECT_EQ((static_cast<unsigned char>(r.Data[1]) & 0x04) != 0, i == 1) << i;
}

TEST_F(WriterTest, ProgressRunsFromZeroToOneAndTheLinkTableIsLeftEmpty) {
  for (int r = 0; r < 20; ++r)
    set(r, 0, static_cast<double>(r));
  // The name gives the save something to enter in the link table. The last two checks want that
  // table empty again, so that a second save starts from the same state.
  sheet().Ranges().AddFromA1Ref("A1:A3")->SetName(u"Итоги");
  std::vector<double> steps;
  xls.OnProgress = [&](double rate) { steps.push_back(rate); };
  std::ostringstream stream;
  xls.SaveToStream(stream);
  ASSERT_GE(steps.size(), 20u);
  EXPECT_EQ(steps.front(), 0.0);
  EXPECT_EQ(steps.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
  EXPECT_EQ(xls.Workbook().LinkTable().LocalDocument()->NamesCount(), 0);
  EXPECT_EQ(xls.Workbook().LinkTable().ItemsCount(), 0);
}

namespace {

// A 4 x 2 pixel PNG picture.
const unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x04, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xf0, 0xca, 0xea, 0x34, 0x00, 0x00, 0x00, 0x10, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x47, 0x0c, 0xc8, 0x1c, 0x00, 0x6f, 0xaa, 0x07, 0xf9,
    0x80, 0xdc, 0x00, 0x28, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

} // namespace

TEST_F(WriterTest, CommentsAndPicturesReadBack) {
  set(0, 0, std::u16string(u"эфир"));
  sheet().CellComments().Comment(2, 1)->Assign(u"Проверка эфира", u"Оператор", "", false);
  const std::u16string longText(9000, u'д'); // goes on over CONTINUE records
  sheet().CellComments().Comment(5, 0)->Assign(longText, u"Редактор", "", false);
  std::istringstream png(std::string(reinterpret_cast<const char*>(kPng), sizeof kPng));
  sheet().Images().AddFromStream(png, 0, 0, 1, 3);
  TSheet& second = xls.Workbook().Sheets().Add(u"Второй");
  // A picture larger than one record: the drawing group goes on in CONTINUE records.
  std::string bigPng(reinterpret_cast<const char*>(kPng), sizeof kPng - 12);
  // A PNG ends with a 12-byte IEND chunk, left off above so that another chunk can go in before
  // it: 4 bytes of length (0x9C40 is 40,000), 4 of type, the data, and 4 in the place of the
  // checksum.
  std::string filler(40000, '\0');
  // The i / 7 term keeps the bytes from repeating every 256, so pieces joined in the wrong order
  // would be noticed.
  for (std::size_t i = 0; i < filler.size(); ++i)
    filler[i] = static_cast<char>(i * 131 + i / 7);
  bigPng += std::string("\x00\x00\x9c\x40zzZz", 8) + filler + std::string(4, '\0');
  bigPng += std::string(reinterpret_cast<const char*>(kPng) + sizeof kPng - 12, 12);
  std::istringstream png2(bigPng);
  // Stretched from column 2, row 1 to column 4, row 6, both ends included.
  second.Images().AddStretchFromStream(png2, 0, 0, 2, 1, 4, 6);
  // Column 255 is the last one of an .xls sheet, so the comment box has no columns to its right.
  second.CellComments().Comment(0, 255)->Assign(u"край", u"", "", false);

  const std::string file = dir.File("drawings.xls");
  xls.SaveAs(file);
  const std::string out = dump(file);
  EXPECT_NE(out.find("note 2 1 \"Оператор\" \"Проверка эфира\"\n"), std::string::npos) << out;
  std::string longNote = "note 5 0 \"Редактор\" \"";
  for (int i = 0; i < 9000; ++i)
    longNote += "д";
  EXPECT_NE(out.find(longNote + "\"\n"), std::string::npos);
  EXPECT_NE(out.find("note 0 255 \"\" \"край\"\n"), std::string::npos);
  const auto recs = workbookRecords(file);
  // One record serves the whole workbook, though both sheets have pictures.
  EXPECT_EQ(countRecords(recs, 0x00EB), 1);
  for (std::size_t i = 0; i < recs.size(); ++i)
    if (recs[i].Id == 0x00EB) {
      // More than 40,000 bytes at 8,224 a record take at least five records, hence four CONTINUEs
      // behind the first.
      ASSERT_LT(i + 5, recs.size());
      for (std::size_t k = 1; k <= 4; ++k)
        EXPECT_EQ(recs[i + k].Id, 0x003C);
    }
  for (const auto& r : recs)
    EXPECT_LE(r.Size, 8224);

  const std::string png0(reinterpret_cast<const char*>(kPng), sizeof kPng);
  TXLSFile back;
  back.OpenFile(file);
  TSheet& first = back.Workbook().Sheets().Item(0);
  ASSERT_EQ(first.Images().Count(), 1);
  EXPECT_EQ(first.Images().Item(0).LeftColumn(), 1);
  EXPECT_EQ(first.Images().Item(0).TopRow(), 3);
  EXPECT_EQ(first.Images().Item(0).Bytes(), png0);
  ASSERT_EQ(first.CellComments().Count(), 2);
  EXPECT_EQ(first.CellComments().Comment(2, 1)->Author(), u"Оператор");
  EXPECT_EQ(first.CellComments().Comment(5, 0)->Text(), longText);
  TSheet& backSecond = back.Workbook().Sheets().Item(1);
  ASSERT_EQ(backSecond.Images().Count(), 1);
  EXPECT_EQ(backSecond.Images().Item(0).LeftColumn(), 2);
  EXPECT_EQ(backSecond.Images().Item(0).TopRow(), 1);
  EXPECT_EQ(backSecond.Images().Item(0).Bytes(), bigPng);
  // Read back as a size: columns 2 to 4 and rows 1 to 6 at their default sizes.
  const auto& sizes = zxls::Context().Sizes;
  EXPECT_EQ(backSecond.Images().Item(0).StretchToWidthPx(), 3 * sizes.DefaultColumnWidthPx);
  EXPECT_EQ(backSecond.Images().Item(0).StretchToHeightPx(), 6 * sizes.DefaultRowHeightPx);
  EXPECT_EQ(backSecond.CellComments().Comment(0, 255)->Text(), u"край");
}

TEST_F(WriterTest, OpenAndSaveKeepsSheetStatesAndFormatsOnce) {
  set(0, 0, std::u16string(u"видимый"));
  TSheet& hidden = xls.Workbook().Sheets().Add(u"Скрытый");
  hidden.SetVisible(false);
  TSheet& veryHidden = xls.Workbook().Sheets().Add(u"Служебный");
  veryHidden.SetVeryHidden(true);
  sheet().Cells().Cell(1, 0)->SetValue(TXLSDate{46372});
  sheet().Cells().Cell(1, 0)->SetFormatStringIndex(xls.Workbook().FormatStrings().AddOrFindFormat(u"dd.mm.yyyy"));
  const std::string first = dir.File("first.xls");
  xls.SaveAs(first);

  TXLSFile opened;
  opened.OpenFile(first);
  const std::string second = dir.File("second.xls");
  opened.SaveAs(second);
  // A workbook read from a file has its built-in cell formats already.
  EXPECT_LT(countRecords(workbookRecords(second), 0x00E0), countRecords(workbookRecords(first), 0x00E0) + 21);
  const std::string out = dump(second);
  EXPECT_NE(out.find("sheet \"Скрытый\" 1 "), std::string::npos) << out;
  EXPECT_NE(out.find("sheet \"Служебный\" 2 "), std::string::npos) << out;
  EXPECT_NE(out.find("cell 1 0 3 [2026, 12, 16, 0, 0, 0] \"dd.mm.yyyy\""), std::string::npos) << out;
  // The lines include the cell format index, so this also demands that the formats keep their
  // numbers and not just their looks.
  EXPECT_EQ(dump(first), out);

  TXLSFile again;
  again.OpenFile(second);
  // The plain hidden sheet must not come back as very hidden, so both flags are checked.
  EXPECT_TRUE(again.Workbook().Sheets().Item(2).VeryHidden());
  EXPECT_FALSE(again.Workbook().Sheets().Item(1).Visible());
  EXPECT_FALSE(again.Workbook().Sheets().Item(1).VeryHidden());
}

TEST_F(WriterTest, NamedRangesPrintAreaAndTitlesBecomeNames) {
  set(0, 0, std::int64_t{1});
  // B2:C4 is rows 1 to 3 and columns 1 to 2, so with exclusive ends the last four coordinates read
  // 1, 4, 1, 3. The scope -1 means the whole workbook, and 1 the sheet with index 1.
  sheet().Ranges().AddFromA1Ref("B2:C4")->SetName(u"Итоги");
  TSheet& second = xls.Workbook().Sheets().Add(u"Печать");
  second.Cells().Cell(0, 0)->SetValue(std::int64_t{2});
  second.PageSetup().PrintArea().AddRect(0, 9, 0, 3);
  // Title rows have no columns of their own, so the name spans all 256.
  second.PageSetup().PrintTitleRows(0, 1);
  const std::string file = dir.File("names.xls");
  xls.SaveAs(file);
  const std::string out = dump(file);
  // Coordinates: sheets from, to; rows from, to + 1; columns from, to + 1.
  EXPECT_NE(out.find("name \"Итоги\" -1 [[0, 1, 1, 4, 1, 3]]\n"), std::string::npos) << out;
  EXPECT_NE(out.find("name \"Print_Area\" 1 [[1, 2, 0, 10, 0, 4]]\n"), std::string::npos) << out;
  EXPECT_NE(out.find("name \"Print_Titles\" 1 [[1, 2, 0, 2, 0, 256]]\n"), std::string::npos) << out;
}

TEST_F(WriterTest, ANewFileFollowsTheUmaskAndAReplacedOneKeepsItsMode) {
  namespace fs = std::filesystem;
  set(0, 0, std::int64_t{1});
  // With the mask 027 a new file gets 0666 & ~027 = 0640. The mask belongs to the whole process,
  // so it is put back right after the save.
  const mode_t old = ::umask(027);
  const std::string file = dir.File("mode.xls");
  xls.SaveAs(file);
  ::umask(old);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // 0600 is narrower than what a new file gets under common masks such as 022, so a save that
  // swaps in a new file has to carry the mode over.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  xls.SaveAs(file);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

namespace {

// The value as our reader gives it back: integers come back as numbers.
TXLSValue normalized(const TXLSValue& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v))
    return static_cast<double>(*i);
  // Narrow text comes back as UTF-16, so it is widened before comparing.
  if (const auto* a = std::get_if<std::string>(&v))
    return AnsiToWide(*a);
  return v;
}

} // namespace

TEST_F(WriterTest, RandomWorkbooksReadBackByOurReader) {
  std::mt19937 rng(1712);
  for (int round = 0; round < 4; ++round) {
    TXLSFile book;
    book.Workbook().Sheets().Item(0).SetName(u"Лист0");
    const int sheets = 1 + static_cast<int>(rng() % 3);
    for (int s = 1; s < sheets; ++s)
      book.Workbook().Sheets().Add(u"Лист" + Utf8ToWide(std::to_string(s)));
    for (int s = 0; s < sheets; ++s) {
      TCells& cells = book.Workbook().Sheets().Item(s).Cells();
      for (int i = 0; i < 1500; ++i) {
        // The same position can come up twice, and then the later value wins. That is why the
        // check goes by the cells stored in book and not by a count of 1,500.
        const int row = static_cast<int>(rng() % 3000), col = static_cast<int>(rng() % 256);
        TXLSValue v;
        switch (rng() % 6) {
        // Eighths are exact in binary, so the numbers can be compared with == after the round
        // trip.
        case 0: v = static_cast<double>(static_cast<int>(rng() % 2000000) - 1000000) / 8; break;
        case 1: v = std::int64_t{static_cast<int>(rng() % 100000)}; break;
        case 2: v = rng() % 2 == 0; break;
        case 3: v = std::string("ascii ") + std::to_string(rng() % 500); break;
        // Two of the six cases land here. Lengths run from 0 to 29, or one time in seven up to
        // 11,999, so that some texts cross record boundaries.
        default: {
          std::u16string t(rng() % 7 == 0 ? rng() % 12000 : rng() % 30, u' ');
          for (auto& ch : t)
            ch = static_cast<char16_t>(rng() % 3 ? 0x410 + rng() % 64 : 0x20 + rng() % 90);
          v = t;
        }
        }
        cells.Cell(row, col)->SetValue(v);
      }
    }
    std::ostringstream out;
    book.SaveToStream(out);
    std::istringstream in(out.str());
    TXLSFile back;
    back.OpenStream(&in);
    ASSERT_EQ(back.Workbook().Sheets().Count(), sheets);
    for (int s = 0; s < sheets; ++s) {
      TSheet& a = book.Workbook().Sheets().Item(s);
      TSheet& b = back.Workbook().Sheets().Item(s);
      EXPECT_EQ(b.Name(), a.Name());
      // Equal counts, together with each cell of a being found in b, show that b has no extra
      // cells.
      ASSERT_EQ(b.Cells().Count(), a.Cells().Count()) << "round " << round << " sheet " << s;
      for (int i = 0; i < a.Cells().Count(); ++i) {
        const TCell* c = a.Cells().StoredItem(i);
        // Looked up by position, so the check does not depend on the order in which the reader
        // stores cells.
        const TCell* d = b.Cells().StoredCell(c->Row(), c->Col());
        ASSERT_NE(d, nullptr) << c->Row() << "," << int(c->Col());
        EXPECT_EQ(normalized(d->Value()), normalized(c->Value())) << c->Row() << "," << int(c->Col());
      }
    }
  }
}
