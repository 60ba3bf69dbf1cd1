/*
 * Lists the sound cards and finds the one a stored number and name mean now. The position in a
 * list is the device number itself, and resolveDevice and defaultDevice return such positions, so
 * a list must not be sorted or filtered on the way.
 */
#include "core/DeviceChoice.h"

#include "platform/audio/AudioLib.h"

namespace zdev {

namespace {

template <typename Get>
QList<DeviceEntry> listOf(Get get)
{
    QList<DeviceEntry> out;
    zaudio::DeviceInfo info;
    // Stops at the first number the library refuses. Disabled devices are kept, as dropping one
    // would shift the numbers after it.
    for (int i = 0; i <= kMaxDeviceNumber && get(i, info); ++i)
        out.push_back({QString::fromStdString(info.name), info.enabled, info.isDefault});
    return out;
}

}  // namespace

QList<DeviceEntry> outputDevices()
{
    auto& lib = zaudio::AudioLib::instance();
    return listOf([&lib](int i, zaudio::DeviceInfo& info) { return lib.getDeviceInfo(i, info); });
}

QList<DeviceEntry> inputDevices()
{
    auto& lib = zaudio::AudioLib::instance();
    return listOf([&lib](int i, zaudio::DeviceInfo& info) { return lib.recordGetDeviceInfo(i, info); });
}

int defaultDevice(const QList<DeviceEntry>& list, bool output)
{
    const int first = output ? 1 : 0;  // the null device is no one's default while a card is there
    // The default mark counts only on an enabled device; otherwise the first enabled one is taken.
    // Outputs "No sound", a disabled card and an enabled card, none marked, give 2.
    for (int i = first; i < list.size(); ++i)
        if (list[i].isDefault && list[i].enabled)
            return i;
    for (int i = first; i < list.size(); ++i)
        if (list[i].enabled)
            return i;
    // With nothing enabled the answer is still 0; -1 is left for an empty list.
    return list.isEmpty() ? -1 : 0;
}

DeviceResolution resolveDevice(int storedIdx, const QString& storedName, const QList<DeviceEntry>& list, bool output,
                               bool toDefault, const QString& what)
{
    const bool exists = storedIdx >= 0 && storedIdx < list.size();
    // The stored number is tried first, so of two cards with the same name the stored one stays.
    // If "USB" was stored as 2 and now stands at 3, the result is 3 with a reason.
    if (!storedName.isEmpty() && !(exists && list[storedIdx].name == storedName)) {
        for (int i = 0; i < list.size(); ++i) {
            if (list[i].name == storedName)
                return {i, QStringLiteral("аудиокарта \"") + storedName + QStringLiteral("\" (") + what +
                               QStringLiteral(") теперь под номером ") + QString::number(i) +
                               QStringLiteral(" вместо ") + QString::number(storedIdx)};
        }
    }
    // Reached when the name matches here, is empty or is found nowhere.
    if (exists)
        return {storedIdx, {}};
    if (!toDefault)
        return {-1, {}};
    const int def = defaultDevice(list, output);
    QString shown = storedName.isEmpty() ? QStringLiteral("№") + QString::number(storedIdx)
                                         : QStringLiteral("\"") + storedName + QStringLiteral("\"");
    QString text = QStringLiteral("аудиокарты ") + shown + QStringLiteral(" (") + what + QStringLiteral(") нет");
    // def is -1 only for an empty list; the text then just says that the card is missing.
    if (def >= 0)
        text += QStringLiteral(", звук идёт на карту по умолчанию ") + QString::number(def) + QStringLiteral(" \"") +
                list[def].name + QStringLiteral("\"");
    return {def, text};
}

}  // namespace zdev
