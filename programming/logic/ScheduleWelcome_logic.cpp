/*
 * Expands the advert windows into a list of minutes of the day and stores that list with the
 * picker times it came from. saveAdvertWindows() takes the list from advertMinutes(), so all the
 * keys come from one AdvertWindows value.
 */
#include "programming/logic/ScheduleWelcome_logic.h"

#include "core/AppUnit.h"
#include "platform/sys/IniFile.h"

#include <QStringList>
#include <QTime>

namespace zsched {

QVector<int> advertMinutes(const AdvertWindows& w)
{
    QVector<int> out;
    for (int h = 0; h <= 23; ++h) {
        if (h < w.firstHour || h > w.lastHour)
            continue;
        // Minutes count from midnight: hours 9 to 10 with minutes 15 and 45 give 555, 585, 615,
        // 645.
        out << w.firstMinute % 1440 + h * 60;
        if (w.secondMinute >= 0)
            out << w.secondMinute % 1440 + h * 60;
    }
    return out;
}

QString saveAdvertWindows(zsys::IniFile& ini, const AdvertWindows& w)
{
    QStringList parts;
    for (int m : advertMinutes(w))
        parts << QString::number(m);
    const QString list = parts.join(QLatin1Char(','));
    const QString s = QStringLiteral("scheduler");
    // Takes a minute of the day, so hours are passed times 60: 9 becomes 540 and is written as
    // 09:00:00.
    auto time = [](int minuteOfDay) {
        return QTime(minuteOfDay / 60 % 24, minuteOfDay % 60).toString(QStringLiteral("HH:mm:ss"));
    };
    ini.writeString(s, QStringLiteral("pinnedTime"), list);
    ini.writeString(s, QStringLiteral("TimePicker1.Time"), time(w.firstMinute));
    ini.writeString(s, QStringLiteral("TimePicker2.Time"), time(qMax(0, w.secondMinute)));
    ini.writeString(s, QStringLiteral("TimePicker3.Time"), time(w.firstHour * 60));
    ini.writeString(s, QStringLiteral("TimePicker4.Time"), time(w.lastHour * 60));
    App->Log(QStringLiteral("TScheduleWelcomeForm: saved ") + list);
    return list;
}

}  // namespace zsched
