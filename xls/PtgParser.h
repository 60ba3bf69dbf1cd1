#pragma once

#include "xls/Lists.h"
#include "xls/XLSLinkTable.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// BIFF8 parsed-expression bytes back to formula text, and the shared
// formulas that cells point to.

enum TPtgTokenType { ptgOperator, ptgFunction, ptgUDF, ptgOperand };

struct TPtgToken {
  TPtgTokenType TokenType = ptgOperand;
  std::uint8_t Ptg = 0;
  std::string BinaryData;
  std::string Expression;
  int ArgsCount = 0;
  std::uint8_t IgnoreToken = 0;
};

using TPtgTokenProc = std::function<void(TPtgToken&)>;

struct TXLSSharedFormula {
  std::uint16_t SheetIndex = 0;
  std::uint16_t rwFirst = 0, rwLast = 0;
  std::uint8_t colFirst = 0, colLast = 0;
  std::string BinaryData;
};

class TXLSSharedFormulas {
public:
  // A whole SHRFMLA payload; the tokens start at offset 10.
  void AddSharedFormula(std::uint16_t sheetIndex, const std::string& payload);
  std::string GetSharedFormulaData(std::uint16_t sheetIndex, int row, int column) const;
  int Count() const { return static_cast<int>(FItems.size()); }

private:
  std::vector<TXLSSharedFormula> FItems;
};

class TPtgParser {
public:
  explicit TPtgParser(TXLSLinkTable* linkTable) : FLinkTable(linkTable) {}
  ~TPtgParser() { Clear(); }
  void Clear();
  // 0 when printed (see Expression), -1 when the bytes cannot be printed
  // (unknown token, unknown function, missing operands). Bit 3 of options:
  // the cell uses the shared formula that covers it.
  int Parse(std::uint16_t sheetIndex, std::uint16_t row, std::uint8_t column, std::uint16_t options,
            const std::string& binaryData);
  const std::string& Expression() const { return FExpression; }
  const std::string& DebugInfo() const { return FDebugInfo; }
  TXLSSharedFormulas& SharedFormulas() { return FSharedFormulas; }

  TPtgTokenProc OnParsePtgToken;
  TPtgTokenProc OnFreePtgToken;

private:
  bool readToken(std::size_t at, TPtgToken& t);
  std::string cellText(unsigned row, unsigned col, unsigned flags, bool relative) const;
  std::string linkText(TXLSLinkType type, unsigned sheetLink, unsigned nameIndex) const;
  bool evaluate();

  int FError = 0;
  std::string FBinaryData;
  std::uint16_t FBaseRow = 0;
  std::uint8_t FBaseColumn = 0;
  std::string FExpression;
  std::string FDebugInfo;
  std::vector<TPtgToken> FTokensList;
  TXLSSharedFormulas FSharedFormulas;
  TXLSLinkTable* FLinkTable;
};
