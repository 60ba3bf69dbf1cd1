#pragma once

#include <vector>

// Faults the walk sees where the window is drawn so on purpose: each names a part of the window's
// name, the start of the widget's name, the check and a part of the measure, with the reason.
struct KnownFault {
    const char* window;
    const char* widget;
    const char* check;
    const char* measure;
};

inline const std::vector<KnownFault>& knownFaults()
{
    static const std::vector<KnownFault> list = {
        // "стоп" stands at the start button's offset plus 95 % of its width, on the same centre
        // line: the small round button is tucked a few pixels into the big one's edge.
        {"Главное окно", "старт", "перекрыт", "с \"стоп\""},
    };
    return list;
}
