/*
 * Keeps the link table of a BIFF8 workbook: reads it from record payloads, turns formula link text
 * into table indexes and back, and builds the payloads again for writing. Links name a document by
 * its position and sheets by their positions in that document, so the order of the lists is part
 * of the data. Reading takes documents first, with the external names of the document just added,
 * then the sheet links, then the defined names, because a name's formula is resolved through the
 * links. Parsing text may add documents, sheets, names and links. 0xFFFF is the not-found value of
 * the 16-bit lookups.
 */
#include "xls/XLSLinkTable.h"

#include "xls/ByteWrite.h"

#include "xls/Lists.h"
#include "xls/XLSError.h"

#include <algorithm>

namespace {

using xlsbytes::put16;

// Indexed by TXLSBuiltInName, so the order must follow that enum: binPrintArea is 7 and picks
// Print_Area. Entry 0 is the empty text of binNoName.
const char16_t* const kBuiltInNames[] = {u"",
                                         u"Consolidate_Area",
                                         u"Auto_Open",
                                         u"Auto_Close",
                                         u"Extract",
                                         u"Database",
                                         u"Criteria",
                                         u"Print_Area",
                                         u"Print_Titles",
                                         u"Recorder",
                                         u"Data_From",
                                         u"Auto_Activate",
                                         u"Auto_Deactivate",
                                         u"Sheet_Title",
                                         u"_FilterDatabase"};

// Little-endian 16-bit value at a byte offset: bytes 34 12 give 0x1234. Past the end it gives 0
// instead of failing, so a short payload reads as zero counts and lengths.
unsigned w16(const std::string& s, std::size_t at) {
  if (at + 2 > s.size())
    return 0;
  return static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8);
}
unsigned b8(const std::string& s, std::size_t at) { return at < s.size() ? static_cast<unsigned char>(s[at]) : 0u; }

// Characters of a BIFF8 string: 16-bit when wide, else code-page bytes.
WideString readChars(const std::string& s, std::size_t at, std::size_t count, bool wide, std::size_t& end) {
  WideString out;
  if (wide) {
    // Stops at the last whole character the data holds, so a count larger than the payload gives a
    // shorter string.
    for (std::size_t i = 0; i < count && at + 2 * i + 1 < s.size(); ++i)
      out += static_cast<char16_t>(w16(s, at + 2 * i));
    // Follows from the declared count, not from what was read, so it may lie past the data; the
    // sheet loop of AddSupbook and ParseNameData compare it with the size before they read on.
    end = at + 2 * count;
  } else {
    // substr throws for a start past the end, hence the clamp. The count is in bytes here, so the
    // cut comes before the code page conversion.
    out = AnsiToWide(s.substr(std::min(at, s.size()), count));
    end = at + count;
  }
  return out;
}

// Takes off one enclosing pair; a lone apostrophe at either end stays.
WideString stripApostrophes(const WideString& s) {
  if (s.size() >= 2 && s.front() == u'\'' && s.back() == u'\'')
    return s.substr(1, s.size() - 2);
  return s;
}

// Removes brackets wherever they stand: C:\dir\[b.xls] becomes C:\dir\b.xls.
WideString removeBrackets(WideString s) {
  s.erase(std::remove_if(s.begin(), s.end(), [](char16_t c) { return c == u'[' || c == u']'; }), s.end());
  return s;
}

// Control characters at the ends go as well, since everything up to the space counts as blank.
WideString trimWide(const WideString& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && s[a] <= u' ')
    ++a;
  while (b > a && s[b - 1] <= u' ')
    --b;
  return s.substr(a, b - a);
}

[[noreturn]] void badTable() { throw EXLSError(EXLS_INVALIDLINKTABLE); }

} // namespace

WideString BuiltInNameText(TXLSBuiltInName n) {
  const int i = static_cast<int>(n);
  return i >= 0 && i <= binFilterDatabase ? WideString(kBuiltInNames[i]) : WideString();
}

// ---- documents ----

void TXLSLinkDocument::AddSheetName(const WideString& name) {
  // A name already present is skipped, so a sheet keeps the index of its first entry.
  if (GetSheetIndex(name) == 0xFFFF)
    FSheetNames.push_back(name);
}

WideString TXLSLinkDocument::GetSheetName(int index) const {
  if (index < 0 || index >= SheetsCount())
    XLSListIndexError(index);
  return FSheetNames[static_cast<std::size_t>(index)];
}

// The comparison is exact, so letter case counts, and the first match wins.
std::uint16_t TXLSLinkDocument::GetSheetIndex(const WideString& name) const {
  for (std::size_t i = 0; i < FSheetNames.size(); ++i)
    if (FSheetNames[i] == name)
      return static_cast<std::uint16_t>(i);
  return 0xFFFF;
}

TXLSLinkName* TXLSLinkDocument::AddName(const WideString& name, const TRangeRects* area, TXLSBuiltInName builtIn,
                                        std::uint16_t sheetIndex) {
  auto n = std::make_unique<TXLSLinkName>();
  // A built-in name takes its fixed text and the name argument is ignored.
  n->SetName(builtIn != binNoName ? BuiltInNameText(builtIn) : name);
  n->SetBuiltInName(builtIn);
  n->SetSheetIndex(sheetIndex);
  // A null area leaves the name without rectangles, as ParseLinkText wants for external names.
  if (area)
    n->Area().AddRangeRects(*area);
  return AddNameObject(std::move(n));
}

TXLSLinkName* TXLSLinkDocument::AddNameObject(std::unique_ptr<TXLSLinkName> name) {
  FNames.push_back(std::move(name));
  // The document keeps ownership. The pointer survives later additions, because the vector moves
  // its unique_ptrs and not the names themselves.
  return FNames.back().get();
}

TXLSLinkName* TXLSLinkDocument::GetName(int index) const {
  if (index < 0 || index >= NamesCount())
    XLSListIndexError(index);
  return FNames[static_cast<std::size_t>(index)].get();
}

std::uint16_t TXLSLinkDocument::GetNameIndex(const WideString& name) const {
  for (std::size_t i = 0; i < FNames.size(); ++i)
    if (FNames[i]->Name() == name)
      return static_cast<std::uint16_t>(i);
  return 0xFFFF;
}

WideString TXLSLinkDocument::GetNameArea(int index) const {
  const TXLSLinkName* n = GetName(index);
  WideString prefix;
  // A sheet index outside this document's list, such as 0xFFFF for a name without a sheet, leaves
  // the rectangles without a prefix.
  if (n->SheetIndex() < SheetsCount())
    prefix = u"'" + GetSheetName(n->SheetIndex()) + u"'!";
  WideString out;
  for (int i = 0; i < n->Area().RectsCount(); ++i) {
    if (i > 0)
      out += u",";
    out += prefix + AnsiToWide(RangeRectToText(n->Area().GetRect(i)));
  }
  return out;
}

void TXLSLinkDocument::ClearData() {
  FSheetNames.clear();
  FNames.clear();
  FDocumentName.clear();
  // The local mark goes too, so clearing the local document must be followed by setting it again,
  // as ClearLocalDocumentData does.
  FIsLocal = false;
}

// ---- the table ----

void TXLSLinkTable::Clear() {
  // Links hold document positions, so both lists are emptied together. FLocalDocument points to an
  // object destroyed here and is set again below before anything uses it.
  FDocuments.clear();
  FItems.clear();
  FDocuments.push_back(std::make_unique<TXLSLinkDocument>());
  FLocalDocument = FDocuments.back().get();
  FLocalDocument->SetIsLocal(true);
}

int TXLSLinkTable::indexOfDocument(const TXLSLinkDocument* d) const {
  for (std::size_t i = 0; i < FDocuments.size(); ++i)
    if (FDocuments[i].get() == d)
      return static_cast<int>(i);
  return -1;
}

std::uint16_t TXLSLinkTable::LocalDocumentIndex() const {
  // Searched for at each call, because AddSupbook can move the local document to another position.
  const int i = indexOfDocument(FLocalDocument);
  return i < 0 ? 0xFFFF : static_cast<std::uint16_t>(i);
}

TXLSLinkDocument* TXLSLinkTable::GetDocument(int index) const {
  if (index < 0 || index >= DocumentsCount())
    XLSListIndexError(index);
  return FDocuments[static_cast<std::size_t>(index)].get();
}

PLinkTableItem TXLSLinkTable::GetItem(int index) const {
  if (index < 0 || index >= ItemsCount())
    XLSListIndexError(index);
  return FItems[static_cast<std::size_t>(index)].get();
}

// Makes one link per local sheet, with the same first and last sheet. Starting from an empty link
// list, the link index equals the sheet index; links that exist already are reused.
void TXLSLinkTable::AddLocalSheetIndexes() {
  const std::uint16_t d = LocalDocumentIndex();
  for (int i = 0; i < FLocalDocument->SheetsCount(); ++i)
    FindOrAddLink(d, static_cast<std::uint16_t>(i), true, static_cast<std::uint16_t>(i));
}

std::uint16_t TXLSLinkTable::FindOrAddLink(std::uint16_t document, std::uint16_t sheetFrom, bool add,
                                           std::uint16_t sheetTo) {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i]->Document == document && FItems[i]->SheetFrom == sheetFrom && FItems[i]->SheetTo == sheetTo)
      return static_cast<std::uint16_t>(i);
  // The list is held to 0xFFFF links, so the highest index given out is 0xFFFE and 0xFFFF stays
  // free to mean failure.
  if (!add || FItems.size() >= 0xFFFF)
    return 0xFFFF;
  FItems.push_back(std::make_unique<TLinkTableItem>(TLinkTableItem{document, sheetFrom, sheetTo}));
  return static_cast<std::uint16_t>(FItems.size() - 1);
}

std::uint16_t TXLSLinkTable::FindOrAddDocument(const WideString& name) {
  for (std::size_t i = 0; i < FDocuments.size(); ++i) {
    const TXLSLinkDocument& d = *FDocuments[i];
    // An empty name asks for the add-in document. A name with text never matches the local
    // document, even if that one is called the same.
    if (name.empty() ? d.IsAddin() : (!d.IsLocal() && d.DocumentName() == name))
      return static_cast<std::uint16_t>(i);
  }
  auto d = std::make_unique<TXLSLinkDocument>();
  d->SetDocumentName(name);
  d->SetIsAddin(name.empty());
  FDocuments.push_back(std::move(d));
  return static_cast<std::uint16_t>(FDocuments.size() - 1);
}

WideString DecodeDocumentName(const WideString& s, bool eightBit) {
  // A leading 0x01 marks an encoded path. Without it the text is kept, except that in an 8-bit
  // name 0x03 turns back into the | that EncodeDocumentName replaced.
  if (s.empty() || s[0] != 0x01) {
    WideString out = s;
    if (eightBit)
      std::replace(out.begin(), out.end(), char16_t(0x03), u'|');
    return out;
  }
  WideString out;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c == 0x02 || c == 0x03) {
      out += u'\\';
    } else if (c == 0x01 && i + 1 < s.size()) {
      // 0x01 takes the next character with it: @ opens a network path, another character is a
      // drive letter. The encoding leaves out the backslash after the colon, so it is supplied
      // here: 01 01 C dir 03 b.xls becomes C:\dir\b.xls.
      ++i;
      if (s[i] == u'@') {
        out += u"\\\\";
      } else {
        out += s[i];
        out += u':';
        if (i + 1 < s.size())
          out += u'\\';
      }
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == u'\\')
    out.pop_back();
  return out;
}

WideString EncodeDocumentName(const WideString& name) {
  WideString s = trimWide(name);
  // Text with a | is no path: it gets 0x03 for the bar and no leading 0x01.
  if (s.find(u'|') != WideString::npos) {
    std::replace(s.begin(), s.end(), u'|', char16_t(0x03));
    return s;
  }
  // Double backslashes must go first; replaced one by one they would become two 0x03 and the
  // network mark would be lost. \\srv\b.xls ends as 01 01 @ srv 03 b.xls.
  s = WideReplaceAll(s, u"\\\\", WideString{char16_t(0x01), u'@'});
  std::replace(s.begin(), s.end(), u'\\', char16_t(0x03));
  // At this point C:\dir\b.xls reads C: 03 dir 03 b.xls. The colon and the separator after it are
  // dropped, which gives 01 01 C dir 03 b.xls.
  if (s.size() >= 2 && s[1] == u':') {
    WideString rest = s.substr(2);
    if (!rest.empty() && rest[0] == 0x03)
      rest.erase(0, 1);
    return WideString{char16_t(0x01), char16_t(0x01), s[0]} + rest;
  }
  return char16_t(0x01) + s;
}

void TXLSLinkTable::AddSupbook(const std::string& p) {
  // The first two bytes are the sheet count. It is not needed here, as sheet names are read until
  // the payload ends.
  const std::string rest = p.size() > 2 ? p.substr(2) : std::string();
  // 01 04 is the workbook's own entry. The local document has existed since Clear, so it is moved
  // to the end, where its index matches the place of this record among those read. The object
  // keeps its address, so FLocalDocument stays valid.
  if (rest == std::string("\x01\x04", 2)) {
    const int i = indexOfDocument(FLocalDocument);
    auto local = std::move(FDocuments[static_cast<std::size_t>(i)]);
    FDocuments.erase(FDocuments.begin() + i);
    FDocuments.push_back(std::move(local));
    return;
  }
  auto d = std::make_unique<TXLSLinkDocument>();
  // Kept so that GetSupbookData can hand an external document's payload back as it was read.
  d->SetRawData(p);
  if (rest == std::string("\x01\x3A", 2)) {
    d->SetIsAddin(true);
  } else {
    std::size_t at = 2;
    const std::size_t len = w16(p, at);
    const bool wide = b8(p, at + 2) & 1;
    std::size_t end;
    WideString raw;
    if (wide)
      raw = readChars(p, at + 3, len, true, end);
    else {
      end = at + 3 + len;
      // Bytes are widened one to one, so that the control codes are decoded before the code page
      // conversion below.
      for (std::size_t i = 0; i < len; ++i)
        raw += static_cast<char16_t>(b8(p, at + 3 + i));
    }
    WideString name = DecodeDocumentName(raw, !wide);
    if (!wide) { // still one byte per character: decode with the code page
      std::string narrow;
      for (char16_t c : name)
        narrow += static_cast<char>(c);
      name = AnsiToWide(narrow);
    }
    d->SetDocumentName(name);
    at = end;
    // A sheet name has at least a 3-byte head: a 16-bit length and a flag byte whose low bit means
    // 16-bit characters.
    while (at + 3 <= p.size()) {
      const std::size_t n = w16(p, at);
      const bool w = b8(p, at + 2) & 1;
      d->AddSheetName(readChars(p, at + 3, n, w, end));
      at = end;
    }
  }
  FDocuments.push_back(std::move(d));
}

void TXLSLinkTable::AddExternname(const std::string& p) {
  // At least one document besides the local one must have been read before an external name.
  if (DocumentsCount() < 2)
    badTable();
  auto n = std::make_unique<TXLSLinkName>();
  n->SetRawData(p);
  n->SetSheetIndex(static_cast<std::uint16_t>(w16(p, 2)));
  std::size_t end;
  // Length at byte 6, flags at 7, characters from 8: the layout GetExternalNameData writes.
  n->SetName(readChars(p, 8, b8(p, 6), b8(p, 7) & 1, end));
  FDocuments.back()->AddNameObject(std::move(n));
}

void TXLSLinkTable::AddExternsheet(const std::string& p) {
  if (p.size() < 2)
    return;
  const std::size_t n = w16(p, 0);
  // Two links need 2 + 12 = 14 bytes. The size is checked before the loop, so a short payload adds
  // nothing.
  if (p.size() < 2 + 6 * n)
    badTable();
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = 2 + 6 * i;
    // Added even when equal to an earlier link, because formulas refer to links by position;
    // merging equal ones would shift those after them.
    FItems.push_back(std::make_unique<TLinkTableItem>(TLinkTableItem{static_cast<std::uint16_t>(w16(p, at)),
                                                                     static_cast<std::uint16_t>(w16(p, at + 2)),
                                                                     static_cast<std::uint16_t>(w16(p, at + 4))}));
  }
}

TXLSLinkName* TXLSLinkTable::AddName(const std::string& payload) {
  auto n = std::make_unique<TXLSLinkName>();
  n->SetRawData(payload);
  // Added before parsing, and the parse result is not used: a name whose formula is no plain area
  // still keeps its place, so the indexes of later names hold.
  TXLSLinkName* name = FLocalDocument->AddNameObject(std::move(n));
  ParseNameData(*name);
  return name;
}

// Fills in text, built-in number, sheet and area from the stored payload and returns true when at
// least one cell or area was read. The sheet links must be loaded first, or the lookup below
// throws.
bool TXLSLinkTable::ParseNameData(TXLSLinkName& name) {
  const std::string& p = name.RawData();
  const unsigned opts = w16(p, 0);
  // Plain names (0) and built-in names (0x20) are taken apart; with other option bits the fields
  // stay as they were.
  if (opts != 0 && opts != 0x20)
    return false;
  const std::size_t nameLen = b8(p, 3);
  const std::size_t fmlaLen = w16(p, 4);
  name.SetSheetIndex(0xFFFF);
  const bool builtIn = opts == 0x20;
  if (builtIn) {
    const unsigned code = b8(p, 15);
    // File codes start at 0 while the enum has binNoName in front, so code 6 becomes 7,
    // binPrintArea. Codes above 13 have no enum value and the name keeps its stored text.
    name.SetBuiltInName(code <= 13 ? static_cast<TXLSBuiltInName>(code + 1) : binNoName);
  }
  std::size_t end;
  const WideString text = readChars(p, 15, nameLen, b8(p, 14) & 1, end);
  name.SetName(builtIn && name.BuiltInName() != binNoName ? BuiltInNameText(name.BuiltInName()) : text);
  if (fmlaLen == 0 || end >= p.size())
    return false;
  const std::string f = p.substr(end, fmlaLen);
  // A list of areas opens with 0x29 and a 16-bit size; these 3 bytes are skipped.
  std::size_t at = !f.empty() && static_cast<unsigned char>(f[0]) == 0x29 ? 3 : 0;
  bool found = false;
  bool first = true;
  while (at < f.size()) {
    const unsigned t = static_cast<unsigned char>(f[at]);
    const bool cell = t == 0x3A || t == 0x5A || t == 0x7A;
    const bool area = t == 0x3B || t == 0x5B || t == 0x7B;
    const std::size_t len = cell ? 7 : 11;
    // Another token or a cut-off operand ends the reading, and the areas found so far stay.
    if ((!cell && !area) || at + len > f.size())
      break;
    const unsigned link = w16(f, at + 1);
    if (static_cast<int>(link) >= ItemsCount())
      badTable();
    if (first)
      name.SetSheetIndex(FItems[link]->SheetFrom);
    found = true;
    if (cell) {
      const auto r = static_cast<std::uint16_t>(w16(f, at + 3));
      // The column field is 16 bits wide, but the column is taken from its low byte.
      const auto c = static_cast<std::uint8_t>(b8(f, at + 5));
      name.Area().AddRect(r, r, c, c);
    } else {
      name.Area().AddRect(static_cast<std::uint16_t>(w16(f, at + 3)), static_cast<std::uint16_t>(w16(f, at + 5)),
                          static_cast<std::uint8_t>(b8(f, at + 7)), static_cast<std::uint8_t>(b8(f, at + 9)));
    }
    // From the second operand on, a one-byte operator follows. Two areas after the 3-byte head are
    // thus read at 3 and 14, and the formula ends at 26.
    at += first ? len : len + 1;
    first = false;
  }
  return found;
}

// ---- formula side ----

bool TXLSLinkTable::sheetPart(const WideString& text, std::uint16_t& link, bool& span) {
  // Resolves a local sheet or a span such as 'Jan:Mar'. No link is added unless both sheets exist,
  // so a miss leaves the table unchanged for the next reading that ParseLinkText tries.
  const WideString t = stripApostrophes(text);
  const std::size_t colon = t.find(u':');
  WideString first = t, last = t;
  span = colon != WideString::npos;
  if (span) {
    first = t.substr(0, colon);
    last = t.substr(colon + 1);
    if (first.empty() || last.empty())
      return false;
  }
  const std::uint16_t a = FLocalDocument->GetSheetIndex(first);
  const std::uint16_t b = FLocalDocument->GetSheetIndex(last);
  if (a == 0xFFFF || b == 0xFFFF)
    return false;
  link = FindOrAddLink(LocalDocumentIndex(), a, true, b);
  return link != 0xFFFF;
}

// Splits C:\dir\[b.xls]Sheet1 into document C:\dir\b.xls and sheet Sheet1. Unlike sheetPart it
// adds the document and the sheets when they are new.
bool TXLSLinkTable::externalSheetPart(const WideString& text, std::uint16_t& link) {
  const WideString t = stripApostrophes(text);
  const std::size_t close = t.find(u']');
  if (close == WideString::npos)
    return false;
  const std::uint16_t d = FindOrAddDocument(removeBrackets(t.substr(0, close + 1)));
  TXLSLinkDocument* doc = GetDocument(d);
  const WideString sheets = t.substr(close + 1);
  const std::size_t colon = sheets.find(u':');
  const WideString first = colon == WideString::npos ? sheets : sheets.substr(0, colon);
  const WideString last = colon == WideString::npos ? sheets : sheets.substr(colon + 1);
  // For a single sheet both calls pass the same name and the second adds nothing.
  doc->AddSheetName(first);
  doc->AddSheetName(last);
  link = FindOrAddLink(d, doc->GetSheetIndex(first), true, doc->GetSheetIndex(last));
  return link != 0xFFFF;
}

// Tries the readings from local to external, and the order matters, because the external ones add
// documents, sheets and names. Text that nothing else accepts ends as an external name, so an
// unknown word also succeeds.
bool TXLSLinkTable::ParseLinkText(TXLSLinkParameters& link) {
  const WideString& text = link.LinkText;
  auto setCell = [&](const TCellCoord& c) {
    link.RowFrom = link.RowTo = c.Row;
    link.ColumnFrom = link.ColumnTo = c.Column;
    // A set bit means absolute: 1 for the column and 2 for the row. In a rectangle 4 and 8 do the
    // same for the last column and row.
    link.ColumnFromIsAbsolute = link.ColumnToIsAbsolute = c.RelativeFlags & 1;
    link.RowFromIsAbsolute = link.RowToIsAbsolute = c.RelativeFlags & 2;
  };
  auto setRect = [&](const TRangeRect& r) {
    link.RowFrom = r.RowFrom;
    link.RowTo = r.RowTo;
    link.ColumnFrom = r.ColumnFrom;
    link.ColumnTo = r.ColumnTo;
    link.ColumnFromIsAbsolute = r.RelativeFlags & 1;
    link.RowFromIsAbsolute = r.RelativeFlags & 2;
    link.ColumnToIsAbsolute = r.RelativeFlags & 4;
    link.RowToIsAbsolute = r.RelativeFlags & 8;
  };
  TCellCoord cell;
  TRangeRect rect;
  const AnsiString ansi = WideToAnsi(text);
  if (ParseCellRef(ansi, cell)) {
    link.LinkType = tlLocalRef;
    setCell(cell);
    return true;
  }
  if (ParseRangeRef(ansi, rect)) {
    link.LinkType = tlLocalRect;
    setRect(rect);
    return true;
  }
  const std::size_t bang = text.find(u'!');
  const WideString before = bang == WideString::npos ? WideString() : text.substr(0, bang);
  const AnsiString after = bang == WideString::npos ? AnsiString() : WideToAnsi(text.substr(bang + 1));
  std::uint16_t l = 0;
  bool span = false;
  // The cell text is tested before sheetPart runs, since sheetPart can add a link that a failed
  // reading would leave behind.
  if (!before.empty() && ParseCellRef(after, cell) && sheetPart(before, l, span)) {
    link.LinkType = span ? tl3dRefMsheet : tl3dRef;
    link.ExternSheetIndex = l;
    setCell(cell);
    return true;
  }
  if (!before.empty() && ParseRangeRef(after, rect) && sheetPart(before, l, span)) {
    link.LinkType = tl3dRect;
    link.ExternSheetIndex = l;
    setRect(rect);
    return true;
  }
  // The whole text is compared here, including a part before the exclamation mark.
  const std::uint16_t ni = FLocalDocument->GetNameIndex(stripApostrophes(text));
  if (ni != 0xFFFF) {
    link.LinkType = tlName;
    link.NameIndex = static_cast<std::uint16_t>(ni + 1);
    return true;
  }
  if (!before.empty() && ParseCellRef(after, cell) && externalSheetPart(before, l)) {
    link.LinkType = tlExternal3dRef;
    link.ExternSheetIndex = l;
    setCell(cell);
    return true;
  }
  if (!before.empty() && ParseRangeRef(after, rect) && externalSheetPart(before, l)) {
    link.LinkType = tlExternal3dRect;
    link.ExternSheetIndex = l;
    setRect(rect);
    return true;
  }
  const WideString nameText = bang == WideString::npos ? text : text.substr(bang + 1);
  if (nameText.empty())
    return false;
  // Without an exclamation mark the document part is empty, which selects the add-in document: an
  // unknown MyFunc becomes a name there.
  const std::uint16_t d = FindOrAddDocument(removeBrackets(stripApostrophes(before)));
  TXLSLinkDocument* doc = GetDocument(d);
  std::uint16_t n = doc->GetNameIndex(nameText);
  if (n == 0xFFFF) {
    doc->AddName(nameText, nullptr, binNoName, 0);
    n = static_cast<std::uint16_t>(doc->NamesCount() - 1);
  }
  // 0xFFFE in both sheet fields stands for no particular sheet, so the names of one document share
  // one link.
  l = FindOrAddLink(d, 0xFFFE, true, 0xFFFE);
  if (l == 0xFFFF)
    return false;
  link.LinkType = tlExternalName;
  link.ExternSheetIndex = l;
  link.NameIndex = static_cast<std::uint16_t>(n + 1);
  return true;
}

// Builds the text of a sheet, a local name or an external name; for other types it returns false
// and leaves LinkText alone. An index outside the table throws. NameIndex counts from 0 here, so a
// value from ParseLinkText must be lowered by one first.
bool TXLSLinkTable::CompileLinkText(TXLSLinkParameters& link) {
  if (link.LinkType != tlSheet && link.LinkType != tlName && link.LinkType != tlExternalName)
    return false;
  WideString d, n, s;
  const TLinkTableItem* item = nullptr;
  const TXLSLinkDocument* doc = FLocalDocument;
  if (link.LinkType != tlName) {
    if (link.ExternSheetIndex >= ItemsCount())
      badTable();
    item = FItems[link.ExternSheetIndex].get();
    if (item->Document >= DocumentsCount())
      badTable();
    doc = FDocuments[item->Document].get();
    d = doc->DocumentName();
  }
  if (link.LinkType != tlSheet) {
    if (link.NameIndex >= doc->NamesCount())
      badTable();
    n = doc->GetName(link.NameIndex)->Name();
  } else {
    if (item->SheetFrom >= doc->SheetsCount() || item->SheetTo >= doc->SheetsCount())
      badTable();
    s = doc->GetSheetName(item->SheetFrom);
    if (item->SheetTo != item->SheetFrom)
      s += u":" + doc->GetSheetName(item->SheetTo);
  }
  WideString text = d;
  if (!s.empty()) {
    if (!text.empty()) {
      // The brackets enclose the file name without its folder: C:\dir\b.xls and Sheet1 give
      // C:\dir\[b.xls]Sheet1.
      const std::size_t slash = text.rfind(u'\\');
      const std::size_t cut = slash == WideString::npos ? 0 : slash + 1;
      text = text.substr(0, cut) + u"[" + text.substr(cut) + u"]";
    }
    text += s;
  }
  // Empty for local names and for the unnamed add-in document; the name then stands alone. For
  // tlSheet the caller has to add the exclamation mark.
  if (!text.empty()) {
    text = u"'" + text + u"'";
    if (link.LinkType == tlExternalName)
      text += u"!";
  }
  if (!n.empty()) {
    if (n.find(u' ') != WideString::npos && n[0] != u'\'')
      text += u"'" + n + u"'";
    else
      text += n;
  }
  link.LinkText = text;
  return true;
}

// ---- writer side ----

std::string TXLSLinkTable::GetSupbookData(int documentIndex) const {
  const TXLSLinkDocument* d = GetDocument(documentIndex);
  std::string out;
  if (d->IsLocal()) {
    put16(out, static_cast<unsigned>(d->SheetsCount()));
    out += std::string("\x01\x04", 2);
    return out;
  }
  if (d->IsAddin())
    return std::string("\x01\x00\x01\x3A", 4);
  // A document read from a file goes back as its stored payload; the code below serves documents
  // created from formula text.
  if (!d->RawData().empty())
    return d->RawData();
  const WideString enc = EncodeDocumentName(d->DocumentName());
  put16(out, static_cast<unsigned>(d->SheetsCount()));
  // Lengths count 16-bit characters, not bytes, and the 01 that follows says that the characters
  // are 16-bit.
  put16(out, static_cast<unsigned>(enc.size()));
  out += '\x01';
  out += WideToUnicodeBytes(enc);
  for (int i = 0; i < d->SheetsCount(); ++i) {
    const WideString s = d->GetSheetName(i);
    put16(out, static_cast<unsigned>(s.size()));
    out += '\x01';
    out += WideToUnicodeBytes(s);
  }
  return out;
}

std::string TXLSLinkTable::GetExternalNameData(int documentIndex, int nameIndex) const {
  const TXLSLinkName* n = GetDocument(documentIndex)->GetName(nameIndex);
  if (!n->RawData().empty())
    return n->RawData();
  WideString name = n->Name();
  if (!name.empty() && name.front() == u'\'')
    name.erase(0, 1);
  if (!name.empty() && name.back() == u'\'')
    name.pop_back();
  // The length is stored in one byte, so the name is cut to 255 characters before its size is
  // written.
  name = name.substr(0, 255);
  std::string out(6, '\0');
  out += static_cast<char>(name.size());
  out += '\x01';
  out += WideToUnicodeBytes(name);
  out += std::string("\x00\x00\x00\x02\x00\x1C\x17", 7);
  return out;
}

// Links are written in list order, which keeps the indexes used by formulas right. Call it after
// GetNameData has run for the defined names, since that may still add links.
std::string TXLSLinkTable::GetExternsheetData() const {
  std::string out;
  put16(out, static_cast<unsigned>(FItems.size()));
  for (const auto& i : FItems) {
    put16(out, i->Document);
    put16(out, i->SheetFrom);
    put16(out, i->SheetTo);
  }
  return out;
}

std::string TXLSLinkTable::GetNameData(int nameIndex) {
  const TXLSLinkName* n = FLocalDocument->GetName(nameIndex);
  const bool builtIn = n->BuiltInName() != binNoName;
  std::string formula;
  const int rects = n->Area().RectsCount();
  const std::uint16_t doc = LocalDocumentIndex();
  for (int i = 0; i < rects; ++i) {
    const TRangeRect& r = n->Area().GetRect(i);
    formula += '\x3B';
    put16(formula, FindOrAddLink(doc, n->SheetIndex(), true, n->SheetIndex()));
    put16(formula, r.RowFrom);
    put16(formula, r.RowTo);
    put16(formula, r.ColumnFrom);
    put16(formula, r.ColumnTo);
    // The operator follows its second operand, so three areas are written as area, area, 10, area,
    // 10.
    if (i > 0)
      formula += '\x10';
  }
  // Two areas take 11 + 12 = 23 bytes, so the head is 29 17 00 and the formula has 26 bytes. A
  // single area has no head.
  if (rects >= 2) {
    std::string prefix("\x29");
    put16(prefix, static_cast<unsigned>(formula.size()));
    formula = prefix + formula;
  }
  const WideString name = n->Name().substr(0, 255);
  std::string out(14, '\0');
  out[0] = builtIn ? '\x20' : '\0';
  // A built-in name is stored as one character, its code.
  out[3] = static_cast<char>(builtIn ? 1 : name.size());
  out[4] = static_cast<char>(formula.size() & 0xFF);
  out[5] = static_cast<char>((formula.size() >> 8) & 0xFF);
  if (builtIn) {
    // The sheet is stored counting from 1: index 2 becomes 3. 0xFFFF becomes 0x10000, whose low 16
    // bits are 0, so a name without a sheet gets 0.
    const unsigned sheet = n->SheetIndex() + 1u;
    out[6] = out[8] = static_cast<char>(sheet & 0xFF);
    out[7] = out[9] = static_cast<char>((sheet >> 8) & 0xFF);
    out += '\0';
    // Reverses the shift made in ParseNameData: binPrintArea, 7, is written as 6.
    out += static_cast<char>(n->BuiltInName() - 1);
  } else {
    out += '\x01';
    out += WideToUnicodeBytes(name);
  }
  return out + formula;
}
