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
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([&t] {
            for (int i = 0; i < 250; ++i)
                t.note("отказано", "10.0.0.1");
        });
    for (auto& th : threads)
        th.join();
    t.note("закрыто");
    ASSERT_TRUE(out.waitFor(2));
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
