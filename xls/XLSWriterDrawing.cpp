/*
 * Turns the pictures and cell comments of a workbook into shapes in one TMSOData, with pixel
 * positions converted to cell anchors. BuildDrawingData makes the passes over the sheets and hands
 * the result to its caller. Both passes get their corners from rowAnchor and columnAnchor, which
 * share one walk over row or column sizes, so the anchors reflect the sizes at the time of the
 * save.
 */
#include "xls/XLSWriterDrawing.h"

#include "xls/XLSCellComment.h"
#include "xls/XLSContext.h"
#include "xls/XLSImage.h"
#include "xls/XLSMsoDraw.h"
#include "xls/XLSRichString.h"
#include "xls/XLSWorkbook.h"

#include <algorithm>

namespace zxls::writer {

namespace {

struct TAnchorPoint {
  int Index = 0;
  int Addition = 0;
};

// The row (or column) in which offsetPx pixels from the start of `start` fall,
// and the offset inside it in 1/unit of its visible size. The walk stops at
// the last row (column), with the whole size as the offset.
template <class SizeOf>
TAnchorPoint walk(int start, int offsetPx, int last, int unit, SizeOf sizeOf) {
  // Example: start 2, offset 50 and sizes of 20 pixels leave 30, then 10, so the result is index 4
  // with 10 * 256 / 20 = 128 for rows.
  int index = std::clamp(start, 0, last);
  int offset = std::max(offsetPx, 0);
  int size = sizeOf(index);
  // An offset equal to the size moves on to the start of the next index, and indexes of size zero
  // are passed over.
  while (offset >= size && index < last) {
    offset -= size;
    size = sizeOf(++index);
  }
  if (offset > size)
    offset = size;
  // The product is taken in 64 bits so that a large offset cannot overflow, and a size of zero
  // yields 0 instead of a division by zero.
  return {index, size > 0 ? static_cast<int>(static_cast<long long>(offset) * unit / size) : 0};
}

// Rows without a stored entry count with the default height.
TAnchorPoint rowAnchor(TSheet& sheet, int startRow, int offsetPx) {
  const int defaultPx = Context().Sizes.DefaultRowHeightPx;
  return walk(startRow, offsetPx, 65535, 256, [&](int r) {
    const TRow* row = sheet.Rows().StoredRow(r);
    return row ? row->VisibleHeightPx() : defaultPx;
  });
}

TAnchorPoint columnAnchor(TSheet& sheet, int startColumn, int offsetPx) {
  const int defaultPx = Context().Sizes.DefaultColumnWidthPx;
  return walk(startColumn, offsetPx, 255, 1024, [&](int c) {
    const TColumn* column = sheet.Columns().StoredColumn(c);
    return column ? column->VisibleWidthPx() : defaultPx;
  });
}

TMSOClientAnchor anchorOf(TAnchorPoint left, TAnchorPoint top, TAnchorPoint right, TAnchorPoint bottom) {
  TMSOClientAnchor a;
  a.ColumnFrom = left.Index;
  a.ColumnFromAddition = left.Addition;
  a.RowFrom = top.Index;
  a.RowFromAddition = top.Addition;
  a.ColumnTo = right.Index;
  a.ColumnToAddition = right.Addition;
  a.RowTo = bottom.Index;
  a.RowToAddition = bottom.Addition;
  return a;
}

void addPictures(TMSOData& data, TSheet& sheet) {
  TXLSImages& images = sheet.Images();
  for (int i = 0; i < images.Count(); ++i) {
    TXLSImage& image = images.Item(i);
    // A picture held in memory is passed as bytes with an empty name; otherwise the name is passed
    // with empty bytes.
    const std::string* held = image.ImageData();
    int blipId = 0, widthPx = 0, heightPx = 0;
    data.AddBLIPData(held ? WideString() : Utf8ToWide(image.FileName()), held ? *held : std::string(), blipId,
                     widthPx, heightPx);
    const TAnchorPoint left = columnAnchor(sheet, image.LeftColumn(), image.LeftColumnOffsetPx());
    const TAnchorPoint top = rowAnchor(sheet, image.TopRow(), image.TopRowOffsetPx());
    TAnchorPoint right, bottom;
    // With no bottom right cell, the size decides: a positive stretch value wins over the
    // picture's own size, separately for height and width.
    if (image.BottomRow() == -1 && image.RightColumn() == -1) {
      const int h = image.StretchToHeightPx() > 0 ? image.StretchToHeightPx() : heightPx;
      const int w = image.StretchToWidthPx() > 0 ? image.StretchToWidthPx() : widthPx;
      bottom = rowAnchor(sheet, image.TopRow(), image.TopRowOffsetPx() + h);
      right = columnAnchor(sheet, image.LeftColumn(), image.LeftColumnOffsetPx() + w);
    } else {
      // The bottom right cell is included, so the anchor ends at the start of the next one:
      // BottomRow 9 gives row 10, offset 0.
      bottom = {std::min(image.BottomRow() + 1, 65535), 0};
      right = {std::min(image.RightColumn() + 1, 255), 0};
    }
    data.AddShapeImage(sheet.Index(), blipId, anchorOf(left, top, right, bottom));
  }
}

void addComments(TMSOData& data, TSheet& sheet) {
  TCellComments& comments = sheet.CellComments();
  TVirtualFontTable& fonts = sheet.Workbook()->FontTable();
  for (int i = 0; i < comments.Count(); ++i) {
    const TCellComment& c = comments.Item(i);
    const int r = c.Row(), col = c.Column();
    // The box starts one row above the cell, but ten above near the sheet's end: row 5 gives 4,
    // row 65530 gives 65520.
    const int boxRow = r == 0 ? 0 : (r >= 65527 ? r - 10 : r - 1);
    const int boxColumn = col > 250 ? col - 6 : col + 1;
    const TMSOClientAnchor anchor =
        anchorOf(columnAnchor(sheet, boxColumn, 15), rowAnchor(sheet, boxRow, 10),
                 columnAnchor(sheet, boxColumn, 15 + c.WidthPx()), rowAnchor(sheet, boxRow, 10 + c.HeightPx()));
    // The runs must end with an 8-byte entry holding the text length, low byte first, then six
    // zeros: 300 characters give 2C 01. It is added only if not already there, and empty text has
    // no runs.
    std::string runs;
    if (!c.Text().empty()) {
      runs = DescriptorToTextRuns(c.RichFormat(), 0, fonts);
      std::string closing(8, '\0');
      closing[0] = static_cast<char>(c.Text().size() & 0xFF);
      closing[1] = static_cast<char>((c.Text().size() >> 8) & 0xFF);
      if (runs.size() < 8 || runs.compare(runs.size() - 8, 8, closing) != 0)
        runs += closing;
    }
    data.AddShapeComment(sheet.Index(), r, col, c.Text(), c.Author(), runs, anchor);
  }
}

} // namespace

std::unique_ptr<TMSOData> BuildDrawingData(TWorkbook& workbook) {
  TSheets& sheets = workbook.Sheets();
  bool any = false;
  for (int i = 0; i < sheets.Count() && !any; ++i)
    any = sheets.Item(i).Images().Count() > 0 || sheets.Item(i).CellComments().Count() > 0;
  if (!any)
    return nullptr;
  auto data = std::make_unique<TMSOData>();
  for (int i = 0; i < sheets.Count(); ++i)
    addPictures(*data, sheets.Item(i));
  for (int i = 0; i < sheets.Count(); ++i)
    addComments(*data, sheets.Item(i));
  // Runs after the last shape has been added, since it prepares the complete set.
  data->PrepareWriteMSOData();
  return data;
}

} // namespace zxls::writer
