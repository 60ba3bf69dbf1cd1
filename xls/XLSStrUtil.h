#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The text forms of the library:
//   wide text          std::u16string (UTF-16)
//   single-byte text   std::string in the library code page
//   UTF-16 byte string std::string holding UTF-16LE code units, no terminator
//   BIFF8 string body  std::string: flag byte (0 = 8-bit, 1 = UTF-16LE), then the characters
using WideString = std::u16string;
using AnsiString = std::string;

bool IsWordValue(long long value);
bool IsByteValue(long long value);

WideString AnsiToWide(const AnsiString& s);
AnsiString WideCharsToAnsi(const char16_t* chars, std::size_t count);
AnsiString WideToAnsi(const WideString& s);
std::string WidenBytes(const std::string& s);
bool IsCompressibleUnicode(const std::string& utf16Bytes);
std::string AnsiToBiffString(const AnsiString& s);
std::string WideToUnicodeBytes(const WideString& s);
WideString BiffStringToWide(const std::string& body);
std::string AnsiToUnicodeBytes(const AnsiString& s);
AnsiString UnicodeBytesToAnsi(const std::string& utf16Bytes);
WideString UnicodeBytesToWide(const std::string& utf16Bytes);
WideString WideReplaceAll(const WideString& text, const WideString& pattern,
                          const WideString& replacement);
WideString WideLowerCaseBytes(const WideString& s);
AnsiString UpperCaseText(const AnsiString& s);

// Tagged entries of a cell's auxiliary string: M tag M value M, M = FF 00 FF 63.
std::string SetTaggedValue(const std::string& s, const std::string& tag, const std::string& value);
std::string GetTaggedValue(const std::string& s, const std::string& tag);

// UTF-8 for texts that leave the library (exception messages, file names).
std::string WideToUtf8(const WideString& s);
WideString Utf8ToWide(const std::string& s);
