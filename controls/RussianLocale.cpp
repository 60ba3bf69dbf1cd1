#include "controls/RussianLocale.h"

#include <QCalendarWidget>
#include <QDateTimeEdit>

namespace zctl {

void speakRussian(QWidget* dateControl)
{
    if (!dateControl)
        return;
    dateControl->setLocale(russianLocale());
    // The popup calendar is a window of its own and does not take its edit's locale.
    if (auto* edit = qobject_cast<QDateTimeEdit*>(dateControl); edit && edit->calendarPopup())
        if (QCalendarWidget* calendar = edit->calendarWidget())
            calendar->setLocale(russianLocale());
}

}  // namespace zctl
