/*
 * Keeps one byte buffer and one position that reads and writes share, so a caller that fills the
 * stream must move the position back before reading it. The typed calls build little-endian values
 * from single bytes, whatever the host's byte order, and go through the bounded raw calls. A typed
 * read that doesn't fit fails before the position moves.
 */
#include "xls/Streams.h"

#include <cstring>

void TEasyStream::SetSize(std::size_t size) {
  FData.resize(size);
  // Shrinking pulls the position back to the new end; growing leaves it alone and adds zero bytes.
  if (FPosition > size)
    FPosition = size;
}

void TEasyStream::Clear() {
  FData.clear();
  FPosition = 0;
}

std::size_t TEasyStream::Read(void* buffer, std::size_t count) {
  const std::size_t n = count < ReadableSize() ? count : ReadableSize();
  if (n == 0 || !buffer)
    return 0;
  std::memcpy(buffer, FData.data() + FPosition, n);
  FPosition += n;
  return n;
}

std::size_t TEasyStream::Write(const void* buffer, std::size_t count) {
  if (!buffer || count == 0)
    return 0;
  // Overwrites in place and grows only for the part past the end. A position beyond the end leaves
  // a zero-filled gap.
  if (FPosition + count > FData.size())
    FData.resize(FPosition + count);
  std::memcpy(FData.data() + FPosition, buffer, count);
  FPosition += count;
  return count;
}

bool TEasyStream::ReadBytes(void* buffer, std::size_t size) {
  if (ReadableSize() < size || !buffer)
    return false;
  Read(buffer, size);
  return true;
}

bool TEasyStream::ReadByte(std::uint8_t& value) { return ReadBytes(&value, 1); }

bool TEasyStream::ReadWord(std::uint16_t& value) {
  std::uint8_t b[2];
  if (!ReadBytes(b, 2))
    return false;
  value = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  return true;
}

bool TEasyStream::ReadDWord(std::uint32_t& value) {
  std::uint8_t b[4];
  if (!ReadBytes(b, 4))
    return false;
  // The top byte is widened first, because shifting it as an int could reach the sign bit.
  value = b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24);
  return true;
}

bool TEasyStream::ReadInt(std::int32_t& value) {
  std::uint32_t v;
  if (!ReadDWord(v))
    return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

bool TEasyStream::ReadString(std::string& value, std::size_t size) {
  if (ReadableSize() < size)
    return false;
  value.assign(reinterpret_cast<const char*>(FData.data() + FPosition), size);
  FPosition += size;
  return true;
}

void TEasyStream::SkipBytes(std::ptrdiff_t size) {
  // Going back 5 from position 3 gives 0. Going forward has no limit: past the end, ReadableSize
  // is 0.
  if (size < 0 && static_cast<std::size_t>(-size) > FPosition)
    FPosition = 0;
  else
    FPosition = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(FPosition) + size);
}

std::size_t TEasyStream::WriteByte(std::uint8_t value) { return Write(&value, 1); }

std::size_t TEasyStream::WriteWord(std::uint16_t value) {
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
  return Write(b, 2);
}

std::size_t TEasyStream::WriteDWord(std::uint32_t value) {
  std::uint8_t b[4];
  for (int i = 0; i < 4; ++i)
    b[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return Write(b, 4);
}

std::size_t TEasyStream::WriteBytes(const void* buffer, std::size_t size) { return Write(buffer, size); }
