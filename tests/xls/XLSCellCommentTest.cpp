/*
 * Checks how a sheet's cell comments are looked up, filled, stored, copied and removed. A lookup
 * gives a reference that works at once, but the comment counts as stored only after a change that
 * gives it content or a size. The tests therefore write through Comment(row, column) and read back
 * through Count, Item and StoredComment, which see stored comments only. Rows and columns are
 * zero-based throughout.
 */
#include "XlsTestUtil.h"

#include "xls/XLSCellComment.h"
#include "xls/XLSContext.h"
#include "xls/XLSWorkbook.h"

#include <stdexcept>

using xlstest::codeOf;
using xlstest::ContextTest;

namespace {

class CellCommentTest : public ContextTest {
protected:
  TCellComments cc;
};

TEST_F(CellCommentTest, LookingUpWithoutSettingStoresNothing) {
  TCellCommentRef c = cc.Comment(5, 3);
  EXPECT_FALSE(c->Stored());
  EXPECT_EQ(c->Row(), 5);
  EXPECT_EQ(c->Column(), 3);
  EXPECT_TRUE(c->Text().empty());
  EXPECT_TRUE(c->Author().empty());
  EXPECT_TRUE(c->RichFormat().empty());
  EXPECT_EQ(cc.Count(), 0);
  EXPECT_EQ(cc.StoredComment(5, 3), nullptr);
}

// Every setter gets its own collection, so Count shows the effect of that call alone. The sizes
// 128 and 75 equal the defaults and must still store the comment: setting a size counts as a
// change whatever its value.
TEST_F(CellCommentTest, EmptyValuesDoNotStoreSizesDo) {
  struct Case {
    const char* what;
    void (*set)(TCellComment&);
    bool stores;
  };
  const Case cases[] = {
      {"empty text", [](TCellComment& c) { c.SetText(u""); }, false},
      {"empty author", [](TCellComment& c) { c.SetAuthor(u""); }, false},
      {"empty rich format", [](TCellComment& c) { c.SetRichFormat(""); }, false},
      {"text", [](TCellComment& c) { c.SetText(u"x"); }, true},
      {"author", [](TCellComment& c) { c.SetAuthor(u"a"); }, true},
      {"rich format", [](TCellComment& c) { c.SetRichFormat("1-1(style:b);"); }, true},
      {"width", [](TCellComment& c) { c.SetWidthPx(128); }, true},
      {"height", [](TCellComment& c) { c.SetHeightPx(75); }, true},
  };
  for (const Case& k : cases) {
    TCellComments comments;
    k.set(*comments.Comment(2, 7));
    EXPECT_EQ(comments.Count(), k.stores ? 1 : 0) << k.what;
    EXPECT_EQ(comments.StoredComment(2, 7) != nullptr, k.stores) << k.what;
  }
}

TEST_F(CellCommentTest, DefaultBoxFollowsTheScreenResolution) {
  EXPECT_EQ(cc.Comment(0, 0)->WidthPx(), 128);
  EXPECT_EQ(cc.Comment(0, 0)->HeightPx(), 75);
  // The width grows by a quarter, 128 to 160, but the height goes from 75 to 100 and not to 93.75,
  // so the two can't share one scale factor.
  zxls::Context().SetScreenDpi(120);
  TCellComments big;
  EXPECT_EQ(big.Comment(0, 0)->WidthPx(), 160);
  EXPECT_EQ(big.Comment(0, 0)->HeightPx(), 100);
}

TEST_F(CellCommentTest, ColumnOutsideTheSheetIsRejected) {
  EXPECT_EQ(codeOf([&] { cc.Comment(0, 256); }), EXLS_BADROWCOL);
  EXPECT_EQ(codeOf([&] { cc.Comment(0, -1); }), EXLS_BADROWCOL);
  // The last cell of the sheet is still accepted; 255 is the highest column.
  EXPECT_EQ(codeOf([&] { cc.Comment(65535, 255); }), EXLS_NOERROR);
}

TEST_F(CellCommentTest, KeyIsRowThenColumnLittleEndian) {
  // The row gives the bytes 34 12 and the column 56 00. The explicit length 4 is needed because
  // the final zero byte would otherwise end the string early.
  EXPECT_EQ(TCellComment::Key(0x1234, 0x56), std::string("\x34\x12\x56\x00", 4));
}

TEST_F(CellCommentTest, AssignBuildsTextAndRuns) {
  struct Case {
    const char16_t* text;
    const char16_t* author;
    const char* rich;
    bool addAuthor;
    const char16_t* wantText;
    const char* wantRich;
  };
  // With author Ann the prefix "Ann:" and its line break take characters 1-5, so Hello gets 6-10.
  // Runs passed in are shifted by the prefix: for Bo it is four characters long, and 1-2 becomes
  // 5-6. An empty author adds no prefix even when one is asked for.
  const Case cases[] = {
      {u"Hello", u"Ann", "", true, u"Ann:\nHello",
       "1-5(style:b;font:Tahoma;size:8);6-10(font:Tahoma;size:8);"},
      {u"Hello", u"", "", true, u"Hello", "1-5(font:Tahoma;size:8);"},
      {u"Hello", u"Ann", "", false, u"Hello", "1-5(font:Tahoma;size:8);"},
      {u"", u"", "", true, u"", ""},
      {u"Hi there", u"Bo", "1-2(style:i);", true, u"Bo:\nHi there", "1-4(style:b;font:Tahoma;size:8);5-6(style:i);"},
  };
  for (const Case& k : cases) {
    TCellComments comments;
    comments.Comment(1, 1)->Assign(k.text, k.author, k.rich, k.addAuthor);
    TCellComment& c = *comments.Comment(1, 1);
    EXPECT_EQ(c.Text(), k.wantText);
    EXPECT_EQ(c.Author(), k.author);
    EXPECT_EQ(c.RichFormat(), k.wantRich) << k.wantRich;
  }
}

TEST_F(CellCommentTest, AssignOfNothingStoresNothing) {
  cc.Comment(1, 1)->Assign(u"", u"", "", true);
  EXPECT_EQ(cc.Count(), 0);
}

TEST_F(CellCommentTest, AssignWithSizeSetsTheBox) {
  cc.Comment(4, 2)->AssignWithSize(u"t", u"me", "", 200, 90, false);
  ASSERT_EQ(cc.Count(), 1);
  EXPECT_EQ(cc.Item(0).WidthPx(), 200);
  EXPECT_EQ(cc.Item(0).HeightPx(), 90);
  EXPECT_EQ(cc.Item(0).Text(), u"t");
}

TEST_F(CellCommentTest, SecondTemporaryLookupReplacesTheFirst) {
  // This raw pointer must not be used after the next lookup, which may have replaced its object.
  TCellComment* first = cc.Comment(1, 1).get();
  TCellComment* second = cc.Comment(2, 2).get();
  EXPECT_EQ(second->Row(), 2);
  // A reference to the first cell still works: it is found again.
  TCellCommentRef again = cc.Comment(1, 1);
  again->SetText(u"kept");
  EXPECT_EQ(cc.Count(), 1);
  EXPECT_EQ(cc.StoredComment(1, 1)->Text(), u"kept");
  EXPECT_EQ(cc.StoredComment(2, 2), nullptr);
  (void)first;

  // Changed before the next lookup: it stays.
  cc.Comment(3, 3)->SetAuthor(u"a");
  cc.Comment(4, 4);
  // The two are (1, 1) and (3, 3); looking up (4, 4) added nothing.
  EXPECT_EQ(cc.Count(), 2);
  EXPECT_EQ(cc.StoredComment(3, 3)->Author(), u"a");
}

TEST_F(CellCommentTest, ReferenceStaysValidAcrossOtherLookupsAndClear) {
  TCellCommentRef a = cc.Comment(1, 1);
  cc.Comment(2, 2);
  a->SetText(u"x"); // found again, not a freed object
  EXPECT_EQ(cc.StoredComment(1, 1)->Text(), u"x");
  // The reference outlives the stored comment and afterwards reads as an empty one.
  a->Clear();
  EXPECT_EQ(cc.Count(), 0);
  EXPECT_FALSE(a->Stored());
  EXPECT_TRUE(a->Text().empty());
}

TEST_F(CellCommentTest, ClearRemovesOneAndKeepsTheOrder) {
  for (int i = 0; i < 4; ++i)
    cc.Comment(i, i)->SetText(std::u16string(1, static_cast<char16_t>(u'a' + i)));
  cc.Comment(1, 1)->Clear();
  ASSERT_EQ(cc.Count(), 3);
  EXPECT_EQ(cc.Item(0).Text(), u"a");
  EXPECT_EQ(cc.Item(1).Text(), u"c");
  EXPECT_EQ(cc.Item(2).Text(), u"d");
  // Clearing the second comment shifted d from index 3 to 2, and the lookup by cell must follow
  // that shift.
  EXPECT_EQ(cc.StoredComment(3, 3)->Text(), u"d");
  cc.Comment(9, 9)->Clear(); // temporary: nothing happens
  EXPECT_EQ(cc.Count(), 3);
  EXPECT_THROW(cc.Item(3), std::out_of_range);
}

TEST_F(CellCommentTest, CopySetsEverythingAndStores) {
  cc.Comment(0, 0)->AssignWithSize(u"note", u"Ann", "1-4(style:i);", 50, 60, false);
  cc.Copy(cc.Comment(0, 0), cc.Comment(7, 7));
  TCellComment* d = cc.StoredComment(7, 7);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Text(), u"note");
  EXPECT_EQ(d->Author(), u"Ann");
  EXPECT_EQ(d->RichFormat(), "1-4(style:i);");
  EXPECT_EQ(d->WidthPx(), 50);
  EXPECT_EQ(d->HeightPx(), 60);

  // From a cell without a comment: only the box size stores the destination.
  cc.Copy(cc.Comment(20, 1), cc.Comment(21, 1));
  // Reading the source does not store it. The destination is stored because Copy sets its size,
  // even though 128 is only the default.
  EXPECT_EQ(cc.StoredComment(20, 1), nullptr);
  ASSERT_NE(cc.StoredComment(21, 1), nullptr);
  EXPECT_TRUE(cc.StoredComment(21, 1)->Text().empty());
  EXPECT_EQ(cc.StoredComment(21, 1)->WidthPx(), 128);
}

TEST_F(CellCommentTest, SheetKeepsItsComments) {
  TWorkbook wb{1};
  TSheet& s = wb.Sheets().Item(0);
  s.CellComments().Comment(2, 3)->Assign(u"x", u"y", "", true);
  EXPECT_EQ(s.CellComments().Count(), 1);
  EXPECT_EQ(s.CellComments().Item(0).Text(), u"y:\nx");
}

} // namespace
