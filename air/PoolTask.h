#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// One unit of background work on a thread pool, with a state the main thread may read at any
// time. A task that has not begun may be cancelled: it then never runs its body.
//
// Threads: start and cancel on the main thread; the body on a pool thread; state from any thread.
class TPoolTask {
public:
    enum class Status { Created, WaitingToRun, Running, Completed, Canceled };

    explicit TPoolTask(std::function<void()> body) : body_(std::move(body)) {}

    Status status() const { return status_.load(); }
    static QString statusText(Status s);
    // Day number of the moment it was handed to the pool (0 before).
    double queuedAt() const { return queuedAt_.load(); }

    // False when it had begun already (it then runs to its end).
    bool cancel();
    // Waits at most ms for the body to end (true when it is not running any more).
    bool wait(int ms);

    // The pool's side.
    void markQueued(double at);
    void run();  // the body, once; exceptions stay inside (the body is expected to log them)

private:
    void finish(Status s);
    std::function<void()> body_;
    std::atomic<Status> status_{Status::Created};
    std::atomic<double> queuedAt_{0};
    std::mutex mx_;
    std::condition_variable cv_;
};
using TPoolTaskPtr = std::shared_ptr<TPoolTask>;

// Where tasks run: the program's default thread pool, or a test's queue that runs them when told.
class ITaskPool {
public:
    virtual ~ITaskPool() = default;
    virtual void start(const TPoolTaskPtr& task) = 0;
};

// The default thread pool of the process.
class TGlobalTaskPool : public ITaskPool {
public:
    void start(const TPoolTaskPtr& task) override;
};
ITaskPool& globalTaskPool();
