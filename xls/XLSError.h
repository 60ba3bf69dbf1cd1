#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

enum TXLSErrorCode : int {
  EXLS_NOERROR = 0,
  EXLS_NOTENOUGHBUFFER = 1,
  EXLS_STREAMNOTFOUND = 2,
  EXLS_BADCELLVALUE = 3,
  EXLS_BADCELLPROPERTY = 4,
  EXLS_BADROWCOL = 5,
  EXLS_BADSHEETNAME = 6,
  EXLS_BADSHEETNAMELENGTH = 7,
  EXLS_BADFORMULA = 8,
  EXLS_BADFORMULAFUNCTION = 9,
  EXLS_FMLASTRINGTOOLONG = 10,
  EXLS_INVALIDNAME = 11,
  EXLS_NOSHEETS = 12,
  EXLS_UNKNOWNFORMULA = 13,
  EXLS_INVALIDLINKTABLE = 14,
  EXLS_INVALIDDRAWING = 15,
  EXLS_INVALIDHLINK = 16,
};

// The library's own error. Messages are English; what() is UTF-8.
class EXLSError : public std::runtime_error {
public:
  explicit EXLSError(TXLSErrorCode code);
  static EXLSError Create(TXLSErrorCode code) { return EXLSError(code); }
  // Puts each argument in place of the next %s of the code's message.
  static EXLSError CreateFmt(TXLSErrorCode code, std::initializer_list<std::string> args);
  // The code's message, one blank, then the text.
  static EXLSError CreateWithText(TXLSErrorCode code, const std::string& text);

  TXLSErrorCode ErrorCode() const { return FErrorCode; }

  static std::string MessageOf(TXLSErrorCode code);

private:
  EXLSError(TXLSErrorCode code, const std::string& message);
  TXLSErrorCode FErrorCode;
};

// Table-driven CRC-32 (IEEE 802.3, reflected). No inversion at either end:
// the caller supplies the seed and any final step.
std::uint32_t Crc32(std::uint32_t running, std::size_t count, const void* bytes);
