/*
 * Reads and writes the interface and on-air options straight through the settings object and tells
 * the main window when a new value must take effect at once. The conversion from text to seconds
 * is shared: the change handler stores and applies its result, while the end-of-edit check only
 * works out what the field must show. Nothing is cached here, so both always follow one rule.
 */
#include "settings/logic/OptionsUiLogic.h"

#include "platform/sys/IniFile.h"

namespace zset {

namespace {
const QString kMain = QStringLiteral("main");
const QString kAir = QStringLiteral("air");
const QString kUi = QStringLiteral("ui");
}  // namespace

QString OptionsUiLogic::storedTitle() const
{
    return ini_.readString(kMain, QStringLiteral("stationFullTitle"), defaultTitle());
}

void OptionsUiLogic::titleChanged(const QString& text)
{
    ini_.writeString(kMain, QStringLiteral("stationFullTitle"), text.trimmed());
    host_.updateTitlelogo();
}

int OptionsUiLogic::silenceSeconds(const QString& text)
{
    // The default and the lower limit are separate: "abc", "12.5" or an empty field gives 30,
    // while "3" or "-7" gives 5.
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        return 30;
    return v < 5 ? 5 : v;
}

int OptionsUiLogic::storedSilenceSeconds() const
{
    return ini_.readInteger(kAir, QStringLiteral("watchdogTresholdSec"), 7);
}

int OptionsUiLogic::silenceSecondsChanged(const QString& text)
{
    const int v = silenceSeconds(text);
    ini_.writeInteger(kAir, QStringLiteral("watchdogTresholdSec"), v);
    // The host takes days, so seconds are divided by 86400: 30 s becomes about 0.000347.
    host_.setWatchdogTreshold(v / 86400.0);
    return v;
}

OptionsUiLogic::Correction OptionsUiLogic::silenceSecondsShown(const QString& text)
{
    const int v = silenceSeconds(text);
    const QString shown = QString::number(v);
    // The raw text is compared, so " 7 " or "007" is also replaced by "7", with the last of the
    // three messages.
    if (text == shown)
        return {};
    QString why;
    bool ok = false;
    text.trimmed().toInt(&ok);
    if (!ok)
        why = QStringLiteral("Нужно число секунд: сирена ждёт ") + shown + QStringLiteral(" сек");
    else if (text.trimmed().toInt() < 5)
        why = QStringLiteral("Меньше 5 секунд нельзя: сирена ждёт ") + shown + QStringLiteral(" сек");
    else
        why = QStringLiteral("Сирена ждёт ") + shown + QStringLiteral(" сек");
    return {shown, why};
}

void OptionsUiLogic::jinglesChanged(bool alwaysJingle, bool alwaysJingleSilence)
{
    ini_.writeBool(kAir, QStringLiteral("alwaysJingle"), alwaysJingle);
    ini_.writeBool(kAir, QStringLiteral("alwaysJingleSilence"), alwaysJingleSilence);
}

void OptionsUiLogic::showExample()
{
    const QString key = QStringLiteral("showNotifications");
    const bool was = ini_.readBool(kUi, key, true);
    // The switch must be on in the settings during the call; both the normal and the exception
    // path put the previous value back.
    ini_.writeBool(kUi, key, true);
    try {
        host_.trayNotification(QStringLiteral("Пример уведомления"),
                               QStringLiteral("Зорвейн - Система умного автономного радиовещания"), true);
    } catch (...) {
        ini_.writeBool(kUi, key, was);
        throw;
    }
    ini_.writeBool(kUi, key, was);
}

}  // namespace zset
