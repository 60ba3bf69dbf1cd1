#pragma once

#include <QString>
#include <vector>

// Faults seen and left to work under way elsewhere: each names the window, the widget (a prefix
// of its name is enough) and the check. Empty this list as those changes land.
struct KnownFault {
    const char* window;
    const char* widget;
    const char* check;
};

inline const std::vector<KnownFault>& knownFaults()
{
    static const std::vector<KnownFault> list = {
    };
    return list;
}
