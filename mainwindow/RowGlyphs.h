#pragma once

#include <QPixmap>

// The small pictures of the grid rows' buttons and marks, drawn once and kept.
namespace zmain {

enum class RowGlyph { Play, Props, Schedule, Lock, Error, Unread, Unchecked, Search, ClearSearch, Dtmf };

// A 16 x 16 picture.
const QPixmap& rowGlyph(RowGlyph g);
// The same picture in one colour, for a control on the window's own ground (either theme).
QPixmap rowGlyph(RowGlyph g, const QColor& ink);

}  // namespace zmain
