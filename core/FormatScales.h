#pragma once

#include <array>

// The six song scales, in the order of the characters of a song's format code.
// Level 3 means "any" and is not a level of its own in the rotation.
struct TSongScale {
    const char* name;
    const char* question;
    std::array<const char*, 4> levelNames;
    std::array<const char*, 4> shortNames;
};

inline constexpr int kSongScaleCount = 6;

inline const std::array<TSongScale, kSongScaleCount>& songScales()
{
    static const std::array<TSongScale, kSongScaleCount> table = {{
        {"повтор", "Повторять", {"Редко", "Норма", "Часто", "Любое"}, {"Редко", " ", "Часто", " "}},
        {"скорость", "Быстрая?", {"Медленно", "Норма", "Быстро", "Любое"}, {"Медл.", " ", "Быстр.", " "}},
        {"настрой", "Весёлая?", {"Грустно", "Норма", "Весело", "Любое"}, {":(", " ", ":)", " "}},
        {"пол", "Мужской вокал?", {"Ж", "МЖ", "М", "Любое"}, {"Ж", " ", "М", " "}},
        {"стиль", "В стиле станции?", {"Неформат", "Норма", "Стильно", "Любое"}, {"Нефор.", " ", "Стиль", " "}},
        {"язык", "Русскоязычный", {"Eng", "Инструм", "Рус", "Любое"}, {"Eng", " ", "Рус", " "}},
    }};
    return table;
}
