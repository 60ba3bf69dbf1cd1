#pragma once

#include "programme/ScheduleStore.h"

#include <QString>
#include <QVector>

namespace zsys {
class IniFile;
}

// The advert windows dialog without its window. The pickers' four keys are read as the presets
// read them (readAdvertWindows) and written as "HH:mm:ss".
namespace zsched {

// The advert minutes of the day: for each hour from firstHour to lastHour the first minute, then
// the second one (a negative second minute is left out). Equal minutes stand twice.
QVector<int> advertMinutes(const AdvertWindows& w);
// "Запомнить": the four keys and [scheduler] pinnedTime; returns the list as written.
QString saveAdvertWindows(zsys::IniFile& ini, const AdvertWindows& w);

}  // namespace zsched
