#pragma once

#include <array>
#include <cstdint>
#include <string>

// Process-wide state of the spreadsheet library, held in one object so that a
// test (or a program that opens files for different locales) can reset it.
namespace zxls {

// What the library needs of a locale: number, currency and date settings.
// Date and time patterns use the letters of our own pattern formatter
// (d, m, yy/yyyy, h, n or m next to h or s for minutes, s, z, am/pm, ampm,
// "/" and ":" as separators).
struct LocaleSettings {
  std::string Name;                 // "ru-RU", "en-US"
  int AnsiCodePage = 1252;          // the code page that code page 0 stands for
  std::u16string DecimalSeparator;  // one character
  std::u16string ThousandSeparator; // one character
  std::u16string CurrencyString;
  int CurrencyFormat = 0;           // position of the currency text, 0..3
  int NegCurrFormat = 0;            // negative-currency pattern, 0..15
  int CurrencyDecimals = 2;
  std::u16string DateSeparator;
  std::u16string TimeSeparator;
  std::u16string ShortDateFormat;
  std::u16string LongDateFormat;
  std::u16string ShortTimeFormat;
  std::u16string LongTimeFormat;
  std::u16string TimeAMString;
  std::u16string TimePMString;
  std::u16string ListSeparator;
  std::array<std::u16string, 12> ShortMonthNames;
  std::array<std::u16string, 12> LongMonthNames;
  std::array<std::u16string, 7> ShortDayNames; // Sunday first
  std::array<std::u16string, 7> LongDayNames;

  static const LocaleSettings& ruRU();
  static const LocaleSettings& enUS();
};

// Column width and row height constants, fixed from the screen resolution.
struct SizeConstants {
  int DefaultColumnWidthPx = 64;
  int DefaultRowHeightPx = 17;
  int PixelsPerCharacter = 7;
  int ColumnPaddingPx = 5;
  double CharactersPerPixel = 0.0834;
  double PointsPerPixel = 0.75;

  static SizeConstants ForDpi(int dpi);
};

constexpr int kDefaultColorCount = 58;

struct LibraryContext {
  int CodePage = 0;        // 0: the locale's ANSI code page
  char ListSeparator = 0;  // argument and list separator of formula text
  LocaleSettings Locale = LocaleSettings::ruRU();
  int ScreenDpi = 96;
  SizeConstants Sizes = SizeConstants::ForDpi(96);
  // Entry 0 unused; 1..56 the file format's default colours 8..63; 57, 58 black.
  std::array<std::uint32_t, kDefaultColorCount + 1> DefaultColors{};

  LibraryContext();
  // The code page conversions use: CodePage, or the locale's when 0.
  int EffectiveCodePage() const { return CodePage != 0 ? CodePage : Locale.AnsiCodePage; }
  void SetScreenDpi(int dpi);
};

// The one context of the process. Unguarded: the library is used from one
// thread at a time.
LibraryContext& Context();
// Back to the defaults (ru-RU locale, code page 0, separator 0, 96 dpi).
void ResetContext();

} // namespace zxls

// The two library-wide settings every unit reads; the facade writes them.
int GetXLSCodePage();
void SetXLSCodePage(int codePage);
char GetXLSListSeparator();
void SetXLSListSeparator(char separator);
