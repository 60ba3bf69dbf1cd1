#pragma once

#include "xls/HList.h"
#include "xls/XLSFont.h"
#include "xls/XLSFormat.h"
#include "xls/XLSFormatStr.h"
#include "xls/XLSFormatXF.h"
#include "xls/XLSLinkTable.h"
#include "xls/XLSPageSetup.h"
#include "xls/XLSCellValidation.h"
#include "xls/XLSCellComment.h"
#include "xls/XLSImage.h"
#include "xls/XLSRects.h"
#include "xls/XLSValue.h"
#include "xls/XLSWriterTXT.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The in-memory workbook: sheets of sparse cells, rows and columns that carry
// formats through shared deduplicated font and XF tables.
//
// Lookups of a position (Cells.Cell, Rows.Row, Columns.Column) give a small
// reference object, not the item itself. Every use of "->" on it finds the
// stored item again, or the collection's one temporary item for that
// position, so a reference kept across other lookups, or across a Clear,
// never points at freed memory.

enum TXLSProcessingState { psNothing, psReading, psDataFromFile };
enum TCellHyperlinkType { hltAuto, hltURL, hltFile, hltUNC, hltCurrentWorkbook };

struct TCommonWorkbookCellData {
  TVirtualFontTable* FontTable = nullptr;
  TVirtualXFTable* XFTable = nullptr;
  TFormatStrings* FormatStringsTable = nullptr;
  TXLPalette* Palette = nullptr;
  TXLSProcessingState ProcessingState = psNothing;
};

class TSheet;
class TWorkbook;
class TCustomXLSItems;
class TCells;
class TRows;
class TColumns;

// "List index (N) out of bounds" as std::out_of_range.
[[noreturn]] void XLSItemIndexError(long long index, bool withBang = false);

class TCustomXLSItem {
public:
  TCustomXLSItem(TCustomXLSItems* owner, TCommonWorkbookCellData* common);
  TCustomXLSItem(const TCustomXLSItem&) = delete;
  TCustomXLSItem& operator=(const TCustomXLSItem&) = delete;
  virtual ~TCustomXLSItem() = default;

  bool Stored() const { return FStored; }

  TXLColorIndex FillPatternBGColorIndex() const { return xf().BgColor; }
  TXLColorIndex FillPatternFGColorIndex() const { return xf().FgColor; }
  TColor FillPatternBGColorRGB() const;
  TColor FillPatternFGColorRGB() const;
  TXLPattern FillPattern() const { return xf().FillPattern; }
  int FormatStringIndex() const { return xf().FormatIndex; }
  TCellHAlignment HAlign() const { return xf().HAlign; }
  TCellVAlignment VAlign() const { return xf().VAlign; }
  bool Merged() const { return xf().Merge; }
  bool Locked() const { return xf().Locked; }
  bool Wrap() const { return xf().Wrap; }
  int Rotation() const { return xf().Rotation; }
  int Indent() const { return xf().Indent; }
  bool FontBold() const { return font().Bold; }
  bool FontItalic() const { return font().Italic; }
  bool FontUnderline() const { return font().Underline; }
  bool FontStrikeOut() const { return font().StrikeOut; }
  TXLFontUnderlineStyle FontUnderlineStyle() const { return font().UnderlineStyle; }
  TXLFontSSStyle FontSSStyle() const { return font().SSStyle; }
  WideString FontName() const { return font().Name; }
  TXLColorIndex FontColorIndex() const { return font().ColorIndex; }
  TColor FontColorRGB() const;
  int FontHeight() const { return font().Height; }
  // The XF's font, or 0 when the XF names a font past the table.
  int FontTableIndex() const;
  int XFTableIndex() const { return FXFTableIndex; }
  int FormatIndex() const { return FXFTableIndex; }
  TXLColorIndex BorderColorIndex(TCellBorderIndex index) const;
  TColor BorderColorRGB(TCellBorderIndex index) const;
  TXLBorderStyle BorderStyle(TCellBorderIndex index) const;

  void SetFillPatternBGColorIndex(TXLColorIndex v);
  void SetFillPatternFGColorIndex(TXLColorIndex v);
  void SetFillPatternBGColorRGB(TColor v);
  void SetFillPatternFGColorRGB(TColor v);
  void SetFillPattern(TXLPattern v);
  void SetHAlign(TCellHAlignment v);
  void SetVAlign(TCellVAlignment v);
  void SetMerged(bool v); // this item only, never passed on to cells
  void SetWrap(bool v);
  void SetRotation(int v);
  void SetIndent(int v); // above 15 is kept as 15
  void SetLocked(bool v); // this item only
  void SetBorderColorIndex(TCellBorderIndex index, TXLColorIndex v);
  void SetBorderColorRGB(TCellBorderIndex index, TColor v);
  void SetBorderStyle(TCellBorderIndex index, TXLBorderStyle v);
  void SetFormatStringIndex(int v);
  void SetFontBold(bool v);
  void SetFontItalic(bool v);
  void SetFontUnderline(bool v);
  void SetFontStrikeOut(bool v);
  void SetFontUnderlineStyle(TXLFontUnderlineStyle v);
  void SetFontSSStyle(TXLFontSSStyle v);
  void SetFontName(const WideString& v); // cut to what the font record holds
  void SetFontColorIndex(TXLColorIndex v);
  void SetFontColorRGB(TColor v);
  void SetFontHeight(int v);
  void SetXFTableIndex(int v);
  void SetFormatIndex(int v) { SetXFTableIndex(v); }

  // Copies of the item's XF record and font record.
  TXFData xf() const;
  TFontData font() const;

protected:
  friend class TCustomXLSItems;
  // Runs a formatting change on this item; rows and columns also run it on
  // the stored cells of their row or column.
  virtual void Apply(const std::function<void(TCustomXLSItem&)>& change) { change(*this); }
  void StoreSelf();
  // XF pattern: change returns false when the field already holds the value.
  bool ChangeXF(const std::function<bool(TXFData&)>& change, bool store);
  void ChangeFont(const std::function<bool(TFontData&)>& change);

  bool FStored = false;
  bool FPooled = false; // made in its collection's pool
  TCustomXLSItems* FOwner;
  int FXFTableIndex = 0;
  // The workbook's shared tables, through the collection (one pointer less per item).
  TCommonWorkbookCellData* common() const;
};

class TCell : public TCustomXLSItem {
public:
  TCell(TCells* owner, std::uint16_t row, std::uint16_t col, TCommonWorkbookCellData* common);
  static std::string KeyOf(const TCell& c);
  // Row in the low 16 bits, column in the high ones.
  static std::uint32_t NumKeyOf(const TCell& c) { return c.FRow | static_cast<std::uint32_t>(c.FCol) << 16; }

  std::uint16_t Row() const { return FRow; }
  std::uint16_t Col() const { return FCol; }
  const TXLSValue& Value() const { return FValue; }
  // EXLS_BADCELLVALUE for a string over 65535 characters; the cell keeps its value.
  void SetValue(const TXLSValue& v);
  void SetValue(TXLSValue&& v);
  const AnsiString& Formula() const { return FExtra ? FExtra->Formula : EmptyAnsi(); }
  void SetFormula(const AnsiString& s);
  const WideString& Hyperlink() const { return FExtra ? FExtra->Hyperlink : EmptyWide(); }
  void SetHyperlink(const WideString& s);
  TCellHyperlinkType HyperlinkType() const;
  void SetHyperlinkType(TCellHyperlinkType t);
  const AnsiString& RichFormat() const { return FExtra ? FExtra->RichFormat : EmptyAnsi(); }
  void SetRichFormat(const AnsiString& s);
  WideString ValueAsString() const;
  // A stored cell leaves its collection and is freed; a temporary one stays.
  void Clear();
  void AssignCell(const TCell& source);

private:
  friend class TCells;
  void InheritRowColumnFormat();
  // The checks and the date format of a new value.
  void beforeValue(const TXLSValue& v);
  static const AnsiString& EmptyAnsi();
  static const WideString& EmptyWide();

  // What few cells have, kept apart so that a plain cell stays small.
  struct TExtra {
    AnsiString Formula;
    WideString Hyperlink;
    std::optional<std::uint8_t> HyperlinkType;
    AnsiString RichFormat;
  };
  TExtra& Extra();

  std::uint16_t FRow;
  std::uint16_t FCol;
  TXLSValue FValue;
  std::unique_ptr<TExtra> FExtra;
};

// The stored-plus-temporary protocol of cells, rows and columns.
class TCustomXLSItems {
public:
  explicit TCustomXLSItems(TSheet* owner, TCommonWorkbookCellData* common) : FOwner(owner), FCommonWorkbookCellData(common) {}
  virtual ~TCustomXLSItems() = default;
  TCustomXLSItems(const TCustomXLSItems&) = delete;
  TCustomXLSItems& operator=(const TCustomXLSItems&) = delete;

  TSheet* Owner() const { return FOwner; }
  virtual void StoreItem(TCustomXLSItem* item) = 0;
  virtual void RemoveItem(TCustomXLSItem* item) = 0;
  void SetPreventStoreItems(bool v) { FPreventStoreItems = v; }
  bool PreventStoreItems() const { return FPreventStoreItems; }
  TCommonWorkbookCellData* Common() const { return FCommonWorkbookCellData; }

protected:
  static void MarkStored(TCustomXLSItem* item) { item->FStored = true; }
  static void MarkPooled(TCustomXLSItem* item) { item->FPooled = true; }
  static bool IsPooled(const TCustomXLSItem* item) { return item->FPooled; }
  TSheet* FOwner;
  TCommonWorkbookCellData* FCommonWorkbookCellData;
  bool FPreventStoreItems = false;
};

inline TCommonWorkbookCellData* TCustomXLSItem::common() const { return FOwner->Common(); }

template <class Item>
class TXLSItemsOf : public TCustomXLSItems {
public:
  using TCustomXLSItems::TCustomXLSItems;
  ~TXLSItemsOf() override {
    FTmpItem.reset();
    for (int i = 0; i < FItems.Count(); ++i)
      Dispose(FItems.GetItem(i));
  }

  int Count() const { return FItems.Count(); }
  int IndexOfItem(const Item* item) { return FItems.IndexByKey(Item::NumKeyOf(*item)); }
  // By the item's byte-string key (Item::KeyOf).
  Item* Find(const std::string& key) {
    if (key.empty() || key.size() > 4)
      return nullptr;
    std::uint32_t k = 0;
    for (std::size_t i = 0; i < key.size(); ++i)
      k |= static_cast<std::uint32_t>(static_cast<unsigned char>(key[i])) << (8 * i);
    Item* item = FItems.ItemByKey(k);
    return item && Item::KeyOf(*item) == key ? item : nullptr;
  }
  Item* FindKey(std::uint32_t key) const { return FItems.ItemByKey(key); }
  // Stored item at a position in storing order.
  Item* StoredItem(int ind) const {
    if (ind < 0 || ind >= FItems.Count())
      XLSItemIndexError(ind);
    return FItems.GetItem(ind);
  }

  void StoreItem(TCustomXLSItem* base) override {
    if (FPreventStoreItems || base->Stored())
      return;
    auto* item = static_cast<Item*>(base);
    if (FTmpItem.get() == item)
      FTmpItem.release();
    FItems.Add(item);
    MarkStored(item);
  }
  void RemoveItem(TCustomXLSItem* base) override {
    auto* item = static_cast<Item*>(base);
    if (!item->Stored())
      return;
    FItems.RemoveItemByKey(Item::NumKeyOf(*item));
    Dispose(item);
  }

protected:
  // The stored item with the key, else the temporary one for it (made anew
  // when it was for another position).
  template <class Make>
  Item* Resolve(std::uint32_t key, Make make) {
    if (Item* s = FItems.ItemByKey(key))
      return s;
    if (!FTmpItem || Item::NumKeyOf(*FTmpItem) != key)
      FTmpItem.reset(make());
    return FTmpItem.get();
  }
  // A new item in the collection's pool; it goes back there when freed.
  template <class... Args>
  Item* NewItem(Args&&... args) {
    void* p = FPool.Allocate();
    Item* item;
    try {
      item = new (p) Item(std::forward<Args>(args)...);
    } catch (...) {
      FPool.Release(p);
      throw;
    }
    MarkPooled(item);
    return item;
  }
  void Dispose(Item* item) {
    if (!item)
      return;
    if (IsPooled(item)) {
      item->~Item();
      FPool.Release(item);
    } else {
      delete item;
    }
  }
  // Temporary item objects of this collection only.
  void DropTemporary() { FTmpItem.reset(); }

  struct TNumKey {
    static std::uint32_t Of(const Item& i) { return Item::NumKeyOf(i); }
  };
  struct TDisposer {
    TXLSItemsOf* Owner;
    void operator()(Item* item) const { Owner->Dispose(item); }
  };
  TObjectPool<Item> FPool;
  TKeyedItemList<Item, TNumKey> FItems;
  std::unique_ptr<Item, TDisposer> FTmpItem{nullptr, TDisposer{this}};
};

// A position of a collection, resolved at every use.
template <class Coll, class Item>
class TItemRef {
public:
  TItemRef(Coll* coll, int a, int b) : FColl(coll), FA(a), FB(b) {}
  Item* operator->() const { return FColl->ResolveAt(FA, FB); }

private:
  Coll* FColl;
  int FA, FB;
};

class TCells;
using TCellRef = TItemRef<TCells, TCell>;

class TCells : public TXLSItemsOf<TCell> {
public:
  using TXLSItemsOf<TCell>::TXLSItemsOf;
  // EXLS_BADROWCOL for a column of 256 or more (or a row past 65535).
  TCellRef Cell(int row, int col);
  TCellRef CellByA1Ref(const AnsiString& ref);
  TCellRef Item(int ind);
  // The stored cell at the position, or nullptr.
  TCell* StoredCell(int row, int col);
  TCell* ResolveAt(int row, int col);
  static std::string Key(int row, int col);
  static std::uint32_t NumKey(int row, int col) {
    return static_cast<std::uint32_t>(row & 0xFFFF) | static_cast<std::uint32_t>(col & 0xFFFF) << 16;
  }

  // Editing: what would leave the sheet is dropped; merged areas follow.
  void ClearCellsRange(int topRow, int bottomRow, int leftColumn, int rightColumn);
  void MoveCellsRange(int topRow, int bottomRow, int leftColumn, int rightColumn, int destTopRow, int destLeftColumn);
  void CopyCellsRange(int topRow, int bottomRow, int leftColumn, int rightColumn, int destTopRow, int destLeftColumn);
  void MoveCopyCells(int topRow, int bottomRow, int leftColumn, int rightColumn, int destTopRow, int destLeftColumn,
                     bool move, bool updateMerged);
};

class TCustomRowCol : public TCustomXLSItem {
public:
  TCustomRowCol(TCustomXLSItems* owner, std::uint16_t index, TCommonWorkbookCellData* common);
  int Index() const { return FIndex; }
  int OutlineLevel() const { return FOutlineLevel; }
  bool Changed() const { return FChanged; }
  bool SizeChanged() const { return FSizeChanged; }
  bool Hidden() const { return FHidden; }
  // Only true takes effect; an item becomes visible again when it is reset.
  void SetHidden(bool v);
  void IncOutlineLevel();
  void DecOutlineLevel();
  // Default size, visible, default XF; outline level and flags stay.
  virtual void Reset() = 0;

protected:
  void markSize();
  int FOutlineLevel = 0;
  double FSize = 0;
  int FSizePx = 0;
  bool FHidden = false;
  std::uint16_t FIndex;
  bool FChanged = false;
  bool FSizeChanged = false;
};

class TRow : public TCustomRowCol {
public:
  TRow(TRows* owner, std::uint16_t index, TCommonWorkbookCellData* common);
  static std::string KeyOf(const TRow& r);
  static std::uint32_t NumKeyOf(const TRow& r) { return r.FIndex; }
  double Height() const { return FSize; }
  int HeightPx() const { return FSizePx; }
  void SetHeight(double points);
  void SetHeightPx(int px);
  double VisibleHeight() const { return FHidden ? 0 : FSize; }
  int VisibleHeightPx() const { return FHidden ? 0 : FSizePx; }
  void AutoFit() { FSizeChanged = false; }
  void Reset() override;
  void AssignRow(const TRow& source);

protected:
  void Apply(const std::function<void(TCustomXLSItem&)>& change) override;
};

class TColumn : public TCustomRowCol {
public:
  TColumn(TColumns* owner, std::uint16_t index, TCommonWorkbookCellData* common);
  static std::string KeyOf(const TColumn& c);
  static std::uint32_t NumKeyOf(const TColumn& c) { return c.FIndex; }
  double Width() const { return FSize; }
  int WidthPx() const { return FSizePx; }
  void SetWidth(double characters);
  void SetWidthPx(int px);
  double VisibleWidth() const { return FHidden ? 0 : FSize; }
  int VisibleWidthPx() const { return FHidden ? 0 : FSizePx; }
  void Reset() override;
  void AssignColumn(const TColumn& source);

protected:
  void Apply(const std::function<void(TCustomXLSItem&)>& change) override;
};

using TRowRef = TItemRef<TRows, TRow>;
using TColumnRef = TItemRef<TColumns, TColumn>;

class TRows : public TXLSItemsOf<TRow> {
public:
  using TXLSItemsOf<TRow>::TXLSItemsOf;
  TRowRef Row(int row); // EXLS_BADROWCOL outside 0..65535
  TRowRef Item(int ind);
  TRow* StoredRow(int row);
  TRow* ResolveAt(int row, int);

  void ClearRows(int topRow, int bottomRow);
  void CopyRows(int topRow, int bottomRow, int destTopRow);
  void MoveRows(int topRow, int bottomRow, int destTopRow);
  void InsertRows(int rowAfter, int rowCountToInsert);
  void DeleteRows(int topRow, int bottomRow);
};

class TColumns : public TXLSItemsOf<TColumn> {
public:
  using TXLSItemsOf<TColumn>::TXLSItemsOf;
  TColumnRef Column(int col); // EXLS_BADROWCOL outside 0..255
  TColumnRef Item(int ind);
  TColumn* StoredColumn(int col);
  TColumn* ResolveAt(int col, int);

  void ClearColumns(int leftColumn, int rightColumn);
  void CopyColumns(int leftColumn, int rightColumn, int destLeftColumn);
  void MoveColumns(int leftColumn, int rightColumn, int destLeftColumn);
  void InsertColumns(int columnAfter, int columnCountToInsert);
  void DeleteColumns(int leftColumn, int rightColumn);
  void AutoFit(int leftColumn, int rightColumn, int topRow, int bottomRow, int maxWidthPx);
  void AutoFit(int leftColumn, int rightColumn, int maxWidthPx) { AutoFit(leftColumn, rightColumn, 0, 65535, maxWidthPx); }
  void AutoFit(int leftColumn, int rightColumn) { AutoFit(leftColumn, rightColumn, 0, 65535, 10000); }
  void AutoFit() { AutoFit(0, 255, 0, 65535, 10000); }
};

class TRange : public TRangeRects {
public:
  explicit TRange(TSheet* sheet) : FSheet(sheet) {}
  // EXLS_BADROWCOL when the text does not parse.
  static std::unique_ptr<TRange> CreateFromA1Ref(TSheet* sheet, const AnsiString& ref);

  bool Empty() const { return RectsCount() == 0; }
  TSheet* Sheet() const { return FSheet; }
  bool Merged() const { return FMerged; }
  const WideString& Name() const { return FName; }
  void SetName(const WideString& name); // EXLS_INVALIDNAME when it holds a blank

  void SetFillPatternBGColorIndex(TXLColorIndex v);
  void SetFillPatternFGColorIndex(TXLColorIndex v);
  void SetFillPatternBGColorRGB(TColor v);
  void SetFillPatternFGColorRGB(TColor v);
  void SetFillPattern(TXLPattern v);
  void SetHAlign(TCellHAlignment v);
  void SetVAlign(TCellVAlignment v);
  void SetWrap(bool v);
  void SetLocked(bool v);
  void SetRotation(int v);
  void SetIndent(int v);
  void SetFormatStringIndex(int v);
  void SetFontBold(bool v);
  void SetFontItalic(bool v);
  void SetFontUnderline(bool v);
  void SetFontStrikeOut(bool v);
  void SetFontUnderlineStyle(TXLFontUnderlineStyle v);
  void SetFontSSStyle(TXLFontSSStyle v);
  void SetFontName(const WideString& v);
  void SetFontColorIndex(TXLColorIndex v);
  void SetFontColorRGB(TColor v);
  void SetFontHeight(int v);
  void SetBorderColorIndex(TCellBorderIndex index, TXLColorIndex v);
  void SetBorderColorRGB(TCellBorderIndex index, TColor v);
  void SetBorderStyle(TCellBorderIndex index, TXLBorderStyle v);
  // In a merged range only the first cell gets these.
  void SetValue(const TXLSValue& v);
  void SetFormula(const AnsiString& s);
  void SetHyperlink(const WideString& s);
  void SetHyperlinkType(TCellHyperlinkType t);

  void Clear();
  void MergeCells();
  void UnMergeCells();
  void BordersOutline(TXLColorIndex color, TXLBorderStyle style);
  void BordersOutlineRGB(TColor color, TXLBorderStyle style);
  void BordersEdge(TXLColorIndex color, TXLBorderStyle style, TCellBorderIndex edge);
  void BordersEdgeRGB(TColor color, TXLBorderStyle style, TCellBorderIndex edge);
  void AssignRange(const TRange& source);

private:
  void ForEachCell(const std::function<void(TCell&)>& f);
  void ForFirstCell(const std::function<void(TCell&)>& f);

  TSheet* FSheet;
  WideString FName;
  bool FMerged = false;
};

class TRanges {
public:
  explicit TRanges(TSheet* sheet) : FSheet(sheet) {}
  TSheet* Sheet() const { return FSheet; }
  int RangesCount() const { return static_cast<int>(FItems.size()); }
  TRange* Range(int index) const;
  TRange* RangeByName(const WideString& name) const;
  TRange* Add();
  TRange* AddFromA1Ref(const AnsiString& ref);

private:
  TSheet* FSheet;
  std::vector<std::unique_ptr<TRange>> FItems;
};

struct TSheetWindowOptions {
  bool DisplayGrids = true;
  bool DisplayRightToLeft = false;
  bool DisplayRowColHeaders = true;
  bool DisplayZero = true;
  TCellCoord FreezePoint;
  std::uint8_t ZoomPercent = 100;
  bool PageBreakPreview = false;
};

class TSheet {
public:
  explicit TSheet(TWorkbook* wbk);
  TSheet(const TSheet&) = delete;
  TSheet& operator=(const TSheet&) = delete;

  TCells& Cells() { return *FCells; }
  TRows& Rows() { return *FRows; }
  TColumns& Columns() { return *FColumns; }
  TRanges& Ranges() { return *FRanges; }
  TCellValidations& Validations() { return FValidations; }
  TCellCoords& PageBreaks() { return FPageBreaks; }
  TPageSetup& PageSetup() { return FPageSetup; }
  TCellComments& CellComments() { return FCellComments; }
  TXLSImages& Images() { return FImages; }
  TWorkbook* Workbook() const { return FWbk; }
  const WideString& Name() const { return FName; }
  // EXLS_BADSHEETNAMELENGTH, EXLS_BADSHEETNAME (also for its own name).
  void SetName(const WideString& name);
  int Index() const { return FIndex; }
  bool IsProtected() const { return FProtectPasswordHash != 0; }
  std::uint16_t ProtectPasswordHash() const { return FProtectPasswordHash; }
  void SetProtectPasswordHash(std::uint16_t h) { FProtectPasswordHash = h; }
  std::uint16_t ProtectMode() const { return FProtectMode; }
  void SetProtectMode(std::uint16_t m) { FProtectMode = m; }
  bool Selected() const { return FSelected; }
  void SetSelected(bool v) { FSelected = v; }
  bool Visible() const { return FVisible; }
  // Showing a sheet also ends its very hidden state.
  void SetVisible(bool v) {
    FVisible = v;
    if (v)
      FVeryHidden = false;
  }
  // Hidden so that only a program can show it again; kept across open and save.
  bool VeryHidden() const { return FVeryHidden; }
  void SetVeryHidden(bool v) {
    FVeryHidden = v;
    if (v)
      FVisible = false;
  }
  TCommonWorkbookCellData* Common() const { return FCommonWorkbookCellData; }

  bool GetUsedRect(TRangeRect& rect);
  void Freeze(int row, int column);
  void UnFreeze();
  void Protect(const AnsiString& password) { ProtectWithMode(password, 0x4400); }
  void ProtectWithMode(const AnsiString& password, std::uint16_t mode);
  bool UnProtect(const AnsiString& password);
  void UnProtectWithoutPassword();
  bool FindMergedRectContainingCellCoord(int row, int column, TRangeRect& rect) const;
  bool FindMergedRectContainingCell(const TCell& cell, TRangeRect& rect) const {
    return FindMergedRectContainingCellCoord(cell.Row(), cell.Col(), rect);
  }
  void GroupRows(int rowFrom, int rowTo);
  void UnGroupRows(int rowFrom, int rowTo);
  void GroupColumns(int columnFrom, int columnTo);
  void UnGroupColumns(int columnFrom, int columnTo);
  // The used area (nothing for a sheet without stored cells) or the given
  // rectangle, as an HTML table or as delimited text.
  void SaveAsHTML(const std::string& fileName);
  void SaveToStreamAsHTML(std::ostream& stream);
  void SaveRectAsHTML(const std::string& fileName, const TRangeRect& rect);
  void SaveRectToStreamAsHTML(std::ostream& stream, const TRangeRect& rect);
  void SaveAsTXT(const std::string& fileName, TTXTFileType fileType);
  void SaveToStreamAsTXT(std::ostream& stream, TTXTFileType fileType);
  void SaveRectAsTXT(const std::string& fileName, const TRangeRect& rect, TTXTFileType fileType);
  void SaveRectToStreamAsTXT(std::ostream& stream, const TRangeRect& rect, TTXTFileType fileType);
  // Contents of a sheet copy: cells, rows, columns, ranges, page breaks,
  // window options, page setup, comments and pictures of source.
  void CopyContentsFrom(TSheet& source);

  TSheetWindowOptions WindowOptions;

private:
  friend class TSheets;
  TWorkbook* FWbk;
  TCommonWorkbookCellData* FCommonWorkbookCellData;
  std::unique_ptr<TCells> FCells;
  std::unique_ptr<TColumns> FColumns;
  std::unique_ptr<TRows> FRows;
  std::unique_ptr<TRanges> FRanges;
  int FIndex = 0;
  WideString FName;
  TCellCoords FPageBreaks;
  TPageSetup FPageSetup{this};
  TCellValidations FValidations;
  TCellComments FCellComments;
  TXLSImages FImages;
  AnsiString FProtectPassword;
  std::uint16_t FProtectPasswordHash = 0;
  std::uint16_t FProtectMode = 0x4400;
  bool FVisible = true;
  bool FVeryHidden = false;
  bool FSelected = false;
};

class TSheets {
public:
  explicit TSheets(TWorkbook* wbk) : FWbk(wbk) {}
  int Count() const { return static_cast<int>(FSheets.size()); }
  // std::out_of_range "List index (N) out of bounds !" outside the list.
  TSheet& Item(int ind) const;
  TSheet* SheetByName(const WideString& name) const;
  TSheet& Add(const WideString& name);
  TSheet& AddTo(int destInd, const WideString& name);
  void Move(int sourceInd, int destInd);
  TSheet& Copy(int sourceInd, int destInd, const WideString& newName);
  void Delete(int ind);
  void DeleteByName(const WideString& name);
  void Clear() { FSheets.clear(); }
  // The name checks of Add, Copy and renaming.
  void CheckName(const WideString& name) const;

private:
  void Renumber();
  TWorkbook* FWbk;
  std::vector<std::unique_ptr<TSheet>> FSheets;
};

class TWorkbook {
public:
  explicit TWorkbook(int sheetCount = 1);
  TWorkbook(const TWorkbook&) = delete;
  TWorkbook& operator=(const TWorkbook&) = delete;
  ~TWorkbook();

  // New tables, no sheets, link table cleared, protection off; palette and
  // processing state stay.
  void Clear();
  void SetProcessingState(TXLSProcessingState s) { FCommon.ProcessingState = s; }
  TXLSProcessingState ProcessingState() const { return FCommon.ProcessingState; }

  TSheets& Sheets() { return *FSheets; }
  TFormatStrings& FormatStrings() { return *FFormatStrings; }
  TVirtualFontTable& FontTable() { return *FFontTable; }
  TVirtualXFTable& XFTable() { return *FXFTable; }
  TXLSLinkTable& LinkTable() { return *FLinkTable; }
  TXLPalette& Palette() { return *FPalette; }
  TCommonWorkbookCellData* Common() { return &FCommon; }
  bool IsProtected() const { return FProtectPasswordHash != 0; }
  std::uint16_t ProtectPasswordHash() const { return FProtectPasswordHash; }
  void SetProtectPasswordHash(std::uint16_t h) { FProtectPasswordHash = h; }
  TSheet* SheetByName(const WideString& name) const { return FSheets->SheetByName(name); }
  void Protect(const AnsiString& password);
  bool UnProtect(const AnsiString& password);
  void UnProtectWithoutPassword();

private:
  void newTables();
  std::unique_ptr<TFormatStrings> FFormatStrings;
  std::unique_ptr<TVirtualFontTable> FFontTable;
  std::unique_ptr<TVirtualXFTable> FXFTable;
  TCommonWorkbookCellData FCommon;
  AnsiString FProtectPassword;
  std::uint16_t FProtectPasswordHash = 0;
  std::unique_ptr<TXLSLinkTable> FLinkTable;
  std::unique_ptr<TXLPalette> FPalette;
  std::unique_ptr<TSheets> FSheets; // last: sheets go first
};
