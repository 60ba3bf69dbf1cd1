#pragma once

#include "core/BassWave.h"
#include "air/PoolTask.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class TMainActivityCore;

// The background check timer's work (CheckTracksTimerTimer): each tick starts one unit of slow
// work on a pool task, either the speech file of one track or the wave analysis of one track
// without cross-fade points, and runs the playlist keeper when it has rested for about 26 s.
// It also watches the pool: a task that has waited more than two minutes without beginning
// means the pool is stuck, and the program restarts.
//
// Threads: the tick, stop and the destructor on the main thread. The task's database and window
// steps run on the main thread (the task waits for them); it polls the analysis itself.
class TBackgroundChecks {
public:
    explicit TBackgroundChecks(TMainActivityCore& core);
    ~TBackgroundChecks();

    void CheckTracksTimerTimer();
    // Shutdown: a running analysis is told to stop, no step of the task runs on the main thread any more.
    void stop();

    TPoolTaskPtr CheckTracksTask;
    int CheckTracksTaskCounterOutside = 0;  // tasks started by the timer
    int CheckTracksTaskCounterInside() const;  // tasks that began to run
    int interval() const { return interval_; }
    static constexpr double kHangDays = 120.0 / 86400.0;
    static constexpr double kKeeperRestDays = 3e-4;  // 25.92 s

    // Seams; empty: the program's own (speech of App, its wave scanner, its restart, the default pool).
    ITaskPool* pool = nullptr;
    std::function<int(int id, const QString& text)> speak;
    std::function<void(const TPBassWave&)> scanner;
    std::function<void()> restart;
    // The timer's interval changed (the window applies it to its timer).
    std::function<void(int ms)> onInterval;

    struct Shared;  // what the task shares with the main thread

private:
    static void work(const std::shared_ptr<Shared>& sh);
    void speechStep(bool& wasTTS);
    bool pickScan(int& id, QString& title, QString& filename);
    void markFailedScan(int id, const QString& error);
    void setInterval(int ms);

    TMainActivityCore& core_;
    std::shared_ptr<Shared> shared_;
    int interval_ = 3000;
    bool restarting_ = false;
    double speechRestUntil_ = 0;  // speech is off or has no voice: the analysis goes on meanwhile
};
