#pragma once

#include "xls/HList.h"
#include "xls/Lists.h"
#include "xls/XLSLinkTable.h"

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

// Formula text to BIFF8 parsed-expression bytes.

enum TTokenType { ttOperator, ttFunction, ttOperand, ttArgSeparator };

struct TToken {
  TTokenType TokenType = ttOperand;
  int TokenSubtype = 0; // operand kind 1..13
  std::string Value;
  int Priority = 0;
  int ArgCounter = 0;   // operators: 1 for a unary sign; functions: separators seen
  int BraceCounter = 0; // functions: parentheses open inside the call
  bool HaveArgs = false;
  bool RefRequired = false;
  int SubtreeTokens = 1;
  // Operand payload: number, Boolean byte or link parameters.
  std::variant<std::monostate, double, std::uint8_t, TXLSLinkParameters> Data;
  std::string RawData;
};

using TTokenProc = std::function<void(TToken&)>;

struct TFormulaFunction {
  const char* Name;
  int Number;
  int Args; // -1: variable
};
// The functions formulas may call, in table order; "<UDF>" stands for a
// user-defined or add-in function.
const std::vector<TFormulaFunction>& FormulaFunctions();
const TFormulaFunction* FormulaFunctionByNumber(int number);

// The argument and list separator of formula text: the library's setting, or
// the locale's when none is set.
char FormulaListSeparator();

// Infix to reverse Polish order; knows nothing of spreadsheets.
class TRPNParser {
public:
  ~TRPNParser() { Clear(); }
  // EXLSError EXLS_BADFORMULA for unbalanced parentheses or an expression
  // whose operators and functions lack operands.
  void Parse(const std::string& expression, const TAnsiStringList& separators, char stringQuote);
  void Clear();
  int OutTokensCount() const { return static_cast<int>(FOut.size()); }
  TToken& GetOutToken(int ind) const;

  TTokenProc OnParseToken;
  TTokenProc OnFreeToken;

private:
  TToken* flush(std::string& t, bool unary);
  void rewriteUserCalls();
  void toRPN();
  void checkStructure();
  int arity(const TToken& t) const;

  std::string FExpression;
  const TAnsiStringList* FSeparators = nullptr;
  char FStringQuote = '"';
  char FNameQuote = '\'';
  std::vector<std::unique_ptr<TToken>> FTokens; // owns every token made
  std::vector<TToken*> FIn;
  std::vector<TToken*> FOut;
};

class TXLSFormulaParser {
public:
  explicit TXLSFormulaParser(TXLSLinkTable* linkTable);
  // Any failure becomes EXLSError EXLS_BADFORMULA with the formula text.
  std::string Parse(const std::string& formula);
  std::string ParseForSharedFormula(const std::string& formula, std::uint16_t baseRow, std::uint8_t baseColumn);

private:
  std::string run(const std::string& formula, bool shared, std::uint16_t baseRow, std::uint8_t baseColumn);
  std::string compile(const std::string& formula);
  void classify(TToken& t);
  std::string tokenBytes(const TToken& t) const;
  std::string refBytes(const TToken& t, const TXLSLinkParameters& l) const;
  std::string areaBytes(const TXLSLinkParameters& l) const;

  std::uint16_t FBaseRow = 0;
  std::uint8_t FBaseColumn = 0;
  bool FSharedFormulaParse = false;
  std::string FFormula;
  TRPNParser FParser;
  TAnsiStringList FOperators;
  TAnsiStringList FSeparators;
  THashedStringList FFunctions{511};
  TXLSLinkTable* FLinkTable;
};
