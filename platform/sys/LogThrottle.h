#pragma once
// Events that strangers can cause by the thousand (refused requests, dropped connections) go to
// the log as a few lines per kind per window with their count, never one line per event.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace zsys {

class LogThrottle {
public:
    // Receives each finished line.
    using Sink = std::function<void(const std::string& line)>;

    struct Options {
        std::chrono::milliseconds window = std::chrono::minutes(1);
        // The first events of each window written at once, as kind + ": " + detail; the rest
        // are only counted and summed up when the window closes.
        int atOnce = 0;
        // The owner's clock in milliseconds. With it the throttle keeps no thread: the owner
        // calls flushDue() when nextCloseAt() comes. Without it a thread of its own closes the
        // windows on the steady clock.
        std::function<long long()> nowMs;
    };

    explicit LogThrottle(Sink sink, std::chrono::milliseconds window = std::chrono::minutes(1));
    LogThrottle(Sink sink, Options options);
    // Writes the counts not yet written.
    ~LogThrottle();
    LogThrottle(const LogThrottle&) = delete;
    LogThrottle& operator=(const LogThrottle&) = delete;

    // Any thread, never waits for the log; lines written at once reach the sink on the caller's
    // thread. The first event of a kind opens its window.
    void note(const std::string& kind, const std::string& detail = {});
    // Writes every open window now (closing the module, tests).
    void flush();
    // Writes the windows that are over (owner's clock).
    void flushDue();
    // When the next window with a count to write closes (owner's clock); -1 when none.
    long long nextCloseAt() const;

private:
    struct Open {
        long count = 0;
        std::string detail;
        long long closes = 0;
    };
    long long now() const;
    void run();
    // The window's summary; empty when its events were all written at once.
    std::string summaryOf(const std::string& kind, const Open& o) const;
    void takeDue(long long now, std::vector<std::string>& lines);
    void write(const std::vector<std::string>& lines);

    Sink sink_;
    Options options_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::map<std::string, Open> open_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace zsys
