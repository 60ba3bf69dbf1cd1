/*
 * Checks the ready-made rule sets, first as plain values and then through the database and the
 * editor. The plain tests give presetRules and parsePickerTime fixed inputs. The fixture tests put
 * picker times into the settings, let createScheduleFor or applyTemplate write the rules, and read
 * the rule table back. Settings have to be written before the call that creates the rules, because
 * that call reads them.
 */
#include "ScheduleFixture.h"

#include "programme/ScheduleStore.h"

#include <stdexcept>

namespace {

using zsched::RuleSpec;

// Minutes of the day of the presets' rules on the first day (and the next, for the chequerboard).
QStringList startsOf(const QVector<RuleSpec>& rules, qint64 today)
{
    QStringList out;
    for (const RuleSpec& r : rules) {
        // Subtracting today leaves an offset in days: a rule at 08:19 tomorrow becomes "1+08:19",
        // so the expected lists do not depend on the date chosen.
        const qint64 day = zsched::dayOfKey(r.startKey) - today;
        const int m = zsched::minuteOfKey(r.startKey);
        out << QStringLiteral("%1+%2:%3").arg(day).arg(m / 60, 2, 10, QLatin1Char('0')).arg(m % 60, 2, 10, QLatin1Char('0'));
    }
    return out;
}

TEST(SchedulePresets, RulesOfEachPreset)
{
    const qint64 today = 46091;
    const zsched::AdvertWindows defaults;
    const zsched::AdvertWindows late{5, 50, 21, 23};
    const zsched::AdvertWindows reversed{19, 35, 20, 19};
    // Both hours are inclusive: 7 to 20 is 14 hours, and two minutes in each give the 28 rules of
    // "РЕК". The chequerboard spreads alternate hours over two days, so 21 to 23 gives 21:05 and
    // 23:05 today, 22:05 tomorrow, and an hour 24 that carries over to 2+00:05. A first hour after
    // the last gives no rules.
    const struct {
        const char* preset;
        zsched::AdvertWindows w;
        int count;
        int every;
        QStringList first;  // the first starts
        QString last;
    } cases[] = {
        {"ЧАС", defaults, 1, 60, {"0+00:00"}, "0+00:00"},
        {"РЕК", defaults, 28, 1440, {"0+07:19", "0+07:35", "0+08:19"}, "0+20:35"},
        {"каждый час 1 блок", defaults, 14, 1440, {"0+07:19", "0+08:19"}, "0+20:19"},
        {"шахматка", defaults, 14, 2880, {"0+07:19", "0+09:19"}, "1+20:19"},
        {"шахматка", late, 4, 2880, {"0+21:05", "0+23:05", "1+22:05"}, "2+00:05"},  // one hour past the last one
        {"РЕК", reversed, 0, 0, {}, ""},
        {"каждый час 1 блок", reversed, 0, 0, {}, ""},
        {"неизвестный", defaults, 0, 0, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        const QVector<RuleSpec> rules = zsched::presetRules(QString::fromUtf8(c.preset), today, c.w);
        ASSERT_EQ(rules.size(), c.count);
        // last() must not be called on an empty list, so the presets without rules stop here.
        if (rules.isEmpty())
            continue;
        const QStringList starts = startsOf(rules, today);
        EXPECT_EQ(starts.mid(0, c.first.size()), c.first);
        EXPECT_EQ(starts.last(), c.last);
        for (const RuleSpec& r : rules) {
            EXPECT_EQ(r.repeatMinutes, c.every);
            EXPECT_EQ(r.repeatCount, 9999);
            EXPECT_EQ(r.active, 1);
        }
    }
}

TEST(SchedulePresets, PickerTimes)
{
    // Seconds and a leading date do not affect the result: 07:00:59 is still minute 420.
    const struct {
        const char* text;
        bool ok;
        int minuteOfDay;
    } cases[] = {{"0:19", true, 19},          {"00:35:00", true, 35},  {"20:00", true, 1200},
                 {"07:00:59", true, 420},     {"30.12.1899 00:19:00", true, 19},
                 {"", false, 0},              {"abc", false, 0},      {"25:00", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QTime t;
        ASSERT_EQ(zsched::parsePickerTime(QString::fromUtf8(c.text), &t), c.ok);
        if (c.ok)
            EXPECT_EQ(t.hour() * 60 + t.minute(), c.minuteOfDay);
    }
}

TEST_F(ScheduleTest, PresetsReadTheAdvertWindowsAndWriteToday)
{
    // Pickers 3 and 4 hold the first and last hour, picker 1 the first minute. Picker 2 is not
    // set, so the second minute stays at its default of 35, and two hours by two minutes make 4
    // rules.
    App->Ini->writeString(QStringLiteral("scheduler"), QStringLiteral("TimePicker1.Time"), QStringLiteral("00:10:00"));
    App->Ini->writeString(QStringLiteral("scheduler"), QStringLiteral("TimePicker3.Time"), QStringLiteral("09:00:00"));
    App->Ini->writeString(QStringLiteral("scheduler"), QStringLiteral("TimePicker4.Time"), QStringLiteral("10:00:00"));
    const int schedule = addSchedule(QStringLiteral("s"));
    EXPECT_EQ(zsched::createScheduleFor(QStringLiteral("РЕК"), schedule), 4);
    QVector<qint64> keys;
    for (const StoredRule& r : rules()) {
        qint64 k = 0;
        ASSERT_TRUE(zsched::keyOfStart(r.start, &k));
        keys << k;
        EXPECT_EQ(r.scheduleId, schedule);
    }
    EXPECT_EQ(keys, (QVector<qint64>{key(9, 10), key(9, 35), key(10, 10), key(10, 35)}));
}

TEST_F(ScheduleTest, PresetWithABadPickerValueWritesNothing)
{
    App->Ini->writeString(QStringLiteral("scheduler"), QStringLiteral("TimePicker2.Time"), QStringLiteral("полдень"));
    // The schedule row itself comes from the argument, before the throw, so the rule table is what
    // shows that nothing was half written.
    EXPECT_THROW(zsched::createScheduleFor(QStringLiteral("РЕК"), addSchedule(QStringLiteral("s"))), std::runtime_error);
    EXPECT_TRUE(rules().isEmpty());
}

TEST_F(ScheduleTest, TemplateReplacesOrAddsBeside)
{
    for (bool replace : {true, false}) {
        SCOPED_TRACE(replace);
        // rules() reads the whole table, so rules left from the first pass would spoil the count
        // of the second.
        sdb().exec(QStringLiteral("delete from sheduler_rulez"));
        const int schedule = addSchedule(QStringLiteral("s"));
        addRule(schedule, at(10, 0), 60, 3);
        editor.fillData(addTrack(QStringLiteral("tracks"), QStringLiteral("t"), {}, schedule), QStringLiteral("tracks"));
        editor.applyTemplate(QStringLiteral("каждый час 1 блок"), replace);
        EXPECT_EQ(rules().size(), replace ? 14 : 15);
        // A repeat count of 3 means the first airing plus three repeats, so the old rule adds 4 to
        // the 14 new ones: 18. Each endless rule counts once here and again under "Вечных".
        EXPECT_EQ(editor.totalsCaption, replace ? QStringLiteral("Выходов 14 + Вечных 14")
                                                : QStringLiteral("Выходов 18 + Вечных 14"));
        // The old rule airs from 10:00 to 13:00 on its first day and then ends, so both passes
        // find just the 14 daily rules here.
        EXPECT_EQ(editor.getActiveByCol(colOf(200)), 14);  // still there half a year on
    }
    EXPECT_TRUE(logText().contains(QStringLiteral("TrackScheduleWindowForm.N1Click: scheduleId=")));
}

TEST_F(ScheduleTest, TemplateOnARowWithoutScheduleLinksIt)
{
    const int row = addTrack(QStringLiteral("playlist"), QStringLiteral("t"));
    editor.fillData(row, QStringLiteral("playlist"));
    editor.applyTemplate(QStringLiteral("ЧАС"), true);
    ASSERT_GT(editor.scheduleID, 0);
    EXPECT_EQ(rowSchedule(QStringLiteral("playlist"), row), editor.scheduleID);
    EXPECT_EQ(notice.calls, QStringList{QStringLiteral("refresh:playlist")});
    EXPECT_EQ(editor.totalsCaption, QStringLiteral("Выходов 1 + Вечных 1"));
    // The cell of the rule's own start reports kRepeating, while 17:00, its 17th hourly repeat,
    // reports kRepeat.
    EXPECT_EQ(editor.getActiveByCell(colOf(10), rowOf(0, 0)), zsched::kRepeating);
    EXPECT_EQ(editor.getActiveByCell(colOf(10), rowOf(17, 0)), zsched::kRepeat);
}

}  // namespace
