#pragma once

#include "xls/HList.h"
#include "xls/XLSRects.h"

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class TSheet;
class TCell;

// Writes a rectangle of one sheet as a single HTML table: one CSS class per
// distinct cell look, merged cells as spans, sizes in pixels. The text is
// single-byte in the library code page with CR LF line ends.
//
// Cell texts and link targets are entity-escaped (&, <, >, quotes), and links
// whose scheme runs script (javascript:, vbscript:, data:) are written as
// plain text, so a workbook from outside cannot inject markup into the page.
class TXLSWriterHTML {
public:
  explicit TXLSWriterHTML(TSheet& sheet) : FSheet(&sheet) {}

  // Creates or overwrites the file; std::system_error when it cannot be
  // created or written.
  void Save(const std::string& fileName, const TRangeRect& rect);
  void SaveToStream(std::ostream& stream, const TRangeRect& rect);

private:
  void BuildStyles();
  void WriteStyles();
  void WriteTable();
  std::string StyleText(const TCell& cell) const;

  TSheet* FSheet;
  std::ostream* FStream = nullptr;
  TRangeRect FRect;
  // Exist during one save only.
  std::unique_ptr<THashedStringList> FCSSList;
  std::vector<int> FCSSCellMap;
};

namespace zxls {
// Text for HTML element content and quoted attribute values.
std::string HtmlEscape(const std::string& text);
// True for link targets a browser would run as script or inline content.
bool IsScriptLink(const std::u16string& link);
} // namespace zxls
