/*
 * Pins how scheduler texts and numbers turn into the program's values and back. The first tests
 * feed literals to conversion functions, the trigger tests build objects and read them after their
 * setters ran, and the last one sends a whole task through save and load. The dates are fixed
 * calendar values turned into day numbers, so the current time does not matter.
 */
#include "platform/relaunch/WinTask.h"
#include "platform/sys/Clock.h"

#include <gtest/gtest.h>

namespace {

// From one day up only whole days survive in both directions: 90000 s is a day and an hour but is
// written as P1D, and P1DT2H reads as 86400. Below a day each part counts, as in 3725 = 3600 + 2 *
// 60 + 5.
TEST(WinTaskText, DurationsWriteAndReadAsTheSchedulerForms)
{
    const struct {
        qint64 seconds;
        const char* text;
    } written[] = {{0, ""}, {5, "PT5S"}, {60, "PT1M"}, {3725, "PT1H2M5S"}, {7200, "PT2H"}, {86399, "PT23H59M59S"},
                   {86400, "P1D"}, {90000, "P1D"}, {172800, "P2D"}};
    for (const auto& c : written)
        EXPECT_EQ(WinTaskDurationToText(c.seconds), c.text) << c.seconds;
    // A result of 0 covers the empty text, a missing leading P and forms without a number alike.
    // Lower case is accepted.
    const struct {
        const char* text;
        qint64 seconds;
    } read[] = {{"PT1H2M5S", 3725}, {"P2D", 172800}, {"P1DT2H", 86400}, {"X5S", 0}, {"", 0},
                {"pt1h", 3600},     {"PT30M", 1800},  {"PT", 0},          {"P", 0}};
    for (const auto& c : read)
        EXPECT_EQ(WinTaskTextToDuration(c.text), c.seconds) << c.text;
}

TEST(WinTaskText, DateTimesBelowOneAreEmptyAndTextsReadTheirSixNumbers)
{
    EXPECT_EQ(WinTaskDateTimeToText(0.5, false), "");
    EXPECT_EQ(WinTaskTextToDateTime(""), 0);
    const double t = zsys::toDays(QDateTime(QDate(2024, 3, 5), QTime(14, 7)));
    EXPECT_EQ(WinTaskDateTimeToText(t, false), "2024-03-05T14:07:00");
    // Europe/Moscow is three hours ahead of UTC.
    EXPECT_EQ(WinTaskDateTimeToText(t, true), "2024-03-05T14:07:00+03:00");
    // Starts as true so that the check after the call proves the reader resets the flag for a text
    // without a zone.
    bool zone = true;
    EXPECT_DOUBLE_EQ(WinTaskTextToDateTime("2024-03-05T14:07:00", &zone), t);
    EXPECT_FALSE(zone);
    // The Z only sets the flag. The digits are read unshifted, so the number equals that of the
    // text without it.
    EXPECT_DOUBLE_EQ(WinTaskTextToDateTime("2024-03-05T14:07:00Z", &zone), t);
    EXPECT_TRUE(zone);
    // February has no 30th, and the text reads as 0 instead of rolling over into March.
    EXPECT_EQ(WinTaskTextToDateTime("2024-02-30T10:00:00"), 0);
    EXPECT_DOUBLE_EQ(WinTaskTextToDateTime("2024-03-05"), zsys::toDays(QDateTime(QDate(2024, 3, 5), QTime(0, 0))));
}

TEST(WinTaskText, SchedulerValuesMapToTheEnumerations)
{
    EXPECT_EQ(WinTaskStatusFromValue(3), tsReady);
    EXPECT_EQ(WinTaskStatusFromValue(1), tsDisabled);
    EXPECT_EQ(WinTaskStatusFromValue(9), tsUnknown);
    EXPECT_EQ(WinTaskCompatibilityFromValue(6), tcWin10);
    EXPECT_EQ(WinTaskActionTypeFromValue(3), taExec);
    EXPECT_EQ(WinTaskActionTypeFromValue(6), taMail);
    EXPECT_EQ(WinTaskTriggerTypeFromValue(10), ttCustom);
    EXPECT_EQ(WinTaskTriggerTypeFromValue(11), ttSessionStateChange);
    // A smaller number is more urgent here: 2 reads as high, 6 as normal, and idle is written as
    // 10.
    EXPECT_EQ(WinTaskPriorityToValue(QThread::IdlePriority), 10);
    EXPECT_EQ(WinTaskPriorityFromValue(2), QThread::HighPriority);
    EXPECT_EQ(WinTaskPriorityFromValue(6), QThread::NormalPriority);
}

TEST(WinTaskTrigger, SettersIgnoreValuesOutsideTheirRangeOrKind)
{
    TWinTaskTrigger weekly(ttWeekly);
    // Seven days fill the bits 1 to 64, so a usable mask lies in 1..127. Both 0 and 128 leave the
    // field as it was.
    weekly.setDaysOfWeek(0);
    weekly.setDaysOfWeek(128);
    EXPECT_EQ(weekly.DaysOfWeek(), 0);
    weekly.setDaysOfWeek(2);
    EXPECT_EQ(weekly.DaysOfWeek(), 2);
    TWinTaskTrigger monthly(ttMonthly);
    // 4096 is bit 12, one past the twelve months, whose masks end at 4095.
    monthly.setMonthsOfYear(4096);
    EXPECT_EQ(monthly.MonthsOfYear(), 0);
    TWinTaskTrigger daily(ttDaily);
    // The mask 3 is in range, so here it is the daily kind that makes the setter ignore it.
    daily.setDaysOfWeek(3);
    daily.setLogonUserId("radio");
    EXPECT_EQ(daily.DaysOfWeek(), 0);
    EXPECT_EQ(daily.LogonUserId(), "");
    daily.setExecutionTimeLimit(0);
    EXPECT_EQ(daily.ExecutionTimeLimitText(), "");
}

TEST(WinTaskTrigger, DescriptionsFollowTheKind)
{
    const double start = zsys::toDays(QDateTime(QDate(2024, 3, 5), QTime(14, 7)));
    const auto make = [&](TWinTaskTriggerType type) {
        TWinTaskTrigger t(type);
        t.setStartTime(start);
        return t;
    };
    EXPECT_EQ(make(ttDaily).TriggerString(), "At 14:07 every day");
    TWinTaskTrigger every2 = make(ttDaily);
    every2.setDaysInterval(2);
    EXPECT_EQ(every2.TriggerString(), "At 14:07 every 2 days");
    every2.setInterval(3600);
    every2.setDuration(86400);
    EXPECT_EQ(every2.TriggerString(), "At 14:07 every 2 days - After triggered, repeat every hour for a duration of 1 day");
    TWinTaskTrigger weekly = make(ttWeekly);
    // Bit 1 is Sunday and bit 2 is Monday.
    weekly.setDaysOfWeek(1 | 2);
    EXPECT_TRUE(weekly.TriggerString().startsWith("At 14:07 every Sunday, Monday of every week, starting ")) << weekly.TriggerString().toStdString();
    EXPECT_EQ(make(ttIdle).TriggerString(), "When computer is idle");
    EXPECT_TRUE(make(ttBoot).TriggerString().startsWith("At system startup, starting at 14:07 on "));
    EXPECT_TRUE(make(ttLogon).TriggerString().startsWith("At logon of any user, starting at 14:07 on "));
    EXPECT_EQ(make(ttCustom).TriggerString(), "Unknown");
    EXPECT_EQ(make(ttMonthlyDow).TriggerTypeAsString(), "Monthly");
}

TEST(WinTaskDefinition, SavesAndLoadsEveryProperty)
{
    TWinTask task;
    task.Author = "radio";
    task.Description = "Перезапуск | 100% = ok";
    task.Date = zsys::toDays(QDateTime(QDate(2026, 3, 5), QTime(12, 0)));
    task.LogonType = ltToken;
    task.RunIfMissed = true;
    task.WakeToRun = true;
    task.Priority = QThread::HighPriority;
    task.NewAction(taExec)->setExecPath("/opt/Зорвейн/zorvane");
    TWinTaskTrigger* t = task.NewTrigger(ttWeekly);
    t->setDaysOfWeek(5);
    t->setStartTime(task.Date);
    const std::unique_ptr<TWinTask> back = TWinTask::load(task.save());
    // Comparing the two saved texts covers the properties that have no check of their own below.
    EXPECT_EQ(back->save(), task.save());
    EXPECT_EQ(back->Description, task.Description);
    EXPECT_EQ(back->Triggers(0)->DaysOfWeek(), 5);
    EXPECT_EQ(back->Actions(0)->ExecPath(), "/opt/Зорвейн/zorvane");
    // The search takes the file name without its folder and ignores case.
    EXPECT_EQ(back->IndexOfApp("ZORVANE"), 0);
    EXPECT_EQ(back->IndexOfApp("watchdog"), -1);
}

}  // namespace
