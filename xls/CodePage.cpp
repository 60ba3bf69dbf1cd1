/*
 * Converts text between numbered code pages and UTF-16 through iconv, and maps the case of single
 * UTF-16 units. The first use of a code page builds a table that is cached for the life of the
 * process, and decoding and encoding both choose their path from it. A page that iconv cannot open
 * falls back to Latin-1, a single-byte page is translated by array lookup, and a multi-byte page
 * runs through iconv on each call.
 */
#include "xls/CodePage.h"

#include <array>
#include <cerrno>
#include <clocale>
#include <cwctype>
#include <iconv.h>
#include <locale.h>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace zxls {

namespace {

constexpr char16_t kUndefined = 0xFFFD;

struct Table {
  std::string IconvName;
  bool SingleByte = true;
  std::array<char16_t, 256> ToWide{};
  std::vector<int> FromWide; // 65536 entries, -1 when not in the code page
};

// The ISO range is computed: 28605 - 28590 gives "ISO-8859-15". Other numbers get the "CP" prefix,
// so 1252 becomes "CP1252"; whether iconv knows the name is tested later.
std::string iconvNameFor(int cp) {
  switch (cp) {
  case 65001: return "UTF-8";
  case 20866: return "KOI8-R";
  case 21866: return "KOI8-U";
  case 10007: return "MAC-CYRILLIC";
  case 10000: return "MACINTOSH";
  default: break;
  }
  if (cp >= 28591 && cp <= 28606)
    return "ISO-8859-" + std::to_string(cp - 28590);
  return "CP" + std::to_string(cp);
}

bool iconvWorks(const std::string& name) {
  iconv_t cd = iconv_open("UTF-16LE", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1))
    return false;
  iconv_close(cd);
  return true;
}

// Runs one iconv conversion over the whole input; stops at the first
// sequence it cannot convert and reports how far it came.
std::size_t convertSome(iconv_t cd, const char*& in, std::size_t& inLeft, std::string& out) {
  char buf[4096];
  char* outPtr = buf;
  std::size_t outLeft = sizeof buf;
  std::size_t r = iconv(cd, const_cast<char**>(&in), &inLeft, &outPtr, &outLeft);
  // Output produced before a failure is kept, so a caller can append its replacement right after
  // it.
  out.append(buf, static_cast<std::size_t>(outPtr - buf));
  return r;
}

// Learns the page by converting each byte value alone. For a multi-byte page the loop stops early,
// leaving ToWide partly filled and FromWide empty, so SingleByte must be checked before either is
// used.
std::unique_ptr<Table> buildTable(int cp) {
  auto t = std::make_unique<Table>();
  t->IconvName = iconvNameFor(cp);
  if (!iconvWorks(t->IconvName))
    return nullptr;
  iconv_t cd = iconv_open("UTF-16LE", t->IconvName.c_str());
  for (int b = 0; b < 256; ++b) {
    // Returns the descriptor to its initial state, so one byte's result cannot depend on the byte
    // before.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in = static_cast<char>(b);
    char* inPtr = &in;
    std::size_t inLeft = 1;
    char out[8];
    char* outPtr = out;
    std::size_t outLeft = sizeof out;
    std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    if (r == static_cast<std::size_t>(-1) && errno == EINVAL) {
      t->SingleByte = false; // a lead byte of a multi-byte code page
      break;
    }
    if (r == static_cast<std::size_t>(-1) || outPtr - out != 2)
      t->ToWide[b] = kUndefined;
    else
      t->ToWide[b] = static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                           (static_cast<unsigned char>(out[1]) << 8));
  }
  iconv_close(cd);
  if (t->SingleByte) {
    t->FromWide.assign(65536, -1);
    // Runs downwards so that the lowest byte wins when several decode to the same character.
    for (int b = 255; b >= 0; --b)
      if (t->ToWide[b] != kUndefined)
        t->FromWide[t->ToWide[b]] = b;
  }
  return t;
}

// The returned pointer stays valid after the lock is released, because entries are not erased or
// changed once stored. A null result is cached too, so an unknown page is probed only once.
const Table* tableFor(int cp) {
  static std::mutex mutex;
  static std::map<int, std::unique_ptr<Table>> tables;
  std::lock_guard lock(mutex);
  auto it = tables.find(cp);
  if (it == tables.end())
    it = tables.emplace(cp, buildTable(cp)).first;
  return it->second.get();
}

// Latin-1 when a code page is unknown here: bytes are the low code units.
std::u16string latin1Decode(const char* bytes, std::size_t count) {
  std::u16string s(count, u'\0');
  for (std::size_t i = 0; i < count; ++i)
    s[i] = static_cast<unsigned char>(bytes[i]);
  return s;
}

std::string latin1Encode(const char16_t* chars, std::size_t count) {
  std::string s(count, '\0');
  for (std::size_t i = 0; i < count; ++i)
    s[i] = chars[i] < 256 ? static_cast<char>(chars[i]) : '?';
  return s;
}

std::u16string iconvDecode(const Table& t, const char* bytes, std::size_t count) {
  iconv_t cd = iconv_open("UTF-16LE", t.IconvName.c_str());
  std::string out;
  const char* in = bytes;
  std::size_t inLeft = count;
  while (inLeft > 0) {
    std::size_t r = convertSome(cd, in, inLeft, out);
    // E2BIG only means the 4096-byte buffer filled up, and the next round continues. Any other
    // failure costs one input byte and yields one U+FFFD, written here in little-endian order:
    // UTF-8 bytes 41 FF 42 give 0041 FFFD 0042.
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
      out.append("\xFD\xFF", 2);
      ++in;
      --inLeft;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  std::u16string s(out.size() / 2, u'\0');
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<char16_t>(static_cast<unsigned char>(out[2 * i]) |
                                 (static_cast<unsigned char>(out[2 * i + 1]) << 8));
  return s;
}

std::string iconvEncode(const Table& t, const char16_t* chars, std::size_t count) {
  std::string in(count * 2, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    in[2 * i] = static_cast<char>(chars[i] & 0xFF);
    in[2 * i + 1] = static_cast<char>(chars[i] >> 8);
  }
  iconv_t cd = iconv_open(t.IconvName.c_str(), "UTF-16LE");
  std::string out;
  const char* p = in.data();
  std::size_t inLeft = in.size();
  while (inLeft > 0) {
    std::size_t r = convertSome(cd, p, inLeft, out);
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
      out += '?';
      // Skips one UTF-16 unit, so a surrogate pair the page cannot hold becomes two question
      // marks.
      std::size_t skip = inLeft >= 2 ? 2 : inLeft;
      p += skip;
      inLeft -= skip;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

locale_t utf8Locale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

} // namespace

// Also false for an unknown page, although its text is still converted as Latin-1.
bool IsSingleByteCodePage(int cp) {
  const Table* t = tableFor(cp);
  return t && t->SingleByte;
}

std::u16string DecodeCodePage(int cp, const char* bytes, std::size_t count) {
  const Table* t = tableFor(cp);
  if (!t)
    return latin1Decode(bytes, count);
  if (!t->SingleByte)
    return iconvDecode(*t, bytes, count);
  std::u16string s(count, u'\0');
  for (std::size_t i = 0; i < count; ++i)
    s[i] = t->ToWide[static_cast<unsigned char>(bytes[i])];
  return s;
}

std::string EncodeCodePage(int cp, const char16_t* chars, std::size_t count) {
  const Table* t = tableFor(cp);
  if (!t)
    return latin1Encode(chars, count);
  if (!t->SingleByte)
    return iconvEncode(*t, chars, count);
  std::string s(count, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    // FromWide has 65536 entries, so any char16_t is a valid index.
    int b = t->FromWide[chars[i]];
    s[i] = b >= 0 ? static_cast<char>(b) : '?';
  }
  return s;
}

namespace {

char16_t mapCase(char16_t c, bool upper) {
  if (c < 128) {
    if (upper)
      return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  }
  locale_t l = utf8Locale();
  // Without the locale only ASCII is mapped. Surrogates are halves of a character and have no case
  // of their own.
  if (!l || (c >= 0xD800 && c <= 0xDFFF))
    return c;
  const wint_t m = upper ? towupper_l(static_cast<wint_t>(c), l) : towlower_l(static_cast<wint_t>(c), l);
  // A mapping that does not fit in one unit leaves the character unchanged.
  return m <= 0xFFFF ? static_cast<char16_t>(m) : c;
}

} // namespace

char16_t UpperChar(char16_t c) { return mapCase(c, true); }
char16_t LowerChar(char16_t c) { return mapCase(c, false); }

} // namespace zxls
