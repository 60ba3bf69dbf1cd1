#pragma once

#include "xls/XLSContext.h"

#include <string>

// Our date-time and number pattern formatters, in place of the platform's,
// under a LocaleSettings. Numbers are first taken to 15 significant digits,
// then rounded half to even to the places the pattern shows.
namespace zxls {

// Date-time patterns: d dd ddd dddd ddddd dddddd, m mm (minutes after h or
// before s) mmm mmmm, yy yyyy, h hh, n nn, s ss, z zzz, t tt, c, am/pm a/p
// ampm, "/" and ":" as the locale's separators, text in quotes copied.
// Values outside years 1..9999 come out in the general number form.
std::u16string FormatDateTime(const std::u16string& pattern, double value, const LocaleSettings& locale);

// Number patterns: 0 # . , E+ E- e+ e-, text in quotes copied, other
// characters copied. Only the first section (up to ";") is used; a negative
// value gets a leading "-".
std::u16string FormatFloat(const std::u16string& pattern, double value, const LocaleSettings& locale);

// Up to 15 significant digits, exponent form from 1E15 and below 1E-5.
std::u16string FormatGeneral(double value, const LocaleSettings& locale);

// Civil date of a day number (days since 1899-12-30).
void DecodeDayNumber(long long days, int& year, int& month, int& day);

} // namespace zxls
