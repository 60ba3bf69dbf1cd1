/*
 * Turns cell values into display text by their number formats, and keeps the table that links
 * format numbers to format strings. FormatValue returns strings and booleans directly; for numbers
 * it picks a format, sorts it by kind and calls FormatDate or FormatNumber. These rewrite the
 * Excel pattern, one replacement after another, into a form the zxls formatters take, so the order
 * of the replacements matters. Locale settings are read from the context at each call.
 */
#include "xls/XLSFormatStr.h"

#include "xls/Lists.h"
#include "xls/PatternFormat.h"
#include "xls/XLSContext.h"

#include <cmath>
#include <stdexcept>

namespace {

struct BuiltIn {
  std::uint16_t ifmt;
  const char16_t* text;
};

const BuiltIn kBuiltIns[36] = {
    {0, u"General"},
    {1, u"0"},
    {2, u"0.00"},
    {3, u"#,##0"},
    {5, u"($#,##0_);($#,##0)"},
    {6, u"($#,##0_);[Red]($#,##0)"},
    {7, u"($#,##0.00_);($#,##0.00)"},
    {8, u"($#,##0.00_);[Red]($#,##0.00)"},
    {9, u"0%"},
    {10, u"0.00%"},
    {11, u"0.00E+00"},
    {12, u"# ?/?"},
    {13, u"# ?" u"?/??"},
    {14, u"mm/dd/yy"},
    {15, u"dd-mmm-yy"},
    {16, u"dd-mmm"},
    {17, u"mmm-yy"},
    {18, u"h:mm AM/PM"},
    {19, u"h:mm:ss AM/PM"},
    {20, u"h:mm"},
    {21, u"h:mm:ss"},
    {22, u"mm/dd/yy h:mm"},
    {42, u"_($* #,##0_);_($* (#,##0);_($* \"-\"_);_(@_)"},
    {41, u"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)"},
    {44, u"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)"},
    {43, u"_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)"},
    {4, u"#,##0.00"},
    {37, u"(#,##0_);(#,##0)"},
    {38, u"(#,##0_);[Red](#,##0)"},
    {39, u"(#,##0.00_);(#,##0.00)"},
    {40, u"(#,##0.00_);[Red](#,##0.00)"},
    {45, u"mm:ss"},
    {46, u"[h]:mm:ss"},
    {47, u"mm:ss.0"},
    {48, u"##0.0E+0"},
    {49, u"@"},
};

const zxls::LocaleSettings& locale() { return zxls::Context().Locale; }

bool contains(const WideString& s, const WideString& what) { return s.find(what) != WideString::npos; }

WideString cutAt(const WideString& s, char16_t c) {
  const auto p = s.find(c);
  return p == WideString::npos ? s : s.substr(0, p);
}

WideString cutLocaleTag(const WideString& f) {
  // Only a tag at the very start is cut, so "[$-409]d" becomes "d". Without a closing bracket the
  // text stays whole.
  if (f.rfind(u"[$", 0) == 0) {
    const auto p = f.find(u']');
    if (p != WideString::npos)
      return f.substr(p + 1);
  }
  return f;
}

WideString removeAll(const WideString& s, const WideString& what) { return WideReplaceAll(s, what, u""); }

// "\c" shows c as it is: it becomes quoted text, so that an escaped letter or
// digit is not taken for a pattern letter or placeholder.
WideString quoteEscapes(const WideString& f) {
  WideString out;
  char16_t quote = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const char16_t c = f[i];
    // Inside quotes everything is copied unchanged, backslashes included, until the closing quote.
    if (quote) {
      if (c == quote)
        quote = 0;
      out += c;
    } else if (c == u'"') {
      quote = c;
      out += c;
    } else if (c == u'\\') {
      // A backslash at the very end has nothing to escape and is dropped.
      if (i + 1 < f.size()) {
        // An escaped double quote is wrapped in single quotes, since it would otherwise close its
        // own quoting.
        const char16_t q = f[i + 1] == u'"' ? u'\'' : u'"';
        out += q;
        out += f[++i];
        out += q;
      }
    } else {
      out += c;
    }
  }
  return out;
}

WideString number(long long v) {
  const std::string s = std::to_string(v);
  return WideString(s.begin(), s.end());
}

// The locale's negative patterns that use parentheses; the numbers match the cases of the second
// switch in currencyFormat.
bool isNegCurrParenPattern(int p) { return p == 0 || p == 4 || p == 14 || p == 15; }

WideString numberPart(int decimals) {
  WideString n = u"#,##0";
  if (decimals > 0)
    n += u"." + WideString(static_cast<std::size_t>(decimals), u'0');
  return n;
}

// Builds a positive and a negative section from the locale's currency patterns. With "$", two
// decimals, positive pattern 0 and negative pattern 1, format 7 gives "$"#,##0.00_;-"$"#,##0.00,
// in which the currency text is quoted so that its letters are not read as pattern letters.
WideString currencyFormat(int ifmt) {
  const auto& loc = locale();
  const bool noDecimals = ifmt == 5 || ifmt == 6 || ifmt == 41 || ifmt == 42;
  const WideString n = numberPart(noDecimals ? 0 : loc.CurrencyDecimals);
  const WideString c = u"\"" + loc.CurrencyString + u"\"";
  WideString pos;
  switch (loc.CurrencyFormat) {
  case 1: pos = n + c + u"_"; break;
  case 2: pos = c + u" " + n + u"_"; break;
  case 3: pos = n + u" " + c + u"_"; break;
  default: pos = c + n + u"_"; break;
  }
  const bool paren = isNegCurrParenPattern(loc.NegCurrFormat);
  // The trailing underscore and the added parenthesis join into "_)", which FormatNumber removes
  // along with "_(".
  if (paren && ifmt >= 41 && ifmt <= 44)
    pos = u"_(" + pos + u")";
  WideString neg;
  switch (loc.NegCurrFormat) {
  case 0: neg = u"(" + c + n + u")"; break;
  case 1: neg = u"-" + c + n; break;
  case 2: neg = c + u"-" + n; break;
  case 3: neg = c + n + u"-"; break;
  case 4: neg = u"(" + n + c + u")"; break;
  case 5: neg = u"-" + n + c; break;
  case 6: neg = n + u"-" + c; break;
  case 7: neg = n + c + u"-"; break;
  case 8: neg = u"-" + n + u" " + c; break;
  case 9: neg = u"-" + c + u" " + n; break;
  case 10: neg = n + u" " + c + u"-"; break;
  case 11: neg = c + u" " + n + u"-"; break;
  case 12: neg = c + u" -" + n; break;
  case 13: neg = n + u"- " + c; break;
  case 14: neg = u"(" + c + u" " + n + u")"; break;
  default: neg = u"(" + n + u" " + c + u")"; break;
  }
  if (paren)
    neg = u"(" + neg + u")";
  return pos + u";" + neg;
}

} // namespace

TFormatStrings::TFormatStrings() {
  for (const auto& b : kBuiltIns)
    FFormats.push_back(TNumberFormat{b.ifmt, b.text});
  // The highest built-in number; AddFormat counts on from here.
  FMaxIfmt = 49;
}

TNumberFormat TFormatStrings::GetFormat(int i) const {
  if (i < 0 || i >= FormatsCount())
    XLSListIndexError(i);
  return FFormats[static_cast<std::size_t>(i)];
}

int TFormatStrings::AddFormat(const WideString& fmt) {
  FMaxIfmt = static_cast<std::uint16_t>(FMaxIfmt + 1);
  // Custom numbers start at 164: the first format added to a new table steps from 49 to 50 and is
  // lifted to 164, the next gets 165.
  if (FMaxIfmt < 164)
    FMaxIfmt = 164;
  FFormats.push_back(TNumberFormat{FMaxIfmt, fmt});
  return FormatsCount() - 1;
}

// Returns a position in the table, not a format number. The text must match exactly, including
// case, and the first match wins.
int TFormatStrings::AddOrFindFormat(const WideString& fmt) {
  for (std::size_t i = 0; i < FFormats.size(); ++i)
    if (FFormats[i].FormatString == fmt)
      return static_cast<int>(i);
  return AddFormat(fmt);
}

int TFormatStrings::AddFormatAndIfmt(const WideString& fmt, std::uint16_t ifmt) {
  const int i = GetIndexByIfmt(ifmt);
  if (i >= 0) {
    // A number already present gets the new text in place, so positions handed out earlier stay
    // valid.
    FFormats[static_cast<std::size_t>(i)].FormatString = fmt;
    return i;
  }
  FFormats.push_back(TNumberFormat{ifmt, fmt});
  // Raising the maximum keeps AddFormat from giving this number out again.
  if (ifmt > FMaxIfmt)
    FMaxIfmt = ifmt;
  return FormatsCount() - 1;
}

WideString TFormatStrings::GetFormatByIfmt(int ifmt) const {
  const int i = GetIndexByIfmt(ifmt);
  // An unknown number gives an empty string, which FormatValue takes as a request for the built-in
  // format.
  return i < 0 ? WideString() : FFormats[static_cast<std::size_t>(i)].FormatString;
}

int TFormatStrings::GetIndexByIfmt(int ifmt) const {
  for (std::size_t i = 0; i < FFormats.size(); ++i)
    if (FFormats[i].ifmt == ifmt)
      return static_cast<int>(i);
  return -1;
}

int BuiltInFormatPosition(int ifmt) {
  for (int i = 0; i < 36; ++i)
    if (kBuiltIns[i].ifmt == ifmt)
      return i;
  return -1;
}

std::string BuiltInValueKind(int ifmt) {
  if (ifmt == 0)
    return "general";
  if ((ifmt >= 1 && ifmt <= 13) || (ifmt >= 37 && ifmt <= 44) || ifmt == 48)
    return "double";
  if ((ifmt >= 14 && ifmt <= 22) || (ifmt >= 45 && ifmt <= 47))
    return "date";
  if (ifmt == 49)
    return "text";
  return "";
}

// The limit pairs with AddFormat, whose first number is 164.
bool IsCustomFormat(int ifmt) { return ifmt > 163; }

// Sorts a format by its characters alone, so the order of the tests decides. FormatValue acts only
// on "general", "text" and "date"; all other kinds are formatted as numbers.
std::string FormatValueKind(const WideString& fmt) {
  const WideString f = cutLocaleTag(fmt);
  if (f.empty())
    return "general";
  const WideString lower = WideLowerCaseBytes(f);
  if (lower == u"general")
    return "general";
  if (f == u"@")
    return "text";
  // This one has to be caught early: its 0 would otherwise make it a number format.
  if (lower == u"mm:ss.0")
    return "date";
  // Without a digit placeholder the format counts as a date, as "h:mm" does; so does one made only
  // of quoted text without # or 0.
  if (!contains(f, u"#") && !contains(f, u"0"))
    return "date";
  if (contains(f, u",") || contains(f, u"."))
    return "double";
  return "integer";
}

WideString LocaleBuiltInFormat(int ifmt) {
  const auto& loc = locale();
  // These come from the table as they stand, apart from the date separator in 15 to 17. The
  // remaining built-ins are put together from locale settings, and a number with no built-in gives
  // an empty string, which FormatValue shows as general.
  if ((ifmt >= 0 && ifmt <= 4) || (ifmt >= 9 && ifmt <= 13) || (ifmt >= 15 && ifmt <= 21) ||
      (ifmt >= 45 && ifmt <= 49)) {
    WideString t = kBuiltIns[BuiltInFormatPosition(ifmt)].text;
    if (ifmt >= 15 && ifmt <= 17)
      t = WideReplaceAll(t, u"-", loc.DateSeparator);
    return t;
  }
  if ((ifmt >= 5 && ifmt <= 8) || (ifmt >= 41 && ifmt <= 44))
    return currencyFormat(ifmt);
  if (ifmt == 14)
    return loc.ShortDateFormat;
  if (ifmt == 22)
    return loc.ShortDateFormat + u" " + loc.ShortTimeFormat;
  if (ifmt >= 37 && ifmt <= 40) {
    const WideString n = numberPart(ifmt <= 38 ? 0 : loc.CurrencyDecimals);
    if (isNegCurrParenPattern(loc.NegCurrFormat))
      return u"(" + n + u"_);(" + n + u")";
    // The negative section has neither parentheses nor a minus, so FormatNumber leaves the value
    // negative and the formatter adds the sign.
    return n + u"_;" + n;
  }
  return {};
}

// Takes the text after the slash, either question marks or a fixed denominator, and returns "n/d"
// for the fractional part, or nothing when that part is zero or rounds to zero.
WideString FractionText(const WideString& s, double x) {
  // The fraction of |x|: the sign is the number's, placed by the formatter.
  const double r = std::fabs(x - std::trunc(x));
  if (r == 0)
    return {};
  int denominator;
  if (contains(s, u"?")) {
    const int largest = s == u"??" ? 99 : s == u"???" ? 999 : 9;
    denominator = 2;
    double bound = 2 * r;
    // Counts down and accepts ties, so the smallest of equally good denominators wins: for 0.5
    // with one question mark, 4/8, 3/6 and 2/4 all fit exactly, but 1/2 is kept.
    for (int d = largest; d >= 1; --d) {
      const double n = std::nearbyint(r * d);
      const double e = std::fabs(r - n / d);
      if (e <= bound) {
        denominator = d;
        bound = e;
      }
    }
  } else {
    // A fixed denominator is not reduced: 0.25 with "16" gives 4/16.
    const std::string digits(s.begin(), s.end());
    std::size_t used = 0;
    denominator = std::stoi(digits, &used); // a bad denominator raises, as a bad format should
    if (used != digits.size())
      throw std::invalid_argument("Invalid fraction denominator in number format");
  }
  const long long n = static_cast<long long>(std::nearbyint(r * denominator));
  if (n == 0)
    return {};
  return number(n) + u"/" + number(denominator);
}

WideString FormatDate(double x, WideString f) {
  const auto& loc = locale();
  f = cutAt(f, u';');
  // The pair goes before the lone underscore, or its dash would be left in the text.
  f = WideReplaceAll(f, u"_-", u" ");
  f = WideReplaceAll(f, u"_", u" ");
  f = quoteEscapes(f);
  f = removeAll(f, u"-*");
  f = removeAll(f, u"*");
  // After a colon, mm means minutes, which the formatter writes as n; this keeps them apart from
  // months, so "mm/dd/yy h:mm" becomes "mm/dd/yy h:nn". In the same way ".0" becomes a fraction of
  // a second.
  f = WideReplaceAll(f, u":mm", u":nn");
  f = WideReplaceAll(f, u".0", u".z");
  // This test must come before the casts below, because converting NaN or infinity to an integer
  // is undefined.
  if (!std::isfinite(x) || x < -693593.0 || x >= 2958466.0) // no such date
    return zxls::FormatGeneral(x, loc);
  const double days = std::trunc(x);
  // The time is the distance from the truncated day, without sign: -1.25 gives day -1 and 6 hours.
  // Rounding to milliseconds comes first, so hours, minutes and seconds are all cut from the same
  // total.
  const long long totalMs = static_cast<long long>(std::nearbyint(std::fabs(x - days) * 86400000.0));
  const long long D = static_cast<long long>(std::fabs(days));
  const long long hour = totalMs / 3600000, minute = totalMs / 60000 % 60, second = totalMs / 1000 % 60;
  // Five m's stand for the first letter of the month's name. It is inserted in quotes so that the
  // formatter does not read it as a pattern letter.
  if (contains(f, u"mmmmm")) {
    int y, m, d;
    zxls::DecodeDayNumber(static_cast<long long>(days), y, m, d);
    const WideString& name = loc.LongMonthNames[static_cast<std::size_t>(m - 1)];
    f = WideReplaceAll(f, u"mmmmm", u"\"" + name.substr(0, 1) + u"\"");
  }
  const WideString sign = x < 0 ? u"-" : u"";
  // Bracketed units show elapsed totals rather than clock time: 1.5 with "[h]:mm" has D = 1 and
  // hour = 12, so the pattern becomes "36":nn. They are filled in here as quoted text, with the
  // sign of the whole value.
  f = WideReplaceAll(f, u"[h]", u"\"" + sign + number(D * 24 + hour) + u"\"");
  f = WideReplaceAll(f, u"[mm]", u"\"" + sign + number(D * 1440 + hour * 60 + minute) + u"\"");
  f = WideReplaceAll(f, u"[ss]", u"\"" + sign + number(D * 86400 + hour * 3600 + minute * 60 + second) + u"\"");
  return zxls::FormatDateTime(f, x, loc);
}

WideString FormatNumber(double x, WideString f) {
  const auto& loc = locale();
  if (f.empty())
    return zxls::FormatGeneral(x, loc);
  // Scaling happens only when the percent sign ends the whole format: 0.125 with "0.0%" becomes
  // 12.5 with a quoted percent sign.
  if (f.back() == u'%') {
    f = WideReplaceAll(f, u"%", u"\"%\"");
    x *= 100;
  }
  // Written as a negation so that NaN also takes the first section. A negative value takes the
  // second section if there is one: -5 with "#,##0_);(#,##0)" is formatted as 5 with "(#,##0)".
  if (!(x < 0)) {
    f = cutAt(f, u';');
  } else if (contains(f, u";")) {
    f = cutAt(f.substr(f.find(u';') + 1), u';');
    // The negative section shows the sign itself, with parentheses or a
    // minus: the number is then formatted without its own.
    if ((contains(f, u"(") && contains(f, u")")) || contains(f, u"-"))
      x = -x;
  }
  // An underscore before each unit of the currency text reserves its width; for "kr" the run
  // "_k_r" becomes a single blank.
  WideString spaced;
  for (char16_t c : loc.CurrencyString) {
    spaced += u'_';
    spaced += c;
  }
  if (!spaced.empty())
    f = WideReplaceAll(f, spaced, u" ");
  // The pairs must go before the lone underscore is widened to three blanks, or their second
  // characters would remain as visible text.
  f = removeAll(f, u"_-");
  f = removeAll(f, u"_(");
  f = removeAll(f, u"_)");
  f = WideReplaceAll(f, u"_", u"   ");
  f = quoteEscapes(f);
  // Fill marks are dropped, the dash pair first, since removing the star alone would leave its
  // dash behind.
  f = removeAll(f, u"-*");
  f = removeAll(f, u"*");
  f = WideReplaceAll(f, u"( (", u"(");
  // A parenthesis can lose its partner above: "(#,##0_)" has become "(#,##0", and dropping the
  // open one leaves "#,##0".
  const bool open = contains(f, u"("), close = contains(f, u")");
  if (open && !close)
    f = removeAll(f, u"(");
  if (close && !open)
    f = removeAll(f, u")");
  // Leading bracket tags such as [Red] are stripped one by one, as they add no text.
  while (!f.empty() && f[0] == u'[' && contains(f, u"]"))
    f = f.substr(f.find(u']') + 1);
  // For 2.5 with "# ?/?", the text after the slash is "?", the fraction is 1/2, and the pattern
  // becomes # "1/2". With x then cut to 2, the formatter has only the whole part left to place.
  const auto q = f.find(u"?/");
  if (q != WideString::npos) {
    const std::size_t from = q + 2;
    const auto space = f.find(u' ', from);
    const WideString s = f.substr(from, space == WideString::npos ? WideString::npos : space - from);
    const WideString frac = FractionText(s, x);
    f = f.substr(0, q) + u"\"" + frac + u"\"" + f.substr(from + s.size());
    f = removeAll(f, u"?");
    // The whole part is shown as it is; the fraction holds the rest.
    x = std::trunc(x);
  }
  return zxls::FormatFloat(f, x, loc);
}

WideString FormatValue(const TXLSValue& v, int ifmt, const WideString& fmt) {
  if (std::holds_alternative<std::monostate>(v) || std::holds_alternative<TXLSNull>(v))
    return {};
  if (const auto* w = std::get_if<std::u16string>(&v))
    return *w;
  if (const auto* a = std::get_if<std::string>(&v))
    return AnsiToWide(*a);
  if (const auto* b = std::get_if<bool>(&v))
    return *b ? u"TRUE" : u"FALSE";
  double x = 0;
  bool isDate = false;
  if (const auto* d = std::get_if<double>(&v))
    x = *d;
  else if (const auto* i = std::get_if<std::int64_t>(&v))
    x = static_cast<double>(*i);
  else if (const auto* dt = std::get_if<TXLSDate>(&v)) {
    x = dt->Value;
    isDate = true;
  }
  // A given format string wins; the number is looked up only when the string is empty.
  WideString f = fmt.empty() ? LocaleBuiltInFormat(ifmt) : fmt;
  f = cutLocaleTag(f);
  std::string kind = FormatValueKind(f);
  // An empty pattern sends FormatNumber to the general format, so a number in a text-formatted
  // cell is shown that way too.
  if (kind == "general" || kind == "text")
    f.clear();
  // A date value under a format that is not a date, such as "0.00", is shown in the locale's short
  // date form. A plain number under a date format goes to FormatDate as it is.
  if (isDate && kind != "date") {
    f = locale().ShortDateFormat;
    kind = "date";
  }
  return kind == "date" ? FormatDate(x, f) : FormatNumber(x, f);
}
