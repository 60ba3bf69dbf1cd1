/*
 * Keeps a list of daily triggers behind one single-shot timer. add and setActive re-arm it for the
 * nearest trigger; on timeout check fires each due item, moves it to its next day and re-arms.
 */
#include "core/WebAlarms.h"

#include "core/AppUnit.h"
#include "platform/sys/Clock.h"

#include <algorithm>
#include <exception>

using zsys::Clock;

TDailyAlarms::TDailyAlarms(QObject* parent) : QObject(parent)
{
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { check(); });
}

int TDailyAlarms::add(const QString& name, const QTime& time, std::function<void()> onAlarm)
{
    const QDateTime now = Clock::now();
    items_.push_back(Item{name, time, QDateTime(now.date().addDays(1), time), std::move(onAlarm)});
    rearm();
    return int(items_.size()) - 1;
}

void TDailyAlarms::setActive(bool on)
{
    active_ = on;
    rearm();
}

QDateTime TDailyAlarms::nextAfter(const QDateTime& now, const QTime& time)
{
    QDateTime t(now.date(), time);
    // A trigger equal to now counts as past: at exactly 03:00 an alarm for 03:00 moves to tomorrow
    // and cannot fire twice.
    if (t <= now)
        t = QDateTime(now.date().addDays(1), time);
    return t;
}

void TDailyAlarms::check()
{
    const QDateTime now = Clock::now();
    for (auto& item : items_) {
        // The clock went back by days: the old trigger would wait too long.
        if (now.daysTo(item.next) > 2)
            item.next = nextAfter(now, item.time);
        // An inactive alarm keeps its old trigger, so one that fell due meanwhile fires soon after
        // setActive(true).
        if (!active_ || now < item.next)
            continue;
        // Moved on before the callback runs, so an alarm that throws is not repeated on the next
        // wake.
        item.next = nextAfter(now, item.time);
        if (App)
            App->Log(QStringLiteral("JvAlarms1: ") + item.name);
        try {
            if (item.onAlarm)
                item.onAlarm();
        } catch (const std::exception& e) {
            if (App)
                App->Log(QStringLiteral("JvAlarms1 ") + item.name + QStringLiteral(" err: ") + QString::fromUtf8(e.what()));
        } catch (...) {
            if (App)
                App->Log(QStringLiteral("JvAlarms1 ") + item.name + QStringLiteral(" err: unknown"));
        }
    }
    rearm();
}

void TDailyAlarms::rearm()
{
    if (!active_ || items_.empty()) {
        timer_.stop();
        return;
    }
    const QDateTime now = Clock::now();
    qint64 ms = 60000;
    // The wait stays within 50 to 60000 ms: a trigger 20 s away gives 20000, one 5 hours away
    // 60000, an overdue one 50.
    for (const auto& item : items_)
        ms = std::min(ms, std::max<qint64>(50, now.msecsTo(item.next)));
    timer_.start(int(ms));
}
