/*
 * Implements the in-memory workbook: sheets, their cells, rows, columns and ranges, and the
 * formatting they share. An item holds only an index into the workbook's XF table, and an XF in
 * turn points to a font; a setter loads the entry into a buffer, changes it, saves it and adopts
 * the index it gets back. Items reach these tables through the common data block, which the
 * workbook fills before it adds sheets. StoreSelf is the step that enters an item in its sheet's
 * list, so setters decide whether a change is worth storing. Row and column setters also run over
 * the stored cells they cross, and a new cell takes its first format from its row and column.
 * Exports work on the rectangle around the stored cells.
 */
#include "xls/XLSWorkbook.h"

#include "xls/XLSContext.h"
#include "xls/XLSError.h"
#include "xls/XLSProtect.h"
#include "xls/XLSRichString.h"
#include "xls/XLSWriterHTML.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

// For index 5 the message is "List index (5) out of bounds", with " !" added when withBang is set.
void XLSItemIndexError(long long index, bool withBang) {
  throw std::out_of_range("List index (" + std::to_string(index) + ") out of bounds" + (withBang ? " !" : ""));
}

// ---- formatting of items ----

TCustomXLSItem::TCustomXLSItem(TCustomXLSItems* owner, TCommonWorkbookCellData* common)
    : FOwner(owner), FXFTableIndex(common->XFTable->DefaultIndex()) {}

void TCustomXLSItem::StoreSelf() { FOwner->StoreItem(this); }

TXFData TCustomXLSItem::xf() const { return common()->XFTable->XFAt(FXFTableIndex); }

// An XF may name a font beyond the end of the font table; font 0 stands in for it, so that callers
// get a usable index.
int TCustomXLSItem::FontTableIndex() const {
  const int i = xf().FontIndex;
  return i < common()->FontTable->Count() ? i : 0;
}

TFontData TCustomXLSItem::font() const { return common()->FontTable->FontAt(FontTableIndex()); }

TColor TCustomXLSItem::FillPatternBGColorRGB() const {
  return common()->Palette->XLSColorIndexToColorRGB(FillPatternBGColorIndex());
}
TColor TCustomXLSItem::FillPatternFGColorRGB() const {
  return common()->Palette->XLSColorIndexToColorRGB(FillPatternFGColorIndex());
}
TColor TCustomXLSItem::FontColorRGB() const {
  return common()->Palette->XLSColorIndexToColorRGB(FontColorIndex());
}

// Only the four single sides can be read. Another index, xlBorderAll included, gives 58, the same
// value that format inheritance treats as an unset border color.
TXLColorIndex TCustomXLSItem::BorderColorIndex(TCellBorderIndex index) const {
  if (index < xlBorderLeft || index > xlBorderBottom)
    return 58;
  TXFData x = xf();
  return x.BorderColor(index);
}
TColor TCustomXLSItem::BorderColorRGB(TCellBorderIndex index) const {
  return common()->Palette->XLSColorIndexToColorRGB(BorderColorIndex(index));
}
TXLBorderStyle TCustomXLSItem::BorderStyle(TCellBorderIndex index) const {
  if (index < xlBorderLeft || index > xlBorderBottom)
    return bsNone;
  TXFData x = xf();
  return x.BorderStyle(index);
}

// Runs change on a buffered copy of the item's XF and switches the item to the index under which
// the result is saved, so the index may differ afterwards. When change returns false, nothing is
// saved or stored. With store false the new index is still adopted, but the item is not put in its
// list on account of this change.
bool TCustomXLSItem::ChangeXF(const std::function<bool(TXFData&)>& change, bool store) {
  TVirtualXFTable& table = *common()->XFTable;
  TXFData* x = table.LoadXFToBuffer(FXFTableIndex);
  if (!change(*x))
    return false;
  FXFTableIndex = table.SaveChangedBuffer();
  if (store)
    StoreSelf();
  return true;
}

// Works in two stages, as an item has no font index of its own: the changed font is saved first,
// then the item's XF is pointed at the index that came back. If change reports no difference, both
// tables and the item's storage stay untouched.
void TCustomXLSItem::ChangeFont(const std::function<bool(TFontData&)>& change) {
  TVirtualFontTable& fonts = *common()->FontTable;
  TFontData* f = fonts.LoadFontToBuffer(FontTableIndex());
  if (!change(*f))
    return;
  const int fi = fonts.SaveChangedBuffer();
  ChangeXF(
      [fi](TXFData& x) {
        if (x.FontIndex == fi)
          return false;
        x.FontIndex = static_cast<std::uint16_t>(fi);
        return true;
      },
      fi != 0);
  StoreSelf();
}

// Builds a setter that goes through Apply, so that on a row or column it reaches the stored cells
// too. Unstored is the property's default: setting it updates the XF but gives no reason to store
// an item that is not in the list yet.
#define XLS_XF_SETTER(Setter, Type, Field, Unstored)                                                    \
  void TCustomXLSItem::Setter(Type v) {                                                                 \
    Apply([v](TCustomXLSItem& it) {                                                                     \
      it.ChangeXF(                                                                                      \
          [v](TXFData& x) {                                                                             \
            if (x.Field == v)                                                                           \
              return false;                                                                             \
            x.Field = v;                                                                                \
            return true;                                                                                \
          },                                                                                            \
          !(v == (Unstored)));                                                                          \
    });                                                                                                 \
  }

// The last argument of each line is also the value that InheritRowColumnFormat reads as "not set";
// the two places have to agree.
XLS_XF_SETTER(SetFillPatternBGColorIndex, TXLColorIndex, BgColor, 58)
XLS_XF_SETTER(SetFillPatternFGColorIndex, TXLColorIndex, FgColor, 57)
XLS_XF_SETTER(SetFillPattern, TXLPattern, FillPattern, xlPatternNone)
XLS_XF_SETTER(SetHAlign, TCellHAlignment, HAlign, xlHAlignGeneral)
XLS_XF_SETTER(SetVAlign, TCellVAlignment, VAlign, xlVAlignTop)
XLS_XF_SETTER(SetWrap, bool, Wrap, false)

#define XLS_FONT_SETTER(Setter, Type, Field)                                                            \
  void TCustomXLSItem::Setter(Type v) {                                                                 \
    Apply([v](TCustomXLSItem& it) {                                                                     \
      it.ChangeFont([v](TFontData& f) {                                                                 \
        if (f.Field == v)                                                                               \
          return false;                                                                                 \
        f.Field = v;                                                                                    \
        return true;                                                                                    \
      });                                                                                               \
    });                                                                                                 \
  }

XLS_FONT_SETTER(SetFontBold, bool, Bold)
XLS_FONT_SETTER(SetFontItalic, bool, Italic)
XLS_FONT_SETTER(SetFontUnderline, bool, Underline)
XLS_FONT_SETTER(SetFontStrikeOut, bool, StrikeOut)
XLS_FONT_SETTER(SetFontUnderlineStyle, TXLFontUnderlineStyle, UnderlineStyle)
XLS_FONT_SETTER(SetFontSSStyle, TXLFontSSStyle, SSStyle)
XLS_FONT_SETTER(SetFontColorIndex, TXLColorIndex, ColorIndex)

void TCustomXLSItem::SetFontHeight(int h) {
  // The field has 16 bits, so the height is clamped before the cast: 70000 becomes 65535 and a
  // negative height becomes 0.
  const auto v = static_cast<std::uint16_t>(std::clamp(h, 0, 0xFFFF));
  Apply([v](TCustomXLSItem& it) {
    it.ChangeFont([v](TFontData& f) {
      if (f.Height == v)
        return false;
      f.Height = v;
      return true;
    });
  });
}

void TCustomXLSItem::SetFontName(const WideString& name) {
  // The name is fitted before the comparison, so that a stored name is compared with the form that
  // would be stored. The lambdas capture it by reference, so they must not outlive this call.
  const WideString v = FitFontName(name);
  Apply([&v](TCustomXLSItem& it) {
    it.ChangeFont([&v](TFontData& f) {
      if (f.Name == v)
        return false;
      f.Name = v;
      return true;
    });
  });
}

void TCustomXLSItem::SetRotation(int r) {
  const auto v = static_cast<std::uint8_t>(r);
  Apply([v](TCustomXLSItem& it) {
    it.ChangeXF(
        [v](TXFData& x) {
          if (x.Rotation == v)
            return false;
          x.Rotation = v;
          return true;
        },
        v != 0);
  });
}

void TCustomXLSItem::SetIndent(int i) {
  // Indents are limited to 0 through 15; a request for 20 gives 15.
  const auto v = static_cast<std::uint8_t>(std::clamp(i, 0, 15));
  Apply([v](TCustomXLSItem& it) {
    it.ChangeXF(
        [v](TXFData& x) {
          if (x.Indent == v)
            return false;
          x.Indent = v;
          return true;
        },
        v != 0);
  });
}

// Calls ChangeXF directly instead of Apply, so on a row or column only that item changes and its
// cells keep their flags. Setting the flag stores the item; clearing it does not force storage.
void TCustomXLSItem::SetMerged(bool v) {
  ChangeXF(
      [v](TXFData& x) {
        if (x.Merge == v)
          return false;
        x.Merge = v;
        return true;
      },
      v);
}

// Bypasses Apply in the same way as SetMerged. Locked is the default here, so it is the unlocked
// state that makes an item worth storing.
void TCustomXLSItem::SetLocked(bool v) {
  ChangeXF(
      [v](TXFData& x) {
        if (x.Locked == v)
          return false;
        x.Locked = v;
        return true;
      },
      !v);
}

// The loop relies on the four sides being numbered 0 to 3. xlBorderAll writes all of them. There
// is no comparison with the old color, so each call saves the XF and stores the item.
void TCustomXLSItem::SetBorderColorIndex(TCellBorderIndex index, TXLColorIndex v) {
  Apply([index, v](TCustomXLSItem& it) {
    it.ChangeXF(
        [index, v](TXFData& x) {
          for (int s = 0; s < 4; ++s)
            if (index == xlBorderAll || index == s)
              x.BorderColor(s) = v;
          return true;
        },
        true);
  });
}

void TCustomXLSItem::SetBorderStyle(TCellBorderIndex index, TXLBorderStyle v) {
  Apply([index, v](TCustomXLSItem& it) {
    it.ChangeXF(
        [index, v](TXFData& x) {
          for (int s = 0; s < 4; ++s)
            if (index == xlBorderAll || index == s)
              x.BorderStyle(s) = v;
          return true;
        },
        true);
  });
}

// The index is checked against the format table before Apply starts, so a bad one throws before
// the row, column or any cell has changed.
void TCustomXLSItem::SetFormatStringIndex(int v) {
  if (v < 0 || v >= common()->FormatStringsTable->FormatsCount())
    XLSItemIndexError(v);
  Apply([v](TCustomXLSItem& it) {
    it.ChangeXF(
        [v](TXFData& x) {
          if (x.FormatIndex == v)
            return false;
          x.FormatIndex = static_cast<std::uint16_t>(v);
          return true;
        },
        true);
  });
}

// Takes over a whole format at once. It affects this item alone, even for a row or column, and
// trusts the caller that the index belongs to this workbook's XF table.
void TCustomXLSItem::SetXFTableIndex(int v) {
  if (v == FXFTableIndex)
    return;
  FXFTableIndex = v;
  StoreSelf();
}

// Colors are kept as palette indexes, so the RGB setters first convert through the palette, and a
// later RGB read returns the palette's color for that index.
void TCustomXLSItem::SetFillPatternBGColorRGB(TColor v) {
  SetFillPatternBGColorIndex(common()->Palette->ColorToXLSColorIndex(v));
}
void TCustomXLSItem::SetFillPatternFGColorRGB(TColor v) {
  SetFillPatternFGColorIndex(common()->Palette->ColorToXLSColorIndex(v));
}
void TCustomXLSItem::SetBorderColorRGB(TCellBorderIndex index, TColor v) {
  SetBorderColorIndex(index, common()->Palette->ColorToXLSColorIndex(v));
}
void TCustomXLSItem::SetFontColorRGB(TColor v) {
  SetFontColorIndex(common()->Palette->ColorToXLSColorIndex(v));
  // SetFontColorIndex stores nothing when the font already has this color; this call makes sure
  // the item is stored in that case as well.
  StoreSelf();
}

// ---- cells ----

TCell::TCell(TCells* owner, std::uint16_t row, std::uint16_t col, TCommonWorkbookCellData* common)
    : TCustomXLSItem(owner, common), FRow(row), FCol(col) {
  // While a file is being read the cell keeps the default XF, and no formats are mixed in from its
  // row and column.
  if (common->ProcessingState != psReading)
    InheritRowColumnFormat();
}

// Gives a new cell its starting format. If only the row or only the column has a format of its
// own, its XF index is taken as it is and no table entry is created. If both have one, they are
// combined property by property: the row wins unless its value is the default, and switches such
// as bold are on when either has them on.
void TCell::InheritRowColumnFormat() {
  TSheet* sheet = FOwner->Owner();
  const int d = common()->XFTable->DefaultIndex();
  const TRow* row = sheet->Rows().StoredRow(FRow);
  const TColumn* col = sheet->Columns().StoredColumn(FCol);
  const int r = row ? row->XFTableIndex() : d;
  const int c = col ? col->XFTableIndex() : d;
  if (r == d) {
    FXFTableIndex = c;
    return;
  }
  if (c == d) {
    FXFTableIndex = r;
    return;
  }
  // Both pointers are non-null here, since a missing row or column counts as the default index and
  // has already led to one of the returns above.
  const TXFData rx = row->xf(), cx = col->xf();
  const TFontData rf = row->font(), cf = col->font();
  // The setters below end in StoreSelf, yet this runs inside the cell's constructor. The list is
  // told not to store items meanwhile, and the flag is taken back on both the normal and the
  // exception path.
  FOwner->SetPreventStoreItems(true);
  try {
    for (int s = 0; s < 4; ++s) {
      TXFData a = rx, b = cx;
      const auto side = static_cast<TCellBorderIndex>(s);
      SetBorderColorIndex(side, a.BorderColor(s) == 58 ? b.BorderColor(s) : a.BorderColor(s));
      SetBorderStyle(side, a.BorderStyle(s) == bsNone ? b.BorderStyle(s) : a.BorderStyle(s));
    }
    // For example, a row value of 58 with a column value of 10 gives 10, while a row value of 12
    // with the same column gives 12.
    SetFillPatternBGColorIndex(rx.BgColor == 58 ? cx.BgColor : rx.BgColor);
    SetFillPatternFGColorIndex(rx.FgColor == 57 ? cx.FgColor : rx.FgColor);
    SetFillPattern(rx.FillPattern == xlPatternNone ? cx.FillPattern : rx.FillPattern);
    SetFormatStringIndex(rx.FormatIndex == 0 ? cx.FormatIndex : rx.FormatIndex);
    SetHAlign(rx.HAlign == xlHAlignGeneral ? cx.HAlign : rx.HAlign);
    SetVAlign(rx.VAlign == xlVAlignTop ? cx.VAlign : rx.VAlign);
    SetRotation(rx.Rotation == 0 ? cx.Rotation : rx.Rotation);
    SetIndent(rx.Indent == 0 ? cx.Indent : rx.Indent);
    SetFontUnderlineStyle(rf.UnderlineStyle == xlFontUnderlineNone ? cf.UnderlineStyle : rf.UnderlineStyle);
    SetFontSSStyle(rf.SSStyle == xlFontSSNone ? cf.SSStyle : rf.SSStyle);
    SetFontName(rf.Name == u"Arial" ? cf.Name : rf.Name);
    SetFontColorIndex(rf.ColorIndex == 57 ? cf.ColorIndex : rf.ColorIndex);
    SetFontHeight(rf.Height == 10 ? cf.Height : rf.Height);
    if (rx.Wrap || cx.Wrap)
      SetWrap(true);
    if (rf.Bold || cf.Bold)
      SetFontBold(true);
    if (rf.Italic || cf.Italic)
      SetFontItalic(true);
    if (rf.Underline || cf.Underline)
      SetFontUnderline(true);
    if (rf.StrikeOut || cf.StrikeOut)
      SetFontStrikeOut(true);
  } catch (...) {
    FOwner->SetPreventStoreItems(false);
    throw;
  }
  FOwner->SetPreventStoreItems(false);
}

namespace {
bool isDate(const TXLSValue& v) { return std::holds_alternative<TXLSDate>(v); }
} // namespace

// Checks that must pass before the value is touched. Text is limited to 65535 units, and a longer
// one throws with the old value intact.
void TCell::beforeValue(const TXLSValue& v) {
  if (const auto* s = std::get_if<std::string>(&v); s && s->size() > 65535)
    throw EXLSError(EXLS_BADCELLVALUE);
  if (const auto* w = std::get_if<std::u16string>(&v); w && w->size() > 65535)
    throw EXLSError(EXLS_BADCELLVALUE);
  // A date put in a cell with format index 0 gets format 13. This happens only on the change from
  // a non-date to a date: if the format is set back to 0 afterwards, writing another date leaves
  // it at 0.
  if (isDate(v) && !isDate(FValue) && FormatStringIndex() == 0)
    SetFormatStringIndex(13);
}

// The cell is stored even if the value is unchanged, so writing an empty value to a new cell still
// enters it in the list. A TXLSNull value is the exception and does not cause storage.
void TCell::SetValue(const TXLSValue& v) {
  beforeValue(v);
  if (!(FValue == v))
    FValue = v;
  if (!std::holds_alternative<TXLSNull>(FValue))
    StoreSelf();
}

// Same rules as the copying overload, but the text buffer is taken over from the argument.
void TCell::SetValue(TXLSValue&& v) {
  beforeValue(v);
  if (!(FValue == v))
    FValue = std::move(v);
  if (!std::holds_alternative<TXLSNull>(FValue))
    StoreSelf();
}

// A static object, so a reference to it stays valid independently of any cell.
const AnsiString& TCell::EmptyAnsi() {
  static const AnsiString empty;
  return empty;
}

const WideString& TCell::EmptyWide() {
  static const WideString empty;
  return empty;
}

// Formula, hyperlink, its type and the rich format live in a separate block that is allocated on
// first write. A cell without them carries just a null pointer, which readers have to check.
TCell::TExtra& TCell::Extra() {
  if (!FExtra)
    FExtra = std::make_unique<TExtra>();
  return *FExtra;
}

void TCell::SetFormula(const AnsiString& s) {
  if (s == Formula())
    return;
  Extra().Formula = s;
  StoreSelf();
}

// Besides keeping the link, this gives the cell font color 5 and an underline, and shows the link
// itself as text if the cell was empty. An existing value stays. Setting the same link again
// returns at once and does not restore formatting that was changed in between.
void TCell::SetHyperlink(const WideString& s) {
  if (s == Hyperlink())
    return;
  Extra().Hyperlink = s;
  SetFontColorIndex(5);
  SetFontUnderline(true);
  if (std::holds_alternative<std::monostate>(FValue))
    FValue = s;
  StoreSelf();
}

// With no extra block, or a block in which the type was never set, the answer is hltAuto.
TCellHyperlinkType TCell::HyperlinkType() const {
  return FExtra && FExtra->HyperlinkType ? static_cast<TCellHyperlinkType>(*FExtra->HyperlinkType) : hltAuto;
}

void TCell::SetHyperlinkType(TCellHyperlinkType t) { Extra().HyperlinkType = static_cast<std::uint8_t>(t); }

void TCell::SetRichFormat(const AnsiString& s) {
  if (s == RichFormat())
    return;
  Extra().RichFormat = s;
  StoreSelf();
}

WideString TCell::ValueAsString() const {
  const TNumberFormat nf = common()->FormatStringsTable->GetFormat(FormatStringIndex());
  // Formats numbered up to 163 are normally passed on by number with an empty format string. In
  // the psDataFromFile state, and for numbers from 164 up, the table's own string goes along.
  if (common()->ProcessingState != psDataFromFile && nf.ifmt <= 163)
    return FormatValue(FValue, nf.ifmt, WideString());
  return FormatValue(FValue, nf.ifmt, nf.FormatString);
}

// The cell object is gone after this call if it was stored, so callers must drop their pointers to
// it. A cell that was not stored is left as it is.
void TCell::Clear() {
  if (FStored)
    FOwner->RemoveItem(this); // frees this cell
}

// The extra block is duplicated, so the two cells do not share it. The XF index is copied as a
// plain number, which is right only if both cells use the same XF table. The target is stored only
// if the source was.
void TCell::AssignCell(const TCell& source) {
  FValue = source.FValue;
  if (source.FExtra)
    FExtra = std::make_unique<TExtra>(*source.FExtra);
  else
    FExtra.reset();
  FXFTableIndex = source.FXFTableIndex;
  if (source.Stored())
    StoreSelf();
}

// Packs row and column into four bytes, low byte first: row 258 and column 3 give 02 01 03 00.
std::string TCells::Key(int row, int col) {
  return {static_cast<char>(row & 0xFF), static_cast<char>((row >> 8) & 0xFF), static_cast<char>(col & 0xFF),
          static_cast<char>((col >> 8) & 0xFF)};
}

std::string TCell::KeyOf(const TCell& c) { return TCells::Key(c.Row(), c.Col()); }

// The casts assume coordinates that Cell has already checked; NewItem runs the cell constructor,
// and with it the format inheritance.
TCell* TCells::ResolveAt(int row, int col) {
  return Resolve(NumKey(row, col), [&] {
    return NewItem(this, static_cast<std::uint16_t>(row), static_cast<std::uint16_t>(col), FCommonWorkbookCellData);
  });
}

// The sheet has 65536 rows and 256 columns, counted from 0. The returned reference is built from
// coordinates, not from a cell pointer.
TCellRef TCells::Cell(int row, int col) {
  if (row < 0 || row > 65535 || col < 0 || col > 255)
    throw EXLSError(EXLS_BADROWCOL);
  return TCellRef(this, row, col);
}

// The reference is upper-cased first, so "b3" and "B3" name the same cell. Cell then applies the
// usual range check.
TCellRef TCells::CellByA1Ref(const AnsiString& ref) {
  const TCellCoord c = CellRefToCoord(UpperCaseText(ref));
  return Cell(c.Row, c.Column);
}

TCellRef TCells::Item(int ind) {
  const TCell* c = StoredItem(ind);
  return TCellRef(this, c->Row(), c->Col());
}

// Only looks the cell up and does not create one, unlike ResolveAt.
TCell* TCells::StoredCell(int row, int col) { return FindKey(NumKey(row, col)); }

// ---- rows and columns ----

TCustomRowCol::TCustomRowCol(TCustomXLSItems* owner, std::uint16_t index, TCommonWorkbookCellData* common)
    : TCustomXLSItem(owner, common), FIndex(index) {}

// A call with false does nothing; Reset is what lowers the flag.
void TCustomRowCol::SetHidden(bool v) {
  if (!v)
    return;
  FHidden = true;
  FChanged = true;
  StoreSelf();
}

// Levels run from 0 to 7. At the upper limit the method returns before marking or storing the
// item, and DecOutlineLevel does likewise at 0.
void TCustomRowCol::IncOutlineLevel() {
  if (FOutlineLevel >= 7)
    return;
  ++FOutlineLevel;
  FChanged = true;
  StoreSelf();
}

void TCustomRowCol::DecOutlineLevel() {
  if (FOutlineLevel <= 0)
    return;
  --FOutlineLevel;
  FChanged = true;
  StoreSelf();
}

// Shared end of the size setters. It raises the separate size flag besides the general one and
// stores the item.
void TCustomRowCol::markSize() {
  FChanged = true;
  FSizeChanged = true;
  StoreSelf();
}

// The height is held twice, in points and in pixels. The pixel value comes from the context's
// defaults and the other is derived from it.
TRow::TRow(TRows* owner, std::uint16_t index, TCommonWorkbookCellData* common) : TCustomRowCol(owner, index, common) {
  FSizePx = zxls::Context().Sizes.DefaultRowHeightPx;
  FSize = PixelsToPoints(FSizePx);
}

std::string TRow::KeyOf(const TRow& r) {
  return {static_cast<char>(r.FIndex & 0xFF), static_cast<char>(r.FIndex >> 8)};
}

// Sets both units together. Pixels are rounded to a whole number, with halves going to the even
// neighbor in the default rounding mode: 20.5 gives 20 and 21.5 gives 22. The exact points value
// is kept beside it, so it is not affected by the rounding.
void TRow::SetHeight(double points) {
  if (points == FSize)
    return;
  FSize = points;
  FSizePx = static_cast<int>(std::nearbyint(PointsToPixels(points)));
  markSize();
}

void TRow::SetHeightPx(int px) {
  if (px == FSizePx)
    return;
  FSizePx = px;
  FSize = PixelsToPoints(px);
  markSize();
}

// Writes the defaults straight into the fields, without going through markSize or StoreSelf.
void TRow::Reset() {
  FSizePx = zxls::Context().Sizes.DefaultRowHeightPx;
  FSize = PixelsToPoints(FSizePx);
  FHidden = false;
  FXFTableIndex = common()->XFTable->DefaultIndex();
}

// SetHeight marks the size as changed only if it differs from the current height, so a default
// height stays a default. The XF index is assigned directly: cells already in the row keep their
// formats, and both rows must share one XF table.
void TRow::AssignRow(const TRow& source) {
  SetHeight(source.Height());
  SetHidden(source.Hidden());
  FXFTableIndex = source.FXFTableIndex;
  StoreSelf();
}

// Changes the row itself first and then each stored cell in it. Cells that do not exist yet need
// no visit, since they pick up the row's format when built. The loop runs over all stored cells of
// the sheet, so a row setter costs time in proportion to their number.
void TRow::Apply(const std::function<void(TCustomXLSItem&)>& change) {
  change(*this);
  TCells& cells = FOwner->Owner()->Cells();
  for (int i = 0; i < cells.Count(); ++i) {
    TCell* c = cells.StoredItem(i);
    if (c->Row() == FIndex)
      change(*c);
  }
}

// Mirrors TRow, with the width in characters and in pixels.
TColumn::TColumn(TColumns* owner, std::uint16_t index, TCommonWorkbookCellData* common)
    : TCustomRowCol(owner, index, common) {
  FSizePx = zxls::Context().Sizes.DefaultColumnWidthPx;
  FSize = PixelsToCharacters(FSizePx);
}

std::string TColumn::KeyOf(const TColumn& c) {
  return {static_cast<char>(c.FIndex & 0xFF), static_cast<char>(c.FIndex >> 8)};
}

// Keeps both units in step as TRow::SetHeight does, including the rounding of pixels.
void TColumn::SetWidth(double characters) {
  if (characters == FSize)
    return;
  FSize = characters;
  FSizePx = static_cast<int>(std::nearbyint(CharactersToPixels(characters)));
  markSize();
}

void TColumn::SetWidthPx(int px) {
  if (px == FSizePx)
    return;
  FSizePx = px;
  FSize = PixelsToCharacters(px);
  markSize();
}

void TColumn::Reset() {
  FSizePx = zxls::Context().Sizes.DefaultColumnWidthPx;
  FSize = PixelsToCharacters(FSizePx);
  FHidden = false;
  FXFTableIndex = common()->XFTable->DefaultIndex();
}

void TColumn::AssignColumn(const TColumn& source) {
  SetWidth(source.Width());
  SetHidden(source.Hidden());
  FXFTableIndex = source.FXFTableIndex;
  StoreSelf();
}

// Same scheme as TRow::Apply, selecting cells by column.
void TColumn::Apply(const std::function<void(TCustomXLSItem&)>& change) {
  change(*this);
  TCells& cells = FOwner->Owner()->Cells();
  for (int i = 0; i < cells.Count(); ++i) {
    TCell* c = cells.StoredItem(i);
    if (c->Col() == FIndex)
      change(*c);
  }
}

TRowRef TRows::Row(int row) {
  if (row < 0 || row > 65535)
    throw EXLSError(EXLS_BADROWCOL);
  // The trailing 0 fills the second coordinate of the reference, which rows do not need; ResolveAt
  // accepts and ignores it.
  return TRowRef(this, row, 0);
}

TRowRef TRows::Item(int ind) { return TRowRef(this, StoredItem(ind)->Index(), 0); }

TRow* TRows::StoredRow(int row) { return FindKey(static_cast<std::uint32_t>(row & 0xFFFF)); }

TRow* TRows::ResolveAt(int row, int) {
  return Resolve(static_cast<std::uint32_t>(row & 0xFFFF), [&] { return NewItem(this, static_cast<std::uint16_t>(row), FCommonWorkbookCellData); });
}

TColumnRef TColumns::Column(int col) {
  if (col < 0 || col > 255)
    throw EXLSError(EXLS_BADROWCOL);
  return TColumnRef(this, col, 0);
}

TColumnRef TColumns::Item(int ind) { return TColumnRef(this, StoredItem(ind)->Index(), 0); }

// Null for a column that was never stored. AutoFit and format inheritance depend on that to fall
// back to defaults.
TColumn* TColumns::StoredColumn(int col) { return FindKey(static_cast<std::uint32_t>(col & 0xFFFF)); }

TColumn* TColumns::ResolveAt(int col, int) {
  return Resolve(static_cast<std::uint32_t>(col & 0xFFFF), [&] {
    return NewItem(this, static_cast<std::uint16_t>(col), FCommonWorkbookCellData);
  });
}

// Fits columns to the stored cells inside the given bounds, in two passes: the first finds the
// widest text of each column, the second sets the widths. Columns where nothing was measured keep
// their width. A limit of 0 or less changes nothing.
void TColumns::AutoFit(int leftColumn, int rightColumn, int topRow, int bottomRow, int maxWidthPx) {
  std::array<int, 256> current{}, needed{};
  for (int c = 0; c < 256; ++c) {
    const TColumn* col = StoredColumn(c);
    // StoredColumn avoids creating column items merely to read their width.
    current[c] = col ? col->WidthPx() : zxls::Context().Sizes.DefaultColumnWidthPx;
  }
  TCells& cells = FOwner->Cells();
  TVirtualFontTable& fonts = *FCommonWorkbookCellData->FontTable;
  for (int i = 0; i < cells.Count(); ++i) {
    const TCell* cell = cells.StoredItem(i);
    const int c = cell->Col(), r = cell->Row();
    // Merged cells are left out, since their text may extend over several columns.
    if (c < leftColumn || c > rightColumn || r < topRow || r > bottomRow || cell->Merged())
      continue;
    int w = MeasureRichText(cell->ValueAsString(), cell->Rotation(), cell->RichFormat(), fonts, cell->FontTableIndex());
    // A wrapping cell whose text is wider than the column can break into lines, so it does not ask
    // for more width.
    if (cell->Wrap() && w > current[c])
      w = 0;
    // The limit applies to each text before the maximum is taken: with a limit of 300, texts of
    // 120 and 450 pixels give 300.
    if (w > 0)
      needed[c] = std::max(needed[c], std::min(w, maxWidthPx));
  }
  for (int c = 0; c < 256; ++c)
    if (needed[c] > 0)
      Column(c)->SetWidthPx(needed[c]);
}

// ---- ranges ----

std::unique_ptr<TRange> TRange::CreateFromA1Ref(TSheet* sheet, const AnsiString& ref) {
  auto range = std::make_unique<TRange>(sheet);
  range->AddRangeRects(*RangeListToRects(ref));
  return range;
}

// Only spaces are refused. Duplicate names pass, and RangeByName then returns the range that was
// added first.
void TRange::SetName(const WideString& name) {
  if (name.find(u' ') != WideString::npos)
    throw EXLSError::CreateFmt(EXLS_INVALIDNAME, {WideToUtf8(name)});
  FName = name;
}

// Visits the rectangles in order, row by row. A cell covered by two rectangles is visited twice,
// so f should bear repetition. The int counters are needed because a 16-bit one could never pass a
// RowTo of 65535.
void TRange::ForEachCell(const std::function<void(TCell&)>& f) {
  TCells& cells = FSheet->Cells();
  for (int i = 0; i < RectsCount(); ++i) {
    const TRangeRect r = GetRect(i);
    for (int row = r.RowFrom; row <= r.RowTo; ++row)
      for (int col = r.ColumnFrom; col <= r.ColumnTo; ++col)
        f(*cells.Cell(row, col).operator->());
  }
}

// Used for content as opposed to formatting. In a merged range only the top left cell of the first
// rectangle receives it; otherwise all cells do. With A1:B2, setting a value before MergeCells
// fills four cells, and after it just A1.
void TRange::ForFirstCell(const std::function<void(TCell&)>& f) {
  if (!FMerged) {
    ForEachCell(f);
    return;
  }
  if (RectsCount() > 0)
    f(*FSheet->Cells().Cell(GetRect(0).RowFrom, GetRect(0).ColumnFrom).operator->());
}

// Range formatting is plain repetition of the cell setter of the same name over the whole range,
// merged or not.
#define XLS_RANGE_SETTER(Setter, Type)                                                                  \
  void TRange::Setter(Type v) {                                                                         \
    ForEachCell([&v](TCell& c) { c.Setter(v); });                                                       \
  }
XLS_RANGE_SETTER(SetFillPatternBGColorIndex, TXLColorIndex)
XLS_RANGE_SETTER(SetFillPatternFGColorIndex, TXLColorIndex)
XLS_RANGE_SETTER(SetFillPatternBGColorRGB, TColor)
XLS_RANGE_SETTER(SetFillPatternFGColorRGB, TColor)
XLS_RANGE_SETTER(SetFillPattern, TXLPattern)
XLS_RANGE_SETTER(SetHAlign, TCellHAlignment)
XLS_RANGE_SETTER(SetVAlign, TCellVAlignment)
XLS_RANGE_SETTER(SetWrap, bool)
XLS_RANGE_SETTER(SetLocked, bool)
XLS_RANGE_SETTER(SetRotation, int)
XLS_RANGE_SETTER(SetIndent, int)
XLS_RANGE_SETTER(SetFormatStringIndex, int)
XLS_RANGE_SETTER(SetFontBold, bool)
XLS_RANGE_SETTER(SetFontItalic, bool)
XLS_RANGE_SETTER(SetFontUnderline, bool)
XLS_RANGE_SETTER(SetFontStrikeOut, bool)
XLS_RANGE_SETTER(SetFontUnderlineStyle, TXLFontUnderlineStyle)
XLS_RANGE_SETTER(SetFontSSStyle, TXLFontSSStyle)
XLS_RANGE_SETTER(SetFontName, const WideString&)
XLS_RANGE_SETTER(SetFontColorIndex, TXLColorIndex)
XLS_RANGE_SETTER(SetFontColorRGB, TColor)
XLS_RANGE_SETTER(SetFontHeight, int)

void TRange::SetBorderColorIndex(TCellBorderIndex index, TXLColorIndex v) {
  ForEachCell([&](TCell& c) { c.SetBorderColorIndex(index, v); });
}
void TRange::SetBorderColorRGB(TCellBorderIndex index, TColor v) {
  ForEachCell([&](TCell& c) { c.SetBorderColorRGB(index, v); });
}
void TRange::SetBorderStyle(TCellBorderIndex index, TXLBorderStyle v) {
  ForEachCell([&](TCell& c) { c.SetBorderStyle(index, v); });
}
void TRange::SetValue(const TXLSValue& v) {
  ForFirstCell([&](TCell& c) { c.SetValue(v); });
}
void TRange::SetFormula(const AnsiString& s) {
  ForFirstCell([&](TCell& c) { c.SetFormula(s); });
}
void TRange::SetHyperlink(const WideString& s) {
  ForFirstCell([&](TCell& c) { c.SetHyperlink(s); });
}
void TRange::SetHyperlinkType(TCellHyperlinkType t) {
  ForFirstCell([&](TCell& c) { c.SetHyperlinkType(t); });
}

void TRange::Clear() {
  ForEachCell([](TCell& c) { c.Clear(); });
}

// The state is recorded in two places: the range flag serves the search for merged rectangles and
// the choice of the content cell, and the flag in each cell's XF makes AutoFit skip it.
void TRange::MergeCells() {
  FMerged = true;
  ForEachCell([](TCell& c) { c.SetMerged(true); });
}

void TRange::UnMergeCells() {
  FMerged = false;
  ForEachCell([](TCell& c) { c.SetMerged(false); });
}

// Draws along the outer edge of each rectangle, not around each cell. For B2:D4 and xlBorderAll,
// the top line goes on B2 to D2 and the left line on B2 to B4, while C3 gets nothing.
// SetBorderStyle with xlBorderAll, by contrast, frames all cells. Several rectangles are outlined
// separately.
void TRange::BordersEdge(TXLColorIndex color, TXLBorderStyle style, TCellBorderIndex edge) {
  TCells& cells = FSheet->Cells();
  auto border = [&](int row, int col, TCellBorderIndex side) {
    TCellRef c = cells.Cell(row, col);
    c->SetBorderStyle(side, style);
    c->SetBorderColorIndex(side, color);
  };
  for (int i = 0; i < RectsCount(); ++i) {
    const TRangeRect r = GetRect(i);
    for (int col = r.ColumnFrom; col <= r.ColumnTo; ++col) {
      if (edge == xlBorderAll || edge == xlBorderTop)
        border(r.RowFrom, col, xlBorderTop);
      if (edge == xlBorderAll || edge == xlBorderBottom)
        border(r.RowTo, col, xlBorderBottom);
    }
    for (int row = r.RowFrom; row <= r.RowTo; ++row) {
      if (edge == xlBorderAll || edge == xlBorderLeft)
        border(row, r.ColumnFrom, xlBorderLeft);
      if (edge == xlBorderAll || edge == xlBorderRight)
        border(row, r.ColumnTo, xlBorderRight);
    }
  }
}

void TRange::BordersOutline(TXLColorIndex color, TXLBorderStyle style) { BordersEdge(color, style, xlBorderAll); }

void TRange::BordersOutlineRGB(TColor color, TXLBorderStyle style) {
  BordersOutline(FSheet->Common()->Palette->ColorToXLSColorIndex(color), style);
}

void TRange::BordersEdgeRGB(TColor color, TXLBorderStyle style, TCellBorderIndex edge) {
  BordersEdge(FSheet->Common()->Palette->ColorToXLSColorIndex(color), style, edge);
}

// Rectangles are added to those already present, so the target has to be new for the result to
// equal the source.
void TRange::AssignRange(const TRange& source) {
  FName = source.FName;
  FMerged = source.FMerged;
  AddRangeRects(source);
}

TRange* TRanges::Range(int index) const {
  if (index < 0 || index >= RangesCount())
    XLSListIndexError(index);
  return FItems[static_cast<std::size_t>(index)].get();
}

TRange* TRanges::RangeByName(const WideString& name) const {
  for (const auto& r : FItems)
    if (r->Name() == name)
      return r.get();
  return nullptr;
}

// The list owns the range. The returned pointer survives later additions, because the vector moves
// only the owning pointers and not the ranges.
TRange* TRanges::Add() {
  FItems.push_back(std::make_unique<TRange>(FSheet));
  return FItems.back().get();
}

TRange* TRanges::AddFromA1Ref(const AnsiString& ref) {
  FItems.push_back(TRange::CreateFromA1Ref(FSheet, ref));
  return FItems.back().get();
}

// ---- sheets ----

TSheet::TSheet(TWorkbook* wbk)
    : FWbk(wbk), FCommonWorkbookCellData(wbk->Common()),
      FCells(std::make_unique<TCells>(this, FCommonWorkbookCellData)),
      FColumns(std::make_unique<TColumns>(this, FCommonWorkbookCellData)),
      FRows(std::make_unique<TRows>(this, FCommonWorkbookCellData)), FRanges(std::make_unique<TRanges>(this)) {}

void TSheet::SetName(const WideString& name) {
  FWbk->Sheets().CheckName(name);
  FName = name;
}

// Finds the smallest rectangle around the stored cells, formatted but empty ones included. It
// starts from inverted limits, so that the first cell sets all four. Without stored cells it
// returns false and leaves rect unchanged.
bool TSheet::GetUsedRect(TRangeRect& rect) {
  if (FCells->Count() == 0)
    return false;
  int r0 = 65535, r1 = 0, c0 = 255, c1 = 0;
  for (int i = 0; i < FCells->Count(); ++i) {
    const TCell* c = FCells->StoredItem(i);
    r0 = std::min<int>(r0, c->Row());
    r1 = std::max<int>(r1, c->Row());
    c0 = std::min<int>(c0, c->Col());
    c1 = std::max<int>(c1, c->Col());
  }
  rect = TRangeRect{static_cast<std::uint16_t>(r0), static_cast<std::uint16_t>(r1), static_cast<std::uint8_t>(c0),
                    static_cast<std::uint8_t>(c1), 0};
  return true;
}

void TSheet::Freeze(int row, int column) {
  WindowOptions.FreezePoint.Row = static_cast<std::uint16_t>(row);
  WindowOptions.FreezePoint.Column = static_cast<std::uint8_t>(column);
}

// A freeze point of 0, 0 stands for no frozen panes.
void TSheet::UnFreeze() { Freeze(0, 0); }

void TSheet::ProtectWithMode(const AnsiString& password, std::uint16_t mode) {
  FProtectPassword = password;
  FProtectPasswordHash = XLSProtectionHash(password);
  FProtectMode = mode;
}

// A password with a different hash leaves the protection as it was and returns false.
bool TSheet::UnProtect(const AnsiString& password) {
  if (XLSProtectionHash(password) != FProtectPasswordHash)
    return false;
  UnProtectWithoutPassword();
  return true;
}

void TSheet::UnProtectWithoutPassword() {
  FProtectPassword.clear();
  FProtectPasswordHash = 0;
  FProtectMode = 0x4400;
}

// Searches the ranges in the order they were added and reports the first merged rectangle that
// holds the cell. rect is written only on success.
bool TSheet::FindMergedRectContainingCellCoord(int row, int column, TRangeRect& rect) const {
  for (int i = 0; i < FRanges->RangesCount(); ++i) {
    const TRange* r = FRanges->Range(i);
    if (!r->Merged())
      continue;
    for (int k = 0; k < r->RectsCount(); ++k)
      if (IsCellInRect(row, column, r->GetRect(k))) {
        rect = r->GetRect(k);
        return true;
      }
  }
  return false;
}

// Limits outside the sheet are cut off, so -3 to 2 handles rows 0 to 2, and a reversed pair does
// nothing. Nested groups arise from repeated calls, each raising the level by one up to its limit.
void TSheet::GroupRows(int rowFrom, int rowTo) {
  for (int r = std::max(rowFrom, 0); r <= std::min(rowTo, 65535); ++r)
    FRows->Row(r)->IncOutlineLevel();
}
void TSheet::UnGroupRows(int rowFrom, int rowTo) {
  for (int r = std::max(rowFrom, 0); r <= std::min(rowTo, 65535); ++r)
    FRows->Row(r)->DecOutlineLevel();
}
void TSheet::GroupColumns(int columnFrom, int columnTo) {
  for (int c = std::max(columnFrom, 0); c <= std::min(columnTo, 255); ++c)
    FColumns->Column(c)->IncOutlineLevel();
}
void TSheet::UnGroupColumns(int columnFrom, int columnTo) {
  for (int c = std::max(columnFrom, 0); c <= std::min(columnTo, 255); ++c)
    FColumns->Column(c)->DecOutlineLevel();
}

// Meant for an empty sheet of the same workbook, as XF indexes are copied as numbers. Cells go
// first, while there are no rows or columns yet, so building them does not mix formats that
// AssignCell would overwrite at once.
void TSheet::CopyContentsFrom(TSheet& source) {
  for (int i = 0; i < source.Cells().Count(); ++i) {
    const TCell* c = source.Cells().StoredItem(i);
    FCells->Cell(c->Row(), c->Col())->AssignCell(*c);
  }
  for (int i = 0; i < source.Rows().Count(); ++i) {
    const TRow* r = source.Rows().StoredItem(i);
    FRows->Row(r->Index())->AssignRow(*r);
  }
  for (int i = 0; i < source.Columns().Count(); ++i) {
    const TColumn* c = source.Columns().StoredItem(i);
    FColumns->Column(c->Index())->AssignColumn(*c);
  }
  for (int i = 0; i < source.Ranges().RangesCount(); ++i)
    FRanges->Add()->AssignRange(*source.Ranges().Range(i));
  FPageBreaks.AddCellCoords(source.FPageBreaks);
  WindowOptions = source.WindowOptions;
  FPageSetup.CopyFrom(source.FPageSetup);
  FCellComments.CopyFrom(source.FCellComments);
  FImages.CopyFrom(source.FImages);
}

TSheet& TSheets::Item(int ind) const {
  if (ind < 0 || ind >= Count())
    XLSItemIndexError(ind, true);
  return *FSheets[static_cast<std::size_t>(ind)];
}

TSheet* TSheets::SheetByName(const WideString& name) const {
  for (const auto& s : FSheets)
    if (s->Name() == name)
      return s.get();
  return nullptr;
}

// Accepts 1 to 255 units that are not all spaces and not yet the name of a sheet. The comparison
// is exact, so names differing only in case are different names.
void TSheets::CheckName(const WideString& name) const {
  if (name.empty() || name.size() > 255)
    throw EXLSError(EXLS_BADSHEETNAMELENGTH);
  if (name.find_first_not_of(u' ') == WideString::npos || SheetByName(name))
    throw EXLSError(EXLS_BADSHEETNAME);
}

// FIndex repeats the sheet's position in the list, so this must follow each change that shifts
// positions. Add sets the one new index by itself, since appending shifts nothing.
void TSheets::Renumber() {
  for (std::size_t i = 0; i < FSheets.size(); ++i)
    FSheets[i]->FIndex = static_cast<int>(i);
}

TSheet& TSheets::Add(const WideString& name) {
  CheckName(name);
  auto sheet = std::make_unique<TSheet>(FWbk);
  sheet->FName = name;
  sheet->FIndex = Count();
  FSheets.push_back(std::move(sheet));
  return *FSheets.back();
}

TSheet& TSheets::AddTo(int destInd, const WideString& name) {
  TSheet& s = Add(name);
  Move(Count() - 1, destInd);
  return s;
}

// The two Item calls are there for their range check and throw before the list changes. destInd is
// the final position: moving sheet 0 of A B C D to 2 leaves B C D after the erase and B C A D
// after the insert.
void TSheets::Move(int sourceInd, int destInd) {
  Item(sourceInd);
  Item(destInd);
  auto sheet = std::move(FSheets[static_cast<std::size_t>(sourceInd)]);
  FSheets.erase(FSheets.begin() + sourceInd);
  FSheets.insert(FSheets.begin() + destInd, std::move(sheet));
  Renumber();
}

// The copy is completed before it enters the list, so an exception during copying leaves the list
// as it was. destInd is clamped rather than refused, and a value equal to Count appends.
TSheet& TSheets::Copy(int sourceInd, int destInd, const WideString& newName) {
  TSheet& source = Item(sourceInd);
  CheckName(newName);
  auto sheet = std::make_unique<TSheet>(FWbk);
  sheet->FName = newName;
  sheet->CopyContentsFrom(source);
  TSheet& result = *sheet;
  destInd = std::clamp(destInd, 0, Count());
  FSheets.insert(FSheets.begin() + destInd, std::move(sheet));
  Renumber();
  return result;
}

void TSheets::Delete(int ind) {
  if (ind < 0 || ind >= Count())
    XLSListIndexError(ind);
  FSheets.erase(FSheets.begin() + ind);
  Renumber();
}

// Returns right after the deletion, as the list has shifted by then. An unknown name is ignored.
void TSheets::DeleteByName(const WideString& name) {
  for (std::size_t i = 0; i < FSheets.size(); ++i)
    if (FSheets[i]->Name() == name) {
      Delete(static_cast<int>(i));
      return;
    }
}

// ---- workbook ----

TWorkbook::TWorkbook(int sheetCount)
    : FLinkTable(std::make_unique<TXLSLinkTable>()), FPalette(std::make_unique<TXLPalette>()) {
  newTables();
  FCommon.ProcessingState = psNothing;
  FSheets = std::make_unique<TSheets>(this);
  for (int i = 1; i <= sheetCount; ++i)
    FSheets->Add(u"Sheet" + AnsiToWide(std::to_string(i)));
  if (sheetCount > 0)
    FSheets->Item(0).SetSelected(true);
}

// Sheets go first, while the tables that their items point to still exist.
TWorkbook::~TWorkbook() { FSheets.reset(); }

// Assigning the new tables frees the old ones, so the raw pointers in FCommon have to be renewed
// in the same step. The block itself stays where it is, and the pointers to it that sheets hold
// remain valid.
void TWorkbook::newTables() {
  FFormatStrings = std::make_unique<TFormatStrings>();
  FFontTable = std::make_unique<TVirtualFontTable>();
  FXFTable = std::make_unique<TVirtualXFTable>();
  FCommon.FontTable = FFontTable.get();
  FCommon.XFTable = FXFTable.get();
  FCommon.FormatStringsTable = FFormatStrings.get();
  FCommon.Palette = FPalette.get();
}

// The sheets are emptied before the tables are replaced, because their items hold indexes that
// mean nothing in the new ones. The palette is kept.
void TWorkbook::Clear() {
  FSheets->Clear();
  newTables();
  FLinkTable->Clear();
  UnProtectWithoutPassword();
}

void TWorkbook::Protect(const AnsiString& password) {
  FProtectPassword = password;
  FProtectPasswordHash = XLSProtectionHash(password);
}

bool TWorkbook::UnProtect(const AnsiString& password) {
  if (XLSProtectionHash(password) != FProtectPasswordHash)
    return false;
  UnProtectWithoutPassword();
  return true;
}

void TWorkbook::UnProtectWithoutPassword() {
  FProtectPassword.clear();
  FProtectPasswordHash = 0;
}

// ---- sheet exports ----

void TSheet::SaveAsHTML(const std::string& fileName) {
  TRangeRect used;
  if (GetUsedRect(used))
    SaveRectAsHTML(fileName, used);
}

void TSheet::SaveToStreamAsHTML(std::ostream& stream) {
  TRangeRect used;
  if (GetUsedRect(used))
    SaveRectToStreamAsHTML(stream, used);
}

void TSheet::SaveRectAsHTML(const std::string& fileName, const TRangeRect& rect) {
  TXLSWriterHTML(*this).Save(fileName, rect);
}

void TSheet::SaveRectToStreamAsHTML(std::ostream& stream, const TRangeRect& rect) {
  TXLSWriterHTML(*this).SaveToStream(stream, rect);
}

void TSheet::SaveAsTXT(const std::string& fileName, TTXTFileType fileType) {
  TRangeRect used;
  if (GetUsedRect(used))
    SaveRectAsTXT(fileName, used, fileType);
}

void TSheet::SaveToStreamAsTXT(std::ostream& stream, TTXTFileType fileType) {
  TRangeRect used;
  if (GetUsedRect(used))
    SaveRectToStreamAsTXT(stream, used, fileType);
}

void TSheet::SaveRectAsTXT(const std::string& fileName, const TRangeRect& rect, TTXTFileType fileType) {
  TXLSWriterTXT(*this).Save(fileName, fileType, rect);
}

void TSheet::SaveRectToStreamAsTXT(std::ostream& stream, const TRangeRect& rect, TTXTFileType fileType) {
  TXLSWriterTXT(*this).SaveToStream(stream, fileType, rect);
}
