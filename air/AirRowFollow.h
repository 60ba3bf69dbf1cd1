#pragma once

// Keeps the playlist's row on air in view: the grid follows the air unless the operator moved
// the grid within the last minute; F2 always brings the row back and ends that minute at once.
// QtCore-free logic; times are day numbers.
namespace zmain {

class AirRowFollow {
public:
    static constexpr double kUserHold = 1.0 / 1440.0;  // a minute

    // The operator scrolled, moved the current row or clicked in the grid.
    void userMoved(double now) { lastUserMove_ = now; }
    // F2 or "show the row on air": the grid follows again from now on.
    void backToAir() { lastUserMove_ = -1; }
    bool holding(double now) const { return lastUserMove_ >= 0 && now - lastUserMove_ < kUserHold; }

    // The first record the grid must show so the row on air is in view, with a row or two of what
    // aired before it above; 0 when the grid may stay as it is. Records count from 1.
    int topFor(double now, int onAirRecNo, int topRecNo, int visibleRows, int recordCount) const;

private:
    double lastUserMove_ = -1;
};

}  // namespace zmain
