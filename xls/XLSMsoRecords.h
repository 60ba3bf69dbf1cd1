#pragma once

// Office drawing records: the 8-byte header and the container tree built
// from it. Parsing is bounded: nesting depth is capped and every length is
// checked against the bytes that are really there, so hostile input ends in
// EXLSError(EXLS_INVALIDDRAWING), never a crash or a huge allocation.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// First and last record types that are containers (their body is records).
constexpr std::uint16_t MSO_CONTAINER_FIRST = 0xF000;
constexpr std::uint16_t MSO_CONTAINER_LAST = 0xF005;
// Deepest container nesting accepted; real files use four or five levels.
constexpr int MSO_MAX_DEPTH = 16;

struct TMSORecordHeader {
  std::uint8_t Version = 0;    // 4 bits in the file
  std::uint16_t Instance = 0;  // 12 bits in the file
  std::uint16_t FBT = 0;
  std::int32_t Length = 0;
};

constexpr std::size_t MSO_HEADER_SIZE = 8;

// One record; a container holds children, any other record its raw body.
struct TMSORecord {
  TMSORecordHeader Header;
  std::string Body;
  std::vector<TMSORecord> Children;

  bool IsContainer() const { return Header.FBT >= MSO_CONTAINER_FIRST && Header.FBT <= MSO_CONTAINER_LAST; }
  // Bytes the record takes when written, header included.
  std::size_t WrittenSize() const;
};

// Reads the header at pos; EXLS_INVALIDDRAWING when fewer than 8 bytes remain.
TMSORecordHeader ReadMSOHeader(const std::string& data, std::size_t pos);
void WriteMSOHeader(std::string& out, const TMSORecordHeader& h);

// Parses a run of records filling data exactly. Throws EXLS_INVALIDDRAWING for
// a header cut short, a length past the end of its parent, or nesting deeper
// than maxDepth. With ignoreShortTail, fewer than 8 bytes left over after the
// last top-level record are padding and dropped (the drawing group data may
// end that way).
std::vector<TMSORecord> ParseMSORecords(const std::string& data, int maxDepth = MSO_MAX_DEPTH,
                                        bool ignoreShortTail = false);
// Writes records; container lengths are recomputed from their children.
std::string WriteMSORecords(const std::vector<TMSORecord>& records);

// Offsets inside a cell: columns in 1/1024 of the width, rows in 1/256 of the
// height. Rounding is to nearest, halves to even; a zero size gives 0.
int ColumnOffsetToPx(int offset, int widthPx);
int PxToColumnOffset(int px, int widthPx);
int RowOffsetToPx(int offset, int heightPx);
int PxToRowOffset(int px, int heightPx);

// Picture type from the first bytes: 2 EMF, 3 WMF (marked), 6 PNG, 5 JPEG
// (JFIF), 7 bitmap, else 0. Fewer than 10 bytes read as zero-padded.
std::uint8_t DetectPictureType(const std::string& first10);

// Writes a stored picture's bytes to a new file: a metafile (types 2, 3;
// marker and record header in front) as its compressed data behind a gzip
// header, EXLS_INVALIDDRAWING under 52 bytes; a bitmap (7) whole with its file
// size and pixel data offset filled in (EXLS_INVALIDDRAWING under 14 bytes);
// any other type whole. File errors throw std::system_error.
void SavePictureStream(const std::string& data, const std::string& fileName, std::uint8_t pictureType);

// A picture taken out of a picture store entry (record 0xF007).
struct TMSOStoredPicture {
  std::uint8_t Type = 0;  // low 4 bits of the entry's instance
  std::string Data;       // DIB behind a "BM" stub header, metafiles behind their marker
  bool IsEmpty = false;
};

// Reads one picture store entry body. Sizes claimed by the entry are checked
// against the body; EXLS_INVALIDDRAWING when they do not fit.
TMSOStoredPicture ReadMSOStoredPicture(const TMSORecord& entry);
