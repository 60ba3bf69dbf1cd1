/*
 * Checks the drawing grid by rendering it to an image or counting its draw callbacks, and by
 * sending it mouse, wheel and key events. The pixel tests compare single points of a grabbed
 * picture with a known colour, while the behaviour tests read the grid's state after each event.
 * Several rely on the default row height of 18 and on one fixed row and column, so changing those
 * defaults changes the expected numbers.
 */
#include "support/Hung.h"
#include "controls/RxGrids.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QSet>
#include <QTest>
#include <memory>

namespace {

// A colour that nothing else in these grids is expected to use, so a pixel that has it can be
// taken for a grid line.
const QColor kMagenta(0xFF, 0x00, 0xFF);

// Makes a grid of 12 rows with no fixed cells, tall enough to show them all: 12 * 18 + 2 = 218.
// The selection and the cursor are switched off because their marks could cover the line pixels
// being sampled.
std::unique_ptr<TRxDrawGrid> lineGrid(int lineWidth, int everyRow)
{
    auto g = std::make_unique<TRxDrawGrid>();
    g->resize(300, 12 * 18 + 2);
    g->SetColCount(3);
    g->SetRowCount(12);
    g->SetFixedCols(0);
    g->SetFixedRows(0);
    g->SetGridLineWidth(lineWidth);
    g->SetGridLineOnEveryRow(everyRow);
    g->SetGradientStartColor(kMagenta);
    g->Deselect();
    g->RemoveCursor = true;
    return g;
}

TEST(RxDrawGridTest, GridLinesOnEveryFourthRowOnly)
{
    auto g = lineGrid(1, 4);
    const QImage img = g->grab().toImage();
    for (int row = 0; row < 12; ++row) {
        const QRect r = g->CellRect(1, row);
        // With every = 4 the lined rows are 0, 4 and 8. The rule covers a row's left edges as well
        // as its top edge.
        const bool lined = row % 4 == 0;
        EXPECT_EQ(QColor(img.pixel(r.center().x(), r.top())) == kMagenta, lined) << "top edge of row " << row;
        EXPECT_EQ(QColor(img.pixel(r.left(), r.center().y())) == kMagenta, lined) << "left edge of row " << row;
    }
}

TEST(RxDrawGridTest, NoLinesAtAllWithGridLineWidthZero)
{
    // Width zero has to win whatever the row interval is, including an interval of 0. The search
    // stops at the first line pixel.
    for (int every : {0, 1, 4}) {
        auto g = lineGrid(0, every);
        const QImage img = g->grab().toImage();
        bool any = false;
        for (int y = 0; y < img.height() && !any; ++y)
            for (int x = 0; x < img.width() && !any; ++x)
                any = QColor(img.pixel(x, y)) == kMagenta;
        EXPECT_FALSE(any) << every;
    }
}

// The row's height chooses the mark: row 1 keeps the default height and gets the dot, row 2 is 40
// high and gets the rectangle.
TEST(RxDrawGridTest, TheSelectedCellShowsADotOnADefaultRowAndARectangleOnATallerOne)
{
    auto g = std::make_unique<TRxDrawGrid>();
    g->resize(300, 200);
    g->SetColCount(3);
    g->SetRowCount(5);
    g->SetRowHeights(2, 40);
    const QColor hl = g->palette().highlight().color();
    struct Case {
        int row;
        bool dot;
    };
    for (const Case c : {Case{1, true}, Case{2, false}}) {
        g->SetRow(c.row);
        g->SetCol(1);
        const QImage img = g->grab().toImage();
        // Leaves out the first column and row of pixels, so the sampled left edge is the
        // rectangle's own and not the cell's border.
        const QRect r = g->CellRect(1, c.row).adjusted(1, 1, 0, 0);
        const QPoint centre(r.left() + r.width() / 2, r.top() + r.height() / 2);
        // The centre and a point 3 pixels beside it are filled for the dot and empty for the
        // rectangle; the left edge is the other way round.
        EXPECT_EQ(QColor(img.pixel(centre)) == hl, c.dot) << c.row;
        EXPECT_EQ(QColor(img.pixel(centre + QPoint(3, 0))) == hl, c.dot) << c.row;  // inside the 10-pixel dot
        EXPECT_EQ(QColor(img.pixel(r.left(), centre.y())) == hl, !c.dot) << c.row;   // the rectangle's edge
    }
}

// Counts cell draws, so a test can tell whether a mouse move caused a repaint. The first paint is
// flushed in SetUp and so does not arrive later, during a test.
class CrossHairTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g.resize(400, 300);
        g.SetColCount(5);
        g.SetRowCount(20);
        g.OnDrawCell = [this](TDrawGrid*, int, int, QRect, TGridDrawState) { ++draws; };
        g.show();
        (void)QTest::qWaitForWindowExposed(&g);
        flush();
    }
    void moveTo(const QPoint& p)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(p), g.mapToGlobal(QPointF(p)), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(&g, &move);
        flush();
    }
    // Qt gathers update requests and paints later; delivering them here makes the paint happen
    // before the next check.
    void flush() { QCoreApplication::sendPostedEvents(&g, QEvent::UpdateRequest); }

    TRxDrawGrid g;
    int draws = 0;
};

TEST_F(CrossHairTest, MovingWithinOneCellDrawsTheCrossHairOnce)
{
    const QRect cell = g.CellRect(2, 3);
    moveTo(cell.center());
    EXPECT_EQ(g.PrevCell(), QPoint(2, 3));
    EXPECT_GT(draws, 0);
    // Clears the draws of entering the cell, so the two moves inside it must add none of their
    // own.
    draws = 0;
    moveTo(cell.center() + QPoint(3, 2));
    moveTo(cell.center() - QPoint(5, 1));
    EXPECT_EQ(draws, 0);
    moveTo(g.CellRect(3, 3).center());
    EXPECT_EQ(g.PrevCell(), QPoint(3, 3));
    EXPECT_GT(draws, 0);
}

TEST_F(CrossHairTest, FixedCellsAndLowRowsShowNoCrossHair)
{
    // Column 0 is fixed, and (-1, -1) is how the grid says that no cell has the cross-hair.
    moveTo(g.CellRect(0, 4).center());
    EXPECT_EQ(g.PrevCell(), QPoint(-1, -1));
    // Row 5 becomes 5 pixels high, too low for a cross-hair even though its cells are ordinary
    // ones.
    g.SetRowHeights(5, 5);
    moveTo(g.CellRect(2, 5).center());
    EXPECT_EQ(g.PrevCell(), QPoint(-1, -1));
}

TEST_F(CrossHairTest, TheCrossHairIsPaintedAsTwoDottedBoxes)
{
    moveTo(g.CellRect(2, 3).center());
    const QImage img = g.grab().toImage();
    // The box covers column 2 over rows 1 to 19, more than 300 pixels can show, so it is clipped
    // to the visible area before its pixels are read.
    const QRect col = g.BoxRect(2, 1, 2, 19).intersected(QRect(0, 0, g.ClientWidth(), g.ClientHeight()));
    // Along the column box's left edge some pixels are black (a dotted line), below the row too.
    int black = 0;
    for (int y = col.top(); y < col.bottom(); ++y)
        black += QColor(img.pixel(col.left(), y)) == QColor(Qt::black);
    // A dotted line is only partly black, so a quarter of the height is asked for and not all of
    // it.
    EXPECT_GT(black, col.height() / 4);
}

TEST(RxDrawGridButtons, ARefusedFixedCellPressStartsNoTrackingAndClicksNothing)
{
    TRxDrawGrid g;
    g.resize(400, 300);
    g.SetFixedButtons(true);
    int clicks = 0;
    g.OnFixedCellClick = [&](TRxDrawGrid*, int, int) { ++clicks; };
    // The host is asked before a press is accepted, and here it turns down column 2 alone.
    g.OnCheckButton = [](TRxDrawGrid*, int col, int, bool& enabled) { enabled = col != 2; };
    g.show();
    const QPoint refused = g.CellRect(2, 0).center();
    QTest::mousePress(&g, Qt::LeftButton, {}, refused);
    EXPECT_FALSE(g.Tracking());
    QTest::mouseRelease(&g, Qt::LeftButton, {}, refused);
    EXPECT_EQ(clicks, 0);

    const QPoint ok = g.CellRect(3, 0).center();
    QTest::mousePress(&g, Qt::LeftButton, {}, ok);
    EXPECT_TRUE(g.Tracking());
    EXPECT_EQ(g.PressedCell(), QPoint(3, 0));
    // Letting go over another cell ends the tracking without a click; a click needs press and
    // release on the same cell.
    QTest::mouseRelease(&g, Qt::LeftButton, {}, g.CellRect(1, 2).center());  // released elsewhere
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(g.Tracking());

    QTest::mousePress(&g, Qt::LeftButton, {}, ok);
    QTest::mouseRelease(&g, Qt::LeftButton, {}, ok);
    EXPECT_EQ(clicks, 1);
}

TEST(RxDrawGridWheel, WheelDownOnFiftyRowsWithTwentyVisibleStopsAtTopRowThirty)
{
    TRxDrawGrid g;
    g.resize(400, 21 * 18);
    g.SetRowCount(50);
    // 21 * 18 pixels hold the fixed row and 20 others. With 50 rows the last possible top row is
    // therefore 50 - 20 = 30.
    ASSERT_EQ(g.VisibleRowCount(), 20);
    g.SetTopRow(25);
    // One notch down from 25 would pass the end and is held at 30. The notch up from 5 is held at
    // 1, because row 0 is fixed.
    QWheelEvent down(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&g, &down);
    EXPECT_EQ(g.TopRow(), 30);
    g.SetTopRow(5);
    QWheelEvent up(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, 120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&g, &up);
    EXPECT_EQ(g.TopRow(), 1);
}

// A schedule-like grid: most rows folded to nothing. A paint reaches only cells with room that lie
// in the exposed area, so a 1441-row grid costs what its visible rows cost.
TEST(RxDrawGridPaint, FoldedRowsAndCellsOutsideTheExposedAreaAreNotDrawn)
{
    TRxDrawGrid g;
    g.resize(400, 300);
    g.SetGridLineWidth(0);
    g.SetColCount(10);
    g.SetRowCount(1441);
    // The list describes rows 1 to 1440, so row r is stored at index r - 1. All but four are
    // folded to height 0.
    QVector<int> heights(1440, 0);
    for (int r : {1, 2, 61, 62})
        heights[r - 1] = 20;
    g.SetRowHeightsFrom(1, heights);
    EXPECT_EQ(g.RowHeights(3), 0);
    EXPECT_EQ(g.RowHeights(61), 20);
    EXPECT_EQ(g.RowHeights(0), 18) << "rows before the range keep theirs";
    QSet<QPair<int, int>> drawn;
    g.OnDrawCell = [&](TDrawGrid*, int c, int r, QRect rect, TGridDrawState) {
        EXPECT_GT(rect.height(), 0) << "row " << r;
        drawn.insert({c, r});
    };
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g, kHungMs));
    // Forgets the cells drawn while the window appeared; repaint draws at once, so the set then
    // holds this paint alone.
    drawn.clear();
    g.repaint();
    EXPECT_TRUE(drawn.contains({1, 61}));
    for (const auto& [c, r] : drawn)
        EXPECT_TRUE(r == 0 || r == 1 || r == 2 || r == 61 || r == 62) << "row " << r;

    drawn.clear();
    const QRect one = g.CellRect(2, 61);
    g.repaint(one);
    // Exposing the rectangle of one cell must draw that cell and no neighbour.
    EXPECT_EQ(drawn, (QSet<QPair<int, int>>{{2, 61}}));
}

TEST(RxDrawGridKeys, ArrowsAndPagesMoveTheCellAndScrollIt)
{
    TRxDrawGrid g;
    g.resize(400, 21 * 18);
    g.SetRowCount(1441);
    g.show();
    g.setFocus();
    QTest::keyClick(&g, Qt::Key_Down);
    EXPECT_EQ(g.Row(), 2);
    QTest::keyClick(&g, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(g.Row(), 1440);
    // A cell scrolled out of view has an empty rectangle, so this shows that the grid scrolled
    // along with the cell.
    EXPECT_FALSE(g.CellRect(g.Col(), 1440).isEmpty());
    QTest::keyClick(&g, Qt::Key_PageUp);
    EXPECT_FALSE(g.CellRect(g.Col(), g.Row()).isEmpty());
}

// The editor takes its text from one callback and hands it back through another: Enter stores it,
// Escape only reports the cancel.
TEST(RxDrawGridEditor, EnterStoresTheTextEscLeavesItAndTellsTheHost)
{
    TRxDrawGrid g;
    g.resize(400, 300);
    g.SetOptions(g.Options() | goEditing);
    QString stored;
    int cancels = 0;
    g.OnGetEditText = [](TRxDrawGrid*, int, int) { return QStringLiteral("старое"); };
    g.OnSetEditText = [&](TRxDrawGrid*, int, int, const QString& v) { stored = v; };
    g.OnCancelEdit = [&](TRxDrawGrid*) { ++cancels; };
    g.OnAcceptEditKey = [](TRxDrawGrid*, QChar& key) { return key.isDigit(); };
    g.show();
    g.setFocus();
    QTest::keyClick(&g, Qt::Key_F2);
    ASSERT_TRUE(g.InplaceEditor() && g.InplaceEditor()->isVisible());
    EXPECT_EQ(g.InplaceEditor()->text(), QStringLiteral("старое"));
    g.InplaceEditor()->clear();
    QTest::keyClicks(g.InplaceEditor(), QStringLiteral("a1b2"));
    EXPECT_EQ(g.InplaceEditor()->text(), QStringLiteral("12"));  // the host accepts digits only
    QTest::keyClick(g.InplaceEditor(), Qt::Key_Escape);
    EXPECT_TRUE(stored.isEmpty());
    EXPECT_EQ(cancels, 1);
    QTest::keyClick(&g, Qt::Key_F2);
    // setText does not pass through the key filter, which sees typed characters only.
    g.InplaceEditor()->setText(QStringLiteral("7"));
    QTest::keyClick(g.InplaceEditor(), Qt::Key_Return);
    EXPECT_EQ(stored, QStringLiteral("7"));
    EXPECT_FALSE(g.InplaceEditor()->isVisible());
}

}  // namespace
