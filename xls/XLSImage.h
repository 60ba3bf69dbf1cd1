#pragma once

#include "xls/XLSStrUtil.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Pictures of a sheet. A picture is either a file name (read only when its
// type is asked, when it is saved and when the workbook is written) or bytes
// held in memory (a byte string the picture owns). Streams handed to the
// list are std::istream objects; their bytes are copied.

enum TXLSImageType { xlimgNone, xlimgBMP, xlimgJPG, xlimgPNG, xlimgWMF, xlimgEMF };

class TXLSImage {
public:
  // A picture file over the cell area; right and bottom -1 when it is not
  // stretched over cells. No offsets, no stretch size, picture type 1.
  TXLSImage(const AnsiString& fileName, int leftColumn, int topRow, int rightColumn, int bottomRow);
  // The same with the picture's bytes held in memory.
  static std::unique_ptr<TXLSImage> CreateFromStream(std::string imageData, int leftColumn, int topRow,
                                                     int rightColumn, int bottomRow);
  // At a cell with pixel offsets inside it and an optional pixel size (0 =
  // the picture's own); right and bottom -1.
  static std::unique_ptr<TXLSImage> CreatePx(const AnsiString& fileName, int leftColumn, int topRow,
                                             int leftColumnOffsetPx, int topRowOffsetPx, int stretchToWidthPx,
                                             int stretchToHeightPx);
  static std::unique_ptr<TXLSImage> CreateFromStreamPx(std::string imageData, int leftColumn, int topRow,
                                                       int leftColumnOffsetPx, int topRowOffsetPx,
                                                       int stretchToWidthPx, int stretchToHeightPx);
  TXLSImage& operator=(const TXLSImage&) = delete;

  const AnsiString& FileName() const { return FFileName; }
  int LeftColumn() const { return FLeftColumn; }
  int TopRow() const { return FTopRow; }
  int RightColumn() const { return FRightColumn; }
  int BottomRow() const { return FBottomRow; }
  int StretchToWidthPx() const { return FStretchToWidthPx; }
  int StretchToHeightPx() const { return FStretchToHeightPx; }
  int LeftColumnOffsetPx() const { return FLeftColumnOffsetPx; }
  int TopRowOffsetPx() const { return FTopRowOffsetPx; }
  // The held bytes, or nullptr for a picture named by its file.
  const std::string* ImageData() const { return FImageData ? &*FImageData : nullptr; }
  // The drawing layer's picture type number; 1 for a new picture.
  int BLIPType() const { return FBLIPType; }
  void SetBLIPType(int v) { FBLIPType = v; }

  // Worked out from the first bytes on first use; a file that cannot be read
  // throws std::system_error.
  TXLSImageType ImageType();
  // The picture's bytes: the held ones, or the file's (std::system_error
  // when it cannot be read).
  std::string Bytes() const;
  // Writes the picture as a file of its own type. autoExtension appends
  // ".bmp", ".jpg", ".png", ".wmz" or ".emz" (nothing for an unknown type).
  void SaveAs(const AnsiString& fileName, bool autoExtension);

  // A separate picture with the same settings and a copy of the held bytes.
  std::unique_ptr<TXLSImage> Clone() const;

  // Picture type number of the drawing layer (2 EMF, 3 WMF, 5 JPEG, 6 PNG,
  // 7 bitmap) as an image type, and the file extension of a type.
  static TXLSImageType TypeOfPictureType(int pictureType);
  static const char* ExtensionOf(TXLSImageType type);

private:
  TXLSImage(const TXLSImage&) = default; // through Clone only
  AnsiString FFileName;
  int FLeftColumn = 0;
  int FTopRow = 0;
  int FRightColumn = -1;
  int FBottomRow = -1;
  int FStretchToWidthPx = 0;
  int FStretchToHeightPx = 0;
  int FLeftColumnOffsetPx = 0;
  int FTopRowOffsetPx = 0;
  std::optional<std::string> FImageData;
  std::optional<TXLSImageType> FImageType;
  int FBLIPType = 1;
};

class TXLSImages {
public:
  int Count() const { return static_cast<int>(FItems.size()); }
  // std::out_of_range outside the list.
  TXLSImage& Item(int index) const;

  TXLSImage& AddStretch(const AnsiString& fileName, int leftColumn, int topRow, int rightColumn, int bottomRow);
  TXLSImage& Add(const AnsiString& fileName, int leftColumn, int topRow);
  // Copies bytesToRead bytes of the stream from positionFrom (0 bytes: the
  // whole stream from its start); std::runtime_error when the stream has
  // fewer bytes than that.
  TXLSImage& AddStretchFromStream(std::istream& stream, std::int64_t positionFrom, std::int64_t bytesToRead,
                                  int leftColumn, int topRow, int rightColumn, int bottomRow);
  TXLSImage& AddFromStream(std::istream& stream, std::int64_t positionFrom, std::int64_t bytesToRead,
                           int leftColumn, int topRow);
  TXLSImage& AddStretchPx(const AnsiString& fileName, int leftColumn, int topRow, int leftColumnOffsetPx,
                          int topRowOffsetPx, int stretchToWidthPx, int stretchToHeightPx);
  TXLSImage& AddPx(const AnsiString& fileName, int leftColumn, int topRow, int leftColumnOffsetPx,
                   int topRowOffsetPx);
  TXLSImage& AddStretchFromStreamPx(std::istream& stream, std::int64_t positionFrom, std::int64_t bytesToRead,
                                    int leftColumn, int topRow, int leftColumnOffsetPx, int topRowOffsetPx,
                                    int stretchToWidthPx, int stretchToHeightPx);
  TXLSImage& AddFromStreamPx(std::istream& stream, std::int64_t positionFrom, std::int64_t bytesToRead,
                             int leftColumn, int topRow, int leftColumnOffsetPx, int topRowOffsetPx);
  // Takes the picture over.
  TXLSImage& AddItem(std::unique_ptr<TXLSImage> image);
  void Delete(int index);
  void Clear() { FItems.clear(); }
  // Copies of every picture of source (held bytes are copied, file names kept).
  void CopyFrom(const TXLSImages& source);

private:
  std::vector<std::unique_ptr<TXLSImage>> FItems;
};
