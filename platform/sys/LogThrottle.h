#pragma once
// Events that strangers can cause by the thousand (refused requests, dropped connections) go to
// the log as one line per kind per window with their count, never one line per event.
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
    // Receives the finished line: kind + ": " + count + the window, and the last detail when one was given.
    using Sink = std::function<void(const std::string& line)>;

    explicit LogThrottle(Sink sink, std::chrono::milliseconds window = std::chrono::minutes(1));
    // Writes the counts not yet written.
    ~LogThrottle();
    LogThrottle(const LogThrottle&) = delete;
    LogThrottle& operator=(const LogThrottle&) = delete;

    // Any thread, never waits for the log. The first event of a kind opens its window; the line
    // goes out when the window closes.
    void note(const std::string& kind, const std::string& detail = {});
    // Writes every open window now (closing the module, tests).
    void flush();

private:
    struct Open {
        long count = 0;
        std::string detail;
        std::chrono::steady_clock::time_point closes;
    };
    void run();
    std::string lineOf(const std::string& kind, const Open& o) const;

    Sink sink_;
    std::chrono::milliseconds window_;
    std::mutex m_;
    std::condition_variable cv_;
    std::map<std::string, Open> open_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace zsys
