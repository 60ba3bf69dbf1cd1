/*
 * Checks that hyperlinks are encoded with the right type and flags, decoded back to the same text,
 * and applied to the cells of a sheet. EncodeHyperlink gives the part after the cell rectangle,
 * and payload() puts the rectangle in front, as DecodeHyperlink and ApplyHyperlinkRecord expect.
 * Offsets into a full payload are therefore eight higher than offsets into the encoded part.
 */
#include "XlsTestUtil.h"

#include "xls/XLSError.h"
#include "xls/XLSHyperlink.h"

#include <functional>

using xlstest::codeOf;
using xlstest::ContextTest;

namespace {

// The flags are the little-endian four bytes at offset 20 of the encoded link, without the
// rectangle.
std::uint32_t flagsOf(const std::string& enc) {
  return static_cast<unsigned char>(enc[20]) | (static_cast<unsigned char>(enc[21]) << 8) |
         (static_cast<unsigned char>(enc[22]) << 16) | (static_cast<std::uint32_t>(static_cast<unsigned char>(enc[23])) << 24);
}

// Writes the rectangle as first row, last row, first column, last column, two bytes each with the
// low byte first.
std::string payload(const std::string& enc, std::uint16_t r1 = 0, std::uint16_t r2 = 0, std::uint16_t c1 = 0,
                    std::uint16_t c2 = 0) {
  std::string s;
  for (std::uint16_t v : {r1, r2, c1, c2}) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
  }
  return s + enc;
}


class HyperlinkTest : public ContextTest {};

TEST_F(HyperlinkTest, AutoTypeFlagsAndRoundTrip) {
  struct Case {
    std::u16string text;
    TCellHyperlinkType given, decoded;
    std::uint32_t flags;
  };
  const Case cases[] = {
      {u"HTTP://Example.org/a", hltAuto, hltURL, 0x03},
      {u"mailto:radio@example.org", hltAuto, hltURL, 0x03},
      {u"C:\\Air\\list.txt", hltAuto, hltFile, 0x03},
      {u"air\\list.txt", hltAuto, hltFile, 0x01},
      {u"Sheet2!B7", hltAuto, hltCurrentWorkbook, 0x08},
      {u"\\\\server\\share\\f.mp3", hltAuto, hltUNC, 0x103},
      {u"ftp://host/x", hltAuto, hltFile, 0x03},
      {u"example.org", hltAuto, hltURL, 0x03},
      {u"http://\u044d\u0444\u0438\u0440.\u0440\u0444", hltURL, hltURL, 0x03},
      {u"D:\\\u0417\u0430\u043f\u0438\u0441\u0438", hltFile, hltFile, 0x03},
  };
  for (const Case& c : cases) {
    const std::string enc = EncodeHyperlink(c.text, c.given);
    EXPECT_EQ(flagsOf(enc), c.flags) << std::string(c.text.begin(), c.text.end());
    // No case expects hltAuto back, so a decoder that left the type unset would be noticed.
    TCellHyperlinkType t = hltAuto;
    std::u16string text;
    std::uint16_t r1, r2, c1, c2;
    DecodeHyperlink(payload(enc, 3, 4, 5, 6), t, text, r1, r2, c1, c2);
    EXPECT_EQ(t, c.decoded);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ((std::vector<int>{r1, r2, c1, c2}), (std::vector<int>{3, 4, 5, 6}));
  }
}

TEST_F(HyperlinkTest, DisplayNameIsSkipped) {
  std::string enc = EncodeHyperlink(u"http://a.b/", hltURL);
  // 0x17 is the usual 0x03 plus 0x14, which announces a display text. The text goes in right after
  // the flags: a count of 3 that includes the terminator, then six bytes of UTF-16.
  enc[20] = 0x17;
  std::string display;
  display += '\x03';
  display.append(3, '\0');
  display += std::string("h\0i\0\0\0", 6);
  enc.insert(24, display);
  TCellHyperlinkType t;
  std::u16string text;
  std::uint16_t r1, r2, c1, c2;
  DecodeHyperlink(payload(enc), t, text, r1, r2, c1, c2);
  EXPECT_EQ(t, hltURL);
  EXPECT_EQ(text, u"http://a.b/");
}

TEST_F(HyperlinkTest, BadDataIsRejected) {
  TCellHyperlinkType t;
  std::u16string text;
  std::uint16_t r1, r2, c1, c2;
  const std::string good = payload(EncodeHyperlink(u"http://a.b/", hltURL));
  std::string unknown = good;
  unknown[32] = 0x55; // moniker class
  std::string hugeCount = payload(EncodeHyperlink(u"\\\\s\\x", hltUNC));
  // Offset 35 is 27 without the rectangle, the top byte of the character count after the flags.
  // The count becomes at least 0x7F000000, far more than the data holds.
  hugeCount[35] = '\x7F';
  for (const std::string& d : {good.substr(0, 31), unknown, good.substr(0, good.size() - 4), hugeCount})
    EXPECT_EQ(codeOf([&] { DecodeHyperlink(d, t, text, r1, r2, c1, c2); }), EXLS_INVALIDHLINK);
  for (std::size_t n = 0; n < good.size(); ++n) // every truncation fails cleanly
    codeOf([&] { DecodeHyperlink(good.substr(0, n), t, text, r1, r2, c1, c2); });
}

TEST_F(HyperlinkTest, WholeSheetRectangleDoesNotCreateMillionsOfCells) {
  TWorkbook wb{1};
  TSheet& sheet = wb.Sheets().Item(0);
  sheet.Cells().Cell(100, 3)->SetValue(std::int64_t{1});
  ApplyHyperlinkRecord(sheet, payload(EncodeHyperlink(u"http://a.b/", hltURL), 0, 65535, 0, 255));
  // Of the whole-sheet rectangle only the existing cell and the top left one get the link. The
  // count is read first because Cell() can create the cell it is asked for.
  EXPECT_EQ(sheet.Cells().Count(), 2);
  EXPECT_EQ(sheet.Cells().Cell(0, 0)->Hyperlink(), u"http://a.b/");
  EXPECT_EQ(sheet.Cells().Cell(100, 3)->Hyperlink(), u"http://a.b/");

  ApplyHyperlinkRecord(sheet, payload(EncodeHyperlink(u"Sheet1!A1", hltAuto), 2, 3, 1, 2));
  // The small rectangle of rows 2 to 3 and columns 1 to 2 is filled completely: four new cells on
  // top of two.
  EXPECT_EQ(sheet.Cells().Count(), 6);
  EXPECT_EQ(sheet.Cells().Cell(3, 2)->HyperlinkType(), hltCurrentWorkbook);
}

} // namespace
