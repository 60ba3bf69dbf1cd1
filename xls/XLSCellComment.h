#pragma once

#include "xls/HList.h"
#include "xls/XLSStrUtil.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Cell comments of one sheet. A comment comes into the collection only when
// something is set on it; looking one up for a cell without one gives a
// temporary comment that is dropped again unless it is changed.

class TCellComments;

class TCellComment {
public:
  // Not stored; empty text, author and rich format; the default box size.
  TCellComment(TCellComments* owner, std::uint16_t row, std::uint16_t column);
  TCellComment(const TCellComment&) = delete;
  TCellComment& operator=(const TCellComment&) = delete;

  // Row then column, 16 bits each, little-endian.
  static std::string Key(int row, int column);
  static std::string KeyOf(const TCellComment& c) { return Key(c.FRow, c.FColumn); }
  // Box size of a new comment: two default columns by five default rows less
  // 10 pixels (128 x 75 at 96 dpi).
  static int DefaultWidthPx();
  static int DefaultHeightPx();

  TCellComments* Owner() const { return FOwner; }
  std::uint16_t Row() const { return FRow; }
  std::uint16_t Column() const { return FColumn; }
  bool Stored() const { return FStored; }
  const WideString& Text() const { return FText; }
  const WideString& Author() const { return FAuthor; }
  // Runs "first-last(properties);" over 1-based character positions.
  const AnsiString& RichFormat() const { return FRichFormat; }
  int WidthPx() const { return FWidthPx; }
  int HeightPx() const { return FHeightPx; }

  // Text, author and rich format store the comment when not empty; the
  // sizes always store it.
  void SetText(const WideString& v);
  void SetAuthor(const WideString& v);
  void SetRichFormat(const AnsiString& v);
  void SetWidthPx(std::uint16_t v);
  void SetHeightPx(std::uint16_t v);

  // A stored comment leaves the collection and is freed; a temporary one
  // stays as it is.
  void Clear();
  // Without a rich format a text gets one plain Tahoma 8 run. With
  // addAuthorToText and an author, the text becomes "author:\n" + text with
  // that prefix in bold.
  void Assign(const WideString& text, const WideString& author, const AnsiString& richFormat, bool addAuthorToText);
  void AssignWithSize(const WideString& text, const WideString& author, const AnsiString& richFormat,
                      std::uint16_t widthPx, std::uint16_t heightPx, bool addAuthorToText);

private:
  friend class TCellComments;
  void Store();

  TCellComments* FOwner;
  std::uint16_t FRow;
  std::uint16_t FColumn;
  bool FStored = false;
  WideString FText;
  WideString FAuthor;
  AnsiString FRichFormat;
  std::uint16_t FWidthPx;
  std::uint16_t FHeightPx;
};

// A cell's comment found again at every use, so that it stays safe after
// other lookups, a Clear or an edit of the sheet: the stored comment, or
// else the collection's temporary one for that cell.
class TCellCommentRef {
public:
  TCellCommentRef(TCellComments* coll, std::uint16_t row, std::uint16_t column)
      : FColl(coll), FRow(row), FColumn(column) {}
  TCellComment* operator->() const { return get(); }
  TCellComment& operator*() const { return *get(); }
  TCellComment* get() const;

private:
  TCellComments* FColl;
  std::uint16_t FRow, FColumn;
};

class TCellComments {
public:
  TCellComments();
  ~TCellComments();
  TCellComments(const TCellComments&) = delete;
  TCellComments& operator=(const TCellComments&) = delete;

  // EXLS_BADROWCOL for a column outside 0..255 or a row outside 0..65535.
  TCellCommentRef Comment(int row, int column);
  // The stored comment of the cell, or nullptr; never makes a temporary one.
  TCellComment* StoredComment(int row, int column);
  int Count() const { return FItems->Count(); }
  // Stored comments in the order they were stored; std::out_of_range outside.
  TCellComment& Item(int ind) const;
  // Text, author, rich format and box size of source onto dest (which stores it).
  void Copy(const TCellComment& source, TCellComment& dest);
  // The same for two lookups, safe when both cells have no comment yet.
  void Copy(const TCellCommentRef& source, const TCellCommentRef& dest);
  // Every stored comment of source, in order, onto this collection.
  void CopyFrom(const TCellComments& source);

  // Edits of the sheet: each stored comment, in order, is kept, moved (edit
  // changes its row and column and returns true) or dropped (edit returns
  // false); the comments of `added` are stored after them. The positions
  // that result must be distinct.
  void Rework(const std::function<bool(std::uint16_t& row, std::uint16_t& column)>& edit,
              std::vector<std::unique_ptr<TCellComment>> added);
  // A comment not stored yet, with the contents of source, for Rework.
  std::unique_ptr<TCellComment> CloneAt(const TCellComment& source, int row, int column);

private:
  friend class TCellComment;
  friend class TCellCommentRef;
  using TList = THashedList<TCellComment>;
  static std::unique_ptr<TList> NewList();
  TCellComment* Resolve(std::uint16_t row, std::uint16_t column);
  void StoreComment(TCellComment* c);
  void RemoveComment(TCellComment* c);

  std::unique_ptr<TList> FItems;
  std::unique_ptr<TCellComment> FTmpItem;
};
