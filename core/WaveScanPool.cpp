/*
 * Runs scan bodies on a Qt thread pool and lets them call back to the main thread. start notes the
 * request weakly in running_, then queues a task that lowers its thread's priority, runs the body,
 * reports exceptions and drops the entry. close raises closing_, sets killScan on the noted
 * requests and waits. handOver watches the same flag, so a scan waiting for the main thread gives
 * up while that thread sits in close.
 */
#include "core/WaveScanPool.h"

#include "platform/sys/MainThread.h"

#include <condition_variable>
#include <exception>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zwave {

namespace {

// On Linux a thread's priority is its own nice value; QThread priorities other than Idle do
// nothing there.
void niceThisThread(int niceness)
{
    // Pool threads are reused for many scans; the flag limits the system call to one per thread.
    thread_local bool done = false;
    if (done)
        return;
    done = true;
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), niceness);
}

struct HandOverState {
    std::mutex mx;
    std::condition_variable cv;
    bool started = false, finished = false, abandoned = false;
    std::exception_ptr error;
};

}  // namespace

ScanPool::ScanPool(int maxThreads, int niceness) : niceness_(niceness)
{
    pool_.setMaxThreadCount(maxThreads);
}

ScanPool::~ScanPool() { close(2000); }

void ScanPool::start(const TPBassWave& request, std::function<void()> body, std::function<void(const QString&)> onError)
{
    {
        std::lock_guard<std::mutex> lock(mx_);
        std::erase_if(running_, [](const std::weak_ptr<TBassWave>& w) { return w.expired(); });
        running_.push_back(request);
        // close sets closing_ before taking mx_, so a request is either in the list when close
        // walks it or sees the flag here.
        if (closing_)
            request->killScan = true;
    }
    pool_.start([this, request, body = std::move(body), onError = std::move(onError)] {
        niceThisThread(niceness_);
        try {
            body();
        } catch (const std::exception& e) {
            if (onError)
                onError(QString::fromUtf8(e.what()));
        } catch (...) {
            if (onError)
                onError(QStringLiteral("unknown error"));
        }
        std::lock_guard<std::mutex> lock(mx_);
        std::erase_if(running_, [&](const std::weak_ptr<TBassWave>& w) {
            const auto p = w.lock();
            return !p || p == request;
        });
    });
}

bool ScanPool::close(int waitMs)
{
    closing_ = true;
    {
        std::lock_guard<std::mutex> lock(mx_);
        for (const auto& w : running_)
            if (const auto p = w.lock())
                p->killScan = true;
    }
    return pool_.waitForDone(waitMs);
}

bool ScanPool::handOver(const std::function<void()>& fn)
{
    if (zsys::onMainThread() || !QCoreApplication::instance()) {
        fn();
        return true;
    }
    if (closing_)
        return false;
    auto st = std::make_shared<HandOverState>();
    zsys::runOnMainQueued([st, fn] {
        {
            std::lock_guard<std::mutex> lock(st->mx);
            // The caller has already returned, and whatever fn captured by reference may be gone.
            if (st->abandoned)
                return;
            st->started = true;
        }
        try {
            fn();
        } catch (...) {
            st->error = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(st->mx);
        st->finished = true;
        st->cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(st->mx);
    while (!st->finished) {
        // Only an fn that has not begun can be given up; once started, it is waited for even while
        // closing.
        if (!st->started && closing_) {
            st->abandoned = true;
            return false;
        }
        // close does not signal cv, so this timeout is what gets closing_ noticed.
        st->cv.wait_for(lock, std::chrono::milliseconds(20));
    }
    if (st->error)
        std::rethrow_exception(st->error);
    return true;
}

}  // namespace zwave
