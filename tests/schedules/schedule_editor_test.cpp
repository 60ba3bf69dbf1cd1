/*
 * Runs the editor against real tables and checks both what it shows and what it stored. Either
 * fillData opens a row of a track table or openOrCreateSchedule4format opens a tag; after that,
 * cells and rules are toggled, moved or cleared. A toggle needs a refressh before the lists,
 * captions and cell states are read again. A row keeps its schedule id in its own column and a tag
 * keeps it in the settings, while the rules hang on the schedule and outlive either link.
 */
#include "ScheduleFixture.h"

namespace {

// Opening a row without a schedule creates none. The first toggle that really writes a rule
// creates the schedule, stores its id in the row and leads to one notice.
TEST_F(ScheduleTest, RowGetsItsScheduleOnTheFirstWriteAndTheMainWindowHearsOfIt)
{
    // Both tables behave alike except for the title, which gets a prefix for a playlist row.
    const struct {
        const char* table;
        const char* title;
    } cases[] = {{"tracks", "Реклама"}, {"playlist", "ЭФИРНЫЙ ТРЕК: Реклама"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        // Both cases share one fixture, so calls left from the first would spoil the counts of the
        // second.
        notice.calls.clear();
        const QString table = QString::fromLatin1(c.table);
        const int row = addTrack(table, QStringLiteral("Реклама"));
        editor.fillData(row, table);
        EXPECT_EQ(editor.title, QString::fromUtf8(c.title));
        EXPECT_EQ(editor.scheduleID, 0);
        EXPECT_EQ(editor.totalsCaption, QStringLiteral("Здесь будут выходы"));

        // Clearing an empty minute of a row without a schedule writes nothing at all.
        const int schedulesBefore = count(QStringLiteral("select count(*) from schedules"));
        editor.toggleCell(colOf(10), rowOf(11, 0), TTrackScheduleLogic::kClear);
        editor.refressh(false);
        EXPECT_EQ(count(QStringLiteral("select count(*) from schedules")), schedulesBefore);
        EXPECT_TRUE(notice.calls.isEmpty());

        editor.toggleCell(colOf(10), rowOf(11, 0), TTrackScheduleLogic::kFlip);
        editor.refressh(false);
        // Stops here on failure, since the queries below look up this id.
        ASSERT_GT(editor.scheduleID, 0);
        // The id must be in the row itself, not only in the editor, or the next opening would see
        // no schedule.
        EXPECT_EQ(rowSchedule(table, row), editor.scheduleID);
        auto q = sdb().query(QStringLiteral("select title from schedules where id=:ID"));
        q.bind(QStringLiteral(":ID"), editor.scheduleID);
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), QString::fromUtf8(c.title));
        EXPECT_EQ(editor.caption, QString::fromUtf8(c.title) + QStringLiteral(", сохранено"));
        // The notice comes although refressh was called with false, because the row has just
        // received its link.
        EXPECT_EQ(notice.calls, QStringList{QStringLiteral("refresh:") + table});

        // Later writes keep the link: no further notice unless asked for.
        editor.toggleCell(colOf(10), rowOf(12, 0), TTrackScheduleLogic::kFlip);
        editor.refressh(false);
        EXPECT_EQ(notice.calls.size(), 1);
        // Passing true asks for the notice even though the link has not changed.
        editor.refressh(true);
        EXPECT_EQ(notice.calls.size(), 2);

        // "Удалить всё" -> All: the row lets go, the schedule and its rules stay.
        const int schedule = editor.scheduleID;
        editor.unlinkSchedule();
        EXPECT_EQ(editor.scheduleID, 0);
        EXPECT_EQ(rowSchedule(table, row), 0);
        EXPECT_EQ(notice.calls.last(), QStringLiteral("refresh:") + table);
        // The two rules are the flips at 11:00 and 12:00.
        EXPECT_EQ(count(QStringLiteral("select count(*) from sheduler_rulez where scheduleId=%1").arg(schedule)), 2);
        // The editor's own list is emptied although the rows are still in the table.
        EXPECT_TRUE(editor.startdatetimes.isEmpty());
    }
}

// Flip, set and clear on one minute, one step after another.
TEST_F(ScheduleTest, ToggleSteps)
{
    const int schedule = addSchedule(QStringLiteral("s"));
    // The row is linked beforehand, so the steps work on a known schedule and create no other.
    const int row = addTrack(QStringLiteral("tracks"), QStringLiteral("t"), {}, schedule);
    editor.fillData(row, QStringLiteral("tracks"));
    // Each step starts from the result of the one before, so their order matters. A flip turns
    // Active over, set and clear may be repeated without effect, and clear switches the rule off
    // without deleting it.
    const struct {
        int casse;
        int rows;    // rule rows after the step
        int active;  // Active of the rule (when there is one)
        int state;   // the cell's state after a reload
    } steps[] = {
        {TTrackScheduleLogic::kFlip, 1, 1, zsched::kOnce},
        {TTrackScheduleLogic::kFlip, 1, 0, zsched::kInactive},  // twice: nothing airs, the row stays
        {TTrackScheduleLogic::kSet, 1, 1, zsched::kOnce},
        {TTrackScheduleLogic::kSet, 1, 1, zsched::kOnce},
        {TTrackScheduleLogic::kClear, 1, 0, zsched::kInactive},
        {TTrackScheduleLogic::kClear, 1, 0, zsched::kInactive},
    };
    int i = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(i++);
        editor.toggleCell(colOf(10), rowOf(11, 0), s.casse);
        editor.refressh(false);
        const auto stored = rules();
        // Stops on a wrong count, because the first element is read right after.
        ASSERT_EQ(stored.size(), s.rows);
        EXPECT_EQ(stored[0].active, s.active);
        EXPECT_EQ(stored[0].start, zsched::startOfKey(key(11, 0)));
        // This is the state of the cell, not the Active column: an active rule without repeats
        // gives kOnce.
        EXPECT_EQ(editor.getActiveByCell(colOf(10), rowOf(11, 0)), s.state);
    }
    // Clearing an empty minute writes nothing.
    editor.toggleCell(colOf(10), rowOf(12, 0), TTrackScheduleLogic::kClear);
    // The one row left is the rule of 11:00 from the steps above.
    EXPECT_EQ(rules().size(), 1);
}

// A start written along another path (a date-time sum with drift) is the same minute.
TEST_F(ScheduleTest, ToggleFindsTheRuleOfTheMinuteWhateverPathWroteIt)
{
    const int schedule = addSchedule(QStringLiteral("s"));
    // 1e-10 of a day is about 9 microseconds, enough to make the doubles differ, so a search by
    // equal start would miss the rule.
    addRule(schedule, std::floor(at(0, 0)) + 11.0 / 24 + 1e-10, 60, 3);
    editor.fillData(addTrack(QStringLiteral("tracks"), QStringLiteral("t"), {}, schedule), QStringLiteral("tracks"));
    EXPECT_EQ(editor.getActiveByCell(colOf(10), rowOf(11, 0)), zsched::kRepeating);
    // The time in the last argument names the minute here, and the column and row are just zeros.
    editor.toggleCell(0, 0, TTrackScheduleLogic::kFlip, at(11, 0));
    editor.refressh(false);
    const auto stored = rules();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].active, 0);
    EXPECT_EQ(stored[0].start, zsched::startOfKey(key(11, 0)));  // written back as the whole minute
    // A flip changes Active and tidies the start but leaves the repeats alone.
    EXPECT_EQ(stored[0].repeatCount, 3);
}

TEST_F(ScheduleTest, RuleListLinesTotalsAndTicks)
{
    const int schedule = addSchedule(QStringLiteral("s"));
    // Stored as 12:00, 10:00, 09:00, so the ascending list below shows that the editor sorts by
    // start and not by insertion.
    addRule(schedule, at(12, 0), 0, 0, 0);
    addRule(schedule, at(10, 0), 60, 3);
    addRule(schedule, at(9, 0), 60, 9999);
    // A rule of another schedule at the same minute, which must not show up in the list or the
    // totals.
    addRule(addSchedule(QStringLiteral("other")), at(10, 0), 60, 3);
    editor.fillData(addTrack(QStringLiteral("tracks"), QStringLiteral("t"), {}, schedule), QStringLiteral("tracks"));
    EXPECT_EQ(editor.ruleLines, (QStringList{QStringLiteral("10.03.2026 09:00:00 с 9999 повторами"),
                                             QStringLiteral("10.03.2026 10:00:00 с 3 повторами"),
                                             QStringLiteral("10.03.2026 12:00:00")}));
    EXPECT_EQ(editor.ruleChecked, (QVector<bool>{true, true, false}));
    // The 10:00 rule gives 1 + 3 = 4 and the endless one gives 1 more, which makes 5. The inactive
    // 12:00 rule adds nothing.
    EXPECT_EQ(editor.totalsCaption, QStringLiteral("Выходов 5 + Вечных 1"));
    // Airings are counted per rule, so the hours 10:00 to 13:00, where both rules air, count twice
    // and the sum is 19.
    EXPECT_EQ(editor.getActiveByCol(colOf(10)), 1 + 4 + 14);  // 09:00 + 10..13:00 + the endless hours 10..23

    // The numbers are positions in the list as last loaded: 2 is 12:00 and 0 is 09:00. No reload
    // comes between the two calls.
    editor.toggleRule(2);
    editor.toggleRule(0);
    editor.refressh(false);
    EXPECT_EQ(editor.ruleChecked, (QVector<bool>{false, true, true}));
    // Still 5, but made up differently: 4 from 10:00 and 1 from 12:00, with the endless rule now
    // off.
    EXPECT_EQ(editor.totalsCaption, QStringLiteral("Выходов 5"));
}

// An inactive rule at the target gives way to the moved or copied one, while an active rule there
// stops the action and leaves both as they were.
TEST_F(ScheduleTest, MoveAndCopy)
{
    const QString taken = QStringLiteral("Ошибка. На 10.03.2026 11:00:00 уже назначен другой выход");
    // The source has 3 repeats and a rule at the target has 0, so the number beside 11:00 tells
    // which of the two is there. A move leaves only that minute, and a copy keeps 10:00 as well.
    const struct {
        const char* name;
        int targetActive;  // -1: no rule at the target
        bool copy;
        const char* message;
        QVector<std::pair<qint64, int>> expected;  // (minute, RepeatCount) of the schedule's rules
    } cases[] = {
        {"move to an empty minute", -1, false, "", {{key(11, 0), 3}}},
        {"copy to an empty minute", -1, true, "", {{key(10, 0), 3}, {key(11, 0), 3}}},
        {"move onto an inactive rule", 0, false, "", {{key(11, 0), 3}}},
        {"copy onto an inactive rule", 0, true, "", {{key(10, 0), 3}, {key(11, 0), 3}}},
        {"move onto an active rule", 1, false, "taken", {{key(10, 0), 3}, {key(11, 0), 0}}},
        {"copy onto an active rule", 1, true, "taken", {{key(10, 0), 3}, {key(11, 0), 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The database lasts through the whole loop, so rules of the previous case have to go
        // first.
        sdb().exec(QStringLiteral("delete from sheduler_rulez"));
        const int schedule = addSchedule(QStringLiteral("s"));
        const int other = addSchedule(QStringLiteral("other"));
        addRule(schedule, at(10, 0), 60, 3);
        addRule(other, at(10, 0), 0, 0);  // another schedule's rule at the same minute stays put
        if (c.targetActive >= 0)
            addRule(schedule, at(11, 0), 0, 0, c.targetActive);
        editor.fillData(addTrack(QStringLiteral("tracks"), QStringLiteral("t"), {}, schedule), QStringLiteral("tracks"));

        const QString message = editor.moveCell(colOf(10), rowOf(10, 0), colOf(10), rowOf(11, 0), c.copy);
        // Wrapped in std::string because comparing two char pointers would compare addresses, not
        // letters.
        EXPECT_EQ(message, std::string(c.message) == "taken" ? taken : QString());
        QVector<std::pair<qint64, int>> got;
        // Sorted by start, since the expected pairs are listed in that order and the vectors are
        // compared element by element.
        auto q = sdb().query(QStringLiteral(
            "select startdatetime, RepeatCount from sheduler_rulez where scheduleId=:S order by startdatetime"));
        q.bind(QStringLiteral(":S"), schedule);
        while (q.next()) {
            qint64 k = 0;
            // Also proves that the written start lies on a whole minute.
            ASSERT_TRUE(zsched::keyOfStart(q.value(0).toDouble(), &k));
            got.push_back({k, q.value(1).toInt()});
        }
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(count(QStringLiteral("select count(*) from sheduler_rulez where scheduleId=%1").arg(other)), 1);
        // The start is checked as well as the count, because a move that ignored the schedule
        // would keep the count at 1.
        EXPECT_EQ(sdb().scalar(QStringLiteral("select startdatetime from sheduler_rulez where scheduleId=%1").arg(other))
                      .toDouble(),
                  at(10, 0));
    }
}

TEST_F(ScheduleTest, ClearKeepsTheScheduleAndTheLink)
{
    const int schedule = addSchedule(QStringLiteral("s"));
    addRule(schedule, at(10, 0), 60, 3);
    addRule(schedule, at(12, 0));
    addRule(addSchedule(QStringLiteral("other")), at(10, 0));
    const int row = addTrack(QStringLiteral("tracks"), QStringLiteral("t"), {}, schedule);
    editor.fillData(row, QStringLiteral("tracks"));
    // Unlike kClear on a cell, which leaves an inactive row behind, this deletes the rows of the
    // schedule.
    editor.clearRules();
    EXPECT_EQ(count(QStringLiteral("select count(*) from sheduler_rulez where scheduleId=%1").arg(schedule)), 0);
    // The rule left over belongs to the other schedule.
    EXPECT_EQ(count(QStringLiteral("select count(*) from sheduler_rulez")), 1);
    EXPECT_EQ(rowSchedule(QStringLiteral("tracks"), row), schedule);
    EXPECT_EQ(editor.scheduleID, schedule);
    // The caption is up to date without a refressh call.
    EXPECT_EQ(editor.totalsCaption, QStringLiteral("Здесь будут выходы"));
    // The row keeps its link, so the main window has nothing to reload.
    EXPECT_TRUE(notice.calls.isEmpty());
}

TEST_F(ScheduleTest, TagScheduleOpenedTwiceIsOneSchedule)
{
    // The first opening inserts a schedule and records its id in the settings under "format" plus
    // the tag. Later openings find it there.
    editor.openOrCreateSchedule4format(QStringLiteral("РЕК"));
    const int first = editor.scheduleID;
    ASSERT_GT(first, 0);
    EXPECT_EQ(editor.title, QStringLiteral("Формат РЕК"));
    // An id of -1 with an empty table name marks that no track row stands behind the schedule.
    EXPECT_EQ(editor.ID, -1);
    EXPECT_TRUE(editor.tablename.isEmpty());
    EXPECT_EQ(App->Ini->readInteger(QStringLiteral("schedule"), QStringLiteral("formatРЕК"), 0), first);
    EXPECT_EQ(sdb().scalar(QStringLiteral("select title from schedules where id=%1").arg(first)).toString(),
              QStringLiteral("Формат РЕК"));

    // A row opened in between does not disturb the tag's schedule.
    editor.fillData(addTrack(QStringLiteral("tracks"), QStringLiteral("t")), QStringLiteral("tracks"));
    editor.openOrCreateSchedule4format(QStringLiteral("РЕК"));
    EXPECT_EQ(editor.scheduleID, first);
    // Still one: neither the second opening nor the unlinked row in between added a schedule.
    EXPECT_EQ(count(QStringLiteral("select count(*) from schedules")), 1);
    EXPECT_TRUE(logText().contains(QStringLiteral("openOrCreateSchedule: scheduleId:=") + QString::number(first)));

    // Rules written for the tag belong to its schedule; no row is touched.
    editor.toggleCell(colOf(10), rowOf(11, 19), TTrackScheduleLogic::kFlip);
    editor.refressh(false);
    EXPECT_EQ(editor.totalsCaption, QStringLiteral("Выходов 1"));
    // The tag was linked when it was opened, so the first rule changes no link and no notice
    // follows.
    EXPECT_TRUE(notice.calls.isEmpty());

    // All on a tag: its settings key goes; the schedule stays; the next opening starts afresh.
    editor.unlinkSchedule();
    // The key is removed, not set to 0.
    EXPECT_FALSE(App->Ini->valueExists(QStringLiteral("schedule"), QStringLiteral("formatРЕК")));
    // The notice names the tag with id 0 and replaces the refresh call that a row would cause.
    EXPECT_EQ(notice.calls, QStringList{QStringLiteral("format:РЕК=0")});
    EXPECT_EQ(count(QStringLiteral("select count(*) from sheduler_rulez where scheduleId=%1").arg(first)), 1);
    editor.openOrCreateSchedule4format(QStringLiteral("РЕК"));
    // The old schedule still holds its id, so a freshly inserted one gets a higher number.
    EXPECT_GT(editor.scheduleID, first);
}

// The tag becomes part of a key name in an ini file, where an equals sign, brackets or a line
// break would change how the line is read. Empty and blank tags are refused too.
TEST_F(ScheduleTest, TagThatCannotBeAKeyIsRefused)
{
    for (const char* tag : {"", " ", "a=b", "[x]", "a\nb"}) {
        SCOPED_TRACE(tag);
        EXPECT_FALSE(editor.openOrCreateSchedule4format(QString::fromUtf8(tag)));
    }
    // The refusal comes before the insert, so no schedule is left without a key pointing to it.
    EXPECT_EQ(count(QStringLiteral("select count(*) from schedules")), 0);
    EXPECT_TRUE(App->Ini->readSection(QStringLiteral("schedule")).isEmpty());
}

}  // namespace
