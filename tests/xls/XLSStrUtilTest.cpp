/*
 * Checks the conversions between code-page bytes, UTF-16, UTF-8 and the string bodies of the
 * binary file, along with replacing, case mapping and tagged values. The byte conversions use the
 * code page last set with SetXLSCodePage, so it has to be set before converting. Binary results
 * are compared as hex text, and the code-page tables are compared with Python's codecs.
 */
#include "XlsTestUtil.h"

#include "xls/CodePage.h"
#include "xls/XLSContext.h"
#include "xls/XLSStrUtil.h"

namespace {

using xlstest::Hex;

class StrUtilTest : public xlstest::ContextTest {};

// The length is given because the marker holds a zero byte, at which a plain literal would be cut.
const std::string M("\xFF\x00\xFF\x63", 4);

TEST_F(StrUtilTest, RangeChecks) {
  EXPECT_TRUE(IsWordValue(0));
  EXPECT_TRUE(IsWordValue(65535));
  EXPECT_FALSE(IsWordValue(65536));
  EXPECT_FALSE(IsWordValue(-1));
  EXPECT_TRUE(IsByteValue(255));
  EXPECT_FALSE(IsByteValue(256));
  EXPECT_FALSE(IsByteValue(-1));
}

TEST_F(StrUtilTest, AnsiToWideUsesTheCodePageAndStopsAtZero) {
  SetXLSCodePage(1251);
  EXPECT_EQ(AnsiToWide("\xCF\xF0\xE8\xE2\xE5\xF2"), u"Привет");
  EXPECT_EQ(AnsiToWide(std::string("ab\0cd", 5)), u"ab");
  EXPECT_EQ(AnsiToWide(""), u"");
  SetXLSCodePage(1252);
  EXPECT_EQ(AnsiToWide("\x80\xE9"), u"€é");
}

TEST_F(StrUtilTest, WideToAnsiShortAndLongAndUnrepresentable) {
  SetXLSCodePage(1251);
  EXPECT_EQ(WideCharsToAnsi(u"Ё", 1), "\xA8");
  EXPECT_EQ(WideCharsToAnsi(nullptr, 0), "");
  // Ж is byte C6 in cp1251; 3000 of them show that long text is neither cut nor damaged.
  const std::u16string longText(3000, u'Ж');
  const std::string a = WideToAnsi(longText);
  ASSERT_EQ(a.size(), 3000u);
  EXPECT_EQ(a.find_first_not_of('\xC6'), std::string::npos);
  EXPECT_EQ(WideToAnsi(u"a\u4E2Db"), "a?b"); // replacement character for what cp1251 lacks
}

TEST_F(StrUtilTest, BiffStringBodies) {
  SetXLSCodePage(1251);
  EXPECT_EQ(Hex(AnsiToBiffString("abc")), "00 61 62 63");
  EXPECT_EQ(Hex(AnsiToBiffString("")), "00");
  // Cyrillic lies above U+00FF: flag 1 and UTF-16LE.
  EXPECT_EQ(Hex(AnsiToBiffString("\xC0z")), "01 10 04 7A 00");
  EXPECT_EQ(BiffStringToWide(std::string("\x01\x10\x04\x7A\x00", 5)), u"Аz");
  // A body with flag 0 reads as empty text. The literal is split because the letters after \x00
  // would be taken as more hex digits.
  EXPECT_EQ(BiffStringToWide(std::string("\x00" "abc", 4)), u"");
  EXPECT_EQ(BiffStringToWide(""), u"");
}

TEST_F(StrUtilTest, UnicodeByteStrings) {
  SetXLSCodePage(1251);
  // Widening just adds a zero high byte, so C0 stays 00C0. AnsiToUnicodeBytes below goes through
  // the code page instead, and DF becomes 042F.
  EXPECT_EQ(Hex(WidenBytes("A\xC0")), "41 00 C0 00");
  EXPECT_TRUE(IsCompressibleUnicode(WidenBytes("abc")));
  EXPECT_FALSE(IsCompressibleUnicode(WideToUnicodeBytes(u"Я")));
  EXPECT_EQ(Hex(WideToUnicodeBytes(u"Я1")), "2F 04 31 00");
  EXPECT_EQ(WideToUnicodeBytes(u""), "");
  EXPECT_EQ(Hex(AnsiToUnicodeBytes("\xDF")), "2F 04");
  EXPECT_EQ(UnicodeBytesToAnsi(WideToUnicodeBytes(u"Яz")), "\xDFz");
  EXPECT_EQ(UnicodeBytesToAnsi(""), "");
  EXPECT_EQ(UnicodeBytesToWide(std::string("\x2F\x04\x31", 3)), u"Я"); // odd byte dropped
}

TEST_F(StrUtilTest, WideReplaceAll) {
  // Matching runs from the left and goes on after the replaced text: the first two letters become
  // b and the third stays.
  EXPECT_EQ(WideReplaceAll(u"aaa", u"aa", u"b"), u"ba");
  EXPECT_EQ(WideReplaceAll(u"a-b-c", u"-", u"::"), u"a::b::c");
  // An empty pattern changes nothing; it would otherwise match at every position.
  EXPECT_EQ(WideReplaceAll(u"abc", u"", u"x"), u"abc");
  EXPECT_EQ(WideReplaceAll(u"", u"a", u"x"), u"");
  EXPECT_EQ(WideReplaceAll(u"ABC", u"b", u"x"), u"ABC");
}

TEST_F(StrUtilTest, CaseMappingByteWise) {
  // No code page is set here, so the test needs 1251 to be in force already. Lowering treats the
  // two bytes of a character separately.
  EXPECT_EQ(WideLowerCaseBytes(u"GENERAL"), u"general");
  // Under a Cyrillic ANSI code page neither byte of U+0410 (10 04) is a letter.
  EXPECT_EQ(WideLowerCaseBytes(u"\u0410"), u"\u0410");
  // U+00C0 is the byte C0: a capital letter of cp1251 (А), lowered to E0.
  EXPECT_EQ(WideLowerCaseBytes(u"\u00C0"), u"\u00E0");
  EXPECT_EQ(UpperCaseText("a1b\xE0"), "A1B\xC0");
}

TEST_F(StrUtilTest, TaggedValues) {
  const std::string one = SetTaggedValue("", "F", "x");
  // An entry is marker, tag, marker, value, marker, so two markers stand between neighbours.
  EXPECT_EQ(Hex(one), "FF 00 FF 63 46 FF 00 FF 63 78 FF 00 FF 63");
  std::string s = SetTaggedValue(SetTaggedValue(SetTaggedValue("", "H", "1"), "F", "x"), "L", "22");
  // Setting an existing tag replaces its value where it stands; an empty value, below, removes the
  // entry with its markers.
  s = SetTaggedValue(s, "F", "yz");
  EXPECT_EQ(s, M + "H" + M + "1" + M + M + "F" + M + "yz" + M + M + "L" + M + "22" + M);
  EXPECT_EQ(GetTaggedValue(s, "F"), "yz");
  EXPECT_EQ(GetTaggedValue(s, "L"), "22");
  s = SetTaggedValue(s, "F", "");
  EXPECT_EQ(s, M + "H" + M + "1" + M + M + "L" + M + "22" + M);
  EXPECT_EQ(GetTaggedValue(s, "F"), "");
  EXPECT_EQ(SetTaggedValue("", "F", ""), "");
}

TEST_F(StrUtilTest, TaggedValueEdgeCases) {
  const std::string ff = SetTaggedValue("", "FF", "v");
  // The tag has to fill the space between two markers, so F is not found inside FF.
  EXPECT_EQ(GetTaggedValue(ff, "F"), "");
  EXPECT_EQ(GetTaggedValue(ff, "FF"), "v");
  // A damaged entry with no closing marker reads empty and cannot be set.
  const std::string damaged = M + "F" + M + "value";
  EXPECT_EQ(GetTaggedValue(damaged, "F"), "");
  EXPECT_EQ(SetTaggedValue(damaged, "F", "x"), "");
}

TEST_F(StrUtilTest, Utf8RoundTrip) {
  const std::u16string w = u"Эфир €\U0001F600";
  EXPECT_EQ(Utf8ToWide(WideToUtf8(w)), w);
  EXPECT_EQ(WideToUtf8(u"Я"), "\xD0\xAF");
}

// The code-page tables against an independent implementation: Python's codecs.
TEST_F(StrUtilTest, CodePageTablesAgreeWithPython) {
  if (!xlstest::HavePython("codecs"))
    GTEST_SKIP() << "/usr/bin/python3 missing";
  for (int cp : {1251, 1252}) {
    int status = 0;
    // Python puts U+FFFD for bytes the code page leaves undefined, and 256 characters of two bytes
    // make the 512 checked below.
    const std::string cmd = "/usr/bin/python3 -c \"import sys; sys.stdout.buffer.write("
                            "bytes(range(256)).decode('cp" + std::to_string(cp) +
                            "', errors='replace').encode('utf-16-le'))\"";
    const std::string out = xlstest::RunCommand(cmd, status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(out.size(), 512u);
    const std::u16string expected = UnicodeBytesToWide(out);
    std::string all(256, '\0');
    for (int b = 0; b < 256; ++b)
      all[b] = static_cast<char>(b);
    const std::u16string ours = zxls::DecodeCodePage(cp, all.data(), all.size());
    for (int b = 0; b < 256; ++b)
      EXPECT_EQ(static_cast<int>(ours[b]), static_cast<int>(expected[b])) << "cp" << cp << " byte " << b;
    // Back again: every defined character returns to its byte.
    for (int b = 0; b < 256; ++b) {
      // An undefined byte has no character of its own to encode, so it is compared in the decoding
      // direction only.
      if (expected[b] == 0xFFFD)
        continue;
      EXPECT_EQ(zxls::EncodeCodePage(cp, &expected[b], 1), std::string(1, static_cast<char>(b)));
    }
  }
}

} // namespace
