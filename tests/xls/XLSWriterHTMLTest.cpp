/*
 * Checks the export of a sheet area to an HTML page. The writer collects the different looks of
 * the cells as classes in a style block and then writes a table with one td per visible position,
 * where a merged block counts as one. The tests set up cells, export a rectangle to a string and
 * compare its td lines or style text exactly. Others check that texts, links and font names from
 * the sheet cannot turn into markup, partly by reading the page back with Python's HTML parser.
 */
#include "XlsTestUtil.h"

#include "xls/XLSWorkbook.h"
#include "xls/XLSWriterHTML.h"

#include <filesystem>
#include <sstream>
#include <system_error>

using xlstest::ContextTest;

namespace {

class HtmlExportTest : public ContextTest {
protected:
  TWorkbook wb{1};
  TSheet& sheet() { return wb.Sheets().Item(0); }
  TCells& cells() { return sheet().Cells(); }

  std::string html(int rowFrom, int rowTo, int colFrom, int colTo) {
    std::ostringstream out;
    // The bounds are cast because braces do not allow an int to be narrowed to the smaller row and
    // column types.
    TXLSWriterHTML(sheet()).SaveToStream(
        out, TRangeRect{static_cast<std::uint16_t>(rowFrom), static_cast<std::uint16_t>(rowTo),
                        static_cast<std::uint8_t>(colFrom), static_cast<std::uint8_t>(colTo), 0});
    return out.str();
  }
  // The td lines of a document, in order.
  static std::vector<std::string> cellsOf(const std::string& doc) {
    std::vector<std::string> tds;
    // This relies on the writer ending each td line with CR LF; a cell runs from its tag up to
    // that line end.
    for (std::size_t at = doc.find("<td "); at != std::string::npos; at = doc.find("<td ", at + 1))
      tds.push_back(doc.substr(at, doc.find("\r\n", at) - at));
    return tds;
  }
  static int count(const std::string& doc, const std::string& what) {
    int n = 0;
    for (std::size_t at = doc.find(what); at != std::string::npos; at = doc.find(what, at + 1))
      ++n;
    return n;
  }
};

TEST_F(HtmlExportTest, OneEmptyCellIsAWholeDocument) {
  const std::string doc = html(0, 0, 0, 0);
  // The 15 characters are the 8 of the property start, six hex digits and the semicolon. Taken out
  // of the page, the colour gets a check of its own at the end.
  const std::string color = doc.substr(doc.find("color: #"), 15);
  // Written sizes are one pixel larger than the sheet's: a default column of 64 becomes 65 and a
  // row of 17 becomes 18. The same holds for the sizes in the tests below.
  const std::string expected = "<html>\r\n<style>\r\n.xl0\r\n {font-family: Arial;\r\nfont-size: 10pt;\r\n" + color +
                               "\r\n\r\nvertical-align:bottom;\r\n}\r\n</style>\r\n"
                               "<table cellpadding=0 cellspacing=0 border=0 width=65 "
                               "style=\"border-collapse:collapse;\">\r\n<tr>\r\n"
                               "<td class=\"xl0\" width=65 height=18>&nbsp;</td>\r\n</tr>\r\n</table>\r\n</html>";
  EXPECT_EQ(doc, expected);
  EXPECT_EQ(color, "color: #000000;");
}

TEST_F(HtmlExportTest, CellsOfOneLookShareAClass) {
  cells().Cell(0, 0)->SetValue(std::u16string(u"a"));
  cells().Cell(0, 1)->SetValue(std::int64_t{7});
  cells().Cell(1, 0)->SetFontBold(true);
  cells().Cell(1, 1)->SetFontBold(true);
  cells().Cell(1, 1)->SetValue(std::u16string(u"b"));
  const std::string doc = html(0, 1, 0, 1);
  // The dot occurs only where a class is defined, not in the class attributes of the cells, so
  // this counts looks: one plain and one bold for four cells.
  EXPECT_EQ(count(doc, ".xl"), 2);
  EXPECT_EQ(count(doc, "font-weight: bold;"), 1);
  const auto tds = cellsOf(doc);
  ASSERT_EQ(tds.size(), 4u);
  EXPECT_EQ(tds[0], "<td class=\"xl0\" width=65 height=18>a</td>");
  EXPECT_EQ(tds[1], "<td class=\"xl0\" width=65 height=18>7</td>");
  EXPECT_EQ(tds[2], "<td class=\"xl1\" width=65 height=18>&nbsp;</td>");
  EXPECT_EQ(tds[3], "<td class=\"xl1\" width=65 height=18>b</td>");
}

TEST_F(HtmlExportTest, StyleTextNamesFontAlignmentFillAndBorders) {
  TCellRef c = cells().Cell(0, 0);
  c->SetFontName(u"Times New Roman");
  c->SetFontHeight(12);
  c->SetFontItalic(true);
  c->SetFontUnderline(true);
  c->SetFontStrikeOut(true);
  // Colours set here have red in the low byte, while the page has red first, so 0x0000FF comes out
  // as #FF0000.
  c->SetFontColorRGB(0x0000FF); // red
  c->SetHAlign(xlHAlignCenter);
  c->SetVAlign(xlVAlignTop);
  c->SetFillPatternBGColorRGB(0xFF0000); // blue
  c->SetBorderStyle(xlBorderTop, bsThick);
  c->SetBorderColorRGB(xlBorderTop, 0x00FF00);
  c->SetBorderStyle(xlBorderRight, bsDashDotDot);
  const std::string doc = html(0, 0, 0, 0);
  // Takes the text between the first opening and closing brace, which is the single class of this
  // page; the 2 skips the space and the brace.
  const std::string style = doc.substr(doc.find(" {") + 2, doc.find('}') - doc.find(" {") - 2);
  // The right border's automatic colour (58, past the palette) is black.
  EXPECT_EQ(style,
            "font-family: Times New Roman;\r\nfont-size: 12pt;\r\ncolor: #FF0000;\r\nfont-style: italic;\r\n"
            "text-decoration: underline;\r\ntext-decoration: line-through;\r\ntext-align: center;\r\n"
            "vertical-align:top;\r\nbackground-color: #0000FF;\r\n"
            "border-top-style: solid;\r\nborder-top-color: #00FF00;\r\nborder-top-width: 2;\r\n"
            "border-right-style: dotted;\r\nborder-right-color: #000000;\r\nborder-right-width: 1;\r\n");
}

TEST_F(HtmlExportTest, BorderStylesAndWidths) {
  const struct {
    TXLBorderStyle style;
    const char* name;
    int width;
  } cases[] = {{bsThin, "solid", 1},          {bsMedium, "solid", 1},          {bsHair, "solid", 1},
               {bsThick, "solid", 2},         {bsDouble, "double", 2},         {bsDashed, "dashed", 1},
               {bsMediumDashed, "dashed", 2}, {bsDashDot, "dashed", 1},        {bsMediumDashDot, "dashed", 2},
               {bsSlantedDashDot, "dashed", 1}, {bsDotted, "dotted", 1},       {bsDashDotDot, "dotted", 1},
               {bsMediumDashDotDot, "dotted", 2}};
  // Each round replaces the left border of the same cell, so a page has just one border to look
  // for. Thick, double and the dashed and dotted medium styles are 2 wide; plain medium stays at
  // 1.
  for (const auto& k : cases) {
    cells().Cell(0, 0)->SetBorderStyle(xlBorderLeft, k.style);
    const std::string doc = html(0, 0, 0, 0);
    EXPECT_NE(doc.find(std::string("border-left-style: ") + k.name + ";"), std::string::npos) << k.name;
    EXPECT_NE(doc.find("border-left-width: " + std::to_string(k.width) + ";"), std::string::npos) << k.name;
  }
}

TEST_F(HtmlExportTest, MergedBlockIsOneSpanningCell) {
  sheet().Columns().Column(1)->SetWidthPx(100);
  sheet().Rows().Row(1)->SetHeightPx(30);
  cells().Cell(0, 0)->SetValue(std::u16string(u"block"));
  sheet().Ranges().AddFromA1Ref("A1:C2")->MergeCells();
  cells().Cell(2, 0)->SetValue(std::u16string(u"below"));
  const std::string doc = html(0, 2, 0, 3);
  const auto tds = cellsOf(doc);
  // 12 positions, five of them under the block.
  ASSERT_EQ(tds.size(), 7u);
  // The block adds up its own columns and rows with one pixel each: 65 + 101 + 65 = 231 wide and
  // 18 + 31 = 49 high.
  EXPECT_EQ(tds[0], "<td class=\"xl0\" colspan=3 rowspan=2  width=231 height=49>block</td>");
  EXPECT_EQ(tds[1].substr(tds[1].find(" width")), " width=65 height=18>&nbsp;</td>");
  // D2 lies beside the block in the row set to 30 pixels, so it is 31 high. The next td is already
  // A3, because A2 to C2 are covered.
  EXPECT_EQ(tds[2].substr(tds[2].find(" width")), " width=65 height=31>&nbsp;</td>");
  EXPECT_NE(tds[3].find("below"), std::string::npos);
  // The table is as wide as its four columns: 231 + 65 = 296.
  EXPECT_NE(doc.find("width=296 style="), std::string::npos);
}

TEST_F(HtmlExportTest, HiddenRowsAndColumnsCountOnePixel) {
  sheet().Columns().Column(0)->SetHidden(true);
  sheet().Rows().Row(0)->SetHidden(true);
  const auto tds = cellsOf(html(0, 0, 0, 1));
  ASSERT_EQ(tds.size(), 2u);
  // A hidden row or column counts as 0 pixels plus the usual one. Its cells are still written, so
  // the columns of the table stay in line.
  EXPECT_NE(tds[0].find("width=1 height=1>"), std::string::npos);
  EXPECT_NE(tds[1].find("width=65 height=1>"), std::string::npos);
}

TEST_F(HtmlExportTest, TextIsTrimmedAndEscaped) {
  const struct {
    const char16_t* value;
    const char* written;
  } cases[] = {
      {u"a<b", "a&lt;b"},
      {u"  x & y  ", "x &amp; y"},
      {u"<script>alert(\"1\")</script>", "&lt;script&gt;alert(&quot;1&quot;)&lt;/script&gt;"},
      {u"it's", "it&#39;s"},
      {u"   ", "&nbsp;"},
      {u"Эфир", "\xDD\xF4\xE8\xF0"}, // the library code page, 1251 here
  };
  for (const auto& k : cases) {
    cells().Cell(0, 0)->SetValue(std::u16string(k.value));
    // The cell is set again in each round and keeps its look, so the part before the text is the
    // same for all cases. Text that is empty after trimming is written as &nbsp;.
    const auto tds = cellsOf(html(0, 0, 0, 0));
    ASSERT_EQ(tds.size(), 1u);
    EXPECT_EQ(tds[0], std::string("<td class=\"xl0\" width=65 height=18>") + k.written + "</td>") << k.written;
  }
}

TEST_F(HtmlExportTest, LinksBecomeAnchorsWithEscapedTargets) {
  cells().Cell(0, 0)->SetValue(std::u16string(u"site"));
  cells().Cell(0, 0)->SetHyperlink(u"http://example.org/?a=1&b=\"2\"");
  cells().Cell(0, 1)->SetValue(std::u16string(u"bad"));
  // The leading blank and the mixed case must not hide the scheme.
  cells().Cell(0, 1)->SetHyperlink(u" JavaScript:alert(1)");
  cells().Cell(0, 2)->SetValue(std::u16string(u"tab"));
  // Browsers drop a tab inside an address, so this would still run as a script link.
  cells().Cell(0, 2)->SetHyperlink(u"java\tscript:alert(1)");
  // No value is set here, so the link becomes the cell's text and appears both as target and as
  // content.
  cells().Cell(0, 3)->SetHyperlink(u"Sheet2!A1");
  const auto tds = cellsOf(html(0, 0, 0, 3));
  ASSERT_EQ(tds.size(), 4u);
  // Cutting after the first > removes the td tag itself and leaves the content with its closing
  // tag.
  EXPECT_EQ(tds[0].substr(tds[0].find('>') + 1),
            "<a href=\"http://example.org/?a=1&amp;b=&quot;2&quot;\">site</a></td>");
  // Script links keep their text, without the anchor.
  EXPECT_EQ(tds[1].substr(tds[1].find('>') + 1), "bad</td>");
  EXPECT_EQ(tds[2].substr(tds[2].find('>') + 1), "tab</td>");
  EXPECT_EQ(tds[3].substr(tds[3].find('>') + 1), "<a href=\"Sheet2!A1\">Sheet2!A1</a></td>");
}

// An independent HTML parser gets back exactly the texts and links put in.
TEST_F(HtmlExportTest, AParserReadsBackTextsAndLinks) {
  if (!xlstest::HavePython("html.parser"))
    GTEST_SKIP() << "no /usr/bin/python3";
  cells().Cell(0, 0)->SetValue(std::u16string(u"<b>Реклама</b> & \"Джингл\" 'x'"));
  cells().Cell(0, 1)->SetValue(std::u16string(u"</td></tr></table><script>x()</script>"));
  cells().Cell(1, 0)->SetValue(std::u16string(u"link"));
  cells().Cell(1, 0)->SetHyperlink(u"http://a/?q=\"><script>x()</script>&r=1");
  // The quote and bracket would end the href and start a script element if they were written
  // unescaped.
  xlstest::TempDir dir;
  TXLSWriterHTML(sheet()).Save(dir.File("t.html"), TRangeRect{0, 1, 0, 1, 0});
  int status = 0;
  // The program stands in single quotes for the shell, so its own strings use double quotes. It
  // notes each tag it meets and prints the texts found in td and a elements, reading the file as
  // cp1251 like the writer's output.
  const std::string out = xlstest::RunCommand(
      "/usr/bin/python3 -c '\n"
      "import sys, html.parser\n"
      "class P(html.parser.HTMLParser):\n"
      "    def __init__(self):\n"
      "        super().__init__(convert_charrefs=True); self.out = []; self.tags = []\n"
      "    def handle_starttag(self, tag, attrs):\n"
      "        self.tags.append(tag)\n"
      "        if tag == \"a\": self.out.append(\"href=\" + dict(attrs)[\"href\"])\n"
      "    def handle_data(self, d):\n"
      "        if d.strip(\" \\r\\n\") and self.tags[-1] in (\"td\", \"a\"): self.out.append(d)\n"
      "p = P(); p.feed(open(sys.argv[1], encoding=\"cp1251\").read())\n"
      "print(sorted(set(p.tags))); print(\"\\n\".join(p.out))' " + dir.File("t.html"),
      status);
  EXPECT_EQ(status, 0);
  // The tag list shows that no b or script element came out of the cell texts. The last line is
  // the empty fourth cell: its no-break space stays because the parser code strips only blanks and
  // line ends.
  EXPECT_EQ(out,
            "['a', 'html', 'style', 'table', 'td', 'tr']\n"
            "<b>Реклама</b> & \"Джингл\" 'x'\n"
            "</td></tr></table><script>x()</script>\n"
            "href=http://a/?q=\"><script>x()</script>&r=1\n"
            "link\n"
            "\u00a0\n");
}

TEST_F(HtmlExportTest, ScriptLinkSchemes) {
  // Case does not matter, and a control character in front does not hide the scheme.
  for (const char16_t* link : {u"javascript:x", u"VBScript:x", u"data:text/html,x", u"\x01javascript:x"})
    EXPECT_TRUE(zxls::IsScriptLink(link));
  // The scheme has to match as a whole and be followed by a colon, so javascript alone and
  // my-data: pass, as do drive letters, network paths and sheet references.
  for (const char16_t* link : {u"http://x", u"mailto:a@b", u"C:\\plans\\a.xls", u"\\\\srv\\share", u"Sheet1!A1",
                               u"javascript", u"my-data:x"})
    EXPECT_FALSE(zxls::IsScriptLink(link));
}

TEST_F(HtmlExportTest, FontNamesCannotLeaveTheStyle) {
  cells().Cell(0, 0)->SetFontName(u"A;}</style><b>");
  const std::string doc = html(0, 0, 0, 0);
  // The characters ; } < and > are dropped from the name and the rest is kept, so the style block
  // still ends just once, at its own closing tag.
  EXPECT_NE(doc.find("font-family: A/styleb;"), std::string::npos);
  EXPECT_EQ(count(doc, "</style>"), 1);
}

TEST_F(HtmlExportTest, SaveWritesAFileAndRefusesAMissingFolder) {
  xlstest::TempDir dir;
  cells().Cell(0, 0)->SetValue(std::u16string(u"x"));
  const TRangeRect rect{0, 0, 0, 0, 0};
  TXLSWriterHTML writer(sheet());
  writer.Save(dir.File("out.html"), rect);
  const auto bytes = xlstest::ReadFileBytes(dir.File("out.html"));
  std::ostringstream same;
  // The same writer is used a second time: each call writes a complete page, and the file must
  // hold the same bytes as the stream.
  writer.SaveToStream(same, rect);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), same.str());
  const std::string missing = dir.File("no/such/folder.html");
  // Save does not create folders. It reports the failure with an exception and leaves nothing
  // behind at that path.
  EXPECT_THROW(writer.Save(missing, rect), std::system_error);
  EXPECT_FALSE(std::filesystem::exists(missing));
}

} // namespace
