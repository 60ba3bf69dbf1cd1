/*
 * Checks the translation between formula text and token bytes in both directions, and the link
 * table that both directions share. In FormulaTest the compiler and the printer are given the
 * address of one link table, so a name or book added by compiling can be looked up when the bytes
 * are printed. Compiled bytes contain indexes into that table, so expected bytes can depend on the
 * formulas compiled earlier in the same test. The link table tests work on tables directly,
 * several of them writing a payload with one table and reading it into another.
 */
#include "XlsTestUtil.h"

#include "xls/PtgParser.h"
#include "xls/RPNParser.h"
#include "xls/XLSError.h"
#include "xls/XLSLinkTable.h"

#include <cstring>

using xlstest::ContextTest;
using xlstest::Hex;

namespace {

// Gives the expected token of a number: the byte 1F, then the eight bytes of the double in memory
// order. The expected strings fit a little-endian machine, where 1.5 becomes 1F 00 00 00 00 00 00
// F8 3F.
std::string num(double x) {
  char raw[8];
  std::memcpy(raw, &x, 8);
  return "1F " + Hex(std::string(raw, 8));
}

// List separator ";" and decimal comma; a workbook of Sheet1 and Sheet2 with
// the defined name MyName.
class FormulaTest : public ContextTest {
protected:
  // The order of adding sets the indexes seen in the expected bytes: Sheet1 is 0, Sheet2 is 1, and
  // MyName, the first name, appears as 01 00 in the token 23 01 00 00 00.
  void SetUp() override {
    ContextTest::SetUp();
    SetXLSListSeparator(';');
    links.LocalDocument()->AddSheetName(u"Sheet1");
    links.LocalDocument()->AddSheetName(u"Sheet2");
    links.LocalDocument()->AddName(u"MyName", nullptr, binNoName, 0);
  }
  std::string compile(const std::string& f) { return Hex(compiler().Parse(f)); }
  // Builds the parser on first use and keeps it for the rest of the test, so formulas compiled one
  // after another run through the same object.
  TXLSFormulaParser& compiler() {
    if (!FCompiler)
      FCompiler = std::make_unique<TXLSFormulaParser>(&links);
    return *FCompiler;
  }
  // Bytes given as hex text, printed.
  std::string print(const std::string& hex, int* rc = nullptr) {
    std::string b;
    // Steps three characters at a time, two digits and a space, so the text needs exactly one
    // space between bytes. The condition amounts to i < hex.size(), and empty text gives no bytes.
    for (std::size_t i = 0; i + 1 < hex.size() + 1; i += 3)
      b += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    const int r = printer.Parse(0, 0, 0, 0, b);
    if (rc)
      *rc = r;
    return printer.Expression();
  }
  // Returns EXLS_NOERROR when the formula compiles, and then leaves message alone. Only EXLSError
  // is caught, so an exception of another type fails the test.
  TXLSErrorCode errorOf(const std::string& f, std::string* message = nullptr) {
    try {
      compiler().Parse(f);
    } catch (const EXLSError& e) {
      if (message)
        *message = e.what();
      return e.ErrorCode();
    }
    return EXLS_NOERROR;
  }

  // Declared ahead of the printer and the compiler, which are given its address: members are
  // destroyed in reverse order, so the table outlives both.
  TXLSLinkTable links;
  TPtgParser printer{&links};
  std::unique_ptr<TXLSFormulaParser> FCompiler;
};

} // namespace

TEST_F(FormulaTest, TextToBytes) {
  struct Case {
    const char* text;
    std::string hex;
  };
  // Tokens stand in postfix order, so 1+2*3 becomes 1, 2, 3, then 05 for the product and 03 for
  // the sum. A cell is a two-byte row, a column and a flag byte: C0 for A1 with both parts
  // relative, 40 for A$2 where only the column is, 00 for $A$1. A call puts its arguments first,
  // then 42, their count and a two-byte function number. An omitted argument is the token 16 and
  // is counted, so IF(A1;;1) has three. A1:A1 shrinks to a single cell.
  const Case cases[] = {
      {"=1+2*3", num(1) + " " + num(2) + " " + num(3) + " 05 03"},
      {"=8/2*2", num(8) + " " + num(2) + " 06 " + num(2) + " 05"},
      // "*" and "/" rank alike and go left to right, as spreadsheets do.
      {"=2*8/2", num(2) + " " + num(8) + " 05 " + num(2) + " 06"},
      {"=-A1", "44 00 00 00 C0 13"},
      {"=A1-B1", "44 00 00 00 C0 44 00 00 01 C0 04"},
      {"=2*-3", num(2) + " " + num(3) + " 13 05"},
      {"=SUM(A1:B2;C3)", "25 00 00 01 00 00 C0 01 C0 44 02 00 02 C0 42 02 04 00"},
      {"=SUM()", "42 00 04 00"},
      {"=IF(A1;;1)", "44 00 00 00 C0 16 " + num(1) + " 42 03 01 00"},
      {"=(1+2)", num(1) + " " + num(2) + " 03 15"},
      {"=\"ab\"", "17 02 01 61 00 62 00"},
      {"=TRUE", "1D 01"},
      {"=true", "1D 01"},
      {"=1,5", num(1.5)},
      {"=2E3", num(2000)},
      {"=$A$1+A$2", "44 00 00 00 00 44 01 00 00 40 03"},
      // "&" ranks below "+": "a" & (1+2).
      {"=\"a\"&1+2", "17 01 01 61 00 " + num(1) + " " + num(2) + " 03 08"},
      {"=1+2=3", num(1) + " " + num(2) + " 03 " + num(3) + " 0B"},
      {"=Sheet2!B3", "5A 00 00 02 00 01 C0"},
      {"=Sheet1:Sheet2!B3", "3A 01 00 02 00 01 C0"},
      {"='Sheet2'!A1:C4", "3B 00 00 00 00 03 00 00 C0 02 C0"},
      {"=MyName*2", "23 01 00 00 00 " + num(2) + " 05"},
      {"=A1:A1", "24 00 00 00 C0"},
      {"   ", ""},
      {"=", ""},
  };
  // The cases share one link table, so their order matters: Sheet2 is used first and gets link 0,
  // Sheet1:Sheet2 gets link 1, and the later 'Sheet2' finds link 0 again.
  for (const Case& c : cases)
    EXPECT_EQ(compile(c.text), c.hex) << c.text;
}

TEST_F(FormulaTest, UserFunctionsAndExternalBooks) {
  // PI is not in the function table: an add-in name, link 0 of a new document.
  EXPECT_EQ(compile("=PI()"), "39 00 00 01 00 00 00 42 01 FF 00");
  // The name token counts as an argument of function FF 00, so PI() has the count 1 and FOO(A1)
  // the count 2. FOO is the second name under the same link 0.
  EXPECT_EQ(compile("=FOO(A1)"), "39 00 00 02 00 00 00 44 00 00 00 C0 42 02 FF 00");
  EXPECT_EQ(links.DocumentsCount(), 2);
  EXPECT_TRUE(links.GetDocument(1)->IsAddin());
  // The book gets link 1 because the add-in names above took link 0. Its document is number 2,
  // after the local one and the add-in one.
  EXPECT_EQ(compile("=[Book.xls]Data!A1"), "5A 01 00 00 00 00 C0");
  EXPECT_EQ(links.GetDocument(2)->DocumentName(), u"Book.xls");
  EXPECT_EQ(links.GetDocument(2)->GetSheetName(0), u"Data");
}

// With the base cell at row 1 and column 1, relative parts are stored as distances: B2 is 0 and 0,
// and A1:C3 runs from -1 (FF FF for the row, FF for the column) to 1. The absolute $B$2 keeps its
// real position and the ordinary token 44.
TEST_F(FormulaTest, SharedFormulasStoreOffsets) {
  EXPECT_EQ(Hex(compiler().ParseForSharedFormula("=B2", 1, 1)), "4C 00 00 00 C0");
  EXPECT_EQ(Hex(compiler().ParseForSharedFormula("=$B$2", 1, 1)), "44 01 00 01 00");
  EXPECT_EQ(Hex(compiler().ParseForSharedFormula("=A1:C3", 1, 1)), "2D FF FF 01 00 FF C0 01 C0");
  // Plain parsing after a shared one uses no base.
  EXPECT_EQ(compile("=B2"), "44 01 00 01 C0");
}

TEST_F(FormulaTest, BadFormulasAreErrors) {
  std::string message;
  // The string token has one byte for its length (02 for "ab" above), so 300 characters cannot be
  // stored and must be refused.
  const std::string longText = "=\"" + std::string(300, 'x') + "\"";
  EXPECT_EQ(errorOf(longText, &message), EXLS_BADFORMULA);
  EXPECT_EQ(message.substr(message.size() - longText.size()), longText);
  // All of these go through the same parser object, so a failed formula must not disturb the next
  // one.
  for (const char* f : {"=(1+2", "=1+2)", "=SUM(1", "=SUM(1;2))", "=1+", "=*2", "=\"open", "=A1!"})
    EXPECT_EQ(errorOf(f), EXLS_BADFORMULA) << f;
}

TEST_F(FormulaTest, CompilePrintCompileKeepsBytes) {
  const char* texts[] = {"1+2*3",          "8/2*2",         "-A1",           "2*-3",
                         "SUM(A1:B2;C3)",  "SUM()",         "IF(A1;;1)",     "(1+2)",
                         "\"ab\"",         "TRUE",          "1,5*2",         "$A$1+A$2+$A3",
                         "\"a\"&(1+2)",    "MyName*2",      "'Sheet2'!B3",   "'Sheet1:Sheet2'!B3",
                         "'Sheet2'!A1:C4", "FOO(A1)",       "PI()",          "'[Book.xls]Data'!A1",
                         "ROUND(A1;2)<>3", "COUNTA(A1:A9)", "A1>=B1",        "'C:\\dir\\[Book.xls]S'!B2"};
  // Each text is already in the form the printer writes, with quoted sheet names, ";" and decimal
  // comma, and no leading "=". Compiling the printed text again must also find the names and books
  // added the first time, or the indexes in the bytes would differ.
  for (const char* text : texts) {
    const std::string bytes = compiler().Parse(text);
    ASSERT_EQ(printer.Parse(0, 0, 0, 0, bytes), 0) << text;
    EXPECT_EQ(printer.Expression(), text);
    EXPECT_EQ(compiler().Parse(printer.Expression()), bytes) << text;
  }
}

TEST_F(FormulaTest, PrinterCases) {
  struct Case {
    const char* hex;
    const char* text;
  };
  // These include tokens that the compiler cases above do not produce: 1E is a two-byte whole
  // number (0A 00 is 10), 41 calls a function without an argument count, and 19 10 is a sum of the
  // one argument before it.
  const Case cases[] = {
      {"44 00 00 00 C0", "A1"},
      {"44 00 00 00 00", "$A$1"},
      {"44 00 00 00 80", "$A1"},
      {"1E 0A 00 1E 14 00 03", "10+20"},
      {"1E 0A 00 1E 14 00 03 15", "(10+20)"},
      {"44 00 00 00 C0 44 00 00 01 C0 42 02 04 00", "SUM(A1;B1)"},
      {"25 00 00 01 00 00 C0 01 C0 19 10 00 00", "SUM(A1:B2)"},
      {"19 01 00 00 1E 01 00", "1"},
      {"44 00 00 00 C0 1E 02 00 41 D4 00", "ROUNDUP(A1;2)"},
      {"17 00 00", "\"\""},
      {"1F 00 00 00 00 00 00 F8 3F", "1,5"},
      {"1D 00", "FALSE"},
  };
  for (const Case& c : cases) {
    int rc = 1;
    EXPECT_EQ(print(c.hex, &rc), c.text) << c.hex;
    EXPECT_EQ(rc, 0) << c.hex;
  }
  // Among these, 03 has no operands to add, 42 02 04 00 asks for two arguments that are not there,
  // and 01 points to a shared formula that was not added. Failure shows as -1 with an empty
  // expression.
  for (const char* bad : {"41 0A 00", "41 04 00", "1E 01 00 1E 02 00 07", "03", "42 02 04 00", "01 00 00 00 00"}) {
    int rc = 0;
    EXPECT_EQ(print(bad, &rc), "") << bad;
    EXPECT_EQ(rc, -1) << bad;
  }
}

TEST_F(FormulaTest, PrinterUsesSharedFormulaOfTheCell) {
  // Rows 0..10, columns 0..5; relative row -1, relative column +1.
  std::string payload("\x00\x00\x0A\x00\x00\x05\x00\x00\x00\x00\x4C\xFF\xFF\x01\xC0", 15);
  printer.SharedFormulas().AddSharedFormula(0, payload);
  // The cell is at row 5 and column 2, so the offsets lead to row 4 and column 3, which is D5.
  ASSERT_EQ(printer.Parse(0, 5, 2, 8, std::string("\x01\x00\x00\x00\x00", 5)), 0);
  EXPECT_EQ(printer.Expression(), "D5");
  // Another sheet has no shared formula: the cell's own bytes (a table
  // pointer) cannot be printed.
  EXPECT_EQ(printer.Parse(1, 5, 2, 8, std::string("\x01\x00\x00\x00\x00", 5)), -1);
}

TEST_F(FormulaTest, PrinterNamesAndLinksPastTheTable) {
  links.Clear();
  // The printer still points at the cleared table. An index past its end is thrown as an error,
  // unlike the unprintable bytes above, which return -1.
  EXPECT_THROW(print("23 05 00 00 00"), EXLSError);
  EXPECT_THROW(print("5A 07 00 00 00 00 C0"), EXLSError);
}

// ---- the link table ----

class LinkTableTest : public ContextTest {};

TEST_F(LinkTableTest, FreshTableAndSupbookOrder) {
  TXLSLinkTable t;
  EXPECT_EQ(t.DocumentsCount(), 1);
  EXPECT_EQ(t.LocalDocumentIndex(), 0);
  TXLSLinkTable writer;
  const std::uint16_t d = writer.FindOrAddDocument(u"C:\\dir\\Book.xls");
  writer.GetDocument(d)->AddSheetName(u"Data");
  t.AddSupbook(writer.GetSupbookData(d));
  t.AddSupbook(std::string("\x02\x00\x01\x04", 4));
  // Until a local record is read, the local document stands at 0 and a book read first at 1. The
  // local record then puts both in record order, so the book becomes 0.
  EXPECT_EQ(t.LocalDocumentIndex(), 1);
  EXPECT_EQ(t.GetDocument(0)->DocumentName(), u"C:\\dir\\Book.xls");
  EXPECT_EQ(t.GetDocument(0)->GetSheetName(0), u"Data");
  t.AddSupbook(std::string("\x01\x00\x01\x3A", 4));
  EXPECT_TRUE(t.GetDocument(2)->IsAddin());
  writer.GetDocument(d)->AddName(u"Rate", nullptr, binNoName, 0);
  // An external name record carries no document index; it goes to the document added last, here
  // the add-in one.
  t.AddExternname(writer.GetExternalNameData(d, 0));
  EXPECT_EQ(t.GetDocument(2)->GetName(0)->Name(), u"Rate");
}

TEST_F(LinkTableTest, ExternsheetPayloads) {
  TXLSLinkTable t;
  t.AddExternsheet(std::string("\x00\x00", 2));
  EXPECT_EQ(t.ItemsCount(), 0);
  // The count says two items of six bytes, but only one follows. The call must also leave nothing
  // behind, since the count after the next call is 1.
  EXPECT_THROW(t.AddExternsheet(std::string("\x02\x00\x00\x00\x00\x00\x00\x00", 8)), EXLSError);
  t.AddExternsheet(std::string("\x01\x00\x00\x00\x01\x00\x02\x00", 8));
  ASSERT_EQ(t.ItemsCount(), 1);
  EXPECT_EQ(t.GetItem(0)->SheetTo, 2);
  EXPECT_EQ(t.GetExternsheetData(), std::string("\x01\x00\x00\x00\x01\x00\x02\x00", 8));
  TXLSLinkTable one;
  EXPECT_THROW(one.AddExternname(std::string(10, '\0')), EXLSError);
}

TEST_F(LinkTableTest, Resolution) {
  TXLSLinkTable t;
  t.LocalDocument()->AddSheetName(u"Sheet1");
  t.LocalDocument()->AddSheetName(u"Sheet2");
  struct Case {
    const char* text;
    TXLSLinkType type;
  };
  for (const Case c : {Case{"B3", tlLocalRef}, Case{"A1:C4", tlLocalRect}, Case{"Sheet2!B3", tl3dRef},
                       Case{"Sheet1:Sheet2!B3", tl3dRefMsheet}, Case{"'Sheet2'!A1:C4", tl3dRect},
                       Case{"[Book.xls]Data!A1", tlExternal3dRef}, Case{"[Book.xls]Data!A1:B2", tlExternal3dRect},
                       Case{"sheet2!B3", tlExternalName}, Case{"MYFUNC", tlExternalName}}) {
    TXLSLinkParameters l;
    l.LinkText = AnsiToWide(c.text);
    ASSERT_TRUE(t.ParseLinkText(l)) << c.text;
    EXPECT_EQ(l.LinkType, c.type) << c.text;
  }
  TXLSLinkParameters f;
  f.LinkText = u"MYFUNC";
  ASSERT_TRUE(t.ParseLinkText(f));
  // The loop above already added MYFUNC, so this finds the same name, the first of its document,
  // instead of adding a second.
  EXPECT_EQ(f.NameIndex, 1);
  const TLinkTableItem* item = t.GetItem(f.ExternSheetIndex);
  EXPECT_TRUE(t.GetDocument(item->Document)->IsAddin());
  EXPECT_EQ(item->SheetFrom, 0xFFFE);
  TXLSLinkParameters bad;
  bad.LinkText = u"Sheet1!";
  EXPECT_FALSE(t.ParseLinkText(bad));
  // sheet2 is not a sheet (names are case-sensitive): a document of its own.
  bool found = false;
  for (int i = 0; i < t.DocumentsCount(); ++i)
    found = found || t.GetDocument(i)->DocumentName() == u"sheet2";
  EXPECT_TRUE(found);
}

TEST_F(LinkTableTest, LinkTexts) {
  TXLSLinkTable t;
  t.LocalDocument()->AddSheetName(u"Sheet1");
  t.LocalDocument()->AddName(u"My range", nullptr, binNoName, 0);
  // Adds the links that let index 0 below stand for Sheet1.
  t.AddLocalSheetIndexes();
  TXLSLinkParameters s;
  s.LinkType = tlSheet;
  s.ExternSheetIndex = 0;
  ASSERT_TRUE(t.CompileLinkText(s));
  EXPECT_EQ(s.LinkText, u"'Sheet1'");
  TXLSLinkParameters n;
  n.LinkType = tlName;
  n.NameIndex = 0;
  ASSERT_TRUE(t.CompileLinkText(n));
  EXPECT_EQ(n.LinkText, u"'My range'");
  // Only name 0 exists. A bad index is thrown as an error, while text that cannot be parsed just
  // returns false.
  n.NameIndex = 4;
  EXPECT_THROW(t.CompileLinkText(n), EXLSError);
}

TEST_F(LinkTableTest, DefinedNamePayloads) {
  TXLSLinkTable writer;
  writer.LocalDocument()->AddSheetName(u"Sheet1");
  TRangeRects area;
  area.AddRect(0, 9, 0, 3);
  area.AddRect(20, 20, 1, 1);
  writer.LocalDocument()->AddName(u"", &area, binPrintArea, 0);
  const std::string payload = writer.GetNameData(0);
  EXPECT_EQ(payload[0], 0x20);
  TXLSLinkTable reader;
  // The links must be read before the name, because the name's formula refers to them by index.
  // The empty table at the end shows the same payload failing without them.
  reader.AddExternsheet(writer.GetExternsheetData());
  TXLSLinkName* name = reader.AddName(payload);
  EXPECT_EQ(name->Name(), u"Print_Area");
  EXPECT_EQ(name->BuiltInName(), binPrintArea);
  EXPECT_EQ(name->SheetIndex(), 0);
  ASSERT_EQ(name->Area().RectsCount(), 2);
  EXPECT_EQ(name->Area().GetRect(0), (TRangeRect{0, 9, 0, 3, 0}));
  EXPECT_EQ(name->Area().GetRect(1), (TRangeRect{20, 20, 1, 1, 0}));
  // A name formula that points past the links.
  TXLSLinkTable empty;
  EXPECT_THROW(empty.AddName(payload), EXLSError);
}

TEST_F(LinkTableTest, DocumentNameCoding) {
  for (const char16_t* name : {u"C:\\dir\\Book.xls", u"\\\\server\\share\\a.xls", u"Book.xls"}) {
    const std::u16string enc = EncodeDocumentName(name);
    EXPECT_EQ(enc[0], 0x01);
    EXPECT_EQ(DecodeDocumentName(enc, false), name);
  }
  EXPECT_EQ(DecodeDocumentName(EncodeDocumentName(u"app|topic"), true), u"app|topic");
}

TEST_F(LinkTableTest, EightBitBookNamesUseTheCodePage) {
  // No sheets; the name C:\Книга.xls encoded, in code page 1251.
  std::string p("\x00\x00\x0C\x00\x00\x01\x01" "C" "\xCA\xED\xE8\xE3\xE0.xls", 17);
  TXLSLinkTable t;
  // The payload is a sheet count of 0, a length of 12, a zero byte for one byte per character,
  // then the 12 characters. No local record was read, so the local document keeps index 0 and the
  // book is 1.
  t.AddSupbook(p);
  EXPECT_EQ(t.GetDocument(1)->DocumentName(), u"C:\\Книга.xls");
}
