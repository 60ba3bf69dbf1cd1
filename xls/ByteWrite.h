#pragma once

// Little-endian appends to a record payload held in a byte string.

#include <cstdint>
#include <cstring>
#include <string>

namespace xlsbytes {

inline void put8(std::string& s, std::uint32_t v) { s.push_back(static_cast<char>(v & 0xFF)); }

inline void put16(std::string& s, std::uint32_t v) {
  put8(s, v);
  put8(s, v >> 8);
}

inline void put32(std::string& s, std::uint32_t v) {
  put16(s, v);
  put16(s, v >> 16);
}

inline void putDouble(std::string& s, double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, 8);
  put32(s, static_cast<std::uint32_t>(u));
  put32(s, static_cast<std::uint32_t>(u >> 32));
}

} // namespace xlsbytes
