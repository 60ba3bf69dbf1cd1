/*
 * Checks moving, copying, inserting, deleting and clearing of cells, rows and columns, together
 * with the comments, merged areas, named ranges and row or column settings that travel with them.
 * Expected results are either written out by hand or computed by simple map models. The random
 * tests apply each operation to a sheet and to a model, rebuild a map from what the sheet stores
 * and compare the two after every step. Coordinates are zero-based and ranges include both ends;
 * the sheet ends at row 65535 and column 255.
 */
#include "XlsTestUtil.h"

#include "xls/XLSWorkbook.h"

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <utility>

using xlstest::ContextTest;

namespace {

using Grid = std::map<std::pair<int, int>, std::int64_t>;

// The same operations on a plain map of positions, written the obvious way.
void modelMoveCopy(Grid& g, int top, int bottom, int left, int right, int dTop, int dLeft, bool move) {
  // An inverted range, or a destination equal to the source, leaves the grid as it is.
  if (right < left || bottom < top || (dTop == top && dLeft == left))
    return;
  // The source is collected in full before anything is written, so overlapping ranges still read
  // the old values. Moving rows 0-2 down by one puts row 0's value into row 1, while the old value
  // of row 1 still reaches row 2.
  Grid src;
  for (auto it = g.begin(); it != g.end();) {
    const auto [r, c] = it->first;
    if (r >= top && r <= bottom && c >= left && c <= right) {
      src[it->first] = it->second;
      // erase already returns the next position, so the increment below must be skipped.
      if (move) {
        it = g.erase(it);
        continue;
      }
    }
    ++it;
  }
  for (const auto& [pos, v] : src) {
    // Only occupied source positions are written, so an empty one leaves its destination alone.
    // Targets off the sheet are dropped, and since a move has erased its source by now, those
    // values are gone.
    const int d = dTop + pos.first - top, e = dLeft + pos.second - left;
    if (d >= 0 && d <= 65535 && e >= 0 && e <= 255)
      g[{d, e}] = v;
  }
}

void modelClear(Grid& g, int top, int bottom, int left, int right) {
  std::erase_if(g, [&](const auto& kv) {
    return kv.first.first >= top && kv.first.first <= bottom && kv.first.second >= left && kv.first.second <= right;
  });
}

class CellMovesTest : public ContextTest {
protected:
  TWorkbook wb{1};
  TSheet& sheet() { return wb.Sheets().Item(0); }
  TCells& cells() { return sheet().Cells(); }
  void put(int r, int c, std::int64_t v) { cells().Cell(r, c)->SetValue(v); }
  Grid grid() {
    Grid g;
    for (int i = 0; i < cells().Count(); ++i) {
      TCell* c = cells().StoredItem(i);
      // Cells without an integer are left out here, so callers compare numbers only.
      if (auto* v = std::get_if<std::int64_t>(&c->Value()))
        g[{c->Row(), c->Col()}] = *v;
    }
    return g;
  }
  void fill(Grid& model, const std::vector<std::pair<int, int>>& at) {
    std::int64_t v = 1;
    for (auto [r, c] : at) {
      put(r, c, v);
      model[{r, c}] = v++;
    }
  }
};

TEST_F(CellMovesTest, OverlappingMoveAndCopyInBothDirections) {
  struct Case {
    bool move;
    int top, bottom, dest;
    Grid expect;
  };
  // Column A starts as 1, 2, 3, 4 in each case. Copying rows 0-2 down would spread the 1 if done
  // from the top, and copying rows 1-3 up would spread the 4 if done from the bottom, so the cases
  // together need the right order in both directions.
  const Case cases[] = {
      {true, 0, 2, 1, {{{1, 0}, 1}, {{2, 0}, 2}, {{3, 0}, 3}}},            // A4 replaced, A1 empty
      {false, 0, 2, 1, {{{0, 0}, 1}, {{1, 0}, 1}, {{2, 0}, 2}, {{3, 0}, 3}}}, // A1 kept
      {false, 1, 3, 0, {{{0, 0}, 2}, {{1, 0}, 3}, {{2, 0}, 4}, {{3, 0}, 4}}}, // A4 kept
  };
  for (const Case& c : cases) {
    TWorkbook w{1};
    TCells& cs = w.Sheets().Item(0).Cells();
    for (int r = 0; r < 4; ++r)
      cs.Cell(r, 0)->SetValue(std::int64_t{r + 1});
    if (c.move)
      cs.MoveCellsRange(c.top, c.bottom, 0, 0, c.dest, 0);
    else
      cs.CopyCellsRange(c.top, c.bottom, 0, 0, c.dest, 0);
    Grid g;
    for (int i = 0; i < cs.Count(); ++i)
      g[{cs.StoredItem(i)->Row(), cs.StoredItem(i)->Col()}] = std::get<std::int64_t>(cs.StoredItem(i)->Value());
    EXPECT_EQ(g, c.expect) << c.move << c.top << c.dest;
  }
}

TEST_F(CellMovesTest, LastRowMovedOutIsDroppedCopiedOutDoesNothing) {
  put(65535, 3, 7);
  // Row 65536 is one past the end. The copy has nowhere to land and keeps its source; the move
  // below removes the source all the same.
  cells().CopyCellsRange(65535, 65535, 3, 3, 65536, 3);
  EXPECT_EQ(grid(), (Grid{{{65535, 3}, 7}}));
  cells().MoveCellsRange(65535, 65535, 3, 3, 65536, 3);
  EXPECT_TRUE(grid().empty());
}

TEST_F(CellMovesTest, RandomEditsMatchTheGridModel) {
  // The seed is fixed so that a failing round and step can be repeated.
  std::mt19937 rng(12);
  auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 20; ++round) {
    TWorkbook w{1};
    TSheet& sh = w.Sheets().Item(0);
    TCells& cs = sh.Cells();
    Grid model;
    std::int64_t v = 1;
    for (int i = 0; i < 40; ++i) {
      // About one cell in six goes to the far corner, where inserts and moves push it off the
      // sheet.
      const bool edge = rnd(0, 5) == 0;
      const int r = edge ? rnd(65530, 65535) : rnd(0, 12), c = edge ? rnd(250, 255) : rnd(0, 8);
      cs.Cell(r, c)->SetValue(v);
      // Each write uses a new number, so a cell that lands in the wrong place can be told from its
      // neighbours.
      model[{r, c}] = v++;
    }
    for (int step = 0; step < 8; ++step) {
      const int op = rnd(0, 7);
      const int a = rnd(0, 10), b = a + rnd(0, 4), l = rnd(0, 6), rr = l + rnd(0, 3);
      const int d = rnd(0, 12), e = rnd(0, 8);
      switch (op) {
      case 0: cs.MoveCellsRange(a, b, l, rr, d, e); modelMoveCopy(model, a, b, l, rr, d, e, true); break;
      case 1: cs.CopyCellsRange(a, b, l, rr, d, e); modelMoveCopy(model, a, b, l, rr, d, e, false); break;
      case 2:
        // Rows are inserted after row a, which itself stays. With a = 3 and b = 4 two rows are
        // inserted and row 4 goes to row 6.
        sh.Rows().InsertRows(a, b - a + 1);
        modelMoveCopy(model, a + 1, 65535, 0, 255, a + (b - a + 1) + 1, 0, true);
        break;
      case 3:
        sh.Rows().DeleteRows(a, b);
        // Clearing must come before the move, because an empty source position overwrites nothing.
        // With rows 2-4 deleted and row 5 empty, the old value of row 2 would otherwise survive.
        modelClear(model, a, b, 0, 255);
        modelMoveCopy(model, b + 1, 65535, 0, 255, a, 0, true);
        break;
      case 4:
        sh.Columns().InsertColumns(l, rr - l + 1);
        // The same rule for columns: with l = 1 and rr = 2, column 1 stays and column 2 goes to
        // column 4.
        modelMoveCopy(model, 0, 65535, l + 1, 255, 0, l + (rr - l + 1) + 1, true);
        break;
      case 5:
        sh.Columns().DeleteColumns(l, rr);
        modelClear(model, 0, 65535, l, rr);
        modelMoveCopy(model, 0, 65535, rr + 1, 255, 0, l, true);
        break;
      case 6: sh.Rows().CopyRows(a, b, d); modelMoveCopy(model, a, b, 0, 255, d, 0, false); break;
      default: sh.Columns().MoveColumns(l, rr, e); modelMoveCopy(model, 0, 65535, l, rr, 0, e, true); break;
      }
      Grid got;
      // std::get throws on a cell that holds no integer, so an empty cell left in storage fails
      // the test too.
      for (int i = 0; i < cs.Count(); ++i)
        got[{cs.StoredItem(i)->Row(), cs.StoredItem(i)->Col()}] = std::get<std::int64_t>(cs.StoredItem(i)->Value());
      ASSERT_EQ(got, model) << "round " << round << " step " << step << " op " << op;
    }
  }
}

// A fuller model: each position may hold a cell (with or without a number),
// a comment and membership of a merged area. A source position holding
// anything replaces its destination as a whole; a merged area stays merged
// while its positions fill a rectangle, and one spanning an insertion point
// grows by the inserted rows or columns.
struct Spot {
  // Whether the sheet stores a cell here. A merged position is a cell without a number, and a
  // position with only a comment has false.
  bool cell = false;
  std::int64_t value = 0; // 0: no number
  std::string note;
  // Positions with the same nonzero number form one merged area; 0 means not merged.
  int area = 0;
  // The area is left out because its number means nothing to the sheet. Merged areas are compared
  // separately, as rectangles.
  bool operator==(const Spot& o) const { return cell == o.cell && value == o.value && note == o.note; }
};
using Pos = std::pair<int, int>;
using Rects = std::vector<std::array<int, 4>>; // top, bottom, left, right

// Keeps merged areas as labels on positions instead of rectangles, so a move carries them along
// with no extra work. Each change ends with normalize, which drops the labels of areas that no
// longer fill a rectangle.
struct SheetModel {
  std::map<Pos, Spot> g;
  int nextArea = 1;

  // Must run after every change to the positions, since merged and insert rely on its result.
  void normalize() {
    std::map<int, std::vector<Pos>> areas;
    for (auto& [p, s] : g)
      if (s.area)
        areas[s.area].push_back(p);
    for (auto& [id, ps] : areas) {
      int t = 65536, b = -1, l = 256, r = -1;
      for (auto [row, col] : ps) {
        t = std::min(t, row), b = std::max(b, row), l = std::min(l, col), r = std::max(r, col);
      }
      // Positions are unique, so an area is a full rectangle exactly when it has as many of them
      // as its bounding box. A 4 by 2 area that loses one corner has 7 against 8 and is unmerged,
      // while one that loses a whole outer row keeps 6 of 6 and only shrinks.
      if (static_cast<long long>(ps.size()) != static_cast<long long>(b - t + 1) * (r - l + 1))
        for (auto p : ps)
          g[p].area = 0;
    }
  }
  // Gives the bounding box of each area, which equals the area itself only once normalize has run.
  // The result is sorted so that it doesn't depend on the order in which labels were given out.
  Rects merged() const {
    std::map<int, std::array<int, 4>> box;
    for (auto& [p, s] : g)
      if (s.area) {
        auto it = box.find(s.area);
        if (it == box.end())
          box[s.area] = {p.first, p.first, p.second, p.second};
        else
          it->second = {std::min(it->second[0], p.first), std::max(it->second[1], p.first),
                        std::min(it->second[2], p.second), std::max(it->second[3], p.second)};
      }
    Rects out;
    for (auto& [id, r] : box)
      out.push_back(r);
    std::sort(out.begin(), out.end());
    return out;
  }
  std::map<Pos, Spot> spots() const { return g; }

  void moveCopy(int top, int bottom, int left, int right, int dTop, int dLeft, bool move) {
    if (right < left || bottom < top || (dTop == top && dLeft == left))
      return;
    auto in = [&](Pos p) { return p.first >= top && p.first <= bottom && p.second >= left && p.second <= right; };
    // Counts the positions of each area, and how many of them lie in the source, before a move
    // erases any. A copy needs both to tell whole areas from partly covered ones.
    std::map<int, int> total, inside, copyId;
    for (auto& [p, s] : g)
      if (s.area) {
        ++total[s.area];
        if (in(p))
          ++inside[s.area];
      }
    std::map<Pos, Spot> src;
    for (auto it = g.begin(); it != g.end();) {
      if (in(it->first)) {
        src[it->first] = it->second;
        if (move) {
          it = g.erase(it);
          continue;
        }
      }
      ++it;
    }
    for (auto [p, s] : src) {
      const int d = dTop + p.first - top, e = dLeft + p.second - left;
      if (d < 0 || d > 65535 || e < 0 || e > 255)
        continue;
      // An area copied whole gets a new label, shared by all its copied positions; with the old
      // one, original and copy would count as a single area. A partly covered area is copied
      // unmerged. A move keeps the labels, and normalize then judges the moved and remaining
      // positions together.
      if (!move && s.area) {
        if (inside[s.area] == total[s.area]) {
          if (!copyId.count(s.area))
            copyId[s.area] = nextArea++;
          s.area = copyId[s.area];
        } else {
          s.area = 0;
        }
      }
      // Replaces the whole position, so a comment without a cell also removes the cell it lands
      // on.
      g[{d, e}] = s;
    }
    normalize();
  }
  void clear(int top, int bottom, int left, int right) {
    std::erase_if(g, [&](const auto& kv) {
      return kv.first.first >= top && kv.first.first <= bottom && kv.first.second >= left &&
             kv.first.second <= right;
    });
    // Clearing a whole edge of an area shrinks it; clearing anything else short of all of it
    // unmerges it.
    normalize();
  }
  void insert(int after, int count, bool rows) {
    // Nothing follows the last row or column, so an insertion after it changes nothing.
    if (count <= 0 || after + 1 > (rows ? 65535 : 255))
      return;
    std::vector<std::array<int, 4>> grow;
    // The areas that will grow are noted before the move, because the move tears them in two and
    // normalize then takes their labels away.
    for (auto r : merged()) {
      const int from = rows ? r[0] : r[2], to = rows ? r[1] : r[3];
      // An area grows only if the insertion point lies between two of its own rows or columns.
      // Rows 2-3 grow when inserting after row 2, but not after row 1 or row 3.
      if (from <= after && after < to)
        grow.push_back(r);
    }
    if (rows)
      moveCopy(after + 1, 65535, 0, 255, after + count + 1, 0, true);
    else
      moveCopy(0, 65535, after + 1, 255, 0, after + count + 1, true);
    for (auto r : grow) {
      if (rows)
        r[1] = std::min(r[1] + count, 65535);
      else
        r[3] = std::min(r[3] + count, 255);
      // The grown rectangle is labelled afresh, including the new positions in the gap, which
      // become cells without numbers. Three rows inserted after row 2 turn rows 2-3 into rows 2-6.
      const int id = nextArea++;
      for (int row = r[0]; row <= r[1]; ++row)
        for (int col = r[2]; col <= r[3]; ++col) {
          g[{row, col}].cell = true;
          g[{row, col}].area = id;
        }
    }
  }
};

TEST_F(CellMovesTest, RandomEditsKeepCommentsAndMergesWithTheirCells) {
  std::mt19937 rng(2026);
  auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 30; ++round) {
    TWorkbook w{1};
    TSheet& sh = w.Sheets().Item(0);
    TCells& cs = sh.Cells();
    TCellComments& notes = sh.CellComments();
    SheetModel m;
    auto spot = [&](bool edge) {
      return edge ? Pos{rnd(65531, 65535), rnd(251, 255)} : Pos{rnd(0, 12), rnd(0, 8)};
    };
    // Merged areas first, apart from each other.
    for (int i = 0; i < 4; ++i) {
      const bool edge = rnd(0, 4) == 0;
      const Pos p = spot(edge);
      // Areas are up to 3 by 3, are cut off at the sheet's edge and may be a single cell.
      const int b = std::min(p.first + rnd(0, 2), 65535), r = std::min(p.second + rnd(0, 2), 255);
      // A position can carry only one label, so an area that would overlap an earlier one is
      // skipped.
      bool free = true;
      for (int row = p.first; row <= b; ++row)
        for (int col = p.second; col <= r; ++col)
          free = free && !m.g.count({row, col});
      if (!free)
        continue;
      TRange* rg = sh.Ranges().Add();
      rg->AddRect(static_cast<std::uint16_t>(p.first), static_cast<std::uint16_t>(b),
                  static_cast<std::uint8_t>(p.second), static_cast<std::uint8_t>(r));
      rg->MergeCells();
      const int id = m.nextArea++;
      // Merging is expected to store every cell of the area, even those without a value.
      for (int row = p.first; row <= b; ++row)
        for (int col = p.second; col <= r; ++col)
          m.g[{row, col}] = Spot{true, 0, "", id};
    }
    // Starts at 1 because 0 stands for no number in the model.
    std::int64_t v = 1;
    for (int i = 0; i < 30; ++i) {
      const Pos p = spot(rnd(0, 5) == 0);
      cs.Cell(p.first, p.second)->SetValue(v);
      // Only the cell and value change, so a number written inside a merged area leaves it merged.
      m.g[p].cell = true;
      m.g[p].value = v++;
    }
    for (int i = 0; i < 15; ++i) {
      // Comments may fall on positions without a cell, which the model must keep as comment only.
      const Pos p = spot(rnd(0, 5) == 0);
      const std::string text = "n" + std::to_string(i);
      notes.Comment(p.first, p.second)->SetText(AnsiToWide(text));
      m.g[p].note = text;
    }
    for (int step = 0; step < 8; ++step) {
      const int op = rnd(0, 11);
      const int a = rnd(0, 10), b = a + rnd(0, 4), l = rnd(0, 6), rr = l + rnd(0, 3);
      const int d = rnd(0, 12), e = rnd(0, 8);
      switch (op) {
      case 0: cs.MoveCellsRange(a, b, l, rr, d, e); m.moveCopy(a, b, l, rr, d, e, true); break;
      case 1: cs.CopyCellsRange(a, b, l, rr, d, e); m.moveCopy(a, b, l, rr, d, e, false); break;
      case 2: sh.Rows().InsertRows(a, b - a + 1); m.insert(a, b - a + 1, true); break;
      case 3:
        sh.Rows().DeleteRows(a, b);
        // clear normalizes before the move closes the gap, so an area that loses rows from its
        // middle is unmerged, while one that loses rows at its edge shrinks. The sheet has to
        // agree.
        m.clear(a, b, 0, 255);
        m.moveCopy(b + 1, 65535, 0, 255, a, 0, true);
        break;
      case 4: sh.Columns().InsertColumns(l, rr - l + 1); m.insert(l, rr - l + 1, false); break;
      case 5:
        sh.Columns().DeleteColumns(l, rr);
        m.clear(0, 65535, l, rr);
        m.moveCopy(0, 65535, rr + 1, 255, 0, l, true);
        break;
      case 6: sh.Rows().CopyRows(a, b, d); m.moveCopy(a, b, 0, 255, d, 0, false); break;
      case 7: sh.Columns().MoveColumns(l, rr, e); m.moveCopy(0, 65535, l, rr, 0, e, true); break;
      case 8: sh.Rows().MoveRows(a, b, d); m.moveCopy(a, b, 0, 255, d, 0, true); break;
      case 9: sh.Columns().CopyColumns(l, rr, e); m.moveCopy(0, 65535, l, rr, 0, e, false); break;
      case 10: cs.ClearCellsRange(a, b, l, rr); m.clear(a, b, l, rr); break;
      default: { // the far corner, so that areas leave the sheet
        const bool move = rnd(0, 1) == 0;
        // The block of six rows and six columns lands up to two positions before its start or
        // three after it. At row 65533 only its first three rows still fit, so merged areas get
        // cut or dropped.
        const int dd = 65530 + rnd(-2, 3), ee = 250 + rnd(-2, 3);
        if (move)
          cs.MoveCellsRange(65530, 65535, 250, 255, dd, ee);
        else
          cs.CopyCellsRange(65530, 65535, 250, 255, dd, ee);
        m.moveCopy(65530, 65535, 250, 255, dd, ee, move);
        break;
      }
      }
      std::map<Pos, Spot> got;
      for (int i = 0; i < cs.Count(); ++i) {
        TCell* c = cs.StoredItem(i);
        // The entry is created on first use. The loop over the comments below adds to the same
        // entries, and makes one with cell false where only a comment exists.
        Spot& s = got[{c->Row(), c->Col()}];
        s.cell = true;
        if (auto* n = std::get_if<std::int64_t>(&c->Value()))
          s.value = *n;
        TRangeRect found;
        // The flag on the cell and the sheet's search for a merged area must give the same answer
        // for each stored cell.
        ASSERT_EQ(c->Merged(), sh.FindMergedRectContainingCellCoord(c->Row(), c->Col(), found))
            << "merge flag of " << c->Row() << "," << c->Col() << " round " << round << " step " << step;
      }
      for (int i = 0; i < notes.Count(); ++i)
        got[{notes.Item(i).Row(), notes.Item(i).Column()}].note = WideToAnsi(notes.Item(i).Text());
      ASSERT_EQ(got, m.spots()) << "round " << round << " step " << step << " op " << op;
      Rects merged;
      for (int i = 0; i < sh.Ranges().RangesCount(); ++i) {
        TRange* r = sh.Ranges().Range(i);
        // Ranges that aren't merged are skipped, and the rectangles of the others go into one list
        // in the model's order: top, bottom, left, right.
        if (r->Merged())
          for (int k = 0; k < r->RectsCount(); ++k)
            merged.push_back({r->GetRect(k).RowFrom, r->GetRect(k).RowTo, r->GetRect(k).ColumnFrom,
                              r->GetRect(k).ColumnTo});
      }
      std::sort(merged.begin(), merged.end());
      ASSERT_EQ(merged, m.merged()) << "round " << round << " step " << step << " op " << op;
    }
  }
}

TEST_F(CellMovesTest, CommentsFollowTheirCells) {
  TCellComments& notes = sheet().CellComments();
  auto note = [&](int r, int c) -> std::u16string {
    TCellComment* k = notes.StoredComment(r, c);
    // A dash stands for no comment, which keeps that apart from a comment with empty text.
    return k ? k->Text() : u"-";
  };
  put(0, 0, 1);
  notes.Comment(0, 0)->Assign(u"one", u"Ann", "", false);
  notes.Comment(1, 0)->SetText(u"alone"); // a comment on an empty cell
  put(3, 0, 9);
  notes.Comment(3, 0)->SetText(u"old");

  cells().CopyCellsRange(0, 1, 0, 0, 0, 2); // A1:A2 to C1
  EXPECT_EQ(note(0, 2), u"one");
  EXPECT_EQ(notes.StoredComment(0, 2)->Author(), u"Ann");
  EXPECT_EQ(note(1, 2), u"alone");
  EXPECT_EQ(note(0, 0), u"one");

  cells().MoveCellsRange(0, 1, 0, 0, 2, 0); // A1:A2 to A3: A4's cell and comment are replaced
  EXPECT_EQ(note(0, 0), u"-");
  EXPECT_EQ(note(1, 0), u"-");
  EXPECT_EQ(note(2, 0), u"one");
  EXPECT_EQ(note(3, 0), u"alone");
  EXPECT_EQ(cells().StoredCell(3, 0), nullptr); // the comment alone replaced the cell too
  EXPECT_EQ(std::get<std::int64_t>(cells().StoredCell(2, 0)->Value()), 1);
  // Two comments in column C from the copy and two in column A from the move; the old one in A4 is
  // gone.
  EXPECT_EQ(notes.Count(), 4);

  notes.Comment(65535, 5)->SetText(u"last");
  cells().MoveCellsRange(65535, 65535, 5, 5, 65536, 5); // off the sheet: dropped
  EXPECT_EQ(note(65535, 5), u"-");
  EXPECT_EQ(notes.Count(), 4);

  sheet().Rows().InsertRows(0, 2); // rows from 2 on go down by two
  // Row 0 stays in place, so C1 keeps its comment while those in rows 1, 2 and 3 go to rows 3, 4
  // and 5.
  EXPECT_EQ(note(4, 0), u"one");
  EXPECT_EQ(note(5, 0), u"alone");
  EXPECT_EQ(note(0, 2), u"one");
  EXPECT_EQ(note(3, 2), u"alone");
  sheet().Columns().DeleteColumns(0, 1); // column A's go, C's become A's
  EXPECT_EQ(note(0, 0), u"one");
  EXPECT_EQ(note(3, 0), u"alone");
  EXPECT_EQ(notes.Count(), 2);
  sheet().Rows().ClearRows(3, 3);
  EXPECT_EQ(notes.Count(), 1);
  EXPECT_EQ(note(0, 0), u"one");
}

TEST_F(CellMovesTest, MergedAreasStayWhole) {
  TRanges& ranges = sheet().Ranges();
  auto merged = [&](const char* ref) {
    TRange* r = ranges.AddFromA1Ref(ref);
    r->MergeCells();
    return r;
  };
  // Deleting rows out of an area shrinks it to the rows that stay.
  TRange* a = merged("B4:C7");
  sheet().Rows().DeleteRows(2, 4); // rows 3..5: B6:C7 is left and goes up to B3:C4
  ASSERT_EQ(a->RectsCount(), 1);
  EXPECT_EQ(a->GetRect(0), (TRangeRect{2, 3, 1, 2, 0}));
  EXPECT_TRUE(cells().Cell(3, 2)->Merged());
  // Either no cell is stored here any more or the stored one isn't merged; both are accepted.
  EXPECT_FALSE(cells().StoredCell(4, 1) && cells().StoredCell(4, 1)->Merged());

  // Inserting inside it makes it grow.
  sheet().Rows().InsertRows(2, 3);
  // Rows are inserted after row 2, inside the area: its second row goes from 3 to 6, and the rows
  // between join it.
  EXPECT_EQ(a->GetRect(0), (TRangeRect{2, 6, 1, 2, 0}));
  EXPECT_TRUE(cells().Cell(5, 1)->Merged());
  sheet().Columns().InsertColumns(1, 1);
  EXPECT_EQ(a->GetRect(0), (TRangeRect{2, 6, 1, 3, 0}));

  // Moving part of an area, or something onto part of one, unmerges it.
  TRange* b = merged("F1:G2");
  cells().MoveCellsRange(0, 1, 5, 5, 0, 9); // F1:F2 away
  // G1:G2 stays behind and J1:J2 is two columns further on, so the pieces don't form a rectangle
  // and neither remains merged.
  EXPECT_EQ(b->RectsCount(), 0);
  EXPECT_FALSE(cells().Cell(0, 6)->Merged());
  EXPECT_FALSE(cells().Cell(0, 9)->Merged());
  put(20, 0, 5);
  cells().CopyCellsRange(20, 20, 0, 0, 4, 2); // onto the middle of B3:D7
  EXPECT_EQ(a->RectsCount(), 0);
  EXPECT_FALSE(cells().Cell(2, 1)->Merged());
  EXPECT_FALSE(cells().Cell(4, 2)->Merged());

  // A copied area is merged where it lands; the original stays.
  TRange* c = merged("J10:K11");
  cells().CopyCellsRange(9, 10, 9, 10, 20, 20);
  // The copy becomes a second rectangle of the same range, not a range of its own.
  ASSERT_EQ(c->RectsCount(), 2);
  EXPECT_EQ(c->GetRect(0), (TRangeRect{9, 10, 9, 10, 0}));
  EXPECT_EQ(c->GetRect(1), (TRangeRect{20, 21, 20, 21, 0}));
  EXPECT_TRUE(cells().Cell(21, 21)->Merged());
}

TEST_F(CellMovesTest, InsertAndDeleteRowsCarryHeightsHiddenAndOutline) {
  TRows& rows = sheet().Rows();
  rows.Row(4)->SetHeight(30);
  rows.Row(5)->SetHidden(true);
  rows.Row(5)->IncOutlineLevel();
  rows.Row(65535)->SetHeight(40);
  put(4, 0, 1);
  // Two rows further down would be row 65536, so the insertion below drops this cell along with
  // the height of row 65535.
  put(65534, 0, 2);
  rows.InsertRows(3, 2);
  // Rows 4 and 5 have moved to 6 and 7, and their old places must not keep a stored row.
  EXPECT_EQ(rows.StoredRow(4), nullptr);
  EXPECT_EQ(rows.StoredRow(5), nullptr);
  ASSERT_NE(rows.StoredRow(6), nullptr);
  EXPECT_EQ(rows.StoredRow(6)->Height(), 30);
  EXPECT_TRUE(rows.StoredRow(7)->Hidden());
  EXPECT_EQ(rows.StoredRow(7)->OutlineLevel(), 1);
  EXPECT_EQ(rows.StoredRow(65535), nullptr); // the last rows of the sheet are dropped
  EXPECT_EQ(grid(), (Grid{{{6, 0}, 1}}));

  // Removing two rows above them brings rows 6 and 7 back to 4 and 5.
  rows.DeleteRows(2, 3);
  EXPECT_EQ(rows.StoredRow(4)->Height(), 30);
  EXPECT_TRUE(rows.StoredRow(5)->Hidden());
  EXPECT_EQ(rows.StoredRow(5)->OutlineLevel(), 1);
  EXPECT_FALSE(rows.StoredRow(6) && rows.StoredRow(6)->Hidden());
  EXPECT_EQ(grid(), (Grid{{{4, 0}, 1}}));
}

TEST_F(CellMovesTest, DeleteFirstColumnMovesBToA) {
  TColumns& cols = sheet().Columns();
  cols.Column(1)->SetWidth(20);
  put(3, 1, 9);
  put(3, 0, 8);
  cols.DeleteColumns(0, 0);
  ASSERT_NE(cols.StoredColumn(0), nullptr);
  EXPECT_EQ(cols.StoredColumn(0)->Width(), 20);
  EXPECT_EQ(cols.StoredColumn(1), nullptr);
  // The 8 went with the deleted column, and the 9 took its place.
  EXPECT_EQ(grid(), (Grid{{{3, 0}, 9}}));
}

TEST_F(CellMovesTest, MergedAreasFollowCellsRowsAndColumns) {
  TRange* m = sheet().Ranges().AddFromA1Ref("B2:C3");
  m->MergeCells();
  // Source and destination overlap, and the area in rows 1-2 ends up two rows lower, in rows 3-4.
  cells().MoveCellsRange(0, 5, 0, 5, 2, 0);
  ASSERT_EQ(m->RectsCount(), 1);
  EXPECT_EQ(m->GetRect(0), (TRangeRect{3, 4, 1, 2, 0}));
  EXPECT_TRUE(m->Merged());
  EXPECT_TRUE(cells().Cell(4, 2)->Merged());
  EXPECT_FALSE(cells().Cell(1, 1)->Merged());

  sheet().Rows().InsertRows(0, 1); // B5:C6
  EXPECT_EQ(m->GetRect(0), (TRangeRect{4, 5, 1, 2, 0}));
  sheet().Columns().DeleteColumns(0, 0); // A5:B6
  EXPECT_EQ(m->GetRect(0), (TRangeRect{4, 5, 0, 1, 0}));
  EXPECT_TRUE(cells().Cell(5, 1)->Merged());
  EXPECT_TRUE(cells().Cell(4, 0)->Merged());
  EXPECT_FALSE(cells().Cell(4, 2)->Merged());

  sheet().Rows().MoveRows(4, 4, 4); // same place: nothing
  EXPECT_EQ(m->GetRect(0), (TRangeRect{4, 5, 0, 1, 0}));
}

TEST_F(CellMovesTest, NamedRangeFollowsRowInsertAndFormulaTextMovesWithItsCell) {
  TRange* n = sheet().Ranges().AddFromA1Ref("A3:A4");
  n->SetName(u"Totals");
  cells().Cell(2, 0)->SetFormula("SUM(B1:B2)");
  sheet().Rows().InsertRows(0, 2);
  EXPECT_EQ(n->GetRect(0), (TRangeRect{4, 5, 0, 0, 0}));
  // The formula moves from A3 to A5 with its text unchanged, although the insertion also shifts
  // row 2 of the sheet, which the text refers to.
  EXPECT_EQ(cells().Cell(4, 0)->Formula(), "SUM(B1:B2)");
}

} // namespace
