#pragma once

#include <cstdint>
#include <string>
#include <variant>

// A cell value as the library passes it around: empty, null, Boolean,
// integer, floating-point number, date-time (days since 1899-12-30),
// single-byte text (library code page) or wide text.
struct TXLSNull {
  bool operator==(const TXLSNull&) const = default;
};
struct TXLSDate {
  double Value = 0;
  bool operator==(const TXLSDate&) const = default;
};
using TXLSValue =
    std::variant<std::monostate, TXLSNull, bool, std::int64_t, double, TXLSDate, std::string, std::u16string>;
