/*
 * Builds the hyperlink object of an HLINK record, reads whole HLINK payloads back, and puts the
 * result on a sheet's cells. The encoder picks a link type, from the text if asked to, and the
 * type decides the flags and the layout that follows. The decoder goes the other way, from flags
 * to type to text, moving one position through the data; its reads are checked against the end and
 * throw EXLS_INVALIDHLINK when they would pass it. ApplyHyperlinkRecord decodes first, so a bad
 * payload throws before a cell is touched.
 */
#include "XLSHyperlink.h"

#include "xls/ByteWrite.h"

#include "XLSError.h"

namespace {

using xlsbytes::put16;
using xlsbytes::put32;

const unsigned char kStdLink[16] = {0xD0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                    0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
const unsigned char kUrlMoniker[16] = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                       0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
const unsigned char kFileMoniker[16] = {0x03, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                        0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

constexpr std::uint32_t kHasMoniker = 0x01, kAbsolute = 0x02, kHasLocation = 0x08, kHasDisplayName = 0x10,
                        kHasFrameName = 0x80, kMonikerIsString = 0x100;

// Cells of a rectangle up to which the link goes on every cell.
constexpr long long kMaxLinkedCells = 256;

void putGuid(std::string& s, const unsigned char* g) { s.append(reinterpret_cast<const char*>(g), 16); }

[[noreturn]] void bad() { throw EXLSError(EXLS_INVALIDHLINK); }

// Compares n with what is left instead of adding pos + n, which could wrap. The pos test must come
// first: with size 10 and pos 12 the subtraction would itself wrap to a huge number.
void need(const std::string& d, std::size_t pos, std::size_t n) {
  if (pos > d.size() || n > d.size() - pos)
    bad();
}
std::uint16_t get16(const std::string& d, std::size_t& pos) {
  need(d, pos, 2);
  const auto v = static_cast<std::uint16_t>(static_cast<unsigned char>(d[pos]) |
                                            (static_cast<unsigned char>(d[pos + 1]) << 8));
  pos += 2;
  return v;
}
// The low half is read in its own statement because both reads move pos, and the order within one
// expression would not be fixed.
std::uint32_t get32(const std::string& d, std::size_t& pos) {
  const std::uint32_t lo = get16(d, pos);
  return lo | (static_cast<std::uint32_t>(get16(d, pos)) << 16);
}
std::string getBytes(const std::string& d, std::size_t& pos, std::size_t n) {
  need(d, pos, n);
  std::string s = d.substr(pos, n);
  pos += n;
  return s;
}

WideString cutAtZero(WideString s) {
  const auto z = s.find(u'\0');
  return z == WideString::npos ? s : s.substr(0, z);
}

// The count is in characters and includes the closing zero: "abc" is written as 4, then 6 bytes of
// text, then 2 zero bytes.
void putLinkString(std::string& s, const WideString& text) {
  put32(s, static_cast<std::uint32_t>(text.size() + 1));
  s += WideToUnicodeBytes(text);
  put16(s, 0);
}

// Lowers A to Z only, which is enough for the prefix tests. The text written to the record keeps
// its own case.
WideString lowered(const WideString& t) {
  WideString out = t;
  for (auto& ch : out)
    if (ch >= u'A' && ch <= u'Z')
      ch = static_cast<char16_t>(ch - u'A' + u'a');
  return out;
}

bool contains(const WideString& s, char16_t ch) { return s.find(ch) != WideString::npos; }

} // namespace

std::string EncodeHyperlink(const WideString& text, TCellHyperlinkType type) {
  const WideString low = lowered(text);
  if (type == hltAuto) {
    if (contains(low, u'!'))
      type = hltCurrentWorkbook;
    else if (low.starts_with(u"\\\\"))
      type = hltUNC;
    else if (low.starts_with(u"http") || contains(low, u'@') || (!contains(low, u':') && !contains(low, u'\\')))
      type = hltURL;
    else
      type = hltFile;
  }
  std::uint32_t flags = 0;
  switch (type) {
  case hltURL: flags = kHasMoniker | kAbsolute; break;
  // A path with a colon, such as "C:\a.xls", is marked absolute; "docs\a.xls" is not.
  case hltFile: flags = contains(low, u':') ? kHasMoniker | kAbsolute : kHasMoniker; break;
  case hltUNC: flags = kMonikerIsString | kHasMoniker | kAbsolute; break;
  default: flags = kHasLocation; break;
  }
  const std::string wide = WideToUnicodeBytes(text);
  std::string s;
  putGuid(s, kStdLink);
  put32(s, 2);
  put32(s, flags);
  if (type == hltURL) {
    putGuid(s, kUrlMoniker);
    // Here the length is in bytes and includes the two-byte zero: 8 characters give 16 + 2 = 18.
    put32(s, static_cast<std::uint32_t>(wide.size() + 2));
    s += wide;
    put16(s, 0);
  } else if (type == hltFile) {
    putGuid(s, kFileMoniker);
    put16(s, 0);
    // The ANSI path is left empty, a count of 1 covering just its zero byte. The real path follows
    // as wide text, which DecodeHyperlink prefers unless it is shorter than the ANSI one.
    put32(s, 1);
    s += '\0';
    put16(s, 0xFFFF);
    put16(s, 0xDEAD);
    s.append(20, '\0');
    // The outer size covers the inner 4-byte count, the 2-byte value after it and the text, hence
    // the 6. A path of 4 characters gives 14, then 8.
    put32(s, static_cast<std::uint32_t>(wide.size() + 6));
    put32(s, static_cast<std::uint32_t>(wide.size()));
    put16(s, 3);
    s += wide;
  } else {
    putLinkString(s, text);
  }
  return s;
}

// Only WideChars doubles the count; the other kinds take it as bytes. pos moves past the full
// counted length even when the text is cut at a zero, so the next field is still found.
WideString ReadHyperlinkString(const std::string& data, std::size_t& pos, THyperlinkCount count, std::size_t skip,
                               bool cutZero, bool unicode) {
  // Held in 64 bits so that doubling a count such as 0x80000000 cannot wrap round to a small
  // length.
  const std::uint64_t n = get32(data, pos);
  const std::uint64_t bytes = count == THyperlinkCount::WideChars ? n * 2 : n;
  need(data, pos, skip);
  pos += skip;
  if (bytes > data.size())
    bad();
  const std::string raw = getBytes(data, pos, static_cast<std::size_t>(bytes));
  // An odd last byte is dropped, as it is only half a character.
  WideString s = unicode ? UnicodeBytesToWide(raw.substr(0, raw.size() & ~std::size_t{1})) : AnsiToWide(raw);
  return cutZero ? cutAtZero(s) : s;
}

void DecodeHyperlink(const std::string& data, TCellHyperlinkType& type, WideString& text, std::uint16_t& firstRow,
                     std::uint16_t& lastRow, std::uint16_t& firstColumn, std::uint16_t& lastColumn) {
  // The shortest payload holds the 8-byte range, a 16-byte identifier, a 4-byte value and the
  // 4-byte flags.
  if (data.size() < 32)
    bad();
  std::size_t pos = 0;
  firstRow = get16(data, pos);
  lastRow = get16(data, pos);
  firstColumn = get16(data, pos);
  lastColumn = get16(data, pos);
  pos = 28;
  const std::uint32_t flags = get32(data, pos);
  // The string flag is tested first, because a UNC link carries the moniker flag as well.
  type = (flags & kMonikerIsString) ? hltUNC : (flags & kHasMoniker) ? hltURL : hltCurrentWorkbook;
  // The display name and the frame name are read only to move pos past them; their text is not
  // kept.
  if (flags & kHasDisplayName)
    ReadHyperlinkString(data, pos, THyperlinkCount::WideChars, 0, true, true);
  if (flags & kHasFrameName)
    ReadHyperlinkString(data, pos, THyperlinkCount::WideChars, 0, true, true);
  text.clear();
  if (type == hltURL) {
    const std::string clsid = getBytes(data, pos, 16);
    if (clsid == std::string(reinterpret_cast<const char*>(kFileMoniker), 16)) {
      type = hltFile;
    } else if (clsid != std::string(reinterpret_cast<const char*>(kUrlMoniker), 16)) {
      bad();
    }
    if (type == hltURL) {
      text = ReadHyperlinkString(data, pos, THyperlinkCount::Bytes, 0, true, true);
      return;
    }
    // Passes the two bytes the encoder writes as zero. If this leaves the data, the next get32
    // throws.
    pos += 2;
    const std::uint32_t ansiCount = get32(data, pos);
    std::string ansiBytes = getBytes(data, pos, ansiCount);
    ansiBytes = ansiBytes.substr(0, ansiBytes.find('\0'));
    const WideString ansi = AnsiToWide(ansiBytes);
    need(data, pos, 24);
    pos += 24;
    // A size of zero means no wide path follows, so the ANSI one is the result.
    if (get32(data, pos) == 0) {
      text = ansi;
      return;
    }
    const WideString wide = ReadHyperlinkString(data, pos, THyperlinkCount::Bytes, 2, false, true);
    text = wide.size() < ansi.size() ? ansi : wide;
    return;
  }
  if (type == hltUNC) {
    text = ReadHyperlinkString(data, pos, THyperlinkCount::WideChars, 0, true, true);
    return;
  }
  if (flags & kHasLocation)
    text = ReadHyperlinkString(data, pos, THyperlinkCount::WideChars, 0, true, true);
}

void ApplyHyperlinkRecord(TSheet& sheet, const std::string& data) {
  TCellHyperlinkType type;
  WideString text;
  std::uint16_t r1, r2, c1, c2;
  DecodeHyperlink(data, type, text, r1, r2, c1, c2);
  // The range is inclusive, so equal ends are one row or column. Columns stop at 255, while a
  // 16-bit row needs no upper test.
  if (r2 < r1 || c2 < c1 || c2 > 255)
    bad();
  TCells& cells = sheet.Cells();
  auto link = [&](TCell& c) {
    c.SetHyperlink(text);
    c.SetHyperlinkType(type);
  };
  const long long count = (static_cast<long long>(r2) - r1 + 1) * (static_cast<long long>(c2) - c1 + 1);
  // A 16 by 16 block is exactly 256 cells and is linked throughout; 16 by 17 is 272 and takes the
  // loop over stored cells.
  if (count <= kMaxLinkedCells) {
    // The counters are int because a 16-bit one would wrap after row 65535 and never end the loop.
    for (int r = r1; r <= r2; ++r)
      for (int c = c1; c <= c2; ++c)
        link(*cells.ResolveAt(r, c));
    return;
  }
  for (int i = 0; i < cells.Count(); ++i) {
    TCell* c = cells.StoredItem(i);
    if (c->Row() >= r1 && c->Row() <= r2 && c->Col() >= c1 && c->Col() <= c2)
      link(*c);
  }
  // Gives the link a cell even if nothing in the range was stored. If the corner was stored, it
  // just gets the same values again.
  link(*cells.ResolveAt(r1, c1));
}
