#include "platform/sys/LogThrottle.h"

#include <vector>

namespace zsys {

LogThrottle::LogThrottle(Sink sink, std::chrono::milliseconds window)
    : sink_(std::move(sink)), window_(window), thread_([this] { run(); })
{
}

LogThrottle::~LogThrottle()
{
    {
        std::lock_guard lock(m_);
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
    flush();
}

void LogThrottle::note(const std::string& kind, const std::string& detail)
{
    std::lock_guard lock(m_);
    auto [it, opened] = open_.try_emplace(kind);
    ++it->second.count;
    if (!detail.empty())
        it->second.detail = detail;
    if (opened) {
        it->second.closes = std::chrono::steady_clock::now() + window_;
        cv_.notify_all();
    }
}

std::string LogThrottle::lineOf(const std::string& kind, const Open& o) const
{
    const auto ms = window_.count();
    const std::string span = ms == 60000 ? std::string("минуту")
                             : ms % 1000 == 0 ? std::to_string(ms / 1000) + " с"
                                              : std::to_string(ms) + " мс";
    std::string line = kind + ": " + std::to_string(o.count) + " за " + span;
    if (!o.detail.empty())
        line += ", последний: " + o.detail;
    return line;
}

void LogThrottle::flush()
{
    std::vector<std::string> lines;
    {
        std::lock_guard lock(m_);
        for (const auto& [kind, o] : open_)
            lines.push_back(lineOf(kind, o));
        open_.clear();
    }
    for (const auto& l : lines)
        sink_(l);
}

void LogThrottle::run()
{
    std::unique_lock lock(m_);
    while (!stop_) {
        auto next = std::chrono::steady_clock::time_point::max();
        for (const auto& [kind, o] : open_)
            next = std::min(next, o.closes);
        if (next == std::chrono::steady_clock::time_point::max())
            cv_.wait(lock);
        else
            cv_.wait_until(lock, next);
        const auto now = std::chrono::steady_clock::now();
        std::vector<std::string> lines;
        for (auto it = open_.begin(); it != open_.end();) {
            if (it->second.closes <= now) {
                lines.push_back(lineOf(it->first, it->second));
                it = open_.erase(it);
            } else {
                ++it;
            }
        }
        if (lines.empty())
            continue;
        // the log's own lock is never taken under ours
        lock.unlock();
        for (const auto& l : lines)
            sink_(l);
        lock.lock();
    }
}

}  // namespace zsys
