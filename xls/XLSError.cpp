/*
 * Turns error codes into exceptions with readable messages, and computes a running CRC-32. All
 * exception builders take their text from one table, with or without extra text from the caller.
 */
#include "xls/XLSError.h"

#include <array>

namespace {

// The numeric error code is the index, so entries must keep the order of the enum.
const char* const kMessages[] = {
    "",
    "Buffer size is too small.",
    "Stream not found: %s. File format is not Excel 97 or higher.",
    "Invalid cell value or type.",
    "Invalid cell property value.",
    "Invalid row or column number.",
    "Invalid or duplicated sheet name.",
    "Sheet name must have a length 1..255.",
    "Invalid formula.",
    "Invalid function in formula: %s.",
    "String constants in formula must have a length 0..255.",
    "Invalid range name: %s.",
    "There are no sheets in the workbook.",
    "Formula not recognized.",
    "Invalid data. Error in link table.",
    "Invalid data. Error in drawing stream.",
    "Invalid data. Error in hyperlink.",
};

// Each entry is the effect of eight single-bit steps on one byte value, using the reflected CRC-32
// polynomial.
std::array<std::uint32_t, 256> makeCrcTable() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[i] = c;
  }
  return t;
}

} // namespace

std::string EXLSError::MessageOf(TXLSErrorCode code) {
  const int i = static_cast<int>(code);
  // A code outside the table yields an empty message instead of reading past its end.
  if (i < 0 || i >= static_cast<int>(std::size(kMessages)))
    return {};
  return kMessages[i];
}

EXLSError::EXLSError(TXLSErrorCode code) : EXLSError(code, MessageOf(code)) {}

EXLSError::EXLSError(TXLSErrorCode code, const std::string& message)
    : std::runtime_error(message), FErrorCode(code) {}

// Replaces each %s in turn, so "Invalid range name: %s." with Foo gives "Invalid range name: Foo."
// Without an argument left the marker vanishes; surplus arguments are ignored.
EXLSError EXLSError::CreateFmt(TXLSErrorCode code, std::initializer_list<std::string> args) {
  const std::string fmt = MessageOf(code);
  std::string out;
  auto arg = args.begin();
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] == '%' && i + 1 < fmt.size() && fmt[i + 1] == 's') {
      if (arg != args.end())
        out += *arg++;
      ++i;
    } else {
      out += fmt[i];
    }
  }
  return EXLSError(code, out);
}

EXLSError EXLSError::CreateWithText(TXLSErrorCode code, const std::string& text) {
  return EXLSError(code, MessageOf(code) + " " + text);
}

// No inversion is applied at the start or end, so a result can be passed back as running to
// continue over the next block. Starting at 0, the single byte 1 gives 0x77073096.
std::uint32_t Crc32(std::uint32_t running, std::size_t count, const void* bytes) {
  static const auto table = makeCrcTable();
  auto p = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < count; ++i)
    running = table[(running ^ p[i]) & 0xFF] ^ (running >> 8);
  return running;
}
