/*
 * Works out the start of the mourning period and whether its switch must go on, from the time and
 * settings the caller passes in.
 */
#include "core/Mourning.h"

#include "platform/sys/IniFile.h"

namespace mourning {

int durationFromText(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        return 24;
    return std::max(1, v);
}

bool shouldTurnOn(const QDateTime& now, const QDateTime& start, int hours, bool on)
{
    // The last moment counts too: 24 hours from midnight still give true at exactly the next
    // midnight.
    return !on && now <= start.addSecs(qint64(hours) * 3600);
}

QDateTime nextMidnight(const QDateTime& now) { return QDateTime(now.date().addDays(1), QTime(0, 0)); }

QDateTime storedStart(const zsys::IniFile& ini, const QDateTime& now, bool* missing)
{
    const QDateTime stored = ini.readDateTime(QStringLiteral("events"), QStringLiteral("mourningDate"), QDateTime());
    if (missing)
        *missing = !stored.isValid();
    return stored.isValid() ? stored : nextMidnight(now);
}

}  // namespace mourning
