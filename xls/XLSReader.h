#pragma once

// Reads the stream "Workbook" of an Excel 97-2003 compound document into a
// facade's workbook. One reader serves one read.

#include <iosfwd>
#include <memory>
#include <string>

#include "xls/XLSFile.h"

class TXLSReader {
public:
  explicit TXLSReader(TXLSFile& file);
  ~TXLSReader();
  TXLSReader(const TXLSReader&) = delete;
  TXLSReader& operator=(const TXLSReader&) = delete;

  void ReadFromFile(const std::string& fileName, const WideString& password, const TReaderOptions& options);
  // A null stream does nothing.
  void ReadFromStream(std::istream* stream, const WideString& password, const TReaderOptions& options);

  // 8 for a compound document with a stream "Workbook", else 0.
  static int GetFileVersion(const std::string& fileName);
  // 0: no password needed; 10: a password is needed; -1: an encryption we
  // cannot read.
  static int GetFileProtectionMethod(const std::string& fileName);

  TProgressEvent OnProgress;

private:
  struct Impl;
  TXLSFile& FXLSFile;
  std::unique_ptr<Impl> d;
};
