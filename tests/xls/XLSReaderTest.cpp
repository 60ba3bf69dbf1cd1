// Files written by other programs, read through the facade.
#include "XlsTestUtil.h"

#include "xls/XLSFile.h"
#include "xls/XLSProtect.h"
#include "xls/XLSReader.h"

#include <fstream>
#include <sstream>

namespace {

using xlstest::Fixture;

class XLSReaderFileTest : public xlstest::ContextTest {};

WideString text(TSheet& s, int row, int col) {
  TCell* c = s.Cells().StoredCell(row, col);
  return c ? c->ValueAsString() : WideString();
}

const TXLSValue& value(TSheet& s, int row, int col) {
  static const TXLSValue none;
  TCell* c = s.Cells().StoredCell(row, col);
  return c ? c->Value() : none;
}

// Days since 1899-12-30 of a calendar date and a time of day.
double day(int y, int m, int d, int hh = 0, int mm = 0) {
  auto civil = [](int y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int>(doe) - 719468;
  };
  return civil(y, m, d) - civil(1899, 12, 30) + (hh * 60 + mm) / 1440.0;
}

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
  EXPECT_EQ(value(s, 1, 0), TXLSValue(std::string("plain")));
  EXPECT_EQ(value(s, 1, 1), TXLSValue(3.25));
  expectDate(value(s, 2, 0), day(2024, 3, 8, 14, 30));
  EXPECT_TRUE(s.IsProtected());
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
  try {
    g.OpenProtectedFile(Fixture("lo_encrypted.xls"), u"wrong");
    FAIL() << "opened with a wrong password";
  } catch (const EXLSError&) {
    FAIL() << "library error instead of the password message";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Error: file is protected, and password is invalid!");
  }
  EXPECT_FALSE(g.DataFromFile());
  EXPECT_EQ(TXLSReader::GetFileProtectionMethod(Fixture("lo_encrypted.xls")), 10);
  EXPECT_EQ(TXLSReader::GetFileProtectionMethod(Fixture("lo_small.xls")), 0);
}

} // namespace
