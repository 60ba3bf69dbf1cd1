#include "XLSMsoRecords.h"

#include "XLSError.h"

#include <cmath>
#include <limits>

namespace {

std::uint32_t u32At(const std::string& d, std::size_t p) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(d[p])) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(d[p + 1])) << 8) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(d[p + 2])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(d[p + 3])) << 24);
}

void putU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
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
    if (rec.Header.Length < 0 || static_cast<std::size_t>(rec.Header.Length) > end - pos) invalid();
    const std::size_t bodyEnd = pos + static_cast<std::size_t>(rec.Header.Length);
    if (rec.IsContainer()) {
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
  if (pos > data.size() || data.size() - pos < MSO_HEADER_SIZE) invalid();
  const std::uint32_t w = u32At(data, pos);
  TMSORecordHeader h;
  h.Version = static_cast<std::uint8_t>(w & 0x0F);
  h.Instance = static_cast<std::uint16_t>((w >> 4) & 0x0FFF);
  h.FBT = static_cast<std::uint16_t>(w >> 16);
  h.Length = static_cast<std::int32_t>(u32At(data, pos + 4));
  return h;
}

void WriteMSOHeader(std::string& out, const TMSORecordHeader& h) {
  putU32(out, static_cast<std::uint32_t>(h.Version & 0x0F) | (static_cast<std::uint32_t>(h.Instance & 0x0FFF) << 4) |
                  (static_cast<std::uint32_t>(h.FBT) << 16));
  putU32(out, static_cast<std::uint32_t>(h.Length));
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
  if (blipAt > b.size() || size > b.size() - blipAt) invalid();
  if (size == 0) {
    pic.IsEmpty = true;
    return pic;
  }
  const bool metafile = pic.Type == 2 || pic.Type == 3;
  const std::size_t skip = metafile ? 8 : 25;
  if (size < skip) invalid();
  const std::string rest = b.substr(blipAt + skip, size - skip);
  if (metafile) {
    pic.Data = std::string(8, '\xFF') + static_cast<char>(pic.Type) + '\xFF' + rest;
  } else if (pic.Type == 7) {
    pic.Data = std::string("BM\x4B", 3) + std::string(11, '\0') + rest;
  } else {
    pic.Data = rest;
  }
  return pic;
}
