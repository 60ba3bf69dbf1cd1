/*
 * Checks the errors the XLS library throws, its Crc32 routine and the settings it keeps for the
 * whole process. An error joins a code with a message, into which CreateWithText and CreateFmt
 * work the caller's text. Crc32 takes its running state as the seed and hands it back without a
 * final inversion. The settings tests work on the shared context, which ResetContext puts back to
 * its start.
 */
#include "XlsTestUtil.h"

#include "xls/XLSContext.h"
#include "xls/XLSError.h"

#include <cstring>

namespace {

TEST(XLSErrorTest, MessagesAndCodes) {
  struct Case {
    TXLSErrorCode code;
    const char* message;
  } cases[] = {
      {EXLS_NOERROR, ""},
      {EXLS_NOTENOUGHBUFFER, "Buffer size is too small."},
      {EXLS_BADROWCOL, "Invalid row or column number."},
      {EXLS_NOSHEETS, "There are no sheets in the workbook."},
      {EXLS_INVALIDHLINK, "Invalid data. Error in hyperlink."},
  };
  for (const auto& c : cases) {
    EXLSError e(c.code);
    EXPECT_EQ(e.ErrorCode(), c.code);
    EXPECT_STREQ(e.what(), c.message);
  }
}

TEST(XLSErrorTest, CreateWithTextAppendsOneBlankAndText) {
  EXLSError e = EXLSError::CreateWithText(EXLS_BADFORMULA, "=SUM(");
  EXPECT_STREQ(e.what(), "Invalid formula. =SUM(");
  EXPECT_EQ(e.ErrorCode(), EXLS_BADFORMULA);
}

TEST(XLSErrorTest, CreateFmtFillsThePlaceholder) {
  EXLSError e = EXLSError::CreateFmt(EXLS_STREAMNOTFOUND, {"Workbook"});
  EXPECT_STREQ(e.what(), "Stream not found: Workbook. File format is not Excel 97 or higher.");
  EXPECT_STREQ(EXLSError::CreateFmt(EXLS_BADFORMULAFUNCTION, {"FOO"}).what(), "Invalid function in formula: FOO.");
}

TEST(XLSErrorTest, ThrownAsStdException) {
  try {
    throw EXLSError::Create(EXLS_INVALIDDRAWING);
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Invalid data. Error in drawing stream.");
  }
}

TEST(Crc32Test, EmptyInputKeepsSeedAndKnownValues) {
  EXPECT_EQ(Crc32(0x0FFFFFFF, 0, nullptr), 0x0FFFFFFFu);
  EXPECT_EQ(Crc32(0x12345678, 0, "x"), 0x12345678u);
  // The standard check value: CRC-32 of "123456789" with the usual
  // inversions done by the caller.
  EXPECT_EQ(Crc32(0xFFFFFFFF, 9, "123456789") ^ 0xFFFFFFFFu, 0xCBF43926u);
  // Running over two calls equals one call.
  const char* s = "The quick brown fox";
  const auto whole = Crc32(0x0FFFFFFF, std::strlen(s), s);
  // The first 4 bytes give a state that seeds the call over the other 15. This works only because
  // Crc32 itself inverts nothing at its start or end.
  EXPECT_EQ(Crc32(Crc32(0x0FFFFFFF, 4, s), std::strlen(s) - 4, s + 4), whole);
}

class LibrarySettingsTest : public xlstest::ContextTest {};

TEST_F(LibrarySettingsTest, ZeroUntilSetAndLastWriteWins) {
  EXPECT_EQ(GetXLSCodePage(), 0);
  EXPECT_EQ(GetXLSListSeparator(), '\0');
  SetXLSCodePage(1251);
  SetXLSListSeparator(';');
  SetXLSCodePage(1252);
  EXPECT_EQ(GetXLSCodePage(), 1252);
  EXPECT_EQ(GetXLSListSeparator(), ';');
  // The reset drops the stored settings. A page of 0 means unset, and EffectiveCodePage then falls
  // back to the locale.
  zxls::ResetContext();
  EXPECT_EQ(GetXLSCodePage(), 0);
  EXPECT_EQ(zxls::Context().EffectiveCodePage(), 1251); // the default locale's ANSI code page
}

} // namespace
