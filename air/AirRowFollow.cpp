#include "air/AirRowFollow.h"

#include <algorithm>

namespace zmain {

int AirRowFollow::topFor(double now, int onAirRecNo, int topRecNo, int visibleRows, int recordCount) const
{
    if (onAirRecNo < 1 || visibleRows < 1 || holding(now))
        return 0;
    // The next row must show too: an on-air row on the last visible line hides what comes.
    const int wantedBelow = visibleRows >= 3 ? 1 : 0;
    if (onAirRecNo >= topRecNo && onAirRecNo + wantedBelow < topRecNo + visibleRows)
        return 0;
    const int above = std::min(2, visibleRows / 4);
    const int top = std::clamp(onAirRecNo - above, 1, std::max(1, recordCount - visibleRows + 1));
    return top == topRecNo ? 0 : top;
}

}  // namespace zmain
