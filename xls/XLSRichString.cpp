/*
 * Translates rich text descriptors such as "1-3(style:b;size:10;);" into fonts, binary formatting
 * runs and a measured size, and fonts back into descriptors. ReadDescriptor cuts the text into
 * groups with 1-based inclusive character positions, and the run builders, the measuring and the
 * shifting all start from it. DescriptorToFont then applies a group's properties to a base font in
 * the font table's buffer and yields a font index. Malformed numbers count as 0 instead of raising
 * an error.
 */
#include "xls/XLSRichString.h"

#include "xls/XLSContext.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace {

std::string trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  // The unsigned cast keeps bytes from 0x80 up from comparing as negative and being trimmed like
  // blanks and control characters.
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ')
    ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ')
    --b;
  return s.substr(a, b - a);
}

std::string lower(std::string s) {
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Reads a leading number and ignores what follows it; text without a number, or one too large for
// int, gives 0.
int toInt(const std::string& s) {
  try {
    return std::stoi(trim(s));
  } catch (const std::exception&) {
    return 0;
  }
}

// The value of key in "k:v;k:v;", or false when the key is absent.
bool valueOf(const std::string& props, const std::string& key, std::string& value) {
  // The key has to include its colon, since the value is taken from right behind it. The first
  // occurrence counts.
  const std::size_t p = props.find(key);
  if (p == std::string::npos)
    return false;
  const std::size_t from = p + key.size();
  const std::size_t end = props.find(';', from);
  value = props.substr(from, end == std::string::npos ? std::string::npos : end - from);
  return true;
}

// Low byte first, keeping just the low 16 bits.
void putWord(std::string& s, int v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}

// The Excel file format skips font number 4, so table index 3 stays 3 while 4 is written as 5.
int fileFont(int i) { return i > 3 ? i + 1 : i; }

} // namespace

std::vector<TRichGroup> ReadDescriptor(const std::string& descriptor) {
  std::vector<TRichGroup> groups;
  // The added semicolon closes a last group that ends in ")" alone. Text after the last ");" is
  // ignored.
  const std::string d = trim(descriptor) + ";";
  std::size_t pos = 0;
  for (;;) {
    // Splitting at ");" rather than ";" leaves the semicolons between properties inside their
    // group.
    const std::size_t end = d.find(");", pos);
    if (end == std::string::npos)
      break;
    const std::string g = d.substr(pos, end - pos);
    pos = end + 2;
    const std::size_t open = g.find('(');
    const std::string span = g.substr(0, open);
    const std::size_t dash = span.find('-');
    TRichGroup r;
    r.First = toInt(span.substr(0, dash));
    // A group without a dash covers one character: "7(size:10;)" gives First 7 and Last 7.
    r.Last = dash == std::string::npos ? r.First : toInt(span.substr(dash + 1));
    r.Properties = open == std::string::npos ? std::string() : g.substr(open + 1);
    groups.push_back(r);
  }
  return groups;
}

// Writes the property names that DescriptorToFont reads, each value closed by a semicolon. A font
// index outside the table gives an empty string.
std::string FontToDescriptor(int first, int last, int fontIndex, const TVirtualFontTable& fonts) {
  if (fontIndex < 0 || fontIndex >= fonts.Count())
    return {};
  const TFontData f = fonts.FontAt(fontIndex);
  std::string props;
  std::string style;
  if (f.Bold)
    style += 'b';
  if (f.Italic)
    style += 'i';
  if (f.Underline)
    style += 'u';
  if (!style.empty())
    props += "style:" + style + ";";
  char color[16];
  // The mask limits the value to six hex digits, which fit the buffer with their terminator.
  std::snprintf(color, sizeof color, "%06X", static_cast<unsigned>(DefaultColor(f.ColorIndex) & 0xFFFFFF));
  props += std::string("color:") + color + ";";
  props += "size:" + std::to_string(f.Height) + ";";
  props += "font:" + WideToAnsi(f.Name) + ";";
  if (f.SSStyle == xlFontSSSuper)
    props += "script:super;";
  else if (f.SSStyle == xlFontSSSub)
    props += "script:sub;";
  return std::to_string(first) + "-" + std::to_string(last) + "(" + props + ");";
}

// Properties are laid over the base font, so what the text omits is inherited. The font is edited
// in the table's buffer, which has to stay loaded with it until SaveChangedBuffer.
int DescriptorToFont(const std::string& properties, int baseFontIndex, TVirtualFontTable& fonts) {
  TFontData* f = fonts.LoadFontToBuffer(baseFontIndex);
  std::string p;
  // Dropping brackets lets callers pass the properties with or without their enclosing pair.
  for (char c : properties)
    if (c != '(' && c != ')')
      p += c;
  p = trim(p) + ";";
  bool any = false;
  std::string v;
  if (valueOf(p, "style:", v)) {
    any = true;
    v = lower(trim(v));
    // Letters only switch attributes on: a bold base font stays bold under "style:i".
    if (v.find('b') != std::string::npos)
      f->Bold = true;
    if (v.find('i') != std::string::npos)
      f->Italic = true;
    if (v.find('u') != std::string::npos)
      f->Underline = true;
  }
  if (valueOf(p, "script:", v)) {
    any = true;
    v = lower(trim(v));
    if (v == "sub")
      f->SSStyle = xlFontSSSub;
    else if (v == "super")
      f->SSStyle = xlFontSSSuper;
  }
  if (valueOf(p, "color:", v)) {
    any = true;
    v = lower(trim(v));
    if (!v.empty() && v[0] == '$')
      v.erase(0, 1);
    // Stays 0 when the text is not hexadecimal, so a bad colour is handled as 000000.
    unsigned long c = 0;
    try {
      c = std::stoul(v, nullptr, 16);
    } catch (const std::exception&) {
    }
    f->ColorIndex = NearestDefaultColorIndex(static_cast<TColor>(c & 0xFFFFFF));
  }
  if (valueOf(p, "size:", v)) {
    any = true;
    // Clamped before the cast, since 65536 would otherwise wrap to 0.
    f->Height = static_cast<std::uint16_t>(std::clamp(toInt(v), 0, 0xFFFF));
  }
  if (valueOf(p, "font:", v)) {
    any = true;
    f->Name = FitFontName(AnsiToWide(trim(v)));
  }
  // With no known key the buffer is left unsaved and the base index returned. A key with a bad
  // value still counts as a change.
  return any ? fonts.SaveChangedBuffer() : baseFontIndex;
}

// Each group becomes eight bytes: zero-based start, its font, the position after its end, and the
// base font. For "1-3(...)" with table font 5 over base 0, the words are 0, 6, 3, 0.
std::string DescriptorToRuns(const std::string& descriptor, int baseFontIndex, TVirtualFontTable& fonts) {
  std::string runs;
  for (const TRichGroup& g : ReadDescriptor(descriptor)) {
    const int f = fileFont(DescriptorToFont(g.Properties, baseFontIndex, fonts));
    putWord(runs, g.First - 1);
    putWord(runs, f);
    putWord(runs, g.Last);
    putWord(runs, fileFont(baseFontIndex));
  }
  return runs;
}

// Here each run takes eight bytes, a position and a font followed by four zero bytes. The return
// to the base font is held back until the next group is known: 1-3 and 6-8 give runs at 0, 3, 5
// and 8, but 1-3 and 4-6 only at 0, 3 and 6.
std::string DescriptorToTextRuns(const std::string& descriptor, int baseFontIndex, TVirtualFontTable& fonts) {
  std::string runs;
  auto run = [&](int pos, int font) {
    putWord(runs, pos);
    putWord(runs, font);
    runs.append(4, '\0');
  };
  bool held = false;
  int heldPos = 0;
  for (const TRichGroup& g : ReadDescriptor(descriptor)) {
    const int f = fileFont(DescriptorToFont(g.Properties, baseFontIndex, fonts));
    if (held && heldPos != g.First - 1)
      run(heldPos, fileFont(baseFontIndex));
    run(g.First - 1, f);
    held = true;
    heldPos = g.Last;
  }
  // Closes the last group with the base font; an empty descriptor produces no runs.
  if (held)
    run(heldPos, fileFont(baseFontIndex));
  return runs;
}

int MeasureRichText(const WideString& text, int angle, const std::string& descriptor, TVirtualFontTable& fonts,
                    int baseFontIndex) {
  if (text.empty())
    return 0;
  const int n = static_cast<int>(text.size());
  double w = 0, h = 0;
  auto measure = [&](int from1, int to1, int font) { // 1-based, inclusive
    // Positions come from the descriptor and may lie outside the text, so they are cut to 1..n
    // before substr.
    from1 = std::max(from1, 1);
    to1 = std::min(to1, n);
    if (to1 < from1)
      return;
    const zxls::TextSize s = fonts.MeasureText(text.substr(static_cast<std::size_t>(from1 - 1),
                                                           static_cast<std::size_t>(to1 - from1 + 1)),
                                               font);
    // Pieces stand side by side: widths add up, while the tallest one sets the height.
    w += s.Width;
    h = std::max(h, static_cast<double>(s.Height));
  };
  int p = 0;
  for (const TRichGroup& g : ReadDescriptor(descriptor)) {
    if (g.First - p - 1 > 0)
      measure(p + 1, g.First, baseFontIndex);
    if (g.Last - g.First > 0)
      measure(g.First, g.Last, DescriptorToFont(g.Properties, baseFontIndex, fonts));
    p = g.Last;
  }
  // Covers the text behind the last group, or all of it when there are no groups.
  if (p < n)
    measure(p + 1, n, baseFontIndex);
  // Widens the sum by a factor plus 0.6 of the average character width: w = 100 with n = 10 gives
  // 109.5466, rounded to 110.
  const double sw = std::nearbyint(w * 1.035466 + w * 0.6 / n);
  const double sh = std::nearbyint(h * 1.5);
  double r;
  if (angle == 0)
    r = sw;
  else if (angle == 90)
    r = sh;
  else {
    // The angle is in degrees. The result is the horizontal extent of the turned box: sw = 110 and
    // sh = 30 at 45 degrees give 99.
    const double a = angle * M_PI / 180.0;
    r = std::nearbyint(std::cos(a) * sw + std::sin(a) * sh);
  }
  return std::max(12, static_cast<int>(r));
}

// Moves the positions and passes the property text through unchanged. Output is normalised, so
// "7(size:10;)" with offset 2 becomes "9-9(size:10;);". The new positions are not range-checked.
std::string ShiftDescriptor(const std::string& descriptor, int offset) {
  std::string out;
  for (const TRichGroup& g : ReadDescriptor(descriptor))
    out += std::to_string(g.First + offset) + "-" + std::to_string(g.Last + offset) + "(" + g.Properties + ");";
  return out;
}
