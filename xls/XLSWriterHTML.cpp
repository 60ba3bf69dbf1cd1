/*
 * Writes a rectangle of a sheet as an HTML page holding a style block and one table. SaveToStream
 * sets the stream and the rectangle, then runs BuildStyles, WriteStyles and WriteTable, in that
 * order. BuildStyles collects the distinct style texts in FCSSList and puts a list index for each
 * cell into FCSSCellMap, row by row. WriteStyles turns those indexes into class names, and
 * WriteTable finds a cell's class by the same row by row position, so the two loops must keep the
 * same order.
 */
#include "XLSWriterHTML.h"

#include "XLSWorkbook.h"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace zxls {

// Works in one pass over the bytes, so the ampersands it writes are not escaped again. Quotes are
// replaced too because WriteTable also puts the result inside a quoted attribute.
std::string HtmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    switch (ch) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&#39;"; break;
    default: out += ch;
    }
  }
  return out;
}

// Collects the characters before the first colon in lower case and compares them with three
// schemes, so "Java Script:x" is matched as "javascript". A link without a colon, such as a
// relative path, gives false.
bool IsScriptLink(const std::u16string& link) {
  // Browsers drop blanks and control characters anywhere in a scheme.
  std::string scheme;
  for (char16_t ch : link) {
    if (ch == u':')
      return scheme == "javascript" || scheme == "vbscript" || scheme == "data";
    if (ch <= u' ')
      continue;
    // The schemes looked for are ASCII and at most ten letters long, so the answer is already
    // known here and a long link need not be read to its end.
    if (ch >= 0x80 || scheme.size() > 16)
      return false;
    scheme += static_cast<char>(ch >= u'A' && ch <= u'Z' ? ch + 32 : ch);
  }
  return false;
}

} // namespace zxls

namespace {

// This is a plain pointer, so one operand of a + with it has to be a std::string; that is why some
// literals below are wrapped.
const char* const kCRLF = "\r\n";

// An index past the palette (the automatic colour 58 and beyond) has no RGB
// of its own and draws black.
std::string HtmlColor(TXLColorIndex index, TColor c) {
  if (index < 1 || index > TXLPalette::ColorCount())
    c = 0;
  static const char* hex = "0123456789ABCDEF";
  std::string s = "#";
  // The lowest byte of a TColor is written first, as red: 0x112233 becomes #332211.
  for (int shift : {0, 8, 16}) {
    const unsigned b = (c >> shift) & 0xFF;
    s += hex[b >> 4];
    s += hex[b & 15];
  }
  return s;
}

// A face name cannot end the declaration or the style element.
std::string CssName(const std::string& name) {
  std::string out;
  for (char ch : name) {
    // The unsigned value keeps bytes from 0x80 up, which could be negative as char and would then
    // be dropped as control characters.
    const unsigned char u = static_cast<unsigned char>(ch);
    if (u < 0x20 || ch == ';' || ch == '{' || ch == '}' || ch == '<' || ch == '>' || ch == '"' || ch == '\'' ||
        ch == '\\')
      continue;
    out += ch;
  }
  return out;
}

// CSS has no dash-dot patterns, so these fold into dashed or dotted. bsNone would come out as
// solid, so StyleText skips it before calling.
const char* BorderStyleName(TXLBorderStyle s) {
  switch (s) {
  case bsDashed:
  case bsMediumDashed:
  case bsDashDot:
  case bsMediumDashDot:
  case bsSlantedDashDot: return "dashed";
  case bsDotted:
  case bsDashDotDot:
  case bsMediumDashDotDot: return "dotted";
  case bsDouble: return "double";
  default: return "solid";
  }
}

int BorderWidth(TXLBorderStyle s) {
  switch (s) {
  case bsThick:
  case bsDouble:
  case bsMediumDashed:
  case bsMediumDashDot:
  case bsMediumDashDotDot: return 2;
  default: return 1;
  }
}

// Strips spaces and control characters from both ends. Text made up of nothing else becomes empty,
// while a no-break space stays because it lies above the blank.
WideString TrimWide(const WideString& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ')
    ++b;
  while (e > b && s[e - 1] <= u' ')
    --e;
  return s.substr(b, e - b);
}

} // namespace

// The result is both the body of a CSS class and the key by which BuildStyles finds equal cells.
// It must therefore depend on nothing but the cell's look, with the declarations in a fixed order;
// a position or a counter in it would give each cell its own class.
std::string TXLSWriterHTML::StyleText(const TCell& cell) const {
  std::string s;
  s += "font-family: " + CssName(WideToAnsi(cell.FontName())) + ";" + kCRLF;
  s += "font-size: " + std::to_string(cell.FontHeight()) + "pt;" + kCRLF;
  s += "color: " + HtmlColor(cell.FontColorIndex(), cell.FontColorRGB()) + ";" + kCRLF;
  if (cell.FontBold())
    s += std::string("font-weight: bold;") + kCRLF;
  if (cell.FontItalic())
    s += std::string("font-style: italic;") + kCRLF;
  if (cell.FontUnderline())
    s += std::string("text-decoration: underline;") + kCRLF;
  if (cell.FontStrikeOut())
    s += std::string("text-decoration: line-through;") + kCRLF;
  // An alignment without a case here gets no text-align, which leaves the choice to the browser;
  // the line break follows in either case.
  switch (cell.HAlign()) {
  case xlHAlignLeft: s += "text-align: left;"; break;
  case xlHAlignCenter: s += "text-align: center;"; break;
  case xlHAlignRight: s += "text-align: right;"; break;
  case xlHAlignJustify: s += "text-align: justify;"; break;
  default: break;
  }
  s += kCRLF;
  switch (cell.VAlign()) {
  case xlVAlignTop: s += "vertical-align:top;"; break;
  case xlVAlignCenter: s += "vertical-align:center;"; break;
  case xlVAlignBottom: s += "vertical-align:bottom;"; break;
  case xlVAlignJustify: s += "vertical-align:justify;"; break;
  }
  s += kCRLF;
  // These two indexes leave the background out altogether. Passed on to HtmlColor, an index past
  // the palette would fill the cell with black.
  const TXLColorIndex bg = cell.FillPatternBGColorIndex();
  if (bg != 57 && bg != 58)
    s += "background-color: " + HtmlColor(bg, cell.FillPatternBGColorRGB()) + ";" + kCRLF;
  static const struct {
    TCellBorderIndex index;
    const char* side;
  } sides[] = {{xlBorderTop, "top"}, {xlBorderLeft, "left"}, {xlBorderBottom, "bottom"}, {xlBorderRight, "right"}};
  for (const auto& b : sides) {
    const TXLBorderStyle style = cell.BorderStyle(b.index);
    if (style == bsNone)
      continue;
    const std::string p = std::string("border-") + b.side;
    s += p + "-style: " + BorderStyleName(style) + ";" + kCRLF;
    s += p + "-color: " + HtmlColor(cell.BorderColorIndex(b.index), cell.BorderColorRGB(b.index)) + ";" + kCRLF;
    s += p + "-width: " + std::to_string(BorderWidth(style)) + ";" + kCRLF;
  }
  return s;
}

// Binary mode keeps the written line ends as they are on every platform, and an existing file is
// replaced.
void TXLSWriterHTML::Save(const std::string& fileName, const TRangeRect& rect) {
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  if (!out)
    throw std::system_error(errno, std::generic_category(), "Cannot create file \"" + fileName + "\"");
  SaveToStream(out, rect);
  // Closing flushes what is still buffered, so a write that fails late, as on a full disk, shows
  // up only in the check after it.
  out.close();
  if (!out)
    throw std::system_error(EIO, std::generic_category(), "Cannot write file \"" + fileName + "\"");
}

void TXLSWriterHTML::SaveToStream(std::ostream& stream, const TRangeRect& rect) {
  FStream = &stream;
  FRect = rect;
  // The destructor also runs when a step throws, so the writer keeps neither the style data nor a
  // pointer to a stream that may be gone by the next call.
  struct Release {
    TXLSWriterHTML* w;
    ~Release() {
      w->FCSSList.reset();
      w->FCSSCellMap = {};
      w->FStream = nullptr;
    }
  } release{this};
  *FStream << "<html>" << kCRLF;
  BuildStyles();
  WriteStyles();
  WriteTable();
  *FStream << "</html>";
  FStream->flush();
}

void TXLSWriterHTML::BuildStyles() {
  FCSSList = std::make_unique<THashedStringList>(8191);
  // A rectangle whose end lies before its start counts as zero rows or columns, so the loops do
  // nothing and the reserve gets no negative size.
  const int rows = std::max(0, FRect.RowTo - FRect.RowFrom + 1);
  const int cols = std::max(0, FRect.ColumnTo - FRect.ColumnFrom + 1);
  FCSSCellMap.clear();
  FCSSCellMap.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
  TCells& cells = FSheet->Cells();
  for (int r = FRect.RowFrom; r < FRect.RowFrom + rows; ++r)
    for (int c = FRect.ColumnFrom; c < FRect.ColumnFrom + cols; ++c) {
      const std::string style = StyleText(*cells.ResolveAt(r, c));
      // A negative index means the style is new; it is appended, and its index is then the last
      // one. Cells with styles A, B, A give the map 0, 1, 0.
      int index = FCSSList->IndexByKey(style);
      if (index < 0) {
        FCSSList->Add(style);
        index = FCSSList->Count() - 1;
      }
      FCSSCellMap.push_back(index);
    }
}

void TXLSWriterHTML::WriteStyles() {
  std::ostream& out = *FStream;
  out << "<style>" << kCRLF;
  // The list index is the class number, so the list must not be reordered between BuildStyles and
  // the end of WriteTable.
  for (int i = 0; i < FCSSList->Count(); ++i)
    out << ".xl" << i << kCRLF << " {" << FCSSList->Item(i) << "}" << kCRLF;
  out << "</style>" << kCRLF;
}

void TXLSWriterHTML::WriteTable() {
  std::ostream& out = *FStream;
  TCells& cells = FSheet->Cells();
  TRows& rowItems = FSheet->Rows();
  TColumns& colItems = FSheet->Columns();
  const int r0 = FRect.RowFrom, c0 = FRect.ColumnFrom;
  const int rows = std::max(0, FRect.RowTo - r0 + 1);
  const int cols = std::max(0, FRect.ColumnTo - c0 + 1);
  // Widths and heights carry one extra pixel per column or row. Sums for merged cells go through
  // the same functions, so three columns of 64 pixels give 195, in step with the table width.
  auto widthPx = [&](int c) { return colItems.ResolveAt(c, 0)->VisibleWidthPx() + 1; };
  auto heightPx = [&](int r) { return rowItems.ResolveAt(r, 0)->VisibleHeightPx() + 1; };

  std::vector<int> colWidth(static_cast<std::size_t>(cols));
  long long tableWidth = 0;
  for (int c = 0; c < cols; ++c) {
    colWidth[static_cast<std::size_t>(c)] = widthPx(c0 + c);
    tableWidth += colWidth[static_cast<std::size_t>(c)];
  }

  // For each cell of the area the first merged rectangle holding it, as the
  // sheet's own lookup would find it, worked out once for the whole area.
  std::vector<TRangeRect> merges;
  std::vector<int> mergeOf(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), -1);
  TRanges& ranges = FSheet->Ranges();
  for (int i = 0; i < ranges.RangesCount(); ++i) {
    const TRange* range = ranges.Range(i);
    if (!range->Merged())
      continue;
    for (int k = 0; k < range->RectsCount(); ++k) {
      const TRangeRect& m = range->GetRect(k);
      // The rectangle is clipped to the saved area for marking cells only; the list keeps it
      // whole, because the spans and the top left test below need its real bounds.
      const int top = std::max<int>(m.RowFrom, r0), bottom = std::min<int>(m.RowTo, r0 + rows - 1);
      const int left = std::max<int>(m.ColumnFrom, c0), right = std::min<int>(m.ColumnTo, c0 + cols - 1);
      if (top > bottom || left > right)
        continue;
      merges.push_back(m);
      for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) {
          int& slot = mergeOf[static_cast<std::size_t>(r - r0) * cols + static_cast<std::size_t>(c - c0)];
          // A cell already taken keeps its earlier rectangle, so the first one wins where two
          // overlap.
          if (slot < 0)
            slot = static_cast<int>(merges.size()) - 1;
        }
    }
  }

  out << "<table cellpadding=0 cellspacing=0 border=0 width=" << tableWidth
      << " style=\"border-collapse:collapse;\"" << ">" << kCRLF;
  for (int r = 0; r < rows; ++r) {
    out << "<tr>" << kCRLF;
    const int rowHeight = heightPx(r0 + r);
    for (int c = 0; c < cols; ++c) {
      const std::size_t at = static_cast<std::size_t>(r) * cols + static_cast<std::size_t>(c);
      const TRangeRect* merge = mergeOf[at] >= 0 ? &merges[static_cast<std::size_t>(mergeOf[at])] : nullptr;
      // Only the top left cell of a merged rectangle is written. The others are covered by its
      // spans, and a cell written for them would push the rest of the row to the right.
      if (merge && (merge->RowFrom != r0 + r || merge->ColumnFrom != c0 + c))
        continue;
      const TCell& cell = *cells.ResolveAt(r0 + r, c0 + c);
      const WideString text = TrimWide(cell.ValueAsString());
      const WideString link = cell.Hyperlink();

      out << "<td class=\"xl" << FCSSCellMap[at] << "\"";
      long long width = colWidth[static_cast<std::size_t>(c)], height = rowHeight;
      // Rows 3 to 4 and columns 1 to 3 give colspan 3 and rowspan 2. The sizes start again from
      // zero because the sums include the first row and column.
      if (merge) {
        out << " colspan=" << (merge->ColumnTo - merge->ColumnFrom + 1)
            << " rowspan=" << (merge->RowTo - merge->RowFrom + 1) << " ";
        width = 0;
        height = 0;
        for (int mr = merge->RowFrom; mr <= merge->RowTo; ++mr)
          height += heightPx(mr);
        for (int mc = merge->ColumnFrom; mc <= merge->ColumnTo; ++mc)
          width += widthPx(mc);
      }
      out << " width=" << width << " height=" << height << ">";
      // A link that IsScriptLink matches loses just its anchor; the cell's text is still written.
      const bool anchor = !link.empty() && !zxls::IsScriptLink(link);
      if (anchor)
        out << "<a href=\"" << zxls::HtmlEscape(WideToAnsi(link)) << "\">";
      // An empty cell gets a no-break space, so that it still has content to draw.
      out << (text.empty() ? std::string("&nbsp;") : zxls::HtmlEscape(WideToAnsi(text)));
      if (anchor)
        out << "</a>";
      out << "</td>" << kCRLF;
    }
    out << "</tr>" << kCRLF;
  }
  out << "</table>" << kCRLF;
}
