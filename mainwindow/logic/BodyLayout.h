#pragma once

#include <QRect>
#include <QSize>

// The main window's body from top to bottom: playlist, on-air paint box, on-air strip, splitter,
// library, search panel; the floating buttons over it. Pure geometry in the body's coordinates,
// so the whole arrangement is tested without a window.
namespace zbody {

constexpr int kPaintBoxHeight = 40;
constexpr int kStripHeight = 60;
constexpr int kSplitterHeight = 6;
constexpr int kSplitterMinSize = 50;  // what a drag leaves on either side
constexpr int kSmallLibrary = 100;    // at or below it the "+" shrinks out of the library's way
constexpr int kGlyphExpanded = 60;    // "Свернуть треки"
constexpr int kGlyphCollapsed = 61;

struct BodyInput {
    QSize body;              // the body's size
    int libraryHeight = 0;   // wanted; limited so the playlist keeps the splitter's minimum
    int searchHeight = 24;
    QSize start{70, 70};     // "старт"
    QSize stop{50, 50};      // "стоп"
    int formatsWidth = 0;    // the formats panel at the right below the strip
};

struct BodyPlaces {
    QRect playlist, paintBox, strip, splitter, library, search;
    QRect start, stop, add;  // floating buttons
    QRect formats;
    int libraryGlyph = kGlyphExpanded;
};

// Everything that follows the splitter.
BodyPlaces tuneStickedToSplitter1(const BodyInput& in);

// The library's height limited to what the body leaves: at least 1 pixel, and the playlist keeps
// the splitter's minimum above it.
int fitLibrary(int wanted, int bodyHeight, int searchHeight);

// The collapse button: a library taller than the search panel collapses to 1 pixel, a collapsed
// one opens to half the window's height.
int toggledLibraryHeight(int libraryHeight, int searchHeight, int windowHeight);

// A splitter drag: the library's height for a handle dragged dy pixels (down is positive).
int draggedLibraryHeight(int libraryHeight, int dy, int bodyHeight, int searchHeight);

}  // namespace zbody
