#include "app/SingleInstance.h"
#include "support/QtPrinters.h"

#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(SingleInstance, ARestartedInstanceWaitsForTheNameUntilTheOldOneFreesIt)
{
    QTemporaryDir station;
    TSingleInstance old(station.path());
    ASSERT_TRUE(old.obtain(1, 0));
    TSingleInstance fresh(station.path());
    EXPECT_FALSE(fresh.obtain(2, 20));  // a plain second start gives up
    QTimer::singleShot(300, [&] { old.release(); });
    EXPECT_TRUE(fresh.obtain(300, 100));  // a restart waits up to its deadline
}

}  // namespace
