/*
 * Checks the font and cell format tables, the binary records they are read from and written to,
 * and text measuring. A table is changed through its buffer: load a record, alter it, then save,
 * which returns the index to use from then on. The record tests encode a structure, compare or
 * damage single bytes, and decode it again, so they show both the layout and what a damaged file
 * turns into.
 */
#include "XlsTestUtil.h"

#include "xls/TextMeasure.h"
#include "xls/XLSFont.h"
#include "xls/XLSFormatXF.h"
#include "xls/XLSRichString.h"
#include "xls/XLSWorkbook.h"

using xlstest::ContextTest;

namespace {

class TablesTest : public ContextTest {};

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b)
    s += static_cast<char>(x);
  return s;
}

} // namespace

TEST_F(TablesTest, NewTablesHoldTheDefaults) {
  TVirtualFontTable fonts;
  ASSERT_EQ(fonts.Count(), 1);
  const TFontData f = fonts.FontAt(0);
  EXPECT_FALSE(f.Bold || f.Italic || f.Underline || f.StrikeOut);
  EXPECT_EQ(f.ColorIndex, 57);
  EXPECT_EQ(f.Height, 10);
  EXPECT_EQ(f.Name, u"Arial");
  TVirtualXFTable xfs;
  ASSERT_EQ(xfs.Count(), 1);
  const TXFData x = xfs.XFAt(0);
  EXPECT_EQ(x.VAlign, xlVAlignBottom);
  EXPECT_EQ(x.FgColor, 57);
  EXPECT_EQ(x.BgColor, 58);
  EXPECT_TRUE(x.Locked);
  EXPECT_EQ(xfs.DefaultIndex(), 0);
  EXPECT_EQ(TFontData().ToBytes().size(), 209u);
  EXPECT_EQ(TXFData().ToBytes().size(), 23u);
}

TEST_F(TablesTest, EqualRecordsAreKeptOnce) {
  TVirtualFontTable fonts;
  fonts.LoadFontToBuffer(0);
  // Saving looks for an equal record first, so an unchanged copy gives back its own index.
  EXPECT_EQ(fonts.SaveChangedBuffer(), 0);
  EXPECT_EQ(fonts.Count(), 1);
  for (int round = 0; round < 2; ++round) {
    fonts.LoadFontToBuffer(0)->Bold = true;
    EXPECT_EQ(fonts.SaveChangedBuffer(), 1);
  }
  EXPECT_EQ(fonts.Count(), 2);
  fonts.LoadFontToBuffer(1);
  // This save appends without looking for an equal record, and the buffer keeps its content, so a
  // second call adds one more.
  EXPECT_EQ(fonts.SaveChangedBufferWithDuplicates(), 2);
  EXPECT_EQ(fonts.SaveChangedBufferWithDuplicates(), 3);

  TVirtualXFTable xfs;
  xfs.LoadXFToBuffer(0)->Wrap = true;
  EXPECT_EQ(xfs.SaveChangedBuffer(), 1);
  xfs.LoadXFToBuffer(0)->Wrap = true;
  EXPECT_EQ(xfs.SaveChangedBuffer(), 1);
}

TEST_F(TablesTest, UpdateDefaultIndexAppendsAMissingDefault) {
  TVirtualXFTable xfs;
  xfs.Clear();
  // Locked is on by default, so the table's one record differs from the default, which then has to
  // be added behind it, at 1.
  xfs.ClearBuffer()->Locked = false;
  xfs.SaveChangedBufferWithDuplicates();
  xfs.UpdateDefaultIndex();
  EXPECT_EQ(xfs.Count(), 2);
  EXPECT_EQ(xfs.DefaultIndex(), 1);
}

TEST_F(TablesTest, FontRecordRoundTrip) {
  TFontData f;
  f.Height = 11;
  f.Italic = true;
  f.ColorIndex = 10;
  f.Bold = true;
  f.Underline = true;
  f.UnderlineStyle = xlFontUnderlineDoubleAcc;
  const std::string rec = EncodeFontRecord(f);
  // Height 11 is stored in twentieths of a point, 220 or 00DC; colour 10 as 17, since file indexes
  // are 7 higher; bold as weight 700, 02BC. Byte 14 is the length of the name and byte 15 its
  // UTF-16 flag.
  EXPECT_EQ(xlstest::Hex(rec.substr(0, 16)), "DC 00 02 00 11 00 BC 02 00 00 22 00 01 00 05 01");
  TFontData back;
  DecodeFontRecord(rec, back);
  EXPECT_EQ(back, f);
}

TEST_F(TablesTest, FontRecordWeightAndHeightRounding) {
  struct Case {
    int twips, weight, height;
    bool bold;
  };
  // 230, 250 and 210 twips are 11.5, 12.5 and 10.5 points. Halves go to the even number, giving
  // 12, 12 and 10. Weight 600 is not yet bold, 700 is.
  for (const Case c : {Case{230, 600, 12, false}, Case{250, 700, 12, true}, Case{210, 400, 10, false}}) {
    TFontData f;
    f.Name = u"X";
    std::string rec = EncodeFontRecord(f);
    rec[0] = static_cast<char>(c.twips & 0xFF);
    rec[1] = static_cast<char>(c.twips >> 8);
    rec[6] = static_cast<char>(c.weight & 0xFF);
    rec[7] = static_cast<char>(c.weight >> 8);
    TFontData back;
    DecodeFontRecord(rec, back);
    EXPECT_EQ(back.Height, c.height) << c.twips;
    EXPECT_EQ(back.Bold, c.bold) << c.weight;
  }
}

TEST_F(TablesTest, LongFontNamesAreCutAndKeepTheirZero) {
  const std::u16string longName(150, u'N');
  TFontData f;
  f.Name = longName;
  const std::string key = f.ToBytes();
  ASSERT_EQ(key.size(), 209u);
  // The name has room for 100 characters, 200 bytes of the key, and the last one is kept for the
  // closing zero.
  EXPECT_EQ(key[207], 0);
  EXPECT_EQ(key[208], 0);
  EXPECT_EQ(TFontData::FromBytes(key).Name, std::u16string(99, u'N'));
  // A file's FONT record may carry 255 characters.
  TFontData g;
  g.Name = u"";
  std::string rec = EncodeFontRecord(g);
  // The name starts at byte 16. The loop clears every second byte of it, so that each pair of
  // bytes is one letter A.
  rec[14] = static_cast<char>(255);
  rec += std::string(510, 'A');
  for (std::size_t i = 0; i < 255; ++i)
    rec[16 + 2 * i + 1] = 0;
  TFontData back;
  DecodeFontRecord(rec, back);
  EXPECT_EQ(back.Name.size(), 99u);
  // A name that claims more than the record holds takes what is there.
  std::string shortRec = EncodeFontRecord(g);
  shortRec[14] = 40;
  shortRec += "A";
  DecodeFontRecord(shortRec, back);
  EXPECT_LE(back.Name.size(), 1u);
  // A surrogate pair is never split.
  std::u16string pairs;
  for (int i = 0; i < 60; ++i)
    pairs += u"\U0001F600";
  // 60 emoji are 120 UTF-16 units. A cut at 99 would leave half of the fiftieth, so 49 whole pairs
  // remain, 98 units.
  EXPECT_EQ(FitFontName(pairs).size(), 98u);
}

TEST_F(TablesTest, XFSolidFillAndBordersRoundTrip) {
  TXFData x;
  x.FillPattern = xlPatternSolid;
  x.BgColor = 3;
  x.LeftBorderStyle = bsThin;
  x.LeftBorderColor = 10;
  x.RightBorderColor = 12; // style none: not written
  x.HAlign = xlHAlignCenter;
  x.Wrap = true;
  x.Rotation = 90;
  x.Indent = 2;
  const std::string rec = EncodeXFRecord(x);
  ASSERT_EQ(rec.size(), 20u);
  // For a solid fill the first pattern colour in the record carries BgColor: index 3 is written as
  // 10.
  EXPECT_EQ(static_cast<unsigned char>(rec[18]) & 0x7F, 10); // red first
  EXPECT_EQ(xlstest::Hex(rec.substr(4, 2)), "01 00");
  TXFData back;
  DecodeXFRecord(rec, back);
  EXPECT_EQ(back.BgColor, 3);
  EXPECT_EQ(back.FgColor, 57);
  EXPECT_EQ(back.LeftBorderColor, 10);
  // A colour without a border style does not survive: 12 was set, 1 is read back.
  EXPECT_EQ(back.RightBorderColor, 1);
  EXPECT_EQ(back.LeftBorderStyle, bsThin);
  EXPECT_EQ(back.HAlign, xlHAlignCenter);
  EXPECT_TRUE(back.Wrap);
  EXPECT_EQ(back.Rotation, 90);
  EXPECT_EQ(back.Indent, 2);
  TXFData style;
  style.StyleXF = true;
  // Bit 0 is Locked, on by default as above. A style record adds bit 2 and fills the parent field
  // with ones, which makes FFF5.
  EXPECT_EQ(xlstest::Hex(EncodeXFRecord(style).substr(4, 2)), "F5 FF");
  EXPECT_TRUE(IsPlainXF(TXFData()));
  EXPECT_FALSE(IsPlainXF(back));
  // Fields past their enumerations (a damaged file) read as the defaults.
  TXFData damaged;
  // 0x77 puts 7 into both alignment fields, 0xEE puts 14 into the border styles and 0xFC puts 63
  // into the fill pattern.
  DecodeXFRecord(bytes({0, 0, 0, 0, 1, 0, 0x77, 0, 0, 0, 0xEE, 0xEE, 0, 0, 0, 0, 0, 0xFC, 0, 0}), damaged);
  EXPECT_EQ(damaged.HAlign, xlHAlignGeneral);
  EXPECT_EQ(damaged.VAlign, xlVAlignBottom);
  EXPECT_EQ(damaged.LeftBorderStyle, bsNone);
  EXPECT_EQ(damaged.FillPattern, xlPatternNone);
  TXFData shortOne;
  DecodeXFRecord(bytes({1, 0}), shortOne); // a cut payload reads as zeros
  EXPECT_EQ(shortOne.FontIndex, 1);
}

TEST_F(TablesTest, XFWithAFontPastTheTableFallsBackToTheDefaultFont) {
  TWorkbook wb;
  TVirtualXFTable& xfs = wb.XFTable();
  xfs.LoadXFToBuffer(0)->FontIndex = 40; // as a damaged file may give
  const int bad = xfs.SaveChangedBufferWithDuplicates();
  TCellRef c = wb.Sheets().Item(0).Cells().Cell(0, 0);
  c->SetXFTableIndex(bad);
  EXPECT_EQ(c->FontTableIndex(), 0);
  EXPECT_EQ(c->FontName(), u"Arial");
  // Bold is added to the font the cell fell back to, and the cell then points to a font that
  // exists.
  c->SetFontBold(true);
  EXPECT_TRUE(c->FontBold());
  EXPECT_LT(c->FontTableIndex(), wb.FontTable().Count());
}

TEST_F(TablesTest, MeasureTextOfNothingIsZero) {
  TVirtualFontTable fonts;
  EXPECT_EQ(fonts.MeasureText(u"", 0), zxls::TextSize{});
  auto old = zxls::SetTextMeasurer(std::make_shared<zxls::TFixedTextMeasurer>());
  // 10 points at 96 dpi: 13 pixels, 7 per character.
  EXPECT_EQ(fonts.MeasureText(u"abc", 0), (zxls::TextSize{21, 15}));
  // The measurer outlives the test and this fixture does not restore it, so it is put back by
  // hand.
  zxls::SetTextMeasurer(old);
}

TEST_F(TablesTest, FreeTypeMeasuresWiderTextWider) {
  auto m = zxls::CreateFreeTypeMeasurer();
  zxls::TextFont f;
  f.Name = u"DejaVu Sans";
  f.PixelHeight = 13;
  const auto one = m->Measure(u"W", f);
  const auto many = m->Measure(u"WWWWWWWWWW", f);
  EXPECT_GT(one.Width, 0);
  EXPECT_GT(one.Height, 0);
  // The bound is loose because real glyph widths depend on the fonts installed.
  EXPECT_GT(many.Width, one.Width * 5);
  EXPECT_EQ(m->Measure(u"", f), zxls::TextSize{});
}
