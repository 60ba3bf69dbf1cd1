/*
 * Turns postfix formula tokens back into infix text in two passes. Parse picks the bytes, either
 * the cell's own or those of a shared formula covering it, and walks them with readToken, which
 * leaves a token's operand bytes in BinaryData so that the walk knows how far to step. evaluate
 * then runs the kept tokens over a string stack, where operators and functions join the texts of
 * their operands. Cell references are printed during the first pass, so the base cell must be set
 * before it starts. A failure in either pass gives -1 and an empty expression.
 */
#include "xls/PtgParser.h"

#include "xls/RPNParser.h"
#include "xls/XLSContext.h"
#include "xls/XLSRects.h"

#include <cstdio>
#include <cstring>

namespace {

// Low byte first: 34 12 reads as 0x1234. Bytes past the end count as zero, so a cut-off token
// gives small numbers instead of an out-of-range access.
unsigned w16(const std::string& s, std::size_t at) {
  if (at + 2 > s.size())
    return at < s.size() ? static_cast<unsigned char>(s[at]) : 0u;
  return static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8);
}
unsigned b8(const std::string& s, std::size_t at) { return at < s.size() ? static_cast<unsigned char>(s[at]) : 0u; }

// General number form with up to 15 significant digits.
std::string numberText(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15G", x);
  std::string s = buf;
  // The C library writes a sign and at least two exponent digits; this trims them, so 1E+20
  // becomes 1E20 and 1E-05 becomes 1E-5.
  const std::size_t e = s.find('E');
  if (e != std::string::npos) {
    std::string mant = s.substr(0, e), exp = s.substr(e + 1);
    const bool neg = !exp.empty() && exp[0] == '-';
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-'))
      exp.erase(0, 1);
    while (exp.size() > 1 && exp[0] == '0')
      exp.erase(0, 1);
    s = mant + "E" + (neg ? "-" : "") + exp;
  }
  const std::u16string& dsep = zxls::Context().Locale.DecimalSeparator;
  const std::size_t dot = s.find('.');
  if (dot != std::string::npos && !dsep.empty())
    s.replace(dot, 1, WideToAnsi(dsep));
  return s;
}

} // namespace

void TXLSSharedFormulas::AddSharedFormula(std::uint16_t sheetIndex, const std::string& p) {
  TXLSSharedFormula f;
  f.SheetIndex = sheetIndex;
  f.rwFirst = static_cast<std::uint16_t>(w16(p, 0));
  f.rwLast = static_cast<std::uint16_t>(w16(p, 2));
  f.colFirst = static_cast<std::uint8_t>(b8(p, 4));
  f.colLast = static_cast<std::uint8_t>(b8(p, 5));
  // Offsets 6 to 9 are skipped. A payload without tokens is stored with empty data, which Parse
  // treats like no shared formula at all.
  f.BinaryData = p.size() > 10 ? p.substr(10) : std::string();
  FItems.push_back(std::move(f));
}

// Bounds are inclusive, and where ranges overlap the one added first wins.
std::string TXLSSharedFormulas::GetSharedFormulaData(std::uint16_t sheetIndex, int row, int column) const {
  for (const auto& f : FItems)
    if (f.SheetIndex == sheetIndex && row >= f.rwFirst && row <= f.rwLast && column >= f.colFirst &&
        column <= f.colLast)
      return f.BinaryData;
  return {};
}

void TPtgParser::Clear() {
  // The handler runs while the tokens still exist. The destructor comes through here too, so
  // whatever the handler captures must outlive the parser.
  if (OnFreePtgToken)
    for (auto& t : FTokensList)
      OnFreePtgToken(t);
  FTokensList.clear();
}

std::string TPtgParser::cellText(unsigned row, unsigned col, unsigned flags, bool relative) const {
  const bool rowRel = flags & 0x80, colRel = flags & 0x40;
  // Relative parts hold offsets from the base cell that wrap at 65536 rows and 256 columns. With
  // base row 5, a stored 0xFFFE gives (5 + 0xFFFE) & 0xFFFF = 3, printed as row 4. Parts marked
  // absolute are used as stored.
  if (relative) {
    if (rowRel)
      row = (FBaseRow + row) & 0xFFFF;
    if (colRel)
      col = (FBaseColumn + col) & 0xFF;
  }
  return std::string(colRel ? "" : "$") + ColumnIndexToLetters(static_cast<int>(col & 0xFF)) + (rowRel ? "" : "$") +
         std::to_string(row + 1);
}

std::string TPtgParser::linkText(TXLSLinkType type, unsigned sheetLink, unsigned nameIndex) const {
  TXLSLinkParameters l;
  l.LinkType = type;
  l.ExternSheetIndex = static_cast<std::uint16_t>(sheetLink);
  l.NameIndex = static_cast<std::uint16_t>(nameIndex);
  FLinkTable->CompileLinkText(l);
  return WideToAnsi(l.LinkText);
}

// Reads the token at "at"; false for a token that cannot be printed.
bool TPtgParser::readToken(std::size_t at, TPtgToken& t) {
  const std::string& d = FBinaryData;
  const unsigned p = b8(d, at);
  t.Ptg = static_cast<std::uint8_t>(p);
  // Copies up to n operand bytes after the token byte, fewer at the end of the data. Parse steps
  // by this size, so a case must take the token's whole operand even when it needs only a part.
  auto take = [&](std::size_t n) { t.BinaryData = d.substr(at + 1, n); };
  const std::string& b = t.BinaryData;
  // Indexed by the token byte itself; the range test below keeps the null slots from being
  // reached.
  static const char* const ops[] = {nullptr, nullptr, nullptr, "+", "-", "*", "/", nullptr, "&",
                                    "<",     "<=",    "=",     ">=", ">", "<>"};
  if ((p >= 0x03 && p <= 0x06) || (p >= 0x08 && p <= 0x0E)) {
    t.TokenType = ptgOperator;
    t.Expression = ops[p];
    return true;
  }
  switch (p) {
  case 0x11: t.TokenType = ptgOperator; t.Expression = ":"; return true;
  // Expression stays empty for these three, since evaluate chooses their text from Ptg.
  case 0x12: // unary signs, as our compiler writes them
  case 0x13:
  case 0x15: t.TokenType = ptgOperator; return true;
  // A left-out argument is an operand with empty text, so it still fills its place between two
  // separators.
  case 0x16: t.TokenType = ptgOperand; return true;
  case 0x17: {
    const std::size_t n = b8(d, at + 1);
    if (n == 0) {
      take(2);
      t.Expression = "\"\"";
      return true;
    }
    // Bit 0 of the second byte means two bytes per character: a count of 3 then takes 2 + 6 bytes,
    // otherwise 2 + 3.
    const bool wide = b8(d, at + 2) & 1;
    take(2 + (wide ? 2 * n : n));
    std::string chars = b.size() > 2 ? b.substr(2) : std::string();
    t.Expression = "\"" + (wide ? UnicodeBytesToAnsi(chars) : chars) + "\"";
    return true;
  }
  case 0x19: {
    take(3);
    const unsigned f = b8(b, 0);
    // The ignored bits are tested first, so 0x11 is dropped although it also has 0x10, the bit
    // that stands for a one-argument SUM.
    if (f & (0x40 | 0x02 | 0x08 | 0x01)) {
      t.IgnoreToken = 1;
      return true;
    }
    if (f & 0x10) {
      t.TokenType = ptgFunction;
      t.Expression = "SUM";
      t.ArgsCount = 1;
      return true;
    }
    return false;
  }
  case 0x1D: take(1); t.Expression = b8(b, 0) == 1 ? "TRUE" : "FALSE"; return true;
  case 0x1E: take(2); t.Expression = std::to_string(w16(b, 0)); return true;
  case 0x1F: {
    take(8);
    if (b.size() < 8)
      return false;
    double x;
    std::memcpy(&x, b.data(), 8);
    t.Expression = numberText(x);
    return true;
  }
  case 0x21:
  case 0x41:
  case 0x61: {
    take(2);
    const TFormulaFunction* f = FormulaFunctionByNumber(static_cast<int>(w16(b, 0)));
    // This form carries no argument count, so a function whose table entry has a negative Args
    // cannot be printed from it.
    if (!f || f->Args < 0)
      return false;
    t.TokenType = ptgFunction;
    t.Expression = f->Name;
    t.ArgsCount = f->Args;
    return true;
  }
  case 0x22:
  case 0x42:
  case 0x62: {
    take(3);
    const TFormulaFunction* f = FormulaFunctionByNumber(static_cast<int>(w16(b, 1)));
    if (!f)
      return false;
    // Number 255 is a call by name: its first argument is the function's name, and the count
    // includes it.
    t.TokenType = f->Number == 255 ? ptgUDF : ptgFunction;
    t.Expression = f->Name;
    t.ArgsCount = static_cast<int>(b8(b, 0));
    return true;
  }
  case 0x23:
  case 0x43:
  case 0x63: take(4); t.Expression = linkText(tlName, 0, w16(b, 0) - 1); return true;
  case 0x24:
  case 0x44:
  case 0x64:
  case 0x2C:
  case 0x4C:
  case 0x6C:
    take(4);
    // The low four bits tell offset references (0x2C, 0x4C, 0x6C) from plain ones.
    t.Expression = cellText(w16(b, 0), b8(b, 2), b8(b, 3), (p & 0x0F) == 0x0C);
    return true;
  case 0x25:
  case 0x45:
  case 0x65:
  case 0x2D:
  case 0x4D:
  case 0x6D: {
    take(8);
    const bool rel = (p & 0x0F) == 0x0D;
    t.Expression = cellText(w16(b, 0), b8(b, 4), b8(b, 5), rel) + ":" + cellText(w16(b, 2), b8(b, 6), b8(b, 7), rel);
    return true;
  }
  // Only the length is skipped. The tokens it spans follow in the stream and are read one by one.
  case 0x29: take(2); t.IgnoreToken = 1; return true;
  case 0x39:
  case 0x59:
  case 0x79: take(6); t.Expression = linkText(tlExternalName, w16(b, 0), w16(b, 2) - 1); return true;
  case 0x3A:
  case 0x5A:
  case 0x7A:
    take(6);
    // References with a sheet hold plain coordinates, so the base cell plays no part.
    t.Expression = linkText(tlSheet, w16(b, 0), 0) + "!" + cellText(w16(b, 2), b8(b, 4), b8(b, 5), false);
    return true;
  case 0x3B:
  case 0x5B:
  case 0x7B:
    take(10);
    t.Expression = linkText(tlSheet, w16(b, 0), 0) + "!" + cellText(w16(b, 2), b8(b, 6), b8(b, 7), false) + ":" +
                   cellText(w16(b, 4), b8(b, 8), b8(b, 9), false);
    return true;
  }
  // The length of an unknown token is not known either, so the walk cannot go on past it.
  return false;
}

bool TPtgParser::evaluate() {
  TStringStack st;
  const std::string sep(1, FormulaListSeparator());
  auto popArgs = [&](int n, std::vector<std::string>& args) {
    if (n < 0 || !st.AtLeast(n))
      return false;
    // Popping yields the last operand first, so filling from the back restores the written order.
    // The depth was checked above, so a refusal leaves the stack as it was.
    args.assign(static_cast<std::size_t>(n), std::string());
    for (int i = n - 1; i >= 0; --i)
      args[static_cast<std::size_t>(i)] = st.Pop();
    return true;
  };
  std::vector<std::string> a;
  for (const TPtgToken& t : FTokensList) {
    switch (t.TokenType) {
    case ptgOperator:
      if (t.Ptg == 0x15 || t.Ptg == 0x12 || t.Ptg == 0x13) {
        if (!popArgs(1, a))
          return false;
        // Parentheses are tokens of their own, so no priorities are needed here: A1, B1, +, 0x15,
        // 2, * gives (A1+B1)*2.
        st.Push(t.Ptg == 0x15 ? "(" + a[0] + ")" : (t.Ptg == 0x12 ? "+" : "-") + a[0]);
      } else {
        if (!popArgs(2, a))
          return false;
        st.Push(a[0] + t.Expression + a[1]);
      }
      break;
    case ptgFunction:
    case ptgUDF: {
      if (!popArgs(t.ArgsCount, a))
        return false;
      std::string name = t.Expression;
      std::size_t from = 0;
      if (t.TokenType == ptgUDF) {
        if (a.empty())
          return false;
        // For a call by name the operands NAME, 1, 2 print as NAME(1,2) when the separator is a
        // comma.
        name = a[0];
        from = 1;
      }
      std::string text;
      for (std::size_t i = from; i < a.size(); ++i)
        text += (i > from ? sep : std::string()) + a[i];
      st.Push(name + "(" + text + ")");
      break;
    }
    case ptgOperand: st.Push(t.Expression); break;
    }
  }
  // No tokens at all gives an empty expression and still counts as success.
  FExpression = st.Count() > 0 ? st.Item(0) : std::string();
  return true;
}

int TPtgParser::Parse(std::uint16_t sheetIndex, std::uint16_t row, std::uint8_t column, std::uint16_t options,
                      const std::string& binaryData) {
  FError = 0;
  FDebugInfo.clear();
  FExpression.clear();
  FBaseRow = row;
  FBaseColumn = column;
  FBinaryData = binaryData;
  if (options & 8) {
    const std::string shared = FSharedFormulas.GetSharedFormulaData(sheetIndex, row, column);
    if (!shared.empty())
      FBinaryData = shared;
  }
  Clear();
  for (std::size_t at = 0; at < FBinaryData.size();) {
    TPtgToken t;
    if (!readToken(at, t)) {
      FError = -1;
      break;
    }
    // The step is at least one byte, so the loop ends for any input.
    at += 1 + t.BinaryData.size();
    if (!t.IgnoreToken)
      FTokensList.push_back(std::move(t));
  }
  if (FError == 0 && !evaluate())
    FError = -1;
  Clear();
  if (FError != 0)
    FExpression.clear();
  return FError;
}
