#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A memory stream with typed little-endian reads and writes; the payload
// holder of every record handler. Reads return true only when the whole value
// was read and leave the target unchanged otherwise.
class TEasyStream {
public:
  TEasyStream() = default;

  std::size_t Size() const { return FData.size(); }
  void SetSize(std::size_t size);
  std::size_t Position() const { return FPosition; }
  void SetPosition(std::size_t position) { FPosition = position; }
  std::size_t ReadableSize() const { return FPosition < FData.size() ? FData.size() - FPosition : 0; }
  void Clear();

  std::uint8_t* Memory() { return FData.data(); }
  const std::uint8_t* Memory() const { return FData.data(); }
  const std::vector<std::uint8_t>& Bytes() const { return FData; }

  std::size_t Read(void* buffer, std::size_t count);
  std::size_t Write(const void* buffer, std::size_t count);

  bool ReadByte(std::uint8_t& value);
  bool ReadWord(std::uint16_t& value);
  bool ReadDWord(std::uint32_t& value);
  bool ReadInt(std::int32_t& value);
  bool ReadBytes(void* buffer, std::size_t size);
  // Reads size bytes into a single-byte string only when that many remain.
  bool ReadString(std::string& value, std::size_t size);
  // A relative seek; the position never goes below 0.
  void SkipBytes(std::ptrdiff_t size);

  std::size_t WriteByte(std::uint8_t value);
  std::size_t WriteWord(std::uint16_t value);
  std::size_t WriteDWord(std::uint32_t value);
  std::size_t WriteBytes(const void* buffer, std::size_t size);

private:
  std::vector<std::uint8_t> FData;
  std::size_t FPosition = 0;
};
