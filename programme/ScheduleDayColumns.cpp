/*
 * Maps grid columns to day numbers and back through the caller's leftDay value, and works out how
 * far that value must shift at the edges.
 */
#include "programme/ScheduleDayColumns.h"

#include <cmath>

qint64 TScheduleDayColumns::dayOfCol(int col) const { return static_cast<qint64>(std::floor(col + *leftDay_)); }

int TScheduleDayColumns::colOfDay(double date) const
{
    // The smallest c with c + leftDay >= the day: Floor(c + leftDay) is then that day.
    const double day = std::floor(date);
    // The 1e-9 keeps rounding noise in leftDay from pushing a whole result up one column.
    return static_cast<int>(std::ceil(day - *leftDay_ - 1e-9));
}

int TScheduleDayColumns::edgeShift(int leftCol, int visibleColCount)
{
    if (leftCol <= 1)
        return kEdgeShift;
    if (leftCol + visibleColCount - 1 >= kLastCol)
        return -kEdgeShift;
    return 0;
}

int TScheduleDayColumns::shiftToShow(int col)
{
    if (col < 1)
        return kEdgeShift - col;
    if (col > kLastCol)
        return kLastCol - kEdgeShift - col;
    return 0;
}
