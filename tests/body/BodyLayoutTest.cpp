/*
 * Checks the main window's layout arithmetic and the on-air font sizes as plain calculations,
 * without creating a window. Most cases feed a body size and a wanted library height to
 * tuneStickedToSplitter1 and compare the resulting rectangles. The toggle and drag functions
 * produce such heights, so their limits are checked against the same fixed parts: search 24,
 * splitter 6, strip 60 and paint box 40.
 */
#include "mainwindow/logic/BodyLayout.h"
#include "mainwindow/logic/SmallWindowsLogic.h"

#include <gtest/gtest.h>

using namespace zbody;

namespace {

// Varies just the window size and library height; the fixed sizes are those the expected numbers
// below are built from.
BodyInput body(int w, int h, int library)
{
    BodyInput in;
    in.body = QSize(w, h);
    in.libraryHeight = library;
    in.searchHeight = 24;
    in.start = QSize(70, 70);
    in.stop = QSize(50, 50);
    in.formatsWidth = 150;
    return in;
}

}  // namespace

TEST(BodyLayout, PartsStackFromTheBottomAndThePlaylistTakesTheRest)
{
    // From the bottom up: 800 - 24 = 776 for the search, - 300 = 476, - 6 = 470, - 60 = 410, - 40
    // = 370, and those 370 are left for the playlist.
    const BodyPlaces p = tuneStickedToSplitter1(body(1000, 800, 300));
    EXPECT_EQ(p.search, QRect(0, 776, 1000, 24));
    EXPECT_EQ(p.library, QRect(0, 476, 1000, 300));
    EXPECT_EQ(p.splitter, QRect(0, 470, 1000, 6));
    EXPECT_EQ(p.strip, QRect(0, 410, 1000, 60));
    EXPECT_EQ(p.paintBox, QRect(0, 370, 1000, 40));
    EXPECT_EQ(p.playlist, QRect(0, 0, 1000, 370));
    EXPECT_EQ(p.formats, QRect(1000 - 150 - 20, 470, 150, 330)) << "at the right below the strip";
}

TEST(BodyLayout, StartIsCentredOnTheStripAndStopStandsBesideIt)
{
    const BodyPlaces p = tuneStickedToSplitter1(body(1000, 800, 300));
    EXPECT_EQ(p.start.center().x(), p.strip.center().x());
    // The strip's middle is at 500, 440, and half of the 70 pixel button is 35. For the stop
    // button, 0.95 * 70 = 66.5 is cut to 66.
    EXPECT_EQ(p.start.topLeft(), QPoint(500 - 35, 410 + 30 - 35));
    // 0.95 of the start's width to the right, centred on the same line.
    EXPECT_EQ(p.stop.topLeft(), QPoint(465 + 66, 405 + 35 - 25));
    EXPECT_EQ(p.stop.center().y(), p.start.center().y());
}

TEST(BodyLayout, TheAddButtonShrinksOutOfASmallLibrarysWay)
{
    // The rows sit on both sides of two limits: the glyph changes once the library is taller than
    // the search's 24, size and offset once it exceeds 100.
    const struct {
        int library;
        QSize size;
        QPoint offset;  // from the bottom right corner
        int glyph;
    } cases[] = {
        {1, {40, 40}, {-50, 0}, kGlyphCollapsed},  {24, {40, 40}, {-50, 0}, kGlyphCollapsed},
        {25, {40, 40}, {-50, 0}, kGlyphExpanded},  {100, {40, 40}, {-50, 0}, kGlyphExpanded},
        {101, {50, 50}, {-30, -80}, kGlyphExpanded}, {400, {50, 50}, {-30, -80}, kGlyphExpanded},
    };
    for (const auto& c : cases) {
        const BodyPlaces p = tuneStickedToSplitter1(body(900, 700, c.library));
        EXPECT_EQ(p.add.size(), c.size) << c.library;
        // QRect::bottomRight lies one pixel inside the true edge, so 1 is added to compare with
        // the window's size.
        EXPECT_EQ(p.add.bottomRight() + QPoint(1, 1), QPoint(900, 700) + c.offset) << c.library;
        EXPECT_EQ(p.libraryGlyph, c.glyph) << c.library;
    }
}

TEST(BodyLayout, TheLibraryNeverPushesThePlaylistBelowTheSplittersMinimum)
{
    const BodyPlaces p = tuneStickedToSplitter1(body(900, 500, 5000));
    EXPECT_EQ(p.playlist.height(), kSplitterMinSize);
    EXPECT_EQ(p.library.height(), 500 - 24 - 6 - 60 - 40 - kSplitterMinSize);
    // A height of 0 is raised to 1, the same value a collapse gives.
    EXPECT_EQ(tuneStickedToSplitter1(body(900, 500, 0)).library.height(), 1);
}

TEST(BodyLayout, CollapseGivesOnePixelAndASecondClickHalfTheWindow)
{
    const int window = 900, search = 24;
    int library = 300;
    library = toggledLibraryHeight(library, search, window);
    EXPECT_EQ(library, 1);
    EXPECT_EQ(tuneStickedToSplitter1(body(900, 800, library)).libraryGlyph, kGlyphCollapsed);
    library = toggledLibraryHeight(library, search, window);
    // Half of 900. The height of 300 from before the collapse is not restored.
    EXPECT_EQ(library, 450);
    EXPECT_EQ(tuneStickedToSplitter1(body(900, 800, library)).libraryGlyph, kGlyphExpanded);
}

TEST(BodyLayout, ADragKeepsTheSplittersMinimumOnBothSides)
{
    EXPECT_EQ(draggedLibraryHeight(300, -40, 800, 24), 340) << "up makes the library taller";
    // 300 - 400 would be negative, so the minimum applies: a drag cannot collapse the library to
    // one pixel as the toggle does.
    EXPECT_EQ(draggedLibraryHeight(300, 400, 800, 24), kSplitterMinSize);
    EXPECT_EQ(draggedLibraryHeight(300, -2000, 800, 24), 800 - 24 - 6 - 60 - 40 - kSplitterMinSize);
}

TEST(OnAirFonts, TheTimeFillsTheWidthAndShortTextsDoNotGrowWithoutEnd)
{
    // The divisor is the length less one, but at least minDivisor: 600 / 8 = 75 for nine
    // characters, while four or none use 5 and give 120. Results are rounded to the nearest point,
    // so 18.75 becomes 19 and 600 / 26 becomes 23.
    const struct {
        int width, length, minDivisor, points;
    } cases[] = {
        {600, 9, zsmall::kTimeMinDivisor, 75},      // "-00:03:25"
        {600, 4, zsmall::kTimeMinDivisor, 120},     // divisor 5
        {600, 0, zsmall::kTimeMinDivisor, 120},
        {600, 27, zsmall::kCutTimeMinDivisor, 23},  // 600 / 26
        {600, 10, zsmall::kCutTimeMinDivisor, 30},  // divisor 20
        {150, 9, zsmall::kTimeMinDivisor, 19},      // 18.75
    };
    for (const auto& c : cases)
        EXPECT_EQ(zsmall::autosizePoints(c.width, c.length, c.minDivisor), c.points) << c.width << " " << c.length;
}
