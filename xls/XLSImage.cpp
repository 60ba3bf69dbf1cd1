/*
 * Holds the pictures of a sheet, each backed either by a file name or by bytes copied from a
 * stream, with its position in cells or pixels. The adding methods funnel down to AddItem: the
 * short forms fill in default sizes, the stream forms copy the bytes first, and a factory builds
 * the picture that the list then owns. Files are opened only when bytes or type are asked for, so
 * a wrong file name shows up then and not when the picture is added. The type is detected from the
 * first 10 bytes and remembered.
 */
#include "xls/XLSImage.h"

#include "xls/XLSMsoRecords.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <istream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace {

// Reads the whole file when limit is npos, otherwise at most limit bytes. A file shorter than the
// limit is no error: a 4-byte file read with limit 10 gives 4 bytes.
std::string readFile(const std::string& fileName, std::size_t limit) {
  std::ifstream in(fileName, std::ios::binary);
  // A failed open need not set errno, so ENOENT stands in to keep the exception from carrying code
  // 0.
  if (!in)
    throw std::system_error(errno ? errno : ENOENT, std::generic_category(), "Cannot open file \"" + fileName + "\"");
  std::string out;
  if (limit == std::string::npos) {
    out.assign(std::istreambuf_iterator<char>(in), {});
  } else {
    out.resize(limit);
    in.read(out.data(), static_cast<std::streamsize>(limit));
    // Trims the zero bytes that resize put in beyond what was read.
    out.resize(static_cast<std::size_t>(in.gcount()));
  }
  // Reaching the end sets eof or fail but not bad, so only a real read error throws here.
  if (in.bad())
    throw std::system_error(EIO, std::generic_category(), "Cannot read file \"" + fileName + "\"");
  return out;
}

// bytesToRead bytes from positionFrom; 0 bytes means the whole stream.
std::string copyFromStream(std::istream& stream, std::int64_t positionFrom, std::int64_t bytesToRead) {
  // Asking for the whole stream drops the caller's start position. The length is found by seeking
  // to the end, so the stream must be seekable.
  if (bytesToRead == 0) {
    positionFrom = 0;
    // Clears an end-of-file or failure state from earlier reads, which could otherwise make the
    // seek fail.
    stream.clear();
    stream.seekg(0, std::ios::end);
    const std::streamoff end = stream.tellg();
    if (end < 0)
      throw std::runtime_error("Stream read error");
    bytesToRead = end;
  }
  if (positionFrom < 0 || bytesToRead < 0)
    throw std::runtime_error("Stream read error");
  stream.clear();
  stream.seekg(positionFrom, std::ios::beg);
  std::string out;
  // Grown as bytes arrive, so a wrong count never allocates more than the stream holds.
  char buf[65536];
  // For 100000 bytes this reads 65536 and then 34464. A short read puts the stream in a failed
  // state and ends the loop, and the size test below then throws.
  while (static_cast<std::int64_t>(out.size()) < bytesToRead && stream) {
    const std::int64_t want = std::min<std::int64_t>(sizeof buf, bytesToRead - static_cast<std::int64_t>(out.size()));
    stream.read(buf, static_cast<std::streamsize>(want));
    out.append(buf, static_cast<std::size_t>(stream.gcount()));
  }
  if (static_cast<std::int64_t>(out.size()) != bytesToRead)
    throw std::runtime_error("Stream read error");
  return out;
}

} // namespace

// ---- one picture ----

TXLSImage::TXLSImage(const AnsiString& fileName, int leftColumn, int topRow, int rightColumn, int bottomRow)
    : FFileName(fileName), FLeftColumn(leftColumn), FTopRow(topRow), FRightColumn(rightColumn),
      FBottomRow(bottomRow) {}

// Leaves the file name empty. Once the data is assigned, Bytes and ImageType use it and never turn
// to the file, even if the data is empty.
std::unique_ptr<TXLSImage> TXLSImage::CreateFromStream(std::string imageData, int leftColumn, int topRow,
                                                       int rightColumn, int bottomRow) {
  auto img = std::make_unique<TXLSImage>(AnsiString(), leftColumn, topRow, rightColumn, bottomRow);
  img->FImageData = std::move(imageData);
  return img;
}

std::unique_ptr<TXLSImage> TXLSImage::CreatePx(const AnsiString& fileName, int leftColumn, int topRow,
                                               int leftColumnOffsetPx, int topRowOffsetPx, int stretchToWidthPx,
                                               int stretchToHeightPx) {
  // The -1 pair stands for no right column and bottom row; the extent is given by the pixel fields
  // set below.
  auto img = std::make_unique<TXLSImage>(fileName, leftColumn, topRow, -1, -1);
  img->FLeftColumnOffsetPx = leftColumnOffsetPx;
  img->FTopRowOffsetPx = topRowOffsetPx;
  img->FStretchToWidthPx = stretchToWidthPx;
  img->FStretchToHeightPx = stretchToHeightPx;
  return img;
}

std::unique_ptr<TXLSImage> TXLSImage::CreateFromStreamPx(std::string imageData, int leftColumn, int topRow,
                                                         int leftColumnOffsetPx, int topRowOffsetPx,
                                                         int stretchToWidthPx, int stretchToHeightPx) {
  auto img = CreatePx(AnsiString(), leftColumn, topRow, leftColumnOffsetPx, topRowOffsetPx, stretchToWidthPx,
                      stretchToHeightPx);
  img->FImageData = std::move(imageData);
  return img;
}

std::unique_ptr<TXLSImage> TXLSImage::Clone() const { return std::unique_ptr<TXLSImage>(new TXLSImage(*this)); }

// Maps the codes of DetectPictureType to the public type. Codes without a case, 4 among them, give
// xlimgNone.
TXLSImageType TXLSImage::TypeOfPictureType(int pictureType) {
  switch (pictureType) {
  case 2: return xlimgEMF;
  case 3: return xlimgWMF;
  case 5: return xlimgJPG;
  case 6: return xlimgPNG;
  case 7: return xlimgBMP;
  default: return xlimgNone;
  }
}

// Metafiles get the extensions of their compressed forms, .wmz and .emz. An unknown type gives an
// empty string, so SaveAs then leaves the file name as it is.
const char* TXLSImage::ExtensionOf(TXLSImageType type) {
  switch (type) {
  case xlimgBMP: return ".bmp";
  case xlimgJPG: return ".jpg";
  case xlimgPNG: return ".png";
  case xlimgWMF: return ".wmz";
  case xlimgEMF: return ".emz";
  default: return "";
  }
}

// A picture backed by a file is read afresh on each call, so the result follows changes to the
// file and throws if it can no longer be opened.
std::string TXLSImage::Bytes() const { return FImageData ? *FImageData : readFile(FFileName, std::string::npos); }

// Detects once and keeps the answer, xlimgNone included. For a file only the first 10 bytes are
// read, which avoids loading a large picture just to learn its type.
TXLSImageType TXLSImage::ImageType() {
  if (!FImageType) {
    const std::string head = FImageData ? FImageData->substr(0, 10) : readFile(FFileName, 10);
    FImageType = TypeOfPictureType(DetectPictureType(head));
  }
  return *FImageType;
}

// Detects the type again from the bytes about to be written, so the remembered type matches them
// even if the file has changed since. The extension is appended and not replaced: a PNG saved as
// "pic" becomes "pic.png", and "pic.png" becomes "pic.png.png".
void TXLSImage::SaveAs(const AnsiString& fileName, bool autoExtension) {
  const std::string bytes = Bytes();
  const std::uint8_t pictureType = DetectPictureType(bytes.substr(0, 10));
  FImageType = TypeOfPictureType(pictureType);
  SavePictureStream(bytes, autoExtension ? fileName + ExtensionOf(*FImageType) : fileName, pictureType);
}

// ---- the list ----

TXLSImage& TXLSImages::Item(int index) const {
  if (index < 0 || index >= Count())
    throw std::out_of_range("List index (" + std::to_string(index) + ") out of bounds");
  return *FItems[static_cast<std::size_t>(index)];
}

// Takes ownership. The list holds pointers, so the returned reference stays good while the list
// grows, until that picture is deleted or the list goes away.
TXLSImage& TXLSImages::AddItem(std::unique_ptr<TXLSImage> image) {
  if (!image)
    throw std::invalid_argument("No picture to add");
  FItems.push_back(std::move(image));
  return *FItems.back();
}

TXLSImage& TXLSImages::AddStretch(const AnsiString& fileName, int leftColumn, int topRow, int rightColumn,
                                  int bottomRow) {
  return AddItem(std::make_unique<TXLSImage>(fileName, leftColumn, topRow, rightColumn, bottomRow));
}

// Passing -1 for the right column and bottom row means only the top left corner is fixed.
TXLSImage& TXLSImages::Add(const AnsiString& fileName, int leftColumn, int topRow) {
  return AddStretch(fileName, leftColumn, topRow, -1, -1);
}

// The bytes are copied before the picture exists, so a stream error leaves the list unchanged and
// the stream may be closed afterwards.
TXLSImage& TXLSImages::AddStretchFromStream(std::istream& stream, std::int64_t positionFrom,
                                            std::int64_t bytesToRead, int leftColumn, int topRow, int rightColumn,
                                            int bottomRow) {
  return AddItem(TXLSImage::CreateFromStream(copyFromStream(stream, positionFrom, bytesToRead), leftColumn, topRow,
                                             rightColumn, bottomRow));
}

TXLSImage& TXLSImages::AddFromStream(std::istream& stream, std::int64_t positionFrom, std::int64_t bytesToRead,
                                     int leftColumn, int topRow) {
  return AddStretchFromStream(stream, positionFrom, bytesToRead, leftColumn, topRow, -1, -1);
}

TXLSImage& TXLSImages::AddStretchPx(const AnsiString& fileName, int leftColumn, int topRow, int leftColumnOffsetPx,
                                    int topRowOffsetPx, int stretchToWidthPx, int stretchToHeightPx) {
  return AddItem(TXLSImage::CreatePx(fileName, leftColumn, topRow, leftColumnOffsetPx, topRowOffsetPx,
                                     stretchToWidthPx, stretchToHeightPx));
}

// Zero for both stretch sizes means that no size in pixels is asked for.
TXLSImage& TXLSImages::AddPx(const AnsiString& fileName, int leftColumn, int topRow, int leftColumnOffsetPx,
                             int topRowOffsetPx) {
  return AddStretchPx(fileName, leftColumn, topRow, leftColumnOffsetPx, topRowOffsetPx, 0, 0);
}

TXLSImage& TXLSImages::AddStretchFromStreamPx(std::istream& stream, std::int64_t positionFrom,
                                              std::int64_t bytesToRead, int leftColumn, int topRow,
                                              int leftColumnOffsetPx, int topRowOffsetPx, int stretchToWidthPx,
                                              int stretchToHeightPx) {
  return AddItem(TXLSImage::CreateFromStreamPx(copyFromStream(stream, positionFrom, bytesToRead), leftColumn,
                                               topRow, leftColumnOffsetPx, topRowOffsetPx, stretchToWidthPx,
                                               stretchToHeightPx));
}

TXLSImage& TXLSImages::AddFromStreamPx(std::istream& stream, std::int64_t positionFrom, std::int64_t bytesToRead,
                                       int leftColumn, int topRow, int leftColumnOffsetPx, int topRowOffsetPx) {
  return AddStretchFromStreamPx(stream, positionFrom, bytesToRead, leftColumn, topRow, leftColumnOffsetPx,
                                topRowOffsetPx, 0, 0);
}

void TXLSImages::Delete(int index) {
  // Called only for its range check, which throws before erase could get a bad position.
  Item(index);
  // Frees the picture and moves later ones down by one, so a loop that deletes several should run
  // from the end.
  FItems.erase(FItems.begin() + index);
}

// Adds clones after the pictures already here; it does not replace them. The clones are separate
// objects, so later changes to a picture in one list do not reach the other.
void TXLSImages::CopyFrom(const TXLSImages& source) {
  // Copying a list onto itself would push into the vector being walked and break the loop's
  // iterators, so it does nothing instead.
  if (&source == this)
    return;
  for (const auto& img : source.FItems)
    FItems.push_back(img->Clone());
}
