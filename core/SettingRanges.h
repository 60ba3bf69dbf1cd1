#pragma once

#include <QString>
#include <functional>

namespace zsys {
class IniFile;
}

// The numbers of the settings file that the air depends on, each kept within a range the program
// can live with: a value outside it (typed by hand, a damaged file) is used clamped, and said once
// through note (the log and the notice).
void guardSettingRanges(zsys::IniFile& ini, std::function<void(const QString&)> note);
