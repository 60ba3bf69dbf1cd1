#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A cell: 16-bit row and 8-bit column, both from 0. RelativeFlags bit 0 marks
// a "$" column, bit 1 a "$" row (a set bit is absolute).
struct TCellCoord {
  std::uint16_t Row = 0;
  std::uint8_t Column = 0;
  std::uint8_t RelativeFlags = 0;
  bool operator==(const TCellCoord&) const = default;
};

// Bits of RelativeFlags: 0 first column, 1 first row, 2 last column, 3 last
// row. RowTo below RowFrom stands for whole columns, ColumnTo below
// ColumnFrom for whole rows (in the text form).
struct TRangeRect {
  std::uint16_t RowFrom = 0;
  std::uint16_t RowTo = 0;
  std::uint8_t ColumnFrom = 0;
  std::uint8_t ColumnTo = 0;
  std::uint8_t RelativeFlags = 0;
  bool operator==(const TRangeRect&) const = default;
};

class TCellCoords {
public:
  void Add(std::uint16_t row, std::uint8_t column);
  void Remove(int ind);
  const TCellCoord& GetItem(int ind) const;
  int ItemsCount() const { return static_cast<int>(FItems.size()); }
  void AddCellCoords(const TCellCoords& other);

private:
  std::vector<TCellCoord> FItems;
};

class TRangeRects {
public:
  void AddRect(std::uint16_t rowFrom, std::uint16_t rowTo, std::uint8_t columnFrom, std::uint8_t columnTo);
  void AddRectRec(const TRangeRect& rect) { FRects.push_back(rect); }
  void AddRangeRects(const TRangeRects& other);
  const TRangeRect& GetRect(int ind) const;
  int RectsCount() const { return static_cast<int>(FRects.size()); }
  void SetRect(int ind, std::uint16_t rowFrom, std::uint16_t rowTo, std::uint8_t columnFrom, std::uint8_t columnTo);
  // An index outside the list is ignored.
  void DeleteRect(int ind);
  // The last rectangle in list order that contains the cell.
  bool FindRectContainingCellCoord(int row, int column, TRangeRect& rect) const;
  // Moves (or copies, when moveCells is false) the rectangles lying wholly in
  // the area so that its top-left corner goes to the destination.
  void InternalShift(int topRow, int bottomRow, int leftColumn, int rightColumn, int destTopRow,
                     int destLeftColumn, bool moveCells);

private:
  std::vector<TRangeRect> FRects;
};

// Letters A..Z in bijective base 26: A is 0, IV 255. Upper-cases first.
// Values above 255 are returned as they are; more than six letters fail.
bool ColumnLettersToIndex(const std::string& letters, int& index);
std::string ColumnIndexToLetters(int index);
std::string RangeRectToText(const TRangeRect& r);
// A1 references: column letters then a row number 1..65536, each optionally
// after "$"; columns past IV and other row numbers fail.
bool ParseCellRef(const std::string& text, TCellCoord& coord);
TCellCoord CellRefToCoord(const std::string& text); // EXLSError EXLS_BADROWCOL
bool ParseRangeRef(const std::string& text, TRangeRect& rect);
// Ranges cut at the library's list separator; their "$" marks are dropped.
bool ParseRangeList(const std::string& text, std::unique_ptr<TRangeRects>& rects);
std::unique_ptr<TRangeRects> RangeListToRects(const std::string& text); // EXLS_BADROWCOL
bool IsCellInRect(int row, int column, const TRangeRect& rect);
bool IsRectInArea(const TRangeRect& rect, int topRow, int bottomRow, int leftColumn, int rightColumn);
// Rows first..last move to start at dest; rectangles follow, shrink or go.
void ShiftRectRows(TRangeRects& rects, int first, int last, int dest);
void ShiftRectColumns(TRangeRects& rects, int first, int last, int dest);
