#pragma once

#include "programme/ScheduleRules.h"

#include <QString>
#include <QVector>

// One minute row of the schedule grid.
struct TMinuteRowState {
    bool hasSchedule = false;  // a rule of the schedule starts at this minute on some day
    bool isVisible = false;    // the row is to be shown
    bool pinned = false;       // an advert minute ([scheduler] pinnedTime)
};

// The minute rows of the schedule editor without a window: which rows show, at what height, which
// minutes are pinned, and how a click folds or unfolds an hour. Grid row r is minute r - 1; row 0
// is the day header. QtCore only; the window copies heights into its grid.
class TScheduleMinuteRows {
public:
    static constexpr int kRows = 1441;  // header + 1440 minutes
    static constexpr int kHeaderHeight = 50;
    static constexpr int kFull = 20;
    static constexpr int kThin = 4;

    TScheduleMinuteRows();

    // Pinned minutes from the settings text: split at commas only, a minute is pinned when a part is
    // exactly its decimal text. No parts: the built-in pins (:19 and :35 of 10..15 h). Returns the
    // number of parts.
    int loadPinned(const QString& pinnedTime);
    // The pinned minutes in ascending order, comma-separated, as stored.
    QString pinnedText() const;
    // Visibility and heights for a set of rules (pins first).
    void load(const QVector<TRuleEntry>& rules);
    // Raises rows while the grid has room for them; gridHeight is the grid's client height.
    void fill(int gridHeight, bool hideUnused);
    int sumHeights() const;

    // Flips a pinned minute of row r; returns the new settings text.
    QString togglePin(int row);

    // A click on minute row r: folds or unfolds the rest of its hour. Returns the span of rows whose
    // heights move (first..last); targetHeight gives where each ends.
    struct Fold {
        int first = 0;
        int last = -1;
        int nearest = 0;  // distance to the next visible row (at most 60)
        int step = 0;     // unfolding grain, 0 when folding
        int limit = 0;    // folding reach
    };
    Fold foldOrUnfold(int row);
    int targetHeight(int row, const Fold& f) const;
    // One animation step: a third of the way towards the target.
    static int stepToward(int height, int target) { return height + (target - height) / 3; }

    static int minuteOfRow(int row) { return row - 1; }
    static int rowOfMinute(int minute) { return minute + 1; }
    static bool isWholeHour(int row) { return row >= 1 && minuteOfRow(row) % 60 == 0; }
    static int hourRow(int row) { return rowOfMinute(minuteOfRow(row) / 60 * 60); }

    QVector<TMinuteRowState> clockStates;  // per grid row, one spare
    QVector<int> heights;                  // per grid row, row 0 the header
    bool builtInPins = false;              // the settings had no pinned minute

private:
    bool raise(int row);
};
