/*
 * Feeds events to LogThrottle and checks the lines it hands to a callback, under two kinds of
 * clock. On real time the throttle closes its windows itself, so the first test waits for lines
 * under a lock. With a clock passed in Options, time is a variable the test moves, and lines come
 * out during note() and flushDue().
 */
#include "platform/sys/LogThrottle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Lines {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> lines;
    void add(const std::string& l)
    {
        std::lock_guard lock(m);
        lines.push_back(l);
        cv.notify_all();
    }
    // The predicate is checked under the lock before waiting, so lines added earlier count too.
    // After 20 seconds it gives up with false instead of hanging the test run.
    bool waitFor(size_t n)
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(20), [&] { return lines.size() >= n; });
    }
};

}  // namespace

TEST(LogThrottle, OneLinePerKindPerWindowWithTheCountAndTheLastDetail)
{
    Lines out;
    zsys::LogThrottle t([&](const std::string& l) { out.add(l); }, std::chrono::milliseconds(300));
    std::vector<std::thread> threads;
    // Four threads with 250 events each make the 1000 expected in one line, so no count may be
    // lost between threads.
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([&t] {
            for (int i = 0; i < 250; ++i)
                t.note("отказано", "10.0.0.1");
        });
    for (auto& th : threads)
        th.join();
    t.note("закрыто");
    ASSERT_TRUE(out.waitFor(2));
    // The order in which the two kinds are written is not fixed; sorting gives them steady places.
    std::sort(out.lines.begin(), out.lines.end());
    EXPECT_EQ(out.lines[0], "закрыто: 1 за 300 мс");
    EXPECT_EQ(out.lines[1], "отказано: 1000 за 300 мс, последний: 10.0.0.1");
    // a new window opens with the next event
    t.note("отказано");
    ASSERT_TRUE(out.waitFor(3));
    EXPECT_EQ(out.lines[2], "отказано: 1 за 300 мс");
}

TEST(LogThrottle, FlushAndTheEndWriteWhatIsCounted)
{
    // Declared outside the scope so that it outlives the throttle, whose destructor still writes
    // the line for "b".
    std::vector<std::string> lines;
    {
        zsys::LogThrottle t([&](const std::string& l) { lines.push_back(l); });
        t.note("a");
        t.flush();
        EXPECT_EQ(lines, std::vector<std::string>{"a: 1 за минуту"});
        t.note("b");
        t.note("b");
    }
    EXPECT_EQ(lines.back(), "b: 2 за минуту");
}

// On its owner's clock: the first event of a kind is written at once, the rest of its minute
// summed up once the owner closes it, and the next event after the minute starts afresh.
TEST(LogThrottle, OnTheOwnersClockTheFirstLineGoesAtOnceAndTheRestInOneSummary)
{
    long long now = 1000;
    std::vector<std::string> lines;
    zsys::LogThrottle t([&](const std::string& l) { lines.push_back(l); },
                        zsys::LogThrottle::Options{std::chrono::minutes(1), 1, [&] { return now; }});
    // The clock runs from 1000 to 1999, inside the minute that ends at 61000. The first event is
    // written at once and 999 are counted; the last has i = 999, and 999 % 250 gives the address
    // ending in 249.
    for (int i = 0; i < 1000; ++i, ++now)
        t.note("связь: отказано", "10.0.0." + std::to_string(i % 250));
    now = 2000;
    t.note("связь: нет рукопожатия", "10.0.0.1");
    EXPECT_EQ(lines, (std::vector<std::string>{"связь: отказано: 10.0.0.0", "связь: нет рукопожатия: 10.0.0.1"}));
    EXPECT_EQ(t.nextCloseAt(), 61000) << "a window with nothing more to say is not waited for";

    // The end of the window belongs to the closing: at 60999 nothing is due, at 61000 the summary
    // goes out.
    now = 60999;
    t.flushDue();
    EXPECT_EQ(lines.size(), 2u) << "the minute is not over";
    now = 61000;
    t.flushDue();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "связь: отказано: ещё 999 за минуту, последний: 10.0.0.249");
    // -1 means that no window is left with a summary to write.
    EXPECT_EQ(t.nextCloseAt(), -1);

    now = 61001;
    t.note("связь: отказано", "10.0.0.5");
    EXPECT_EQ(lines.back(), "связь: отказано: 10.0.0.5");
    // An event after its window closes that window itself when the owner did not.
    t.note("связь: отказано", "10.0.0.6");
    // The window opened at 61001 ended at 121001 and flushDue() was not called. note() therefore
    // has to write the old summary first, then the new event's own line.
    now = 200000;
    t.note("связь: отказано", "10.0.0.7");
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"связь: отказано: ещё 1 за минуту, последний: 10.0.0.6", "связь: отказано: 10.0.0.7"}));
}
