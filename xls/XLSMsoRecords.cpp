/*
 * Turns the flat bytes of drawing records into a tree of TMSORecord and back, and turns stored
 * pictures into files on disk. ParseMSORecords descends through parseRange; WriteMSORecords
 * descends through writeRecord, which takes lengths from the tree and not from the parsed headers.
 * ReadMSOStoredPicture puts a marker or a stub header in front of metafiles and bitmaps, and
 * SavePictureStream relies on exactly that layout when it builds the file. Malformed input leaves
 * through invalid().
 */
#include "XLSMsoRecords.h"

#include "xls/ByteWrite.h"

#include "XLSError.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <system_error>
#include <limits>

namespace {

using xlsbytes::put32;

// Little-endian read without a bounds check: the caller must know that p + 3 lies inside d. The
// unsigned char casts matter where char is signed, since a byte of 0xFF would otherwise widen to
// 0xFFFFFFFF and swamp the other three.
std::uint32_t u32At(const std::string& d, std::size_t p) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(d[p])) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(d[p + 1])) << 8) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(d[p + 2])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(d[p + 3])) << 24);
}

[[noreturn]] void invalid() { throw EXLSError(EXLS_INVALIDDRAWING); }

// Parses data[begin, end) into out. Bodies are only sliced from data that
// exists, so a claimed length never drives an allocation by itself.
void parseRange(const std::string& data, std::size_t begin, std::size_t end, int depthLeft,
                std::vector<TMSORecord>& out) {
  std::size_t pos = begin;
  while (pos < end) {
    if (end - pos < MSO_HEADER_SIZE) invalid();
    TMSORecord rec;
    rec.Header = ReadMSOHeader(data, pos);
    pos += MSO_HEADER_SIZE;
    // A length with its top bit set arrives here as a negative number and is refused before the
    // cast. Comparing with end - pos, not with data.size(), keeps a child inside its parent.
    if (rec.Header.Length < 0 || static_cast<std::size_t>(rec.Header.Length) > end - pos) invalid();
    const std::size_t bodyEnd = pos + static_cast<std::size_t>(rec.Header.Length);
    if (rec.IsContainer()) {
      // depthLeft is the number of container levels that may still be opened: a maxDepth of 1
      // accepts a container of plain records but not a container inside it.
      if (depthLeft <= 0) invalid();
      parseRange(data, pos, bodyEnd, depthLeft - 1, rec.Children);
    } else {
      rec.Body.assign(data, pos, bodyEnd - pos);
    }
    pos = bodyEnd;
    out.push_back(std::move(rec));
  }
}

void writeRecord(std::string& out, const TMSORecord& rec) {
  TMSORecordHeader h = rec.Header;
  // The length is measured afresh, so children or bodies may be edited without touching
  // Header.Length. The copy h receives the new value and rec stays as it was.
  const std::size_t size = rec.WrittenSize() - MSO_HEADER_SIZE;
  if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) invalid();
  h.Length = static_cast<std::int32_t>(size);
  WriteMSOHeader(out, h);
  if (rec.IsContainer()) {
    for (const TMSORecord& c : rec.Children) writeRecord(out, c);
  } else {
    out += rec.Body;
  }
}

int roundHalfEven(double v) { return static_cast<int>(std::nearbyint(v)); }

}  // namespace

std::size_t TMSORecord::WrittenSize() const {
  std::size_t n = MSO_HEADER_SIZE;
  if (IsContainer()) {
    for (const TMSORecord& c : Children) n += c.WrittenSize();
  } else {
    n += Body.size();
  }
  return n;
}

TMSORecordHeader ReadMSOHeader(const std::string& data, std::size_t pos) {
  // Testing pos first keeps the unsigned subtraction from wrapping.
  if (pos > data.size() || data.size() - pos < MSO_HEADER_SIZE) invalid();
  // The first word packs three fields: 0xF00B0033 splits into version 3, instance 3 and type
  // 0xF00B.
  const std::uint32_t w = u32At(data, pos);
  TMSORecordHeader h;
  h.Version = static_cast<std::uint8_t>(w & 0x0F);
  h.Instance = static_cast<std::uint16_t>((w >> 4) & 0x0FFF);
  h.FBT = static_cast<std::uint16_t>(w >> 16);
  h.Length = static_cast<std::int32_t>(u32At(data, pos + 4));
  return h;
}

void WriteMSOHeader(std::string& out, const TMSORecordHeader& h) {
  put32(out, static_cast<std::uint32_t>(h.Version & 0x0F) | (static_cast<std::uint32_t>(h.Instance & 0x0FFF) << 4) |
                  (static_cast<std::uint32_t>(h.FBT) << 16));
  put32(out, static_cast<std::uint32_t>(h.Length));
}

std::vector<TMSORecord> ParseMSORecords(const std::string& data, int maxDepth, bool ignoreShortTail) {
  std::vector<TMSORecord> out;
  std::size_t end = data.size();
  if (ignoreShortTail) {
    // Walk the top-level headers only to find where whole records stop.
    std::size_t pos = 0;
    while (end - pos >= MSO_HEADER_SIZE) {
      const TMSORecordHeader h = ReadMSOHeader(data, pos);
      if (h.Length < 0 || static_cast<std::size_t>(h.Length) > end - pos - MSO_HEADER_SIZE) break;
      pos += MSO_HEADER_SIZE + static_cast<std::size_t>(h.Length);
    }
    // The walk also stops at a record that claims too much; then 8 or more bytes remain, end keeps
    // the full size and parseRange reports the error. With 21 bytes holding one record with a
    // 10-byte body, pos stops at 18 and the last 3 bytes are dropped.
    if (end - pos < MSO_HEADER_SIZE) end = pos;
  }
  parseRange(data, 0, end, maxDepth, out);
  return out;
}

std::string WriteMSORecords(const std::vector<TMSORecord>& records) {
  std::string out;
  for (const TMSORecord& r : records) writeRecord(out, r);
  return out;
}

// Working in double avoids int overflow in the product and keeps the fraction for rounding. For a
// width of 64, offset 8 gives 0.5 and becomes 0, while offset 24 gives 1.5 and becomes 2.
int ColumnOffsetToPx(int offset, int widthPx) { return roundHalfEven(double(offset) * widthPx / 1024.0); }
int PxToColumnOffset(int px, int widthPx) { return widthPx == 0 ? 0 : roundHalfEven(double(px) * 1024.0 / widthPx); }
int RowOffsetToPx(int offset, int heightPx) { return roundHalfEven(double(offset) * heightPx / 256.0); }
int PxToRowOffset(int px, int heightPx) { return heightPx == 0 ? 0 : roundHalfEven(double(px) * 256.0 / heightPx); }

std::uint8_t DetectPictureType(const std::string& first10) {
  std::string b = first10.substr(0, 10);
  b.resize(10, '\0');
  auto at = [&](int i) { return static_cast<unsigned char>(b[i]); };
  bool marker = true;
  for (int i = 0; i < 8; ++i) marker = marker && at(i) == 0xFF;
  if (marker && at(9) == 0xFF && (at(8) == 2 || at(8) == 3)) return at(8);
  if (b.compare(1, 3, "PNG") == 0) return 6;
  if (b.compare(6, 4, "JFIF") == 0) return 5;
  if (b.compare(0, 2, "BM") == 0) return 7;
  return 0;
}

TMSOStoredPicture ReadMSOStoredPicture(const TMSORecord& entry) {
  TMSOStoredPicture pic;
  pic.Type = static_cast<std::uint8_t>(entry.Header.Instance & 0x0F);
  const std::string& b = entry.Body;
  // type bytes, identifier and tag (20), size (4), refcount/delay/unused (9),
  // name length (1), two unused bytes, then the name.
  if (b.size() < 36) invalid();
  const std::uint32_t size = u32At(b, 20);
  const std::size_t nameLen = static_cast<unsigned char>(b[33]);
  const std::size_t blipAt = 36 + nameLen;
  // blipAt is checked first because size is compared with a difference that would wrap if the name
  // ran past the body.
  if (blipAt > b.size() || size > b.size() - blipAt) invalid();
  if (size == 0) {
    pic.IsEmpty = true;
    return pic;
  }
  const bool metafile = pic.Type == 2 || pic.Type == 3;
  // Metafiles lose just 8 bytes, so their identifier and metafile header stay in Data until
  // SavePictureStream cuts them off. Other types lose 25: with no name and a size of 1025, the
  // picture is the 1000 bytes from offset 61.
  const std::size_t skip = metafile ? 8 : 25;
  if (size < skip) invalid();
  const std::string rest = b.substr(blipAt + skip, size - skip);
  if (metafile) {
    pic.Data = std::string(8, '\xFF') + static_cast<char>(pic.Type) + '\xFF' + rest;
  } else if (pic.Type == 7) {
    // The stub is 14 bytes long, the size of a bitmap file header. Its size and pixel offset
    // fields are placeholders that SavePictureStream overwrites.
    pic.Data = std::string("BM\x4B", 3) + std::string(11, '\0') + rest;
  } else {
    pic.Data = rest;
  }
  return pic;
}

namespace {

std::uint16_t u16At(const std::string& d, std::size_t p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(d[p]) | (static_cast<unsigned char>(d[p + 1]) << 8));
}

void putU32At(std::string& d, std::size_t p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) d[p + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Where the pixels of a bitmap file start: behind the 14-byte file header,
// the DIB header, any colour masks and the palette. 54 (a plain 40-byte
// header without palette) when the header cannot tell.
std::uint32_t bitmapPixelOffset(const std::string& d) {
  constexpr std::uint32_t kPlain = 54;
  if (d.size() < 18) return kPlain;
  const std::uint32_t headerSize = u32At(d, 14);
  // 64-bit sums keep a huge header size or colour count from wrapping into a small, plausible
  // offset.
  std::uint64_t palette = 0, entrySize = 4, masks = 0;
  if (headerSize == 12 && d.size() >= 26) {
    const std::uint16_t bpp = u16At(d, 24);
    palette = bpp <= 8 ? (1u << bpp) : 0;
    entrySize = 3;
  } else if (headerSize >= 40 && d.size() >= 54) {
    const std::uint16_t bpp = u16At(d, 28);
    const std::uint32_t compression = u32At(d, 30), used = u32At(d, 46);
    palette = used != 0 ? used : (bpp <= 8 ? (1u << bpp) : 0);
    // Masks are counted separately just for the 40-byte header; for longer ones nothing is added
    // beyond headerSize.
    if (headerSize == 40) masks = compression == 3 ? 12 : compression == 6 ? 16 : 0;
  } else {
    return kPlain;
  }
  // A 40-byte header with 8 bits per pixel and no colour count gives 14 + 40 + 256 * 4 = 1078.
  const std::uint64_t offset = 14 + std::uint64_t{headerSize} + masks + palette * entrySize;
  return offset <= d.size() ? static_cast<std::uint32_t>(offset) : kPlain;
}

}  // namespace

void SavePictureStream(const std::string& data, const std::string& fileName, std::uint8_t pictureType) {
  std::string out;
  if (pictureType == 2 || pictureType == 3) {
    if (data.size() < 52) invalid();
    // Marker, identifier and metafile header go; the zlib header of the
    // compressed metafile is overwritten by a gzip header.
    static const char kGzip[10] = {'\x1F', '\x8B', '\x08', 0, 0, 0, 0, 0, 0, '\x0B'};
    out = data.substr(52);
    out.resize(std::max<std::size_t>(out.size(), 10));
    // The ten header bytes cover offsets 52 to 61 of data, so the compressed stream continues from
    // offset 62. The resize above guarantees ten bytes to replace.
    out.replace(0, 10, kGzip, 10);
  } else if (pictureType == 7) {
    if (data.size() < 14 || data.size() > std::numeric_limits<std::uint32_t>::max()) invalid();
    out = data;
    putU32At(out, 2, static_cast<std::uint32_t>(out.size()));
    putU32At(out, 10, bitmapPixelOffset(out));
  } else {
    out = data;
  }
  // Opening truncates an existing file, so this comes after the checks that can reject the
  // picture.
  std::ofstream f(fileName, std::ios::binary | std::ios::trunc);
  if (!f) throw std::system_error(errno ? errno : EACCES, std::generic_category(), "Cannot create file \"" + fileName + "\"");
  f.write(out.data(), static_cast<std::streamsize>(out.size()));
  // Closing flushes the buffered bytes, so a failure at that point is still caught by the test
  // below.
  f.close();
  if (!f) throw std::system_error(EIO, std::generic_category(), "Cannot write file \"" + fileName + "\"");
}
