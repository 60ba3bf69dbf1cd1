/*
 * Supplies the library's process-wide settings and their starting values. One context object is
 * created on first use, copies the Russian locale and fills its palette from the file format's
 * defaults. The free functions at the end read and write fields of that same object, so a change
 * made through them is seen by all later callers until ResetContext replaces the values.
 */
#include "xls/XLSContext.h"

namespace zxls {

namespace {

// Packs red into the lowest byte and blue into the third, so rgb(255, 153, 0) is 0x0099FF.
// Components must stay within 0..255, or they spill into the next colour.
constexpr std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return r | (g << 8) | (b << 16);
}

// The file format's default colours for colour indexes 8..63.
constexpr std::uint32_t kFileDefaultColors[56] = {
    rgb(0, 0, 0),       rgb(255, 255, 255), rgb(255, 0, 0),     rgb(0, 255, 0),
    rgb(0, 0, 255),     rgb(255, 255, 0),   rgb(255, 0, 255),   rgb(0, 255, 255),
    rgb(128, 0, 0),     rgb(0, 128, 0),     rgb(0, 0, 128),     rgb(128, 128, 0),
    rgb(128, 0, 128),   rgb(0, 128, 128),   rgb(192, 192, 192), rgb(128, 128, 128),
    rgb(153, 153, 255), rgb(153, 51, 102),  rgb(255, 255, 204), rgb(204, 255, 255),
    rgb(102, 0, 102),   rgb(255, 128, 128), rgb(0, 102, 204),   rgb(204, 204, 255),
    rgb(0, 0, 128),     rgb(255, 0, 255),   rgb(255, 255, 0),   rgb(0, 255, 255),
    rgb(128, 0, 128),   rgb(128, 0, 0),     rgb(0, 128, 128),   rgb(0, 0, 255),
    rgb(0, 204, 255),   rgb(204, 255, 255), rgb(204, 255, 204), rgb(255, 255, 153),
    rgb(153, 204, 255), rgb(255, 153, 204), rgb(204, 153, 255), rgb(255, 204, 153),
    rgb(51, 102, 255),  rgb(51, 204, 204),  rgb(153, 204, 0),   rgb(255, 204, 0),
    rgb(255, 153, 0),   rgb(255, 102, 0),   rgb(102, 102, 153), rgb(150, 150, 150),
    rgb(0, 51, 102),    rgb(51, 153, 102),  rgb(0, 51, 0),      rgb(51, 51, 0),
    rgb(153, 51, 0),    rgb(153, 51, 102),  rgb(51, 51, 153),   rgb(51, 51, 51),
};

// The AM and PM strings stay empty because both time patterns here use the 24-hour clock.
LocaleSettings makeRu() {
  LocaleSettings l;
  l.Name = "ru-RU";
  l.AnsiCodePage = 1251;
  l.DecimalSeparator = u",";
  // A no-break space, so comparing it with an ordinary space fails.
  l.ThousandSeparator = u"\u00A0";
  l.CurrencyString = u"р.";
  l.CurrencyFormat = 3;
  l.NegCurrFormat = 8;
  l.CurrencyDecimals = 2;
  l.DateSeparator = u".";
  l.TimeSeparator = u":";
  l.ShortDateFormat = u"dd.mm.yyyy";
  l.LongDateFormat = u"d mmmm yyyy 'г.'";
  l.ShortTimeFormat = u"h:mm";
  l.LongTimeFormat = u"h:mm:ss";
  l.ListSeparator = u";";
  l.ShortMonthNames = {u"янв", u"фев", u"мар", u"апр", u"май", u"июн",
                       u"июл", u"авг", u"сен", u"окт", u"ноя", u"дек"};
  l.LongMonthNames = {u"Январь", u"Февраль", u"Март",     u"Апрель",  u"Май",    u"Июнь",
                      u"Июль",   u"Август",  u"Сентябрь", u"Октябрь", u"Ноябрь", u"Декабрь"};
  l.ShortDayNames = {u"Вс", u"Пн", u"Вт", u"Ср", u"Чт", u"Пт", u"Сб"};
  l.LongDayNames = {u"воскресенье", u"понедельник", u"вторник", u"среда",
                    u"четверг",     u"пятница",     u"суббота"};
  return l;
}

LocaleSettings makeEn() {
  LocaleSettings l;
  l.Name = "en-US";
  l.AnsiCodePage = 1252;
  l.DecimalSeparator = u".";
  l.ThousandSeparator = u",";
  l.CurrencyString = u"$";
  l.CurrencyFormat = 0;
  l.NegCurrFormat = 0;
  l.CurrencyDecimals = 2;
  l.DateSeparator = u"/";
  l.TimeSeparator = u":";
  l.ShortDateFormat = u"m/d/yyyy";
  l.LongDateFormat = u"dddd, mmmm d, yyyy";
  l.ShortTimeFormat = u"h:mm AMPM";
  l.LongTimeFormat = u"h:mm:ss AMPM";
  // Needed by the AMPM part of the two time patterns above.
  l.TimeAMString = u"AM";
  l.TimePMString = u"PM";
  l.ListSeparator = u",";
  l.ShortMonthNames = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                       u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  l.LongMonthNames = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                      u"July",    u"August",   u"September", u"October", u"November", u"December"};
  l.ShortDayNames = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
  l.LongDayNames = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday",
                    u"Thursday", u"Friday", u"Saturday"};
  return l;
}

} // namespace

// Built on the first call, so it is ready even when a context is constructed during static
// initialisation. A context copies it, so editing Context().Locale leaves this shared original
// untouched.
const LocaleSettings& LocaleSettings::ruRU() {
  static const LocaleSettings l = makeRu();
  return l;
}

const LocaleSettings& LocaleSettings::enUS() {
  static const LocaleSettings l = makeEn();
  return l;
}

// At 96 dpi the member defaults apply. Any other value selects one second set without scaling: 120
// and 144 both give 80-pixel columns.
SizeConstants SizeConstants::ForDpi(int dpi) {
  if (dpi == 96)
    return SizeConstants{};
  SizeConstants s;
  s.DefaultColumnWidthPx = 80;
  s.DefaultRowHeightPx = 22;
  s.PixelsPerCharacter = 9;
  s.ColumnPaddingPx = 7;
  s.CharactersPerPixel = 0.0626;
  s.PointsPerPixel = 0.6;
  return s;
}

LibraryContext::LibraryContext() {
  DefaultColors[0] = 0;
  // Colour index n of the file lands in entry n - 7: index 10, red, is table element 2 and goes to
  // entry 3. The bound must match the table's length.
  for (int i = 0; i < 56; ++i)
    DefaultColors[i + 1] = kFileDefaultColors[i];
  DefaultColors[57] = 0;
  DefaultColors[58] = 0;
}

// Changes the resolution and its derived sizes together; assigning ScreenDpi directly would leave
// the old Sizes in place.
void LibraryContext::SetScreenDpi(int dpi) {
  ScreenDpi = dpi;
  Sizes = SizeConstants::ForDpi(dpi);
}

// The object lives until the process ends, so a reference to it may be kept.
LibraryContext& Context() {
  static LibraryContext c;
  return c;
}

// Assigns into the existing object, so references to the context stay valid but see the default
// values.
void ResetContext() { Context() = LibraryContext(); }

} // namespace zxls

// Gives the raw setting, which may be 0; EffectiveCodePage turns that 0 into the locale's code
// page.
int GetXLSCodePage() { return zxls::Context().CodePage; }
void SetXLSCodePage(int codePage) { zxls::Context().CodePage = codePage; }
// Starts as 0 and returns to 0 after ResetContext, so set the separator before adding explicit
// lists, which store it in their text.
char GetXLSListSeparator() { return zxls::Context().ListSeparator; }
void SetXLSListSeparator(char separator) { zxls::Context().ListSeparator = separator; }
