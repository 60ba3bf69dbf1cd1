#pragma once

#include <QtGlobal>

// The day columns of the schedule grid without a window. Column c (1..kLastCol) shows day
// Floor(c + leftDay); the window moves its first shown column and selection by the same n as
// shiftDays, so the same days stay on screen while the grid gains room on one side.
// The day number is TDateTime's (days since 1899-12-30); leftDay lives with the editor logic.
class TScheduleDayColumns {
public:
    static constexpr int kColCount = 75;  // the time column + 74 days
    static constexpr int kLastCol = kColCount - 1;
    static constexpr int kEdgeShift = 10;

    explicit TScheduleDayColumns(double* leftDay) : leftDay_(leftDay) {}

    qint64 dayOfCol(int col) const;
    // The column showing a day (a date at any time of that day); may lie outside 1..kLastCol.
    int colOfDay(double date) const;
    void shiftDays(int n) { *leftDay_ -= n; }
    // Endless scrolling: the shift due when the view stands at an edge, 0 otherwise.
    static int edgeShift(int leftCol, int visibleColCount);
    // The shift that brings a column into 1..kLastCol with a few days of room, 0 when it is in.
    static int shiftToShow(int col);

private:
    double* leftDay_;
};
