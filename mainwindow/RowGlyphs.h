#pragma once

#include <QPixmap>

// The small pictures of the grid rows' buttons and marks, drawn once and kept.
namespace zmain {

enum class RowGlyph { Play, Props, Schedule, Lock, Error, Unread, Unchecked, Search, ClearSearch, Dtmf };

// A 16 x 16 picture.
const QPixmap& rowGlyph(RowGlyph g);

}  // namespace zmain
