/*
 * Feeds generated junk to the record decoders and the formula compiler, and accepts either a
 * normal return or a permitted exception. The generators have fixed seeds, so each run repeats the
 * same inputs and a failure can be reproduced. Formulas that do compile go on to the token
 * printer, which joins the two halves of the formula code.
 */
#include "XlsTestUtil.h"

#include "xls/PtgParser.h"
#include "xls/RPNParser.h"
#include "xls/XLSError.h"
#include "xls/XLSFont.h"
#include "xls/XLSFormatXF.h"
#include "xls/XLSLinkTable.h"

#include <random>

using xlstest::ContextTest;

namespace {

class RecordInputTest : public ContextTest {};

// Payloads from files: random and cut ones are read or refused with the
// library's errors, never more (the sanitizer run checks the reads).
std::string randomBytes(std::mt19937& rng, std::size_t maxLen) {
  std::string s(rng() % (maxLen + 1), '\0');
  for (char& c : s)
    c = static_cast<char>(rng() & 0xFF);
  return s;
}

// Swallows just these two exception types; one of another type escapes and fails the test.
template <class F>
void refusedOrDone(F f) {
  try {
    f();
  } catch (const EXLSError&) {
  } catch (const std::out_of_range&) {
  }
}

} // namespace

TEST_F(RecordInputTest, RandomPayloadsNeverBreakTheDecoders) {
  std::mt19937 rng(2026);
  TXLSLinkTable links;
  links.LocalDocument()->AddSheetName(u"Sheet1");
  links.AddLocalSheetIndexes();
  links.LocalDocument()->AddName(u"N", nullptr, binNoName, 0);
  TPtgParser printer(&links);
  for (int i = 0; i < 3000; ++i) {
    const std::string p = randomBytes(rng, 40);
    TFontData f;
    // The font and format decoders are called without the wrapper, so they must cope with a
    // payload of any length, even an empty one, without throwing.
    DecodeFontRecord(p, f);
    EXPECT_LE(f.Name.size(), TFontData::kMaxNameLength);
    TXFData x;
    DecodeXFRecord(p, x);
    refusedOrDone([&] { printer.Parse(0, 3, 3, static_cast<std::uint16_t>(rng() & 8), p); });
    TXLSLinkTable t;
    refusedOrDone([&] { t.AddSupbook(p); });
    refusedOrDone([&] { t.AddExternsheet(p); });
    refusedOrDone([&] { t.AddExternname(p); });
    refusedOrDone([&] { t.AddName(p); });
  }
}

TEST_F(RecordInputTest, RandomFormulaTextsCompileOrFail) {
  std::mt19937 rng(7);
  const std::string alphabet = "AB12$:;()+-*/&<>=\"' !,eSUMIF[]x";
  TXLSLinkTable links;
  TXLSFormulaParser compiler(&links);
  TPtgParser printer(&links);
  for (int i = 0; i < 3000; ++i) {
    std::string text = "=";
    for (std::size_t n = rng() % 12; n > 0; --n)
      text += alphabet[rng() % alphabet.size()];
    std::string bytes;
    try {
      bytes = compiler.Parse(text);
    } catch (const EXLSError& e) {
      // The compiler may refuse a text only with this code, and an out_of_range from it would fail
      // the test, unlike one from the printer below.
      EXPECT_EQ(e.ErrorCode(), EXLS_BADFORMULA) << text;
      continue;
    }
    refusedOrDone([&] { printer.Parse(0, 0, 0, 0, bytes); });
  }
}
