/*
 * Frames BIFF8 payloads into records of at most 8224 data bytes and builds the shared string
 * table. SerializeSSTString gives a string its byte form, TSSTBuilder::Add files those bytes in an
 * arena behind an open-addressing hash index, and Write later parses them again to decide where a
 * record may be cut. The block functions at the top supply the memory of the byte buffers, the
 * arena included.
 */
#include "xls/XLSWriterRecords.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <new>
#include <string_view>
#include <sys/mman.h>

namespace zxls::writer {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::size_t mappedSize(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

} // namespace

void* AllocateLarge(std::size_t bytes) {
  if (bytes < kHugePage)
    return ::operator new(bytes);
  // Map one huge page more and trim both ends, so that the block starts on a
  // huge-page boundary.
  const std::size_t size = mappedSize(bytes);
  void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED)
    throw std::bad_alloc();
  auto* base = static_cast<std::uint8_t*>(raw);
  const std::uintptr_t addr = reinterpret_cast<std::uintptr_t>(base);
  // Bytes from addr up to the next 2 MiB boundary, 0 when already on one. With addr 4096 bytes
  // short of a boundary, head is 4096 and the other 2 MiB - 4096 spare bytes come off the tail.
  const std::size_t head = (kHugePage - addr % kHugePage) % kHugePage;
  if (head > 0)
    ::munmap(base, head);
  if (kHugePage - head > 0)
    ::munmap(base + head + size, kHugePage - head);
  ::madvise(base + head, size, MADV_HUGEPAGE);
  return base + head;
}

// bytes must equal the value given to AllocateLarge: it alone chooses between operator delete and
// munmap, and it is rounded up again to get the mapped length.
void FreeLarge(void* p, std::size_t bytes) {
  if (bytes < kHugePage)
    ::operator delete(p);
  else
    ::munmap(p, mappedSize(bytes));
}

void TBiffOut::Record(std::uint16_t id, const void* payload, std::size_t size, std::span<const TStringRegion> strings) {
  const auto* p = static_cast<const std::uint8_t*>(payload);
  if (size <= kMaxRecordData) {
    Header(id, static_cast<std::uint16_t>(size));
    Bytes(p, size);
    return;
  }
  std::size_t pos = 0;
  std::uint16_t rec = id;
  while (pos < size) {
    const TStringRegion* inside = nullptr;
    // The first record needs no extra flags byte, as the payload already holds the string's own.
    if (pos > 0)
      for (const TStringRegion& r : strings)
        if (r.Start <= pos && pos < r.End) {
          inside = &r;
          break;
        }
    const std::size_t room = kMaxRecordData - (inside ? 1 : 0);
    std::size_t end = std::min(size, pos + room);
    // Moves the cut back one byte when it would halve a 16-bit character. With a wide region
    // starting at 3, a cut at 8224 lies 8221 bytes in, so it becomes 8223.
    if (end < size)
      for (const TStringRegion& r : strings)
        if (r.Wide && r.Start < end && end < r.End && ((end - r.Start) & 1) != 0) {
          --end;
          break;
        }
    Header(rec, static_cast<std::uint16_t>(end - pos + (inside ? 1 : 0)));
    if (inside)
      Byte(inside->Wide ? 1 : 0);
    Bytes(p + pos, end - pos);
    pos = end;
    rec = kRecContinue;
  }
}

void SerializeSSTString(std::string& out, const void* chars, std::size_t count, bool wide, const std::string& runs) {
  // Runs count in whole groups of four bytes; a shorter rest is dropped.
  const std::size_t runCount = runs.size() / 4;
  out.push_back(static_cast<char>(count & 0xFF));
  out.push_back(static_cast<char>((count >> 8) & 0xFF));
  // Bit 0 marks 16-bit characters, bit 3 a run count that follows. Write reads both back to tell a
  // 5-byte header from a 3-byte one.
  out.push_back(static_cast<char>((wide ? 1 : 0) | (runCount ? 8 : 0)));
  if (runCount) {
    out.push_back(static_cast<char>(runCount & 0xFF));
    out.push_back(static_cast<char>((runCount >> 8) & 0xFF));
  }
  if (wide) {
    const auto* w = static_cast<const char16_t*>(chars);
    const std::size_t at = out.size();
    out.resize(at + 2 * count);
    char* d = out.data() + at;
    for (std::size_t i = 0; i < count; ++i) {
      d[2 * i] = static_cast<char>(w[i] & 0xFF);
      d[2 * i + 1] = static_cast<char>(w[i] >> 8);
    }
  } else {
    out.append(static_cast<const char*>(chars), count);
  }
  out.append(runs.data(), runCount * 4);
}

TSSTBuilder::TSSTBuilder() : FSlots(1024, 0) {}

void TSSTBuilder::Reserve(std::size_t count, std::size_t bytes) {
  FArena.reserve(bytes);
  FOffsets.reserve(count + 1);
  FHashes.reserve(count);
  // Only an empty table may be replaced, since assign drops the filled slots. The size must be a
  // power of two for the index mask: 1000 entries give 2048 slots.
  if (Count() == 0 && count * 2 >= FSlots.size())
    FSlots.assign(std::bit_ceil(count * 2 + 1), 0);
}

void TSSTBuilder::grow() {
  std::vector<std::uint32_t> slots(FSlots.size() * 2, 0);
  const std::size_t mask = slots.size() - 1;
  // Entries are distinct and their hashes are kept, so they are placed again without comparing or
  // reading the arena.
  for (std::uint32_t i = 0; i < Count(); ++i) {
    std::size_t s = FHashes[i] & mask;
    while (slots[s] != 0)
      s = (s + 1) & mask;
    slots[s] = i + 1;
  }
  FSlots.swap(slots);
}

std::uint32_t TSSTBuilder::Add(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view key(reinterpret_cast<const char*>(bytes), size);
  const std::uint64_t h = std::hash<std::string_view>{}(key);
  const std::size_t mask = FSlots.size() - 1;
  std::size_t s = h & mask;
  // Linear probing ends because at least half of the slots are free.
  while (FSlots[s] != 0) {
    const std::uint32_t i = FSlots[s] - 1;
    if (FHashes[i] == h && FOffsets[i + 1] - FOffsets[i] == size &&
        std::memcmp(FArena.data() + FOffsets[i], bytes, size) == 0)
      return i;
    s = (s + 1) & mask;
  }
  const std::uint32_t index = Count();
  FArena.insert(FArena.end(), bytes, bytes + size);
  FOffsets.push_back(static_cast<std::uint32_t>(FArena.size()));
  FHashes.push_back(h);
  FSlots[s] = index + 1;
  // Doubles at half load, so the 512th entry turns 1024 slots into 2048.
  if (static_cast<std::size_t>(Count()) * 2 >= FSlots.size())
    grow();
  return index;
}

void TSSTBuilder::Write(TBiffOut& out) const {
  const std::uint32_t n = Count();
  out.Header(0x00FC, 0);
  // The size is unknown until the record closes, so its position is kept and patched later.
  std::size_t sizeAt = out.Size() - 2;
  out.DWord(n);
  out.DWord(n);
  std::size_t used = 8;
  auto next = [&](bool withFlags, std::uint8_t flags) {
    out.PatchWord(sizeAt, static_cast<std::uint16_t>(used));
    out.Header(kRecContinue, 0);
    sizeAt = out.Size() - 2;
    used = 0;
    if (withFlags) {
      out.Byte(flags);
      used = 1;
    }
  };
  const std::uint8_t* arena = FArena.data();
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t* b = arena + FOffsets[i];
    const std::size_t len = FOffsets[i + 1] - FOffsets[i];
    const std::size_t chars = b[0] | (b[1] << 8);
    const std::uint8_t flags = b[2];
    const std::size_t width = (flags & 1) ? 2 : 1;
    const std::size_t head = (flags & 8) ? 5 : 3;
    const std::size_t charBytes = std::min(chars * width, len - head);
    // With 8220 bytes used, a wide string needs 3 + 2 more, which exceeds 8224 and starts a new
    // record. An empty string needs room for its header only.
    if (used + head + std::min(charBytes, width) > kMaxRecordData)
      next(false, 0);
    out.Bytes(b, head);
    used += head;
    const std::uint8_t* p = b + head;
    std::size_t left = charBytes;
    while (left > 0) {
      std::size_t avail = kMaxRecordData - used;
      if (avail < width) {
        next(true, flags & 1);
        avail = kMaxRecordData - used;
      }
      // Rounds down to whole characters; one byte left over in a wide string makes the next pass
      // open a CONTINUE.
      const std::size_t take = std::min(left, avail / width * width);
      out.Bytes(p, take);
      used += take;
      p += take;
      left -= take;
    }
    for (std::size_t r = (len - head - charBytes) / 4; r > 0; --r) {
      if (kMaxRecordData - used < 4)
        next(false, 0);
      out.Bytes(p, 4);
      used += 4;
      p += 4;
    }
  }
  // next patches only the record it closes, so the last one is patched here.
  out.PatchWord(sizeAt, static_cast<std::uint16_t>(used));
}

} // namespace zxls::writer
