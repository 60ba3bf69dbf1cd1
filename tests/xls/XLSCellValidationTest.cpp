/*
 * Checks that data validation rules survive being encoded into a record's bytes and decoded again,
 * and that bad input is refused. A rule goes through EncodeValidation, which compiles its
 * expressions, and comes back through DecodeValidation, which prints them as text. The fixture
 * gives the compiler and the printer the same link table. The remaining tests cover how rules are
 * added to a list and that each sheet keeps its own.
 */
#include "XlsTestUtil.h"

#include "xls/PtgParser.h"
#include "xls/RPNParser.h"
#include "xls/XLSCellValidation.h"
#include "xls/XLSError.h"
#include "xls/XLSLinkTable.h"
#include "xls/XLSWorkbook.h"

#include <stdexcept>

using xlstest::codeOf;
using xlstest::ContextTest;
using xlstest::Hex;

namespace {

class ValidationTest : public ContextTest {
protected:
  void SetUp() override {
    ContextTest::SetUp();
    SetXLSListSeparator(';');
    links.LocalDocument()->AddSheetName(u"Sheet1");
    // Created here rather than with the fixture, so that the separator and the sheet name are set
    // first.
    compiler = std::make_unique<TXLSFormulaParser>(&links);
  }
  // Reads the first four bytes as a little-endian number, so p must hold at least four. Going
  // through unsigned char keeps bytes above 0x7F from turning negative.
  std::uint32_t options(const std::string& p) {
    return static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8) |
           (static_cast<unsigned char>(p[2]) << 16) | (static_cast<std::uint32_t>(static_cast<unsigned char>(p[3])) << 24);
  }
  TCellValidation roundTrip(const TCellValidation& v) {
    TCellValidation back;
    // The final true makes an expression that can't be decoded an error, so a round trip can't
    // quietly lose one.
    DecodeValidation(EncodeValidation(v, *compiler), back, printer, 0, true);
    return back;
  }

  // Must stay declared before the printer and the compiler, which are given its address: members
  // are destroyed in reverse order, so the table outlives both.
  TXLSLinkTable links;
  TPtgParser printer{&links};
  std::unique_ptr<TXLSFormulaParser> compiler;
  TCellValidations list;
};

TEST_F(ValidationTest, NewRuleIsWrittenWithDefaults) {
  TCellValidation v;
  v.Rects.AddRect(1, 2, 3, 4);
  const std::string p = EncodeValidation(v, *compiler);
  // Four bytes of options, then the four texts, each empty one written as a count of 1 and a zero
  // character. Two empty expressions of four bytes each follow, then the number of rectangles and
  // the rectangle as rows 1-2, columns 3-4.
  EXPECT_EQ(Hex(p), "00 01 0C 00 01 00 00 00 01 00 00 00 01 00 00 00 01 00 00 00 "
                    "00 00 00 00 00 00 00 00 01 00 01 00 02 00 03 00 04 00");
}

TEST_F(ValidationTest, EveryKindRoundTrips) {
  // Mixes a non-Latin text, plain ones and an empty one, so each form has to come back unchanged.
  const TCellValidationTexts texts{u"\u0412\u0432\u043e\u0434", u"Hours 0-23", u"", u"Wrong"};
  struct Case {
    TCellValidationType type;
    TCellValidationOperation op;
    const char* e1;
    const char* e2;
    TCellValidationErrorStyle style;
  };
  const Case cases[] = {
      {cvtNone, cvoBetween, "", "", cveStop},
      {cvtIsInteger, cvoBetween, "0", "23", cveStop},
      {cvtIsNumber, cvoNotBetween, "1,5", "B1", cveWarning},
      {cvtIsDate, cvoGTE, "40000", "", cveInfo},
      {cvtIsTime, cvoLT, "0,5", "", cveStop},
      {cvtTextLength, cvoLTE, "10", "", cveStop},
      {cvtCustomFormula, cvoEqual, "A1>B2", "", cveWarning},
      {cvtIsInteger, cvoNotEqual, "$C$3", "", cveStop},
      {cvtIsInteger, cvoGT, "D5+1", "", cveStop},
  };
  for (const Case& c : cases) {
    TCellValidation& v = list.AddValidation(c.type, c.op, c.e1, c.e2, false, true, false, c.style, texts, 2, 5, 1, 1);
    const TCellValidation back = roundTrip(v);
    EXPECT_EQ(back.ValidationType, c.type);
    EXPECT_EQ(back.ValidationOperation, c.op);
    EXPECT_EQ(back.Expression1, c.e1);
    EXPECT_EQ(back.Expression2, c.e2);
    EXPECT_EQ(back.ErrorStyle, c.style);
    EXPECT_FALSE(back.AllowBlank);
    EXPECT_TRUE(back.ShowInputMessage);
    EXPECT_FALSE(back.ShowErrorMessage);
    EXPECT_EQ(back.InputTitle, texts.InputTitle);
    EXPECT_EQ(back.InputMessage, texts.InputMessage);
    EXPECT_EQ(back.ErrorTitle, texts.ErrorTitle);
    EXPECT_EQ(back.ErrorMessage, texts.ErrorMessage);
    ASSERT_EQ(back.Rects.RectsCount(), 1);
    EXPECT_EQ(back.Rects.GetRect(0), (TRangeRect{2, 5, 1, 1, 0}));
  }
  const std::string date = EncodeValidation(list.GetItem(3), *compiler);
  // Item 3 is the date rule: the low bits hold 4 for the date type, and the bits from 20 up hold 6
  // for the greater-or-equal operation.
  EXPECT_EQ(options(date) & 0x700007, 0x600004u);
}

TEST_F(ValidationTest, Lists) {
  TCellValidation& e = list.AddExplicitListValidation("a,b,c", ',', true, false, true, true, cveStop, {}, 0, 9, 0, 0);
  // The items are given with commas but kept with the list separator set in SetUp.
  EXPECT_EQ(e.Expression1, "a;b;c");
  const std::string p = EncodeValidation(e, *compiler);
  // 0x283 is type 3 plus 0x80 for an explicit list and 0x200 for the hidden drop-down.
  EXPECT_EQ(options(p) & 0x2FF, 0x283u); // type 3, explicit, allow blank, no drop-down
  EXPECT_NE(Hex(p).find("17 05 01 61 00 3B 00 62 00 3B 00 63 00"), std::string::npos) << Hex(p); // string literal a;b;c
  const TCellValidation back = roundTrip(e);
  EXPECT_EQ(back.ValidationType, cvtInExplicitList);
  EXPECT_EQ(back.Expression1, "a;b;c");
  EXPECT_FALSE(back.InCellDropdown);

  TCellValidation& area = list.AddListValidation("$H$1:$H$5", true, true, true, true, cveStop, {}, 0, 9, 0, 0);
  const TCellValidation areaBack = roundTrip(area);
  EXPECT_EQ(areaBack.ValidationType, cvtInList);
  EXPECT_EQ(areaBack.Expression1, "$H$1:$H$5");
  EXPECT_TRUE(areaBack.InCellDropdown);
}

TEST_F(ValidationTest, ListTypesRefusedByThePlainAdder) {
  for (auto [t, msg] : {std::pair{cvtInList, "Use AddListValidation method for list validations."},
                        std::pair{cvtInExplicitList, "Use AddExplicitListValidation method for list validations."}}) {
    try {
      list.AddValidation(t, cvoNone, "", "", true, true, true, cveStop, {}, 0, 0, 0, 0);
      ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), msg);
    }
  }
  // A refused rule must not leave an entry behind.
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(ValidationTest, EachSheetOwnsItsRules) {
  TWorkbook wb{2};
  wb.Sheets().Item(1).Validations().AddValidation(cvtIsInteger, cvoGT, "0", "", true, true, true, cveStop, {}, 0, 0,
                                                  0, 0);
  EXPECT_EQ(wb.Sheets().Item(0).Validations().Count(), 0);
  EXPECT_EQ(wb.Sheets().Item(1).Validations().GetItem(0).Expression1, "0");
  EXPECT_THROW(wb.Sheets().Item(1).Validations().GetItem(1), std::out_of_range);
}

TEST_F(ValidationTest, DecodingEdgeCases) {
  // 8-bit "\0" input title is the empty form; unknown token in expression 1.
  std::string p = std::string("\x00\x01\x0C\x00", 4) + std::string("\x01\x00\x00\x00", 4) +
                  std::string("\x01\x00\x00\x00", 4) + std::string("\x02\x00\x00hi", 5) +
                  std::string("\x01\x00\x00\x00", 4) + std::string("\x01\x00\x00\x00\xFF", 5) +
                  std::string("\x00\x00\x00\x00", 4) + std::string("\x00\x00", 2);
  TCellValidation v;
  // With false, the unknown token only leaves the expression empty; with true, the same bytes
  // raise an error below.
  DecodeValidation(p, v, printer, 0, false);
  EXPECT_EQ(v.InputTitle, u"");
  EXPECT_EQ(v.InputMessage, u"hi");
  EXPECT_EQ(v.Expression1, "");
  TCellValidation w;
  EXPECT_EQ(codeOf([&] { DecodeValidation(p, w, printer, 0, true); }), EXLS_UNKNOWNFORMULA);
  // Every prefix at least two bytes short of the full record must raise an error, wherever the cut
  // falls.
  for (std::size_t n = 0; n + 1 < p.size(); ++n) {
    TCellValidation t;
    EXPECT_NE(codeOf([&] { DecodeValidation(p.substr(0, n), t, printer, 0, false); }), EXLS_NOERROR);
  }
  TCellValidation bad;
  bad.ValidationType = cvtIsInteger;
  bad.Expression1 = "1+";
  EXPECT_EQ(codeOf([&] { EncodeValidation(bad, *compiler); }), EXLS_BADFORMULA);

  // A text whose length does not fit the record's 16-bit count is refused.
  TCellValidation longText;
  longText.ValidationType = cvtNone;
  // 0x10000 characters are one more than a 16-bit count can hold; removing one leaves 65535, which
  // is accepted.
  longText.ErrorMessage = WideString(0x10000, u'x');
  EXPECT_EQ(codeOf([&] { EncodeValidation(longText, *compiler); }), EXLS_BADCELLPROPERTY);
  longText.ErrorMessage.pop_back();
  EXPECT_EQ(codeOf([&] { EncodeValidation(longText, *compiler); }), EXLS_NOERROR);
}

} // namespace
