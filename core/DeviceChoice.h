#pragma once
// Which sound card a stored choice means. A card is stored by its number and its name: numbers
// move when cards are plugged in or out, so a stored name that now stands at another number
// wins over the number. QtCore only; the lists come from the audio library.
#include <QList>
#include <QString>

namespace zdev {

struct DeviceEntry {
    QString name;
    bool enabled = true;
    bool isDefault = false;
};

// Output devices (0 is the null device "No sound") and recording devices, as the audio library
// numbers them, at most the first 30 of each.
constexpr int kMaxDeviceNumber = 29;
QList<DeviceEntry> outputDevices();
QList<DeviceEntry> inputDevices();

struct DeviceResolution {
    int index = -1;  // -1: none in the list
    QString why;     // what moved and why; empty when the stored number stands
};

// The device a stored number and name stand for now. A name found at another number moves the
// choice there; a name found nowhere keeps a number that exists. A number not in the list goes
// to the system's default device when toDefault (the engine), else to -1 (the dialog shows no
// choice). what names the choice in the reason ("эфир", ...).
DeviceResolution resolveDevice(int storedIdx, const QString& storedName, const QList<DeviceEntry>& list, bool output,
                               bool toDefault, const QString& what);

// The system's default device of a list: the one marked default (for outputs the null device
// only when there is no other), else the first real one.
int defaultDevice(const QList<DeviceEntry>& list, bool output);

}  // namespace zdev
