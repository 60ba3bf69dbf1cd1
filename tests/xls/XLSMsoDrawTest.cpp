/*
 * Checks how pictures and comments become drawing records and come back from them. The builders at
 * the top assemble expected bytes and sample pictures by hand. For writing, pictures and shapes
 * are added to a TMSOData, PrepareWriteMSOData has to run after the last shape, and then the
 * global data and each sheet's records are asked for. For reading, the global data goes in before
 * the sheets, because picture shapes refer to its store; feedSheet passes on a sheet's records in
 * order, and DeleteUnconfirmedShapes drops shapes left incomplete. The last tests feed malformed,
 * unusual and randomly damaged records.
 */
#include "XlsTestUtil.h"

#include "xls/XLSError.h"
#include "xls/XLSMsoDraw.h"
#include "xls/XLSMsoRecords.h"

#include <gtest/gtest.h>

#include <random>

using xlstest::codeOf;

namespace {

// ---- byte builders, independent of the unit under test

std::string le16(std::uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string le32(std::uint32_t v) { return le16(v) + le16(v >> 16); }
std::string be16(std::uint32_t v) { return {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)}; }
std::string be32(std::uint32_t v) { return be16(v >> 16) + be16(v); }

// Packs the eight-byte record header: 4 bits of version, 12 bits of instance and 16 bits of type,
// then the length of what follows the header. For example, hdr(3, 9, 0xF00B, 54) gives 93 00 0B F0
// 36 00 00 00.
std::string hdr(std::uint32_t ver, std::uint32_t inst, std::uint32_t fbt, std::uint32_t len) {
  return le32(ver | (inst << 4) | (fbt << 16)) + le32(len);
}

// Writes code units as they are, so a surrogate pair becomes four bytes. No terminator is added;
// callers that need one append le16(0).
std::string utf16(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += le16(c);
  return out;
}

// The length counts only the data, while the checksum covers the type and the data. PNG wants the
// CRC started with all ones and inverted at the end, hence the start value and the ~.
std::string pngChunk(const std::string& type, const std::string& data) {
  const std::string td = type + data;
  return be32(static_cast<std::uint32_t>(data.size())) + td + be32(~Crc32(0xFFFFFFFFu, td.size(), td.data()));
}

// A valid greyscale PNG, every pixel `shade`.
std::string makePng(std::uint32_t w, std::uint32_t h, unsigned char shade = 0) {
  const std::string ihdr = be32(w) + be32(h) + std::string("\x08\x00\x00\x00\x00", 5);
  std::string raw;
  // Each row starts with a filter byte of 0, so it takes w + 1 bytes. A 300 x 200 picture has 301
  // * 200 = 60200 bytes here.
  for (std::uint32_t y = 0; y < h; ++y) raw += '\0' + std::string(w, static_cast<char>(shade));
  // zlib with stored blocks
  std::string z = "\x78\x01";
  // A stored block holds at most 65535 bytes, so longer data is split. The test for p == 0 lets
  // the loop run once even for empty data, since the stream needs a final block.
  for (std::size_t p = 0; p < raw.size() || p == 0; p += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - p);
    z += (p + n >= raw.size()) ? '\x01' : '\x00';
    // A stored block gives its length twice, the second time with all bits inverted, and a decoder
    // checks one against the other.
    z += le16(static_cast<std::uint32_t>(n)) + le16(static_cast<std::uint32_t>(~n & 0xFFFF)) + raw.substr(p, n);
    if (raw.empty()) break;
  }
  // This is the Adler-32 sum of the unpacked bytes, which ends a zlib stream in big-endian order.
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  z += be32((b << 16) | a);
  return "\x89PNG\r\n\x1A\n" + pngChunk("IHDR", ihdr) + pngChunk("IDAT", z) + pngChunk("IEND", "");
}

// The length of a JPEG segment includes its own two bytes but not the marker, so 14 bytes of JFIF
// data give a length of 16.
std::string segment(unsigned marker, const std::string& data) {
  return std::string("\xFF", 1) + static_cast<char>(marker) + be16(static_cast<std::uint32_t>(data.size() + 2)) + data;
}

// Builds a baseline frame header for three components. The height comes before the width, the
// reverse of the argument order.
std::string sof(std::uint32_t w, std::uint32_t h) {
  return segment(0xC0, std::string("\x08", 1) + be16(h) + be16(w) + std::string("\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00", 10));
}

// A JFIF-framed JPEG; `before` goes between the JFIF segment and the frame.
std::string makeJpeg(std::uint32_t w, std::uint32_t h, const std::string& before = "", char fill = 'q') {
  const std::string jfif = segment(0xE0, std::string("JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 14));
  const std::string dqt = segment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));
  const std::string sos = segment(0xDA, std::string("\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00", 10));
  // The scan data is only filler, so the segments are well formed but there is no real image to
  // decode. A different fill byte gives a file of the same size with other content.
  return std::string("\xFF\xD8", 2) + jfif + before + dqt + sof(w, h) + sos + std::string(20, fill) +
         std::string("\xFF\xD9", 2);
}

// A 24-bit bitmap file; a negative height is a top-down bitmap.
std::string makeBmp(std::int32_t w, std::int32_t h) {
  const std::uint32_t rows = static_cast<std::uint32_t>(h < 0 ? -h : h);
  // Bitmap rows are padded to a multiple of four bytes: a width of 5 needs 15, and (15 + 3) & ~3
  // is 16.
  const std::uint32_t stride = (static_cast<std::uint32_t>(w) * 3 + 3) & ~3u;
  std::string info = le32(40) + le32(static_cast<std::uint32_t>(w)) + le32(static_cast<std::uint32_t>(h)) + le16(1) +
                     le16(24) + le32(0) + le32(stride * rows) + le32(2835) + le32(2835) + le32(0) + le32(0);
  std::string pixels(stride * rows, '\x7F');
  return "BM" + le32(static_cast<std::uint32_t>(14 + info.size() + pixels.size())) + le32(0) + le32(54) + info + pixels;
}

// Each formatting run takes 8 bytes: the index of its first character, a font index and four zero
// bytes.
std::string runsOf(std::initializer_list<std::pair<int, int>> runs) {
  std::string out;
  for (auto [ich, font] : runs) out += le16(ich) + le16(font) + le32(0);
  return out;
}

// ---- a reader's side: hands records to the drawing data as the workbook reader does

void feedSheet(TMSOData& d, const std::vector<TMSOBiffRecord>& recs, int sheet) {
  // The index also moves inside the TXO case, which takes the CONTINUE records that belong to it.
  // A CONTINUE anywhere else reaches the default case and fails the test.
  for (std::size_t i = 0; i < recs.size(); ++i) {
    const TMSOBiffRecord& r = recs[i];
    switch (r.RecordID) {
      case BIFF_MSODRAWING: d.AddMSODrawingData(r.Body, sheet); break;
      case BIFF_OBJ: d.AddDescribesObjectData(r.Body, sheet); break;
      case BIFF_NOTE: d.AddCommentData(r.Body, sheet); break;
      case BIFF_TXO: {
        d.AddTextObjectData(r.Body, sheet, 0);
        ASSERT_GE(r.Body.size(), 14u);
        // Offset 10 of the TXO body holds the number of characters and offset 12 the number of run
        // bytes. They tell how much to collect from the records that follow.
        const std::size_t chars = static_cast<unsigned char>(r.Body[10]) | (static_cast<unsigned char>(r.Body[11]) << 8);
        const std::size_t runBytes =
            static_cast<unsigned char>(r.Body[12]) | (static_cast<unsigned char>(r.Body[13]) << 8);
        // The text is passed on as one part with a single leading 01, which marks two bytes per
        // character. Each CONTINUE repeats that byte, so it is checked and cut off before joining.
        std::string text = "\x01";
        while (text.size() - 1 < chars * 2 && recs.at(i + 1).RecordID == BIFF_CONTINUE) {
          const std::string& c = recs[++i].Body;
          EXPECT_EQ(c.at(0), '\x01');
          text += c.substr(1);
        }
        // With no characters there is no CONTINUE record for the text, so part 1 is left out
        // altogether; the same holds for part 2 without runs.
        if (chars) d.AddTextObjectData(text, sheet, 1);
        std::string runs;
        while (runs.size() < runBytes && recs.at(i + 1).RecordID == BIFF_CONTINUE) runs += recs[++i].Body;
        if (runBytes) d.AddTextObjectData(runs, sheet, 2);
        break;
      }
      default: FAIL() << "unexpected record " << r.RecordID;
    }
  }
}

// Joins the drawing records of a sheet. One container can span several of them with OBJ and TXO
// records in between, so they can be parsed as a tree only when joined.
std::string allDrawingBytes(const std::vector<TMSOBiffRecord>& recs) {
  std::string out;
  for (const auto& r : recs)
    if (r.RecordID == BIFF_MSODRAWING) out += r.Body;
  return out;
}

std::string errorText(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// The order is left column, offset in it, top row, offset in it, then the same four for the right
// and bottom edge.
const TMSOClientAnchor kAnchor{2, 15, 1, 10, 4, 15, 5, 20};

}  // namespace

TEST(XLSMsoDraw, OneCommentWritesTheExactRecordRun) {
  TMSOData d;
  const std::string runs = runsOf({{0, 0}, {2, 0}});
  d.AddShapeComment(0, 2, 1, u"Hi", u"Ann", runs, kAnchor);
  d.PrepareWriteMSOData();

  std::string global;
  d.WriteMSODataGlobal(global);
  // The largest shape id is 1025, and the count of 2 shapes is the comment plus the group shape
  // that each drawing has. The last pair says that drawing 1 has 2 as its next free number.
  const std::string fdgg = hdr(0, 0, 0xF006, 24) + le32(1025) + le32(2) + le32(2) + le32(1) + le32(1) + le32(2);
  const std::string gopt = hdr(3, 3, 0xF00B, 18) + le16(0xBF) + le32(0x00080008) + le16(0x181) + le32(0x08000041) +
                           le16(0x1C0) + le32(0x08000040);
  const std::string split =
      hdr(0, 4, 0xF11E, 16) + le32(0x0800000D) + le32(0x0800000C) + le32(0x08000017) + le32(0x100000F7);
  // The container length is the sum of its parts with their headers: (8 + 24) + (8 + 18) + (8 +
  // 16) = 82.
  EXPECT_EQ(xlstest::Hex(global), xlstest::Hex(hdr(15, 0, 0xF000, 82) + fdgg + gopt + split));

  const std::string anchor = hdr(0, 0, 0xF010, 18) + le16(2) + le16(2) + le16(15) + le16(1) + le16(10) + le16(4) +
                             le16(15) + le16(5) + le16(20);
  std::string props;
  for (auto [p, v] : std::initializer_list<std::pair<std::uint32_t, std::uint32_t>>{{0x0080, 0x00ED1AE8},
                                                                                    {0x00BF, 0x00080008},
                                                                                    {0x0158, 0},
                                                                                    {0x0181, 0x08000050},
                                                                                    {0x0183, 0x08000050},
                                                                                    {0x01BF, 0x00110010},
                                                                                    {0x0201, 0},
                                                                                    {0x023F, 0x00030003},
                                                                                    {0x03BF, 0x000A0002}})
    props += le16(p) + le32(v);
  // The lengths reach past this record. The shape container of 120 bytes holds 16 for the shape,
  // 62 for the properties, 26 for the anchor and 8 for client data, which makes 112; the missing 8
  // are the text box header in the next drawing record. The outer lengths, 176 and 200, count
  // those 8 bytes too.
  const std::string drawing = hdr(15, 0, 0xF002, 200) + hdr(0, 1, 0xF008, 8) + le32(2) + le32(1025) +
                              hdr(15, 0, 0xF003, 176) + hdr(15, 0, 0xF004, 40) + hdr(1, 0, 0xF009, 16) +
                              std::string(16, '\0') + hdr(2, 0, 0xF00A, 8) + le32(1024) + le32(5) +
                              hdr(15, 0, 0xF004, 120) + hdr(2, 202, 0xF00A, 8) + le32(1025) + le32(0x0A00) +
                              hdr(3, 9, 0xF00B, 54) + props + anchor + hdr(0, 0, 0xF011, 0);
  // The first sub-record has type 21 and 18 bytes: object type 25 for a comment, object id 1,
  // flags and zeros. The final four zero bytes end the list.
  const std::string obj =
      le16(21) + le16(18) + le16(25) + le16(1) + le16(0x4011) + std::string(12, '\0') + le16(13) + le16(22) +
      std::string("\x38\x98\xEB\x79\x19\x2D\x92\x42\xBE\x49\x77\x64\xE2\xC4\x18\xED\x00\x00\x10\x00\x00\x00", 22) +
      le32(0);
  const std::string txo = le16(0x0212) + le16(0) + std::string(6, '\0') + le16(2) + le16(16) + le32(0);
  // The note gives row, column, a zero word and the object id, which is what ties it to the OBJ
  // record above. The author follows with its length, and one zero byte closes the record.
  const std::string note = le16(2) + le16(1) + le16(0) + le16(1) + le16(3) + "\x01" + utf16(u"Ann") + std::string(1, '\0');

  const std::vector<TMSOBiffRecord> expected = {{BIFF_MSODRAWING, drawing},          {BIFF_OBJ, obj},
                                                {BIFF_MSODRAWING, hdr(0, 0, 0xF00D, 0)}, {BIFF_TXO, txo},
                                                {BIFF_CONTINUE, "\x01" + utf16(u"Hi")}, {BIFF_CONTINUE, runs},
                                                {BIFF_NOTE, note}};
  // The order of the records matters to a reader: the OBJ confirms the shape just read, the text
  // belongs to the text box before it, and the note looks up an object already known.
  const auto recs = d.WriteMSODataSheet(0);
  ASSERT_EQ(recs.size(), expected.size());
  for (std::size_t i = 0; i < recs.size(); ++i) {
    EXPECT_EQ(recs[i].RecordID, expected[i].RecordID) << i;
    EXPECT_EQ(xlstest::Hex(recs[i].Body), xlstest::Hex(expected[i].Body)) << i;
  }
  // The container lengths span both drawing records exactly.
  EXPECT_NO_THROW(ParseMSORecords(allDrawingBytes(recs)));
  EXPECT_TRUE(d.WriteMSODataSheet(1).empty());
}

TEST(XLSMsoDraw, NothingIsWrittenWithoutShapes) {
  TMSOData d;
  int id, w, h;
  // A stored picture that no shape uses is not enough to make a drawing, so the global data stays
  // empty as well.
  d.AddBLIPData(u"", makePng(2, 2), id, w, h);
  d.PrepareWriteMSOData();
  std::string global;
  d.WriteMSODataGlobal(global);
  EXPECT_TRUE(global.empty());
  EXPECT_TRUE(d.WriteMSODataSheet(0).empty());
  EXPECT_EQ(d.ShapeMap().ClustersCount(), 0);
  EXPECT_EQ(d.ShapeMap().SheetMaxSPID(0), 0);
  // A shape added after preparing needs another PrepareWriteMSOData.
  d.AddShapeImage(0, 0, kAnchor);
  EXPECT_THROW(d.WriteMSODataGlobal(global), std::logic_error);
  EXPECT_THROW(d.WriteMSODataSheet(0), std::logic_error);
  d.PrepareWriteMSOData();
  // A picture takes one drawing record and one OBJ; it has no text box, text or note.
  EXPECT_EQ(d.WriteMSODataSheet(0).size(), 2u);
}

TEST(XLSMsoDraw, DrawingGroupCountsSheetsWithShapes) {
  TMSOData d;
  d.AddShapeComment(2, 0, 0, u"a", u"", "", kAnchor);
  d.AddShapeComment(0, 0, 0, u"b", u"", "", kAnchor);
  d.AddShapeComment(2, 1, 0, u"c", u"", "", kAnchor);
  d.PrepareWriteMSOData();
  // Object ids count per sheet, so the third shape added is the second on sheet 2. Its shape id is
  // (sheet + 1) * 1024 plus the object id, here 3074. The number 3 * 1024 itself is left for the
  // group shape.
  EXPECT_EQ(d.Shape(2).ObjectID, 2);
  EXPECT_EQ(d.Shape(2).SPID, 3 * 1024 + 2);
  EXPECT_EQ(d.ShapeMap().SheetMaxSPID(2), 3 * 1024 + 2);
  EXPECT_EQ(d.ShapeMap().SheetCluster(1), nullptr);
  std::string global;
  d.WriteMSODataGlobal(global);
  // Largest id, clusters + 1, sheets + shapes, sheets; then drawing id and next free id per sheet.
  const std::string fdgg = le32(3 * 1024 + 2) + le32(3) + le32(5) + le32(2) + le32(1) + le32(2) + le32(3) + le32(3);
  EXPECT_EQ(global.substr(8, 8), hdr(0, 0, 0xF006, 32));
  EXPECT_EQ(global.substr(16, 32), fdgg);
  EXPECT_TRUE(d.WriteMSODataSheet(1).empty());
  const auto recs = d.WriteMSODataSheet(2);
  EXPECT_EQ(recs[0].Body.substr(16, 8), le32(3) + le32(3 * 1024 + 2));  // the sheet's drawing: 2 shapes + group
  // The drawing id is the sheet index plus 1, not a running number, so sheet 2 has 3 although only
  // two sheets have drawings.
  EXPECT_EQ(ReadMSOHeader(recs[0].Body, 8).Instance, 3);
}

TEST(XLSMsoDraw, SamePictureFileTwiceIsStoredOnceWithTwoReferences) {
  xlstest::TempDir dir;
  const std::string png = makePng(300, 200);
  xlstest::WriteFileBytes(dir.File("logo.png"), std::vector<std::uint8_t>(png.begin(), png.end()));
  const WideString name = Utf8ToWide(dir.File("logo.png"));

  TMSOData d;
  int id1, id2, w, h;
  // With empty data the bytes are read from the named file. The second call must find the stored
  // entry and return the same id and size.
  d.AddBLIPData(name, "", id1, w, h);
  d.AddBLIPData(name, "", id2, w, h);
  EXPECT_EQ(id1, 0);
  EXPECT_EQ(id2, 0);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 200);
  d.AddShapeImage(0, id1, kAnchor);
  d.AddShapeImage(0, id2, 0, 0, 0, 0, 1, 0, 1, 0);
  ASSERT_EQ(d.BLIPCount(), 1);
  EXPECT_EQ(d.BLIP(0).RefCount, 2);
  EXPECT_EQ(d.BLIP(0).FileName, name);
  EXPECT_EQ(d.BLIP(0).ImageData, png);
  EXPECT_EQ(static_cast<TMSOShapeImage&>(d.Shape(0)).BLIPID, 0);
  EXPECT_EQ(static_cast<TMSOShapeImage&>(d.Shape(1)).BLIPID, 0);
  EXPECT_EQ(d.Shape(1).ObjectID, 2);

  d.PrepareWriteMSOData();
  std::string global;
  d.WriteMSODataGlobal(global);
  const auto tree = ParseMSORecords(global);
  // The store comes second in the container, between the counts and the default properties, when
  // there are pictures.
  const TMSORecord& store = tree.at(0).Children.at(1);
  ASSERT_EQ(store.Header.FBT, 0xF001);
  EXPECT_EQ(store.Header.Instance, 1);
  ASSERT_EQ(store.Children.size(), 1u);
  const std::string& fbse = store.Children[0].Body;
  EXPECT_EQ(fbse.substr(24, 4), le32(2));  // reference count
  // The entry gives the size of the whole picture record: 8 bytes of header, 16 of identifier and
  // 1 more byte ahead of the PNG, which makes 25.
  EXPECT_EQ(fbse.substr(20, 4), le32(static_cast<std::uint32_t>(png.size() + 25)));
  // The picture shape names the file (UTF-16 with its terminator).
  const std::string sheet = allDrawingBytes(d.WriteMSODataSheet(0));
  EXPECT_NE(sheet.find(utf16(name) + le16(0)), std::string::npos);
  // Property 0x4104 refers to the picture counting from 1, so the entry with BLIPID 0 is written
  // as 1.
  EXPECT_NE(sheet.find(le16(0x4104) + le32(1)), std::string::npos);
}

TEST(XLSMsoDraw, SameBytesTwiceAreStoredOnce) {
  TMSOData d;
  int a, b, c, w, h;
  d.AddBLIPData(u"", makeJpeg(40, 30), a, w, h);
  d.AddBLIPData(u"", makeJpeg(40, 30), b, w, h);
  // Same size in pixels and bytes, but other scan data: pictures are matched by their content, not
  // by type and dimensions.
  d.AddBLIPData(u"", makeJpeg(40, 30, "", 'z'), c, w, h);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(c, 1);
  EXPECT_EQ(d.BLIPCount(), 2);
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 30);
}

TEST(XLSMsoDraw, PictureTypesAndSizes) {
  // An Exif segment after the JFIF one carries a thumbnail with a frame of its own.
  const std::string exif = segment(0xE1, std::string("Exif\0\0\xFF\xD8", 8) + sof(160, 120));
  // The marker C4 lies close to the frame markers C0 and C2 but starts a Huffman table, so its
  // bytes must not be read as a size.
  const std::string dht = segment(0xC4, std::string(20, '\x01'));
  std::string progressive = makeJpeg(800, 600);
  // Turns the baseline frame marker C0 into C2, the progressive one; the layout of the size fields
  // is the same.
  progressive[progressive.find(std::string("\xFF\xC0", 2)) + 1] = '\xC2';
  struct Case {
    const char* name;
    std::string bytes;
    int type, w, h;
    std::size_t dropped;
  };
  // The last number is how many leading bytes are missing from the stored data: 14 for the bitmap
  // file header, 10 for the metafile marker. The Exif thumbnail claims 160 x 120 and must be
  // stepped over by segment length. A top-down bitmap reports a positive height, and metafiles are
  // given 1 x 1.
  const std::vector<Case> cases = {
      {"png", makePng(300, 200), MSO_BLIP_PNG, 300, 200, 0},
      {"jpeg", makeJpeg(640, 480), MSO_BLIP_JPEG, 640, 480, 0},
      {"jpeg, Huffman table first", makeJpeg(64, 48, dht), MSO_BLIP_JPEG, 64, 48, 0},
      {"jpeg with an Exif thumbnail", makeJpeg(1024, 768, exif), MSO_BLIP_JPEG, 1024, 768, 0},
      {"progressive jpeg", progressive, MSO_BLIP_JPEG, 800, 600, 0},
      {"bmp", makeBmp(5, 3), MSO_BLIP_DIB, 5, 3, 14},
      {"top-down bmp", makeBmp(5, -3), MSO_BLIP_DIB, 5, 3, 14},
      {"emf read from a workbook", std::string(8, '\xFF') + "\x02\xFF" + "METAFILE", MSO_BLIP_EMF, 1, 1, 10},
      {"wmf read from a workbook", std::string(8, '\xFF') + "\x03\xFF" + "METAFILE", MSO_BLIP_WMF, 1, 1, 10},
  };
  for (const Case& c : cases) {
    TMSOData d;
    int id, w, h;
    d.AddBLIPData(u"", c.bytes, id, w, h);
    EXPECT_EQ(id, 0) << c.name;
    EXPECT_EQ(w, c.w) << c.name;
    EXPECT_EQ(h, c.h) << c.name;
    EXPECT_EQ(d.BLIP(0).BLIPType, c.type) << c.name;
    EXPECT_EQ(d.BLIP(0).OriginalWidthPx, c.w) << c.name;
    EXPECT_EQ(d.BLIP(0).ImageData, c.bytes.substr(c.dropped)) << c.name;
    EXPECT_TRUE(d.BLIP(0).FileName.empty()) << c.name;
  }
}

TEST(XLSMsoDraw, PictureRecordsAreWrittenByTypeAndReadBackInStoredForm) {
  const std::string bmp = makeBmp(4, 2);
  const std::string meta = std::string(16, 'u') + std::string(34, 'm') + "compressed";
  const std::string png = makePng(3, 1);
  struct Case {
    const char* name;
    std::string added;    // bytes given to AddBLIPData
    std::uint8_t type;
    std::uint16_t recType, recInst;
    std::string recBody;  // the picture record's body as written
    std::string readBack; // the stored form after reading the workbook
  };
  // Bitmap-like pictures have 16 identifier bytes and one FF in front of their data inside the
  // picture record.
  const std::string bitmapId = std::string(16, '\0') + "\xFF";
  const std::string stub = std::string("BM\x4B", 3) + std::string(11, '\0');
  const std::string marker = std::string(8, '\xFF') + "\x02\xFF";
  // recBody is what the file holds, and readBack is what a reader keeps. The reader puts the stub
  // or the marker in front, so that the type can be told from the bytes alone.
  const std::vector<Case> cases = {
      // A bitmap is stored without its file header and written as a DIB record.
      {"bmp", bmp, MSO_BLIP_DIB, 0xF01F, 0x7A8, bitmapId + bmp.substr(14), stub + bmp.substr(14)},
      {"emf", marker + meta, MSO_BLIP_EMF, 0xF01A, 0x3D4, meta, marker + meta},
      {"png", png, MSO_BLIP_PNG, 0xF01E, 0x6E0, bitmapId + png, png},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMSOData d;
    int id, w, h;
    d.AddBLIPData(u"", c.added, id, w, h);
    d.AddShapeImage(0, id, kAnchor);
    d.PrepareWriteMSOData();
    std::string global;
    d.WriteMSODataGlobal(global);
    const auto tree = ParseMSORecords(global);
    const TMSORecord& fbse = tree.at(0).Children.at(1).Children.at(0);
    EXPECT_EQ(fbse.Header.Instance, c.type);
    // The store entry has 36 fixed bytes, then the picture record with its 8-byte header, so the
    // picture body starts at 44.
    const TMSORecordHeader pic = ReadMSOHeader(fbse.Body, 36);
    EXPECT_EQ(pic.FBT, c.recType);
    EXPECT_EQ(pic.Instance, c.recInst);
    EXPECT_EQ(pic.Length, static_cast<std::int32_t>(c.recBody.size()));
    EXPECT_EQ(fbse.Body.substr(44), c.recBody);

    // Read back in stored form; adding those bytes again gives the same picture.
    TMSOData r;
    r.AddMSODrawingGroupData(global);
    ASSERT_EQ(r.BLIPCount(), 1);
    EXPECT_EQ(r.BLIP(0).ImageData, c.readBack);
    EXPECT_EQ(r.BLIP(0).BLIPType, c.type);
    TMSOData again;
    int w2, h2;
    again.AddBLIPData(u"", r.BLIP(0).ImageData, id, w2, h2);
    // Adding strips the stub or marker again, so the stored bytes do not grow with each round of
    // reading and writing.
    EXPECT_EQ(again.BLIP(0).ImageData, d.BLIP(0).ImageData);
    EXPECT_EQ(w2, w);
    EXPECT_EQ(h2, h);
  }
}

TEST(XLSMsoDraw, AddBLIPDataErrors) {
  TMSOData d;
  // Starts from 7 to show that a failing call overwrites all three results, with -1 for the id and
  // 0 for the sizes.
  int id = 7, w = 7, h = 7;
  // This has a start marker and a complete frame but no JFIF segment first, which is enough to
  // refuse it as an unknown format.
  const std::string exifOnly = std::string("\xFF\xD8", 2) + segment(0xE1, std::string("Exif\0\0MM", 8)) + sof(10, 10);
  EXPECT_EQ(errorText([&] { d.AddBLIPData(u"", exifOnly, id, w, h); }), "Unsupported image file format");
  EXPECT_EQ(id, -1);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(errorText([&] { d.AddBLIPData(u"", "GIF89a....", id, w, h); }), "Unsupported image file format");
  EXPECT_EQ(errorText([&] { d.AddBLIPData(u"", "", id, w, h); }), "Unsupported image file format");
  std::string noFrame = makeJpeg(10, 10);
  noFrame = noFrame.substr(0, noFrame.find(std::string("\xFF\xC0", 2)));
  EXPECT_EQ(errorText([&] { d.AddBLIPData(u"", noFrame, id, w, h); }), "Invalid JPEG file format");
  std::string cutFrame = makeJpeg(10, 10);
  // Keeps six bytes from the frame marker on: marker, length, precision and half of the height.
  // The size must not be read past the end of the data.
  cutFrame = cutFrame.substr(0, cutFrame.find(std::string("\xFF\xC0", 2)) + 6);
  EXPECT_EQ(errorText([&] { d.AddBLIPData(u"", cutFrame, id, w, h); }), "Invalid JPEG file format");
  EXPECT_EQ(errorText([&] { d.AddBLIPData(u"/nonexistent/zrv/picture.png", "", id, w, h); }),
            "Cannot read image file: /nonexistent/zrv/picture.png");
  xlstest::TempDir dir;
  EXPECT_EQ(errorText([&] { d.AddBLIPData(Utf8ToWide(dir.File("")), "", id, w, h); }),
            "Cannot read image file: " + dir.File(""));
  // None of the failed calls left an entry behind, so the picture id 0 used next is out of range.
  EXPECT_EQ(d.BLIPCount(), 0);
  EXPECT_EQ(codeOf([&] { d.AddShapeImage(0, 0, kAnchor); }), EXLS_INVALIDDRAWING);
}

TEST(XLSMsoDraw, PicturesAndCommentsOfTwoSheetsRoundTrip) {
  struct Pic {
    int sheet;
    std::string bytes;
    int type;
    TMSOClientAnchor anchor;
  };
  struct Note {
    int sheet, row, col;
    std::u16string text, author;
    std::string runs;
    TMSOClientAnchor anchor;
  };
  // The anchors include the last column 255 and last row 65535, where a field read as signed or
  // too narrow would change its value.
  const std::vector<Pic> pics = {
      {0, makePng(300, 200, 9), MSO_BLIP_PNG, {0, 0, 0, 0, 4, 700, 10, 128}},
      {0, makeJpeg(640, 480), MSO_BLIP_JPEG, {5, 100, 3, 30, 9, 0, 20, 255}},
      {1, makeJpeg(640, 480), MSO_BLIP_JPEG, {1, 1, 1, 1, 2, 2, 2, 2}},
      {1, makePng(16, 16, 200), MSO_BLIP_PNG, {250, 1023, 65000, 0, 255, 0, 65535, 0}},
  };
  const std::vector<Note> notes = {
      {0, 3, 2, u"Привет, эфир!\nВторая строка", u"Оператор", runsOf({{0, 1}, {8, 0}, {26, 0}}), {3, 10, 2, 20, 5, 30, 8, 40}},
      {1, 0, 0, u"Реклама в 12:00", u"", runsOf({{0, 0}, {15, 0}}), {1, 0, 0, 0, 3, 0, 4, 0}},
      {1, 65535, 255, u"x", u"Ведущий", runsOf({{0, 2}, {1, 0}}), {255, 0, 65530, 0, 255, 500, 65535, 100}},
  };

  TMSOData w;
  for (const Pic& p : pics) {
    int id, pw, ph;
    w.AddBLIPData(u"", p.bytes, id, pw, ph);
    w.AddShapeImage(p.sheet, id, p.anchor);
  }
  for (const Note& n : notes) w.AddShapeComment(n.sheet, n.row, n.col, n.text, n.author, n.runs, n.anchor);
  EXPECT_EQ(w.BLIPCount(), 3);  // the JPEG placed on both sheets is stored once
  EXPECT_EQ(w.BLIP(1).RefCount, 2);
  w.PrepareWriteMSOData();
  EXPECT_EQ(w.ShapeMap().ClustersCount(), 2);
  // Sheet 1 holds two pictures and two comments, so its last shape id is (1 + 1) * 1024 + 4, the
  // largest in the workbook.
  EXPECT_EQ(w.ShapeMap().MaxSPID(), 1024 * 2 + 4);
  EXPECT_EQ(w.ShapeMap().MaxSheetIndex(), 1);

  std::string global;
  w.WriteMSODataGlobal(global);
  std::vector<std::vector<TMSOBiffRecord>> sheets;
  for (int s = 0; s < 3; ++s) sheets.push_back(w.WriteMSODataSheet(s));
  EXPECT_TRUE(sheets[2].empty());
  for (const auto& recs : sheets) {
    if (!recs.empty()) EXPECT_NO_THROW(ParseMSORecords(allDrawingBytes(recs)));
    for (const auto& r : recs) EXPECT_LE(r.Body.size(), BIFF_MAX_PAYLOAD);
  }

  TMSOData r;
  // The store has to be known before the sheets are read, since picture shapes are checked against
  // it later.
  r.AddMSODrawingGroupData(global);
  for (int s = 0; s < 3; ++s) feedSheet(r, sheets[static_cast<std::size_t>(s)], s);
  EXPECT_GT(r.ShapesCount(), 7);  // the group shapes are still there
  r.DeleteUnconfirmedShapes();
  ASSERT_EQ(r.ShapesCount(), 7);

  // Per sheet, pictures were added before comments.
  std::size_t pi = 0, ni = 0;
  // Shapes come back in the order of their records. Both tables are listed sheet by sheet, so one
  // running index for each is enough to match them.
  for (int i = 0; i < r.ShapesCount(); ++i) {
    const TMSOShape& s = r.Shape(i);
    SCOPED_TRACE(i);
    if (s.Kind() == TMSOShapeKind::Image) {
      const int sheet = s.SheetIndex;
      while (pics.at(pi).sheet != sheet) ++pi;
      const Pic& p = pics[pi++];
      // After reading, BLIPID keeps the number from the file, which counts from 1, with 0 for no
      // picture. On the adding side the ids count from 0, hence the subtraction.
      const int blip = static_cast<const TMSOShapeImage&>(s).BLIPID;
      ASSERT_GE(blip, 1);
      EXPECT_EQ(r.BLIP(blip - 1).ImageData, p.bytes);
      EXPECT_EQ(r.BLIP(blip - 1).BLIPType, p.type);
      EXPECT_EQ(s.Anchor, p.anchor);
    } else {
      ASSERT_EQ(s.Kind(), TMSOShapeKind::Comment);
      const auto& c = static_cast<const TMSOShapeComment&>(s);
      const Note& n = notes.at(ni++);
      EXPECT_EQ(c.SheetIndex, n.sheet);
      EXPECT_EQ(c.LinkedToRow, n.row);
      EXPECT_EQ(c.LinkedToColumn, n.col);
      EXPECT_EQ(c.Text, n.text);
      EXPECT_EQ(c.Author, n.author);
      EXPECT_EQ(c.RichFormat, n.runs);
      EXPECT_EQ(c.Anchor, n.anchor);
    }
  }
  EXPECT_EQ(ni, notes.size());
  EXPECT_EQ(r.BLIPCount(), 3);
}

TEST(XLSMsoDraw, LongCommentIsSplitWithinRecordLimitsAndRoundTrips) {
  std::u16string text;
  for (int i = 0; i < 9000; ++i) text += static_cast<char16_t>(u'А' + i % 32);
  // A surrogate pair exactly where the first record would be cut.
  text[4110] = 0xD83D;
  text[4111] = 0xDE00;
  std::string runs;
  // 2001 runs of 8 bytes make 16008 bytes, so the runs are too long for one record as well.
  for (int i = 0; i < 2000; ++i) runs += le16(static_cast<std::uint32_t>(i * 4)) + le16(i % 3) + le32(0);
  runs += le16(static_cast<std::uint32_t>(text.size())) + le16(0) + le32(0);
  const std::u16string author(5000, u'Б');

  TMSOData w;
  w.AddShapeComment(2, 7, 3, text, author, runs, kAnchor);
  w.PrepareWriteMSOData();
  const auto recs = w.WriteMSODataSheet(2);
  int textParts = 0;
  for (std::size_t i = 0; i < recs.size(); ++i) {
    EXPECT_LE(recs[i].Body.size(), BIFF_MAX_PAYLOAD) << i;
    // Tells text from runs by size: a text part is one flag byte plus character pairs and so odd,
    // while runs are made of 8-byte pieces.
    if (recs[i].RecordID == BIFF_CONTINUE && recs[i].Body.size() % 2 == 1) {
      ++textParts;
      const std::string& b = recs[i].Body;
      const unsigned last = static_cast<unsigned char>(b[b.size() - 2]) | (static_cast<unsigned char>(b.back()) << 8);
      EXPECT_FALSE(last >= 0xD800 && last <= 0xDBFF) << "a record ends inside a character";
    }
  }
  // 9000 characters at about 4110 per record need three records.
  EXPECT_EQ(textParts, 3);
  EXPECT_EQ(recs.back().RecordID, BIFF_NOTE);

  TMSOData r;
  feedSheet(r, recs, 2);
  r.DeleteUnconfirmedShapes();
  ASSERT_EQ(r.ShapesCount(), 1);
  const auto& c = static_cast<const TMSOShapeComment&>(r.Shape(0));
  EXPECT_EQ(c.Text, text);
  EXPECT_EQ(c.RichFormat, runs);
  // The author has to fit into the single NOTE record and is cut, not continued. The limit less 13
  // bytes, at two bytes per character, leaves 4105 of the 5000.
  EXPECT_EQ(c.Author, author.substr(0, (BIFF_MAX_PAYLOAD - 13) / 2));
}

TEST(XLSMsoDraw, CommentWithoutRunsGetsDefaultRunsAndEmptyTextHasNoContinue) {
  TMSOData w;
  w.AddShapeComment(0, 0, 0, u"abc", u"A", "", kAnchor);
  w.AddShapeComment(0, 1, 0, u"", u"A", "", kAnchor);
  w.PrepareWriteMSOData();
  const auto recs = w.WriteMSODataSheet(0);
  std::vector<std::uint16_t> ids;
  for (const auto& r : recs) ids.push_back(r.RecordID);
  // The notes come after all shapes of the sheet, not after their own shape. The second comment
  // has no CONTINUE records, since both of its lengths are 0.
  const std::vector<std::uint16_t> expected = {BIFF_MSODRAWING, BIFF_OBJ,        BIFF_MSODRAWING, BIFF_TXO,
                                               BIFF_CONTINUE,   BIFF_CONTINUE,   BIFF_MSODRAWING, BIFF_OBJ,
                                               BIFF_MSODRAWING, BIFF_TXO,        BIFF_NOTE,       BIFF_NOTE};
  EXPECT_EQ(ids, expected);
  // The default runs are one at character 0 and a closing one at the text length, here 3.
  EXPECT_EQ(recs[5].Body, runsOf({{0, 0}, {3, 0}}));
  EXPECT_EQ(recs[9].Body.substr(10, 4), le16(0) + le16(0));
  TMSOData r;
  feedSheet(r, recs, 0);
  r.DeleteUnconfirmedShapes();
  ASSERT_EQ(r.ShapesCount(), 2);
  EXPECT_EQ(static_cast<const TMSOShapeComment&>(r.Shape(0)).Text, u"abc");
  EXPECT_EQ(static_cast<const TMSOShapeComment&>(r.Shape(1)).Text, u"");
  EXPECT_EQ(static_cast<const TMSOShapeComment&>(r.Shape(1)).LinkedToRow, 1);
}

namespace {

// A written workbook drawing: one picture and one comment on sheet 0.
struct Written {
  std::string global;
  std::vector<TMSOBiffRecord> sheet;
};

// The picture is added first, so its drawing record and OBJ are sheet[0] and sheet[1]; the tests
// below change them by these positions.
Written writtenSample() {
  TMSOData w;
  int id, pw, ph;
  w.AddBLIPData(u"", makePng(3, 3), id, pw, ph);
  w.AddShapeImage(0, id, kAnchor);
  w.AddShapeComment(0, 1, 1, u"Текст", u"Автор", runsOf({{0, 0}, {5, 0}}), kAnchor);
  w.PrepareWriteMSOData();
  Written out;
  w.WriteMSODataGlobal(out.global);
  out.sheet = w.WriteMSODataSheet(0);
  return out;
}

}  // namespace

TEST(XLSMsoDraw, UnconfirmedOrUnusableShapesAreDropped) {
  const Written s = writtenSample();
  {  // the picture's OBJ never came
    TMSOData r;
    r.AddMSODrawingGroupData(s.global);
    std::vector<TMSOBiffRecord> recs = s.sheet;
    ASSERT_EQ(recs[1].RecordID, BIFF_OBJ);
    // Without its OBJ the picture shape stays unconfirmed. The comment after it has its own OBJ
    // and must not be affected.
    recs.erase(recs.begin() + 1);
    feedSheet(r, recs, 0);
    r.DeleteUnconfirmedShapes();
    ASSERT_EQ(r.ShapesCount(), 1);
    EXPECT_EQ(r.Shape(0).Kind(), TMSOShapeKind::Comment);
  }
  {  // no picture store: the picture names nothing
    TMSOData r;
    feedSheet(r, s.sheet, 0);
    r.DeleteUnconfirmedShapes();
    ASSERT_EQ(r.ShapesCount(), 1);
    EXPECT_EQ(r.Shape(0).Kind(), TMSOShapeKind::Comment);
  }
  {  // the picture reference is out of range
    TMSOData r;
    r.AddMSODrawingGroupData(s.global);
    std::vector<TMSOBiffRecord> recs = s.sheet;
    std::string& body = recs[0].Body;
    const std::size_t at = body.find(le16(0x4104) + le32(1));
    ASSERT_NE(at, std::string::npos);
    // Skips the two-byte property id and changes the value from 1 to 2, while the store holds one
    // picture. The length stays the same, so the record is still well formed and only the
    // reference is wrong.
    body.replace(at + 2, 4, le32(2));
    feedSheet(r, recs, 0);
    r.DeleteUnconfirmedShapes();
    ASSERT_EQ(r.ShapesCount(), 1);
  }
}

TEST(XLSMsoDraw, StoredPicturesWithSecondIdentifierOrOtherTypes) {
  auto fbse = [](std::uint16_t type, std::uint16_t recInst, std::uint16_t recType, const std::string& recBody) {
    // Builds a store entry as a file would hold it: 36 fixed bytes, with the size of the picture
    // record in them, followed by that record.
    const std::string rec = hdr(0, recInst, recType, static_cast<std::uint32_t>(recBody.size())) + recBody;
    const std::string body = std::string(2, static_cast<char>(type)) + std::string(16, '\0') + le16(0xFF) +
                             le32(static_cast<std::uint32_t>(rec.size())) + le32(1) + le32(0) + std::string(4, '\0') +
                             rec;
    return hdr(2, type, 0xF007, static_cast<std::uint32_t>(body.size())) + body;
  };
  const std::string png = makePng(2, 2);
  const std::string uid1(16, '1'), uid2(16, '2');
  const std::string meta = std::string(34, 'm') + "zz";
  // An instance one higher than usual, 0x6E1 for 0x6E0 or 0x3D5 for 0x3D4, says that two 16-byte
  // identifiers come before the picture. A reader that expected one would take the second for
  // picture data.
  const std::string entries = fbse(MSO_BLIP_PNG, 0x6E1, 0xF01E, uid1 + uid2 + "\xFF" + png) +
                              fbse(MSO_BLIP_EMF, 0x3D5, 0xF01A, uid1 + uid2 + meta) +
                              fbse(0x11, 0x6E4, 0xF029, uid1 + "\xFF" + "tiffdata") +
                              fbse(MSO_BLIP_JPEG, 0x46A, 0xF01D, uid1 + "\xFF" + "jpegdata");
  const std::string group =
      hdr(15, 0, 0xF000, static_cast<std::uint32_t>(entries.size() + 8)) + hdr(15, 4, 0xF001, static_cast<std::uint32_t>(entries.size())) + entries +
      std::string(5, '\0');  // padding at the end of the group data
  TMSOData r;
  r.AddMSODrawingGroupData(group);
  ASSERT_EQ(r.BLIPCount(), 4);
  EXPECT_EQ(r.BLIP(0).ImageData, png);
  // Only the first identifier is dropped. The second takes its place, so the stored metafile keeps
  // the layout of one identifier, 34 header bytes and data.
  EXPECT_EQ(r.BLIP(1).ImageData, std::string(8, '\xFF') + "\x02\xFF" + uid2 + meta);
  // The type that cannot be used still takes an entry. Shapes refer to pictures by position, so
  // leaving it out would shift the JPEG after it.
  EXPECT_TRUE(r.BLIP(2).IsEmpty);
  EXPECT_EQ(r.BLIP(3).ImageData, "jpegdata");
  EXPECT_EQ(r.BLIP(3).BLIPType, MSO_BLIP_JPEG);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.BLIP(i).BLIPID, 0);
}

TEST(XLSMsoDraw, MalformedRecordsAreInvalidDrawing) {
  const std::string shape = hdr(2, 202, 0xF00A, 8) + le32(1025) + le32(0x0A00);
  struct Case {
    const char* name;
    std::function<void(TMSOData&)> f;
  };
  // Some cases turn on a single number. An anchor needs 18 bytes and gets 17, the length
  // 0x80000000 is negative as a signed number, and a store entry needs 36 bytes and gets 10. The
  // note for sheet 0 names object 1, which exists only on sheet 1, so object ids must be looked up
  // per sheet.
  const std::vector<Case> cases = {
      {"anchor too short", [&](TMSOData& d) { d.AddMSODrawingData(shape + hdr(0, 0, 0xF010, 17) + std::string(17, '\0'), 0); }},
      {"record past the end", [&](TMSOData& d) { d.AddMSODrawingData(shape + hdr(0, 0, 0xF011, 9) + "abc", 0); }},
      {"negative length", [&](TMSOData& d) { d.AddMSODrawingData(hdr(0, 0, 0xF011, 0x80000000u) + "abc", 0); }},
      {"shape cut short", [&](TMSOData& d) { d.AddMSODrawingData(shape.substr(0, 12), 0); }},
      {"text without a comment shape",
       [&](TMSOData& d) {
         d.AddDescribesObjectData(le16(21) + le16(18) + le16(25) + le16(1) + std::string(14, '\0'), 0);
         d.AddTextObjectData("\x01" + utf16(u"t"), 0, 1);
       }},
      {"common object too short", [&](TMSOData& d) { d.AddDescribesObjectData(le16(21) + le16(2) + le16(25), 0); }},
      {"common object cut", [&](TMSOData& d) { d.AddDescribesObjectData(le16(21) + le16(18) + le16(25), 0); }},
      {"note too short", [&](TMSOData& d) { d.AddCommentData(std::string(9, '\0'), 0); }},
      {"note names no shape", [&](TMSOData& d) { d.AddCommentData(std::string(10, '\0'), 0); }},
      {"note names a shape of another sheet",
       [&](TMSOData& d) {
         d.AddMSODrawingData(shape, 1);
         d.AddDescribesObjectData(le16(21) + le16(18) + le16(25) + le16(1) + std::string(14, '\0'), 1);
         d.AddCommentData(le16(0) + le16(0) + le16(0) + le16(1) + le16(0), 0);
       }},
      {"group data past the end", [&](TMSOData& d) { d.AddMSODrawingGroupData(hdr(15, 0, 0xF000, 100) + hdr(2, 6, 0xF007, 0)); }},
      {"store entry cut short", [&](TMSOData& d) { d.AddMSODrawingGroupData(hdr(2, 6, 0xF007, 10) + std::string(10, '\0')); }},
  };
  for (const Case& c : cases) {
    TMSOData d;
    EXPECT_EQ(codeOf([&] { c.f(d); }), EXLS_INVALIDDRAWING) << c.name;
  }
  // Deep nesting in the group data is refused; in a sheet drawing containers are only stepped into.
  std::string deep;
  const int levels = 100000;
  // Each container holds exactly the ones after it: the outermost has 99999 * 8 bytes and the
  // innermost none. All lengths are therefore right, and only the depth can be the reason for
  // refusing.
  for (int i = 0; i < levels; ++i) deep += hdr(15, 0, 0xF004, static_cast<std::uint32_t>((levels - 1 - i) * 8));
  TMSOData d;
  EXPECT_EQ(codeOf([&] { d.AddMSODrawingGroupData(deep); }), EXLS_INVALIDDRAWING);
  // The headers are read one after another without recursion, so the depth does not matter and the
  // shape behind them is still found.
  EXPECT_NO_THROW(d.AddMSODrawingData(deep + shape, 0));
  EXPECT_EQ(d.ShapesCount(), 1);
}

class XLSMsoDrawCodePage : public xlstest::ContextTest {};

TEST_F(XLSMsoDrawCodePage, TolerantReads) {
  TMSOData d;
  // An anchor before any shape is ignored; trailing bytes shorter than a header are left.
  d.AddMSODrawingData(hdr(0, 0, 0xF010, 18) + std::string(18, '\x05') + "abc", 0);
  EXPECT_EQ(d.ShapesCount(), 0);
  // TXO parts after an OBJ that is not a comment are ignored.
  d.AddDescribesObjectData(le16(21) + le16(18) + le16(8) + le16(1) + std::string(14, '\0'), 0);
  EXPECT_NO_THROW(d.AddTextObjectData("\x01" + utf16(u"t"), 0, 1));
  // A sub-record claiming more than is there ends the OBJ walk.
  EXPECT_NO_THROW(d.AddDescribesObjectData(le16(7) + le16(500) + "ab", 0));
  // Single-byte comment text and author are in the library code page (1251 for ru-RU).
  const std::string shape = hdr(2, 202, 0xF00A, 8) + le32(1025) + le32(0x0A00);
  d.AddMSODrawingData(shape, 0);
  d.AddDescribesObjectData(le16(21) + le16(18) + le16(25) + le16(3) + std::string(14, '\0') + le32(0), 0);
  // The leading zero byte means one byte per character, so CF F0 E8 go through the code page and
  // become three Cyrillic letters.
  d.AddTextObjectData(std::string("\0\xCF\xF0\xE8", 4), 0, 1);
  // Author claims 10 characters, 3 are there.
  d.AddCommentData(le16(4) + le16(5) + le16(0) + le16(3) + le16(10) + std::string("\0\xC0\xE1\xE2", 4), 0);
  ASSERT_EQ(d.ShapesCount(), 1);
  const auto& c = static_cast<const TMSOShapeComment&>(d.Shape(0));
  EXPECT_EQ(c.Text, u"При");
  EXPECT_EQ(c.Author, u"Абв");
  EXPECT_EQ(c.LinkedToRow, 4);
  EXPECT_EQ(c.LinkedToColumn, 5);

  // Anchors and property tables after the shapes were dropped go nowhere.
  TMSOData e;
  // The shape has no OBJ, so the next call removes it. The reader must then forget it as the
  // current shape, or the properties and anchor that follow would be written to a deleted object.
  e.AddMSODrawingData(hdr(2, 75, 0xF00A, 8) + le32(1025) + le32(0x0A00), 0);
  e.DeleteUnconfirmedShapes();
  EXPECT_NO_THROW(e.AddMSODrawingData(hdr(3, 1, 0xF00B, 6) + le16(0x4104) + le32(1) + hdr(0, 0, 0xF010, 18) +
                                          std::string(18, '\x05'),
                                      0));
  EXPECT_EQ(e.ShapesCount(), 0);
}

TEST(XLSMsoDraw, DamagedInputNeverCrashes) {
  const Written s = writtenSample();
  // The fixed seed makes the damage the same on each run, so a failing round can be repeated.
  std::mt19937 rng(12345);
  // Makes one to four edits, each a random byte, a cut at a random place or a byte set to FF. It
  // stops once nothing is left, because the position is taken modulo the size.
  auto mutate = [&](std::string b) {
    if (b.empty()) return b;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = rng() % b.size();
      switch (rng() % 3) {
        case 0: b[at] = static_cast<char>(rng()); break;
        case 1: b.resize(at); break;
        default: b[at] = static_cast<char>(0xFF); break;
      }
      if (b.empty()) break;
    }
    return b;
  };
  for (int round = 0; round < 3000; ++round) {
    TMSOData r;
    // Damaged data may be accepted or refused, but only with this error code; another type of
    // exception would escape and fail the test. Reading goes on with the same object afterwards,
    // so a refused record must leave it usable.
    try {
      r.AddMSODrawingGroupData(mutate(s.global));
    } catch (const EXLSError& e) {
      EXPECT_EQ(e.ErrorCode(), EXLS_INVALIDDRAWING);
    }
    int part = 0;
    for (const TMSOBiffRecord& rec : s.sheet) {
      const std::string m = mutate(rec.Body);
      try {
        // A TXO record is part 0 and resets the counter, and the CONTINUE records after it are
        // numbered 1 for the text and 2 for the runs.
        switch (rec.RecordID) {
          case BIFF_MSODRAWING: r.AddMSODrawingData(m, 0); break;
          case BIFF_OBJ: r.AddDescribesObjectData(m, 0); break;
          case BIFF_NOTE: r.AddCommentData(m, 0); break;
          case BIFF_TXO: r.AddTextObjectData(m, 0, part = 0); break;
          default: r.AddTextObjectData(m, 0, ++part); break;
        }
      } catch (const EXLSError& e) {
        EXPECT_EQ(e.ErrorCode(), EXLS_INVALIDDRAWING);
      }
    }
    r.DeleteUnconfirmedShapes();
    for (int i = 0; i < r.ShapesCount(); ++i) {
      if (r.Shape(i).Kind() != TMSOShapeKind::Image) continue;
      const int id = static_cast<const TMSOShapeImage&>(r.Shape(i)).BLIPID;
      // Whatever the damage was, a picture shape that survives the cleanup must name an entry that
      // exists, counted from 1, so that BLIP(id - 1) can be used without another check.
      ASSERT_TRUE(id >= 1 && id <= r.BLIPCount());
    }
  }
}
