#pragma once

#include <QChar>
#include <Qt>

// Ctrl shortcuts under a Russian-only layout: Qt then reports the Cyrillic capital of the key in
// key() (Ф, 0x424, for the A key). A shortcut given by its Latin letter accepts both.
namespace zctl {

// The Cyrillic capital on the same key as a Latin letter in the standard Russian layout.
inline char16_t cyrillicOnKey(char latin)
{
    static const char16_t table[26] = {
        u'Ф', u'И', u'С', u'В', u'У', u'А', u'П', u'Р', u'Ш', u'О', u'Л', u'Д', u'Ь',
        u'Т', u'Щ', u'З', u'Й', u'К', u'Ы', u'Е', u'Г', u'М', u'Ц', u'Ч', u'Н', u'Я'};
    if (latin >= 'a' && latin <= 'z')
        latin = char(latin - 'a' + 'A');
    if (latin < 'A' || latin > 'Z')
        return 0;
    return table[latin - 'A'];
}

// True when a Qt key code is the Latin letter or its Cyrillic neighbour, in either case.
inline bool keyIsLetter(int key, char latin)
{
    if (latin >= 'a' && latin <= 'z')
        latin = char(latin - 'a' + 'A');
    if (key == latin || key == latin + 32)
        return true;
    const char16_t cyr = cyrillicOnKey(latin);
    if (!cyr)
        return false;
    const QChar k = QChar(char16_t(key));
    return key > 0 && key <= 0xFFFF && k.toUpper().unicode() == cyr;
}

inline bool ctrlHeld(Qt::KeyboardModifiers m) { return m & Qt::ControlModifier; }
inline bool shiftHeld(Qt::KeyboardModifiers m) { return m & Qt::ShiftModifier; }

}  // namespace zctl
