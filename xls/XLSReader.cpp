#include "XLSReader.h"

#include <stdexcept>

struct TXLSReader::Impl {};

TXLSReader::TXLSReader(TXLSFile& file) : FXLSFile(file), d(std::make_unique<Impl>()) {}
TXLSReader::~TXLSReader() = default;

void TXLSReader::ReadFromFile(const std::string&, const WideString&, const TReaderOptions&) {
  throw std::runtime_error("Reading .xls files is not available yet");
}

void TXLSReader::ReadFromStream(std::istream*, const WideString&, const TReaderOptions&) {
  throw std::runtime_error("Reading .xls files is not available yet");
}

int TXLSReader::GetFileVersion(const std::string&) { return 0; }
int TXLSReader::GetFileProtectionMethod(const std::string&) { return 0; }
