#pragma once

#include "programme/RotationClocks.h"

#include <QString>
#include <QStringList>

namespace zsys {
class SqliteDb;
}

namespace rotator {

// The rotator grid's rows: 25 per clock (header, then per scale a header and the rows of levels
// 2, 1, 0), then one row that adds a clock.
struct GridRow {
    enum Kind { ClockHeader, ScaleHeader, Level, AddClock, Outside } kind = Outside;
    int clock = -1;
    int scale = -1;
    int level = -1;
};
inline constexpr int kRowsPerClock = 25;
GridRow gridRow(int row, int clockCount);
// The first row of a scale's header (its level rows follow).
inline int scaleHeaderRow(int clock, int scale) { return clock * kRowsPerClock + 1 + scale * 4; }

// The cell last clicked: clock, scale, the row's level, position (column - 1); -1 when none.
struct Cursor {
    int clockIdx = -1;
    int formatIdxInClock = -1;
    int posInFormat = -1;
    int ACol = -1;
    bool justIncreased = false;
};

// "Редко 33%/67% Часто": the share of low and high positions of a pattern, by the scale's short names.
QString averageHint(const TatPositions& pattern, int scale);

// The rules of the rotator page's editing, on its copy of the clocks. QtCore only, main thread.
class Editor {
public:
    TformatClocks clocks;
    Cursor lastCursor;

    // A left click on a level row at a position: lengthens the pattern to reach it, else toggles
    // the pin when the position already has the row's level, else sets that level unpinned.
    void levelClick(int clock, int scale, int level, int pos);

    enum class MenuItem { Insert, Pin, Delete };
    // The menu's items on lastCursor; false when the cell is not inside a pattern.
    bool N3Click(MenuItem item);
    bool menuEnabled() const
    {
        return lastCursor.clockIdx >= 0 && lastCursor.formatIdxInClock >= 0 && lastCursor.posInFormat >= 0 &&
               lastCursor.ACol >= 0;
    }

    // The selected clock: lastCursor's, at least 0 (and lastCursor takes it).
    int selectedClock();
    // Marks every clock but the selected one hidden; true when a mark changed.
    bool rollUp();

    // The new clock's defaults: hours after the last clock's end, "Клок №" + (count + 1).
    TformatClock newClockDefaults() const;
    int appendClock(const TformatClock& clock);  // becomes the selected one
    // Removes a clock unless it is the only one.
    bool deleteClock(int idx);
    // The selected clock trades places with the one above; the first goes to the end.
    bool moveClock();

    // Recomputes every scale's averageHint (and empties resultingHint).
    void recalcHints();
    // Pattern columns shown: the longest pattern, at least 15, plus the label and a spare column.
    int columnCount() const;

    // Rebuilds a clock's six patterns from the format codes of a reference hour, one position per
    // code; a code's k-th character is the value on scale k, missing characters give 0 and a code
    // longer than six fills six scales. The codes are checked first: a character that is not a
    // digit leaves every pattern as it was, with the reason in error.
    static bool rebuildPatterns(TformatClock& clock, const QStringList& formats, QString* error);
    // The format codes of the playlist songs that start in the hour of ref (hidden = 0, type = 1,
    // a format), in start order.
    static QStringList referenceFormats(zsys::SqliteDb& db, double ref);
};

// The fillers the generator can use: count and the shortest and longest playable seconds.
struct FillerCount {
    int count = 0;
    int smallest = 999;
    int largest = 0;
    QString text;       // what the label shows
    bool enough = true; // green; red with the warning otherwise
};
FillerCount countFillers(zsys::SqliteDb& db, int useSweeperGap);

}  // namespace rotator
