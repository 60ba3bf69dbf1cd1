/*
 * Checks how the text form of rich formatting, such as 1-5(style:b;);, becomes fonts, file runs
 * and pixel widths, and how fonts become text again. Descriptors are resolved against a base font
 * index, and the fonts they need are added to the test's own font table, which starts with just
 * the default font. A fixed-width text measurer is installed around each test, so widths can be
 * stated as exact numbers.
 */
#include "XlsTestUtil.h"

#include "xls/XLSRichString.h"

using xlstest::ContextTest;

namespace {

class RichStringTest : public ContextTest {
protected:
  void SetUp() override {
    ContextTest::SetUp();
    FOld = zxls::SetTextMeasurer(std::make_shared<zxls::TFixedTextMeasurer>());
  }
  void TearDown() override {
    // The measurer is shared beyond this fixture, so the one saved in SetUp is put back; otherwise
    // later tests would measure with the fixed widths.
    zxls::SetTextMeasurer(FOld);
    ContextTest::TearDown();
  }
  TVirtualFontTable fonts;
  std::shared_ptr<zxls::ITextMeasurer> FOld;
};

} // namespace

TEST_F(RichStringTest, FontToDescriptorWritesEveryProperty) {
  TFontData* f = fonts.LoadFontToBuffer(0);
  f->Bold = f->Italic = true;
  f->ColorIndex = 3;
  const int i = fonts.SaveChangedBuffer();
  EXPECT_EQ(FontToDescriptor(1, 5, i, fonts), "1-5(style:bi;color:0000FF;size:10;font:Arial;);");
  // Loading font 0 again starts from the default, which is why bold, italic and colour are gone
  // from the next descriptor.
  f = fonts.LoadFontToBuffer(0);
  f->SSStyle = xlFontSSSub;
  EXPECT_EQ(FontToDescriptor(2, 2, fonts.SaveChangedBuffer(), fonts), "2-2(color:000000;size:10;font:Arial;script:sub;);");
  EXPECT_EQ(FontToDescriptor(1, 1, 99, fonts), "");
}

TEST_F(RichStringTest, DescriptorsAndFontsMeetInTheTable) {
  // Properties that name no key give the base font and add nothing.
  EXPECT_EQ(DescriptorToFont("(nothing;)", 0, fonts), 0);
  EXPECT_EQ(fonts.Count(), 1);
  // Colours are written blue, green, red, so 0000ff is red, palette index 3.
  const int red = DescriptorToFont("(style:b;color:0000ff;size:12;font:Times;script:super;)", 0, fonts);
  const TFontData f = fonts.FontAt(red);
  EXPECT_TRUE(f.Bold);
  EXPECT_EQ(f.ColorIndex, 3);
  EXPECT_EQ(f.Height, 12);
  EXPECT_EQ(f.Name, u"Times");
  EXPECT_EQ(f.SSStyle, xlFontSSSuper);
  // Descriptor -> font -> descriptor keeps the text.
  const std::string d = FontToDescriptor(3, 4, red, fonts);
  EXPECT_EQ(d, "3-4(style:b;color:0000FF;size:12;font:Times;script:super;);");
  EXPECT_EQ(DescriptorToFont(ReadDescriptor(d)[0].Properties, 0, fonts), red);
}

TEST_F(RichStringTest, RunsOfSharedStringsAndTextObjects) {
  // Characters 2 to 4 become a run at zero-based 1 with font 1, then a run at 4 that returns to
  // base font 0.
  EXPECT_EQ(xlstest::Hex(DescriptorToRuns("2-4(style:b;);", 0, fonts)), "01 00 01 00 04 00 00 00");
  TVirtualFontTable five;
  for (int i = 0; i < 4; ++i)
    five.SaveChangedBufferWithDuplicates();
  five.LoadFontToBuffer(0)->Bold = true;
  ASSERT_EQ(five.SaveChangedBufferWithDuplicates(), 5);
  // The bold font is found at 5; files skip font 4, so the run carries 6.
  EXPECT_EQ(xlstest::Hex(DescriptorToRuns("2-4(style:b;);", 0, five)), "01 00 06 00 04 00 00 00");

  // A run takes 8 bytes here, 24 hex characters with spaces, less the last space. Touching spans
  // start runs at 0, 3 and 6; a gap adds a return to the base font, giving 0, 3, 5 and 7.
  const std::string touching = "1-3(style:b;);4-6(style:i;);";
  EXPECT_EQ(xlstest::Hex(DescriptorToTextRuns(touching, 0, fonts)).size(), 3u * 24 - 1);
  const std::string apart = "1-3(style:b;);6-7(style:i;);";
  EXPECT_EQ(xlstest::Hex(DescriptorToTextRuns(apart, 0, fonts)).size(), 4u * 24 - 1);
}

TEST_F(RichStringTest, MeasureRichText) {
  EXPECT_EQ(MeasureRichText(u"", 0, "", fonts, 0), 0);
  EXPECT_EQ(MeasureRichText(u"i", 0, "", fonts, 0), 12);
  // Ten characters of 7 pixels: 70 * 1.035466 + 70 * 0.6 / 10 = 76.7 -> 77.
  EXPECT_EQ(MeasureRichText(u"abcdefghij", 0, "", fonts, 0), 77);
  // Height 15 * 1.5 at 90 degrees.
  EXPECT_EQ(MeasureRichText(u"abcdefghij", 90, "", fonts, 0), 22);
  // A bold span is one pixel wider per character.
  EXPECT_GT(MeasureRichText(u"abcdefghij", 0, "1-10(style:b;);", fonts, 0), 77);
}

TEST_F(RichStringTest, ShiftDescriptor) {
  EXPECT_EQ(ShiftDescriptor("1-2(style:b;);", 10), "11-12(style:b;);");
  EXPECT_EQ(ShiftDescriptor("1-2(style:b;);5-6(size:9;);", -1), "0-1(style:b;);4-5(size:9;);");
}
