#pragma once

#include <QLocale>

class QWidget;

namespace zctl {

// The program's texts are Russian whatever the system's locale is.
inline QLocale russianLocale() { return QLocale(QLocale::Russian, QLocale::Russia); }

// Day and month names of a date control (a calendar, or a date edit and its popup calendar) in
// Russian. Set per control: the default locale stays, and with it the number forms elsewhere.
void speakRussian(QWidget* dateControl);

}  // namespace zctl
