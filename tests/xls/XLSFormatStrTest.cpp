/*
 * Tests how cell values become display text. TFormatStrings keeps the list of formats, where a
 * position in the list and the format number (ifmt) are two different keys. FormatValue turns a
 * value and a format into text, with separators, currency and month names taken from the locale in
 * the shared context, so the tables call UseLocale first. Most cases are rows of a table run
 * through CheckTable; the last test feeds random format texts instead.
 */
#include "XlsTestUtil.h"

#include "xls/PatternFormat.h"
#include "xls/XLSFormatStr.h"
#include "xls/XLSStrUtil.h"

#include <random>

namespace {

class FormatStrTest : public xlstest::ContextTest {
protected:
  // Replaces the whole locale in the shared context, so a second call within a test governs the
  // checks after it.
  void UseLocale(const zxls::LocaleSettings& l) { zxls::Context().Locale = l; }
};

std::string U8(const std::u16string& s) { return WideToUtf8(s); }

TEST_F(FormatStrTest, BuiltInList) {
  TFormatStrings f;
  EXPECT_EQ(f.FormatsCount(), 36);
  // Positions run from 0 to 35 without a break, but the format numbers have gaps: number 4 sits at
  // position 26, and 23 belongs to no built-in.
  EXPECT_EQ(f.GetIndexByIfmt(4), 26);
  EXPECT_EQ(f.GetIndexByIfmt(23), -1);
  EXPECT_EQ(f.GetFormatByIfmt(49), u"@");
  EXPECT_EQ(f.GetFormatByIfmt(30), u"");
  EXPECT_EQ(f.GetFormat(22).FormatString, u"_($* #,##0_);_($* (#,##0);_($* \"-\"_);_(@_)");
  // The literal is cut in two because two question marks followed by a slash form a trigraph,
  // which older C++ standards turn into a backslash.
  EXPECT_EQ(f.GetFormat(12).FormatString, u"# ?" u"?/??");
  EXPECT_EQ(f.MaxIfmt(), 49);
  EXPECT_THROW(f.GetFormat(36), std::out_of_range);
  EXPECT_EQ(BuiltInFormatPosition(48), 34);
  EXPECT_EQ(BuiltInFormatPosition(23), -1);
}

TEST_F(FormatStrTest, AddingFormats) {
  TFormatStrings f;
  EXPECT_EQ(f.AddFormat(u"0.000"), 36);
  // Added formats are numbered from 164, or from one above the highest number in use: after 200 is
  // taken below, the next is 201.
  EXPECT_EQ(f.GetFormat(36).ifmt, 164);
  f.AddFormat(u"x");
  EXPECT_EQ(f.GetFormat(37).ifmt, 165);
  EXPECT_EQ(f.AddOrFindFormat(u"0.000"), 36);
  EXPECT_EQ(f.AddOrFindFormat(u"0.0000"), 38);
  EXPECT_EQ(f.AddFormatAndIfmt(u"yy", 200), 39);
  const int next = f.AddFormat(u"z");
  EXPECT_EQ(f.GetFormat(next).ifmt, 201);
  // The number exists already, so the entry at position 13 gets the new text and the list does not
  // grow.
  EXPECT_EQ(f.AddFormatAndIfmt(u"dd.mm.yyyy", 14), 13); // a file's FORMAT replaces a built-in text
  EXPECT_EQ(f.GetFormatByIfmt(14), u"dd.mm.yyyy");
}

// The kind is judged from the text without regard to case, and a bracketed locale prefix does not
// hide a date. Built-in numbers have a table of their own, which can differ: the text 0 is an
// integer, yet number 1 counts as a double.
TEST_F(FormatStrTest, ValueKinds) {
  struct Case {
    const char16_t* fmt;
    const char* kind;
  } cases[] = {
      {u"[$-419]dd.mm.yyyy", "date"}, {u"0.00", "double"}, {u"0", "integer"},  {u"GENERAL", "general"},
      {u"", "general"},               {u"@", "text"},      {u"MM:SS.0", "date"}, {u"#,##0", "double"},
      {u"h:mm", "date"},              {u"#", "integer"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatValueKind(c.fmt), c.kind) << U8(c.fmt);
  struct Builtin {
    int ifmt;
    const char* kind;
  } builtins[] = {{0, "general"}, {1, "double"}, {13, "double"}, {14, "date"}, {22, "date"}, {37, "double"},
                  {45, "date"},   {47, "date"},  {48, "double"}, {49, "text"}, {23, ""},     {164, ""}};
  for (const auto& b : builtins)
    EXPECT_EQ(BuiltInValueKind(b.ifmt), b.kind) << b.ifmt;
  EXPECT_TRUE(IsCustomFormat(164));
  EXPECT_FALSE(IsCustomFormat(163));
}

// Question marks give the number of digits allowed in the denominator; a number fixes the
// denominator itself. So 0.3 over 4 is 1.2 quarters, shown as 1/4. Whole part and sign are left to
// the caller: 2.25 gives 1/4, and -0.3 gives 2/7, the nearest with one digit.
TEST_F(FormatStrTest, FractionText) {
  struct Case {
    const char16_t* s;
    double x;
    const char16_t* text;
  } cases[] = {
      {u"?", 0.75, u"3/4"}, {u"??", 0.333, u"1/3"}, {u"4", 0.3, u"1/4"},   {u"?", 2.25, u"1/4"},
      {u"?", 3.0, u""},     {u"?", -0.3, u"2/7"},   {u"???", 0.14159265, u"16/113"}, {u"8", 0.01, u""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FractionText(c.s, c.x), c.text) << U8(c.s) << " " << c.x;
  EXPECT_THROW(FractionText(u"x", 0.5), std::exception);
}

struct Row {
  TXLSValue value;
  int ifmt;
  const char16_t* fmt;
  const char* text; // UTF-8
};

void CheckTable(const std::vector<Row>& rows) {
  for (const auto& r : rows)
    EXPECT_EQ(U8(FormatValue(r.value, r.ifmt, r.fmt)), r.text) << "format " << U8(r.fmt) << " ifmt " << r.ifmt;
}

// 2024-03-08 14:30
const double kDay = 45359;
// The whole part counts days and the fraction is the time of day: 14.5 of 24 hours is 14:30.
const double kDayTime = 45359 + 14.5 / 24;

TEST_F(FormatStrTest, NumbersEnUs) {
  UseLocale(zxls::LocaleSettings::enUS());
  // Some rows need working out. 12345 under 000-00 fills from the right, so 45 follows the dash
  // and 123 is left before it. 99999 under 0.0E+0 has the mantissa 9.9999, which rounds to 10.0
  // and moves the exponent from 4 to 5. A negative number takes the second section, where
  // parentheses replace the minus.
  CheckTable({
      {1234.5, 0, u"", "1234.5"},
      {std::int64_t{42}, 0, u"", "42"},
      {-0.1, 0, u"", "-0.1"},
      {1e20, 0, u"", "1E20"},
      {1.5e-7, 0, u"", "1.5E-7"},
      {0.00001, 0, u"", "0.00001"},
      {1.0 / 3, 0, u"", "0.333333333333333"},
      {2.5, 1, u"", "2"},      // halves to even
      {3.5, 1, u"", "4"},
      {0.125, 2, u"", "0.12"},
      {0.375, 2, u"", "0.38"},
      {1.005, 0, u"0.00", "1.00"}, // 15 digits make it a half: to even
      {1234567.891, 4, u"", "1,234,567.89"},
      {-1234.5, 0, u"#,##0.00", "-1,234.50"},
      {0, 0, u"#,##0", "0"},
      {0.5, 0, u"#.##", ".5"},
      {1, 0, u"0.##", "1"},
      {12345, 0, u"000-00", "123-45"},
      {7, 0, u"000", "007"},
      {-5, 0, u"0;(0)", "(5)"},
      {-5, 0, u"#,##0;-#,##0", "-5"}, // the section's own minus, not two
      {-5, 0, u"0;0", "-5"},
      {5, 0, u"0;(0)", "5"},
      {0.256, 0, u"0.0%", "25.6%"},
      {0.5, 9, u"", "50%"},
      {12345, 11, u"", "1.23E+04"},
      {0.000123, 0, u"0.00E+00", "1.23E-04"},
      {99999, 0, u"0.0E+0", "1.0E+5"},
      {2.25, 12, u"", "2 1/4"},
      {2.75, 12, u"", "2 3/4"}, // the whole part is not rounded up
      {0.333, 13, u"", " 1/3"},
      {-2.25, 0, u"# ?/?", "-2 1/4"},
      {5, 0, u"[Red]0.0", "5.0"},
      {5, 0, u"\"Total: \"0", "Total: 5"},
      {5, 0, u"0\\ \"pcs\"", "5 pcs"},
      {5, 49, u"", "5"},
      {1234.5, 7, u"", "$1,234.50   "},
      {1234.5, 0, u"[$-409]#,##0", "1,234"},
      {5, 0, u"0\\0", "50"}, // an escaped digit is text
  });
}

TEST_F(FormatStrTest, NumbersRuRu) {
  UseLocale(zxls::LocaleSettings::ruRU());
  // Group and decimal signs in the format text are only placeholders: the comma comes out as a
  // no-break space and the point as a comma.
  CheckTable({
      {1234.5, 0, u"", "1234,5"},
      {1234567.891, 4, u"", "1\u00A0234\u00A0567,89"},
      {1234.5, 7, u"", "1\u00A0234,50 р.   "},
      {-1234.5, 7, u"", "-1\u00A0234,50 р."},
      {1234.5, 0, u"#,##0.00_р_.", "1\u00A0234,50 "},
      {-7, 37, u"", "-7"},
  });
}

TEST_F(FormatStrTest, DatesAndTimes) {
  UseLocale(zxls::LocaleSettings::ruRU());
  // Brackets ask for a running total: 1.5 days is 36 hours, and 5400 seconds is 90 minutes.
  // Without them the larger unit is dropped, so 3725.5 seconds shows as 02:05.500. Before day 0
  // the fraction still counts forward: -1.25 is day -1, 29.12.1899, at 06:00.
  CheckTable({
      {TXLSDate{kDayTime}, 164, u"dd.mm.yyyy hh:mm", "08.03.2024 14:30"},
      {TXLSDate{kDay}, 0, u"", "08.03.2024"}, // a date under a number format: short date
      {kDay, 14, u"", "08.03.2024"},
      {kDay, 15, u"", "08.мар.24"},
      {kDay, 0, u"mmmmm", "М"},
      {kDay, 0, u"dddd, d mmmm yyyy", "пятница, 8 Март 2024"},
      {kDayTime, 22, u"", "08.03.2024 14:30"},
      {1.5, 46, u"", "36:00:00"},
      {(3 * 60 + 25) / 86400.0, 45, u"", "03:25"}, // minutes before seconds, not the month
      {(62 * 60 + 5.5) / 86400.0, 47, u"", "02:05.500"},
      {(90 * 60) / 86400.0, 0, u"[mm]:ss", "90:00"},
      {kDayTime, 18, u"", "2:30 PM"},
      {kDayTime, 0, u"h:mm a/p", "2:30 p"},
      {kDayTime, 0, u"yyyy-mm-dd\\Thh:mm:ss", "2024-03-08T14:30:00"},
      {0.0, 14, u"", "30.12.1899"},
      {-1.25, 0, u"dd.mm.yyyy hh:mm", "29.12.1899 06:00"},
      {1e12, 14, u"", "1000000000000"}, // no such date: the number
  });
  UseLocale(zxls::LocaleSettings::enUS());
  CheckTable({
      {TXLSDate{kDay}, 0, u"", "3/8/2024"},
      {kDay, 15, u"", "08/Mar/24"},
      {kDayTime, 22, u"", "3/8/2024 2:30 PM"},
      {kDay, 0, u"ddd mmm d", "Fri Mar 8"},
  });
}

TEST_F(FormatStrTest, OtherValues) {
  // The row with a plain byte string needs this page: DD F4 E8 F0 spells the Cyrillic word only in
  // 1251.
  SetXLSCodePage(1251);
  CheckTable({
      {std::monostate{}, 0, u"0.00", ""},
      {TXLSNull{}, 0, u"", ""},
      {true, 0, u"", "TRUE"},
      {false, 0, u"0", "FALSE"},
      {std::u16string(u"Эфир"), 0, u"0.00", "Эфир"},
      {std::string("\xDD\xF4\xE8\xF0"), 0, u"", "Эфир"},
  });
}

TEST_F(FormatStrTest, LocaleBuiltIns) {
  UseLocale(zxls::LocaleSettings::enUS());
  EXPECT_EQ(LocaleBuiltInFormat(14), u"m/d/yyyy");
  EXPECT_EQ(LocaleBuiltInFormat(5), u"\"$\"#,##0_;((\"$\"#,##0))");
  EXPECT_EQ(LocaleBuiltInFormat(44), u"_(\"$\"#,##0.00_);((\"$\"#,##0.00))");
  EXPECT_EQ(LocaleBuiltInFormat(39), u"(#,##0.00_);(#,##0.00)");
  EXPECT_EQ(LocaleBuiltInFormat(3), u"#,##0");
  EXPECT_EQ(LocaleBuiltInFormat(23), u"");
  // The locale also settles where the currency sign stands and how negatives look: in front and
  // with parentheses for enUS, behind and with a minus for ruRU.
  UseLocale(zxls::LocaleSettings::ruRU());
  EXPECT_EQ(LocaleBuiltInFormat(16), u"dd.mmm");
  EXPECT_EQ(LocaleBuiltInFormat(22), u"dd.mm.yyyy h:mm");
  EXPECT_EQ(LocaleBuiltInFormat(6), u"#,##0 \"р.\"_;-#,##0 \"р.\"");
  EXPECT_EQ(LocaleBuiltInFormat(37), u"#,##0_;#,##0");
}

TEST_F(FormatStrTest, DayNumbers) {
  int y, m, d;
  zxls::DecodeDayNumber(0, y, m, d);
  // Packs the date into one number, so a single comparison covers year, month and day.
  EXPECT_EQ(y * 10000 + m * 100 + d, 18991230);
  zxls::DecodeDayNumber(60, y, m, d); // no 1900-02-29 in this calendar
  EXPECT_EQ(y * 10000 + m * 100 + d, 19000228);
  zxls::DecodeDayNumber(45359, y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 20240308);
  // The lowest day tried here is 1 January of year 1, packed as 10101.
  zxls::DecodeDayNumber(-693593, y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 10101);
}

} // namespace

namespace {

// Format texts come from files: any text gives a text (only a fraction with
// a denominator that is no number is refused).
TEST_F(FormatStrTest, AnyFormatTextGivesText) {
  const std::u16string alphabet = u"0#.,;E+-e%?/ \"\\_*()[]$hmsdyAPnz@Gg:1234р";
  // The fixed seed and plain remainders give the same texts on every platform, so a failure can be
  // repeated.
  std::mt19937 rng(777);
  // Includes both ends of the calendar: -693594 lies one day before year 1, and 2958465.9 falls on
  // the last day of 9999.
  const double values[] = {0, -0.5, 1.5, 123456.789, -1e300, 1e300, 45359.5, 1e-300, 2958465.9, -693594};
  for (int round = 0; round < 3000; ++round) {
    std::u16string f;
    const int len = static_cast<int>(rng() % 24);
    for (int i = 0; i < len; ++i)
      f += alphabet[rng() % alphabet.size()];
    for (double v : values) {
      try {
        FormatValue(v, static_cast<int>(rng() % 60), f);
        FormatValue(TXLSDate{v}, 0, f);
      } catch (const std::invalid_argument&) {
        EXPECT_NE(f.find(u"?/"), std::u16string::npos) << U8(f);
      } catch (const std::out_of_range&) {
        EXPECT_NE(f.find(u"?/"), std::u16string::npos) << U8(f);
      }
    }
  }
}

} // namespace
