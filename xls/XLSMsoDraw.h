#pragma once

// Office drawing data of one workbook: the picture store and the shapes of
// every sheet, of which only pictures over cells and cell-comment boxes are
// kept. The reader feeds it record payloads (MSODRAWINGGROUP, MSODRAWING, OBJ,
// TXO parts, NOTE); the writer adds pictures and comments and takes the
// drawing group payload and each sheet's run of BIFF records back.
//
// Hostile input ends in EXLSError(EXLS_INVALIDDRAWING): every length is
// checked against the payload, sheet drawings are walked without recursion,
// and the drawing group goes through the depth-bounded ParseMSORecords.
//
// Written sheet records keep the BIFF8 payload limit of 8224 bytes: a long
// comment text goes over several CONTINUE records, each with its own flag
// byte and never cutting a character; the formatting runs go in CONTINUE
// records cut at 8-byte run boundaries; a NOTE's author is cut to fit.

#include "XLSMsoRecords.h"
#include "XLSStrUtil.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Picture type codes of the picture store.
constexpr std::uint8_t MSO_BLIP_UNKNOWN = 0;
constexpr std::uint8_t MSO_BLIP_EMF = 2;
constexpr std::uint8_t MSO_BLIP_WMF = 3;
constexpr std::uint8_t MSO_BLIP_JPEG = 5;
constexpr std::uint8_t MSO_BLIP_PNG = 6;
constexpr std::uint8_t MSO_BLIP_DIB = 7;

// BIFF record numbers of a sheet's drawing run.
constexpr std::uint16_t BIFF_MSODRAWING = 0x00EC;
constexpr std::uint16_t BIFF_OBJ = 0x005D;
constexpr std::uint16_t BIFF_TXO = 0x01B6;
constexpr std::uint16_t BIFF_CONTINUE = 0x003C;
constexpr std::uint16_t BIFF_NOTE = 0x001C;
// Largest BIFF8 record payload.
constexpr std::size_t BIFF_MAX_PAYLOAD = 8224;

// Position of a shape: columns and offsets in 1/1024 of the column width,
// rows and offsets in 1/256 of the row height.
struct TMSOClientAnchor {
  int ColumnFrom = 0;
  int ColumnFromAddition = 0;
  int RowFrom = 0;
  int RowFromAddition = 0;
  int ColumnTo = 0;
  int ColumnToAddition = 0;
  int RowTo = 0;
  int RowToAddition = 0;

  bool operator==(const TMSOClientAnchor&) const = default;
};

// One stored picture.
//   JPEG, PNG: the file's bytes.
//   DIB: added from a file or stream, from the BITMAPINFOHEADER on; read from
//        a workbook, behind a 14-byte stub header ("BM", 4B, eleven zeros).
//   EMF, WMF: behind a 10-byte marker (eight FF, the type, FF), then the
//        picture record's body after its header.
struct TMSOBLIP {
  std::string ImageData;
  WideString FileName;  // empty for pictures from a stream or a workbook
  int RefCount = 0;     // picture shapes using it
  int OriginalWidthPx = 0;
  int OriginalHeightPx = 0;
  std::uint8_t BLIPType = MSO_BLIP_UNKNOWN;
  int BLIPID = 0;
  bool IsEmpty = false;  // read from a workbook without data (or of a type we do not keep)
};

enum class TMSOShapeKind { Plain, Image, Comment };

class TMSOShape {
public:
  virtual ~TMSOShape() = default;
  virtual TMSOShapeKind Kind() const { return TMSOShapeKind::Plain; }

  int SheetIndex = 0;
  TMSOClientAnchor Anchor;
  int ObjectID = -1;  // -1 until an OBJ record confirms a read shape
  int SPID = 0;
};

class TMSOShapeImage : public TMSOShape {
public:
  TMSOShapeKind Kind() const override { return TMSOShapeKind::Image; }
  // Read: the picture's 1-based number in the store. Added: its 0-based index.
  int BLIPID = 0;
};

class TMSOShapeComment : public TMSOShape {
public:
  TMSOShapeKind Kind() const override { return TMSOShapeKind::Comment; }
  int LinkedToRow = 0;
  int LinkedToColumn = 0;
  WideString Text;
  WideString Author;
  std::string RichFormat;  // TXO formatting runs, 8 bytes each, as in the file
};

// The shapes of each sheet, numbered for writing. Does not own the shapes.
class TMSOShapeMap {
public:
  // Joins the shape to its sheet's list; sets its ObjectID (1-based position)
  // and SPID (1024 * (sheet + 1) + position).
  void AddShape(TMSOShape& shape);
  void Clear();

  // The sheet's shapes, nullptr when it has none.
  const std::vector<TMSOShape*>* SheetCluster(int sheetIndex) const;
  // The sheet's shape count + 1024 * (sheet + 1); 0 without shapes.
  int SheetMaxSPID(int sheetIndex) const;
  int MaxSPID() const { return FMaxSPID; }
  int MaxSheetIndex() const { return FMaxSheetIndex; }
  // Sheets that have shapes.
  int ClustersCount() const;

private:
  std::vector<std::vector<TMSOShape*>> FSheetClusters;
  int FMaxSPID = 0;
  int FMaxSheetIndex = -1;
};

// One BIFF record of a sheet's drawing run.
struct TMSOBiffRecord {
  std::uint16_t RecordID = 0;
  std::string Body;

  bool operator==(const TMSOBiffRecord&) const = default;
};

class TMSOData {
public:
  TMSOData() = default;
  TMSOData(const TMSOData&) = delete;
  TMSOData& operator=(const TMSOData&) = delete;

  // --- reading ---
  // The drawing group data (MSODRAWINGGROUP with its CONTINUE records joined):
  // adds every picture of the picture store, in order.
  void AddMSODrawingGroupData(const std::string& data);
  // One MSODRAWING payload of a sheet: adds its shapes.
  void AddMSODrawingData(const std::string& data, int sheetIndex);
  // One OBJ payload: confirms the last shape when it is a picture or comment.
  void AddDescribesObjectData(const std::string& data, int sheetIndex);
  // TXO parts, only after an OBJ of a comment: 0 the TXO payload (ignored);
  // 1 a flag byte (1 UTF-16, 0 code page) then the whole text, the text of
  // all its CONTINUE records joined into one form; 2 all formatting runs
  // joined. EXLS_INVALIDDRAWING for a text when the last shape is no comment.
  void AddTextObjectData(const std::string& data, int sheetIndex, int continueNumber);
  // One NOTE payload: completes the comment shape it names.
  void AddCommentData(const std::string& data, int sheetIndex);
  // Drops shapes the reader cannot use: not a picture or comment, never
  // confirmed by an OBJ, or naming no stored picture (or an empty one).
  void DeleteUnconfirmedShapes();

  // --- writing ---
  // Adds a picture from a file (fileName not empty; the file is read) or from
  // imageData, or finds it stored already (same file name, or same bytes).
  // blipId receives its 0-based index, the sizes its natural size in pixels.
  // Throws std::runtime_error "Unsupported image file format", "Invalid JPEG
  // file format", or "Cannot read image file: <name>".
  void AddBLIPData(const WideString& fileName, const std::string& imageData, int& blipId, int& originalWidthPx,
                   int& originalHeightPx);
  // blipId is the 0-based index AddBLIPData gave.
  void AddShapeImage(int sheetIndex, int blipId, int columnFrom, int columnFromAddition, int rowFrom,
                     int rowFromAddition, int columnTo, int columnToAddition, int rowTo, int rowToAddition);
  void AddShapeImage(int sheetIndex, int blipId, const TMSOClientAnchor& anchor);
  void AddShapeComment(int sheetIndex, int linkedToRow, int linkedToColumn, const WideString& text,
                       const WideString& author, const std::string& richFormat, int columnFrom,
                       int columnFromAddition, int rowFrom, int rowFromAddition, int columnTo, int columnToAddition,
                       int rowTo, int rowToAddition);
  void AddShapeComment(int sheetIndex, int linkedToRow, int linkedToColumn, const WideString& text,
                       const WideString& author, const std::string& richFormat, const TMSOClientAnchor& anchor);
  // Gives every shape its sheet position (ObjectID) and SPID. The two writes
  // below need it after the last shape was added (std::logic_error if not).
  void PrepareWriteMSOData();
  // Appends the drawing group payload (nothing when there are no shapes).
  void WriteMSODataGlobal(std::string& out) const;
  // The sheet's drawing records in order (none when it has no shapes):
  // MSODRAWING, OBJ, TXO, CONTINUE and NOTE, each body within 8224 bytes.
  std::vector<TMSOBiffRecord> WriteMSODataSheet(int sheetIndex) const;

  // --- access ---
  const TMSOBLIP& BLIP(int index) const { return *FBLIPs.at(static_cast<std::size_t>(index)); }
  int BLIPCount() const { return static_cast<int>(FBLIPs.size()); }
  TMSOShape& Shape(int index) const { return *FShapes.at(static_cast<std::size_t>(index)); }
  int ShapesCount() const { return static_cast<int>(FShapes.size()); }
  const TMSOShapeMap& ShapeMap() const { return FShapeMap; }

private:
  TMSOShape* LastShape() const { return FShapes.empty() ? nullptr : FShapes.back().get(); }
  // The shape that property tables and anchors of a sheet drawing go to.
  TMSOShape* CurrentShape() const { return FCurrentSpIsParsed ? LastShape() : nullptr; }
  void AddStoredPicture(const TMSORecord& entry);
  void CheckPrepared() const;

  std::vector<std::unique_ptr<TMSOBLIP>> FBLIPs;
  std::vector<std::unique_ptr<TMSOShape>> FShapes;
  TMSOShapeMap FShapeMap;
  TMSORecordHeader FRecord;  // the last record header read
  int FCurrentSheetIndex = 0;
  int FLastMSOOBJ = -1;  // object type of the last OBJ record read
  bool FCurrentSpIsParsed = false;
  int FPreparedShapes = 0;  // shape count at the last PrepareWriteMSOData
};
