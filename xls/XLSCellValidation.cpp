/*
 * Builds data-validation rules for a sheet and converts each rule to and from the bytes of its
 * record. The adding methods append a rule through one helper and fill its fields, while texts and
 * flags shared by all kinds go through a second helper. Encoding packs the options into 32 bits,
 * then writes four texts, two compiled expressions and the rectangles. Decoding reads the same
 * sequence through a bounds-checked cursor, so a change of layout on one side needs the same
 * change on the other.
 */
#include "XLSCellValidation.h"

#include "xls/ByteWrite.h"

#include "PtgParser.h"
#include "RPNParser.h"
#include "XLSContext.h"
#include "Lists.h"
#include "XLSError.h"

#include <stdexcept>

namespace {

using xlsbytes::put16;

// The record keeps a text's length in 16 bits: a longer one is refused rather
// than written with a wrong length.
void putText(std::string& s, const WideString& t) {
  if (t.size() > 0xFFFF)
    throw EXLSError(EXLS_BADCELLPROPERTY);
  // An empty text is stored as one 8-bit NUL character: count 1, flag 0, byte 0. Reader::text
  // turns exactly that form back into an empty string.
  if (t.empty()) {
    s += std::string("\x01\x00\x00\x00", 4);
    return;
  }
  put16(s, static_cast<unsigned>(t.size()));
  // Flag bit 0 announces two bytes per character, which is how the reader decides between n * 2
  // and n bytes.
  s += '\x01';
  s += WideToUnicodeBytes(t);
}

// Forward-only cursor over a record. It keeps a reference, so the string must outlive it, and
// every read passes through need before touching the data.
struct Reader {
  const std::string& d;
  std::size_t pos = 0;
  void need(std::size_t n) const {
    // The position is tested first so that the subtraction cannot wrap below zero; comparing n
    // with the remainder also avoids an overflow in pos + n.
    if (pos > d.size() || n > d.size() - pos)
      throw EXLSError(EXLS_NOTENOUGHBUFFER);
  }
  unsigned u16() {
    need(2);
    const unsigned v = static_cast<unsigned char>(d[pos]) | (static_cast<unsigned char>(d[pos + 1]) << 8);
    pos += 2;
    return v;
  }
  std::uint32_t u32() {
    // The low half is read in its own statement because both calls move pos, and their order
    // inside one expression would not be fixed.
    const std::uint32_t lo = u16();
    return lo | (static_cast<std::uint32_t>(u16()) << 16);
  }
  std::string bytes(std::size_t n) {
    need(n);
    std::string s = d.substr(pos, n);
    pos += n;
    return s;
  }
  WideString text() {
    const unsigned n = u16();
    if (n == 0)
      return {};
    const bool wide = bytes(1)[0] & 1;
    if (wide)
      return UnicodeBytesToWide(bytes(std::size_t{n} * 2));
    const std::string b = bytes(n);
    return b == std::string(1, '\0') ? WideString() : AnsiToWide(b);
  }
};

std::string trim(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos)
    return {};
  // A non-blank character is known to exist here, so the last search cannot fail. For "  A1 " the
  // first is at 2 and the last at 3, giving length 2.
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// Rows must fit in 16 bits and columns in 8, since the casts keep only the low bits. The returned
// reference survives later additions: the vector may move its pointers, but the rule itself stays
// where it was allocated.
TCellValidation& addRule(std::vector<std::unique_ptr<TCellValidation>>& list, int rowFrom, int rowTo,
                         int columnFrom, int columnTo) {
  auto v = std::make_unique<TCellValidation>();
  v->Rects.AddRect(static_cast<std::uint16_t>(rowFrom), static_cast<std::uint16_t>(rowTo),
                   static_cast<std::uint8_t>(columnFrom), static_cast<std::uint8_t>(columnTo));
  list.push_back(std::move(v));
  return *list.back();
}

void setCommon(TCellValidation& v, bool allowBlank, bool showInputMessage, bool showErrorMessage,
               TCellValidationErrorStyle errorStyle, const TCellValidationTexts& t) {
  v.AllowBlank = allowBlank;
  v.ShowInputMessage = showInputMessage;
  v.ShowErrorMessage = showErrorMessage;
  v.ErrorStyle = errorStyle;
  v.InputTitle = t.InputTitle;
  v.InputMessage = t.InputMessage;
  v.ErrorTitle = t.ErrorTitle;
  v.ErrorMessage = t.ErrorMessage;
}

} // namespace

TCellValidation& TCellValidations::GetItem(int index) const {
  if (index < 0 || index >= Count())
    XLSListIndexError(index);
  return *FValidations[static_cast<std::size_t>(index)];
}

TCellValidation& TCellValidations::AddValidation(TCellValidationType type, TCellValidationOperation op,
                                                 const AnsiString& expression1, const AnsiString& expression2,
                                                 bool allowBlank, bool showInputMessage, bool showErrorMessage,
                                                 TCellValidationErrorStyle errorStyle,
                                                 const TCellValidationTexts& texts, int rowFrom, int rowTo,
                                                 int columnFrom, int columnTo) {
  // Both list types are refused before addRule runs, so a rejected call leaves the list unchanged.
  if (type == cvtInList)
    throw std::invalid_argument("Use AddListValidation method for list validations.");
  if (type == cvtInExplicitList)
    throw std::invalid_argument("Use AddExplicitListValidation method for list validations.");
  TCellValidation& v = addRule(FValidations, rowFrom, rowTo, columnFrom, columnTo);
  v.ValidationType = type;
  v.ValidationOperation = op;
  v.Expression1 = expression1;
  v.Expression2 = expression2;
  setCommon(v, allowBlank, showInputMessage, showErrorMessage, errorStyle, texts);
  return v;
}

TCellValidation& TCellValidations::AddListValidation(const AnsiString& listAreaFormula, bool allowBlank,
                                                     bool inCellDropdown, bool showInputMessage,
                                                     bool showErrorMessage, TCellValidationErrorStyle errorStyle,
                                                     const TCellValidationTexts& texts, int rowFrom, int rowTo,
                                                     int columnFrom, int columnTo) {
  // ValidationOperation keeps its default cvoNone, as a list has nothing to compare.
  TCellValidation& v = addRule(FValidations, rowFrom, rowTo, columnFrom, columnTo);
  v.ValidationType = cvtInList;
  v.Expression1 = listAreaFormula;
  v.InCellDropdown = inCellDropdown;
  setCommon(v, allowBlank, showInputMessage, showErrorMessage, errorStyle, texts);
  return v;
}

TCellValidation& TCellValidations::AddExplicitListValidation(const AnsiString& listValues, char listSeparator,
                                                             bool allowBlank, bool inCellDropdown,
                                                             bool showInputMessage, bool showErrorMessage,
                                                             TCellValidationErrorStyle errorStyle,
                                                             const TCellValidationTexts& texts, int rowFrom,
                                                             int rowTo, int columnFrom, int columnTo) {
  // Reuses the list adder, then changes the type, which makes the encoder treat Expression1 as
  // literal values instead of a formula.
  TCellValidation& v = AddListValidation(listValues, allowBlank, inCellDropdown, showInputMessage, showErrorMessage,
                                         errorStyle, texts, rowFrom, rowTo, columnFrom, columnTo);
  v.ValidationType = cvtInExplicitList;
  // Values are stored with the library's separator as it is set at this moment: with ';' set and
  // ',' passed, "a,b" becomes "a;b". A later change of the setting does not update stored rules.
  for (char& c : v.Expression1)
    if (c == listSeparator)
      c = GetXLSListSeparator();
  return v;
}

std::string EncodeValidation(const TCellValidation& v, TXLSFormulaParser& compiler) {
  // Both tables are indexed by the enum values, so reordering an enum breaks them. The two list
  // types share code 3 and are told apart by bit 0x80; cvoNone and cvoBetween share code 0.
  static const unsigned kType[] = {0, 1, 2, 3, 3, 4, 5, 6, 7};
  static const unsigned kOp[] = {0, 0, 1, 2, 3, 4, 5, 6, 7};
  // Type sits in the low bits, error style from bit 4, operation from bit 20. An integer rule with
  // cvoGT, cveWarning and the default switches gives 0x4C0111, written as 0x0111 and then 0x004C.
  std::uint32_t opt = kType[v.ValidationType] | (static_cast<std::uint32_t>(v.ErrorStyle) << 4) |
                      (kOp[v.ValidationOperation] << 20);
  if (v.ValidationType == cvtInExplicitList)
    opt |= 0x80;
  if (v.AllowBlank)
    opt |= 0x100;
  // This bit has the opposite sense to the field: it is set when the dropdown is hidden.
  if (!v.InCellDropdown)
    opt |= 0x200;
  if (v.ShowInputMessage)
    opt |= 0x40000;
  if (v.ShowErrorMessage)
    opt |= 0x80000;
  std::string s;
  put16(s, opt & 0xFFFF);
  put16(s, opt >> 16);
  // Both titles precede both messages, unlike the member order of the struct; the decoder relies
  // on this sequence.
  for (const WideString* t : {&v.InputTitle, &v.ErrorTitle, &v.InputMessage, &v.ErrorMessage})
    putText(s, *t);
  // The first rectangle's top-left cell is the base for relative references in both expressions.
  // The decoder must use the same cell, or the printed references would shift.
  std::uint16_t baseRow = 0;
  std::uint8_t baseColumn = 0;
  if (v.Rects.RectsCount() > 0) {
    baseRow = v.Rects.GetRect(0).RowFrom;
    baseColumn = v.Rects.GetRect(0).ColumnFrom;
  }
  for (const AnsiString* e : {&v.Expression1, &v.Expression2}) {
    std::string text = trim(*e);
    std::string code;
    if (!text.empty()) {
      if (v.ValidationType == cvtInExplicitList) {
        // An explicit list is compiled as one string constant, so a;b becomes "a;b" in quotes. The
        // size test covers a lone quote, which would otherwise count as its own closing quote.
        if (text.front() != '"')
          text.insert(text.begin(), '"');
        if (text.size() < 2 || text.back() != '"')
          text += '"';
      }
      code = compiler.ParseForSharedFormula(text, baseRow, baseColumn);
    }
    // An expression that is blank after trimming still gets its length 0 and the zero word, so
    // there are always two expression blocks.
    put16(s, static_cast<unsigned>(code.size()));
    put16(s, 0);
    s += code;
  }
  put16(s, static_cast<unsigned>(v.Rects.RectsCount()));
  for (int i = 0; i < v.Rects.RectsCount(); ++i) {
    const TRangeRect& r = v.Rects.GetRect(i);
    put16(s, r.RowFrom);
    put16(s, r.RowTo);
    put16(s, r.ColumnFrom);
    put16(s, r.ColumnTo);
  }
  return s;
}

// Pass a fresh rule: existing rectangles are not cleared. Fields are assigned while reading, so an
// exception leaves v partly filled.
void DecodeValidation(const std::string& data, TCellValidation& v, TPtgParser& printer, std::uint16_t sheetIndex,
                      bool raiseOnError) {
  static const TCellValidationType kType[] = {cvtNone,  cvtIsInteger, cvtIsNumber,   cvtInList,
                                              cvtIsDate, cvtIsTime,   cvtTextLength, cvtCustomFormula};
  Reader rd{data};
  const std::uint32_t opt = rd.u32();
  // The mask keeps the index within the eight entries of the table.
  v.ValidationType = kType[opt & 7];
  if (v.ValidationType == cvtInList && (opt & 0x80))
    v.ValidationType = cvtInExplicitList;
  const unsigned style = (opt >> 4) & 3;
  // The value 3 has no matching enum member, so ErrorStyle then keeps what it had.
  if (style < 3)
    v.ErrorStyle = static_cast<TCellValidationErrorStyle>(style);
  // Adding 1 skips cvoNone, which has no code of its own: a list rule encoded with cvoNone comes
  // back as cvoBetween.
  v.ValidationOperation = static_cast<TCellValidationOperation>(((opt >> 20) & 7) + 1);
  v.AllowBlank = opt & 0x100;
  v.InCellDropdown = !(opt & 0x200);
  v.ShowInputMessage = opt & 0x40000;
  v.ShowErrorMessage = opt & 0x80000;
  v.InputTitle = rd.text();
  v.ErrorTitle = rd.text();
  v.InputMessage = rd.text();
  v.ErrorMessage = rd.text();
  // Expression code precedes the rectangles in the record but needs the first one as its base, so
  // it is held here until they are read.
  std::string code[2];
  for (auto& c : code) {
    const unsigned n = rd.u16();
    rd.u16();
    c = rd.bytes(n);
  }
  const unsigned areas = rd.u16();
  for (unsigned i = 0; i < areas; ++i) {
    const unsigned r1 = rd.u16(), r2 = rd.u16(), c1 = rd.u16(), c2 = rd.u16();
    v.Rects.AddRect(static_cast<std::uint16_t>(r1), static_cast<std::uint16_t>(r2), static_cast<std::uint8_t>(c1),
                    static_cast<std::uint8_t>(c2));
  }
  std::uint16_t baseRow = 0;
  std::uint8_t baseColumn = 0;
  if (v.Rects.RectsCount() > 0) {
    baseRow = v.Rects.GetRect(0).RowFrom;
    baseColumn = v.Rects.GetRect(0).ColumnFrom;
  }
  AnsiString* out[2] = {&v.Expression1, &v.Expression2};
  for (int i = 0; i < 2; ++i) {
    // Clearing first drops any earlier text, even when the code is empty or cannot be printed.
    out[i]->clear();
    if (code[i].empty())
      continue;
    bool ok = false;
    // A nonzero result and a standard exception count as the same failure, leaving raiseOnError to
    // choose between throwing and an empty expression.
    try {
      ok = printer.Parse(sheetIndex, baseRow, baseColumn, 0, code[i]) == 0;
    } catch (const std::exception&) {
      ok = false;
    }
    if (!ok) {
      if (raiseOnError)
        throw EXLSError(EXLS_UNKNOWNFORMULA);
      continue;
    }
    std::string e = printer.Expression();
    // Removes the quotes that encoding adds, one at each end. The second emptiness test matters
    // when the text was a single quote.
    if (v.ValidationType == cvtInExplicitList) {
      if (!e.empty() && e.front() == '"')
        e.erase(0, 1);
      if (!e.empty() && e.back() == '"')
        e.pop_back();
    }
    *out[i] = e;
  }
}
