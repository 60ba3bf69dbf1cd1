/*
 * Declares the link table with the types for parsed formula links and defined names. The table
 * owns the documents and each document owns its names, while links refer to documents and sheets
 * by index, so entries must keep their positions once formulas use them. The Add methods taking
 * payloads fill the table from a file, ParseLinkText and CompileLinkText translate for formulas,
 * and the methods ending in Data build the payloads for writing.
 */
#pragma once

#include "xls/XLSRects.h"
#include "xls/XLSStrUtil.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A workbook's documents (itself, add-ins, other books), their names, the
// sheet links that formulas index, and the defined names.

enum TXLSLinkType {
  // tlSheet is accepted by CompileLinkText but not set by ParseLinkText. A cell over several
  // sheets has its own type, tl3dRefMsheet; a rectangle over several sheets is tl3dRect.
  tlUnknown, tlLocalRef, tlLocalRect, tl3dRef, tl3dRefMsheet, tl3dRect, tlSheet, tlName, tlExternalName,
  tlExternal3dRef, tlExternal3dRect
};

// The values index the table of name texts, and value minus one is the code stored in the file, so
// the order must not change.
enum TXLSBuiltInName {
  binNoName, binConsolidateArea, binAutoOpen, binAutoClose, binExtract, binDatabase, binCriteria, binPrintArea,
  binPrintTitles, binRecorder, binDataForm, binAutoActivate, binAutoDeactivate, binSheetTitle, binFilterDatabase
};

WideString BuiltInNameText(TXLSBuiltInName n);

// Input and output of both translations: ParseLinkText reads LinkText and fills the rest as far as
// the link type needs it, CompileLinkText reads the type and indexes and sets LinkText.
struct TXLSLinkParameters {
  WideString LinkText;
  TXLSLinkType LinkType = tlUnknown;
  // Position in the table's list of sheet links, not a sheet number.
  std::uint16_t ExternSheetIndex = 0;
  std::uint16_t RowFrom = 0, RowTo = 0;
  std::uint8_t ColumnFrom = 0, ColumnTo = 0;
  bool RowFromIsAbsolute = false, RowToIsAbsolute = false;
  bool ColumnFromIsAbsolute = false, ColumnToIsAbsolute = false;
  std::uint16_t NameIndex = 0; // 1-based after a parse, 0-based when asking for text
};

// A document by its position in the table and an inclusive run of sheets in it; a single sheet has
// both fields equal. Links for external names hold 0xFFFE in both.
struct TLinkTableItem {
  std::uint16_t Document = 0;
  std::uint16_t SheetFrom = 0;
  std::uint16_t SheetTo = 0;
};
using PLinkTableItem = TLinkTableItem*;

class TXLSLinkName {
public:
  const WideString& Name() const { return FName; }
  void SetName(const WideString& n) { FName = n; }
  std::uint16_t SheetIndex() const { return FSheetIndex; }
  void SetSheetIndex(std::uint16_t i) { FSheetIndex = i; }
  TRangeRects& Area() { return FArea; }
  const TRangeRects& Area() const { return FArea; }
  TXLSBuiltInName BuiltInName() const { return FBuiltInName; }
  void SetBuiltInName(TXLSBuiltInName b) { FBuiltInName = b; }
  const std::string& RawData() const { return FRawData; }
  void SetRawData(const std::string& d) { FRawData = d; }

private:
  WideString FName;
  // GetNameArea looks this up in the owning document's sheet list. ParseNameData sets 0xFFFF until
  // an operand supplies a sheet.
  std::uint16_t FSheetIndex = 0;
  TRangeRects FArea;
  TXLSBuiltInName FBuiltInName = binNoName;
  // The payload the name was read from, empty for names created from text. GetExternalNameData
  // returns it unchanged when present.
  std::string FRawData;
};

class TXLSLinkDocument {
public:
  int NamesCount() const { return static_cast<int>(FNames.size()); }
  int SheetsCount() const { return static_cast<int>(FSheetNames.size()); }
  const WideString& DocumentName() const { return FDocumentName; }
  void SetDocumentName(const WideString& n) { FDocumentName = n; }
  const std::string& RawData() const { return FRawData; }
  void SetRawData(const std::string& d) { FRawData = d; }
  bool IsLocal() const { return FIsLocal; }
  void SetIsLocal(bool v) { FIsLocal = v; }
  bool IsAddin() const { return FIsAddin; }
  void SetIsAddin(bool v) { FIsAddin = v; }
  // Another workbook: what remains when neither mark is set.
  bool IsExternal() const { return !FIsLocal && !FIsAddin; }

  void AddSheetName(const WideString& name);
  WideString GetSheetName(int index) const;
  std::uint16_t GetSheetIndex(const WideString& name) const; // 0xFFFF when absent
  TXLSLinkName* AddName(const WideString& name, const TRangeRects* area, TXLSBuiltInName builtIn,
                        std::uint16_t sheetIndex);
  TXLSLinkName* AddNameObject(std::unique_ptr<TXLSLinkName> name);
  // The document keeps ownership; the pointer is good until ClearData or the end of the document.
  TXLSLinkName* GetName(int index) const;
  std::uint16_t GetNameIndex(const WideString& name) const; // 0xFFFF when absent
  WideString GetNameArea(int index) const;
  void ClearData();

private:
  WideString FDocumentName;
  std::vector<WideString> FSheetNames;
  std::vector<std::unique_ptr<TXLSLinkName>> FNames;
  bool FIsLocal = false;
  bool FIsAddin = false;
  std::string FRawData;
};

class TXLSLinkTable {
public:
  TXLSLinkTable() { Clear(); }
  void Clear();

  TXLSLinkDocument* LocalDocument() const { return FLocalDocument; }
  std::uint16_t LocalDocumentIndex() const;
  int DocumentsCount() const { return static_cast<int>(FDocuments.size()); }
  int ItemsCount() const { return static_cast<int>(FItems.size()); }
  TXLSLinkDocument* GetDocument(int index) const;
  PLinkTableItem GetItem(int index) const;

  void ClearLocalDocumentData() { FLocalDocument->ClearData(); FLocalDocument->SetIsLocal(true); }
  void AddLocalSheetIndexes();

  // Record payloads read from a file. EXLSError EXLS_INVALIDLINKTABLE for
  // payloads that do not fit the table.
  void AddSupbook(const std::string& payload);
  void AddExternname(const std::string& payload);
  void AddExternsheet(const std::string& payload);
  TXLSLinkName* AddName(const std::string& payload);
  // Reads the name's RawData, so that has to be set before the call.
  bool ParseNameData(TXLSLinkName& name);

  bool ParseLinkText(TXLSLinkParameters& link);
  bool CompileLinkText(TXLSLinkParameters& link);

  std::string GetSupbookData(int documentIndex) const;
  std::string GetExternalNameData(int documentIndex, int nameIndex) const;
  std::string GetExternsheetData() const;
  // Not const, because writing an area may add the link it needs.
  std::string GetNameData(int nameIndex);

  std::uint16_t FindOrAddLink(std::uint16_t document, std::uint16_t sheetFrom, bool add, std::uint16_t sheetTo);
  std::uint16_t FindOrAddDocument(const WideString& name);

private:
  bool sheetPart(const WideString& text, std::uint16_t& link, bool& span);
  bool externalSheetPart(const WideString& text, std::uint16_t& link);
  int indexOfDocument(const TXLSLinkDocument* d) const;

  // The position here is the document number held in links.
  std::vector<std::unique_ptr<TXLSLinkDocument>> FDocuments;
  std::vector<std::unique_ptr<TLinkTableItem>> FItems;
  // Owned by FDocuments; set by Clear, so it is valid from construction on.
  TXLSLinkDocument* FLocalDocument = nullptr;
};

// The encoded file name of an external document and back.
WideString DecodeDocumentName(const WideString& encoded, bool eightBit);
WideString EncodeDocumentName(const WideString& name);
