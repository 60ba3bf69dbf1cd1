/*
 * Reads and writes the drawing layer of an XLS workbook: the picture store, the pictures placed
 * over cells and the boxes of cell comments. On reading, shape records append to one list, and the
 * OBJ, text and NOTE payloads that follow complete those shapes, so payloads must arrive in file
 * order. DeleteUnconfirmedShapes then drops what stayed unusable and needs the picture store
 * loaded first. On writing, pictures and shapes are added, PrepareWriteMSOData numbers the shapes
 * per sheet, and the two write methods turn the lists into record bytes. Lengths that enclose
 * later records are either computed beforehand or patched in at the end.
 */
#include "XLSMsoDraw.h"

#include "xls/ByteWrite.h"

#include "CodePage.h"
#include "XLSContext.h"
#include "XLSError.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace {

using xlsbytes::put8;
using xlsbytes::put16;
using xlsbytes::put32;

[[noreturn]] void invalid() { throw EXLSError(EXLS_INVALIDDRAWING); }

// Little-endian reads; a field past the end of the data reads as 0.
std::uint32_t byteAt(const std::string& d, std::size_t p) {
  // The cast through unsigned char keeps bytes from 0x80 up from being sign-extended into the
  // higher bits.
  return p < d.size() ? static_cast<unsigned char>(d[p]) : 0u;
}
std::uint16_t u16At(const std::string& d, std::size_t p) {
  return static_cast<std::uint16_t>(byteAt(d, p) | (byteAt(d, p + 1) << 8));
}
std::uint32_t u32At(const std::string& d, std::size_t p) {
  // byteAt returns an unsigned 32-bit value, so shifting the top byte by 24 cannot overflow a
  // signed int.
  return byteAt(d, p) | (byteAt(d, p + 1) << 8) | (byteAt(d, p + 2) << 16) | (byteAt(d, p + 3) << 24);
}
// Big-endian read, as PNG and JPEG headers store their sizes.
std::uint16_t be16At(const std::string& d, std::size_t p) {
  return static_cast<std::uint16_t>((byteAt(d, p) << 8) | byteAt(d, p + 1));
}

// Overwrites four bytes in place, low byte first; the caller must make sure that p + 3 lies inside
// out.
void setU32(std::string& out, std::size_t p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[p + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The length counts only what follows the 8-byte record header, so an enclosing container has to
// add 8 for each record inside it.
void putHeader(std::string& out, std::uint8_t version, std::uint16_t instance, std::uint16_t fbt, std::size_t length) {
  WriteMSOHeader(out, {version, instance, fbt, static_cast<std::int32_t>(length)});
}

// Takes 26 bytes in all: the 8-byte header, a 2-byte flag word and eight 16-bit fields. Both shape
// containers count on this 26, and the field order must match the one AddMSODrawingData reads
// back.
void putAnchor(std::string& out, const TMSOClientAnchor& a) {
  putHeader(out, 0, 0, 0xF010, 18);
  put16(out, 2);
  for (int v : {a.ColumnFrom, a.ColumnFromAddition, a.RowFrom, a.RowFromAddition, a.ColumnTo, a.ColumnToAddition,
                a.RowTo, a.RowToAddition})
    put16(out, static_cast<std::uint32_t>(v));
}

// The common-object sub-record that opens an OBJ payload.
std::string commonObject(std::uint32_t objectType, int objectId, std::uint32_t flags) {
  // The declared size of 18 covers the type, id and flags (6 bytes) and the 12 zeros; with the
  // 4-byte sub-record header the result is 22 bytes.
  std::string out;
  put16(out, 21);
  put16(out, 18);
  put16(out, objectType);
  put16(out, static_cast<std::uint32_t>(objectId));
  put16(out, flags);
  out.append(12, '\0');
  return out;
}

// Text in the library code page to UTF-16 (zero bytes kept as characters).
WideString codePageText(const std::string& bytes) {
  if (bytes.empty()) return {};
  return zxls::DecodeCodePage(zxls::Context().EffectiveCodePage(), bytes.data(), bytes.size());
}

// A flag byte (1 = UTF-16, else single-byte) then the characters.
WideString flaggedText(const std::string& d, std::size_t flagAt, std::size_t chars) {
  // A missing flag byte means empty text. Counts larger than the data are clamped, so a wrong
  // length in the record cannot read past the end.
  if (flagAt >= d.size()) return {};
  const std::size_t from = flagAt + 1;
  const std::size_t avail = d.size() - from;
  // Halving before multiplying drops an odd trailing byte: with 5 bytes left and 10 characters
  // asked for, 4 bytes are decoded.
  if (d[flagAt] == '\x01') return UnicodeBytesToWide(d.substr(from, std::min(avail / 2, chars) * 2));
  return codePageText(d.substr(from, std::min(avail, chars)));
}

// At most max UTF-16 units of s, never ending inside a surrogate pair.
std::size_t fittingUnits(const WideString& s, std::size_t from, std::size_t max) {
  // from must not exceed s.size(), or the subtraction wraps around.
  std::size_t n = std::min(max, s.size() - from);
  // A unit in D800-DBFF is the first half of a pair, so it is left for the next piece, but only if
  // text follows the cut. With max 4111 and such a unit in the last place, 4110 units are
  // returned.
  if (n > 0 && from + n < s.size() && s[from + n - 1] >= 0xD800 && s[from + n - 1] <= 0xDBFF) --n;
  return n;
}

WideString cutText(const WideString& s, std::size_t max) { return s.substr(0, fittingUnits(s, 0, max)); }

std::string readWholeFile(const WideString& fileName) {
  const std::string path = WideToUtf8(fileName);
  std::error_code ec;
  std::ifstream in;
  // The error_code overload reports a bad path as false instead of throwing, so directories and
  // missing files leave the stream closed and end in the one exception below.
  if (std::filesystem::is_regular_file(path, ec)) in.open(path, std::ios::binary);
  if (!in.is_open()) throw std::runtime_error("Cannot read image file: " + path);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("Cannot read image file: " + path);
  return data;
}

// Width and height from a JPEG's frame header. The segments are walked so
// that neither a Huffman table (FF C4) nor the frame of a thumbnail inside an
// application segment is taken for the picture's frame.
bool jpegSize(const std::string& d, int& width, int& height) {
  // The start marker itself is not checked here; the caller has already classified the data as
  // JPEG.
  std::size_t pos = 2;  // after the start-of-image marker
  while (pos + 4 <= d.size()) {
    if (static_cast<unsigned char>(d[pos]) != 0xFF) return false;
    const unsigned marker = static_cast<unsigned char>(d[pos + 1]);
    if (marker == 0xFF) {  // fill byte
      // Steps one byte only, so the second FF is tried again as the start of a marker.
      ++pos;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // markers without a length
      pos += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return false;  // end of image or scan data before any frame
    // The segment length counts its own two bytes, hence the minimum of 2 and the step of 2 + len.
    // A marker at 2 with length 16 puts the next marker at 20.
    const std::size_t len = be16At(d, pos + 2);
    if (len < 2) return false;
    // Frame headers are C0 to CF except C4, C8 and CC, which share the range but carry no picture
    // size.
    const bool frame = (marker & 0xF0) == 0xC0 && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // Height occupies pos + 5 and 6, width pos + 7 and 8, so nine bytes from the marker must be
      // present; otherwise byteAt would quietly supply zeros.
      if (pos + 9 > d.size()) return false;
      height = be16At(d, pos + 5);
      width = be16At(d, pos + 7);
      return true;
    }
    // A length that runs past the data ends the loop, and the search then reports failure.
    pos += 2 + len;
  }
  return false;
}

bool isKeptPictureType(std::uint32_t t) {
  return t == MSO_BLIP_EMF || t == MSO_BLIP_WMF || t == MSO_BLIP_JPEG || t == MSO_BLIP_PNG || t == MSO_BLIP_DIB;
}
bool isMetafile(std::uint8_t t) { return t == MSO_BLIP_EMF || t == MSO_BLIP_WMF; }

// All of these values are even. AddStoredPicture takes an odd instance as the sign of a second
// identifier, and the writer puts out at most one.
std::uint16_t blipRecordInstance(std::uint8_t type) {
  switch (type) {
    case MSO_BLIP_EMF: return 0x3D4;
    case MSO_BLIP_WMF: return 0x216;
    case MSO_BLIP_JPEG: return 0x46A;
    case MSO_BLIP_PNG: return 0x6E0;
    default: return 0x7A8;
  }
}

// Longest picture name written (characters); keeps the first drawing record
// well within the BIFF payload limit.
constexpr std::size_t kMaxPictureNameChars = 2048;
// A NOTE body is 13 bytes plus the author in UTF-16.
constexpr std::size_t kMaxAuthorChars = (BIFF_MAX_PAYLOAD - 13) / 2;
// TXO counts are 16-bit.
constexpr std::size_t kMaxCommentChars = 0xFFFF;
// The largest multiple of 8 that fits a 16-bit count: 65528 bytes, or 8191 whole runs.
constexpr std::size_t kMaxRunsBytes = 0xFFF8;
constexpr std::size_t kRunSize = 8;

// Formatting runs for a text of n characters: the given ones when they are
// whole runs (at least a first and the closing run), else one run with the
// default font and the closing run.
std::string commentRuns(const std::string& given, std::size_t n) {
  // Text and runs go together: without text the TXO announces zero bytes of runs and no CONTINUE
  // record follows.
  if (n == 0) return {};
  if (given.size() >= 2 * kRunSize && given.size() % kRunSize == 0)
    return given.substr(0, std::min(given.size(), kMaxRunsBytes));
  // Two runs of 8 bytes: font 0 from character 0, then the closing run at position n. Callers cut
  // the text to 0xFFFF units first, so n fits its 16-bit field.
  std::string runs;
  put16(runs, 0);
  put16(runs, 0);
  put32(runs, 0);
  put16(runs, static_cast<std::uint32_t>(n));
  put16(runs, 0);
  put32(runs, 0);
  return runs;
}

}  // namespace

// ---------------------------------------------------------------- shape map

void TMSOShapeMap::AddShape(TMSOShape& shape) {
  // The upper bound also keeps the SPID arithmetic below within an int.
  if (shape.SheetIndex < 0 || shape.SheetIndex > 0xFFFF) invalid();
  const std::size_t s = static_cast<std::size_t>(shape.SheetIndex);
  // Sheets skipped over get empty lists, which SheetCluster reports as nullptr, so gaps between
  // sheets are harmless to the writers.
  if (FSheetClusters.size() <= s) FSheetClusters.resize(s + 1);
  FSheetClusters[s].push_back(&shape);
  shape.ObjectID = static_cast<int>(FSheetClusters[s].size());
  // The third shape on sheet 1 gets ObjectID 3 and SPID 1024 * 2 + 3 = 2051. Position 0 of each
  // block, here 2048, is left for the group shape that WriteMSODataSheet writes.
  shape.SPID = 1024 * (shape.SheetIndex + 1) + shape.ObjectID;
  FMaxSPID = std::max(FMaxSPID, shape.SPID);
  FMaxSheetIndex = std::max(FMaxSheetIndex, shape.SheetIndex);
}

void TMSOShapeMap::Clear() {
  FSheetClusters.clear();
  FMaxSPID = 0;
  // With -1 the loop over sheets in WriteMSODataGlobal does not run at all.
  FMaxSheetIndex = -1;
}

const std::vector<TMSOShape*>* TMSOShapeMap::SheetCluster(int sheetIndex) const {
  if (sheetIndex < 0 || static_cast<std::size_t>(sheetIndex) >= FSheetClusters.size()) return nullptr;
  const auto& c = FSheetClusters[static_cast<std::size_t>(sheetIndex)];
  return c.empty() ? nullptr : &c;
}

int TMSOShapeMap::SheetMaxSPID(int sheetIndex) const {
  const auto* c = SheetCluster(sheetIndex);
  // Positions start at 1 without gaps, so the count is also the position of the last shape, and
  // the sum is its SPID.
  return c ? static_cast<int>(c->size()) + 1024 * (sheetIndex + 1) : 0;
}

int TMSOShapeMap::ClustersCount() const {
  return static_cast<int>(std::count_if(FSheetClusters.begin(), FSheetClusters.end(),
                                        [](const auto& c) { return !c.empty(); }));
}

// ---------------------------------------------------------------- reading

void TMSOData::AddStoredPicture(const TMSORecord& entry) {
  // Each store entry adds exactly one element, usable or not, because picture shapes refer to
  // entries by their number in the store.
  auto blip = std::make_unique<TMSOBLIP>();
  // Types we cannot place (TIFF, CMYK JPEG, PICT...) keep their number in the
  // store as an empty picture, so shapes using them are dropped.
  if (!isKeptPictureType(entry.Header.Instance)) {
    blip->IsEmpty = true;
    FBLIPs.push_back(std::move(blip));
    return;
  }
  TMSOStoredPicture pic = ReadMSOStoredPicture(entry);
  blip->BLIPType = pic.Type;
  blip->IsEmpty = pic.IsEmpty;
  if (!pic.IsEmpty) {
    // An odd instance of the embedded record means a second 16-byte
    // identifier; drop it so the data starts where the picture does.
    const std::size_t blipAt = 36 + static_cast<unsigned char>(entry.Body[33]);
    if (ReadMSOHeader(entry.Body, blipAt).Instance & 1) {
      // Finds where the second identifier ended up in pic.Data: behind the 10-byte marker of a
      // metafile, behind the 14-byte stub header of a DIB, or at the very start for JPEG and PNG.
      const std::size_t at = isMetafile(pic.Type) ? 10 : (pic.Type == MSO_BLIP_DIB ? 14 : 0);
      // The identifier must be there in full, since erase would otherwise remove fewer bytes or
      // throw its own exception for a start past the end.
      if (pic.Data.size() < at + 16) invalid();
      pic.Data.erase(at, 16);
    }
    blip->ImageData = std::move(pic.Data);
  }
  FBLIPs.push_back(std::move(blip));
}

void TMSOData::AddMSODrawingGroupData(const std::string& data) {
  // The group data arrives complete, so it can be parsed as a tree, unlike the sheet drawings,
  // which are walked flat.
  const std::vector<TMSORecord> records = ParseMSORecords(data, MSO_MAX_DEPTH, true);
  // The parsed tree is no deeper than MSO_MAX_DEPTH, so recursion is bounded.
  auto walk = [this](const auto& self, const std::vector<TMSORecord>& recs) -> void {
    for (const TMSORecord& r : recs) {
      FRecord = r.Header;
      if (r.IsContainer())
        self(self, r.Children);
      else if (r.Header.FBT == 0xF007)
        AddStoredPicture(r);
    }
  };
  walk(walk, records);
}

void TMSOData::AddMSODrawingData(const std::string& data, int sheetIndex) {
  // A sheet's containers span several MSODRAWING records, so the records are
  // walked flat: a container header is stepped into, an atom over.
  if (sheetIndex != FCurrentSheetIndex) FCurrentSpIsParsed = false;
  FCurrentSheetIndex = sheetIndex;
  std::size_t pos = 0;
  // pos never passes data.size(), since each step is checked first, so this unsigned subtraction
  // cannot wrap.
  while (data.size() - pos >= MSO_HEADER_SIZE) {
    FRecord = ReadMSOHeader(data, pos);
    pos += MSO_HEADER_SIZE;
    // A container's length is left unchecked because it may cover records that come in later
    // payloads.
    if (FRecord.FBT >= MSO_CONTAINER_FIRST && FRecord.FBT <= MSO_CONTAINER_LAST) continue;
    // The length is signed, so negative values are refused before the cast to an unsigned type.
    if (FRecord.Length < 0 || static_cast<std::size_t>(FRecord.Length) > data.size() - pos) invalid();
    const std::string body = data.substr(pos, static_cast<std::size_t>(FRecord.Length));
    pos += body.size();
    switch (FRecord.FBT) {
      case 0xF00A: {  // shape
        // The record instance is the shape type: 202 a comment box, 75 a picture. Others, such as
        // the group shape that opens each sheet's drawing, become plain shapes, which keep later
        // properties off the shape before them and are dropped by DeleteUnconfirmedShapes.
        std::unique_ptr<TMSOShape> shape;
        if (FRecord.Instance == 202)
          shape = std::make_unique<TMSOShapeComment>();
        else if (FRecord.Instance == 75)
          shape = std::make_unique<TMSOShapeImage>();
        else
          shape = std::make_unique<TMSOShape>();
        shape->SheetIndex = sheetIndex;
        shape->SPID = static_cast<int>(u32At(body, 0));
        // AddDescribesObjectData replaces this with the real id; a shape still at -1 after reading
        // is deleted.
        shape->ObjectID = -1;
        FShapes.push_back(std::move(shape));
        FCurrentSpIsParsed = true;
        break;
      }
      case 0xF00B: {  // property table
        TMSOShape* current = CurrentShape();
        auto* image = current && current->Kind() == TMSOShapeKind::Image ? static_cast<TMSOShapeImage*>(current)
                                                                         : nullptr;
        std::size_t p = 0;
        // The instance gives the number of properties, 6 bytes each: a 16-bit id and a 32-bit
        // value. The size test stops at the last whole entry when the count promises more than the
        // body holds.
        for (int i = 0; i < FRecord.Instance && body.size() - p > 5; ++i, p += 6) {
          const std::uint16_t prop = u16At(body, p);
          // The low 14 bits are the property number. Bit 0x4000 must be set, marking the value as
          // a store number, and 0x8000 clear, as it would make the value a byte length. So 0x4104,
          // the form WriteMSODataSheet writes, is accepted and 0xC104 is not.
          if ((prop & 0x3FFF) == 0x104 && (prop & 0x4000) && !(prop & 0x8000) && image)
            image->BLIPID = static_cast<int>(u32At(body, p + 2));
        }
        break;
      }
      case 0xF010: {  // client anchor
        // A flag word and eight 16-bit fields make 18 bytes. The check is needed because u16At
        // would turn missing fields into zeros.
        if (body.size() < 18) invalid();
        TMSOShape* current = CurrentShape();
        if (!current) break;
        TMSOClientAnchor& a = current->Anchor;
        int* fields[] = {&a.ColumnFrom, &a.ColumnFromAddition, &a.RowFrom, &a.RowFromAddition,
                         &a.ColumnTo,   &a.ColumnToAddition,   &a.RowTo,   &a.RowToAddition};
        // Skips the flag word: field 0 is at offset 2 and field 7 at offset 16.
        for (int i = 0; i < 8; ++i) *fields[i] = u16At(body, 2 + 2 * static_cast<std::size_t>(i));
        break;
      }
      default:
        break;
    }
  }
}

void TMSOData::AddDescribesObjectData(const std::string& data, int sheetIndex) {
  std::size_t pos = 0;
  // The payload is a chain of sub-records, each with a 16-bit type, a 16-bit size and then size
  // bytes.
  while (data.size() - pos >= 4) {
    const std::uint16_t type = u16At(data, pos);
    const std::size_t size = u16At(data, pos + 2);
    pos += 4;
    if (type == 21) {  // common object
      // Only the first 4 bytes, type and id, are used, so a common object cut off after them is
      // still accepted.
      if (size < 4 || data.size() - pos < 4) invalid();
      const int objectType = u16At(data, pos);
      const int objectId = u16At(data, pos + 2);
      // Only a shape of this sheet can be the one the record describes.
      TMSOShape* last = LastShape();
      // 25 is a comment and 8 a picture. Other object types leave the shape at -1, so it is
      // removed later.
      if ((objectType == 25 || objectType == 8) && last && last->SheetIndex == sheetIndex) last->ObjectID = objectId;
      // Remembered even when no shape matched, because AddTextObjectData uses it to decide whether
      // the following text belongs to a comment.
      FLastMSOOBJ = objectType;
    }
    if (type == 0 || size > data.size() - pos) break;  // end, or a sub-record we cannot follow
    pos += size;
  }
}

void TMSOData::AddTextObjectData(const std::string& data, int sheetIndex, int continueNumber) {
  (void)sheetIndex;
  // Text boxes and other objects carry text records too; theirs are ignored.
  if (FLastMSOOBJ != 25) return;
  TMSOShape* last = LastShape();
  auto* comment = last && last->Kind() == TMSOShapeKind::Comment ? static_cast<TMSOShapeComment*>(last) : nullptr;
  if (continueNumber == 1) {
    if (!comment) invalid();
    // data.size() serves as a limit that is never reached; flaggedText reduces it to what is
    // really there.
    comment->Text = flaggedText(data, 0, data.size());
  } else if (continueNumber == 2 && comment) {
    comment->RichFormat = data;
  }
}

void TMSOData::AddCommentData(const std::string& data, int sheetIndex) {
  // The fixed part is row, column, a word that is not read, object id and author length, 2 bytes
  // each.
  if (data.size() < 10) invalid();
  const int row = u16At(data, 0);
  const int column = u16At(data, 2);
  const int objectId = u16At(data, 6);
  const std::size_t authorChars = u16At(data, 8);
  // Object ids are matched together with the sheet, since different sheets may use the same id.
  // The comment's OBJ must have been read before, as it supplies the id compared here.
  auto it = std::find_if(FShapes.begin(), FShapes.end(), [&](const auto& s) {
    return s->SheetIndex == sheetIndex && s->ObjectID == objectId && s->Kind() == TMSOShapeKind::Comment;
  });
  if (it == FShapes.end()) invalid();
  auto& comment = static_cast<TMSOShapeComment&>(**it);
  // The flag byte at offset 10 is looked at only for a non-empty author, so a record that ends
  // after the length is valid.
  comment.Author = authorChars ? flaggedText(data, 10, authorChars) : WideString();
  comment.LinkedToRow = row;
  comment.LinkedToColumn = column;
  comment.SheetIndex = sheetIndex;
}

void TMSOData::DeleteUnconfirmedShapes() {
  // Taken before the removal, so the whole picture store must be loaded by now; with an empty
  // store no picture shape would survive.
  const int count = BLIPCount();
  auto unusable = [&](const std::unique_ptr<TMSOShape>& s) {
    if (s->ObjectID == -1) return true;
    switch (s->Kind()) {
      case TMSOShapeKind::Comment: return false;
      case TMSOShapeKind::Image: {
        const int id = static_cast<const TMSOShapeImage&>(*s).BLIPID;
        // Read shapes hold 1-based numbers: with 3 stored pictures, 1 to 3 are valid and 3 means
        // index 2. The range tests come first and guard the array access.
        return id < 1 || id > count || FBLIPs[static_cast<std::size_t>(id - 1)]->IsEmpty;
      }
      default: return true;
    }
  };
  // remove_if keeps the remaining shapes in their order, which later decides their numbering.
  FShapes.erase(std::remove_if(FShapes.begin(), FShapes.end(), unusable), FShapes.end());
  FCurrentSpIsParsed = false;  // the last shape read may be gone
}

// ---------------------------------------------------------------- adding

void TMSOData::AddBLIPData(const WideString& fileName, const std::string& imageData, int& blipId,
                           int& originalWidthPx, int& originalHeightPx) {
  // The results are reset first, so a caller that catches one of the exceptions finds -1 and zero
  // sizes, not old values.
  blipId = -1;
  originalWidthPx = 0;
  originalHeightPx = 0;
  std::string fromFile;
  if (!fileName.empty()) fromFile = readWholeFile(fileName);
  const std::string& src = fileName.empty() ? imageData : fromFile;

  const std::uint8_t type = DetectPictureType(src.substr(0, 10));
  std::string converted;
  int width = 0;
  int height = 0;
  switch (type) {
    case MSO_BLIP_EMF:
    case MSO_BLIP_WMF:
      // No pixel size is taken from a metafile, so it is stored as 1 by 1. The first 10 bytes are
      // the marker and are cut off, because the writer places the data directly behind the picture
      // record's header.
      width = height = 1;
      converted = src.substr(10);
      break;
    case MSO_BLIP_PNG:
      // PNG keeps width and height as 32-bit big-endian numbers at offsets 16 and 20; their low
      // halves are at 18 and 22.
      width = be16At(src, 18);
      height = be16At(src, 22);
      converted = src;
      break;
    case MSO_BLIP_DIB:
      // Offsets 18 and 22 count from the start of the file, so they include the 14-byte file
      // header. The height goes through long long, because the magnitude of the smallest 32-bit
      // value does not fit an int; it is then capped at the largest int.
      width = static_cast<std::int32_t>(u32At(src, 18));
      // A negative height marks a top-down bitmap; the size is its magnitude.
      height = static_cast<int>(std::min<long long>(
          std::llabs(static_cast<std::int32_t>(u32At(src, 22))), std::numeric_limits<int>::max()));
      converted = src.size() > 14 ? src.substr(14) : std::string();
      break;
    case MSO_BLIP_JPEG:
      if (!jpegSize(src, width, height)) throw std::runtime_error("Invalid JPEG file format");
      converted = src;
      break;
    default:
      throw std::runtime_error("Unsupported image file format");
  }

  for (std::size_t i = 0; i < FBLIPs.size(); ++i) {
    const TMSOBLIP& b = *FBLIPs[i];
    // A named picture is matched by name alone, so the content first stored under that name stays
    // in use. Unnamed data is compared with the converted bytes of every entry, including those
    // that came from files.
    const bool same = fileName.empty() ? b.ImageData == converted : b.FileName == fileName;
    if (same) {
      blipId = static_cast<int>(i);
      originalWidthPx = b.OriginalWidthPx;
      originalHeightPx = b.OriginalHeightPx;
      return;
    }
  }
  auto blip = std::make_unique<TMSOBLIP>();
  blip->ImageData = std::move(converted);
  blip->FileName = fileName;
  blip->OriginalWidthPx = width;
  blip->OriginalHeightPx = height;
  blip->BLIPType = type;
  FBLIPs.push_back(std::move(blip));
  blipId = static_cast<int>(FBLIPs.size()) - 1;
  originalWidthPx = width;
  originalHeightPx = height;
}

void TMSOData::AddShapeImage(int sheetIndex, int blipId, const TMSOClientAnchor& anchor) {
  // The index is checked here because the reference count below is reached without a bounds check.
  if (blipId < 0 || blipId >= BLIPCount() || sheetIndex < 0) invalid();
  auto shape = std::make_unique<TMSOShapeImage>();
  shape->SheetIndex = sheetIndex;
  shape->BLIPID = blipId;
  shape->Anchor = anchor;
  FShapes.push_back(std::move(shape));
  // A provisional number over all sheets; it only has to differ from -1, as PrepareWriteMSOData
  // replaces it with the position on the sheet.
  FShapes.back()->ObjectID = ShapesCount();
  // The count is written into the picture's store entry, so each added picture shape has to raise
  // it.
  ++FBLIPs[static_cast<std::size_t>(blipId)]->RefCount;
}

void TMSOData::AddShapeImage(int sheetIndex, int blipId, int columnFrom, int columnFromAddition, int rowFrom,
                             int rowFromAddition, int columnTo, int columnToAddition, int rowTo, int rowToAddition) {
  AddShapeImage(sheetIndex, blipId,
                TMSOClientAnchor{columnFrom, columnFromAddition, rowFrom, rowFromAddition, columnTo, columnToAddition,
                                 rowTo, rowToAddition});
}

void TMSOData::AddShapeComment(int sheetIndex, int linkedToRow, int linkedToColumn, const WideString& text,
                               const WideString& author, const std::string& richFormat,
                               const TMSOClientAnchor& anchor) {
  if (sheetIndex < 0) invalid();
  auto shape = std::make_unique<TMSOShapeComment>();
  shape->SheetIndex = sheetIndex;
  shape->LinkedToRow = linkedToRow;
  shape->LinkedToColumn = linkedToColumn;
  shape->Text = text;
  shape->Author = author;
  shape->RichFormat = richFormat;
  shape->Anchor = anchor;
  FShapes.push_back(std::move(shape));
  FShapes.back()->ObjectID = ShapesCount();
}

void TMSOData::AddShapeComment(int sheetIndex, int linkedToRow, int linkedToColumn, const WideString& text,
                               const WideString& author, const std::string& richFormat, int columnFrom,
                               int columnFromAddition, int rowFrom, int rowFromAddition, int columnTo,
                               int columnToAddition, int rowTo, int rowToAddition) {
  AddShapeComment(sheetIndex, linkedToRow, linkedToColumn, text, author, richFormat,
                  TMSOClientAnchor{columnFrom, columnFromAddition, rowFrom, rowFromAddition, columnTo,
                                   columnToAddition, rowTo, rowToAddition});
}

// ---------------------------------------------------------------- writing

void TMSOData::PrepareWriteMSOData() {
  // Without clearing, a second call would list each shape twice and continue the old numbering.
  // List order becomes the order on the sheet.
  FShapeMap.Clear();
  for (auto& s : FShapes) FShapeMap.AddShape(*s);
  FPreparedShapes = ShapesCount();
}

void TMSOData::CheckPrepared() const {
  // Compares only the number of shapes, which catches shapes added after the preparation.
  if (FPreparedShapes != ShapesCount()) throw std::logic_error("PrepareWriteMSOData must come before writing");
}

void TMSOData::WriteMSODataGlobal(std::string& out) const {
  // Pictures without any shape produce no output, and in that case no preparation is needed
  // either.
  if (FShapes.empty()) return;
  CheckPrepared();
  const int clusters = FShapeMap.ClustersCount();
  std::string body;

  // 16 fixed bytes plus 8 for each sheet with shapes; two such sheets give a length of 32.
  putHeader(body, 0, 0, 0xF006, static_cast<std::size_t>(clusters) * 8 + 16);
  put32(body, static_cast<std::uint32_t>(FShapeMap.MaxSPID()));
  put32(body, static_cast<std::uint32_t>(clusters + 1));
  // Each sheet adds one group shape of its own: 3 shapes on 2 sheets are counted as 5.
  put32(body, static_cast<std::uint32_t>(clusters + ShapesCount()));
  put32(body, static_cast<std::uint32_t>(clusters));
  for (int s = 0; s <= FShapeMap.MaxSheetIndex(); ++s) {
    if (const auto* c = FShapeMap.SheetCluster(s)) {
      // The sheet's drawing number, the same as the instance WriteMSODataSheet gives its drawing
      // record, followed by the shape count including the group shape.
      put32(body, static_cast<std::uint32_t>(s + 1));
      put32(body, static_cast<std::uint32_t>(c->size() + 1));
    }
  }

  if (!FBLIPs.empty()) {
    std::string store;
    for (const auto& b : FBLIPs) {
      const bool bitmap = !isMetafile(b->BLIPType);
      // Size of the embedded record with its 8-byte header. Bitmaps add a 16-byte identifier and a
      // tag byte, hence 25; a metafile's data already holds everything behind the header.
      const std::size_t size = b->ImageData.size() + (bitmap ? 25 : 8);
      // The entry's own fields take 36 bytes. A PNG of 100 bytes gives size 125, an entry length
      // of 161 and an embedded length of 117.
      putHeader(store, 2, b->BLIPType, 0xF007, 36 + size);
      put8(store, b->BLIPType);
      put8(store, b->BLIPType);
      store.append(16, '\0');
      put16(store, 0x00FF);
      put32(store, static_cast<std::uint32_t>(size));
      put32(store, static_cast<std::uint32_t>(b->RefCount));
      put32(store, 0);
      put32(store, 0);
      // The embedded record's type follows from the picture type: PNG, 6, becomes 0xF01E.
      putHeader(store, 0, blipRecordInstance(b->BLIPType), static_cast<std::uint16_t>(0xF018 + b->BLIPType),
                size - 8);
      if (bitmap) {
        store.append(16, '\0');
        put8(store, 0xFF);
      }
      store += b->ImageData;
    }
    // The instance carries the number of pictures, and the store is built separately because its
    // length must precede it.
    putHeader(body, 15, static_cast<std::uint16_t>(FBLIPs.size()), 0xF001, store.size());
    body += store;
  }

  putHeader(body, 3, 3, 0xF00B, 18);
  for (auto [prop, value] : {std::pair<std::uint32_t, std::uint32_t>{0x00BF, 0x00080008},
                             {0x0181, 0x08000041},
                             {0x01C0, 0x08000040}}) {
    put16(body, prop);
    put32(body, value);
  }
  putHeader(body, 0, 4, 0xF11E, 16);
  for (std::uint32_t v : {0x0800000Du, 0x0800000Cu, 0x08000017u, 0x100000F7u}) put32(body, v);

  // Record lengths are signed 32-bit values. Checking the total before touching out covers the
  // inner lengths too and leaves out unchanged on failure.
  if (body.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) invalid();
  putHeader(out, 15, 0, 0xF000, body.size());
  out += body;
}

std::vector<TMSOBiffRecord> TMSOData::WriteMSODataSheet(int sheetIndex) const {
  CheckPrepared();
  std::vector<TMSOBiffRecord> records;
  const auto* cluster = FShapeMap.SheetCluster(sheetIndex);
  if (!cluster) return records;

  std::size_t drawingBytes = 0;  // everything inside the drawing container, over all records
  // All drawing pieces must go through here, since the two container lengths patched at the end
  // rest on drawingBytes; OBJ and TXO records do not count.
  auto addDrawing = [&](std::string body) {
    drawingBytes += body.size();
    records.push_back({BIFF_MSODRAWING, std::move(body)});
  };
  // Offsets in the first record of the two container lengths filled in last.
  constexpr std::size_t kDgLengthAt = 4;
  // The drawing container's header (8) and the drawing record (8 + 8) come first, so the second
  // container's header starts at 24 and its length field at 28.
  constexpr std::size_t kSpgrLengthAt = 28;

  // Collects drawing bytes until a shape is complete. The sheet's opening headers stay in it and
  // so become part of the first shape's record.
  std::string run;
  putHeader(run, 15, 0, 0xF002, 0);
  putHeader(run, 0, static_cast<std::uint16_t>(sheetIndex + 1), 0xF008, 8);
  put32(run, static_cast<std::uint32_t>(cluster->size() + 1));
  put32(run, static_cast<std::uint32_t>(FShapeMap.SheetMaxSPID(sheetIndex)));
  putHeader(run, 15, 0, 0xF003, 0);
  // 40 bytes: a 16-byte rectangle and an 8-byte shape record, each with its 8-byte header.
  putHeader(run, 15, 0, 0xF004, 40);
  putHeader(run, 1, 0, 0xF009, 16);
  run.append(16, '\0');
  putHeader(run, 2, 0, 0xF00A, 8);
  put32(run, static_cast<std::uint32_t>(1024 * (sheetIndex + 1)));
  put32(run, 5);

  // NOTE records come after all shapes of the sheet, so the comments are collected on the way.
  std::vector<const TMSOShapeComment*> notes;
  for (const TMSOShape* shape : *cluster) {
    if (shape->Kind() == TMSOShapeKind::Image) {
      const auto& image = static_cast<const TMSOShapeImage&>(*shape);
      const TMSOBLIP& blip = BLIP(image.BLIPID);
      const std::string name = WideToUnicodeBytes(cutText(blip.FileName, kMaxPictureNameChars)) + std::string(2, '\0');
      // Two properties of 6 bytes plus the name and its two closing zero bytes. For a name of 5
      // characters that is 12 + 12 = 24, and the container length becomes 16 + 32 + 26 + 8 = 82.
      const std::size_t fopt = name.size() + 12;
      putHeader(run, 15, 0, 0xF004, 16 + (8 + fopt) + 26 + 8);
      putHeader(run, 2, 75, 0xF00A, 8);
      put32(run, static_cast<std::uint32_t>(shape->SPID));
      put32(run, 0x0A00);
      putHeader(run, 3, 2, 0xF00B, fopt);
      put16(run, 0x4104);
      // Stored numbers are 1-based while added shapes hold a 0-based index.
      put32(run, static_cast<std::uint32_t>(image.BLIPID + 1));
      // Bit 0x8000 makes the value a byte length; the name itself follows behind the whole
      // property table.
      put16(run, 0xC105);
      put32(run, static_cast<std::uint32_t>(name.size()));
      run += name;
      putAnchor(run, shape->Anchor);
      putHeader(run, 0, 0, 0xF011, 0);
      addDrawing(std::move(run));
      // A moved-from string has no guaranteed content, so it is cleared before the next shape uses
      // it.
      run.clear();

      std::string obj = commonObject(8, shape->ObjectID, 0x6011);
      // Three sub-records as type, size and data: 7 with 0xFFFF, 8 with 1, and the end mark 0 with
      // size 0.
      for (std::uint32_t v : {7u, 2u, 0xFFFFu, 8u, 2u, 1u, 0u, 0u}) put16(obj, v);
      records.push_back({BIFF_OBJ, std::move(obj)});
    } else if (shape->Kind() == TMSOShapeKind::Comment) {
      const auto& comment = static_cast<const TMSOShapeComment&>(*shape);
      // Shape record 16, property table 8 + 54, anchor 26, then two bare headers of 8 each, the
      // last written after the OBJ.
      putHeader(run, 15, 0, 0xF004, 16 + 62 + 26 + 8 + 8);  // counts the text box record that follows
      putHeader(run, 2, 202, 0xF00A, 8);
      put32(run, static_cast<std::uint32_t>(shape->SPID));
      put32(run, 0x0A00);
      putHeader(run, 3, 9, 0xF00B, 54);
      for (auto [prop, value] : {std::pair<std::uint32_t, std::uint32_t>{0x0080, 0x00ED1AE8},
                                 {0x00BF, 0x00080008},
                                 {0x0158, 0},
                                 {0x0181, 0x08000050},
                                 {0x0183, 0x08000050},
                                 {0x01BF, 0x00110010},
                                 {0x0201, 0},
                                 {0x023F, 0x00030003},
                                 {0x03BF, 0x000A0002}}) {
        put16(run, prop);
        put32(run, value);
      }
      putAnchor(run, shape->Anchor);
      putHeader(run, 0, 0, 0xF011, 0);
      addDrawing(std::move(run));
      run.clear();

      std::string obj = commonObject(25, shape->ObjectID, 0x4011);
      put16(obj, 13);
      put16(obj, 22);
      // The explicit length is required, because the bytes contain zeros that would end a plain C
      // string early.
      obj.append("\x38\x98\xEB\x79\x19\x2D\x92\x42\xBE\x49\x77\x64\xE2\xC4\x18\xED\x00\x00\x10\x00\x00\x00", 22);
      put32(obj, 0);
      records.push_back({BIFF_OBJ, std::move(obj)});

      std::string textbox;
      // A bare header in a drawing record of its own, because the OBJ must stand between the shape
      // and its text box.
      putHeader(textbox, 0, 0, 0xF00D, 0);
      addDrawing(std::move(textbox));

      const WideString text = cutText(comment.Text, kMaxCommentChars);
      // Built from the cut text, so that the closing run of the default formatting matches the
      // length written below.
      const std::string runs = commentRuns(comment.RichFormat, text.size());
      std::string txo;
      put16(txo, 0x0212);
      put16(txo, 0);
      txo.append(6, '\0');
      put16(txo, static_cast<std::uint32_t>(text.size()));
      put16(txo, static_cast<std::uint32_t>(runs.size()));
      put32(txo, 0);
      records.push_back({BIFF_TXO, std::move(txo)});
      // An empty text has no CONTINUE records at all.
      for (std::size_t from = 0; from < text.size();) {
        // Room for the flag byte leaves (8224 - 1) / 2 = 4111 units: a text of 5000 units is split
        // into 4111 and 889. A pair at the cut lowers this by one at most, so the loop always
        // advances.
        const std::size_t n = fittingUnits(text, from, (BIFF_MAX_PAYLOAD - 1) / 2);
        records.push_back({BIFF_CONTINUE, "\x01" + WideToUnicodeBytes(text.substr(from, n))});
        from += n;
      }
      // 8224 is 8 * 1028, so each full piece ends on a run boundary.
      for (std::size_t from = 0; from < runs.size(); from += BIFF_MAX_PAYLOAD)
        records.push_back({BIFF_CONTINUE, runs.substr(from, BIFF_MAX_PAYLOAD)});
      notes.push_back(&comment);
    }
  }
  if (!run.empty()) addDrawing(std::move(run));  // only plain shapes: the drawing alone

  TMSOBiffRecord& first = records.front();
  // Each length leaves out what lies before its content: 8 bytes for the outer header, and 32 for
  // the outer header, the 16-byte drawing record and the inner header. A sheet that gets here has
  // at least one shape, so the first record exists and is a drawing.
  setU32(first.Body, kDgLengthAt, static_cast<std::uint32_t>(drawingBytes - 8));
  setU32(first.Body, kSpgrLengthAt, static_cast<std::uint32_t>(drawingBytes - 32));

  for (const TMSOShapeComment* c : notes) {
    const WideString author = cutText(c->Author, kMaxAuthorChars);
    std::string note;
    put16(note, static_cast<std::uint32_t>(c->LinkedToRow));
    put16(note, static_cast<std::uint32_t>(c->LinkedToColumn));
    put16(note, 0);
    // The same id as in the comment's OBJ record; AddCommentData finds the box through it.
    put16(note, static_cast<std::uint32_t>(c->ObjectID));
    put16(note, static_cast<std::uint32_t>(author.size()));
    // Marks the author as UTF-16; it is written even when the author is empty.
    put8(note, 1);
    note += WideToUnicodeBytes(author);
    put8(note, 0);  // one unused byte; readers that check the length refuse more
    records.push_back({BIFF_NOTE, std::move(note)});
  }
  return records;
}
