/*
 * Moves a unit of work through its states with atomic exchanges, so that a cancel on one thread
 * and a start on another cannot both win. Both ways out, a finished body and a cancel, go through
 * finish, which wakes those in wait.
 */
#include "air/PoolTask.h"

#include "platform/sys/Clock.h"

#include <QThreadPool>
#include <chrono>

QString TPoolTask::statusText(Status s)
{
    switch (s) {
    case Status::Created:
        return QStringLiteral("Created");
    case Status::WaitingToRun:
        return QStringLiteral("WaitingToRun");
    case Status::Running:
        return QStringLiteral("Running");
    case Status::Completed:
        return QStringLiteral("Completed");
    case Status::Canceled:
        return QStringLiteral("Canceled");
    }
    return {};
}

bool TPoolTask::cancel()
{
    // Tried in the order the states follow each other: a task that markQueued moves on between the
    // two tries is still caught by the second.
    for (Status s : {Status::Created, Status::WaitingToRun}) {
        Status expected = s;
        if (status_.compare_exchange_strong(expected, Status::Canceled)) {
            finish(Status::Canceled);
            return true;
        }
    }
    return status_.load() == Status::Canceled;
}

bool TPoolTask::wait(int ms)
{
    std::unique_lock<std::mutex> lock(mx_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] {
        const Status s = status_.load();
        return s == Status::Completed || s == Status::Canceled;
    });
}

void TPoolTask::markQueued(double at)
{
    queuedAt_ = at;
    // A task cancelled before it was queued stays Canceled, and run then leaves its body alone.
    Status expected = Status::Created;
    status_.compare_exchange_strong(expected, Status::WaitingToRun);
}

void TPoolTask::run()
{
    Status expected = Status::WaitingToRun;
    if (!status_.compare_exchange_strong(expected, Status::Running)) {
        // A task run directly, without markQueued, is still in Created.
        expected = Status::Created;
        if (!status_.compare_exchange_strong(expected, Status::Running))
            return;  // cancelled before it began
    }
    try {
        if (body_)
            body_();
    } catch (...) {
        // The body logs its own errors; nothing may leave the pool thread.
    }
    body_ = nullptr;  // what it captured goes with the work, not with the last holder
    finish(Status::Completed);
}

void TPoolTask::finish(Status s)
{
    {
        // The state changes under the lock wait checks it with; otherwise a waiter between its
        // check and its sleep could miss the wake-up.
        std::lock_guard<std::mutex> lock(mx_);
        status_ = s;
    }
    cv_.notify_all();
}

void TGlobalTaskPool::start(const TPoolTaskPtr& task)
{
    task->markQueued(zsys::Clock::nowDays());
    QThreadPool::globalInstance()->start([task] { task->run(); });
}

ITaskPool& globalTaskPool()
{
    static TGlobalTaskPool pool;
    return pool;
}
