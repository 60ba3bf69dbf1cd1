#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Windows take the screen they get: never larger than the available area, never partly off it.
namespace zui {

// The available area (without panels) of the screen at a point; the primary screen's if none.
QRect availableAt(const QPoint& at);
// Of the screen a widget is on, else the primary screen's.
QRect availableFor(const QWidget* w);
// The top-left that keeps a rectangle of this size wholly inside the screen at anchor, moved as
// little as possible from where it was wanted.
QPoint placeOnScreen(const QRect& wanted, const QPoint& anchor);
// A size grown to a share of the available area (never smaller than base), then cut to it.
QSize grownToScreen(const QSize& base, const QRect& available, double share);
// Resizes and moves a window so all of it lies on its screen.
void keepOnScreen(QWidget* window);
// From now on every window and dialog of the program is kept on its screen as it shows.
void keepWindowsOnScreen();

// The selection colour of the whole program: white on it reads at 5:1 (the style's own blue
// reads at 3.7:1 under selected rows and the selected menu button).
void useReadableSelection();

}  // namespace zui
