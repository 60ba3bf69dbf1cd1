/*
 * Looks up a Russian phrase by hour, reading the program clock when the caller passes -1.
 */
#include "core/WebModulePort.h"

#include "platform/sys/Clock.h"

#include <QTime>

QString humanTimePhrase(int casse)
{
    // The index is the hour itself, so the order and the count of 24 must stay.
    static const char* const phrases[24] = {
        "полночь",       "час ночи",        "два часа ночи",     "три часа ночи",    "четыре часа ночи", "пять утра",
        "шесть утра",    "семь утра",       "восемь утра",       "девять утра",      "десять часов",     "одиннадцать часов",
        "полдень",       "час дня",         "два часа дня",      "три часа дня",     "четыре часа дня",  "пять `вечера",
        "шесть `вечера", "семь `вечера",    "восемь `вечера",    "девять `вечера",   "десять `вечера",   "одиннадцать ночи"};
    if (casse == -1) {
        // near the top of an hour the phrase names that hour
        const QTime now = zsys::Clock::now().time();
        // 23:55 gives (23 + 1) % 24 = 0, midnight; 14:05 gives 14. Minutes 10 to 50 leave -1,
        // which falls to the general phrase below.
        if (now.minute() > 50)
            casse = (now.hour() + 1) % 24;
        else if (now.minute() < 10)
            casse = now.hour();
    }
    if (casse < 0 || casse > 23)
        return QStringLiteral("начало часа");
    return QString::fromUtf8(phrases[casse]);
}
