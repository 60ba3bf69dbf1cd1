#include "XLSWriter.h"

#include <stdexcept>

struct TXLSWriter::Impl {};

TXLSWriter::TXLSWriter(TXLSFile& file) : FXLSFile(file), d(std::make_unique<Impl>()) {}
TXLSWriter::~TXLSWriter() = default;

void TXLSWriter::SaveAs(const std::string& fileName) { SaveAsProtected(fileName, WideString()); }

void TXLSWriter::SaveAsProtected(const std::string&, const WideString&) {
  throw std::runtime_error("Writing .xls files is not available yet");
}

void TXLSWriter::SaveToStream(std::ostream& stream) { SaveToStreamProtected(stream, WideString()); }

void TXLSWriter::SaveToStreamProtected(std::ostream&, const WideString&) {
  throw std::runtime_error("Writing .xls files is not available yet");
}
