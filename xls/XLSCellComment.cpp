/*
 * Holds a sheet's cell comments in a list keyed by position, plus at most one temporary comment
 * for a cell that has none. Lookups go through Resolve, which prefers the stored comment and
 * otherwise makes or reuses the temporary one. A setter that has something to keep calls Store,
 * which hands the temporary object over to the list. Positions are part of the key, so sheet edits
 * go through Rework, which builds a new list.
 */
#include "xls/XLSCellComment.h"

#include "xls/XLSContext.h"
#include "xls/XLSError.h"
#include "xls/XLSRichString.h"

#include <stdexcept>

namespace {

constexpr std::uint32_t kBuckets = 16383;

void checkPosition(int row, int column) {
  if (column < 0 || column > 255 || row < 0 || row > 65535)
    throw EXLSError(EXLS_BADROWCOL);
}

} // namespace

// ---- one comment ----

TCellComment::TCellComment(TCellComments* owner, std::uint16_t row, std::uint16_t column)
    : FOwner(owner), FRow(row), FColumn(column), FWidthPx(static_cast<std::uint16_t>(DefaultWidthPx())),
      FHeightPx(static_cast<std::uint16_t>(DefaultHeightPx())) {}

// Row 258, column 3 gives the bytes 02 01 03 00. The fixed length keeps different cells from
// sharing a key.
std::string TCellComment::Key(int row, int column) {
  return std::string{static_cast<char>(row & 0xFF), static_cast<char>((row >> 8) & 0xFF),
                     static_cast<char>(column & 0xFF), static_cast<char>((column >> 8) & 0xFF)};
}

int TCellComment::DefaultWidthPx() { return 2 * zxls::Context().Sizes.DefaultColumnWidthPx; }
int TCellComment::DefaultHeightPx() { return 5 * zxls::Context().Sizes.DefaultRowHeightPx - 10; }

void TCellComment::Store() {
  // Keeps a second setter from adding the same object to the list again.
  if (!FStored)
    FOwner->StoreComment(this);
}

void TCellComment::SetText(const WideString& v) {
  FText = v;
  // An empty value doesn't store a temporary comment, but on a stored one it still replaces the
  // old text.
  if (!v.empty())
    Store();
}

void TCellComment::SetAuthor(const WideString& v) {
  FAuthor = v;
  if (!v.empty())
    Store();
}

void TCellComment::SetRichFormat(const AnsiString& v) {
  FRichFormat = v;
  if (!v.empty())
    Store();
}

void TCellComment::SetWidthPx(std::uint16_t v) {
  FWidthPx = v;
  Store();
}

void TCellComment::SetHeightPx(std::uint16_t v) {
  FHeightPx = v;
  Store();
}

void TCellComment::Clear() {
  // After this call the object no longer exists, so nothing here may touch a member.
  if (FStored)
    FOwner->RemoveComment(this); // frees this object
}

void TCellComment::Assign(const WideString& text, const WideString& author, const AnsiString& richFormat,
                          bool addAuthorToText) {
  AnsiString rich = richFormat;
  // The text "Hello" gets "1-5(font:Tahoma;size:8);", one run over its whole length.
  if (rich.empty() && !text.empty())
    rich = "1-" + std::to_string(text.size()) + "(font:Tahoma;size:8);";
  SetAuthor(author);
  if (addAuthorToText && !author.empty()) {
    // For the author "Ann" the prefix is 3 + 2 = 5 characters. The bold run covers 1-5, and the
    // text's own runs are shifted by 5 to stay on their characters.
    const int prefix = static_cast<int>(author.size()) + 2; // author, colon, line feed
    SetText(author + u":\n" + text);
    rich = "1-" + std::to_string(prefix) + "(style:b;font:Tahoma;size:8);" + ShiftDescriptor(rich, prefix);
  } else {
    SetText(text);
  }
  SetRichFormat(rich);
}

void TCellComment::AssignWithSize(const WideString& text, const WideString& author, const AnsiString& richFormat,
                                  std::uint16_t widthPx, std::uint16_t heightPx, bool addAuthorToText) {
  Assign(text, author, richFormat, addAuthorToText);
  // The size setters store the comment even when text, author and format are all empty.
  SetWidthPx(widthPx);
  SetHeightPx(heightPx);
}

TCellComment* TCellCommentRef::get() const { return FColl->Resolve(FRow, FColumn); }

// ---- the collection ----

TCellComments::TCellComments() : FItems(NewList()) {}

TCellComments::~TCellComments() {
  // The list holds plain pointers, so the stored comments are freed here; the temporary one is
  // freed by its own unique_ptr.
  for (int i = 0; i < FItems->Count(); ++i)
    delete FItems->GetItem(i);
}

std::unique_ptr<TCellComments::TList> TCellComments::NewList() {
  return std::make_unique<TList>(kBuckets, [](const TCellComment* c) { return TCellComment::KeyOf(*c); });
}

TCellCommentRef TCellComments::Comment(int row, int column) {
  checkPosition(row, column);
  const auto r = static_cast<std::uint16_t>(row), c = static_cast<std::uint16_t>(column);
  Resolve(r, c); // the temporary comment for the cell is made now
  return TCellCommentRef(this, r, c);
}

TCellComment* TCellComments::StoredComment(int row, int column) {
  // Unlike Comment, a position off the sheet is answered with nullptr and not with an exception.
  if (column < 0 || column > 255 || row < 0 || row > 65535)
    return nullptr;
  return FItems->ItemByKey(TCellComment::Key(row, column));
}

TCellComment* TCellComments::Resolve(std::uint16_t row, std::uint16_t column) {
  if (TCellComment* s = FItems->ItemByKey(TCellComment::Key(row, column)))
    return s;
  // Repeated lookups of one cell get the same temporary object, so values set on it are still
  // there. A lookup of another empty cell frees it, which is why callers hold a TCellCommentRef
  // and not a pointer.
  if (!FTmpItem || FTmpItem->FRow != row || FTmpItem->FColumn != column)
    FTmpItem = std::make_unique<TCellComment>(this, row, column);
  return FTmpItem.get();
}

TCellComment& TCellComments::Item(int ind) const {
  if (ind < 0 || ind >= FItems->Count())
    throw std::out_of_range("List index (" + std::to_string(ind) + ") out of bounds");
  return *FItems->GetItem(ind);
}

void TCellComments::StoreComment(TCellComment* c) {
  // Without the release, the next temporary comment would free an object that the list still
  // points to.
  if (FTmpItem.get() == c)
    FTmpItem.release(); // the list owns it from now on
  FItems->Add(c);
  c->FStored = true;
}

void TCellComments::RemoveComment(TCellComment* c) {
  // The key is read from the comment, so it must leave the list before it is deleted.
  FItems->RemoveItemByKey(TCellComment::KeyOf(*c));
  delete c;
}

void TCellComments::Copy(const TCellComment& source, TCellComment& dest) {
  if (&source == &dest)
    return;
  const WideString text = source.FText, author = source.FAuthor;
  const AnsiString rich = source.FRichFormat;
  const std::uint16_t w = source.FWidthPx, h = source.FHeightPx;
  dest.SetText(text);
  dest.SetAuthor(author);
  dest.SetRichFormat(rich);
  dest.SetWidthPx(w);
  dest.SetHeightPx(h);
}

void TCellComments::Copy(const TCellCommentRef& source, const TCellCommentRef& dest) {
  // The source is taken out before the destination is looked up: that lookup
  // may replace a temporary source.
  auto snap = CloneAt(*source, 0, 0);
  // The clone's position 0, 0 is never used; just its contents are copied.
  Copy(*snap, *dest);
}

void TCellComments::CopyFrom(const TCellComments& source) {
  if (&source == this)
    return;
  for (int i = 0; i < source.Count(); ++i) {
    const TCellComment& s = source.Item(i);
    Copy(s, *Comment(s.Row(), s.Column()));
  }
}

std::unique_ptr<TCellComment> TCellComments::CloneAt(const TCellComment& source, int row, int column) {
  auto c = std::make_unique<TCellComment>(this, static_cast<std::uint16_t>(row), static_cast<std::uint16_t>(column));
  c->FText = source.FText;
  c->FAuthor = source.FAuthor;
  c->FRichFormat = source.FRichFormat;
  c->FWidthPx = source.FWidthPx;
  c->FHeightPx = source.FHeightPx;
  return c;
}

void TCellComments::Rework(const std::function<bool(std::uint16_t& row, std::uint16_t& column)>& edit,
                           std::vector<std::unique_ptr<TCellComment>> added) {
  // The edit may put a stored comment on the temporary one's cell, so the temporary one is dropped
  // first.
  FTmpItem.reset();
  if (FItems->Count() == 0 && added.empty())
    return;
  std::vector<bool> keep(static_cast<std::size_t>(FItems->Count()));
  for (int i = 0; i < FItems->Count(); ++i) {
    TCellComment* c = FItems->GetItem(i);
    // The edit changes the position inside the object while the old list still has it under its
    // former key. That list is therefore only walked by index from here on.
    keep[static_cast<std::size_t>(i)] = edit(c->FRow, c->FColumn);
  }
  // Adding the kept comments to a fresh list files them under their new positions and preserves
  // their order.
  auto list = NewList();
  for (int i = 0; i < FItems->Count(); ++i) {
    TCellComment* c = FItems->GetItem(i);
    if (keep[static_cast<std::size_t>(i)])
      list->Add(c);
    else
      delete c;
  }
  for (auto& c : added) {
    c->FStored = true;
    list->Add(c.release());
  }
  // Dropping the old list doesn't free the comments, which now belong to the new one.
  FItems = std::move(list);
}
