/*
 * Turns doubles into UTF-16 text by number or date-time patterns, with separators, names and
 * nested formats taken from the caller's LocaleSettings. Finite numbers are first reduced to at
 * most 15 decimal digits by toDec, and later rounding and layout work on those digits, not on the
 * double. FormatFloat parses the first pattern section into tokens, which formatFixed or
 * formatScientific then walks to place the digits. FormatDateTime splits a day number into
 * calendar and clock fields, then scans its pattern directly and re-enters the scan for locale
 * formats. Both hand values they can't lay out to FormatGeneral.
 */
#include "xls/PatternFormat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zxls {

namespace {

using U16 = std::u16string;

// Widens byte by byte, so the input must be plain ASCII such as digits.
U16 ascii(const std::string& s) { return U16(s.begin(), s.end()); }

// Width is a minimum: longer numbers are not cut. Zeros go in at the very front, so a negative v
// would get them before its sign.
U16 padded(long long v, int width) {
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) < width)
    s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
  return ascii(s);
}

char16_t lowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// A non-negative finite value as 0.digits x 10^exp, 15 significant digits,
// no trailing zeros; zero has no digits.
struct Dec {
  std::string digits;
  int exp = 0;
};

Dec toDec(double ax) {
  Dec d;
  if (ax == 0)
    return d;
  char buf[64];
  // One digit plus 14 decimals gives the 15 digits: 1234.5 prints as 1.23450000000000e+03 and ends
  // as digits "12345", exp 4.
  std::snprintf(buf, sizeof buf, "%.14e", ax);
  d.digits += buf[0];
  d.digits.append(buf + 2, 14);
  // One is added because the point moves from behind the first digit to in front of it.
  d.exp = std::atoi(std::strchr(buf, 'e') + 1) + 1;
  while (!d.digits.empty() && d.digits.back() == '0')
    d.digits.pop_back();
  return d;
}

// Rounds a digit string to keep digits, half to even; returns true when a
// carry added a digit in front.
bool roundDigits(std::string& kept, char next, bool restNonZero) {
  const bool lastOdd = !kept.empty() && (kept.back() - '0') % 2 == 1;
  // An exact half rounds up just when the last kept digit is odd: "13" before a lone 5 becomes
  // "14", while "12" stays.
  if (!(next > '5' || (next == '5' && (restNonZero || lastOdd))))
    return false;
  for (std::size_t i = kept.size(); i-- > 0;) {
    if (kept[i] != '9') {
      ++kept[i];
      return false;
    }
    kept[i] = '0';
  }
  // Every kept digit was 9 and is now 0, so "99" becomes "100", one digit longer.
  kept.insert(kept.begin(), '1');
  return true;
}

// Integer digits (no leading zeros; empty for 0) and exactly `decimals`
// fraction digits.
void fixedDigits(const Dec& d, int decimals, std::string& intPart, std::string& frac) {
  const int intLen = std::max(d.exp, 1);
  auto digitAt = [&](int power) {
    // Maps a power of ten to its digit: for "12345" with exp 4, power 3 is index 0 and power -1 is
    // index 4. Places outside the stored digits read as zero.
    const int i = d.exp - 1 - power;
    return (i >= 0 && i < static_cast<int>(d.digits.size())) ? d.digits[static_cast<std::size_t>(i)] : '0';
  };
  std::string full;
  for (int p = intLen - 1; p >= -decimals; --p)
    full += digitAt(p);
  // Index of the first dropped digit. A negative index means that digit is a leading zero, as for
  // 0.001 at one decimal, so nothing rounds up.
  const int nextIdx = d.exp + decimals;
  if (nextIdx >= 0 && nextIdx < static_cast<int>(d.digits.size()))
    roundDigits(full, d.digits[static_cast<std::size_t>(nextIdx)],
                nextIdx + 1 < static_cast<int>(d.digits.size()));
  // Cut from the right, so a carry lands in the integer part: 9.96 at one decimal goes from "99"
  // to "100", giving "10" and "0".
  intPart = full.substr(0, full.size() - static_cast<std::size_t>(decimals));
  frac = full.substr(full.size() - static_cast<std::size_t>(decimals));
  const auto nz = intPart.find_first_not_of('0');
  intPart = nz == std::string::npos ? std::string() : intPart.substr(nz);
}

struct Token {
  enum Kind { Literal, IntDigit, FracDigit, Point, Exponent, ExpDigit } kind;
  U16 text;      // literal text, or the exponent letter
  char16_t ch{}; // '0' or '#', or the exponent sign
};

struct Parsed {
  std::vector<Token> tokens;
  bool thousands = false;
  bool scientific = false;
  // minDecimals is the position of the last '0' after the point, so "0.0#0#" has fracCount 4 and
  // minDecimals 3. expDigits counts just the zeros of the exponent.
  int intCount = 0, fracCount = 0, minDecimals = 0, expDigits = 0;
};

Parsed parseNumberPattern(const U16& p) {
  Parsed r;
  bool seenPoint = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char16_t c = p[i];
    if (c == u'"' || c == u'\'') {
      const std::size_t end = p.find(c, i + 1);
      // An unclosed quote takes the rest of the pattern as literal text.
      const std::size_t stop = end == U16::npos ? p.size() : end;
      r.tokens.push_back({Token::Literal, p.substr(i + 1, stop - i - 1)});
      // Leaves i on the closing quote; the loop's increment steps past it.
      i = stop;
    } else if (c == u'0' || c == u'#') {
      if (r.scientific) {
        r.tokens.push_back({Token::ExpDigit, {}, c});
        r.expDigits += c == u'0';
      } else if (seenPoint) {
        r.tokens.push_back({Token::FracDigit, {}, c});
        ++r.fracCount;
        if (c == u'0')
          r.minDecimals = r.fracCount;
      } else {
        r.tokens.push_back({Token::IntDigit, {}, c});
        ++r.intCount;
      }
    } else if (c == u'.' && !seenPoint && !r.scientific) {
      seenPoint = true;
      r.tokens.push_back({Token::Point, {}, 0});
    } else if (c == u',' && !r.scientific) {
      // A comma leaves no token: wherever it stands before the exponent, it switches on grouping
      // for the whole number.
      r.thousands = true;
    } else if ((c == u'E' || c == u'e') && i + 1 < p.size() && (p[i + 1] == u'+' || p[i + 1] == u'-') &&
               !r.scientific) {
      // From here on, digit placeholders belong to the exponent. An E without a following sign
      // falls through to literal text.
      r.scientific = true;
      r.tokens.push_back({Token::Exponent, U16(1, c), p[i + 1]});
      ++i;
    } else {
      r.tokens.push_back({Token::Literal, U16(1, c)});
    }
  }
  return r;
}

// Semicolons inside quotes do not end the section: "a;b"0;0 yields "a;b"0.
U16 firstSection(const U16& pattern) {
  char16_t quote = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char16_t c = pattern[i];
    if (quote) {
      if (c == quote)
        quote = 0;
    } else if (c == u'"' || c == u'\'') {
      quote = c;
    } else if (c == u';') {
      return pattern.substr(0, i);
    }
  }
  return pattern;
}

U16 formatFixed(const Parsed& p, double ax, const LocaleSettings& loc) {
  std::string intPart, frac;
  fixedDigits(toDec(ax), p.fracCount, intPart, frac);
  // Optional decimals lose their trailing zeros: 1.5 with 0.0## goes from "500" to "5".
  while (static_cast<int>(frac.size()) > p.minDecimals && frac.back() == '0')
    frac.pop_back();
  // Integer digits spread over the placeholders, right-aligned; extra
  // leading digits go to the first one.
  std::vector<std::string> outs;
  const int len = static_cast<int>(intPart.size()), n = p.intCount;
  int ph = 0, total = 0;
  // This pass comes before any output because grouping needs the total digit count, padding zeros
  // included.
  for (const auto& t : p.tokens) {
    if (t.kind != Token::IntDigit)
      continue;
    // Digit index for this placeholder. For 1234 in "#0" the first gets "123" and the second "4";
    // for 5 in "000" the first two indexes are negative and yield padding zeros.
    const int off = len - n + ph;
    std::string o;
    if (ph == 0 && off > 0)
      o = intPart.substr(0, static_cast<std::size_t>(off) + 1);
    else if (off >= 0)
      o = std::string(1, intPart[static_cast<std::size_t>(off)]);
    else if (t.ch == u'0')
      o = "0";
    total += static_cast<int>(o.size());
    outs.push_back(o);
    ++ph;
  }
  U16 out;
  int emitted = 0;
  auto emitDigits = [&](const std::string& digits) {
    for (char d : digits) {
      out += static_cast<char16_t>(d);
      ++emitted;
      // Grouping counts the digits still to come: with seven in total, separators follow the first
      // and the fourth. The count carries on across literals between placeholders.
      if (p.thousands && total - emitted > 0 && (total - emitted) % 3 == 0)
        out += loc.ThousandSeparator;
    }
  };
  ph = 0;
  std::size_t fi = 0;
  for (const auto& t : p.tokens) {
    switch (t.kind) {
    case Token::Literal:
      out += t.text;
      break;
    case Token::IntDigit:
      emitDigits(outs[static_cast<std::size_t>(ph++)]);
      break;
    case Token::Point:
      // Without integer placeholders the point carries the integer digits, so 12.5 in ".00" gives
      // "12.50". A pattern with neither prints no integer digits.
      if (n == 0) {
        total = static_cast<int>(intPart.size());
        emitDigits(intPart);
      }
      if (!frac.empty())
        out += loc.DecimalSeparator;
      break;
    case Token::FracDigit:
      if (fi < frac.size())
        out += static_cast<char16_t>(frac[fi++]);
      break;
    default:
      break;
    }
  }
  return out;
}

U16 formatScientific(const Parsed& p, double ax, const LocaleSettings& loc) {
  const int n = std::max(p.intCount, 1);
  const int sig = n + p.fracCount;
  const Dec d = toDec(ax);
  // Zero-filled to the full length, so short values and zero need no special padding later.
  std::string mant(static_cast<std::size_t>(sig), '0');
  int exp10 = 0;
  if (!d.digits.empty()) {
    for (int i = 0; i < sig && i < static_cast<int>(d.digits.size()); ++i)
      mant[static_cast<std::size_t>(i)] = d.digits[static_cast<std::size_t>(i)];
    // Scales the exponent to n integer digits: 12345 has exp 5, so "000E+0" gives 123E+2 and
    // "0.00E+00" gives 1.23E+04.
    exp10 = d.exp - n;
    if (sig < static_cast<int>(d.digits.size()) &&
        roundDigits(mant, d.digits[static_cast<std::size_t>(sig)], sig + 1 < static_cast<int>(d.digits.size()))) {
      // A carry makes the mantissa one digit too long: 9.996 in "0.00E+00" goes from "999" to
      // "1000", is cut to "100" and prints as 1.00E+01.
      mant.pop_back();
      ++exp10;
    }
  }
  const std::string intDigits = mant.substr(0, static_cast<std::size_t>(n));
  std::string frac = mant.substr(static_cast<std::size_t>(n));
  while (static_cast<int>(frac.size()) > p.minDecimals && frac.back() == '0')
    frac.pop_back();
  U16 out;
  bool intDone = false;
  std::size_t fi = 0;
  for (const auto& t : p.tokens) {
    switch (t.kind) {
    case Token::Literal:
      out += t.text;
      break;
    case Token::IntDigit:
      // All integer digits come out together at the first integer placeholder, or at the point or
      // exponent if there is none.
      if (!intDone)
        out += ascii(intDigits);
      intDone = true;
      break;
    case Token::Point:
      if (!intDone)
        out += ascii(intDigits);
      intDone = true;
      if (!frac.empty())
        out += loc.DecimalSeparator;
      break;
    case Token::FracDigit:
      if (fi < frac.size())
        out += static_cast<char16_t>(frac[fi++]);
      break;
    case Token::Exponent:
      if (!intDone)
        out += ascii(intDigits);
      intDone = true;
      out += t.text;
      // A negative exponent shows its sign with either pattern; a plus appears just for "E+".
      if (exp10 < 0)
        out += u'-';
      else if (t.ch == u'+')
        out += u'+';
      out += padded(std::llabs(exp10), std::max(p.expDigits, 1));
      break;
    default:
      break;
    }
  }
  return out;
}

struct DateParts {
  long long days = 0;
  // month counts from 1, and dow from 0 for Sunday; both index the locale's name tables.
  int year = 0, month = 0, day = 0, dow = 0;
  int hour = 0, minute = 0, second = 0, msec = 0;
};

// Looks at the whole pattern up front, since the marker can follow the hour it affects. Quoted
// text doesn't count.
bool hasAmPm(const U16& p) {
  U16 low;
  char16_t quote = 0;
  for (char16_t c : p) {
    if (quote) {
      if (c == quote)
        quote = 0;
      continue;
    }
    if (c == u'"' || c == u'\'') {
      quote = c;
      continue;
    }
    low += lowerAscii(c);
  }
  return low.find(u"am/pm") != U16::npos || low.find(u"a/p") != U16::npos || low.find(u"ampm") != U16::npos;
}

// word must be lower case, because just the pattern side is folded.
bool startsWithNoCase(const U16& p, std::size_t i, const char16_t* word) {
  for (std::size_t k = 0; word[k]; ++k)
    if (i + k >= p.size() || lowerAscii(p[i + k]) != word[k])
      return false;
  return true;
}

// The next date-time letter after position i (skipping separators and text).
char16_t nextLetter(const U16& p, std::size_t i) {
  for (; i < p.size(); ++i) {
    const char16_t c = lowerAscii(p[i]);
    if (c == u'"' || c == u'\'') {
      const std::size_t end = p.find(p[i], i + 1);
      // With the quote unclosed, everything left is text and holds no letter.
      if (end == U16::npos)
        return 0;
      i = end;
      continue;
    }
    if (c >= u'a' && c <= u'z')
      return c;
  }
  return 0;
}

void formatDateParts(const U16& p, const DateParts& dp, const LocaleSettings& loc, U16& out, int depth) {
  // Decided for each pattern on its own, so a nested locale time format uses its own marker, not
  // the outer one.
  const bool twelve = hasAmPm(p);
  // Makes the next m or mm mean minutes. Separators, quoted text and am/pm markers leave it set;
  // other fields clear it.
  bool afterHour = false;
  for (std::size_t i = 0; i < p.size();) {
    const char16_t c = p[i];
    const char16_t lc = lowerAscii(c);
    std::size_t run = 1;
    while (i + run < p.size() && lowerAscii(p[i + run]) == lc)
      ++run;
    auto recurse = [&](const U16& sub) {
      // Nesting stops at depth 2, so a locale format that refers to itself through t or c can't
      // recurse forever.
      if (depth < 2)
        formatDateParts(sub, dp, loc, out, depth + 1);
    };
    switch (lc) {
    case u'"':
    case u'\'': {
      const std::size_t end = p.find(c, i + 1);
      const std::size_t stop = end == U16::npos ? p.size() : end;
      out += p.substr(i + 1, stop - i - 1);
      // Moves past the closing quote itself; run may have counted adjacent quotes and can't be
      // used here.
      i = stop + 1;
      continue;
    }
    case u'd':
      if (run <= 2)
        out += padded(dp.day, static_cast<int>(run));
      else if (run == 3)
        out += loc.ShortDayNames[static_cast<std::size_t>(dp.dow)];
      else if (run == 4)
        out += loc.LongDayNames[static_cast<std::size_t>(dp.dow)];
      else
        recurse(run == 5 ? loc.ShortDateFormat : loc.LongDateFormat);
      afterHour = false;
      break;
    case u'm':
      // In "hh:mm" the preceding hour makes mm minutes, and in "mm:ss" the following s does; in
      // "dd/mm" it is the month.
      if (run <= 2 && (afterHour || nextLetter(p, i + run) == u's'))
        out += padded(dp.minute, static_cast<int>(run));
      else if (run <= 2)
        out += padded(dp.month, static_cast<int>(run));
      else if (run == 3)
        out += loc.ShortMonthNames[static_cast<std::size_t>(dp.month - 1)];
      else
        out += loc.LongMonthNames[static_cast<std::size_t>(dp.month - 1)];
      afterHour = false;
      break;
    case u'y':
      out += run <= 2 ? padded(dp.year % 100, 2) : padded(dp.year, 4);
      afterHour = false;
      break;
    case u'h': {
      int h = dp.hour;
      if (twelve)
        h = h % 12 == 0 ? 12 : h % 12;
      out += padded(h, run >= 2 ? 2 : 1);
      afterHour = true;
      break;
    }
    case u'n':
      out += padded(dp.minute, run >= 2 ? 2 : 1);
      afterHour = false;
      break;
    case u's':
      out += padded(dp.second, run >= 2 ? 2 : 1);
      afterHour = false;
      break;
    case u'z':
      out += padded(dp.msec, run >= 3 ? 3 : 1);
      afterHour = false;
      break;
    case u't':
      recurse(run == 1 ? loc.ShortTimeFormat : loc.LongTimeFormat);
      afterHour = false;
      break;
    case u'c':
      recurse(loc.ShortDateFormat);
      // At exact midnight the time is left out and just the date appears.
      if (dp.hour || dp.minute || dp.second || dp.msec) {
        out += u' ';
        recurse(loc.LongTimeFormat);
      }
      afterHour = false;
      i += 1;
      continue;
    case u'a': {
      const bool pm = dp.hour >= 12;
      // The case of the marker's first letter sets the case of the output, except for ampm, which
      // takes the locale's strings as they are.
      const bool upper = c == u'A';
      if (startsWithNoCase(p, i, u"am/pm")) {
        out += upper ? (pm ? u"PM" : u"AM") : (pm ? u"pm" : u"am");
        i += 5;
      } else if (startsWithNoCase(p, i, u"a/p")) {
        out += upper ? (pm ? u"P" : u"A") : (pm ? u"p" : u"a");
        i += 3;
      } else if (startsWithNoCase(p, i, u"ampm")) {
        out += pm ? loc.TimePMString : loc.TimeAMString;
        i += 4;
      } else {
        // An "a" that starts no marker is copied as text.
        out += c;
        i += 1;
      }
      continue;
    }
    case u'/':
      out += loc.DateSeparator;
      i += 1;
      continue;
    case u':':
      out += loc.TimeSeparator;
      i += 1;
      continue;
    default:
      out += c;
      i += 1;
      continue;
    }
    i += run;
  }
}

} // namespace

void DecodeDayNumber(long long days, int& year, int& month, int& day) {
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  long long z = days - 25569 + 719468;
  // Division truncates toward zero; the offset makes it round down for negative z, keeping doe
  // within 0 to 146096.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts months from March: 9 is December, while 10 and 11 are January and February, which
  // belong to the next civil year.
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

std::u16string FormatGeneral(double value, const LocaleSettings& locale) {
  if (std::isnan(value))
    return u"NAN";
  if (std::isinf(value))
    return value < 0 ? u"-INF" : u"INF";
  const Dec d = toDec(std::fabs(value));
  // Zero has no digits; leaving here also drops the sign of negative zero.
  if (d.digits.empty())
    return u"0";
  U16 out = value < 0 ? u"-" : u"";
  const int sciExp = d.exp - 1;
  // Plain notation covers 0.00001 up to 15 integer digits; 0.000001 becomes 1E-6 and 1e15 becomes
  // 1E15.
  if (sciExp >= 15 || sciExp < -5) {
    out += static_cast<char16_t>(d.digits[0]);
    if (d.digits.size() > 1)
      out += locale.DecimalSeparator + ascii(d.digits.substr(1));
    out += u'E';
    if (sciExp < 0)
      out += u'-';
    out += ascii(std::to_string(std::abs(sciExp)));
    return out;
  }
  if (d.exp <= 0) {
    // A negative exp counts the zeros after the point: 0.00123 is "123" with exp -2.
    out += u"0" + locale.DecimalSeparator + ascii(std::string(static_cast<std::size_t>(-d.exp), '0') + d.digits);
    return out;
  }
  std::string intPart = d.digits.substr(0, std::min<std::size_t>(d.digits.size(), static_cast<std::size_t>(d.exp)));
  // Restores zeros that toDec stripped: 1200 is stored as "12" with exp 4.
  intPart.resize(static_cast<std::size_t>(d.exp), '0');
  out += ascii(intPart);
  if (d.digits.size() > static_cast<std::size_t>(d.exp))
    out += locale.DecimalSeparator + ascii(d.digits.substr(static_cast<std::size_t>(d.exp)));
  return out;
}

std::u16string FormatFloat(const std::u16string& pattern, double value, const LocaleSettings& locale) {
  if (!std::isfinite(value))
    return FormatGeneral(value, locale);
  const Parsed p = parseNumberPattern(firstSection(pattern));
  const double ax = std::fabs(value);
  U16 body = p.scientific ? formatScientific(p, ax, locale) : formatFixed(p, ax, locale);
  // The body is built from the absolute value, so the minus stands before literals too: -5 with
  // "x"0 gives -x5.
  return value < 0 ? u"-" + body : body;
}

std::u16string FormatDateTime(const std::u16string& pattern, double value, const LocaleSettings& locale) {
  // These bounds span years 1 to 9999; NaN and infinities also leave here, before the integer
  // casts.
  if (!std::isfinite(value) || value < -693593.0 || value >= 2958466.0)
    return FormatGeneral(value, locale);
  DateParts dp;
  long long ms;
  if (value >= 0) {
    // Rounding the whole value to milliseconds lets a carry reach the day: 1.9999999999 becomes
    // day 2 at 00:00.
    const long long total = static_cast<long long>(std::nearbyint(value * 86400000.0));
    dp.days = total / 86400000;
    ms = total % 86400000;
  } else {
    // Below zero the fraction still counts forward from midnight: -1.25 is day -1 at 06:00, not
    // 18:00.
    dp.days = static_cast<long long>(std::trunc(value));
    ms = static_cast<long long>(std::nearbyint(std::fabs(value - static_cast<double>(dp.days)) * 86400000.0));
    // The day is already fixed, so a fraction that rounds up to 24 hours is held at 23:59:59.999.
    if (ms >= 86400000)
      ms = 86399999;
  }
  DecodeDayNumber(dp.days, dp.year, dp.month, dp.day);
  // Adding 7 offsets the negative remainder of days before the epoch: day 0 gives 6, day 1 gives 0
  // and day -1 gives 5, a Friday.
  dp.dow = static_cast<int>(((dp.days % 7) + 7 + 6) % 7); // 1899-12-30 was a Saturday
  dp.hour = static_cast<int>(ms / 3600000);
  dp.minute = static_cast<int>(ms / 60000 % 60);
  dp.second = static_cast<int>(ms / 1000 % 60);
  dp.msec = static_cast<int>(ms % 1000);
  U16 out;
  formatDateParts(pattern, dp, locale, out, 0);
  return out;
}

} // namespace zxls
