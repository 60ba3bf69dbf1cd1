#include "XlsTestUtil.h"

#include "xls/XLSWorkbook.h"

#include <map>
#include <random>
#include <utility>

using xlstest::ContextTest;

namespace {

using Grid = std::map<std::pair<int, int>, std::int64_t>;

// The same operations on a plain map of positions, written the obvious way.
void modelMoveCopy(Grid& g, int top, int bottom, int left, int right, int dTop, int dLeft, bool move) {
  if (right < left || bottom < top || (dTop == top && dLeft == left))
    return;
  Grid src;
  for (auto it = g.begin(); it != g.end();) {
    const auto [r, c] = it->first;
    if (r >= top && r <= bottom && c >= left && c <= right) {
      src[it->first] = it->second;
      if (move) {
        it = g.erase(it);
        continue;
      }
    }
    ++it;
  }
  for (const auto& [pos, v] : src) {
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
  cells().CopyCellsRange(65535, 65535, 3, 3, 65536, 3);
  EXPECT_EQ(grid(), (Grid{{{65535, 3}, 7}}));
  cells().MoveCellsRange(65535, 65535, 3, 3, 65536, 3);
  EXPECT_TRUE(grid().empty());
}

TEST_F(CellMovesTest, RandomEditsMatchTheGridModel) {
  std::mt19937 rng(12);
  auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 20; ++round) {
    TWorkbook w{1};
    TSheet& sh = w.Sheets().Item(0);
    TCells& cs = sh.Cells();
    Grid model;
    std::int64_t v = 1;
    for (int i = 0; i < 40; ++i) {
      const bool edge = rnd(0, 5) == 0;
      const int r = edge ? rnd(65530, 65535) : rnd(0, 12), c = edge ? rnd(250, 255) : rnd(0, 8);
      cs.Cell(r, c)->SetValue(v);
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
        sh.Rows().InsertRows(a, b - a + 1);
        modelMoveCopy(model, a + 1, 65535, 0, 255, a + (b - a + 1) + 1, 0, true);
        break;
      case 3:
        sh.Rows().DeleteRows(a, b);
        modelClear(model, a, b, 0, 255);
        modelMoveCopy(model, b + 1, 65535, 0, 255, a, 0, true);
        break;
      case 4:
        sh.Columns().InsertColumns(l, rr - l + 1);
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
      for (int i = 0; i < cs.Count(); ++i)
        got[{cs.StoredItem(i)->Row(), cs.StoredItem(i)->Col()}] = std::get<std::int64_t>(cs.StoredItem(i)->Value());
      ASSERT_EQ(got, model) << "round " << round << " step " << step << " op " << op;
    }
  }
}

TEST_F(CellMovesTest, InsertAndDeleteRowsCarryHeightsHiddenAndOutline) {
  TRows& rows = sheet().Rows();
  rows.Row(4)->SetHeight(30);
  rows.Row(5)->SetHidden(true);
  rows.Row(5)->IncOutlineLevel();
  rows.Row(65535)->SetHeight(40);
  put(4, 0, 1);
  put(65534, 0, 2);
  rows.InsertRows(3, 2);
  EXPECT_EQ(rows.StoredRow(4), nullptr);
  EXPECT_EQ(rows.StoredRow(5), nullptr);
  ASSERT_NE(rows.StoredRow(6), nullptr);
  EXPECT_EQ(rows.StoredRow(6)->Height(), 30);
  EXPECT_TRUE(rows.StoredRow(7)->Hidden());
  EXPECT_EQ(rows.StoredRow(7)->OutlineLevel(), 1);
  EXPECT_EQ(rows.StoredRow(65535), nullptr); // the last rows of the sheet are dropped
  EXPECT_EQ(grid(), (Grid{{{6, 0}, 1}}));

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
  EXPECT_EQ(grid(), (Grid{{{3, 0}, 9}}));
}

TEST_F(CellMovesTest, MergedAreasFollowCellsRowsAndColumns) {
  TRange* m = sheet().Ranges().AddFromA1Ref("B2:C3");
  m->MergeCells();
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
  EXPECT_EQ(cells().Cell(4, 0)->Formula(), "SUM(B1:B2)");
}

} // namespace
