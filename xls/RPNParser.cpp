/*
 * Compiles formula text into postfix token bytes. TXLSFormulaParser::run sets the shared-formula
 * state and calls compile, which has TRPNParser split, reorder and check the text, then joins the
 * bytes that tokenBytes makes for the output tokens. While splitting, flush calls back into
 * classify through OnParseToken, and this must happen token by token because the unary sign test
 * needs the type of the token before. FTokens owns the tokens while FIn and FOut hold plain
 * pointers to them, so the bytes have to be collected before Clear.
 */
#include "xls/RPNParser.h"

#include "xls/ByteWrite.h"

#include "xls/XLSContext.h"
#include "xls/XLSError.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

using xlsbytes::put16;

// Name, function number, argument count; -1 means the count varies. tokenBytes writes the form
// that carries its own count, so Args matters only where the fixed form is read. "<UDF>" cannot be
// typed, because "<" and ">" split the text; rewriteUserCalls puts it in.
const std::vector<TFormulaFunction> kFunctions = {
    {"IF", 1, 3},          {"ISERROR", 3, 1},     {"AND", 36, -1},       {"OR", 37, -1},
    {"NOT", 38, 1},        {"COUNT", 0, -1},      {"SUM", 4, -1},        {"AVERAGE", 5, -1},
    {"MIN", 6, -1},        {"MAX", 7, -1},        {"ROW", 8, -1},        {"COLUMN", 9, -1},
    {"NPV", 11, -1},       {"STDEV", 12, -1},     {"STDEVP", 193, -1},   {"PRODUCT", 183, -1},
    {"SUMPRODUCT", 228, -1}, {"FREQUENCY", 252, 2}, {"SUMSQ", 321, -1},  {"SUMX2MY2", 304, -1},
    {"SUMX2PY2", 305, -1}, {"SUMXMY2", 303, -1},  {"SUMIF", 345, -1},    {"SIN", 15, 1},
    {"COS", 16, 1},        {"TAN", 17, 1},        {"ATAN", 18, 1},       {"SQRT", 20, 1},
    {"EXP", 21, 1},        {"LN", 22, 1},         {"LOG10", 23, 1},      {"ABS", 24, 1},
    {"INT", 25, 1},        {"SIGN", 26, 1},       {"ROUND", 27, 2},      {"LOOKUP", 28, -1},
    {"INDEX", 29, -1},     {"REPT", 30, 2},       {"MID", 31, 3},        {"LEN", 32, 1},
    {"VALUE", 33, 1},      {"MOD", 39, 2},        {"DSUM", 41, 3},       {"VAR", 46, -1},
    {"DATE", 65, 3},       {"TIME", 66, 3},       {"DAY", 67, 1},        {"MONTH", 68, 1},
    {"YEAR", 69, 1},       {"WEEKDAY", 70, 1},    {"HOUR", 71, 1},       {"MINUTE", 72, 1},
    {"SECOND", 73, 1},     {"NOW", 74, 0},        {"HLOOKUP", 101, 4},   {"VLOOKUP", 102, 4},
    {"LOWER", 112, 1},     {"UPPER", 113, 1},     {"PROPER", 114, 1},    {"LEFT", 115, 2},
    {"RIGHT", 116, 2},     {"TRIM", 118, 1},      {"REPLACE", 119, 4},   {"SUBSTITUTE", 120, 4},
    {"ISERR", 126, 1},     {"ISTEXT", 127, 1},    {"ISNUMBER", 128, 1},  {"ISBLANK", 129, 1},
    {"COUNTA", 169, -1},   {"TRUNC", 197, 1},     {"ROUNDUP", 212, 2},   {"ROUNDDOWN", 213, 2},
    {"TODAY", 221, 0},     {"FLOOR", 285, 2},     {"CEILING", 288, 2},   {"CONCATENATE", 336, -1},
    {"SUBTOTAL", 344, 2},  {"COUNTBLANK", 347, 1}, {"<UDF>", 255, -1},
};

const char* const kOperators[] = {"(", ")", "+", "-", "*", "/", "<", "<=", "=", ">=", ">", "<>", "&", ":"};

// Priorities as spreadsheet programs compute: comparisons lowest, then "&",
// then "+" "-", then "*" "/" (equal, left to right), then unary signs, then
// the range operator.
int priorityOf(const std::string& op, bool unary) {
  // A unary sign ranks above "*" but below ":", so -2*3 negates the 2 first.
  if (unary)
    return 48;
  // The first character is enough: "<=" and "<>" rank with "<", and ">=" with ">". An empty op
  // must not come here; flush drops empty tokens.
  switch (op[0]) {
  case '(': return 20;
  case ')': return 30;
  case '<':
  case '=':
  case '>': return 35;
  case '&': return 38;
  case '+':
  case '-': return 40;
  case '*':
  case '/': return 45;
  case ':': return 60;
  }
  return 0;
}

std::string trimToken(const std::string& s) {
  // Control characters go as well as spaces. The unsigned comparison keeps bytes from 0x80 up,
  // which would be negative where char is signed.
  std::size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ')
    ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ')
    --b;
  return s.substr(a, b - a);
}

// A number under the locale's decimal separator, with an optional exponent.
bool readNumber(const std::string& s, double& x) {
  if (s.empty())
    return false;
  // The text is scanned byte by byte, so a separator outside ASCII falls back to ".".
  const std::u16string& dsep = zxls::Context().Locale.DecimalSeparator;
  const char dec = dsep.empty() || dsep[0] > 0x7F ? '.' : static_cast<char>(dsep[0]);
  std::string t;
  std::size_t i = 0;
  bool digits = false;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
    t += s[i++];
    digits = true;
  }
  if (i < s.size() && s[i] == dec) {
    // The copy always gets ".", the only decimal point from_chars knows whatever the locale.
    t += '.';
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
      t += s[i++];
      digits = true;
    }
  }
  // "5." and ".5" pass, a lone "." does not.
  if (!digits)
    return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    t += 'e';
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
      t += s[i++];
    bool exp = false;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
      t += s[i++];
      exp = true;
    }
    if (!exp)
      return false;
  }
  // Leftover characters mean this is not a number; classify then tries the text as something else.
  if (i != s.size())
    return false;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), x);
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

int kindOf(TXLSLinkType t) {
  // These numbers tie classify to the switch in tokenBytes, and rewriteUserCalls looks for 9. The
  // default 0 has no case there and ends as a bad formula.
  switch (t) {
  case tlLocalRef: return 2;
  case tlLocalRect: return 3;
  case tl3dRef: return 5;
  case tl3dRect: return 6;
  case tlName: return 8;
  case tlExternalName: return 9;
  case tlExternal3dRef: return 10;
  case tlExternal3dRect: return 11;
  case tl3dRefMsheet: return 13;
  default: return 0;
  }
}

[[noreturn]] void badFormula() { throw EXLSError(EXLS_BADFORMULA); }

} // namespace

const std::vector<TFormulaFunction>& FormulaFunctions() { return kFunctions; }

const TFormulaFunction* FormulaFunctionByNumber(int number) {
  // The result points into the constant table, so callers need not free it. Unknown numbers give
  // null.
  for (const auto& f : kFunctions)
    if (f.Number == number)
      return &f;
  return nullptr;
}

char FormulaListSeparator() {
  // A nonzero explicit setting wins over the locale. The locale's character is used only if it is
  // ASCII, since the tokenizer compares single bytes; otherwise a comma is taken.
  const char s = GetXLSListSeparator();
  if (s != 0)
    return s;
  const std::u16string& l = zxls::Context().Locale.ListSeparator;
  return !l.empty() && l[0] < 0x80 ? static_cast<char>(l[0]) : ',';
}

// ---- tokenizer and conversion ----

void TRPNParser::Clear() {
  // All three lists go together, as FIn and FOut would otherwise point to freed tokens.
  if (OnFreeToken)
    for (auto& t : FTokens)
      OnFreeToken(*t);
  FTokens.clear();
  FIn.clear();
  FOut.clear();
}

TToken& TRPNParser::GetOutToken(int ind) const {
  if (ind < 0 || ind >= OutTokensCount())
    XLSListIndexError(ind);
  return *FOut[static_cast<std::size_t>(ind)];
}

TToken* TRPNParser::flush(std::string& t, bool unary) {
  // Blank text makes no token, which is how spaces between tokens disappear. The buffer is emptied
  // either way, so the caller can start the next token in it.
  const std::string v = trimToken(t);
  t.clear();
  if (v.empty())
    return nullptr;
  FTokens.push_back(std::make_unique<TToken>());
  TToken* tok = FTokens.back().get();
  tok->Value = v;
  // Must be set before the callback, because classify takes the priority of a sign from it. For
  // functions toRPN resets it and counts separators in it.
  tok->ArgCounter = unary ? 1 : 0;
  FIn.push_back(tok);
  if (OnParseToken)
    OnParseToken(*tok);
  return tok;
}

void TRPNParser::Parse(const std::string& expression, const TAnsiStringList& separators, char stringQuote) {
  // New tokens are appended to the lists, so the caller has to call Clear first.
  FExpression = expression;
  FSeparators = &separators;
  FStringQuote = stringQuote;
  FNameQuote = '\'';
  const std::string sep(1, FormulaListSeparator());
  auto isSep = [&](const std::string& s) { return separators.IndexOf(s) >= 0; };
  std::string t;
  bool inString = false, inName = false;
  const std::string& e = FExpression;
  for (std::size_t i = 0; i < e.size(); ++i) {
    const char c = e[i];
    // Inside either kind of quote, separators are ordinary text.
    if (!isSep(std::string(1, c)) || inString || inName) {
      if (c == FStringQuote) {
        t += c;
        if (!inName) {
          // The closing quote ends the string token at once. A string quote inside a quoted name
          // is kept as part of the name.
          if (inString)
            flush(t, false);
          inString = !inString;
        }
      } else if (c == FNameQuote) {
        t += c;
        if (!inString)
          inName = !inName;
      } else if (c == ':' && !inString && !inName && trimToken(t).empty()) {
        // With text pending, ":" stays in it, so A1:B2 reaches the link table as one reference. It
        // becomes an operator only when nothing is pending, as in (A1):(B2).
        t = ":";
        flush(t, false);
      } else {
        t += c;
      }
      continue;
    }
    flush(t, false);
    t = std::string(1, c);
    // Takes the longer operator where there is one, so "<=" is not split into "<" and "=".
    if (i + 1 < e.size() && isSep(t + e[i + 1])) {
      t += e[i + 1];
      ++i;
    }
    if (t == "-" || t == "+") {
      // A sign at the start, after "(", a separator or another operator is
      // a unary sign, as spreadsheet programs read 2*-3.
      const TToken* last = FIn.empty() ? nullptr : FIn.back();
      // ")" is an operator by type but closes an operand, so a sign after it is binary: (1)-2
      // subtracts.
      if (!last || last->Value == "(" || last->TokenType == ttArgSeparator ||
          (last->TokenType == ttOperator && last->Value != ")")) {
        flush(t, true);
        continue;
      }
    }
    // In SUM(1,,2) the first comma is followed by another, so a placeholder goes in between and
    // the call keeps three arguments.
    if (t == sep && i + 1 < e.size() && (e[i + 1] == ')' || e[i + 1] == sep[0])) {
      flush(t, false);
      t = "<MISARG>";
    }
    flush(t, false);
  }
  if (inString || inName)
    badFormula();
  flush(t, false);
  // Calls by name must become functions before the reordering, which closes a call at its ")" only
  // for function tokens.
  rewriteUserCalls();
  toRPN();
  checkStructure();
}

void TRPNParser::rewriteUserCalls() {
  const std::string sep(1, FormulaListSeparator());
  for (std::size_t i = 0; i + 1 < FIn.size(); ++i) {
    // Subtype 9 is an external name; directly before "(" it is a call. F(1,2) is turned into
    // <UDF>(F,1,2), so the name travels as the first argument.
    if (!(FIn[i]->TokenType == ttOperand && FIn[i]->TokenSubtype == 9 && FIn[i + 1]->TokenType == ttOperator &&
          FIn[i + 1]->Value == "("))
      continue;
    FTokens.push_back(std::make_unique<TToken>());
    TToken* udf = FTokens.back().get();
    // This token does not pass through flush, so classify never sees it and its type is set by
    // hand.
    udf->TokenType = ttFunction;
    udf->Value = "<UDF>";
    std::swap(FIn[i], FIn[i + 1]);
    FIn.insert(FIn.begin() + static_cast<long>(i), udf);
    // now: <UDF> ( NAME ...
    const std::size_t after = i + 3;
    // A call without arguments needs no separator after the name: F() becomes <UDF>(F).
    if (after < FIn.size() && !(FIn[after]->TokenType == ttOperator && FIn[after]->Value == ")")) {
      FTokens.push_back(std::make_unique<TToken>());
      TToken* s = FTokens.back().get();
      s->TokenType = ttArgSeparator;
      s->Value = sep;
      FIn.insert(FIn.begin() + static_cast<long>(after), s);
    }
    // Together with the loop's own step this moves past the name just placed. Calls nested in the
    // arguments are still reached.
    i += 2;
  }
}

void TRPNParser::toRPN() {
  // ops holds operators waiting for their right operand and open "("; funcs holds the calls not
  // yet closed, innermost last.
  std::vector<TToken*> ops, funcs;
  auto popUntilOpen = [&](bool dropOpen) {
    for (;;) {
      if (ops.empty())
        badFormula(); // ")" or a separator without its "("
      TToken* top = ops.back();
      // ")" removes its "(", while a separator leaves it in place for the arguments still to come.
      if (top->Value == "(") {
        if (dropOpen)
          ops.pop_back();
        return;
      }
      FOut.push_back(top);
      ops.pop_back();
    }
  };
  for (TToken* t : FIn) {
    switch (t->TokenType) {
    case ttOperator:
      if (t->Value == "(") {
        ops.push_back(t);
        // Counts the open parentheses within the innermost call, its own included, so the ")" that
        // brings it back to 0 ends the call.
        if (!funcs.empty())
          ++funcs.back()->BraceCounter;
      } else if (t->Value == ")") {
        popUntilOpen(true);
        if (funcs.empty() || --funcs.back()->BraceCounter > 0) {
          // A grouping ")" goes to the output as a token of its own, which keeps the parentheses
          // in the compiled formula. In SUM((1+2)*3) the count goes 1, 2, 1, 0: the first ")" is
          // written, the last writes SUM.
          FOut.push_back(t);
        } else {
          FOut.push_back(funcs.back());
          funcs.pop_back();
        }
      } else {
        // A sign before its operand has nothing on its left to take.
        while (t->ArgCounter != 1 && !ops.empty() && ops.back()->Value != "(" &&
               ops.back()->Priority >= t->Priority) {
          // Popping on equal priority makes operators group from the left: 8-3-2 comes out as 8 3
          // - 2 -.
          FOut.push_back(ops.back());
          ops.pop_back();
        }
        ops.push_back(t);
      }
      break;
    case ttFunction:
      // A nested call is an argument of the call around it, just as an operand is.
      if (!funcs.empty())
        funcs.back()->HaveArgs = true;
      t->ArgCounter = 0;
      t->BraceCounter = 0;
      t->HaveArgs = false;
      funcs.push_back(t);
      break;
    case ttOperand:
      FOut.push_back(t);
      if (!funcs.empty())
        funcs.back()->HaveArgs = true;
      break;
    case ttArgSeparator:
      // Only separators are counted, so the number of arguments is one more. HaveArgs tells a call
      // with one argument from one with none, such as NOW().
      if (!funcs.empty())
        ++funcs.back()->ArgCounter;
      popUntilOpen(false);
      break;
    }
  }
  while (!ops.empty()) {
    if (ops.back()->Value == "(")
      badFormula(); // a "(" never closed
    FOut.push_back(ops.back());
    ops.pop_back();
  }
  if (!funcs.empty())
    badFormula(); // a function call without its parentheses
  // Sub-expression sizes, then the operand trees of ":".
  for (std::size_t i = 0; i < FOut.size(); ++i) {
    TToken* t = FOut[i];
    // Operands stand before their operator, so their sizes are already known and the walk back
    // jumps over whole sub-expressions. For 1 2 3 + * the sizes are 1, 1, 1, 3, 5. The test on j
    // is needed because checkStructure has not run yet.
    t->SubtreeTokens = 1;
    long j = static_cast<long>(i) - 1;
    for (int k = arity(*t); k > 0 && j >= 0; --k) {
      t->SubtreeTokens += FOut[static_cast<std::size_t>(j)]->SubtreeTokens;
      j -= FOut[static_cast<std::size_t>(j)]->SubtreeTokens;
    }
  }
  // Marks ":" and its whole operand tree. The mark changes the token codes that tokenBytes picks
  // and the runs that compile gives a length prefix.
  for (std::size_t i = 0; i < FOut.size(); ++i)
    if (FOut[i]->TokenType == ttOperator && FOut[i]->Value == ":")
      for (int k = 0; k < FOut[i]->SubtreeTokens && static_cast<long>(i) - k >= 0; ++k)
        FOut[i - static_cast<std::size_t>(k)]->RefRequired = true;
}

int TRPNParser::arity(const TToken& t) const {
  if (t.TokenType == ttFunction)
    return t.HaveArgs ? t.ArgCounter + 1 : 0;
  // ")" takes one operand, the expression it wraps.
  if (t.TokenType == ttOperator)
    return (t.ArgCounter == 1 || t.Value == ")") ? 1 : 2;
  return 0;
}

void TRPNParser::checkStructure() {
  // Plays the output on a stack of which only the depth is kept: a token takes its operands and
  // leaves one result. (1)(2) ends at depth 2 and is refused, while empty output passes.
  int depth = 0;
  for (const TToken* t : FOut) {
    const int need = arity(*t);
    if (depth < need)
      badFormula();
    depth += 1 - need;
  }
  if (!FOut.empty() && depth != 1)
    badFormula();
}

// ---- the spreadsheet layer ----

TXLSFormulaParser::TXLSFormulaParser(TXLSLinkTable* linkTable) : FLinkTable(linkTable) {
  // The separator is put into the lists here but asked for again during parsing, so the setting
  // must stay the same for the life of this object.
  const std::string sep(1, FormulaListSeparator());
  for (const char* op : kOperators) {
    FOperators.Add(op);
    // Leaving ":" out of the separators keeps A1:B2 in one piece.
    if (std::strcmp(op, ":") != 0)
      FSeparators.Add(op);
  }
  FOperators.Add(sep);
  FSeparators.Add(sep);
  for (const auto& f : kFunctions)
    FFunctions.Add(f.Name);
  // The handler holds this object's address, so the object must not be moved afterwards.
  FParser.OnParseToken = [this](TToken& t) { classify(t); };
}

void TXLSFormulaParser::classify(TToken& t) {
  t.RefRequired = false;
  const std::string up = UpperCaseText(t.Value);
  // Comes before the operator test because the separator is in that list too.
  if (t.Value == std::string(1, FormulaListSeparator())) {
    t.TokenType = ttArgSeparator;
    return;
  }
  if (FOperators.IndexOf(up) >= 0) {
    t.TokenType = ttOperator;
    t.Priority = priorityOf(up, t.ArgCounter == 1);
    return;
  }
  t.TokenType = ttOperand;
  double x;
  if (readNumber(t.Value, x)) {
    t.TokenSubtype = 1;
    t.Data = x;
    return;
  }
  if (t.Value.size() >= 2 && t.Value.front() == '"' && t.Value.back() == '"') {
    t.TokenSubtype = 4;
    return;
  }
  const std::string tu = trimToken(up);
  if (tu == "TRUE" || tu == "FALSE") {
    t.TokenSubtype = 7;
    // Data must hold exactly this type, since tokenBytes reads it back as std::uint8_t.
    t.Data = static_cast<std::uint8_t>(tu == "TRUE" ? 1 : 0);
    return;
  }
  if (t.Value == "<MISARG>") {
    t.TokenSubtype = 12;
    return;
  }
  // The name alone makes a function, even without "(" after it; toRPN then refuses a call that is
  // never closed.
  if (FFunctions.IndexByKey(up) >= 0) {
    t.TokenType = ttFunction;
    return;
  }
  // Whatever is left has to be a reference or a name known to the link table, or the formula is
  // bad.
  TXLSLinkParameters l;
  l.LinkText = AnsiToWide(t.Value);
  if (!FLinkTable->ParseLinkText(l))
    badFormula();
  t.TokenSubtype = kindOf(l.LinkType);
  t.Data = l;
}

std::string TXLSFormulaParser::refBytes(const TToken& t, const TXLSLinkParameters& l) const {
  std::string b;
  unsigned row = l.RowFrom, col = l.ColumnFrom;
  const unsigned flags = (l.RowFromIsAbsolute ? 0u : 0x80u) | (l.ColumnFromIsAbsolute ? 0u : 0x40u);
  unsigned char cls = t.RefRequired ? 0x24 : 0x44;
  // In a shared formula the relative parts become wrapped offsets from the base cell, the reverse
  // of what cellText does. Row 3 with base row 5 gives 0xFFFE. A fully absolute reference keeps
  // the plain token.
  if (FSharedFormulaParse && flags != 0) {
    if (!l.RowFromIsAbsolute)
      row = (row - FBaseRow) & 0xFFFF;
    if (!l.ColumnFromIsAbsolute)
      col = (col - FBaseColumn) & 0xFF;
    cls = t.RefRequired ? 0x2C : 0x4C;
  }
  b += static_cast<char>(cls);
  put16(b, row);
  b += static_cast<char>(col);
  b += static_cast<char>(flags);
  return b;
}

std::string TXLSFormulaParser::areaBytes(const TXLSLinkParameters& l) const {
  unsigned r1 = l.RowFrom, r2 = l.RowTo, c1 = l.ColumnFrom, c2 = l.ColumnTo;
  const unsigned f1 = (l.RowFromIsAbsolute ? 0u : 0x80u) | (l.ColumnFromIsAbsolute ? 0u : 0x40u);
  const unsigned f2 = (l.RowToIsAbsolute ? 0u : 0x80u) | (l.ColumnToIsAbsolute ? 0u : 0x40u);
  bool shared = false;
  // One relative part is enough to switch the whole area to the offset form; its absolute parts
  // still hold plain coordinates.
  if (FSharedFormulaParse && (f1 | f2) != 0) {
    shared = true;
    if (!l.RowFromIsAbsolute)
      r1 = (r1 - FBaseRow) & 0xFFFF;
    if (!l.RowToIsAbsolute)
      r2 = (r2 - FBaseRow) & 0xFFFF;
    if (!l.ColumnFromIsAbsolute)
      c1 = (c1 - FBaseColumn) & 0xFF;
    if (!l.ColumnToIsAbsolute)
      c2 = (c2 - FBaseColumn) & 0xFF;
  }
  std::string b;
  // An area with equal corners is written as a single cell, with the flags of the first corner.
  if (r1 == r2 && c1 == c2) {
    b += static_cast<char>(shared ? 0x2C : 0x24);
    put16(b, r1);
    b += static_cast<char>(c1);
    b += static_cast<char>(f1);
    return b;
  }
  b += static_cast<char>(shared ? 0x2D : 0x25);
  put16(b, r1);
  put16(b, r2);
  b += static_cast<char>(c1);
  b += static_cast<char>(f1);
  b += static_cast<char>(c2);
  b += static_cast<char>(f2);
  return b;
}

std::string TXLSFormulaParser::tokenBytes(const TToken& t) const {
  std::string b;
  if (t.TokenType == ttOperator) {
    static const std::pair<const char*, int> codes[] = {{"*", 0x05}, {"/", 0x06}, {"(", 0x15}, {")", 0x15},
                                                        {"<", 0x09}, {"<=", 0x0A}, {"=", 0x0B}, {">=", 0x0C},
                                                        {">", 0x0D}, {"<>", 0x0E}, {"&", 0x08}, {":", 0x11}};
    // A sign has a different code as unary and as binary, so "+" and "-" are settled before the
    // table.
    if (t.Value == "+")
      return std::string(1, t.ArgCounter == 1 ? '\x12' : '\x03');
    if (t.Value == "-")
      return std::string(1, t.ArgCounter == 1 ? '\x13' : '\x04');
    for (const auto& [op, code] : codes)
      if (t.Value == op)
        return std::string(1, static_cast<char>(code));
    badFormula();
  }
  if (t.TokenType == ttFunction) {
    const std::string up = UpperCaseText(t.Value);
    const auto it = std::find_if(kFunctions.begin(), kFunctions.end(), [&](const auto& f) { return up == f.Name; });
    if (it == kFunctions.end())
      throw EXLSError::CreateWithText(EXLS_BADFORMULAFUNCTION, t.Value);
    b += static_cast<char>(t.RefRequired ? 0x22 : 0x42);
    // The count is one more than the separators and includes the name in a call by name.
    b += static_cast<char>(t.HaveArgs ? t.ArgCounter + 1 : 0);
    put16(b, static_cast<unsigned>(it->Number));
    return b;
  }
  if (t.TokenType != ttOperand)
    badFormula();
  // Null for numbers, strings and booleans. The cases that use it have subtypes from kindOf, which
  // classify sets together with the link data.
  const TXLSLinkParameters* l = std::get_if<TXLSLinkParameters>(&t.Data);
  switch (t.TokenSubtype) {
  case 1: {
    const double x = std::get<double>(t.Data);
    b += '\x1F';
    char raw[8];
    std::memcpy(raw, &x, 8);
    b.append(raw, 8);
    return b;
  }
  case 2: return refBytes(t, *l);
  case 3: return areaBytes(*l);
  case 4: {
    const WideString s = AnsiToWide(t.Value.substr(1, t.Value.size() - 2));
    // The length is stored in one byte, so 255 is the longest string that fits.
    if (s.size() >= 256)
      throw EXLSError(EXLS_FMLASTRINGTOOLONG);
    b += '\x17';
    b += static_cast<char>(s.size());
    // Announces two bytes per character, which readToken tests as bit 0.
    b += '\x01';
    b += WideToUnicodeBytes(s);
    return b;
  }
  case 5:
  case 10:
  case 13: {
    // Subtypes 5, 10 and 13 share one layout, but 13 keeps 0x3A even where no reference is
    // required. Rows and columns are written as they are, in shared formulas too.
    b += static_cast<char>(t.TokenSubtype == 13 || t.RefRequired ? 0x3A : 0x5A);
    put16(b, l->ExternSheetIndex);
    put16(b, l->RowFrom);
    b += static_cast<char>(l->ColumnFrom);
    b += static_cast<char>((l->RowFromIsAbsolute ? 0u : 0x80u) | (l->ColumnFromIsAbsolute ? 0u : 0x40u));
    return b;
  }
  case 6:
  case 11: {
    b += '\x3B';
    put16(b, l->ExternSheetIndex);
    put16(b, l->RowFrom);
    put16(b, l->RowTo);
    b += static_cast<char>(l->ColumnFrom);
    b += static_cast<char>((l->RowFromIsAbsolute ? 0u : 0x80u) | (l->ColumnFromIsAbsolute ? 0u : 0x40u));
    b += static_cast<char>(l->ColumnTo);
    b += static_cast<char>((l->RowToIsAbsolute ? 0u : 0x80u) | (l->ColumnToIsAbsolute ? 0u : 0x40u));
    return b;
  }
  case 7: b += '\x1D'; b += static_cast<char>(std::get<std::uint8_t>(t.Data)); return b;
  case 8:
    b += '\x23';
    put16(b, l->NameIndex);
    put16(b, 0);
    return b;
  case 9:
    b += '\x39';
    put16(b, l->ExternSheetIndex);
    put16(b, l->NameIndex);
    put16(b, 0);
    return b;
  case 12: return std::string(1, '\x16');
  }
  badFormula();
}

std::string TXLSFormulaParser::compile(const std::string& formula) {
  std::string f = trimToken(formula);
  if (!f.empty() && f[0] == '=')
    f.erase(0, 1);
  // Blank text, or "=" alone, compiles to no bytes and is not an error.
  if (trimToken(f).empty())
    return {};
  FParser.Clear();
  FParser.Parse(f, FSeparators, '"');
  const int n = FParser.OutTokensCount();
  // All tokens are encoded before the next loop, which needs their sizes for the prefix.
  for (int i = 0; i < n; ++i)
    FParser.GetOutToken(i).RawData = tokenBytes(FParser.GetOutToken(i));
  // A run of reference tokens followed by another token gets a length prefix.
  for (int i = 0; i < n;) {
    if (!FParser.GetOutToken(i).RefRequired) {
      ++i;
      continue;
    }
    int j = i;
    std::size_t len = 0;
    while (j < n && FParser.GetOutToken(j).RefRequired)
      len += FParser.GetOutToken(j++).RawData.size();
    // In SUM((A1):(B2)) the run is A1 ) B2 ) : with 5+1+5+1+1 = 13 bytes, so the prefix holds 13,
    // not counting itself. A run that ends the formula gets none.
    if (j < n) {
      std::string prefix("\x29");
      put16(prefix, static_cast<unsigned>(len));
      FParser.GetOutToken(i).RawData.insert(0, prefix);
    }
    i = j;
  }
  std::string out;
  for (int i = 0; i < n; ++i)
    out += FParser.GetOutToken(i).RawData;
  FParser.Clear();
  return out;
}

std::string TXLSFormulaParser::Parse(const std::string& formula) { return run(formula, false, 0, 0); }

std::string TXLSFormulaParser::ParseForSharedFormula(const std::string& formula, std::uint16_t baseRow,
                                                     std::uint8_t baseColumn) {
  return run(formula, true, baseRow, baseColumn);
}

std::string TXLSFormulaParser::run(const std::string& formula, bool shared, std::uint16_t baseRow,
                                   std::uint8_t baseColumn) {
  // Set on every call, so a shared parse leaves nothing behind for the next plain one.
  FSharedFormulaParse = shared;
  FBaseRow = baseRow;
  FBaseColumn = baseColumn;
  FFormula = formula;
  try {
    return compile(formula);
  } catch (const std::exception&) {
    // Drops the half-built tokens. The caller gets one error code with the whole formula in place
    // of the inner error.
    FParser.Clear();
    throw EXLSError::CreateWithText(EXLS_BADFORMULA, formula);
  }
}
