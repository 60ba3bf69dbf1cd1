#include "schedules/ScheduleFixture.h"

#include "programming/ScheduleXLSparser_logic.h"

using namespace mediaplan;

namespace {

class MediaPlanWriteTest : public ScheduleTest {
protected:
    const QStringList plan{QStringLiteral("// план.xls"), QStringLiteral("01.11.2026 07:20:00"),
                           QStringLiteral("01.11.2026 09:20:00"), QStringLiteral("02.11.2026 08:20:00"),
                           QStringLiteral("03.11.2026 07:20:00")};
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
    addRule(s, at(9, 20, 1, 11) + 0.0000001, 0, 0, 0);  // an old one-time rule, inactive, a hair off the minute
    addRule(s, at(10, 0, 1, 11));  // not in the plan: stays
    const WriteSummary sum = writeList(sdb(), s, plan);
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
    ASSERT_EQ(editor.scheduleID, 0);
    const WriteSummary sum = writeToEditor(editor, plan);
    EXPECT_EQ(sum.written, 4);
    const int s = rowSchedule(QStringLiteral("tracks"), track);
    EXPECT_GT(s, 0);
    EXPECT_EQ(editor.scheduleID, s);
    EXPECT_EQ(editor.startdatetimes.size(), 4);
    EXPECT_EQ(count(QStringLiteral("select count(*) from sheduler_rulez where scheduleId=") + QString::number(s)), 4);
    EXPECT_TRUE(notice.calls.contains(QStringLiteral("refresh:tracks")));
}
