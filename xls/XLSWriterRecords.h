#pragma once

// Building blocks of the workbook writer: a growing little-endian byte buffer
// that knows BIFF8 record framing (long payloads go on in CONTINUE records),
// and the de-duplicated shared string table.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace zxls::writer {

// Large buffers come straight from the system and ask for huge pages: filling
// megabytes of freshly mapped small pages costs more than writing the bytes.
void* AllocateLarge(std::size_t bytes);
void FreeLarge(void* p, std::size_t bytes);

template <class T>
struct TLargeAllocator {
  using value_type = T;
  TLargeAllocator() = default;
  template <class U>
  TLargeAllocator(const TLargeAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(AllocateLarge(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) { FreeLarge(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const TLargeAllocator<U>&) const { return true; }
};

using TByteBuffer = std::vector<std::uint8_t, TLargeAllocator<std::uint8_t>>;

// Payload bytes one record may carry; longer data goes on in CONTINUE records.
constexpr std::size_t kMaxRecordData = 8224;
constexpr std::uint16_t kRecContinue = 0x003C;

// Characters of a string inside a payload: bytes [Start, End). When a record
// is split inside them, the CONTINUE record starts with the string's flags
// byte again and a 16-bit character is never cut.
struct TStringRegion {
  std::size_t Start = 0;
  std::size_t End = 0;
  bool Wide = true;
};

class TBiffOut {
public:
  TByteBuffer& Data() { return FData; }
  std::size_t Size() const { return FData.size(); }
  void Reserve(std::size_t n) { FData.reserve(n); }

  void Byte(std::uint8_t v) { FData.push_back(v); }
  void Word(std::uint16_t v) {
    const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    FData.insert(FData.end(), b, b + 2);
  }
  void DWord(std::uint32_t v) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                               static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    FData.insert(FData.end(), b, b + 4);
  }
  void Double(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, 8);
    DWord(static_cast<std::uint32_t>(u));
    DWord(static_cast<std::uint32_t>(u >> 32));
  }
  void Bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    FData.insert(FData.end(), b, b + n);
  }
  void Bytes(const std::string& s) { Bytes(s.data(), s.size()); }
  void Zeros(std::size_t n) { FData.insert(FData.end(), n, 0); }
  void PatchWord(std::size_t at, std::uint16_t v) {
    FData[at] = static_cast<std::uint8_t>(v);
    FData[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  void PatchDWord(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      FData[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void Header(std::uint16_t id, std::uint16_t size) {
    Word(id);
    Word(size);
  }

  // A whole record; payloads over kMaxRecordData go on in CONTINUE records.
  void Record(std::uint16_t id, const void* payload, std::size_t size, std::span<const TStringRegion> strings = {});
  void Record(std::uint16_t id, const std::string& payload, std::span<const TStringRegion> strings = {}) {
    Record(id, payload.data(), payload.size(), strings);
  }

private:
  TByteBuffer FData;
};

// Serialized rich extended strings (count, flags, run count, characters,
// runs) in first-seen order; equal bytes are one entry.
class TSSTBuilder {
public:
  TSSTBuilder();
  // The entry index of the serialized string, appended when new.
  std::uint32_t Add(const std::uint8_t* bytes, std::size_t size);
  std::uint32_t Count() const { return static_cast<std::uint32_t>(FOffsets.size() - 1); }
  std::size_t ByteSize() const { return FArena.size(); }
  // Room for about count entries of bytes in all, made once.
  void Reserve(std::size_t count, std::size_t bytes);
  // The SST record and its CONTINUE records. A string's header always stays
  // in one record with its first character; a CONTINUE that goes on inside
  // the characters starts with the flags byte; formatting runs are never cut
  // and get no flags byte.
  void Write(TBiffOut& out) const;

private:
  void grow();
  TByteBuffer FArena;
  std::vector<std::uint32_t> FOffsets{0}; // entry i is [FOffsets[i], FOffsets[i + 1])
  std::vector<std::uint32_t> FSlots;      // entry index + 1, 0 when free
  std::vector<std::uint64_t> FHashes;
};

// Appends the serialized form of a string with count characters to out.
// wide: chars holds UTF-16 code units, else one byte per character.
void SerializeSSTString(std::string& out, const void* chars, std::size_t count, bool wide, const std::string& runs);

} // namespace zxls::writer
