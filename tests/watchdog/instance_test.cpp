#include "watchdog/WatchdogInstance.h"

#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <future>

namespace {

// The program asks for a restart by starting the watchdog again when the link is down: the
// running watchdog of that station hears the command line instead of losing it.
TEST(WatchdogInstance, ASecondStartHandsItsCommandLineToTheRunningOne)
{
    QTemporaryDir station;
    const QByteArray before = qgetenv("ZORVANE_DIR");
    qputenv("ZORVANE_DIR", station.path().toUtf8());
    {
        zwd::WatchdogInstance running;
        ASSERT_TRUE(running.obtain());
        QList<QStringList> asked;
        running.onActivate = [&](const QStringList& params) { asked << params; };

        const QList<QStringList> starts = {{"/immediately", "/autoplay"}, {}};
        for (const QStringList& params : starts) {
            zwd::WatchdogInstance second;
            EXPECT_FALSE(second.obtain());
            auto handed = std::async(std::launch::async, [&] { return second.activateRunningInstance(params); });
            ASSERT_TRUE(waitUntil([&] { return asked.size() == starts.indexOf(params) + 1; }));
            EXPECT_TRUE(handed.get());
            EXPECT_EQ(asked.back(), params);
        }
    }
    if (before.isNull())
        qunsetenv("ZORVANE_DIR");
    else
        qputenv("ZORVANE_DIR", before);
}

}  // namespace
