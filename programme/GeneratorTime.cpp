/*
 * Turns day numbers into clock texts and into epoch milliseconds that stay right across a clock
 * change. slotOf works out both readings of a time the clock shows twice, and slotMs picks one
 * from the present moment, so a Slot can be kept while the choice is made late.
 */
#include "programme/GeneratorTime.h"

#include "platform/sys/Clock.h"

#include <QTime>

namespace gentime {

QString timeText(double d)
{
    const bool negative = ms(d) < 0;
    const qint64 m = msOfDay(negative ? -d : d);
    const QString t = QTime::fromMSecsSinceStartOfDay(static_cast<int>(m)).toString(QStringLiteral("HH:mm:ss"));
    return negative ? QStringLiteral("-") + t : t;
}

qint64 wallMs(double days)
{
    if (days == 0)
        return 0;
    const QDateTime t = zsys::fromDays(days);
    if (t.isValid())
        return t.toMSecsSinceEpoch();
    // A local time the clock skipped: an hour before it, plus that hour.
    return zsys::fromDays(days - 1.0 / 24).toMSecsSinceEpoch() + 3600000;
}

Slot slotOf(double days)
{
    Slot s;
    s.second = wallMs(days);
    if (s.second == 0)
        return s;
    const int after = QDateTime::fromMSecsSinceEpoch(s.second).offsetFromUtc();
    const int before = QDateTime::fromMSecsSinceEpoch(s.second - 3 * 3600000LL).offsetFromUtc();
    if (before <= after)
        return s;
    // With offsets of 7200 s before and 3600 s after, 02:30 steps back an hour onto the old
    // offset, so it is shown twice. 03:30 steps back onto 3600 and keeps its single reading.
    const qint64 first = s.second - qint64(before - after) * 1000;
    if (QDateTime::fromMSecsSinceEpoch(first).offsetFromUtc() != before)
        return s;  // not a time the clock shows twice
    s.twice = true;
    s.first = first;
    s.before = before;
    return s;
}

qint64 slotMs(const Slot& s)
{
    if (!s.twice)
        return s.second;
    const QDateTime now = zsys::Clock::now().toLocalTime();
    return now.offsetFromUtc() == s.before && now.toMSecsSinceEpoch() < s.second ? s.first : s.second;
}

qint64 slotMs(double days) { return slotMs(slotOf(days)); }

QString dateTimeText(double d) { return zsys::fromDays(d).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")); }

}  // namespace gentime
