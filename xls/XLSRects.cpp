/*
 * Keeps lists of cells and cell rectangles with zero-based rows and columns, moves them when sheet
 * cells move, and converts rectangles and references to and from A1 text. Parsing is layered: a
 * list is cut into ranges, a range into cell references, a reference into letters and digits. A
 * failure travels up as false until a throwing wrapper turns it into EXLS_BADROWCOL. Shifts are
 * computed in int, so a result off the sheet is noticed before it is narrowed to the stored 16-bit
 * row or 8-bit column.
 */
#include "xls/XLSRects.h"

#include "xls/Lists.h"
#include "xls/XLSContext.h"
#include "xls/XLSError.h"
#include "xls/XLSStrUtil.h"

#include <algorithm>

namespace {

// Highest indexes, inclusive. They equal the largest uint16_t and uint8_t, so a value checked
// against them survives the narrowing casts below.
constexpr int kMaxRow = 65535;
constexpr int kMaxColumn = 255;

// The sign is tested first because a negative index cast to size_t becomes a huge number. Callers
// subscript right after this call and rely on it not returning for a bad index.
void checkIndex(int ind, std::size_t count) {
  if (ind < 0 || static_cast<std::size_t>(ind) >= count)
    XLSListIndexError(ind);
}

// One axis of a rectangle list: rows or columns.
struct Axis {
  int max;
  bool rows;
  int from(const TRangeRect& r) const { return rows ? r.RowFrom : r.ColumnFrom; }
  int to(const TRangeRect& r) const { return rows ? r.RowTo : r.ColumnTo; }
};

// Moves the band first..last to dest and adapts each rectangle on one axis; the other axis is
// kept. With rows 8..65535 going to 5, rows 3..10 become 3..7, rows 3..6 become 3..4, and rows
// 6..7 are deleted.
void shiftAxis(TRangeRects& rects, int first, int last, int dest, const Axis& axis) {
  const int delta = dest - first;
  const int lo = std::min(dest, first), hi = std::max(dest, first);
  // Runs backwards so that DeleteRect(i) moves only entries already handled.
  for (int i = rects.RectsCount() - 1; i >= 0; --i) {
    const TRangeRect r = rects.GetRect(i);
    int from = axis.from(r), to = axis.to(r);
    bool moved = false, dropped = false;
    // Each end inside the band travels on its own, so a rectangle with just one end there is
    // stretched or shortened. A start pushed below 0 is cut to the sheet edge, but one past the
    // maximum leaves nothing to keep.
    if (first <= from && from <= last) {
      from += delta;
      if (from < 0)
        from = 0;
      if (from > axis.max)
        dropped = true;
      moved = true;
    }
    // The mirror case: an end past the maximum is cut to the edge, and an end below 0 means the
    // whole rectangle has left the sheet.
    if (first <= to && to <= last) {
      to += delta;
      if (to < 0)
        dropped = true;
      if (to > axis.max)
        to = axis.max;
      moved = true;
    }
    // Neither end lies in the band, so the rectangle stays put and loses what the arriving band
    // covers. With dest 0, to becomes -1 and the rectangle is dropped.
    if (!moved) {
      if (from <= dest && dest <= to) {
        to = dest - 1;
        if (to < 0 || to > axis.max)
          dropped = true;
      }
      // The last index the band occupies after the move. A rectangle that begins inside the target
      // and reaches past it keeps the part from e + 1 on.
      const int e = dest + (last - first);
      if (from <= e && e <= to) {
        from = e + 1;
        if (from < 0 || from > axis.max)
          dropped = true;
      }
      // What lies wholly between the old and new start of the band goes, as rows 6..7 do when row
      // 8 moves up to 5.
      if (from >= lo && to <= hi)
        dropped = true;
    }
    // Trimming can leave to below from, which means nothing remains. Past this test both values
    // fit the casts.
    if (dropped || to < from) {
      rects.DeleteRect(i);
    } else if (axis.rows) {
      rects.SetRect(i, static_cast<std::uint16_t>(from), static_cast<std::uint16_t>(to), r.ColumnFrom, r.ColumnTo);
    } else {
      rects.SetRect(i, r.RowFrom, r.RowTo, static_cast<std::uint8_t>(from), static_cast<std::uint8_t>(to));
    }
  }
}

// The start of an area after a shift: below 0 clamps, past max fails.
bool shiftStart(int value, int delta, int max, int& out) {
  // For example, start 2 with delta -5 gives 0 and succeeds, while an end of 2 with the same delta
  // fails in shiftEnd.
  out = std::max(value + delta, 0);
  return out <= max;
}

// The end of an area after a shift: below 0 fails, past max clamps.
bool shiftEnd(int value, int delta, int max, int& out) {
  out = std::min(value + delta, max);
  return value + delta >= 0;
}

} // namespace

void TCellCoords::Add(std::uint16_t row, std::uint8_t column) { FItems.push_back(TCellCoord{row, column, 0}); }

void TCellCoords::Remove(int ind) {
  checkIndex(ind, FItems.size());
  FItems.erase(FItems.begin() + ind);
}

const TCellCoord& TCellCoords::GetItem(int ind) const {
  checkIndex(ind, FItems.size());
  return FItems[static_cast<std::size_t>(ind)];
}

// Goes through Add, so the copies get RelativeFlags 0 whatever the source held.
void TCellCoords::AddCellCoords(const TCellCoords& other) {
  const std::vector<TCellCoord> items = other.FItems; // other may be this list
  for (const auto& c : items)
    Add(c.Row, c.Column);
}

void TRangeRects::AddRect(std::uint16_t rowFrom, std::uint16_t rowTo, std::uint8_t columnFrom,
                          std::uint8_t columnTo) {
  FRects.push_back(TRangeRect{rowFrom, rowTo, columnFrom, columnTo, 0});
}

void TRangeRects::AddRangeRects(const TRangeRects& other) {
  // Copied first because inserting a vector's own range into itself is undefined, and other may be
  // this list. Unlike AddCellCoords, this keeps the flags.
  const std::vector<TRangeRect> rects = other.FRects;
  FRects.insert(FRects.end(), rects.begin(), rects.end());
}

// The reference goes stale once the list grows or shrinks; shiftAxis takes a copy for that reason.
const TRangeRect& TRangeRects::GetRect(int ind) const {
  checkIndex(ind, FRects.size());
  return FRects[static_cast<std::size_t>(ind)];
}

// Leaves RelativeFlags as they were, so a shifted rectangle keeps its "$" marks.
void TRangeRects::SetRect(int ind, std::uint16_t rowFrom, std::uint16_t rowTo, std::uint8_t columnFrom,
                          std::uint8_t columnTo) {
  checkIndex(ind, FRects.size());
  TRangeRect& r = FRects[static_cast<std::size_t>(ind)];
  r.RowFrom = rowFrom;
  r.RowTo = rowTo;
  r.ColumnFrom = columnFrom;
  r.ColumnTo = columnTo;
}

void TRangeRects::DeleteRect(int ind) {
  if (ind >= 0 && ind < RectsCount())
    FRects.erase(FRects.begin() + ind);
}

bool TRangeRects::FindRectContainingCellCoord(int row, int column, TRangeRect& rect) const {
  bool found = false;
  // No early exit: a later match overwrites an earlier one. Without a match rect stays untouched.
  for (const auto& r : FRects)
    if (IsCellInRect(row, column, r)) {
      rect = r;
      found = true;
    }
  return found;
}

void TRangeRects::InternalShift(int topRow, int bottomRow, int leftColumn, int rightColumn, int destTopRow,
                                int destLeftColumn, bool moveCells) {
  const int dr = destTopRow - topRow, dc = destLeftColumn - leftColumn;
  // Going backwards serves both modes: a deletion does not disturb lower indexes, and copies
  // appended at the end are not visited again.
  for (int i = RectsCount() - 1; i >= 0; --i) {
    const TRangeRect r = FRects[static_cast<std::size_t>(i)];
    if (!IsRectInArea(r, topRow, bottomRow, leftColumn, rightColumn))
      continue;
    int rf, rt, cf, ct;
    // The chain stops at the first failure and may leave later outputs unset, so rf, rt, cf and ct
    // are read only when ok is true.
    const bool ok = shiftStart(r.RowFrom, dr, kMaxRow, rf) && shiftEnd(r.RowTo, dr, kMaxRow, rt) &&
                    shiftStart(r.ColumnFrom, dc, kMaxColumn, cf) && shiftEnd(r.ColumnTo, dc, kMaxColumn, ct);
    if (moveCells) {
      if (ok)
        SetRect(i, static_cast<std::uint16_t>(rf), static_cast<std::uint16_t>(rt), static_cast<std::uint8_t>(cf),
                static_cast<std::uint8_t>(ct));
      else
        DeleteRect(i);
    } else if (ok) {
      // A copy starts with RelativeFlags 0. If the shifted place is off the sheet, no copy is made
      // and the source stays.
      AddRect(static_cast<std::uint16_t>(rf), static_cast<std::uint16_t>(rt), static_cast<std::uint8_t>(cf),
              static_cast<std::uint8_t>(ct));
    }
  }
}

bool ColumnLettersToIndex(const std::string& letters, int& index) {
  const std::string s = UpperCaseText(letters);
  // Six letters sum to at most 321272406, so neither sum nor weight can overflow an int.
  if (s.empty() || s.size() > 6)
    return false;
  int sum = 0, weight = 1;
  for (auto it = s.rbegin(); it != s.rend(); ++it) {
    if (*it < 'A' || *it > 'Z')
      return false;
    // Letters count from 1, not 0, so that A and AA differ. IV gives 22 + 9 * 26 = 256, hence
    // index 255.
    sum += weight * (*it - 'A' + 1);
    weight *= 26;
  }
  index = sum - 1;
  return true;
}

std::string ColumnIndexToLetters(int index) {
  std::string s;
  // The inverse of ColumnLettersToIndex: the n - 1 makes Z a digit of its own. For 255, n = 256
  // yields V, then n = 9 yields I, then n = 0 ends. A negative index gives an empty string.
  for (int n = index + 1; n > 0; n = (n - 1) / 26)
    s.insert(s.begin(), static_cast<char>('A' + (n - 1) % 26));
  return s;
}

std::string RangeRectToText(const TRangeRect& r) {
  // A reversed pair leaves out that half on both sides of the colon, giving "A:C" for whole
  // columns. A single cell is still written twice, as "A1:A1".
  const bool cols = r.ColumnTo >= r.ColumnFrom, rows = r.RowTo >= r.RowFrom;
  std::string s;
  if (cols)
    s += std::string(r.RelativeFlags & 1 ? "$" : "") + ColumnIndexToLetters(r.ColumnFrom);
  if (rows)
    s += std::string(r.RelativeFlags & 2 ? "$" : "") + std::to_string(r.RowFrom + 1);
  s += ':';
  if (cols)
    s += std::string(r.RelativeFlags & 4 ? "$" : "") + ColumnIndexToLetters(r.ColumnTo);
  if (rows)
    s += std::string(r.RelativeFlags & 8 ? "$" : "") + std::to_string(r.RowTo + 1);
  return s;
}

// Writes coord only on success. "$IV$12" gives row 11, column 255 and flags 3.
bool ParseCellRef(const std::string& text, TCellCoord& coord) {
  std::string s = UpperCaseText(text);
  std::uint8_t flags = 0;
  std::size_t p = 0;
  if (p < s.size() && s[p] == '$') {
    flags |= 1;
    ++p;
  }
  const std::size_t lettersFrom = p;
  while (p < s.size() && s[p] >= 'A' && s[p] <= 'Z')
    ++p;
  const std::string letters = s.substr(lettersFrom, p - lettersFrom);
  if (p < s.size() && s[p] == '$') {
    flags |= 2;
    ++p;
  }
  const std::string digits = s.substr(p);
  // The limit of five digits keeps std::stoi in range, and the character test rejects signs,
  // blanks and trailing text.
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const int row = std::stoi(digits);
  int column = 0;
  // Missing letters are caught here too, since ColumnLettersToIndex refuses an empty string.
  if (row < 1 || row > kMaxRow + 1 || !ColumnLettersToIndex(letters, column) || column > kMaxColumn)
    return false;
  coord.Row = static_cast<std::uint16_t>(row - 1);
  coord.Column = static_cast<std::uint8_t>(column);
  coord.RelativeFlags = flags;
  return true;
}

TCellCoord CellRefToCoord(const std::string& text) {
  TCellCoord c;
  if (!ParseCellRef(text, c))
    throw EXLSError(EXLS_BADROWCOL);
  return c;
}

bool ParseRangeRef(const std::string& text, TRangeRect& rect) {
  const std::size_t colon = text.find(':');
  TCellCoord a, b;
  if (colon == std::string::npos) {
    if (!ParseCellRef(text, a))
      return false;
    // A lone cell is a range with equal corners, its "$" marks included.
    b = a;
  } else if (!ParseCellRef(text.substr(0, colon), a) || !ParseCellRef(text.substr(colon + 1), b)) {
    return false;
  }
  rect.RowFrom = a.Row;
  rect.ColumnFrom = a.Column;
  rect.RowTo = b.Row;
  rect.ColumnTo = b.Column;
  // The second corner's two bits move up to bits 2 and 3: "$A$1:B$2" gives 2 * 4 + 3 = 11.
  rect.RelativeFlags = static_cast<std::uint8_t>(b.RelativeFlags * 4 + a.RelativeFlags);
  return true;
}

bool ParseRangeList(const std::string& text, std::unique_ptr<TRangeRects>& rects) {
  const char sep = GetXLSListSeparator();
  // The added separator lets the loop close the last range like the others. An empty text, or one
  // ending in a separator, therefore has an empty piece and fails.
  const std::string s = UpperCaseText(text) + sep;
  auto out = std::make_unique<TRangeRects>();
  std::size_t from = 0;
  for (std::size_t p = s.find(sep); p != std::string::npos; p = s.find(sep, from)) {
    TRangeRect r;
    if (!ParseRangeRef(s.substr(from, p - from), r))
      return false;
    out->AddRect(r.RowFrom, r.RowTo, r.ColumnFrom, r.ColumnTo);
    from = p + 1;
  }
  // Handed over only after all pieces parsed, so a failure leaves the caller's list as it was.
  rects = std::move(out);
  return true;
}

std::unique_ptr<TRangeRects> RangeListToRects(const std::string& text) {
  std::unique_ptr<TRangeRects> rects;
  if (!ParseRangeList(text, rects))
    throw EXLSError(EXLS_BADROWCOL);
  return rects;
}

bool IsCellInRect(int row, int column, const TRangeRect& rect) {
  return rect.RowFrom <= row && row <= rect.RowTo && rect.ColumnFrom <= column && column <= rect.ColumnTo;
}

// Tests both ends against both limits, so it does not depend on the rectangle's ends being in
// order.
bool IsRectInArea(const TRangeRect& rect, int topRow, int bottomRow, int leftColumn, int rightColumn) {
  return rect.RowFrom >= topRow && rect.RowFrom <= bottomRow && rect.RowTo >= topRow && rect.RowTo <= bottomRow &&
         rect.ColumnFrom >= leftColumn && rect.ColumnFrom <= rightColumn && rect.ColumnTo >= leftColumn &&
         rect.ColumnTo <= rightColumn;
}

void ShiftRectRows(TRangeRects& rects, int first, int last, int dest) {
  shiftAxis(rects, first, last, dest, Axis{kMaxRow, true});
}

void ShiftRectColumns(TRangeRects& rects, int first, int last, int dest) {
  shiftAxis(rects, first, last, dest, Axis{kMaxColumn, false});
}
