#pragma once

#include "xls/XLSRects.h"

#include <iosfwd>
#include <string>

class TSheet;

enum TTXTFileType { txtCSV, txtTab };

// Writes a rectangle of one sheet as delimited text, one CR LF line per row,
// each cell as its display text in the library code page. CSV values always
// stand between double quotes, and a quote inside a value is doubled so that
// the field reads back whole.
class TXLSWriterTXT {
public:
  explicit TXLSWriterTXT(TSheet& sheet) : FSheet(&sheet) {}

  // Creates or overwrites the file; std::system_error when it cannot be
  // created or written.
  void Save(const std::string& fileName, TTXTFileType fileType, const TRangeRect& rect);
  void SaveToStream(std::ostream& stream, TTXTFileType fileType, const TRangeRect& rect);

private:
  TSheet* FSheet;
};
