#pragma once

#include <cstddef>
#include <string>

// Code-page conversion and case mapping, our layer over glibc (iconv and the
// C.UTF-8 character classes) in place of the system's multi-byte services.
namespace zxls {

// Single-byte (or multi-byte) text in code page cp to UTF-16. Bytes the code
// page does not define become U+FFFD.
std::u16string DecodeCodePage(int cp, const char* bytes, std::size_t count);
// UTF-16 to code page cp; characters it cannot hold become '?'.
std::string EncodeCodePage(int cp, const char16_t* chars, std::size_t count);

char16_t UpperChar(char16_t c);
char16_t LowerChar(char16_t c);

// True when cp is a code page with one byte per character that we can convert.
bool IsSingleByteCodePage(int cp);

} // namespace zxls
