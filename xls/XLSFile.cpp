/*
 * Ties one in-memory workbook to a reader or writer built afresh for each open or save. Calls
 * without a password pass an empty one to the protected variants, so the work is written once. An
 * open first drops the from-file flag and the old notes, and sets the flag again only after the
 * reader returns, so an exception leaves it false.
 */
#include "XLSFile.h"

#include "XLSContext.h"
#include "XLSReader.h"
#include "XLSWriter.h"

TXLSFile::TXLSFile() : FWorkbook(std::make_unique<TWorkbook>(1)) {
  const auto& locale = zxls::Context().Locale;
  SetCodePage(locale.AnsiCodePage);
  // Only the first unit of the locale's separator counts. One outside ASCII, or an empty setting,
  // gives a comma, since the field is a single char.
  const char16_t sep = locale.ListSeparator.empty() ? u',' : locale.ListSeparator[0];
  SetListSeparator(sep < 0x80 ? static_cast<char>(sep) : ',');
}

TXLSFile::~TXLSFile() = default;

void TXLSFile::SetCodePage(int codePage) {
  FCodePage = codePage;
  SetXLSCodePage(codePage);
}

void TXLSFile::SetListSeparator(char separator) {
  FListSeparator = separator;
  SetXLSListSeparator(separator);
}

void TXLSFile::OpenFile(const std::string& fileName) { OpenProtectedFile(fileName, WideString()); }

void TXLSFile::OpenProtectedFile(const std::string& fileName, const WideString& password) {
  FDataFromFile = false;
  FReadNotes.clear();
  TXLSReader reader(*this);
  reader.OnProgress = OnProgress;
  reader.ReadFromFile(fileName, password, FReaderOptions);
  FDataFromFile = true;
}

void TXLSFile::OpenStream(std::istream* stream) { OpenProtectedStream(stream, WideString()); }

void TXLSFile::OpenProtectedStream(std::istream* stream, const WideString& password) {
  if (stream == nullptr)
    return;
  FDataFromFile = false;
  FReadNotes.clear();
  TXLSReader reader(*this);
  // The callback is copied here, so it must be set on the file object before the open or save
  // begins.
  reader.OnProgress = OnProgress;
  reader.ReadFromStream(stream, password, FReaderOptions);
  FDataFromFile = true;
}

void TXLSFile::SaveAs(const std::string& fileName) { SaveAsProtected(fileName, WideString()); }

void TXLSFile::SaveAsProtected(const std::string& fileName, const WideString& password) {
  TXLSWriter writer(*this);
  writer.OnProgress = OnProgress;
  // An empty password means none, so the plain call is chosen here.
  if (password.empty())
    writer.SaveAs(fileName);
  else
    writer.SaveAsProtected(fileName, password);
}

void TXLSFile::SaveToStream(std::ostream& stream) { SaveToStreamProtected(stream, WideString()); }

void TXLSFile::SaveToStreamProtected(std::ostream& stream, const WideString& password) {
  TXLSWriter writer(*this);
  writer.OnProgress = OnProgress;
  if (password.empty())
    writer.SaveToStream(stream);
  else
    writer.SaveToStreamProtected(stream, password);
}

void TXLSFile::Clear() {
  FWorkbook->Clear();
  FDataFromFile = false;
}
