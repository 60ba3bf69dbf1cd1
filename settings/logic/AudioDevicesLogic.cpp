#include "settings/logic/AudioDevicesLogic.h"

#include "platform/sys/IniFile.h"

namespace zset {

namespace {

const QString kAudio = QStringLiteral("audio");

// What the list shows when nothing was stored yet: the first card for the air, the null device
// for the preview, the first input.
int displayDefault(AudioDevicesLogic::Slot s) { return s == AudioDevicesLogic::OnAir ? 1 : 0; }

QString what(AudioDevicesLogic::Slot s)
{
    switch (s) {
    case AudioDevicesLogic::OnAir:
        return QStringLiteral("эфир");
    case AudioDevicesLogic::Preview:
        return QStringLiteral("прослушка");
    default:
        return QStringLiteral("Line In");
    }
}

}  // namespace

DeviceLists currentDeviceLists() { return {zdev::outputDevices(), zdev::inputDevices()}; }

QString AudioDevicesLogic::idxKey(Slot s)
{
    switch (s) {
    case OnAir:
        return QStringLiteral("outputDeviceIdx1");
    case Preview:
        return QStringLiteral("outputDeviceIdx0");
    default:
        return QStringLiteral("inputDeviceIdx0");
    }
}

QString AudioDevicesLogic::nameKey(Slot s)
{
    switch (s) {
    case OnAir:
        return QStringLiteral("outputDeviceName1");
    case Preview:
        return QStringLiteral("outputDeviceName0");
    default:
        return QStringLiteral("inputDeviceName0");
    }
}

QStringList AudioDevicesLogic::itemsOf(const QList<zdev::DeviceEntry>& l)
{
    QStringList out;
    for (int i = 0; i < l.size() && i <= zdev::kMaxDeviceNumber; ++i)
        out << l[i].name + (l[i].enabled ? QString() : QStringLiteral(" (недоступно)"));
    return out;
}

int AudioDevicesLogic::storedSelection(Slot s) const
{
    const auto r = zdev::resolveDevice(ini_.readInteger(kAudio, idxKey(s), displayDefault(s)),
                                       ini_.readString(kAudio, nameKey(s)), list(s), s != LineIn, false, what(s));
    return r.index <= zdev::kMaxDeviceNumber ? r.index : -1;
}

bool AudioDevicesLogic::confirm(const std::array<int, kSlots>& selection)
{
    bool changed = false;
    previewOn_ = false;
    const int preview = selection[size_t(Preview)];
    const bool previewMoved = ini_.readInteger(kAudio, idxKey(Preview), -1) != preview;
    for (int k = 0; k < kSlots; ++k) {
        const auto s = Slot(k);
        const int sel = selection[size_t(k)];
        const QString name = sel >= 0 && sel < list(s).size() ? list(s)[sel].name : QString();
        if (ini_.readInteger(kAudio, idxKey(s), -1) != sel) {
            ini_.writeInteger(kAudio, idxKey(s), sel);
            ini_.writeString(kAudio, nameKey(s), name);
            changed = true;
        } else if (!name.isEmpty() && ini_.readString(kAudio, nameKey(s)) != name) {
            // The same number, confirmed for the card that stands there now (or first named):
            // the engine already plays there.
            ini_.writeString(kAudio, nameKey(s), name);
        }
    }
    // Device 0 is "no sound" and the air's own card cannot carry the preview output.
    if (previewMoved && preview > 0 && preview != selection[size_t(OnAir)] &&
        !ini_.readBool(kAudio, QStringLiteral("outputAudio2"), false)) {
        ini_.writeBool(kAudio, QStringLiteral("outputAudio2"), true);
        previewOn_ = true;
    }
    return changed;
}

}  // namespace zset
