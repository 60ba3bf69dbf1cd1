// Clearing, moving, copying, inserting and deleting cells, rows and columns.
//
// Every engine takes a copy of the source items first and writes the
// destinations afterwards, so overlapping source and destination areas come
// out right in either direction, and removals happen only at the end of the
// walk (never while positions are being visited).
#include "XLSWorkbook.h"

#include <memory>
#include <vector>

namespace {

constexpr int kMaxRow = 65535;
constexpr int kMaxColumn = 255;

bool inRect(int row, int col, int top, int bottom, int left, int right) {
  return row >= top && row <= bottom && col >= left && col <= right;
}

template <class Coll, class Item>
std::vector<Item*> storedInBand(Coll& coll, int from, int to) {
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
  coll.SetPreventStoreItems(true);
  for (Item* it : storedInBand<Coll, Item>(coll, from, to)) {
    auto copy = std::make_unique<Item>(&coll, static_cast<std::uint16_t>(it->Index()), coll.Common());
    assignItem(*copy, *it);
    snaps.push_back({std::move(copy), it->OutlineLevel()});
  }
  coll.SetPreventStoreItems(false);
  if (move) {
    const int destTo = dest + (to - from);
    std::vector<Item*> gone = storedInBand<Coll, Item>(coll, from, to);
    for (Item* it : storedInBand<Coll, Item>(coll, dest, destTo))
      if (it->Index() < from || it->Index() > to)
        gone.push_back(it);
    for (auto i = gone.rbegin(); i != gone.rend(); ++i)
      coll.RemoveItem(*i);
  }
  for (const Snap& s : snaps) {
    const int d = dest + s.item->Index() - from;
    if (d < 0 || d > maxIndex)
      continue;
    Item* target = coll.ResolveAt(d, 0);
    target->Reset(); // AssignRow/AssignColumn can only hide, never show
    assignItem(*target, *s.item);
    target = coll.ResolveAt(d, 0);
    while (target->OutlineLevel() < s.outline)
      target->IncOutlineLevel();
    while (target->OutlineLevel() > s.outline)
      target->DecOutlineLevel();
  }
}

void shiftRanges(TSheet& sheet, int from, int to, int dest, bool rows) {
  TRanges& ranges = sheet.Ranges();
  for (int i = 0; i < ranges.RangesCount(); ++i) {
    TRange* r = ranges.Range(i);
    const bool merged = r->Merged();
    if (merged)
      r->UnMergeCells();
    if (rows)
      ShiftRectRows(*r, from, to, dest);
    else
      ShiftRectColumns(*r, from, to, dest);
    if (merged)
      r->MergeCells();
  }
}

} // namespace

void TCells::ClearCellsRange(int topRow, int bottomRow, int leftColumn, int rightColumn) {
  for (int i = Count() - 1; i >= 0; --i) {
    TCell* c = StoredItem(i);
    if (inRect(c->Row(), c->Col(), topRow, bottomRow, leftColumn, rightColumn))
      c->Clear();
  }
}

void TCells::MoveCopyCells(int topRow, int bottomRow, int leftColumn, int rightColumn, int destTopRow,
                           int destLeftColumn, bool move, bool updateMerged) {
  if (rightColumn < leftColumn || bottomRow < topRow || (destTopRow == topRow && destLeftColumn == leftColumn))
    return;
  std::vector<std::unique_ptr<TCell>> snaps;
  std::vector<TCell*> sources;
  for (int i = 0; i < Count(); ++i) {
    TCell* c = StoredItem(i);
    if (!inRect(c->Row(), c->Col(), topRow, bottomRow, leftColumn, rightColumn))
      continue;
    auto copy = std::make_unique<TCell>(this, c->Row(), c->Col(), FCommonWorkbookCellData);
    SetPreventStoreItems(true);
    copy->AssignCell(*c);
    SetPreventStoreItems(false);
    MarkStored(copy.get()); // so that a destination taking it gets stored
    snaps.push_back(std::move(copy));
    sources.push_back(c);
  }
  if (move)
    for (auto i = sources.rbegin(); i != sources.rend(); ++i)
      RemoveItem(*i);
  for (const auto& s : snaps) {
    const int d = destTopRow + s->Row() - topRow, e = destLeftColumn + s->Col() - leftColumn;
    if (d < 0 || d > kMaxRow || e < 0 || e > kMaxColumn)
      continue;
    ResolveAt(d, e)->AssignCell(*s);
  }
  if (!updateMerged)
    return;
  TRanges& ranges = FOwner->Ranges();
  for (int i = 0; i < ranges.RangesCount(); ++i) {
    TRange* r = ranges.Range(i);
    if (!r->Merged())
      continue;
    r->InternalShift(topRow, bottomRow, leftColumn, rightColumn, destTopRow, destLeftColumn, move);
    r->MergeCells();
  }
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
  if (to < from || dest == from)
    return;
  moveCopyBand<TRows, TRow>(rows, from, to, dest, move, kMaxRow);
  TSheet& sheet = *rows.Owner();
  sheet.Cells().MoveCopyCells(from, to, 0, kMaxColumn, dest, 0, move, !move);
  if (move)
    shiftRanges(sheet, from, to, dest, true);
}

void columnEngine(TColumns& cols, int from, int to, int dest, bool move) {
  if (to < from || dest == from)
    return;
  moveCopyBand<TColumns, TColumn>(cols, from, to, dest, move, kMaxColumn);
  TSheet& sheet = *cols.Owner();
  sheet.Cells().MoveCopyCells(0, kMaxRow, from, to, 0, dest, move, !move);
  if (move)
    shiftRanges(sheet, from, to, dest, false);
}

} // namespace

void TRows::ClearRows(int topRow, int bottomRow) {
  if (bottomRow < topRow)
    return;
  for (TRow* r : storedInBand<TRows, TRow>(*this, topRow, bottomRow))
    r->Reset();
  FOwner->Cells().ClearCellsRange(topRow, bottomRow, 0, kMaxColumn);
}

void TRows::CopyRows(int topRow, int bottomRow, int destTopRow) { rowEngine(*this, topRow, bottomRow, destTopRow, false); }
void TRows::MoveRows(int topRow, int bottomRow, int destTopRow) { rowEngine(*this, topRow, bottomRow, destTopRow, true); }

void TRows::InsertRows(int rowAfter, int rowCountToInsert) {
  MoveRows(rowAfter + 1, kMaxRow, rowAfter + rowCountToInsert + 1);
}

void TRows::DeleteRows(int topRow, int bottomRow) {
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
  MoveColumns(columnAfter + 1, kMaxColumn, columnAfter + columnCountToInsert + 1);
}

void TColumns::DeleteColumns(int leftColumn, int rightColumn) {
  ClearColumns(leftColumn, rightColumn);
  MoveColumns(rightColumn + 1, kMaxColumn, leftColumn);
}
