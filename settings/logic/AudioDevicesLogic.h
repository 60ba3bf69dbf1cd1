#pragma once

#include "core/DeviceChoice.h"

#include <QStringList>
#include <array>

namespace zsys {
class IniFile;
}

namespace zset {

struct DeviceLists {
    QList<zdev::DeviceEntry> outputs;  // 0 is the null device
    QList<zdev::DeviceEntry> inputs;
};

// The sound cards' lists as the audio library gives them now.
DeviceLists currentDeviceLists();

// The rules of the audio device dialog: three choices (on-air output, preview output, line input),
// each stored as the device's number and name. Main thread.
class AudioDevicesLogic {
public:
    enum Slot { OnAir = 0, Preview = 1, LineIn = 2 };
    static constexpr int kSlots = 3;
    AudioDevicesLogic(zsys::IniFile& ini, DeviceLists lists) : ini_(ini), lists_(std::move(lists)) {}

    // The list lines: numbers 0..29, a device that is not enabled marked " (недоступно)".
    QStringList items(Slot s) const { return itemsOf(list(s)); }
    static QStringList itemsOf(const QList<zdev::DeviceEntry>& list);
    // The line the stored choice stands for now (its name wins over its number); -1: none.
    int storedSelection(Slot s) const;
    // Stores every choice whose number differs from the stored one (a missing key counts as -1)
    // with its name; true when a number was stored, so the engine must start anew.
    bool confirm(const std::array<int, kSlots>& selection);
    // The last confirmation chose a card of its own for the preview: its output was switched on
    // (audio/outputAudio2), else the preview players would stay silent on the card just chosen.
    bool previewOutputSwitchedOn() const { return previewOn_; }

    static QString idxKey(Slot s);
    static QString nameKey(Slot s);

    const QList<zdev::DeviceEntry>& list(Slot s) const { return s == LineIn ? lists_.inputs : lists_.outputs; }

private:
    zsys::IniFile& ini_;
    DeviceLists lists_;
    bool previewOn_ = false;
};

}  // namespace zset
