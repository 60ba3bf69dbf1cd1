#pragma once

#include <vector>

// Faults seen and left to the control-room work under way on the same widgets (dark theme rows
// and side menu, the transport buttons): each names a part of the window's name, the start of the
// widget's name, the check and a part of the measure. Empty this list as that work lands.
struct KnownFault {
    const char* window;
    const char* widget;
    const char* check;
    const char* measure;
};

inline const std::vector<KnownFault>& knownFaults()
{
    static const std::vector<KnownFault> list = {
        // The shell's captions keep a black text colour under the dark theme's grey.
        {"[тёмная", "", "контраст", "текст #000000 на #303030"},
        // The song rows' colours of the playlist and the library.
        {"", "Плейлист", "контраст", ""},
        {"", "Библиотека треков", "контраст", ""},
        // The jingle machine's list on the effects page: its first row's colours.
        {"FX, клавиши, педали", "Джингл-машина", "контраст", "строка у y=0"},
        // The start and stop buttons of the on-air strip overlap by a few pixels.
        {"Главное окно", "старт", "перекрыт", "с \"стоп\""},
    };
    return list;
}
