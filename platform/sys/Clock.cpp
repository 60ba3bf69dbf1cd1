/*
 * Supplies the current time, either the system's or a fixed one that tests set and advance; one
 * mutex guards that choice. It also converts date-times to and from day numbers and finds the
 * moment when the local offset from UTC falls.
 */
#include "platform/sys/Clock.h"

#include <QMutex>
#include <QMutexLocker>
#include <cmath>

namespace zsys {
namespace {
QMutex g_mutex;
bool g_fixed = false;
QDateTime g_fixedTime;

// 1899-12-30, built at compile time so that other files' static values can convert dates.
constexpr QDate kBaseDate = QDate::fromJulianDay(2415019);
}  // namespace

QDateTime Clock::now()
{
    QMutexLocker lock(&g_mutex);
    if (g_fixed)
        return g_fixedTime;
    return QDateTime::currentDateTime();
}

double Clock::nowDays() { return toDays(now()); }

void Clock::setFixed(const QDateTime& t)
{
    QMutexLocker lock(&g_mutex);
    g_fixed = true;
    g_fixedTime = t;
}

void Clock::advanceMs(qint64 ms)
{
    QMutexLocker lock(&g_mutex);
    // Without a fixed time this does nothing.
    if (g_fixed)
        g_fixedTime = g_fixedTime.addMSecs(ms);
}

void Clock::useSystem()
{
    QMutexLocker lock(&g_mutex);
    g_fixed = false;
}

bool Clock::isFixed()
{
    QMutexLocker lock(&g_mutex);
    return g_fixed;
}

double toDays(const QDateTime& t)
{
    // An invalid time gives 0, the same number as midnight of the base date.
    if (!t.isValid())
        return 0.0;
    const QDateTime local = t.toLocalTime();
    const double days = static_cast<double>(kBaseDate.daysTo(local.date()));
    const double ms = static_cast<double>(local.time().msecsSinceStartOfDay());
    // 1900-01-01 12:00 is 2 days after the base date plus half a day: 2.5.
    return days + ms / 86400000.0;
}

QDateTime fromDays(double days)
{
    // Rounding down keeps the time of day positive before the base date too: -0.25 is day -1 plus
    // 0.75, or 18:00 on 1899-12-29.
    const double whole = std::floor(days);
    qint64 ms = static_cast<qint64>(std::nearbyint((days - whole) * 86400000.0));
    QDate date = kBaseDate.addDays(static_cast<qint64>(whole));
    // Rounding can reach a full 24 hours, which QTime cannot hold; it becomes midnight of the next
    // day.
    if (ms >= 86400000) {
        ms -= 86400000;
        date = date.addDays(1);
    }
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

std::optional<ClockBack> clockGoesBack(qint64 fromUtcMs, qint64 toUtcMs)
{
    auto offsetAt = [](qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc(); };
    const int before = offsetAt(fromUtcMs);
    if (toUtcMs <= fromUtcMs || offsetAt(toUtcMs) >= before)
        return std::nullopt;
    // The first millisecond of the smaller offset (one change between the two moments).
    qint64 lo = fromUtcMs, hi = toUtcMs;
    // Throughout, the offset at hi is below the old one and at lo it is not; they close in until
    // adjacent.
    while (hi - lo > 1) {
        const qint64 mid = lo + (hi - lo) / 2;
        (offsetAt(mid) < before ? hi : lo) = mid;
    }
    // Adding the old offset and reading the result as UTC shows the old wall clock: 01:00 UTC with
    // +3 h gives 04:00.
    const QDateTime wall = QDateTime::fromMSecsSinceEpoch(hi + qint64(before) * 1000, Qt::UTC);
    ClockBack c;
    c.atUtcMs = hi;
    c.foldDays = static_cast<double>(kBaseDate.daysTo(wall.date())) + wall.time().msecsSinceStartOfDay() / 86400000.0;
    c.shiftSecs = before - offsetAt(hi);
    return c;
}

}  // namespace zsys
