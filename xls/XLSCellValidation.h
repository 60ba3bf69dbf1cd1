#pragma once

#include "XLSRects.h"
#include "XLSStrUtil.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TXLSFormulaParser;
class TPtgParser;

enum TCellValidationType {
  cvtNone, cvtIsInteger, cvtIsNumber, cvtInList, cvtInExplicitList, cvtIsDate, cvtIsTime, cvtTextLength, cvtCustomFormula
};
enum TCellValidationErrorStyle { cveStop, cveWarning, cveInfo };
enum TCellValidationOperation { cvoNone, cvoBetween, cvoNotBetween, cvoEqual, cvoNotEqual, cvoGT, cvoLT, cvoGTE, cvoLTE };

// One data-validation rule of a sheet.
struct TCellValidation {
  TCellValidationType ValidationType = cvtNone;
  TCellValidationOperation ValidationOperation = cvoNone;
  TCellValidationErrorStyle ErrorStyle = cveStop;
  bool ShowInputMessage = true;
  bool ShowErrorMessage = true;
  bool AllowBlank = true;
  bool InCellDropdown = true;
  WideString InputTitle, InputMessage, ErrorTitle, ErrorMessage;
  AnsiString Expression1, Expression2;
  TRangeRects Rects;
};

struct TCellValidationTexts {
  WideString InputTitle, InputMessage, ErrorTitle, ErrorMessage;
};

class TCellValidations {
public:
  int Count() const { return static_cast<int>(FValidations.size()); }
  TCellValidation& GetItem(int index) const; // std::out_of_range outside the list
  void AddItem(std::unique_ptr<TCellValidation> v) { FValidations.push_back(std::move(v)); }
  // std::invalid_argument for the two list types (they have their own adders).
  TCellValidation& AddValidation(TCellValidationType type, TCellValidationOperation op, const AnsiString& expression1,
                                 const AnsiString& expression2, bool allowBlank, bool showInputMessage,
                                 bool showErrorMessage, TCellValidationErrorStyle errorStyle,
                                 const TCellValidationTexts& texts, int rowFrom, int rowTo, int columnFrom,
                                 int columnTo);
  TCellValidation& AddListValidation(const AnsiString& listAreaFormula, bool allowBlank, bool inCellDropdown,
                                     bool showInputMessage, bool showErrorMessage, TCellValidationErrorStyle errorStyle,
                                     const TCellValidationTexts& texts, int rowFrom, int rowTo, int columnFrom,
                                     int columnTo);
  TCellValidation& AddExplicitListValidation(const AnsiString& listValues, char listSeparator, bool allowBlank,
                                             bool inCellDropdown, bool showInputMessage, bool showErrorMessage,
                                             TCellValidationErrorStyle errorStyle, const TCellValidationTexts& texts,
                                             int rowFrom, int rowTo, int columnFrom, int columnTo);

private:
  std::vector<std::unique_ptr<TCellValidation>> FValidations;
};

// The payload of a DV record. EXLS_BADFORMULA when an expression does not compile.
std::string EncodeValidation(const TCellValidation& v, TXLSFormulaParser& compiler);
// Fills v from a DV payload; an expression that does not print is left empty,
// or raises EXLS_UNKNOWNFORMULA when raiseOnError is set. Data that ends too
// soon gives EXLS_NOTENOUGHBUFFER.
void DecodeValidation(const std::string& data, TCellValidation& v, TPtgParser& printer, std::uint16_t sheetIndex,
                      bool raiseOnError);
