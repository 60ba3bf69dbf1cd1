#pragma once

// Writes a facade's workbook as an Excel 97-2003 file. One writer serves one
// save.

#include <iosfwd>
#include <memory>
#include <string>

#include "xls/XLSFile.h"

class TXLSWriter {
public:
  explicit TXLSWriter(TXLSFile& file);
  ~TXLSWriter();
  TXLSWriter(const TXLSWriter&) = delete;
  TXLSWriter& operator=(const TXLSWriter&) = delete;

  // A workbook protected by a password is saved encrypted with the default
  // password, so that it opens without a prompt.
  void SaveAs(const std::string& fileName);
  void SaveAsProtected(const std::string& fileName, const WideString& password);
  void SaveToStream(std::ostream& stream);
  void SaveToStreamProtected(std::ostream& stream, const WideString& password);

  TProgressEvent OnProgress;

private:
  struct Impl;
  TXLSFile& FXLSFile;
  std::unique_ptr<Impl> d;
};
