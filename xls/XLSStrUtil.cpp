/*
 * Converts text between UTF-16, code page bytes, UTF-16LE byte strings, BIFF8 string bodies and
 * UTF-8, and edits the tagged entries of an auxiliary string. WideToUnicodeBytes and
 * UnicodeBytesToWide form the byte-level base that the other UTF-16LE conversions call. Code page
 * conversions ask the context for the effective code page on each call, while case mapping uses
 * the locale's ANSI code page and a table kept per thread. Malformed UTF-8 and lone surrogates
 * turn into U+FFFD instead of raising an error.
 */
#include "xls/XLSStrUtil.h"

#include "xls/CodePage.h"
#include "xls/XLSContext.h"

#include <cstring>

namespace {

// The length is given explicitly because the second byte is zero and would end a plain C string
// after one byte.
const std::string kMarker("\xFF\x00\xFF\x63", 4);

int codePage() { return zxls::Context().EffectiveCodePage(); }

int systemAnsiCodePage() { return zxls::Context().Locale.AnsiCodePage; }

// The single-byte case mapping of one byte under a code page.
unsigned char mapByteUncached(int cp, unsigned char b, bool upper) {
  const char c = static_cast<char>(b);
  std::u16string w = zxls::DecodeCodePage(cp, &c, 1);
  // A byte that does not decode to exactly one UTF-16 unit, such as half of a double-byte
  // character, has no case of its own and stays as it is.
  if (w.size() != 1 || w[0] == 0xFFFD)
    return b;
  char16_t m = upper ? zxls::UpperChar(w[0]) : zxls::LowerChar(w[0]);
  if (m == w[0])
    return b;
  std::string back = zxls::EncodeCodePage(cp, &m, 1);
  // The mapped letter may not exist in the code page. An encoder then answers with "?" or with
  // another length, and the original byte is kept so that no text is lost.
  if (back.size() != 1 || (back[0] == '?' && m != u'?'))
    return b;
  return static_cast<unsigned char>(back[0]);
}

// Both mappings for the code page last asked for; -1 marks a table that has not been filled yet.
struct CaseTables {
  int CodePage = -1;
  unsigned char Upper[256];
  unsigned char Lower[256];
};

// Rebuilds all 256 entries when the code page differs from the cached one, then answers by lookup.
// The table is thread-local, so it needs no lock, but alternating between two code pages rebuilds
// it on each switch.
unsigned char mapByte(int cp, unsigned char b, bool upper) {
  static thread_local CaseTables t;
  if (t.CodePage != cp) {
    for (int i = 0; i < 256; ++i) {
      t.Upper[i] = mapByteUncached(cp, static_cast<unsigned char>(i), true);
      t.Lower[i] = mapByteUncached(cp, static_cast<unsigned char>(i), false);
    }
    t.CodePage = cp;
  }
  return upper ? t.Upper[b] : t.Lower[b];
}

} // namespace

bool IsWordValue(long long value) { return value >= 0 && value <= 65535; }
bool IsByteValue(long long value) { return value >= 0 && value <= 255; }

WideString AnsiToWide(const AnsiString& s) {
  const std::size_t n = std::strlen(s.c_str()); // up to the first zero byte
  if (n == 0)
    return {};
  return zxls::DecodeCodePage(codePage(), s.data(), n);
}

AnsiString WideCharsToAnsi(const char16_t* chars, std::size_t count) {
  if (count == 0 || chars == nullptr)
    return {};
  return zxls::EncodeCodePage(codePage(), chars, count);
}

AnsiString WideToAnsi(const WideString& s) { return WideCharsToAnsi(s.data(), s.size()); }

// Puts a zero high byte after each byte without consulting a code page: "AB" becomes 41 00 42 00.
// The result is right only for characters whose byte equals their Unicode value.
std::string WidenBytes(const std::string& s) {
  std::string out(s.size() * 2, '\0');
  for (std::size_t i = 0; i < s.size(); ++i)
    out[2 * i] = s[i];
  return out;
}

// Looks at the high bytes, which sit at odd offsets in UTF-16LE. An empty string counts as
// compressible.
bool IsCompressibleUnicode(const std::string& utf16Bytes) {
  for (std::size_t i = 1; i < utf16Bytes.size(); i += 2)
    if (utf16Bytes[i] != 0)
      return false;
  return true;
}

// Decoding serves to choose the form; the 8-bit form carries the original bytes. In code page 1252
// the euro byte 80 decodes to U+20AC, which is above 255, so the body becomes 01 AC 20.
std::string AnsiToBiffString(const AnsiString& s) {
  const WideString w = zxls::DecodeCodePage(codePage(), s.data(), s.size());
  bool compressible = true;
  for (char16_t c : w)
    if (c >= 256) {
      compressible = false;
      break;
    }
  if (compressible)
    return std::string(1, '\0') + s;
  return std::string(1, '\x01') + WideToUnicodeBytes(w);
}

std::string WideToUnicodeBytes(const WideString& s) {
  std::string out(s.size() * 2, '\0');
  for (std::size_t i = 0; i < s.size(); ++i) {
    out[2 * i] = static_cast<char>(s[i] & 0xFF);
    out[2 * i + 1] = static_cast<char>(s[i] >> 8);
  }
  return out;
}

// Decodes only bodies flagged 1. An 8-bit or empty body gives empty text, so a caller has to treat
// the 8-bit form itself.
WideString BiffStringToWide(const std::string& body) {
  if (body.empty() || body[0] != '\x01')
    return {};
  return UnicodeBytesToWide(body.substr(1));
}

std::string AnsiToUnicodeBytes(const AnsiString& s) {
  return WideToUnicodeBytes(zxls::DecodeCodePage(codePage(), s.data(), s.size()));
}

AnsiString UnicodeBytesToAnsi(const std::string& utf16Bytes) {
  const WideString w = UnicodeBytesToWide(utf16Bytes);
  return WideCharsToAnsi(w.data(), w.size());
}

// An odd last byte is dropped by the division. The casts to unsigned char matter: a negative char
// would be sign-extended and overwrite the high byte with FF.
WideString UnicodeBytesToWide(const std::string& utf16Bytes) {
  WideString w(utf16Bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < w.size(); ++i)
    w[i] = static_cast<char16_t>(static_cast<unsigned char>(utf16Bytes[2 * i]) |
                                 (static_cast<unsigned char>(utf16Bytes[2 * i + 1]) << 8));
  return w;
}

// Replaces from left to right and does not search the replacement again: "aaa" with "aa" replaced
// by "a" gives "aa". An empty pattern must return early, since it would match at the same place
// forever.
WideString WideReplaceAll(const WideString& text, const WideString& pattern,
                          const WideString& replacement) {
  if (pattern.empty() || text.empty())
    return text;
  WideString out;
  std::size_t from = 0;
  for (;;) {
    std::size_t p = text.find(pattern, from);
    if (p == WideString::npos)
      break;
    out.append(text, from, p - from);
    out += replacement;
    from = p + pattern.size();
  }
  out.append(text, from, WideString::npos);
  return out;
}

WideString WideLowerCaseBytes(const WideString& s) {
  const int cp = systemAnsiCodePage();
  std::string bytes = WideToUnicodeBytes(s);
  for (char& c : bytes)
    if (c != 0)
      c = static_cast<char>(mapByte(cp, static_cast<unsigned char>(c), false));
  return UnicodeBytesToWide(bytes);
}

AnsiString UpperCaseText(const AnsiString& s) {
  const int cp = systemAnsiCodePage();
  AnsiString out = s;
  for (char& c : out)
    if (c != 0)
      c = static_cast<char>(mapByte(cp, static_cast<unsigned char>(c), true));
  return out;
}

// Replaces the first entry with this tag, appends one if there is none, and removes it when the
// value is empty. Neither tag nor value may contain the marker, because a search stops at the
// first one it meets.
std::string SetTaggedValue(const std::string& s, const std::string& tag, const std::string& value) {
  const std::string entry = value.empty() ? std::string() : kMarker + tag + kMarker + value + kMarker;
  const std::string key = kMarker + tag + kMarker;
  const std::size_t p = s.find(key);
  if (p == std::string::npos)
    return s + entry;
  // For tag "a" holding "1" at the start of the string, the key takes 9 bytes, the value sits at
  // 9, its closing marker at 10, and the kept tail begins at 14.
  const std::size_t restFrom = p + key.size();
  const std::size_t end = s.find(kMarker, restFrom);
  if (end == std::string::npos)
    return {}; // a damaged string
  return s.substr(0, p) + entry + s.substr(end + kMarker.size());
}

// A missing tag, an entry without its closing marker and an empty value all give an empty result.
std::string GetTaggedValue(const std::string& s, const std::string& tag) {
  const std::string key = kMarker + tag + kMarker;
  const std::size_t p = s.find(key);
  if (p == std::string::npos)
    return {};
  const std::size_t from = p + key.size();
  const std::size_t end = s.find(kMarker, from);
  if (end == std::string::npos)
    return {};
  return s.substr(from, end - from);
}

std::string WideToUtf8(const WideString& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair: D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600 in hexadecimal.
      // The second unit is then skipped.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

WideString Utf8ToWide(const std::string& s) {
  WideString out;
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    std::uint32_t c;
    int extra;
    if (b < 0x80) { c = b; extra = 0; }
    else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; extra = 1; }
    else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; extra = 2; }
    else if ((b & 0xF8) == 0xF0) { c = b & 0x07; extra = 3; }
    else { out += u'\uFFFD'; ++i; continue; }
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    // Only the lead byte is consumed, so the bytes after it are examined afresh. E2 82 41 gives
    // U+FFFD for E2, another for the stray 82, and then "A".
    if (!ok) { out += u'\uFFFD'; ++i; continue; }
    i += extra + 1;
    // Values beyond 16 bits are split into a surrogate pair: 1F600 less 10000 is F600, which gives
    // D83D and DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}
