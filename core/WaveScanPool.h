#pragma once
// The thread pool of track scans: at most two at once, on niced threads, so that scans never take
// time from the air. Closing it asks every running scan to stop and waits a bounded time.
//
// start and close are called on the main thread; handOver and closing from the scan tasks.
#include "core/BassWave.h"

#include <QThreadPool>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace zwave {

class ScanPool {
public:
    explicit ScanPool(int maxThreads = 2, int niceness = 10);
    ~ScanPool();

    // Runs body on a pool thread; while it runs, close() can set request's killScan. Exceptions
    // that leave body are logged through onError.
    void start(const TPBassWave& request, std::function<void()> body,
               std::function<void(const QString&)> onError = {});

    // Sets killScan of every running request, turns later hand-overs away and waits up to waitMs
    // for the running scans; true when they all ended.
    bool close(int waitMs);
    bool closing() const { return closing_.load(); }

    // Runs fn on the main thread and waits for it, unless the pool is closing before fn began
    // (then fn never runs and the result is false). The main thread may wait in close() meanwhile
    // without a deadlock.
    bool handOver(const std::function<void()>& fn);

private:
    QThreadPool pool_;
    int niceness_;
    std::atomic<bool> closing_{false};
    std::mutex mx_;
    std::vector<std::weak_ptr<TBassWave>> running_;
};

}  // namespace zwave
