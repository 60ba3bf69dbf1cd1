/*
 * Drives TDailyAlarms through a clock that stands still until a test moves it. The fixture
 * registers two counting handlers, and at() sets a new time and then runs one check(), so each
 * count shows what that check fired. nextTrigger() takes the index in order of adding: 0 is
 * "update", 1 is "backup".
 */
#include "core/WebAlarms.h"
#include "platform/sys/Clock.h"

#include <gtest/gtest.h>

using zsys::Clock;

class DailyAlarms : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Noon is past both alarm times, so the first triggers fall on 6 March.
        Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(12, 0, 0)));
        alarms.add("update", QTime(5, 5, 0), [this] { ++updates; });
        alarms.add("backup", QTime(3, 5, 20), [this] { ++backups; });
    }
    // The fixed time is static state and would otherwise outlast the test.
    void TearDown() override { Clock::useSystem(); }
    void at(const QDateTime& t)
    {
        Clock::setFixed(t);
        alarms.check();
    }

    TDailyAlarms alarms;
    int updates = 0, backups = 0;
};

TEST_F(DailyAlarms, FirstTriggerIsTomorrowAndNothingFiresWhileSwitchedOff)
{
    EXPECT_EQ(alarms.nextTrigger(0), QDateTime(QDate(2026, 3, 6), QTime(5, 5, 0)));
    EXPECT_EQ(alarms.nextTrigger(1), QDateTime(QDate(2026, 3, 6), QTime(3, 5, 20)));
    at(QDateTime(QDate(2026, 3, 6), QTime(6, 0)));
    EXPECT_EQ(updates + backups, 0);
}

TEST_F(DailyAlarms, EachFiresOnceADayAtItsTime)
{
    alarms.setActive(true);
    at(QDateTime(QDate(2026, 3, 6), QTime(3, 5, 19)));
    EXPECT_EQ(backups, 0);
    at(QDateTime(QDate(2026, 3, 6), QTime(3, 5, 20)));
    EXPECT_EQ(backups, 1);
    at(QDateTime(QDate(2026, 3, 6), QTime(3, 6, 20)));
    EXPECT_EQ(backups, 1);
    EXPECT_EQ(updates, 0);
    at(QDateTime(QDate(2026, 3, 6), QTime(5, 5, 0)));
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(alarms.nextTrigger(0), QDateTime(QDate(2026, 3, 7), QTime(5, 5, 0)));
    // One second late still fires, and the same check catches up the 03:05:20 backup.
    at(QDateTime(QDate(2026, 3, 7), QTime(5, 5, 1)));
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(backups, 2);
}

TEST_F(DailyAlarms, ASuspendOverSeveralDaysFiresOnceOnWaking)
{
    alarms.setActive(true);
    // Four triggers of each alarm have passed, 6 to 9 March, yet each handler runs once.
    at(QDateTime(QDate(2026, 3, 9), QTime(10, 0)));
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(backups, 1);
    EXPECT_EQ(alarms.nextTrigger(0), QDateTime(QDate(2026, 3, 10), QTime(5, 5, 0)));
}

TEST_F(DailyAlarms, AClockSetBackDaysRearmsToTheNextTime)
{
    alarms.setActive(true);
    // At 04:00 the 05:05 alarm is still ahead that day, while 03:05:20 has gone by and moves to 2
    // March.
    at(QDateTime(QDate(2026, 3, 1), QTime(4, 0)));
    EXPECT_EQ(updates + backups, 0);
    EXPECT_EQ(alarms.nextTrigger(0), QDateTime(QDate(2026, 3, 1), QTime(5, 5, 0)));
    EXPECT_EQ(alarms.nextTrigger(1), QDateTime(QDate(2026, 3, 2), QTime(3, 5, 20)));
    at(QDateTime(QDate(2026, 3, 1), QTime(5, 5, 0)));
    EXPECT_EQ(updates, 1);
}

TEST_F(DailyAlarms, AFailingHandlerDoesNotStopTheOthers)
{
    TDailyAlarms a;
    int after = 0;
    a.add("bad", QTime(1, 0), [] { throw std::runtime_error("boom"); });
    // Same time, added after the throwing one, so it runs only if check() contains the exception.
    a.add("good", QTime(1, 0), [&] { ++after; });
    a.setActive(true);
    Clock::setFixed(QDateTime(QDate(2026, 3, 6), QTime(1, 0)));
    a.check();
    EXPECT_EQ(after, 1);
}
