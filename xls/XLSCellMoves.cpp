// Clearing, moving, copying, inserting and deleting cells, rows and columns.
//
// Every engine takes a copy of the source items first and writes the
// destinations afterwards, so overlapping source and destination areas come
// out right in either direction, and removals happen only at the end of the
// walk (never while positions are being visited).
#include "XLSWorkbook.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

namespace {

constexpr int kMaxRow = 65535;
constexpr int kMaxColumn = 255;

using PosSet = std::unordered_set<std::uint32_t>;
// Packs a position as row * 256 + column: row 2, column 3 is 515. It is reversible only for
// columns 0..255, so positions are tested with onSheet before they are packed.
std::uint32_t posKey(int row, int col) { return static_cast<std::uint32_t>(row) << 8 | static_cast<std::uint32_t>(col); }
int rowOf(std::uint32_t p) { return static_cast<int>(p >> 8); }
int colOf(std::uint32_t p) { return static_cast<int>(p & 0xFF); }
bool onSheet(int row, int col) { return row >= 0 && row <= kMaxRow && col >= 0 && col <= kMaxColumn; }

// All four bounds are inclusive. They are plain ints, so callers may pass bounds beyond the sheet
// without wrapping.
struct TArea {
  int Top, Bottom, Left, Right;
  bool Has(int row, int col) const { return row >= Top && row <= Bottom && col >= Left && col <= Right; }
  bool Meets(const TRangeRect& r) const {
    return r.RowFrom <= Bottom && r.RowTo >= Top && r.ColumnFrom <= Right && r.ColumnTo >= Left;
  }
};

template <class F>
void forEachPosition(const TRangeRect& r, F f) {
  // The counters are ints because the last column may be 255, where an 8-bit counter would wrap
  // and never end the loop.
  for (int row = r.RowFrom; row <= r.RowTo; ++row)
    for (int col = r.ColumnFrom; col <= r.ColumnTo; ++col)
      f(row, col);
}

// The cells left of a merged area after an edit; the area stays merged only
// when they fill a rectangle.
class TSurvivors {
public:
  // Each position must be added once: the count is later compared with the size of the bounding
  // box.
  void Add(int row, int col) {
    ++FCount;
    FTop = std::min(FTop, row);
    FBottom = std::max(FBottom, row);
    FLeft = std::min(FLeft, col);
    FRight = std::max(FRight, col);
  }
  bool IsFullRect() const {
    // A 2 x 2 area that lost one cell has 3 cells in a box of 4 and fails. One that lost a whole
    // column has 2 in a box of 2 and passes.
    return FCount > 0 && FCount == static_cast<long long>(FBottom - FTop + 1) * (FRight - FLeft + 1);
  }
  TRangeRect Rect() const {
    // Meaningful only after IsFullRect has returned true; with no cells the bounds still hold
    // their starting values.
    return TRangeRect{static_cast<std::uint16_t>(FTop), static_cast<std::uint16_t>(FBottom),
                      static_cast<std::uint8_t>(FLeft), static_cast<std::uint8_t>(FRight), 0};
  }

private:
  long long FCount = 0;
  // The starting bounds lie outside the sheet on the far side, so the first Add sets all four.
  int FTop = kMaxRow + 1, FBottom = -1, FLeft = kMaxColumn + 1, FRight = -1;
};

void setRects(TRange& r, const std::vector<TRangeRect>& rects) {
  while (r.RectsCount() > 0)
    r.DeleteRect(r.RectsCount() - 1);
  for (const TRangeRect& x : rects)
    r.AddRectRec(x);
}

// Every cell of a merged area that meets the area is stored, so that the
// area's cells count as occupied and move with it.
void storeMergedCellsIn(TSheet& sheet, const TArea& area) {
  TRanges& ranges = sheet.Ranges();
  for (int i = 0; i < ranges.RangesCount(); ++i) {
    TRange* r = ranges.Range(i);
    if (!r->Merged())
      continue;
    for (int k = 0; k < r->RectsCount(); ++k)
      if (area.Meets(r->GetRect(k))) {
        r->MergeCells();
        // MergeCells works on the whole range, so one rectangle that meets the area is enough.
        break;
      }
  }
}

// A stored cell is marked merged exactly when it lies in a merged area.
void syncMergedFlags(TSheet& sheet) {
  TCells& cells = sheet.Cells();
  TRangeRect found;
  for (int i = 0; i < cells.Count(); ++i) {
    TCell* c = cells.StoredItem(i);
    // First the flags without a merged area are taken off, then MergeCells below marks the cells
    // of the areas that exist. Callers run this after the rectangles are final.
    if (c->Merged() && !sheet.FindMergedRectContainingCellCoord(c->Row(), c->Col(), found))
      c->SetMerged(false);
  }
  TRanges& ranges = sheet.Ranges();
  for (int i = 0; i < ranges.RangesCount(); ++i)
    if (ranges.Range(i)->Merged())
      ranges.Range(i)->MergeCells();
}

template <class Coll, class Item>
std::vector<Item*> storedInBand(Coll& coll, int from, int to) {
  // Returns a separate list of pointers, so that callers can reset or remove items without
  // disturbing a walk over the collection. The pointers are good until their item is removed.
  std::vector<Item*> out;
  for (int i = 0; i < coll.Count(); ++i) {
    Item* it = coll.StoredItem(i);
    if (it->Index() >= from && it->Index() <= to)
      out.push_back(it);
  }
  return out;
}

void assignItem(TRow& dest, const TRow& src) { dest.AssignRow(src); }
void assignItem(TColumn& dest, const TColumn& src) { dest.AssignColumn(src); }

// Rows or columns AFrom..ATo go to start at ADest; in move mode whatever stood
// in the destination band, and sources nothing was copied onto, go away.
template <class Coll, class Item>
void moveCopyBand(Coll& coll, int from, int to, int dest, bool move, int maxIndex) {
  struct Snap {
    std::unique_ptr<Item> item;
    int outline;
  };
  std::vector<Snap> snaps;
  // The copies name the collection as their owner, so storing is held off while they are filled;
  // otherwise assigning to them could put them in the collection.
  coll.SetPreventStoreItems(true);
  for (Item* it : storedInBand<Coll, Item>(coll, from, to)) {
    auto copy = std::make_unique<Item>(&coll, static_cast<std::uint16_t>(it->Index()), coll.Common());
    assignItem(*copy, *it);
    snaps.push_back({std::move(copy), it->OutlineLevel()});
  }
  coll.SetPreventStoreItems(false);
  if (move) {
    // Moving 5..10 to 7 gives the destination band 7..12. Items 7..10 are already listed as
    // sources, so the test below adds only 11 and 12 and nothing is removed twice.
    const int destTo = dest + (to - from);
    std::vector<Item*> gone = storedInBand<Coll, Item>(coll, from, to);
    for (Item* it : storedInBand<Coll, Item>(coll, dest, destTo))
      if (it->Index() < from || it->Index() > to)
        gone.push_back(it);
    for (auto i = gone.rbegin(); i != gone.rend(); ++i)
      coll.RemoveItem(*i);
  }
  for (const Snap& s : snaps) {
    // With that move, item 8 goes to 7 + 8 - 5 = 10. Items that would land off the sheet are
    // dropped.
    const int d = dest + s.item->Index() - from;
    if (d < 0 || d > maxIndex)
      continue;
    Item* target = coll.ResolveAt(d, 0);
    target->Reset(); // AssignRow/AssignColumn can only hide, never show
    assignItem(*target, *s.item);
    // Looked up again, so that the outline steps act on the item the collection holds after the
    // assignment.
    target = coll.ResolveAt(d, 0);
    while (target->OutlineLevel() < s.outline)
      target->IncOutlineLevel();
    while (target->OutlineLevel() > s.outline)
      target->DecOutlineLevel();
  }
}

// Named and other plain ranges follow a moved band of rows or columns;
// merged areas have gone with their cells already.
void shiftRanges(TSheet& sheet, int from, int to, int dest, bool rows) {
  TRanges& ranges = sheet.Ranges();
  for (int i = 0; i < ranges.RangesCount(); ++i) {
    TRange* r = ranges.Range(i);
    // MoveCopyCells has already rebuilt the merged rectangles; shifting them here would move them
    // twice.
    if (r->Merged())
      continue;
    if (rows)
      ShiftRectRows(*r, from, to, dest);
    else
      ShiftRectColumns(*r, from, to, dest);
  }
}

// A merged area that spans the place where rows (or columns) are inserted
// grows by them instead of coming apart.
struct TSpanning {
  TRange* Range;
  TRangeRect Rect;
};

std::vector<TSpanning> takeSpanningMerges(TSheet& sheet, int after, bool rows) {
  std::vector<TSpanning> out;
  TRanges& ranges = sheet.Ranges();
  for (int i = 0; i < ranges.RangesCount(); ++i) {
    TRange* r = ranges.Range(i);
    if (!r->Merged())
      continue;
    // Counts down because DeleteRect shifts the rectangles after k.
    for (int k = r->RectsCount() - 1; k >= 0; --k) {
      const TRangeRect x = r->GetRect(k);
      const int from = rows ? x.RowFrom : x.ColumnFrom, to = rows ? x.RowTo : x.ColumnTo;
      // Rows 2..5 span an insertion after row 3. After row 5 the area stays where it is, and after
      // row 1 it moves as a whole, so neither is taken.
      if (from <= after && after < to) {
        out.push_back({r, x});
        r->DeleteRect(k);
      }
    }
  }
  return out;
}

void growSpanningMerges(const std::vector<TSpanning>& spanning, int count, bool rows) {
  for (const TSpanning& s : spanning) {
    TRangeRect x = s.Rect;
    // Two rows inserted after row 3 turn 2..5 into 2..7. The end stops at the last row or column
    // of the sheet.
    if (rows)
      x.RowTo = static_cast<std::uint16_t>(std::min(x.RowTo + count, kMaxRow));
    else
      x.ColumnTo = static_cast<std::uint8_t>(std::min(x.ColumnTo + count, kMaxColumn));
    s.Range->AddRectRec(x);
    // The move in between has cleared the merged flags of these cells, as their rectangle was out
    // of the range; this sets them again.
    s.Range->MergeCells();
  }
}

} // namespace

void TCells::ClearCellsRange(int topRow, int bottomRow, int leftColumn, int rightColumn) {
  const TArea area{topRow, bottomRow, leftColumn, rightColumn};
  // Runs backwards so that a cell leaving the collection when cleared doesn't shift those still to
  // be visited.
  for (int i = Count() - 1; i >= 0; --i) {
    TCell* c = StoredItem(i);
    if (area.Has(c->Row(), c->Col()))
      c->Clear();
  }
  FOwner->CellComments().Rework([&](std::uint16_t& row, std::uint16_t& col) { return !area.Has(row, col); }, {});
  // Merged areas lose the cleared cells: what is left of an area stays merged
  // when it is still a rectangle.
  TRanges& ranges = FOwner->Ranges();
  bool changed = false;
  for (int i = 0; i < ranges.RangesCount(); ++i) {
    TRange* r = ranges.Range(i);
    if (!r->Merged())
      continue;
    std::vector<TRangeRect> kept;
    for (int k = 0; k < r->RectsCount(); ++k) {
      const TRangeRect rect = r->GetRect(k);
      if (!area.Meets(rect)) {
        kept.push_back(rect);
        continue;
      }
      changed = true;
      TSurvivors left;
      forEachPosition(rect, [&](int row, int col) {
        // Clearing column B of a merged A1:B2 leaves A1:A2, which stays merged. Clearing B2 alone
        // leaves three cells, and the area comes apart.
        if (!area.Has(row, col))
          left.Add(row, col);
      });
      if (left.IsFullRect())
        kept.push_back(left.Rect());
    }
    setRects(*r, kept);
  }
  // The flags need a new pass only when a merged area was touched.
  if (changed)
    syncMergedFlags(*FOwner);
}

// Works in phases that must keep their order: snapshot the source, work out which destinations are
// replaced, remove moved cells, write the destinations, then rework comments and merged areas.
// Empty source positions leave their destination as it was. Source and destination may overlap,
// because writing uses the snapshots alone.
void TCells::MoveCopyCells(int topRow, int bottomRow, int leftColumn, int rightColumn, int destTopRow,
                           int destLeftColumn, bool move, bool updateMerged) {
  if (rightColumn < leftColumn || bottomRow < topRow || (destTopRow == topRow && destLeftColumn == leftColumn))
    return;
  const TArea src{topRow, bottomRow, leftColumn, rightColumn};
  const int dr = destTopRow - topRow, dc = destLeftColumn - leftColumn;
  // Fills d and e in any case, but they may be used only when it returns true; false means the
  // target is off the sheet.
  auto destOf = [&](int row, int col, int& d, int& e) {
    d = row + dr;
    e = col + dc;
    return onSheet(d, e);
  };
  if (updateMerged)
    storeMergedCellsIn(*FOwner, src);

  // What stands in the source: cells and comments. A position holding either
  // replaces its destination as a whole.
  std::vector<std::unique_ptr<TCell>> snaps;
  std::vector<TCell*> sources;
  PosSet occupied;
  for (int i = 0; i < Count(); ++i) {
    TCell* c = StoredItem(i);
    if (!src.Has(c->Row(), c->Col()))
      continue;
    // The snapshot keeps the source position; the destination is worked out from it when it is
    // written.
    auto copy = std::make_unique<TCell>(this, c->Row(), c->Col(), FCommonWorkbookCellData);
    SetPreventStoreItems(true);
    copy->AssignCell(*c);
    SetPreventStoreItems(false);
    MarkStored(copy.get()); // so that a destination taking it gets stored
    snaps.push_back(std::move(copy));
    sources.push_back(c);
    occupied.insert(posKey(c->Row(), c->Col()));
  }
  TCellComments& comments = FOwner->CellComments();
  std::vector<std::unique_ptr<TCellComment>> commentCopies;
  for (int i = 0; i < comments.Count(); ++i) {
    const TCellComment& k = comments.Item(i);
    if (!src.Has(k.Row(), k.Column()))
      continue;
    occupied.insert(posKey(k.Row(), k.Column()));
    int d, e;
    // Only a copy needs clones. In a move the comment objects themselves get new positions in
    // Rework.
    if (!move && destOf(k.Row(), k.Column(), d, e))
      commentCopies.push_back(comments.CloneAt(k, d, e));
  }
  // Destinations that get replaced.
  PosSet replaced;
  for (std::uint32_t p : occupied) {
    int d, e;
    if (destOf(rowOf(p), colOf(p), d, e))
      replaced.insert(posKey(d, e));
  }

  // Must come before the destinations are written: where the areas overlap, a later removal would
  // delete cells that had just been written.
  if (move)
    for (auto i = sources.rbegin(); i != sources.rend(); ++i)
      RemoveItem(*i);
  PosSet cellDests;
  for (const auto& s : snaps) {
    int d, e;
    if (destOf(s->Row(), s->Col(), d, e))
      cellDests.insert(posKey(d, e));
  }
  // If a source has a comment but no cell, its destination still loses the old cell.
  for (std::uint32_t p : replaced) // replaced by a comment alone: the old cell goes
    if (!cellDests.count(p))
      if (TCell* c = StoredCell(rowOf(p), colOf(p)))
        c->Clear();
  for (const auto& s : snaps) {
    int d, e;
    if (destOf(s->Row(), s->Col(), d, e))
      ResolveAt(d, e)->AssignCell(*s);
  }
  comments.Rework(
      [&](std::uint16_t& row, std::uint16_t& col) {
        // The source test comes first, so a moving comment that stands on a replaced position is
        // moved and not dropped. In a copy, such a comment gives way to the clone that lands
        // there.
        if (move && src.Has(row, col)) {
          int d, e;
          if (!destOf(row, col, d, e))
            return false;
          row = static_cast<std::uint16_t>(d);
          col = static_cast<std::uint16_t>(e);
          return true;
        }
        return replaced.count(posKey(row, col)) == 0;
      },
      std::move(commentCopies));

  if (!updateMerged)
    return;
  TRanges& ranges = FOwner->Ranges();
  for (int i = 0; i < ranges.RangesCount(); ++i) {
    TRange* r = ranges.Range(i);
    if (!r->Merged())
      continue;
    std::vector<TRangeRect> kept, copies;
    for (int k = 0; k < r->RectsCount(); ++k) {
      const TRangeRect rect = r->GetRect(k);
      TSurvivors left;
      // Collects where the area's cells are after the edit. Moved cells count at their new place,
      // others count unless something was written over them. As storeMergedCellsIn made the moved
      // cells occupied, their destinations are in replaced, and no position is counted twice.
      forEachPosition(rect, [&](int row, int col) {
        int d, e;
        if (move && src.Has(row, col)) {
          if (destOf(row, col, d, e))
            left.Add(d, e);
        } else if (!replaced.count(posKey(row, col))) {
          left.Add(row, col);
        }
      });
      if (left.IsFullRect())
        kept.push_back(left.Rect());
      // A copy repeats a merged area only when it lies wholly in the source. If the sheet edge
      // cuts the copy, the rest can stay merged: columns 254..255 copied one to the right leave
      // column 255.
      if (!move && IsRectInArea(rect, topRow, bottomRow, leftColumn, rightColumn)) {
        TSurvivors copy;
        forEachPosition(rect, [&](int row, int col) {
          int d, e;
          if (destOf(row, col, d, e))
            copy.Add(d, e);
        });
        if (copy.IsFullRect())
          copies.push_back(copy.Rect());
      }
    }
    kept.insert(kept.end(), copies.begin(), copies.end());
    // Written back after the loop, so the new rectangles aren't themselves taken for sources.
    setRects(*r, kept);
  }
  syncMergedFlags(*FOwner);
}

void TCells::MoveCellsRange(int topRow, int bottomRow, int leftColumn, int rightColumn, int destTopRow,
                            int destLeftColumn) {
  MoveCopyCells(topRow, bottomRow, leftColumn, rightColumn, destTopRow, destLeftColumn, true, true);
}

void TCells::CopyCellsRange(int topRow, int bottomRow, int leftColumn, int rightColumn, int destTopRow,
                            int destLeftColumn) {
  MoveCopyCells(topRow, bottomRow, leftColumn, rightColumn, destTopRow, destLeftColumn, false, true);
}

namespace {

void rowEngine(TRows& rows, int from, int to, int dest, bool move) {
  // The empty band also covers calls that start past the last row, as DeleteRows makes when it
  // removes the bottom of the sheet.
  if (to < from || dest == from)
    return;
  // Row properties go first, then cells, comments and merged areas across the full width, then the
  // plain ranges. A copy leaves the plain ranges where they are.
  moveCopyBand<TRows, TRow>(rows, from, to, dest, move, kMaxRow);
  TSheet& sheet = *rows.Owner();
  sheet.Cells().MoveCopyCells(from, to, 0, kMaxColumn, dest, 0, move, true);
  if (move)
    shiftRanges(sheet, from, to, dest, true);
}

void columnEngine(TColumns& cols, int from, int to, int dest, bool move) {
  if (to < from || dest == from)
    return;
  moveCopyBand<TColumns, TColumn>(cols, from, to, dest, move, kMaxColumn);
  TSheet& sheet = *cols.Owner();
  // The same steps as rowEngine with the axes swapped: the cells move over the full height of the
  // sheet.
  sheet.Cells().MoveCopyCells(0, kMaxRow, from, to, 0, dest, move, true);
  if (move)
    shiftRanges(sheet, from, to, dest, false);
}

} // namespace

void TRows::ClearRows(int topRow, int bottomRow) {
  if (bottomRow < topRow)
    return;
  // Reset takes the properties of the rows; their cells, comments and merged areas go in the call
  // below.
  for (TRow* r : storedInBand<TRows, TRow>(*this, topRow, bottomRow))
    r->Reset();
  FOwner->Cells().ClearCellsRange(topRow, bottomRow, 0, kMaxColumn);
}

void TRows::CopyRows(int topRow, int bottomRow, int destTopRow) { rowEngine(*this, topRow, bottomRow, destTopRow, false); }
void TRows::MoveRows(int topRow, int bottomRow, int destTopRow) { rowEngine(*this, topRow, bottomRow, destTopRow, true); }

void TRows::InsertRows(int rowAfter, int rowCountToInsert) {
  // A rowAfter of -1 is allowed and inserts above row 0.
  if (rowCountToInsert <= 0 || rowAfter + 1 > kMaxRow)
    return;
  // Must run before the move, which would otherwise split these areas at the insertion point.
  const auto spanning = takeSpanningMerges(*FOwner, rowAfter, true);
  // Two rows after row 3 send 4..65535 to start at 6. The last two rows would pass the end of the
  // sheet, and their contents are lost.
  MoveRows(rowAfter + 1, kMaxRow, rowAfter + rowCountToInsert + 1);
  growSpanningMerges(spanning, rowCountToInsert, true);
}

void TRows::DeleteRows(int topRow, int bottomRow) {
  // Deleting rows 4..5 clears them and then moves row 6 and those below up to row 4. A merged area
  // over rows 2..7 comes apart, because clearing leaves a hole in it; one over 2..5 stays merged
  // as 2..3.
  ClearRows(topRow, bottomRow);
  MoveRows(bottomRow + 1, kMaxRow, topRow);
}

void TColumns::ClearColumns(int leftColumn, int rightColumn) {
  if (rightColumn < leftColumn)
    return;
  for (TColumn* c : storedInBand<TColumns, TColumn>(*this, leftColumn, rightColumn))
    c->Reset();
  FOwner->Cells().ClearCellsRange(0, kMaxRow, leftColumn, rightColumn);
}

void TColumns::CopyColumns(int leftColumn, int rightColumn, int destLeftColumn) {
  columnEngine(*this, leftColumn, rightColumn, destLeftColumn, false);
}
void TColumns::MoveColumns(int leftColumn, int rightColumn, int destLeftColumn) {
  columnEngine(*this, leftColumn, rightColumn, destLeftColumn, true);
}

void TColumns::InsertColumns(int columnAfter, int columnCountToInsert) {
  if (columnCountToInsert <= 0 || columnAfter + 1 > kMaxColumn)
    return;
  const auto spanning = takeSpanningMerges(*FOwner, columnAfter, false);
  // As with rows, what passes column 255 is lost: inserting two columns drops the contents of 254
  // and 255.
  MoveColumns(columnAfter + 1, kMaxColumn, columnAfter + columnCountToInsert + 1);
  growSpanningMerges(spanning, columnCountToInsert, false);
}

void TColumns::DeleteColumns(int leftColumn, int rightColumn) {
  ClearColumns(leftColumn, rightColumn);
  // When the last column is among those deleted, the band to move is empty and the call does
  // nothing.
  MoveColumns(rightColumn + 1, kMaxColumn, leftColumn);
}
