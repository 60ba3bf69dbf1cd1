/*
 * Turns a rectangle of sheet cells, both end rows and columns included, into delimited text. Save
 * opens the file and passes its stream to SaveToStream, which builds each row in one reused string
 * and writes it whole. Cells that are not stored become empty fields, so columns stay aligned.
 */
#include "XLSWriterTXT.h"

#include "XLSWorkbook.h"

#include <cerrno>
#include <fstream>
#include <system_error>

void TXLSWriterTXT::Save(const std::string& fileName, TTXTFileType fileType, const TRangeRect& rect) {
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  if (!out)
    throw std::system_error(errno, std::generic_category(), "Cannot create file \"" + fileName + "\"");
  SaveToStream(out, fileType, rect);
  // Closing writes out what is still buffered, so a failure that shows only now is caught by the
  // test below.
  out.close();
  if (!out)
    throw std::system_error(EIO, std::generic_category(), "Cannot write file \"" + fileName + "\"");
}

void TXLSWriterTXT::SaveToStream(std::ostream& stream, TTXTFileType fileType, const TRangeRect& rect) {
  TCells& cells = FSheet->Cells();
  std::string line;
  for (int r = rect.RowFrom; r <= rect.RowTo; ++r) {
    line.clear();
    for (int c = rect.ColumnFrom; c <= rect.ColumnTo; ++c) {
      if (c != rect.ColumnFrom)
        line += fileType == txtCSV ? ',' : '\t';
      const TCell* cell = cells.StoredCell(r, c);
      const std::string value = cell ? WideToAnsi(cell->ValueAsString()) : std::string();
      if (fileType != txtCSV) {
        line += value;
        continue;
      }
      line += '"';
      for (char ch : value) {
        if (ch == '"')
          line += '"';
        line += ch;
      }
      line += '"';
    }
    line += "\r\n";
    stream.write(line.data(), static_cast<std::streamsize>(line.size()));
  }
  stream.flush();
}
