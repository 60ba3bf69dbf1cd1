/*
 * Checks the picture list of a sheet: how pictures are placed, where their bytes come from, how
 * their type is found and how they are saved. A picture holds either a file name, whose file is
 * read only on demand, or its own copy of bytes from a stream. Small byte builders supply just
 * enough of each format for detection. The later tests cover SavePictureStream, which turns stored
 * picture bytes into ordinary files, and the copying of sheets and page setups.
 */
#include "XlsTestUtil.h"

#include "xls/XLSImage.h"
#include "xls/XLSMsoRecords.h"
#include "xls/XLSWorkbook.h"

#include <sstream>
#include <stdexcept>
#include <system_error>

using xlstest::codeOf;
using xlstest::ContextTest;
using xlstest::TempDir;

namespace {

// Only the signature and the header chunk are real; the checksum and pixel data are missing, so
// this serves type detection but is not a picture that could be shown.
std::string pngBytes() {
  std::string s("\x89PNG\r\n\x1A\n", 8);
  s += std::string("\0\0\0\x0DIHDR", 8);
  s += std::string("\0\0\x01\x2C\0\0\0\xC8\x08\x02\0\0\0", 13); // 300 x 200
  s += "tail";
  return s;
}
std::string jpegBytes() { return std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0rest", 15); }
// Builds a metafile in stored form: eight FF bytes, the type, another FF, then filler. The type
// byte is 2 for EMF and 3 for WMF.
std::string marked(char type) { return std::string(8, '\xFF') + type + '\xFF' + std::string(60, 'm'); }
// A bitmap as stored from a workbook: stub file header, then the DIB.
std::string storedDib(std::uint16_t bpp, std::uint32_t colorsUsed, std::size_t pixelBytes) {
  // The stub is 14 bytes, the length of a bitmap file header, but holds no file size or pixel
  // offset. The 40-byte info header of a 2 x 2 bitmap follows, then four bytes per colour and the
  // pixels.
  std::string s = std::string("BM\x4B", 3) + std::string(11, '\0');
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  u32(40);
  u32(2);
  u32(2);
  s.push_back(1);
  s.push_back(0);
  s.push_back(static_cast<char>(bpp));
  s.push_back(0);
  u32(0); // no compression
  u32(static_cast<std::uint32_t>(pixelBytes));
  u32(2835);
  u32(2835);
  u32(colorsUsed);
  u32(0);
  s += std::string(colorsUsed * 4 + pixelBytes, '\x11');
  return s;
}
// Reads a little-endian number by starting at its highest byte; the caller must make sure that
// four bytes are there.
std::uint32_t u32At(const std::string& d, std::size_t p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(d[p + static_cast<std::size_t>(i)]);
  return v;
}
std::string readAll(const std::string& path) {
  auto b = xlstest::ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}
void writeAll(const std::string& path, const std::string& bytes) {
  xlstest::WriteFileBytes(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

class ImageTest : public ContextTest {
protected:
  TXLSImages images;
  TempDir dir;
};

TEST_F(ImageTest, AddVariantsPlaceThePicture) {
  std::istringstream png(pngBytes());
  images.Add("a.png", 2, 3);
  images.AddStretch("b.png", 1, 2, 5, 8);
  images.AddPx("c.png", 4, 5, 6, 7);
  images.AddStretchPx("d.png", 4, 5, 6, 7, 80, 90);
  images.AddFromStreamPx(png, 0, 0, 1, 1, 3, 4);
  struct Want {
    int l, t, r, b, w, h, lo, to;
  };
  // The first two numbers given are column and row. Without an end cell, right and bottom are -1,
  // and sizes and offsets that were not given are 0.
  const Want want[] = {{2, 3, -1, -1, 0, 0, 0, 0},
                       {1, 2, 5, 8, 0, 0, 0, 0},
                       {4, 5, -1, -1, 0, 0, 6, 7},
                       {4, 5, -1, -1, 80, 90, 6, 7},
                       {1, 1, -1, -1, 0, 0, 3, 4}};
  ASSERT_EQ(images.Count(), 5);
  for (int i = 0; i < 5; ++i) {
    const TXLSImage& im = images.Item(i);
    const Want& w = want[i];
    EXPECT_EQ(im.LeftColumn(), w.l) << i;
    EXPECT_EQ(im.TopRow(), w.t) << i;
    EXPECT_EQ(im.RightColumn(), w.r) << i;
    EXPECT_EQ(im.BottomRow(), w.b) << i;
    EXPECT_EQ(im.StretchToWidthPx(), w.w) << i;
    EXPECT_EQ(im.StretchToHeightPx(), w.h) << i;
    EXPECT_EQ(im.LeftColumnOffsetPx(), w.lo) << i;
    EXPECT_EQ(im.TopRowOffsetPx(), w.to) << i;
    EXPECT_EQ(im.BLIPType(), 1) << i;
  }
  EXPECT_EQ(images.Item(0).FileName(), "a.png");
  // A picture added by name holds no bytes, and none of these files exists, so adding must not try
  // to open them.
  EXPECT_EQ(images.Item(0).ImageData(), nullptr);
  ASSERT_NE(images.Item(4).ImageData(), nullptr);
  EXPECT_EQ(*images.Item(4).ImageData(), pngBytes());
}

TEST_F(ImageTest, StreamCopiesTheAskedBytesOrTheWholeStream) {
  const std::string bytes = "0123456789";
  std::istringstream s(bytes);
  // Moves the stream away from its start, so both calls below must seek for themselves. The second
  // must also work after the first has read to the end.
  s.seekg(7);
  images.AddFromStream(s, 4, 0, 0, 0); // count 0: all of it, from the start
  images.AddStretchFromStream(s, 2, 5, 0, 0, 3, 3);
  EXPECT_EQ(*images.Item(0).ImageData(), bytes);
  // Offset 2 and count 5 take the bytes at 2 to 6.
  EXPECT_EQ(*images.Item(1).ImageData(), "23456");
  EXPECT_EQ(images.Item(1).RightColumn(), 3);
  // Offset 8 and count 5 would end at 13 in a stream of 10 bytes. Neither failing call may leave a
  // half-made picture in the list.
  EXPECT_THROW(images.AddFromStream(s, 8, 5, 0, 0), std::runtime_error);
  EXPECT_THROW(images.AddFromStream(s, -1, 2, 0, 0), std::runtime_error);
  EXPECT_EQ(images.Count(), 2);
}

TEST_F(ImageTest, TypeIsFoundFromTheFirstBytes) {
  struct Case {
    std::string bytes;
    TXLSImageType type;
    const char* ext;
  };
  const Case cases[] = {
      {pngBytes(), xlimgPNG, ".png"},   {jpegBytes(), xlimgJPG, ".jpg"},       {storedDib(24, 0, 16), xlimgBMP, ".bmp"},
      {marked(2), xlimgEMF, ".emz"},    {marked(3), xlimgWMF, ".wmz"},        {"GIF89a....", xlimgNone, ""},
      {std::string(), xlimgNone, ""},
  };
  for (const Case& c : cases) {
    auto im = TXLSImage::CreateFromStream(c.bytes, 0, 0, -1, -1);
    EXPECT_EQ(im->ImageType(), c.type) << c.ext;
    EXPECT_STREQ(TXLSImage::ExtensionOf(c.type), c.ext);
  }
}

TEST_F(ImageTest, PictureFileIsReadOnlyWhenAsked) {
  const std::string path = dir.File("pic");
  images.Add(path, 0, 0); // not there yet: nothing read
  writeAll(path, jpegBytes());
  // The name has no extension, so the type can only come from the bytes written after the picture
  // was added.
  EXPECT_EQ(images.Item(0).ImageType(), xlimgJPG);
  images.Add(dir.File("missing.png"), 0, 0);
  EXPECT_THROW(images.Item(1).ImageType(), std::system_error);
  EXPECT_THROW(images.Item(1).SaveAs(dir.File("out"), true), std::system_error);
}

TEST_F(ImageTest, SaveAsAppendsTheExtensionOfItsType) {
  images.AddItem(TXLSImage::CreateFromStream(pngBytes(), 0, 0, -1, -1));
  images.Item(0).SaveAs(dir.File("shot"), true);
  EXPECT_EQ(readAll(dir.File("shot.png")), pngBytes());
  images.Item(0).SaveAs(dir.File("plain"), false);
  EXPECT_EQ(readAll(dir.File("plain")), pngBytes());

  const std::string path = dir.File("photo.jpg");
  writeAll(path, jpegBytes());
  images.Add(path, 0, 0);
  images.Item(1).SaveAs(dir.File("copy"), true);
  EXPECT_EQ(readAll(dir.File("copy.jpg")), jpegBytes());
}

TEST_F(ImageTest, DeleteClearAndIndexErrors) {
  images.Add("a", 0, 0);
  images.Add("b", 0, 0);
  images.Add("c", 0, 0);
  images.Delete(1);
  ASSERT_EQ(images.Count(), 2);
  // Deleting closes the gap: "c" moves from 2 to 1, which leaves 2 as the first index past the
  // end.
  EXPECT_EQ(images.Item(1).FileName(), "c");
  EXPECT_THROW(images.Delete(2), std::out_of_range);
  EXPECT_THROW(images.Item(-1), std::out_of_range);
  images.Clear();
  EXPECT_EQ(images.Count(), 0);
}

TEST_F(ImageTest, SavePictureStreamOfABitmapFillsSizeAndPixelOffset) {
  struct Case {
    std::uint16_t bpp;
    std::uint32_t used;
    std::uint32_t offset;
  };
  // The pixels start after 14 + 40 = 54 bytes plus the colour table. With 8 bits and 2 colours
  // used, that is 54 + 2 * 4 = 62. With 1 bit and a used count of 0, the full table of 2 colours
  // is meant, again 62.
  const Case cases[] = {{24, 0, 54}, {8, 2, 62}, {1, 0, 62}};
  for (const Case& c : cases) {
    // storedDib sizes the colour table by the used count, which is 0 for the 1-bit case. The 8
    // bytes added here make up for the two colours that the format still implies.
    const std::string dib = c.bpp == 1 ? storedDib(1, 0, 8) + std::string(8, '\0') : storedDib(c.bpp, c.used, 16);
    const std::string path = dir.File("b.bmp");
    SavePictureStream(dib, path, 7);
    const std::string out = readAll(path);
    ASSERT_EQ(out.size(), dib.size());
    EXPECT_EQ(out.substr(0, 2), "BM");
    EXPECT_EQ(u32At(out, 2), dib.size());
    EXPECT_EQ(u32At(out, 10), c.offset) << c.bpp;
    // Only the 14-byte file header may change; everything from the info header on is copied as it
    // is.
    EXPECT_EQ(out.substr(14), dib.substr(14));
  }
  EXPECT_EQ(codeOf([&] { SavePictureStream("BM", dir.File("short.bmp"), 7); }), EXLS_INVALIDDRAWING);
}

TEST_F(ImageTest, SavePictureStreamOfAMetafileWritesGzip) {
  // The 10-byte marker is followed by 16 + 34 = 50 bytes of metafile header and then zlib data.
  // The saved file drops all of that and the two zlib bytes 78 9C, and starts with a 10-byte gzip
  // header instead.
  std::string meta = std::string(8, '\xFF') + '\x02' + '\xFF' + std::string(16, 'i') + std::string(34, 'h');
  meta += std::string("\x78\x9C", 2) + "deflate-data";
  const std::string path = dir.File("m.emz");
  SavePictureStream(meta, path, 2);
  EXPECT_EQ(readAll(path), std::string("\x1F\x8B\x08\0\0\0\0\0\0\x0B", 10) + "deflate-data");
  EXPECT_EQ(codeOf([&] { SavePictureStream(std::string(51, '\xFF'), path, 3); }), EXLS_INVALIDDRAWING);
  SavePictureStream("anything", path, 5); // other types whole
  EXPECT_EQ(readAll(path), "anything");
}

TEST_F(ImageTest, SheetCopyTakesPageSetupCommentsAndPictures) {
  TWorkbook wb{1};
  TSheet& src = wb.Sheets().Item(0);
  TPageSetup& ps = src.PageSetup();
  ps.Orientation = xlLandscape;
  ps.LeftMargin = 1.25;
  ps.FooterTextLeft = u"p. &P";
  ps.PrintTitleRows(0, 1);
  ps.PrintArea().AddRect(0, 9, 0, 3);
  ps.PrintArea().SetName(u"Print_Area");
  // With an author given, the stored text becomes the author, a colon, a line break and the text,
  // so "hi" is later compared as "Ann:\nhi".
  src.CellComments().Comment(3, 2)->AssignWithSize(u"hi", u"Ann", "", 100, 50, true);
  src.Images().AddItem(TXLSImage::CreateFromStreamPx(pngBytes(), 1, 2, 3, 4, 5, 6));
  src.Images().Add("file.jpg", 7, 8);

  // src is used again after this call, so adding a sheet must not move the existing ones in
  // memory.
  TSheet& dst = wb.Sheets().Copy(0, 1, u"Copy");
  const TPageSetup& dps = dst.PageSetup();
  EXPECT_EQ(dps.Sheet(), &dst);
  EXPECT_EQ(dps.Orientation, xlLandscape);
  EXPECT_EQ(dps.LeftMargin, 1.25);
  EXPECT_EQ(dps.FooterTextLeft, u"p. &P");
  EXPECT_EQ(dps.PrintRowsOnEachPageTo(), 1);
  ASSERT_EQ(dps.PrintArea().RectsCount(), 1);
  EXPECT_EQ(dps.PrintArea().GetRect(0), (TRangeRect{0, 9, 0, 3, 0}));
  EXPECT_EQ(dps.PrintArea().Name(), u"Print_Area");
  // The links back to the owner must name the new sheet; copying the pointers unchanged would
  // leave them at the source.
  EXPECT_EQ(dps.PrintArea().Sheet(), &dst);

  ASSERT_EQ(dst.CellComments().Count(), 1);
  const TCellComment& c = dst.CellComments().Item(0);
  EXPECT_EQ(c.Row(), 3);
  EXPECT_EQ(c.Column(), 2);
  EXPECT_EQ(c.Text(), u"Ann:\nhi");
  EXPECT_EQ(c.Author(), u"Ann");
  EXPECT_EQ(c.RichFormat(), src.CellComments().Item(0).RichFormat());
  EXPECT_EQ(c.WidthPx(), 100);
  EXPECT_EQ(c.HeightPx(), 50);

  ASSERT_EQ(dst.Images().Count(), 2);
  // The copy holds picture objects of its own with equal content, so the two lists own their
  // pictures separately.
  EXPECT_NE(&dst.Images().Item(0), &src.Images().Item(0));
  EXPECT_EQ(*dst.Images().Item(0).ImageData(), pngBytes());
  EXPECT_EQ(dst.Images().Item(0).StretchToHeightPx(), 6);
  EXPECT_EQ(dst.Images().Item(1).FileName(), "file.jpg");
  EXPECT_EQ(dst.Images().Item(1).TopRow(), 8);

  // The copy is separate from its source.
  src.CellComments().Item(0).SetText(u"changed");
  EXPECT_EQ(dst.CellComments().Item(0).Text(), u"Ann:\nhi");
}

TEST_F(ImageTest, PageSetupCopyReplacesThePrintArea) {
  TWorkbook wb{2};
  TPageSetup& a = wb.Sheets().Item(0).PageSetup();
  TPageSetup& b = wb.Sheets().Item(1).PageSetup();
  a.PrintArea().AddRect(1, 2, 1, 2);
  b.PrintArea().AddRect(5, 6, 5, 6);
  b.PrintArea().AddRect(7, 8, 7, 8);
  // Two rectangles in the target become the one from the source, which shows that copying replaces
  // the list instead of adding to it.
  b.CopyFrom(a);
  ASSERT_EQ(b.PrintArea().RectsCount(), 1);
  EXPECT_EQ(b.PrintArea().GetRect(0), (TRangeRect{1, 2, 1, 2, 0}));
  EXPECT_EQ(a.PrintArea().RectsCount(), 1);
}

TEST_F(ImageTest, NewSheetHasAnEmptyPrintArea) {
  TWorkbook wb{1};
  const TPageSetup& ps = wb.Sheets().Item(0).PageSetup();
  EXPECT_TRUE(ps.PrintArea().Empty());
  EXPECT_FALSE(ps.PrintArea().Merged());
  EXPECT_TRUE(ps.PrintArea().Name().empty());
  // The print area exists from the start and already knows its sheet, even though it has no
  // rectangles or name.
  EXPECT_EQ(ps.PrintArea().Sheet(), &wb.Sheets().Item(0));
}

} // namespace
