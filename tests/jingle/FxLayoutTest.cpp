// The jingle machine's rules that need neither a window nor a sound: tiles, sections, filter, seeks.
#include "air/FxCore.h"

#include <gtest/gtest.h>

namespace {

TEST(FxLayout, TileSizeFollowsTheSquareGridOfThePadsAndNeverGoesBelow30)
{
    const struct {
        int n, w, h, tileW, tileH;
    } cases[] = {
        {5, 400, 200, 133, 100},  // 3 columns, 2 rows
        {1, 400, 200, 400, 200},  // the whole area
        {9, 50, 300, 30, 100},    // 3 columns of 16 pixels: the floor
        {4, 400, 200, 200, 100},
        {10, 400, 200, 100, 66},  // 4 columns, 3 rows
        {0, 400, 200, 30, 30},
    };
    for (const auto& c : cases) {
        const zfx::TileSize t = zfx::computeTileSize(c.n, c.w, c.h);
        EXPECT_EQ(t.w, c.tileW) << c.n << " pads in " << c.w << "x" << c.h;
        EXPECT_EQ(t.h, c.tileH) << c.n << " pads in " << c.w << "x" << c.h;
    }
}

TEST(FxLayout, SectionsShareTheWindowHeightByTheirCollapsedStates)
{
    const struct {
        bool padCollapsed, bedCollapsed;
        int minHeight, padHeight, bedHeight;
    } cases[] = {
        {false, false, 600, 260, 300},
        {true, false, 330, 26, 534},
        {false, true, 330, 534, 26},
        {true, true, 100, 26, 26},
    };
    for (const auto& c : cases) {
        const zfx::PanelLayout l = zfx::layoutPanels(600, c.padCollapsed, c.bedCollapsed, 26, 26);
        EXPECT_EQ(l.minHeight, c.minHeight) << c.padCollapsed << c.bedCollapsed;
        EXPECT_EQ(l.padHeight, c.padHeight) << c.padCollapsed << c.bedCollapsed;
        EXPECT_EQ(l.bedHeight, c.bedHeight) << c.padCollapsed << c.bedCollapsed;
    }
    // A window below its minimum is laid out as if it had the minimum.
    EXPECT_EQ(zfx::layoutPanels(400, false, false, 26, 26).padHeight, 260);
}

TEST(FxLayout, APadPictureTakesAThirdOfTheTileAlongItsLongerSide)
{
    const zfx::TileSize tile{200, 100};
    EXPECT_EQ(zfx::glyphSize({400, 200}, tile), QSize(70, 35));  // wide: 0.35 of the tile's width
    EXPECT_EQ(zfx::glyphSize({100, 200}, tile), QSize(18, 35));  // tall: 0.35 of the tile's height
    EXPECT_EQ(zfx::glyphSize({50, 50}, tile), QSize(70, 70));    // square counts as wide
    EXPECT_EQ(zfx::glyphSize({0, 0}, tile), QSize());
}

TEST(FxLayout, TheBedFilterAddsTheTickedTypes)
{
    const struct {
        bool personal, special, music;
        const char* text;
    } cases[] = {
        {false, false, false, "type=8"},
        {true, false, false, "type=8 or (type=7 and (userId=0 or userId=3)) "},
        {false, true, false, "type=8 or type=5"},
        {false, false, true, "type=8 or type=1"},
        {true, true, true, "type=8 or (type=7 and (userId=0 or userId=3))  or type=5 or type=1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zfx::bedFilter(c.personal, c.special, c.music, QStringLiteral("3")), QString::fromUtf8(c.text));
}

TEST(FxLayout, ASeekPositionIsAWholeFrameNearestTheBar)
{
    const struct {
        qint64 length;
        int percent, frame;
        qint64 position;
    } cases[] = {
        {1000, 33, 4, 328},     // 330 bytes is inside a frame: 82.5 frames, to even
        {1000, 37, 4, 368},     // 370 bytes: 92.5 frames, to even
        {882002, 50, 4, 441000},
        {1001, 100, 2, 1000},   // never past the end
        {999, 0, 4, 0},
        {1000, 33, 6, 330},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zfx::frameAlignedPosition(c.length, c.percent, c.frame), c.position) << c.length << " " << c.percent;
}

TEST(FxLayout, TrashNamesOfTheTypes)
{
    EXPECT_EQ(zfx::trashTypeName(1), QStringLiteral("песня"));
    EXPECT_EQ(zfx::trashTypeName(4), QStringLiteral("передача"));
    EXPECT_EQ(zfx::trashTypeName(7), QStringLiteral("личное"));
    EXPECT_EQ(zfx::trashTypeName(0), QString());
    EXPECT_EQ(zfx::trashTypeName(9), QString());
}

}  // namespace
