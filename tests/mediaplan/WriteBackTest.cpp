/*
 * Writes lists of airings into the schedule database and reads back the rules. writeList works on
 * the given connection and returns its summary at once; writeToEditor and writeListInBackground
 * hand it to a callback, which the tests wait for with waitFor. Together the cases fix how a plan
 * meets rules already stored: a one-time rule at the same minute is replaced, a repeating one
 * stays, and unreadable lines are reported while the rest is saved. A database error, in contrast,
 * undoes the whole write.
 */
#include "schedules/ScheduleFixture.h"

#include "programming/logic/ScheduleXLSparser_logic.h"

#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using namespace mediaplan;

namespace {

class MediaPlanWriteTest : public ScheduleTest {
protected:
    // A heading line and four airings, so the written counts below start from 4.
    const QStringList plan{QStringLiteral("// план.xls"), QStringLiteral("01.11.2026 07:20:00"),
                           QStringLiteral("01.11.2026 09:20:00"), QStringLiteral("02.11.2026 08:20:00"),
                           QStringLiteral("03.11.2026 07:20:00")};
    // Counts the minutes of a schedule that hold more than one rule. Rounding startdatetime * 1440
    // to whole minutes puts starts that differ by a tiny fraction into one group, which comparing
    // the raw doubles would miss.
    int minutesTwice()
    {
        return count(QStringLiteral(
            "select count(*) from (select scheduleId, round(startdatetime*1440) m from sheduler_rulez "
            "group by scheduleId, m having count(*) > 1)"));
    }
};

}  // namespace

TEST_F(MediaPlanWriteTest, TheSamePlanTwiceLeavesOneRulePerAiring)
{
    const int s = addSchedule(QStringLiteral("Ролик"));
    const WriteSummary first = writeList(sdb(), s, plan);
    EXPECT_EQ(first.written, 4);
    EXPECT_EQ(first.message(), QStringLiteral("Успешно выставлено выходов 4."));
    const WriteSummary second = writeList(sdb(), s, plan);
    // The second run replaces instead of skipping: four old rules are removed as duplicates and
    // four new ones written.
    EXPECT_EQ(second.written, 4);
    EXPECT_EQ(second.duplicates, 4);
    EXPECT_EQ(second.message(), QStringLiteral("Успешно выставлено выходов 4. Удалено дубликатов 4"));
    const QVector<StoredRule> r = rules();
    ASSERT_EQ(r.size(), 4);
    EXPECT_EQ(minutesTwice(), 0);
    for (const StoredRule& x : r) {
        EXPECT_EQ(x.scheduleId, s);
        EXPECT_EQ(x.repeatMinutes, 0);
        EXPECT_EQ(x.repeatCount, 0);
        EXPECT_EQ(x.active, 1);
    }
    EXPECT_EQ(r[0].start, zsched::startOfKey(key(7, 20, 1, 11)));
}

TEST_F(MediaPlanWriteTest, ARepeatingRuleAtAPlanMinuteIsKeptWhole)
{
    const int s = addSchedule(QStringLiteral("Ролик"));
    addRule(s, at(7, 20, 1, 11), 1440, 30);  // every day at 07:20 for a month
    // 0.0000001 day is under 9 ms, so the rule still falls on the plan's 09:20 and is replaced,
    // although it is inactive.
    addRule(s, at(9, 20, 1, 11) + 0.0000001, 0, 0, 0);  // an old one-time rule, inactive, a hair off the minute
    addRule(s, at(10, 0, 1, 11));  // not in the plan: stays
    const WriteSummary sum = writeList(sdb(), s, plan);
    // The repeating rule covers the airing at its own start, 1 November 07:20. Its later repeats
    // are not matched, so 3 November 07:20 is written as well. That leaves 1 repeating rule, the
    // one at 10:00 and 3 new ones, 5 in all.
    EXPECT_EQ(sum.written, 3);
    EXPECT_EQ(sum.kept, 1);
    EXPECT_EQ(sum.duplicates, 1);
    EXPECT_EQ(sum.message(), QStringLiteral("Успешно выставлено выходов 3. Удалено дубликатов 1 Уже в расписании 1"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from sheduler_rulez where repeatMinutes=1440 and RepeatCount=30")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from sheduler_rulez")), 5);
    EXPECT_EQ(minutesTwice(), 0);
}

TEST_F(MediaPlanWriteTest, LinesEditedByTheOperator)
{
    const int s = addSchedule(QStringLiteral("Ролик"));
    // A single slash in front is enough to skip a line without an error. The two unreadable lines
    // are named in the message but do not stop the two good ones, and 07:50:40 rounds up to 07:51.
    const WriteSummary sum = writeList(
        sdb(), s,
        {QStringLiteral("/01.11.2026 07:20:00"), QStringLiteral("ерунда"), QStringLiteral("1.11.2026 7:40"),
         QStringLiteral("01.11.2026 07:50:40"), QStringLiteral("32.11.2026 07:20:00")});
    EXPECT_EQ(sum.written, 2);
    EXPECT_EQ(sum.message(), QStringLiteral("Что-то не так. ошибка записи строки ерунда, ошибка записи строки 32.11.2026 07:20:00"));
    const QVector<StoredRule> r = rules();
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0].start, zsched::startOfKey(key(7, 40, 1, 11)));
    EXPECT_EQ(r[1].start, zsched::startOfKey(key(7, 51, 1, 11)));  // whole minutes
}

TEST_F(MediaPlanWriteTest, ATrackWithoutAScheduleGetsOneAndTheEditorShowsTheRules)
{
    const int track = addTrack(QStringLiteral("tracks"), QStringLiteral("Ролик «Сказка»"), {}, 0, 3);
    editor.fillData(track, QStringLiteral("tracks"));
    // Zero stands for no schedule yet, so the write has to create one and tie it to the track.
    ASSERT_EQ(editor.scheduleID, 0);
    std::optional<WriteSummary> sum;
    writeToEditor(editor, plan, nullptr, {}, [&sum](const WriteSummary& r) { sum = r; });
    // The summary comes through the callback, and the ASSERT keeps sum from being read while it is
    // empty.
    ASSERT_TRUE(waitFor([&sum] { return sum.has_value(); }));
    EXPECT_EQ(sum->written, 4);
    const int s = rowSchedule(QStringLiteral("tracks"), track);
    EXPECT_GT(s, 0);
    // The new id must reach both the track's row and the open editor, or the editor would go on
    // with 0.
    EXPECT_EQ(editor.scheduleID, s);
    EXPECT_EQ(editor.startdatetimes.size(), 4);
    EXPECT_EQ(count(QStringLiteral("select count(*) from sheduler_rulez where scheduleId=") + QString::number(s)), 4);
    EXPECT_TRUE(notice.calls.contains(QStringLiteral("refresh:tracks")));
}

namespace {

// An airing every minute from 1 November on.
QStringList everyMinute(int airings)
{
    // Minute i falls on day i / 1440: i = 1500 gives 2 November, 60 * 60 seconds, 01:00.
    QStringList lines{QStringLiteral("// большой план.xls")};
    for (int i = 0; i < airings; ++i)
        lines << lineText(QDate(2026, 11, 1).addDays(i / 1440), (i % 1440) * 60);
    return lines;
}

// Waits on the writing thread until pred holds; the deadline only ends a hung test.
template <typename P>
bool waitOnWorker(P pred)
{
    // Must not be called on the main thread: its loop runs no events, so the timer it waits for
    // would stand still.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHungMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

TEST_F(MediaPlanWriteTest, ABigPlanIsWrittenWhileTheMainThreadGoesOn)
{
    const int s = addSchedule(QStringLiteral("Ролик"));
    // Nearly 14 days of minutes, the last one on 14 November at 21:19.
    const int airings = 20000;
    // The main thread's timer stands for the air and the remote page.
    std::atomic<int> ticks{0};
    QTimer air;
    // With interval 0 the timer fires whenever the event loop gets a turn, so ticks rises only
    // while the main thread is free.
    air.setInterval(0);
    QObject::connect(&air, &QTimer::timeout, [&ticks] { ++ticks; });
    air.start();
    // Half way through, the writer waits until the main thread has run its timer a few more times:
    // a write that held the main thread could never go on from there.
    std::atomic<bool> halfWay{false}, mainWentOn{false};
    std::atomic<bool> onMainThread{false};
    // A plain vector filled from the progress callback; the test reads it after the summary has
    // arrived.
    QVector<int> said;
    std::optional<WriteSummary> sum;
    writeListInBackground(
        sdb().path(), s, everyMinute(airings),
        [&](int done, int total) {
            onMainThread = onMainThread || QThread::currentThread() == qApp->thread();
            said << done;
            // Progress is reported again after the half, and exchange lets just the first such
            // report wait.
            if (done >= total / 2 && !halfWay.exchange(true)) {
                const int from = ticks;
                mainWentOn = waitOnWorker([&] { return ticks >= from + 3; });
            }
        },
        [&sum](const WriteSummary& r) { sum = r; });
    ASSERT_TRUE(waitFor([&sum] { return sum.has_value(); }));
    EXPECT_TRUE(halfWay);
    EXPECT_TRUE(mainWentOn);
    EXPECT_FALSE(onMainThread);
    ASSERT_FALSE(said.isEmpty());
    // The heading line does not count: 20001 lines end at 20000.
    EXPECT_EQ(said.last(), airings);
    EXPECT_TRUE(std::is_sorted(said.begin(), said.end()));
    EXPECT_EQ(sum->written, airings);
    EXPECT_EQ(sum->message(), QStringLiteral("Успешно выставлено выходов %1.").arg(airings));
    EXPECT_EQ(count(QStringLiteral("select count(*) from sheduler_rulez where scheduleId=") + QString::number(s)), airings);
}

TEST_F(MediaPlanWriteTest, AFailureHalfWaySavesNothingAndSaysSo)
{
    const int s = addSchedule(QStringLiteral("Ролик"));
    addRule(s, zsched::startOfKey(key(0, 0, 1, 11)));  // the plan's first minute: replaced, unless all is undone
    // The disk fills up half way through the plan.
    sdb().exec(QStringLiteral("create trigger disk_full before insert on sheduler_rulez "
                              "when (select count(*) from sheduler_rulez) >= 500 "
                              "begin select raise(abort, 'database or disk is full'); end"));
    std::optional<WriteSummary> sum;
    writeListInBackground(sdb().path(), s, everyMinute(1000), {}, [&sum](const WriteSummary& r) { sum = r; });
    ASSERT_TRUE(waitFor([&sum] { return sum.has_value(); }));
    // The old rule at 00:00 is replaced, so airing i is inserted while i rules exist. The insert
    // with 500 present fails: minute 500, 08:20 on 1 November, which the message names along with
    // the database's own text.
    EXPECT_TRUE(sum->nothingSaved);
    EXPECT_EQ(sum->written, 0);
    EXPECT_EQ(sum->message(), QStringLiteral("Ничего не сохранено. ошибка записи строки ") +
                                  lineText(QDate(2026, 11, 1), 500 * 60) + QStringLiteral(": database or disk is full"));
    const QVector<StoredRule> r = rules();
    // The old rule is back, so its removal was undone together with the 500 inserts.
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].start, zsched::startOfKey(key(0, 0, 1, 11)));
}
