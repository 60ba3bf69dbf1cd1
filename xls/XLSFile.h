#pragma once

// The one entry point of the spreadsheet library: an in-memory workbook that
// is opened from and saved as an Excel 97-2003 file (BIFF8 records in a
// compound document, optionally RC4-encrypted).

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "xls/XLSStrUtil.h"
#include "xls/XLSWorkbook.h"

// Progress of a read or a save, a fraction from 0 to 1.
using TProgressEvent = std::function<void(double ProgressRate)>;

// What the reader takes from a file.
struct TReaderOptions {
  bool ReadEmptyCells = true;
  bool ReadRowFormats = true;
  bool ReadColumnFormats = true;
  bool ReadFormulas = true;
  bool RaiseErrorOnReadUnknownFormula = false;
  bool ReadDrawings = true;
};

class TXLSFile {
public:
  // An empty workbook with one sheet "Sheet1"; code page and list separator
  // from the user's locale.
  TXLSFile();
  ~TXLSFile();
  TXLSFile(const TXLSFile&) = delete;
  TXLSFile& operator=(const TXLSFile&) = delete;

  // File names are in the file system's encoding (UTF-8); passwords are the
  // characters the user typed. An empty password means none.
  void OpenFile(const std::string& fileName);
  void OpenProtectedFile(const std::string& fileName, const WideString& password);
  // A null stream reads nothing and changes nothing.
  void OpenStream(std::istream* stream);
  void OpenProtectedStream(std::istream* stream, const WideString& password);

  // A failed save leaves an existing file of that name as it was.
  void SaveAs(const std::string& fileName);
  void SaveAsProtected(const std::string& fileName, const WideString& password);
  void SaveToStream(std::ostream& stream);
  void SaveToStreamProtected(std::ostream& stream, const WideString& password);

  // Clears the workbook: no sheets, empty tables.
  void Clear();

  TWorkbook& Workbook() { return *FWorkbook; }
  bool DataFromFile() const { return FDataFromFile; }
  TReaderOptions& ReaderOptions() { return FReaderOptions; }
  const TReaderOptions& ReaderOptions() const { return FReaderOptions; }

  TProgressEvent OnProgress;

  // What the last open skipped or could not take from the file, as short
  // English texts (one per kind and sheet); cleared at each open.
  const std::vector<std::string>& ReadNotes() const { return FReadNotes; }

  int CodePage() const { return FCodePage; }
  void SetCodePage(int codePage);
  char ListSeparator() const { return FListSeparator; }
  void SetListSeparator(char separator);

private:
  friend class TXLSReader;
  std::unique_ptr<TWorkbook> FWorkbook;
  std::vector<std::string> FReadNotes;
  TReaderOptions FReaderOptions;
  bool FDataFromFile = false;
  int FCodePage = 0;
  char FListSeparator = ',';
};
