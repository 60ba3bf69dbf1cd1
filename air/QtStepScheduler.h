/*
 * Keeps one timer per delayed step under a growing ticket number. A ticket leaves the map when its
 * step fires or is cancelled, so cancelling it later does nothing.
 */
#pragma once

#include "air/AirPorts.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <map>

// Delayed steps as single-shot main-thread timers; a step that throws is logged, never passed on.
class TQtStepScheduler : public IStepScheduler {
public:
    explicit TQtStepScheduler(std::function<void(const QString&)> log) : log_(std::move(log)) {}
    ~TQtStepScheduler() override
    {
        // The timers have no parent and their handlers use this object, so pending ones must go
        // with it.
        for (auto& [ticket, timer] : timers_)
            delete timer.data();
    }

    int after(int ms, std::function<void()> step) override
    {
        const int ticket = ++next_;
        auto* timer = new QTimer();
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, [this, ticket, step = std::move(step)] {
            if (auto it = timers_.find(ticket); it != timers_.end()) {
                // This handler belongs to the timer's own connection, so deleting the timer at
                // once would destroy the step about to run. The ticket is erased first, which lets
                // the step schedule or cancel freely.
                it->second->deleteLater();
                timers_.erase(it);
            }
            try {
                step();
            } catch (const std::exception& e) {
                log_(QStringLiteral("отложенный шаг: ") + QString::fromUtf8(e.what()));
            }
        });
        timers_[ticket] = timer;
        timer->start(std::max(0, ms));
        return ticket;
    }

    void cancel(int ticket) override
    {
        if (auto it = timers_.find(ticket); it != timers_.end()) {
            delete it->second.data();
            timers_.erase(it);
        }
    }

private:
    std::function<void(const QString&)> log_;
    std::map<int, QPointer<QTimer>> timers_;
    int next_ = 0;
};
