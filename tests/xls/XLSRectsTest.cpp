/*
 * Checks the parsing and printing of cell and range references, and the rectangle lists that hold
 * ranges while rows, columns or blocks move. Coordinates are zero-based, and a rectangle is
 * written as first row, last row, first column, last column and flags. The flags record which
 * parts carried a dollar sign; parsing a single range keeps them, while most list operations here
 * work with flags of 0.
 */
#include "XlsTestUtil.h"

#include "xls/XLSError.h"
#include "xls/XLSRects.h"

namespace {

class RectsTest : public xlstest::ContextTest {};

TEST_F(RectsTest, ParseCellRefTable) {
  struct Case {
    const char* text;
    bool ok;
    // In flags, 1 marks an absolute column and 2 an absolute row, so $b3 gives 1, B$3 gives 2 and
    // $B$3 gives 3. The largest accepted cell is IV65536, at row 65535 and column 255.
    int row, column, flags;
  } cases[] = {
      {"$B$3", true, 2, 1, 3},  {"b3", true, 2, 1, 0},     {"B$3", true, 2, 1, 2},   {"$b3", true, 2, 1, 1},
      {"A1", true, 0, 0, 0},    {"IV65536", true, 65535, 255, 0},                    {"B", false, 0, 0, 0},
      {"3", false, 0, 0, 0},    {"", false, 0, 0, 0},      {"A0", false, 0, 0, 0},   {"A65537", false, 0, 0, 0},
      {"IW1", false, 0, 0, 0},  {"A-1", false, 0, 0, 0},   {"A1B", false, 0, 0, 0},  {"$$A1", false, 0, 0, 0},
      {"A 1", false, 0, 0, 0},  {"ZZZZZZZZZZ1", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    TCellCoord cc;
    ASSERT_EQ(ParseCellRef(c.text, cc), c.ok) << c.text;
    if (!c.ok)
      continue;
    EXPECT_EQ(cc.Row, c.row) << c.text;
    EXPECT_EQ(cc.Column, c.column) << c.text;
    EXPECT_EQ(cc.RelativeFlags, c.flags) << c.text;
  }
  EXPECT_EQ(CellRefToCoord("c7").Row, 6);
  try {
    CellRefToCoord("7C");
    ADD_FAILURE();
  } catch (const EXLSError& e) {
    EXPECT_EQ(e.ErrorCode(), EXLS_BADROWCOL);
  }
}

TEST_F(RectsTest, ParseRangeRefTable) {
  struct Case {
    const char* text;
    bool ok;
    // A range has the first corner's flags in bits 1 and 2 and the second corner's in 4 and 8:
    // A1:$C$5 gives 12. A single cell counts for both corners, so $A$1 gives 15.
    TRangeRect r;
  } cases[] = {
      {"A1:$C$5", true, {0, 4, 0, 2, 12}},
      {"C5:A1", true, {4, 0, 2, 0, 0}}, // corners are not reordered
      {"$A$1", true, {0, 0, 0, 0, 15}},
      {"B2:B2", true, {1, 1, 1, 1, 0}},
      {"A1:", false, {}},
      {":A1", false, {}},
      {"A1:B2:C3", false, {}},
  };
  for (const auto& c : cases) {
    TRangeRect r;
    ASSERT_EQ(ParseRangeRef(c.text, r), c.ok) << c.text;
    if (c.ok)
      EXPECT_EQ(r, c.r) << c.text;
  }
}

TEST_F(RectsTest, ParseRangeListUsesTheListSeparator) {
  SetXLSListSeparator(';');
  std::unique_ptr<TRangeRects> rects;
  ASSERT_TRUE(ParseRangeList("a1:$B$2;D4", rects));
  ASSERT_EQ(rects->RectsCount(), 2);
  // The dollar signs of $B$2 are dropped in a list: parsed alone, this range would carry the flags
  // 12.
  EXPECT_EQ(rects->GetRect(0), (TRangeRect{0, 1, 0, 1, 0}));
  EXPECT_EQ(rects->GetRect(1), (TRangeRect{3, 3, 3, 3, 0}));
  // An empty item is refused wherever it stands, and a comma does not separate items while the
  // semicolon is set.
  for (const char* bad : {"", "A1;;B2", "A1;", "A1,B2"})
    EXPECT_FALSE(ParseRangeList(bad, rects)) << bad;
  EXPECT_THROW(RangeListToRects("A1;;B2"), EXLSError);
  SetXLSListSeparator(',');
  EXPECT_EQ(RangeListToRects("A1,B2")->RectsCount(), 2);
}

TEST_F(RectsTest, TextForms) {
  struct Case {
    TRangeRect r;
    // A first row greater than the last stands for whole columns, giving A:C, and a first column
    // greater than the last stands for whole rows, giving 1:3.
    const char* text;
  } cases[] = {
      {{0, 0, 0, 0, 0}, "A1:A1"},     {{0, 0, 0, 0, 15}, "$A$1:$A$1"}, {{1, 9, 2, 27, 5}, "$C2:$AB10"},
      {{5, 0, 0, 2, 0}, "A:C"},       {{0, 2, 5, 0, 0}, "1:3"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RangeRectToText(c.r), c.text);
  struct Col {
    int index;
    // Letters count in base 26 without a zero digit: IV is 9 * 26 + 22 - 1 = 255, and AAA follows
    // ZZ at 702.
    const char* letters;
  } cols[] = {{0, "A"}, {25, "Z"}, {26, "AA"}, {255, "IV"}, {701, "ZZ"}, {702, "AAA"}};
  for (const auto& c : cols) {
    EXPECT_EQ(ColumnIndexToLetters(c.index), c.letters);
    int back = -1;
    EXPECT_TRUE(ColumnLettersToIndex(c.letters, back));
    EXPECT_EQ(back, c.index);
  }
  int i = 0;
  EXPECT_TRUE(ColumnLettersToIndex("iw", i));
  EXPECT_EQ(i, 256); // not refused here; the cell parser refuses it
  EXPECT_FALSE(ColumnLettersToIndex("", i));
  EXPECT_FALSE(ColumnLettersToIndex("A1", i));
}

TEST_F(RectsTest, ContainmentAndAreas) {
  const TRangeRect r{2, 5, 1, 3, 0};
  EXPECT_TRUE(IsCellInRect(2, 1, r));
  EXPECT_TRUE(IsCellInRect(5, 3, r));
  EXPECT_FALSE(IsCellInRect(6, 3, r));
  EXPECT_FALSE(IsCellInRect(3, 0, r));
  EXPECT_TRUE(IsRectInArea(r, 2, 5, 1, 3));
  EXPECT_FALSE(IsRectInArea(r, 3, 10, 0, 10));
  TRangeRects rects;
  rects.AddRect(0, 10, 0, 10);
  rects.AddRect(5, 6, 5, 6);
  rects.AddRect(20, 30, 0, 0);
  TRangeRect found;
  ASSERT_TRUE(rects.FindRectContainingCellCoord(5, 5, found));
  // Cell (5, 5) lies in both of the first two rectangles, and the one added later is returned.
  EXPECT_EQ(found, (TRangeRect{5, 6, 5, 6, 0}));
  EXPECT_FALSE(rects.FindRectContainingCellCoord(15, 0, found));
}

// Copies the list into a vector so that one comparison covers count, order, coordinates and flags.
std::vector<TRangeRect> All(const TRangeRects& r) {
  std::vector<TRangeRect> v;
  for (int i = 0; i < r.RectsCount(); ++i)
    v.push_back(r.GetRect(i));
  return v;
}

TEST_F(RectsTest, ShiftRowsFollowsMovedRows) {
  TRangeRects rects;
  // rows: 5..6 moved, 11..20 trimmed, 7..8 and 8..10 dropped, 30..40 unchanged
  rects.AddRect(5, 6, 0, 1);
  rects.AddRect(11, 20, 0, 1);
  rects.AddRect(7, 8, 0, 1);
  rects.AddRect(8, 10, 0, 1);
  rects.AddRect(30, 40, 0, 1);
  // Rows 5 to 6 land on 10 to 11. What lay on rows 7 to 11, passed over or landed on, is lost, so
  // 11 to 20 keeps only 12 to 20.
  ShiftRectRows(rects, 5, 6, 10);
  const std::vector<TRangeRect> expected = {{10, 11, 0, 1, 0}, {12, 20, 0, 1, 0}, {30, 40, 0, 1, 0}};
  EXPECT_EQ(All(rects), expected);
}

TEST_F(RectsTest, ShiftColumnsAndBounds) {
  TRangeRects rects;
  rects.AddRect(0, 0, 250, 255);
  rects.AddRect(0, 0, 2, 3);
  // Columns 250 to 255 would become 253 to 258, and the end is cut back to 255.
  ShiftRectColumns(rects, 250, 255, 253); // moved past the last column: clamped
  ShiftRectColumns(rects, 2, 3, 0);       // moved left onto column 0
  const std::vector<TRangeRect> expected = {{0, 0, 253, 255, 0}, {0, 0, 0, 1, 0}};
  EXPECT_EQ(All(rects), expected);
  TRangeRects up;
  up.AddRect(2, 4, 0, 0);
  ShiftRectRows(up, 2, 4, 0);
  EXPECT_EQ(All(up), (std::vector<TRangeRect>{{0, 2, 0, 0, 0}}));
}

TEST_F(RectsTest, InternalShiftMovesOrCopies) {
  TRangeRects rects;
  rects.AddRect(1, 2, 1, 2);     // inside the area
  rects.AddRect(0, 9, 0, 9);     // not wholly inside
  rects.AddRect(3, 3, 254, 255); // inside, its first column shifted past the last one
  TRangeRects copy;
  copy.AddRangeRects(rects);
  // The area is rows 0 to 5 and columns 1 to 255, and its top left corner goes to row 10, column
  // 3. Rows therefore grow by 10 and columns by 2. The third rectangle would start at column 256,
  // so it is dropped.
  rects.InternalShift(0, 5, 1, 255, 10, 3, true);
  const std::vector<TRangeRect> moved = {{11, 12, 3, 4, 0}, {0, 9, 0, 9, 0}};
  EXPECT_EQ(All(rects), moved);
  copy.InternalShift(0, 5, 1, 255, 10, 3, false);
  // Copying keeps the three originals and appends one shifted rectangle, as the third has no valid
  // place to go.
  ASSERT_EQ(copy.RectsCount(), 4);
  EXPECT_EQ(copy.GetRect(3), (TRangeRect{11, 12, 3, 4, 0}));
}

TEST_F(RectsTest, ListsKeepOrEraseFlags) {
  TRangeRects a;
  a.AddRectRec(TRangeRect{1, 2, 3, 4, 15});
  a.AddRect(5, 6, 7, 8);
  // SetRect replaces the coordinates but leaves the flags given by AddRectRec.
  a.SetRect(0, 9, 9, 9, 9);
  EXPECT_EQ(a.GetRect(0).RelativeFlags, 15);
  // Deleting at an index outside the list does nothing here, whereas Remove on TCellCoords throws.
  a.DeleteRect(5);
  a.DeleteRect(-1);
  EXPECT_EQ(a.RectsCount(), 2);
  // A list added to itself must double once: the items being appended must not be picked up again.
  a.AddRangeRects(a);
  EXPECT_EQ(a.RectsCount(), 4);
  a.DeleteRect(0);
  EXPECT_EQ(a.GetRect(0), (TRangeRect{5, 6, 7, 8, 0}));
  EXPECT_THROW(a.GetRect(3), std::out_of_range);

  TCellCoords c;
  c.Add(1, 2);
  c.Add(3, 4);
  c.AddCellCoords(c);
  EXPECT_EQ(c.ItemsCount(), 4);
  c.Remove(0);
  EXPECT_EQ(c.GetItem(0), (TCellCoord{3, 4, 0}));
  EXPECT_THROW(c.Remove(9), std::out_of_range);
}

} // namespace
