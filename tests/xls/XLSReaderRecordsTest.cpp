// Small hand-made record streams, read through the facade.
#include "XlsTestUtil.h"

#include "xls/CFile.h"
#include "xls/XLSFile.h"

#include <cstring>
#include <sstream>
#include <tuple>

namespace {

// Keeps the low byte alone, which lets w16 pass its whole value and still get the right first
// byte.
std::string w8(unsigned v) { return std::string(1, static_cast<char>(v & 0xFF)); }
std::string w16(unsigned v) { return w8(v) + w8(v >> 8); }
// Low half first, so 0x00332211 becomes the bytes 11 22 33 00.
std::string w32(std::uint32_t v) { return w16(v & 0xFFFF) + w16(v >> 16); }
// Copies the double's bytes in the host's order, so the records come out right on a little-endian
// host.
std::string f64(double d) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &d, 8);
  return s;
}
// Gives the bare characters, low byte first. The length and the width flag that records put before
// a text are left to the caller.
std::string utf16(const std::u16string& t) {
  std::string s;
  for (char16_t c : t)
    s += w16(c);
  return s;
}

// A workbook stream built record by record: globals with a few cell formats,
// the sheets, then each sheet's records.
class Book {
public:
  // Cell formats: 0 plain, 1 date (built-in 14), 2 thin left border,
  // 3 custom "hh:mm", 4 custom "mm:ss.0", 5 custom "0.00".
  static constexpr int kPlain = 0, kDate = 1, kBorder = 2, kTime = 3, kMinSec = 4, kFixed = 5;

  // Holds records that already have their headers. Stream places them after the formats and before
  // the sheet list, so shared strings, names and palettes come ahead of every sheet's cells.
  std::string Globals;
  std::vector<std::string> Sheets;
  // Runs parallel to Sheets: entry i holds the framed records of sheet i, and Sheet() extends both
  // vectors together.
  std::vector<std::string> SheetRecords;

  // Stores the body without a header, which Stream adds later. The leading four bytes stay zero,
  // so sheets are told apart by the order of their records and not by a stream position. The
  // length takes one byte, which limits a name to 255 characters.
  Book& Sheet(const std::string& name, unsigned state = 0) {
    Sheets.push_back(w32(0) + w16(state) + w8(static_cast<unsigned>(name.size())) + w8(0) + name);
    SheetRecords.emplace_back();
    return *this;
  }
  // Puts the record number and the payload length before the payload, two bytes each; Rec(0x000A,
  // "") gives 0A 00 00 00. A payload must stay below 65536 bytes, or its length would wrap.
  static std::string Rec(int num, const std::string& payload) {
    return w16(static_cast<unsigned>(num)) + w16(static_cast<unsigned>(payload.size())) + payload;
  }
  // Appends to the last sheet.
  Book& Add(int num, const std::string& payload) {
    // Needs an earlier Sheet() call, because back() on an empty vector is undefined.
    SheetRecords.back() += Rec(num, payload);
    return *this;
  }
  Book& AddGlobal(int num, const std::string& payload) {
    Globals += Rec(num, payload);
    return *this;
  }

  // Lays the stream out in the order the reader meets it: start record, fonts, number formats,
  // cell formats, the test's globals, sheet list and end record, then each sheet between its own
  // start and end. Fonts and cell formats are referred to by position, so inserting one shifts
  // every index after it.
  std::string Stream() const {
    std::string s = Rec(0x0809, w16(0x0600) + w16(0x0005) + w32(0) + w32(0));
    s += Rec(0x0031, w16(200) + w16(0) + w16(0x7FFF) + w16(400) + w16(0) + w32(0) + w8(5) + w8(0) + "Arial");
    // Font 1, the same as font 0 except for weight 700 instead of 400. Text runs that name font 1
    // are expected to come back as bold.
    s += Rec(0x0031, w16(200) + w16(0) + w16(0x7FFF) + w16(700) + w16(0) + w32(0) + w8(5) + w8(0) + "Arial");
    s += Rec(0x041E, w16(164) + w16(5) + w8(0) + "hh:mm");
    s += Rec(0x041E, w16(165) + w16(7) + w8(0) + "mm:ss.0");
    s += Rec(0x041E, w16(166) + w16(4) + w8(0) + "0.00");
    // These six cell formats must stay in the order of the constants from kPlain to kFixed, since
    // a cell refers to its format by position. The last three use the custom number formats 164 to
    // 166 defined just above.
    s += Rec(0x00E0, xf(0, false));
    s += Rec(0x00E0, xf(14, false));
    s += Rec(0x00E0, xf(0, true));
    s += Rec(0x00E0, xf(164, false));
    s += Rec(0x00E0, xf(165, false));
    s += Rec(0x00E0, xf(166, false));
    s += Globals;
    for (const auto& b : Sheets)
      s += Rec(0x0085, b);
    s += Rec(0x000A, "");
    for (const auto& r : SheetRecords)
      s += Rec(0x0809, w16(0x0600) + w16(0x0010) + w32(0) + w32(0)) + r + Rec(0x000A, "");
    return s;
  }

  // Builds a 20-byte cell format body. With border set, the low bits of the first 32-bit field
  // hold 1, which reads back as a thin left border.
  static std::string xf(unsigned ifmt, bool border) {
    return w16(0) + w16(ifmt) + w16(1) + w8(0x20) + w8(0) + w8(0) + w8(0) + w32(border ? 1 : 0) + w32(0) +
           w16(64 | (65 << 7));
  }
};

// Wraps the record stream in a compound document built in memory and returns the document's bytes.
// The stream name can be changed so that a test can make a valid document without the expected
// stream.
std::string CompoundDocument(const std::string& workbook, const char* streamName = "Workbook") {
  TCFile doc(cfCreateNewInMemory, "");
  TCFileStream* s = doc.Root()->AddNewStream(streamName);
  s->Write(workbook.data(), static_cast<std::uint32_t>(workbook.size()));
  std::ostringstream out;
  doc.SaveLockBytesToStream(out);
  return out.str();
}

class XLSReaderRecordsTest : public xlstest::ContextTest {
protected:
  void Open(const Book& b) { OpenBytes(CompoundDocument(b.Stream())); }
  void OpenBytes(const std::string& doc) {
    // The input stream dies when this function returns, so the tests depend on OpenStream having
    // read everything by then.
    std::istringstream in(doc);
    F.OpenStream(&in);
  }
  TSheet& Sheet(int i = 0) { return F.Workbook().Sheets().Item(i); }
  // StoredCell looks up without creating, so nullptr tells a test that the reader made no cell
  // there.
  TCell* Cell(int row, int col, int sheet = 0) { return Sheet(sheet).Cells().StoredCell(row, col); }

  // One object serves a whole test, so opening a second book on it also shows whether the first
  // one's data, notes or options remain.
  TXLSFile F;
};

// The six bytes that start each cell record here: row, column and cell format index, all counted
// from 0.
std::string cellHead(int row, int col, int xf) { return w16(row) + w16(col) + w16(xf); }

// A serial below 60 comes back one higher and later ones unchanged, so 59 becomes 60 while 60 and
// 61 both become 61. The cell's format decides whether a number is a date at all: 0.25 turns into
// 1.25 under "mm:ss.0" but stays 0.25 under "0.00".
TEST_F(XLSReaderRecordsTest, DateSerialsKeepTheLeapDayOf1900) {
  struct Case {
    double Serial;
    int Format;
    TXLSValue Expected;
  };
  const Case cases[] = {
      {59, Book::kDate, TXLSDate{60}},     // 1900-02-28
      {60, Book::kDate, TXLSDate{61}},     // the file's 1900-02-29 becomes 1900-03-01
      {61, Book::kDate, TXLSDate{61}},     // 1900-03-01
      {1, Book::kDate, TXLSDate{2}},       // 1900-01-01
      {0.5, Book::kTime, TXLSDate{1.5}},   // 1899-12-31 12:00
      {0.25, Book::kMinSec, TXLSDate{1.25}},
      {0.25, Book::kFixed, 0.25},
      {45000, Book::kPlain, 45000.0},
  };
  Book b;
  b.Sheet("S");
  // Case i goes to row i, so the checks below can find each cell by its index.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    b.Add(0x0203, cellHead(static_cast<int>(i), 0, cases[i].Format) + f64(cases[i].Serial));
  Open(b);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_NE(Cell(static_cast<int>(i), 0), nullptr) << i;
    EXPECT_EQ(Cell(static_cast<int>(i), 0)->Value(), cases[i].Expected) << i;
  }
  EXPECT_EQ(Cell(0, 0)->XFTableIndex(), Book::kDate);
}

// In a packed number bit 1 marks an integer and bit 0 a division by 100; the value sits above
// them. So 12345 shifted left by two, with both bits set, reads as 123.45. With both clear, the 32
// bits are the top half of a double, and 0x3FF00000 gives 1.0. The -8 case needs a shift that
// keeps the sign.
TEST_F(XLSReaderRecordsTest, RKValuesAndBooleansAndErrors) {
  Book b;
  b.Sheet("S")
      .Add(0x027E, cellHead(0, 0, 0) + w32((123u << 2) | 2))                // integer
      .Add(0x027E, cellHead(0, 1, 0) + w32((12345u << 2) | 3))              // integer / 100
      .Add(0x027E, cellHead(0, 2, 0) + w32(0x3FF00000))                     // 1.0 as a cut double
      .Add(0x027E, cellHead(0, 3, 0) + w32(static_cast<std::uint32_t>(-8) << 2 | 2))
      .Add(0x0205, cellHead(1, 0, 0) + w8(1) + w8(0))                       // true
      .Add(0x0205, cellHead(1, 1, 0) + w8(0) + w8(0))                       // false
      .Add(0x0205, cellHead(1, 2, 0) + w8(7) + w8(1));                      // #DIV/0!
  Open(b);
  EXPECT_EQ(Cell(0, 0)->Value(), TXLSValue(123.0));
  EXPECT_EQ(Cell(0, 1)->Value(), TXLSValue(123.45));
  EXPECT_EQ(Cell(0, 2)->Value(), TXLSValue(1.0));
  EXPECT_EQ(Cell(0, 3)->Value(), TXLSValue(-8.0));
  EXPECT_EQ(Cell(1, 0)->Value(), TXLSValue(true));
  EXPECT_EQ(Cell(1, 1)->Value(), TXLSValue(false));
  // The second byte of 1 marks an error code instead of a boolean, and such a record leaves no
  // cell behind.
  EXPECT_EQ(Cell(1, 2), nullptr);
}

TEST_F(XLSReaderRecordsTest, FormulaWithStringResultTakesTheStringRecord) {
  // Three bytes that push the integer 5. The w16(3) in the formula record below must match this
  // length.
  const std::string ptgInt5 = w8(0x1E) + w16(5);
  // The result field takes 8 bytes: either a double, or a tagged value whose last two bytes are FF
  // FF. In the tagged form the first byte selects the kind: 0 for a string that follows in its own
  // record, 1 for a boolean and 2 for an error.
  auto formula = [&](int row, const std::string& result) {
    return cellHead(row, 0, 0) + result + w16(0) + w32(0) + w16(3) + ptgInt5;
  };
  Book b;
  b.Sheet("S")
      .Add(0x0207, w16(3) + w8(0) + "bad")                        // no formula waits: ignored
      .Add(0x0006, formula(0, w8(0) + std::string(5, '\0') + w16(0xFFFF)))
      .Add(0x0207, w16(5) + w8(0) + "hello")
      .Add(0x0006, formula(1, f64(5)))
      .Add(0x0006, formula(2, w8(1) + w8(0) + w8(1) + std::string(3, '\0') + w16(0xFFFF)))
      .Add(0x0006, formula(3, w8(2) + w8(0) + w8(7) + std::string(3, '\0') + w16(0xFFFF)));
  Open(b);
  EXPECT_EQ(Cell(0, 0)->Value(), TXLSValue(std::string("hello")));
  EXPECT_EQ(Cell(0, 0)->Formula(), "5");
  EXPECT_EQ(Cell(1, 0)->Value(), TXLSValue(5.0));
  EXPECT_EQ(Cell(2, 0)->Value(), TXLSValue(true));
  ASSERT_NE(Cell(3, 0), nullptr); // an error result: the formula without a value
  EXPECT_TRUE(std::holds_alternative<std::monostate>(Cell(3, 0)->Value()));
  EXPECT_EQ(Cell(3, 0)->Formula(), "5");
  // Four formulas give four cells, so the stray string record at the start created none.
  EXPECT_EQ(Sheet().Cells().Count(), 4);
}

TEST_F(XLSReaderRecordsTest, UnreadableFormulaIsDroppedWithANoteOrRaises) {
  Book b;
  // The formula is one byte long and that byte is no readable token. The stored result 7 must
  // survive although the formula text is lost.
  b.Sheet("S").Add(0x0006, cellHead(0, 0, 0) + f64(7) + w16(0) + w32(0) + w16(1) + w8(0xFF));
  Open(b);
  EXPECT_EQ(Cell(0, 0)->Value(), TXLSValue(7.0));
  EXPECT_EQ(Cell(0, 0)->Formula(), "");
  ASSERT_EQ(F.ReadNotes().size(), 1u);
  EXPECT_NE(F.ReadNotes()[0].find("formula"), std::string::npos);

  // Options stay set on F between opens, so the same book that only left a note before now raises.
  F.ReaderOptions().RaiseErrorOnReadUnknownFormula = true;
  EXPECT_EQ(xlstest::codeOf([&] { Open(b); }), EXLS_UNKNOWNFORMULA);
}

// A blank cell is kept only if its format shows something. The last record covers row 1, columns 3
// to 5: the plain column 3 is dropped, while the border in 4 and the date format in 5 stay. With
// the bordered cell in row 0 that makes three.
TEST_F(XLSReaderRecordsTest, EmptyCellsOnlyWithAFormatWorthKeeping) {
  Book b;
  b.Sheet("S")
      .Add(0x0201, cellHead(0, 0, Book::kPlain))
      .Add(0x0201, cellHead(0, 1, Book::kBorder))
      .Add(0x0201, cellHead(0, 2, 99)) // outside the XF table
      .Add(0x00BE, w16(1) + w16(3) + w16(Book::kPlain) + w16(Book::kBorder) + w16(Book::kDate) + w16(5));
  Open(b);
  EXPECT_EQ(Cell(0, 0), nullptr);
  ASSERT_NE(Cell(0, 1), nullptr);
  EXPECT_EQ(Cell(0, 1)->BorderStyle(xlBorderLeft), bsThin);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(Cell(0, 1)->Value()));
  EXPECT_EQ(Cell(0, 2), nullptr);
  EXPECT_EQ(Cell(1, 3), nullptr);
  EXPECT_NE(Cell(1, 4), nullptr);
  EXPECT_NE(Cell(1, 5), nullptr);
  EXPECT_EQ(Sheet().Cells().Count(), 3);

  // With this option off, even a blank cell with a border is left out.
  F.ReaderOptions().ReadEmptyCells = false;
  Open(b);
  EXPECT_EQ(Sheet().Cells().Count(), 0);
}

TEST_F(XLSReaderRecordsTest, ColumnsPast255AreSkippedWithANoteAndTheReadGoesOn) {
  // Starts at column 250 and holds ten values, so it runs to 259. Columns 250 to 255 are stored
  // and the other four skipped.
  std::string mulrk = w16(0) + w16(250);
  for (int i = 0; i < 10; ++i)
    mulrk += w16(0) + w32((static_cast<std::uint32_t>(i) << 2) | 2);
  mulrk += w16(259);
  Book b;
  b.Sheet("Wide")
      .Add(0x00BD, mulrk)
      .Add(0x0203, cellHead(1, 300, 0) + f64(1))
      .Add(0x00BE, w16(2) + w16(255) + w16(Book::kBorder) + w16(Book::kBorder) + w16(256))
      .Add(0x0203, cellHead(3, 0, 0) + f64(42));
  Open(b);
  for (int c = 250; c <= 255; ++c) {
    ASSERT_NE(Cell(0, c), nullptr) << c;
    EXPECT_EQ(Cell(0, c)->Value(), TXLSValue(static_cast<double>(c - 250)));
  }
  EXPECT_NE(Cell(2, 255), nullptr);
  EXPECT_EQ(Cell(3, 0)->Value(), TXLSValue(42.0));
  // Six cells from the first record, column 255 from the blanks and the cell in row 3 make eight.
  EXPECT_EQ(Sheet().Cells().Count(), 8);
  ASSERT_EQ(F.ReadNotes().size(), 1u);
  // The six skipped cells are columns 256 to 259 in row 0, column 300 in row 1 and column 256 in
  // row 2. They share one note per sheet, which counts rows and columns from 1, so index 256 is
  // shown as 257.
  EXPECT_EQ(F.ReadNotes()[0], "Sheet \"Wide\": 6 cell(s) beyond column 256 skipped (first at row 1, column 257)");

  // Notes belong to one open.
  Book plain;
  plain.Sheet("S");
  Open(plain);
  EXPECT_TRUE(F.ReadNotes().empty());
}

TEST_F(XLSReaderRecordsTest, ColumnInfoStopsAtTheLastColumn) {
  Book b;
  // The record spans columns 250 to 300 but is cut at 255, leaving six columns. In 0x0101 the
  // lowest bit hides the column and the bits from 8 up hold outline level 1.
  b.Sheet("S").Add(0x007D, w16(250) + w16(300) + w16(20 * 256) + w16(Book::kBorder) + w16(0x0101) + w16(0));
  Open(b);
  TColumns& cols = Sheet().Columns();
  EXPECT_EQ(cols.Count(), 6);
  for (int c = 250; c <= 255; ++c) {
    TColumn* col = cols.StoredColumn(c);
    ASSERT_NE(col, nullptr) << c;
    EXPECT_DOUBLE_EQ(col->Width(), FileWidthToCharacters(20 * 256));
    EXPECT_TRUE(col->Hidden());
    EXPECT_EQ(col->OutlineLevel(), 1);
    EXPECT_EQ(col->XFTableIndex(), Book::kBorder);
  }
}

TEST_F(XLSReaderRecordsTest, RowHeightsHidingAndOutline) {
  Book b;
  // Heights are in twentieths of a point, so 600 gives 30. In 0x0062 the low three bits hold the
  // level 2 and 0x20 hides the row. The second record has the top bit set in its height, which is
  // masked off: 300 remains and gives 15. Its format index is likewise taken from the low 12 bits,
  // so 0x1000 drops out and kBorder is left.
  b.Sheet("S")
      .Add(0x0208, w16(4) + w16(0) + w16(3) + w16(600) + w32(0) + w16(0x0062) + w16(0))   // 30 pt, hidden, level 2
      .Add(0x0208, w16(5) + w16(0) + w16(3) + w16(0x8000 | 300) + w32(0) + w16(0x00C0) +
                       w16(0x1000 | Book::kBorder));                                        // format, default flag bit
  Open(b);
  TRow* r4 = Sheet().Rows().StoredRow(4);
  ASSERT_NE(r4, nullptr);
  EXPECT_DOUBLE_EQ(r4->Height(), 30);
  EXPECT_TRUE(r4->Hidden());
  EXPECT_EQ(r4->OutlineLevel(), 2);
  TRow* r5 = Sheet().Rows().StoredRow(5);
  ASSERT_NE(r5, nullptr);
  EXPECT_DOUBLE_EQ(r5->Height(), 15);
  EXPECT_EQ(r5->XFTableIndex(), Book::kBorder);
}

TEST_F(XLSReaderRecordsTest, ZoomHeadersAndPageSetup) {
  // Zoom is a fraction, 3/2 for 150 percent. In the page setup flags 0x0089, bit 0 selects over
  // then down, the clear bit 1 means landscape and bit 3 black and white. In 0x01C1 the bit 0x0100
  // turns on fitting to pages, so Zoom becomes false, and 0x0040 and 0x0080 put the group totals
  // below and to the right, so both group flags stay false.
  Book b;
  b.Sheet("A")
      .Add(0x00A0, w16(3) + w16(2))
      .Add(0x0014, w16(28) + w8(0) + "&LLeft&CMiddle part&RRight!")
      .Add(0x0015, w16(8) + w8(1) + utf16(u"Страница"))
      .Add(0x00A1, w16(9) + w16(80) + w16(3) + w16(2) + w16(4) + w16(0x0089) + w16(600) + w16(600) + f64(0.25) +
                       f64(0.75) + w16(1))
      .Add(0x0026, f64(1.5))
      .Add(0x002B, w16(1))
      .Add(0x0083, w16(1))
      .Add(0x0081, w16(0x01C1))
      .Add(0x023E, w16(0x0214) + w16(0) + w16(0))
      .Add(0x0041, w16(2) + w16(1) + w16(1) + w16(2) + w16(0));
  // A zoom with a zero denominator must not be divided, and the sheet keeps 100 percent. Its
  // header carries no section mark.
  b.Sheet("B").Add(0x00A0, w16(1) + w16(0)).Add(0x0014, w16(5) + w8(0) + "Plain");
  Open(b);
  TSheet& a = Sheet(0);
  EXPECT_EQ(a.WindowOptions.ZoomPercent, 150);
  const TPageSetup& ps = a.PageSetup();
  EXPECT_EQ(ps.HeaderTextLeft, u"Left");
  EXPECT_EQ(ps.HeaderText, u"Middle part");
  EXPECT_EQ(ps.HeaderTextRight, u"Right!");
  // Header and footer text is sorted into left, centre and right by the marks &L, &C and &R. Text
  // before any mark belongs to no section and is dropped, as with this footer.
  EXPECT_EQ(ps.FooterText, u"");
  EXPECT_EQ(ps.PaperSize, xlPaperA4);
  EXPECT_EQ(ps.Scale, 80);
  EXPECT_EQ(ps.StartPageNum, 3);
  EXPECT_EQ(ps.FitPagesWidth, 2);
  EXPECT_EQ(ps.FitPagesHeight, 4);
  EXPECT_EQ(ps.PrintPagesOrder, xlOverDown);
  EXPECT_EQ(ps.Orientation, xlLandscape);
  EXPECT_TRUE(ps.BlackAndWhite);
  EXPECT_DOUBLE_EQ(ps.HeaderMargin, 0.25);
  EXPECT_DOUBLE_EQ(ps.FooterMargin, 0.75);
  EXPECT_DOUBLE_EQ(ps.LeftMargin, 1.5);
  EXPECT_TRUE(ps.PrintGrid);
  EXPECT_TRUE(ps.CenterHorizontally);
  EXPECT_FALSE(ps.RowGroupAtTop);
  EXPECT_FALSE(ps.ColumnGroupAtLeft);
  EXPECT_FALSE(ps.Zoom);
  // In the window flags 0x0214 the grid bit 0x0002 is clear, while 0x0004 for the headings and
  // 0x0200 for the selected sheet are set.
  EXPECT_FALSE(a.WindowOptions.DisplayGrids);
  EXPECT_TRUE(a.WindowOptions.DisplayRowColHeaders);
  EXPECT_TRUE(a.Selected());
  EXPECT_EQ(a.WindowOptions.FreezePoint.Column, 2);
  EXPECT_EQ(a.WindowOptions.FreezePoint.Row, 1);

  TSheet& s = Sheet(1);
  EXPECT_EQ(s.WindowOptions.ZoomPercent, 100);
  EXPECT_EQ(s.PageSetup().HeaderText, u"");
  EXPECT_EQ(s.PageSetup().HeaderTextLeft, u"");
  EXPECT_EQ(s.PageSetup().HeaderTextRight, u"");
}

TEST_F(XLSReaderRecordsTest, SheetStatesVisibleHiddenVeryHidden) {
  Book b;
  // Both hidden states report Visible() as false, so VeryHidden() is what separates state 2 from
  // state 1.
  b.Sheet("Shown", 0).Sheet("Hidden", 1).Sheet("Very", 2).Sheet("Caf\xE9", 0);
  Open(b);
  EXPECT_EQ(Sheet(3).Name(), u"Caf\u00E9"); // 8-bit names are the first 256 code points
  EXPECT_TRUE(Sheet(0).Visible());
  EXPECT_FALSE(Sheet(1).Visible());
  EXPECT_FALSE(Sheet(1).VeryHidden());
  EXPECT_FALSE(Sheet(2).Visible());
  EXPECT_TRUE(Sheet(2).VeryHidden());
}

TEST_F(XLSReaderRecordsTest, SharedStringSplitFrom8BitTo16Bit) {
  // "Эфир: " is 6 characters: "Ef" 8-bit... the first part is ASCII in the
  // SST record, the rest 16-bit in the CONTINUE.
  const std::string first = "Live";
  const std::u16string rest = u" эфир";
  // The count covers both parts: 4 characters in the first record and 5 in the next make 9. The
  // continuing record begins with a width flag of its own, and the reader must carry on with the 5
  // characters still due before it takes the next string's header.
  const unsigned count = static_cast<unsigned>(first.size() + rest.size());
  Book b;
  b.AddGlobal(0x00FC, w32(3) + w32(3) + w16(count) + w8(0) + first)
      .AddGlobal(0x003C, w8(1) + utf16(rest) +
                             // a string with runs: bold (font 1) over characters 2..3
                             w16(4) + w8(0x08) + w16(2) + "abcd" + w16(1) + w16(1) + w16(3) + w16(0) +
                             // a Latin-1 string in 8 bits
                             w16(4) + w8(0) + "caf\xE9")
      .Sheet("S")
      .Add(0x00FD, cellHead(0, 0, 0) + w32(0))
      .Add(0x00FD, cellHead(1, 0, 0) + w32(1))
      .Add(0x00FD, cellHead(2, 0, 0) + w32(2));
  Open(b);
  EXPECT_EQ(Cell(0, 0)->Value(), TXLSValue(std::u16string(u"Live эфир")));
  // Plain ASCII text comes back as std::string and text with other characters as std::u16string.
  // The two compare as different values, so the expected type matters here.
  EXPECT_EQ(Cell(1, 0)->Value(), TXLSValue(std::string("abcd")));
  // Runs are stored from 0 and shown from 1. Font 1 starts at character 1 and font 0 takes over at
  // 3, so characters 2 to 3 are bold and the part in font 0 is not listed. The font height 200 is
  // in twentieths of a point, hence size 10.
  EXPECT_EQ(Cell(1, 0)->RichFormat(), "2-3(style:b;color:000000;size:10;font:Arial;);");
  EXPECT_EQ(Cell(2, 0)->Value(), TXLSValue(std::u16string(u"caf\u00E9")));
}

TEST_F(XLSReaderRecordsTest, SharedStringsTakenByManyCellsKeepTheirTextInEveryOne) {
  // Entry 0 in five cells over two sheets (one of them a record cut short,
  // whose missing index bytes read as 0), entry 1 last in a cell past the
  // last column, entry 2 once.
  Book b;
  // A string given away to the first cell that uses it would leave the later cells empty, so entry
  // 0 is used again on both sheets.
  b.AddGlobal(0x00FC, w32(7) + w32(3) + w16(4) + w8(1) + utf16(u"Эфир") + w16(4) + w8(0) + "caf\xE9" + w16(3) +
                          w8(0) + "abc")
      .Sheet("One")
      .Add(0x00FD, cellHead(0, 0, 0) + w32(0))
      .Add(0x00FD, cellHead(0, 1, 0) + w32(1))
      .Add(0x00FD, cellHead(1, 0, 0) + w32(0))
      .Add(0x00FD, cellHead(2, 0, 0) + w32(2))
      .Add(0x00FD, cellHead(3, 300, 0) + w32(1))
      .Sheet("Two")
      .Add(0x00FD, cellHead(0, 0, 0) + w32(0))
      .Add(0x00FD, cellHead(5, 5, 0) + w32(0))
      .Add(0x00FD, cellHead(6, 6, 0) + w16(0));
  Open(b);
  // Each tuple is sheet, row, column, while Cell takes the sheet last.
  for (const auto& [sheet, row, col] : {std::tuple{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 5, 5}, {1, 6, 6}})
    EXPECT_EQ(Cell(row, col, sheet)->Value(), TXLSValue(std::u16string(u"Эфир")))
        << sheet << " " << row << " " << col;
  // The last reference to this entry lies in a skipped column, which must not cost the stored cell
  // its text.
  EXPECT_EQ(Cell(0, 1)->Value(), TXLSValue(std::u16string(u"caf\u00E9")));
  EXPECT_EQ(Cell(2, 0)->Value(), TXLSValue(std::string("abc")));
}

TEST_F(XLSReaderRecordsTest, MergedCellsAndHugeAreas) {
  Book b;
  b.Sheet("S")
      .Add(0x00E5, w16(3) + w16(0) + w16(1) + w16(0) + w16(2) +   // A1:C2
                       w16(0) + w16(65535) + w16(0) + w16(255) +  // the whole sheet
                       w16(5) + w16(5) + w16(250) + w16(300));    // past the last column
  Open(b);
  // Only the first of the three areas is kept. The other two are counted in a single note, and the
  // one over the whole sheet must not be expanded into its 65536 by 256 cells.
  ASSERT_EQ(Sheet().Ranges().RangesCount(), 1);
  TRangeRect r;
  EXPECT_TRUE(Sheet().FindMergedRectContainingCellCoord(1, 2, r));
  // The rectangle lists both rows before both columns, in the order of the record.
  EXPECT_EQ(r, (TRangeRect{0, 1, 0, 2, 0}));
  // The merged area covers two rows of three columns and gets a cell for each position, although
  // the stream holds no cell records.
  EXPECT_EQ(Sheet().Cells().Count(), 6);
  ASSERT_EQ(F.ReadNotes().size(), 1u);
  EXPECT_NE(F.ReadNotes()[0].find("2 merged area(s)"), std::string::npos) << F.ReadNotes()[0];
}

TEST_F(XLSReaderRecordsTest, StreamEndingInZerosReadsNormally) {
  Book b;
  b.Sheet("S").Add(0x0203, cellHead(0, 0, 0) + f64(1));
  // The 600 zero bytes after the last end record would look like 150 empty records numbered 0 if
  // reading went on into them.
  OpenBytes(CompoundDocument(b.Stream() + std::string(600, '\0')));
  EXPECT_EQ(Cell(0, 0)->Value(), TXLSValue(1.0));
  EXPECT_TRUE(F.DataFromFile());
}

TEST_F(XLSReaderRecordsTest, DocumentErrors) {
  // Neither input is a compound document, so both fail before any record is read. The stream and
  // the file path report it with different messages.
  std::istringstream junk(std::string(2000, 'x'));
  try {
    F.OpenStream(&junk);
    FAIL();
  } catch (const ECFileError& e) {
    EXPECT_STREQ(e.what(), "Can not create a file");
  }
  xlstest::TempDir dir;
  xlstest::WriteFileBytes(dir.File("a.xls"), std::vector<std::uint8_t>(3000, 'x'));
  try {
    F.OpenFile(dir.File("a.xls"));
    FAIL();
  } catch (const ECFileError& e) {
    EXPECT_STREQ(e.what(), "Can not open a file (probably it is already opened or does not exist)");
  }
  Book b;
  b.Sheet("S");
  // The container is valid here and just the stream name is wrong, so the error is an EXLSError
  // with its own code instead of an ECFileError.
  std::istringstream book(CompoundDocument(b.Stream(), "Book"));
  try {
    F.OpenStream(&book);
    FAIL();
  } catch (const EXLSError& e) {
    EXPECT_EQ(e.ErrorCode(), EXLS_STREAMNOTFOUND);
    EXPECT_NE(std::string(e.what()).find("Workbook"), std::string::npos);
  }
  // None of the three failed opens may leave the object claiming that its data came from a file.
  EXPECT_FALSE(F.DataFromFile());
}

TEST_F(XLSReaderRecordsTest, OtherEncryptionsAreRefused) {
  struct Case {
    std::string Payload;
    const char* Message;
  };
  // The first word picks the kind of encryption: 0 leads to the first message, while 1 followed by
  // the version words 2 and 2 leads to the second.
  const Case cases[] = {
      {w16(0) + w16(0x1234) + w16(0x5678), "Error: data is protected, and this encryption type not supported."},
      {w16(1) + w16(2) + w16(2) + std::string(40, '\0'), "Error: strong encryption not supported."},
  };
  for (const auto& c : cases) {
    Book b;
    b.AddGlobal(0x002F, c.Payload).Sheet("S");
    try {
      Open(b);
      ADD_FAILURE() << c.Message;
    } catch (const std::exception& e) {
      // Caught by the common base class, so the test fixes the wording and leaves the exception
      // type open.
      EXPECT_STREQ(e.what(), c.Message);
    }
  }
}

TEST_F(XLSReaderRecordsTest, DamagedRecordsReadAsZerosOrFailCleanly) {
  Book b;
  b.AddGlobal(0x00FC, w32(1) + w32(1) + w16(5) + w8(0x04) + w32(0x7FFFFFFF) + "ab") // extension past the end
      .Sheet("S")
      .Add(0x0203, w16(2))                 // cut NUMBER: row 2, column 0, value 0
      .Add(0x00BD, w16(1))                 // MULRK without entries
      .Add(0x0204, cellHead(3, 0, 0) + w16(50) + w8(0) + "short")
      .Add(0x00FD, cellHead(4, 0, 0) + w32(0))
      .Add(0x01B8, w16(0) + w16(65535) + w16(0) + w16(255) + std::string(20, '\0'));
  // Every record before the link can be read in part, so the code shows that the link record alone
  // makes this book fail. The next book repeats the others without it and must open.
  EXPECT_EQ(xlstest::codeOf([&] { Open(b); }), EXLS_INVALIDHLINK); // the link record is too short to read
  Book c;
  c.AddGlobal(0x00FC, w32(1) + w32(1) + w16(5) + w8(0x04) + w32(0x7FFFFFFF) + "ab")
      .Sheet("S")
      .Add(0x0203, w16(2))
      .Add(0x00BD, w16(1))
      .Add(0x0204, cellHead(3, 0, 0) + w16(50) + w8(0) + "short")
      .Add(0x00FD, cellHead(4, 0, 0) + w32(0));
  Open(c);
  // Row 2 is the only field present in the cut record. The missing column, format and value are
  // taken as zero.
  EXPECT_EQ(Cell(2, 0)->Value(), TXLSValue(0.0));
  // The text claims 50 characters but ends after 5, and what is there is kept. The shared string
  // below likewise claims 5 and yields "ab".
  EXPECT_EQ(Cell(3, 0)->Value(), TXLSValue(std::string("short")));
  EXPECT_EQ(Cell(4, 0)->Value(), TXLSValue(std::string("ab")));
  Book d;
  d.Sheet("S").Add(0x00FD, cellHead(0, 0, 0) + w32(7));
  // This book has no shared string table, so index 7 points at nothing and raises instead of
  // giving an empty text.
  EXPECT_THROW(Open(d), std::out_of_range);
}

TEST_F(XLSReaderRecordsTest, LargeHyperlinkAreaCreatesFewCells) {
  // A URL link over the whole sheet.
  const std::string clsidLink("\xD0\xC9\xEA\x79\xF9\xBA\xCE\x11\x8C\x82\x00\xAA\x00\x4B\xA9\x0B", 16);
  const std::string clsidUrl("\xE0\xC9\xEA\x79\xF9\xBA\xCE\x11\x8C\x82\x00\xAA\x00\x4B\xA9\x0B", 16);
  const std::u16string url = u"http://example.org/";
  // The four leading words are the first and last row and the first and last column. The length
  // before the text counts bytes and includes the closing zero character: 19 characters give 2 *
  // 19 + 2 = 40.
  const std::string link = w16(0) + w16(65535) + w16(0) + w16(255) + clsidLink + w32(2) + w32(3) + clsidUrl +
                           w32(static_cast<std::uint32_t>(2 * url.size() + 2)) + utf16(url) + w16(0);
  Book b;
  b.Sheet("S").Add(0x0203, cellHead(10, 3, 0) + f64(1)).Add(0x01B8, link);
  Open(b);
  // The area has over 16 million positions, so the link may add at most one cell to the one
  // already stored. Both the stored cell and the top left corner must still report it.
  EXPECT_LE(Sheet().Cells().Count(), 2);
  EXPECT_EQ(Cell(10, 3)->Hyperlink(), url);
  EXPECT_EQ(Cell(0, 0)->Hyperlink(), url);

  // Past the last column: the part inside the sheet keeps the link, a link
  // wholly outside it is skipped with a note.
  std::string wide = link;
  // Overwrites the four area words, 8 bytes, and leaves the rest of the link as it was. Columns
  // 254 to 300 are cut to 254 and 255, which explains the two cells below.
  wide.replace(0, 8, w16(2) + w16(2) + w16(254) + w16(300));
  std::string outside = link;
  outside.replace(0, 8, w16(3) + w16(3) + w16(256) + w16(256));
  Book c;
  c.Sheet("S").Add(0x01B8, wide).Add(0x01B8, outside);
  Open(c);
  EXPECT_EQ(Cell(2, 254)->Hyperlink(), url);
  EXPECT_EQ(Cell(2, 255)->Hyperlink(), url);
  EXPECT_EQ(Sheet().Cells().Count(), 2);
  ASSERT_EQ(F.ReadNotes().size(), 1u);
  // Only the link wholly outside is counted; the columns cut from the wide one are not.
  EXPECT_NE(F.ReadNotes()[0].find("1 cell(s) beyond column 256"), std::string::npos) << F.ReadNotes()[0];
}

TEST_F(XLSReaderRecordsTest, DefinedNamesBecomeRangesAndPrintTitles) {
  // One sheet link (document 0 = this book, sheet 0), then a user name
  // "Plan" over B2:C5, the built-in print titles (rows 1..2) and the
  // built-in print area over B2:C5.
  const std::string area = w8(0x3B) + w16(0) + w16(1) + w16(4) + w16(1) + w16(2);
  // Columns 0 to 255 span the full width, which is what makes this area a set of title rows.
  const std::string titles = w8(0x3B) + w16(0) + w16(0) + w16(1) + w16(0) + w16(255);
  Book b;
  // The two link records come before the names, whose areas refer to link 0. The flag 0x20 marks a
  // built-in name, which is a single code instead of text: 7 for the print titles and 6 for the
  // print area.
  b.AddGlobal(0x01AE, w16(1) + w16(0x0401))
      .AddGlobal(0x0017, w16(1) + w16(0) + w16(0) + w16(0))
      .AddGlobal(0x0018, w16(0) + w8(0) + w8(4) + w16(static_cast<unsigned>(area.size())) + w16(0) + w16(1) +
                             w32(0) + w8(0) + "Plan" + area)
      .AddGlobal(0x0018, w16(0x20) + w8(0) + w8(1) + w16(static_cast<unsigned>(titles.size())) + w16(0) + w16(1) +
                             w32(0) + w8(0) + w8(7) + titles)
      .AddGlobal(0x0018, w16(0x20) + w8(0) + w8(1) + w16(static_cast<unsigned>(area.size())) + w16(0) + w16(1) +
                             w32(0) + w8(0) + w8(6) + area)
      .Sheet("S");
  Open(b);
  // Just the user's name becomes a range. The built-in ones go to the page setup and must not
  // appear here as well.
  ASSERT_EQ(Sheet().Ranges().RangesCount(), 1);
  TRange* r = Sheet().Ranges().Range(0);
  EXPECT_EQ(r->Name(), u"Plan");
  EXPECT_EQ(r->GetRect(0), (TRangeRect{1, 4, 1, 2, 0}));
  EXPECT_EQ(Sheet().PageSetup().PrintRowsOnEachPageFrom(), 0);
  EXPECT_EQ(Sheet().PageSetup().PrintRowsOnEachPageTo(), 1);
  ASSERT_EQ(Sheet().PageSetup().PrintArea().RectsCount(), 1);
  EXPECT_EQ(Sheet().PageSetup().PrintArea().GetRect(0), (TRangeRect{1, 4, 1, 2, 0}));
}

} // namespace

#include "xls/XLSCellComment.h"
#include "xls/XLSMsoDraw.h"

namespace {

// The drawing records of a sheet with one comment, as the drawing layer
// writes them, with the comment's text records replaced.
std::string CommentRecords(const std::string& txoAndContinues) {
  TMSOData mso;
  mso.AddShapeComment(0, 1, 2, u"x", u"Автор", std::string(), 1, 0, 1, 0, 3, 0, 5, 0);
  // Has to run after the last shape is added and before the records are fetched below.
  mso.PrepareWriteMSOData();
  std::string out;
  bool replaced = false;
  for (const auto& r : mso.WriteMSODataSheet(0)) {
    // The replacement goes in at the first text or continue record, and the rest of that kind are
    // dropped. The drawing and note records around them keep their places.
    if (r.RecordID == BIFF_TXO || r.RecordID == BIFF_CONTINUE) {
      if (!replaced)
        out += txoAndContinues;
      replaced = true;
      continue;
    }
    out += Book::Rec(r.RecordID, r.Body);
  }
  return out;
}

// An 18-byte text header. The two counts tell the reader how many characters and how many bytes of
// runs to expect in the continue records after it.
std::string Txo(unsigned chars, unsigned runBytes) {
  return Book::Rec(0x01B6, w16(0x0212) + w16(0) + std::string(6, '\0') + w16(chars) + w16(runBytes) + w32(0));
}

TEST_F(XLSReaderRecordsTest, CommentTextOverSeveralContinueRecords) {
  // Text in three pieces of both widths, then the runs in two records, then
  // a drawing record that must not be taken for text.
  const std::string text = Txo(8, 24) + Book::Rec(0x003C, w8(0) + "abc") + Book::Rec(0x003C, w8(1) + utf16(u"где")) +
                           Book::Rec(0x003C, w8(0) + "!!") +
                           Book::Rec(0x003C, w16(0) + w16(0) + w32(0) + w16(3) + w16(1) + w32(0)) +
                           Book::Rec(0x003C, w16(8) + w16(0) + w32(0));
  Book b;
  b.Sheet("S");
  // Appended directly, because these records already have their headers and Add would wrap them in
  // another one.
  b.SheetRecords.back() += CommentRecords(text);
  Open(b);
  ASSERT_EQ(Sheet().CellComments().Count(), 1);
  const TCellComment& c = Sheet().CellComments().Item(0);
  EXPECT_EQ(c.Row(), 1);
  EXPECT_EQ(c.Column(), 2);
  EXPECT_EQ(c.Text(), u"abcгде!!");
  EXPECT_EQ(c.Author(), u"Автор");
  // The runs start at characters 0 and 3 and the last one, at 8, closes the text. Counted from 1
  // that gives 1-3 in font 0 and 4-8 in the bold font 1.
  EXPECT_EQ(c.RichFormat(), "1-3(color:000000;size:10;font:Arial;);4-8(style:b;color:000000;size:10;font:Arial;);");
}

TEST_F(XLSReaderRecordsTest, CommentTextCutShortEndsAtTheNextRecord) {
  Book b;
  b.Sheet("S");
  // Promises 10 characters and 16 run bytes but supplies 3 characters and no runs. The reader has
  // to stop at the next record of another kind, or it would swallow that record and lose the
  // number cell added below.
  b.SheetRecords.back() += CommentRecords(Txo(10, 16) + Book::Rec(0x003C, w8(0) + "abc"));
  b.Add(0x0203, cellHead(7, 0, 0) + f64(3));
  Open(b);
  ASSERT_EQ(Sheet().CellComments().Count(), 1);
  EXPECT_EQ(Sheet().CellComments().Item(0).Text(), u"abc");
  EXPECT_EQ(Cell(7, 0)->Value(), TXLSValue(3.0));
}

TEST_F(XLSReaderRecordsTest, LongTextsComeBackFromOurWriter) {
  // At two bytes a character the text needs about 18000 bytes, more than the 8224 a single record
  // may hold, so the writer must split it and the reader join it. The digit changes with each
  // 10-character round, so a lost or repeated piece would alter the text.
  std::u16string longText;
  for (int i = 0; longText.size() < 9000; ++i)
    longText += u"Строка " + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) + u"; ";
  {
    TSheet& s = F.Workbook().Sheets().Item(0);
    s.Cells().Cell(0, 0)->SetValue(longText);
    // A second text after the long one shows that the reader finds its place again behind the
    // split.
    s.Cells().Cell(1, 0)->SetValue(std::u16string(u"после"));
  }
  std::stringstream bytes;
  F.SaveToStream(bytes);
  // A separate object, so the values checked can come only from the saved bytes and not from F's
  // memory.
  TXLSFile g;
  g.OpenStream(&bytes);
  TSheet& s = g.Workbook().Sheets().Item(0);
  EXPECT_EQ(s.Cells().StoredCell(0, 0)->Value(), TXLSValue(longText));
  EXPECT_EQ(s.Cells().StoredCell(1, 0)->Value(), TXLSValue(std::u16string(u"после")));
}

} // namespace

namespace {

TEST_F(XLSReaderRecordsTest, OneLongStringInThousandsOfCellsIsRefused) {
  Book b;
  // The string is stored once and the file stays small, but 2700 cells would each take 8000
  // characters, 21.6 million in all. The limit therefore has to count the text given to cells, not
  // the size of the table.
  b.AddGlobal(0x00FC, w32(1) + w32(1) + w16(8000) + w8(0) + std::string(8000, 'a')).Sheet("S");
  for (int r = 0; r < 2700; ++r)
    b.Add(0x00FD, cellHead(r, 0, 0) + w32(0));
  try {
    Open(b);
    FAIL();
  } catch (const EXLSError&) {
    // This handler stands first so that an EXLSError counts as a failure and is not accepted by
    // the std::runtime_error handler below.
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Error: the texts of the workbook's cells are too large to read");
  }
  Book c;
  c.AddGlobal(0x00FC, w32(1) + w32(1) + w16(8000) + w8(0) + std::string(8000, 'a')).Sheet("S");
  // The same string in 100 cells comes to 800000 characters and must still open, so it is the
  // total that is limited and not the length or the reuse.
  for (int r = 0; r < 100; ++r)
    c.Add(0x00FD, cellHead(r, 0, 0) + w32(0));
  Open(c);
  EXPECT_EQ(Sheet().Cells().Count(), 100);
}

} // namespace

namespace {

TEST_F(XLSReaderRecordsTest, ProtectionAndPalette) {
  // A colour count followed by four bytes for each colour. The two given here replace the first
  // entries of the palette.
  std::string palette = w16(2) + w32(0x00332211) + w32(0x00665544);
  Book b;
  b.AddGlobal(0x0013, w16(0xABCD)).AddGlobal(0x0092, palette);
  // The same record number 0x0013 sets the workbook's hash among the globals and the sheet's hash
  // here, so its place in the stream decides whose it is. The protection mode is the word at byte
  // 19 of the other record.
  b.Sheet("S").Add(0x0013, w16(0x1234)).Add(0x0867, std::string(19, '\0') + w16(0x5500) + w16(0));
  Open(b);
  EXPECT_EQ(F.Workbook().ProtectPasswordHash(), 0xABCD);
  EXPECT_EQ(Sheet().ProtectPasswordHash(), 0x1234);
  EXPECT_EQ(Sheet().ProtectMode(), 0x5500);
  EXPECT_EQ(F.Workbook().Palette().Item(0), 0x332211u);
  EXPECT_EQ(F.Workbook().Palette().Item(1), 0x665544u);

  // The next file starts from the default colours again.
  Book plain;
  plain.Sheet("S");
  Open(plain);
  // Compares with a new TXLPalette instead of a fixed number, so the test holds whatever the
  // default colours are.
  EXPECT_EQ(F.Workbook().Palette().Item(0), TXLPalette().Item(0));
}

} // namespace

namespace {

TEST_F(XLSReaderRecordsTest, OptionsLeaveOutRowsColumnsAndFormulas) {
  Book b;
  b.Sheet("S")
      .Add(0x0208, w16(4) + w16(0) + w16(3) + w16(600) + w32(0) + w16(0x0060) + w16(0))
      .Add(0x007D, w16(1) + w16(2) + w16(20 * 256) + w16(0) + w16(1) + w16(0))
      .Add(0x0006, cellHead(0, 0, 0) + f64(5) + w16(0) + w32(0) + w16(3) + w8(0x1E) + w16(5));
  // The options must be set before Open, as they decide what is taken while the records are read.
  F.ReaderOptions().ReadRowFormats = false;
  F.ReaderOptions().ReadColumnFormats = false;
  F.ReaderOptions().ReadFormulas = false;
  Open(b);
  EXPECT_EQ(Sheet().Rows().Count(), 0);
  EXPECT_EQ(Sheet().Columns().Count(), 0);
  // Leaving out formulas drops the formula text but keeps the cell with its stored result.
  EXPECT_EQ(Cell(0, 0)->Value(), TXLSValue(5.0));
  EXPECT_EQ(Cell(0, 0)->Formula(), "");
}

} // namespace

namespace {

TEST_F(XLSReaderRecordsTest, TooManySheetsAreRefused) {
  Book b;
  // The loop includes 1024, so it adds 1025 sheets, one more than the limit named in the message.
  for (int i = 0; i <= 1024; ++i)
    b.Sheet("S" + std::to_string(i));
  try {
    Open(b);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Error: the workbook has more sheets than can be read (1024)");
  }
}

} // namespace
