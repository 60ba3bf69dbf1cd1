#include "mainwindow/logic/BodyLayout.h"

#include <algorithm>
#include <cmath>

namespace zbody {

namespace {

int fixedHeights(int searchHeight) { return kPaintBoxHeight + kStripHeight + kSplitterHeight + searchHeight; }

}  // namespace

int fitLibrary(int wanted, int bodyHeight, int searchHeight)
{
    const int most = bodyHeight - fixedHeights(searchHeight) - kSplitterMinSize;
    return std::max(1, std::min(wanted, most));
}

BodyPlaces tuneStickedToSplitter1(const BodyInput& in)
{
    BodyPlaces p;
    const int w = in.body.width();
    const int h = in.body.height();
    const int library = fitLibrary(in.libraryHeight, h, in.searchHeight);
    const int search = in.searchHeight;

    // From the bottom up: search panel, library, splitter; the strip and paint box above it;
    // the playlist takes what is left.
    p.search = QRect(0, h - search, w, search);
    p.library = QRect(0, p.search.top() - library, w, library);
    p.splitter = QRect(0, p.library.top() - kSplitterHeight, w, kSplitterHeight);
    p.strip = QRect(0, p.splitter.top() - kStripHeight, w, kStripHeight);
    p.paintBox = QRect(0, p.strip.top() - kPaintBoxHeight, w, kPaintBoxHeight);
    p.playlist = QRect(0, 0, w, std::max(0, p.paintBox.top()));

    // "старт" centred on the strip; "стоп" beside it, centred on the same line.
    const int startX = p.strip.left() + p.strip.width() / 2 - in.start.width() / 2;
    const int startY = p.strip.top() + p.strip.height() / 2 - in.start.height() / 2;
    p.start = QRect(QPoint(startX, startY), in.start);
    const int stopX = startX + int(std::nearbyint(in.start.width() * 0.95));
    const int stopY = startY + in.start.height() / 2 - int(std::nearbyint(in.stop.height() * 0.5));
    p.stop = QRect(QPoint(stopX, stopY), in.stop);

    // "+" at the bottom right, offsets counted from that corner; out of a small library's way.
    const bool small = library <= kSmallLibrary;
    const QSize add = small ? QSize(40, 40) : QSize(50, 50);
    const QPoint offset = small ? QPoint(-50, 0) : QPoint(-30, -80);
    p.add = QRect(QPoint(w - add.width() + offset.x(), h - add.height() + offset.y()), add);

    p.libraryGlyph = search >= library ? kGlyphCollapsed : kGlyphExpanded;

    const int formatsTop = p.strip.bottom() + 1;
    p.formats = QRect(w - in.formatsWidth - 20, formatsTop, in.formatsWidth, std::max(0, h - formatsTop));
    return p;
}

int toggledLibraryHeight(int libraryHeight, int searchHeight, int windowHeight)
{
    return searchHeight < libraryHeight ? 1 : windowHeight / 2;
}

int draggedLibraryHeight(int libraryHeight, int dy, int bodyHeight, int searchHeight)
{
    const int wanted = std::max(kSplitterMinSize, libraryHeight - dy);
    return fitLibrary(wanted, bodyHeight, searchHeight);
}

}  // namespace zbody
