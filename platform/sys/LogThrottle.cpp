/*
 * Counts events per kind in a map of open windows and turns a closed window into at most one
 * summary line. A window is closed by a late event of its own kind in note(), by the throttle's
 * thread in run(), or by the owner through flushDue() and flush(). These paths share open_ under
 * m_, gather finished lines in a local vector and call the sink after unlocking, so the sink can
 * be entered from several threads at once.
 */
#include "platform/sys/LogThrottle.h"

#include <vector>

namespace zsys {

LogThrottle::LogThrottle(Sink sink, std::chrono::milliseconds window) : LogThrottle(std::move(sink), Options{window, 0, {}}) {}

LogThrottle::LogThrottle(Sink sink, Options options) : sink_(std::move(sink)), options_(std::move(options))
{
    // Started in the body, when every member run() uses is already built.
    if (!options_.nowMs)
        thread_ = std::thread([this] { run(); });
}

LogThrottle::~LogThrottle()
{
    if (thread_.joinable()) {
        {
            std::lock_guard lock(m_);
            // Set under the lock, so run() cannot miss it between testing stop_ and starting to
            // wait.
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    // After the join, so the thread can no longer write while the remaining counts go out.
    flush();
}

long long LogThrottle::now() const
{
    if (options_.nowMs)
        return options_.nowMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void LogThrottle::note(const std::string& kind, const std::string& detail)
{
    std::vector<std::string> lines;
    {
        std::lock_guard lock(m_);
        // An owner's clock runs here with m_ held, so it must not call back into the throttle.
        const long long t = now();
        auto it = open_.find(kind);
        // A window the owner has not closed yet is closed by the next event of its kind.
        if (it != open_.end() && it->second.closes <= t) {
            if (std::string s = summaryOf(kind, it->second); !s.empty())
                lines.push_back(std::move(s));
            open_.erase(it);
            it = open_.end();
        }
        if (it == open_.end()) {
            it = open_.emplace(kind, Open{0, {}, t + options_.window.count()}).first;
            // The thread may be waiting with no deadline at all, when the map was empty; it has to
            // work out its wait again.
            cv_.notify_all();
        }
        Open& o = it->second;
        ++o.count;
        if (!detail.empty())
            o.detail = detail;
        if (o.count <= options_.atOnce)
            lines.push_back(detail.empty() ? kind : kind + ": " + detail);
    }
    write(lines);
}

std::string LogThrottle::summaryOf(const std::string& kind, const Open& o) const
{
    // With atOnce 2 and 5 events, 2 are already in the log and the summary reports 3.
    const long counted = o.count - options_.atOnce;
    if (counted <= 0)
        return {};
    const auto ms = options_.window.count();
    const std::string span = ms == 60000 ? std::string("минуту")
                             : ms % 1000 == 0 ? std::to_string(ms / 1000) + " с"
                                              : std::to_string(ms) + " мс";
    std::string line = kind + ": " + (options_.atOnce > 0 ? "ещё " : "") + std::to_string(counted) + " за " + span;
    if (!o.detail.empty())
        line += ", последний: " + o.detail;
    return line;
}

void LogThrottle::takeDue(long long t, std::vector<std::string>& lines)
{
    for (auto it = open_.begin(); it != open_.end();) {
        if (it->second.closes <= t) {
            if (std::string s = summaryOf(it->first, it->second); !s.empty())
                lines.push_back(std::move(s));
            it = open_.erase(it);
        } else {
            ++it;
        }
    }
}

void LogThrottle::write(const std::vector<std::string>& lines)
{
    // the log's own lock is never taken under ours
    for (const auto& l : lines)
        sink_(l);
}

void LogThrottle::flush()
{
    std::vector<std::string> lines;
    {
        std::lock_guard lock(m_);
        for (const auto& [kind, o] : open_)
            if (std::string s = summaryOf(kind, o); !s.empty())
                lines.push_back(std::move(s));
        open_.clear();
    }
    write(lines);
}

void LogThrottle::flushDue()
{
    std::vector<std::string> lines;
    {
        std::lock_guard lock(m_);
        takeDue(now(), lines);
    }
    write(lines);
}

long long LogThrottle::nextCloseAt() const
{
    std::lock_guard lock(m_);
    long long at = -1;
    // Windows with nothing to report are passed over here; they stay in the map until a flush or
    // the next late event of their kind.
    for (const auto& [kind, o] : open_)
        if (o.count > options_.atOnce && (at < 0 || o.closes < at))
            at = o.closes;
    return at;
}

void LogThrottle::run()
{
    std::unique_lock lock(m_);
    while (!stop_) {
        long long next = -1;
        for (const auto& [kind, o] : open_)
            if (next < 0 || o.closes < next)
                next = o.closes;
        // An early wake-up does no harm: takeDue() compares the closing times again.
        if (next < 0)
            cv_.wait(lock);
        else
            cv_.wait_for(lock, std::chrono::milliseconds(std::max(0LL, next - now())));
        std::vector<std::string> lines;
        takeDue(now(), lines);
        if (lines.empty())
            continue;
        // The sink may be slow, and note() needs the lock meanwhile; a stop set during the write
        // is seen by the loop test after relocking.
        lock.unlock();
        write(lines);
        lock.lock();
    }
}

}  // namespace zsys
