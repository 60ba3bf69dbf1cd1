/*
 * Gives the schedule tests a running core, a fixed clock, an editor wired to a recording notice,
 * and helpers that work on the tables directly. SetUp starts the core first, then fixes the clock,
 * then prepares the editor from it. Rules and schedules live in one database and the rows that
 * link to them in another, so the helpers use two connections. Because they bypass the editor, a
 * test can store odd rows and check the editor's writes independently.
 */
#pragma once

#include "support/AppFixture.h"

#include "programme/ScheduleRules.h"
#include "programming/logic/TrackScheduleWindow_logic.h"

#include <QFile>

// Records what the editor tells the main window.
class RecordingNotice : public TScheduleLinkNotice {
public:
    // Calls are kept in order as text, such as "refresh:tracks", so a test can compare the whole
    // list. Nothing empties it between steps except the test itself.
    QStringList calls;
    void refreshTracks(const QString& t) override { calls << QStringLiteral("refresh:") + t; }
    void formatScheduleChanged(const QString& f, int id) override
    {
        calls << QStringLiteral("format:") + f + QLatin1Char('=') + QString::number(id);
    }
};

// The field order must match the column order of the select in rules(), which fills it by
// position.
struct StoredRule {
    int scheduleId;
    double start;
    int repeatMinutes;
    int repeatCount;
    int active;
};

// The core in a temporary program folder; the clock stands at 2026-03-10 10:40 (Europe/Moscow).
class ScheduleTest : public AppFixture {
protected:
    void prepareFolder() override
    {
        // The local file object closes at the end of the function, so the text is flushed to disk
        // by then.
        QFile ini(folder.file(QStringLiteral("zorvane.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[air]\r\nfxEnabled=0\r\n");
    }
    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_FALSE(App->stopMe);
        // The clock must be fixed before leftDay is taken from it, or the grid columns would
        // follow the real date.
        zsys::Clock::setFixed(QDateTime(QDate(2026, 3, 10), QTime(10, 40)));
        editor.setNotice(&notice);
        editor.leftDay = zsys::Clock::nowDays() - 2;
    }

    static double at(int h, int m, int day = 10, int month = 3, int year = 2026)
    {
        return zsys::toDays(QDateTime(QDate(year, month, day), QTime(h, m)));
    }
    // Turns a date and time into the whole-minute number by which rules and cells are compared.
    static qint64 key(int h, int m, int day = 10, int month = 3, int year = 2026)
    {
        return zsched::nearestKey(at(h, m, day, month, year));
    }
    // The grid cell of a minute as the editor shows it (its leftDay puts today in column 2).
    int colOf(int day) const { return day - 10 + 2; }
    // Midnight is row 1, so 11:00 is row 11 * 60 + 0 + 1 = 661.
    static int rowOf(int h, int m) { return h * 60 + m + 1; }

    zsys::SqliteDb& sdb() { return App->FDConnectionSchedule; }

    int addSchedule(const QString& title)
    {
        auto q = sdb().query(QStringLiteral("insert into schedules (title) values (:T)"));
        q.bind(QStringLiteral(":T"), title);
        q.exec();
        return static_cast<int>(sdb().lastInsertRowId());
    }
    // The start is stored exactly as given, without rounding to a minute, which lets tests plant
    // starts with a small drift.
    void addRule(int scheduleId, double start, int repeatMinutes = 0, int repeatCount = 0, int active = 1)
    {
        auto q = sdb().query(QStringLiteral(
            "insert into sheduler_rulez (scheduleId, startdatetime, repeatMinutes, RepeatCount, Active) "
            "values (:S, :T, :M, :C, :A)"));
        q.bind(QStringLiteral(":S"), scheduleId);
        q.bind(QStringLiteral(":T"), start);
        q.bind(QStringLiteral(":M"), repeatMinutes);
        q.bind(QStringLiteral(":C"), repeatCount);
        q.bind(QStringLiteral(":A"), active);
        q.exec();
    }
    // Sorted by id, so last() is the rule inserted most recently.
    QVector<StoredRule> rules()
    {
        QVector<StoredRule> out;
        auto q = sdb().query(QStringLiteral(
            "select scheduleId, startdatetime, repeatMinutes, RepeatCount, Active from sheduler_rulez order by id"));
        while (q.next())
            out.push_back(StoredRule{q.value(0).toInt(), q.value(1).toDouble(), q.value(2).toInt(),
                                     q.value(3).toInt(), q.value(4).toInt()});
        return out;
    }
    int count(const QString& sql) { return sdb().scalar(sql).toInt(); }

    // The table name is joined into the SQL because a name can't be bound as a parameter; the
    // values are bound.
    int addTrack(const QString& table, const QString& title, const QString& format = {}, int scheduleId = 0,
                 int type = 2)
    {
        auto q = App->FDConnectionTracks.query(
            QStringLiteral("insert into ") + table +
            QStringLiteral(" (filename, title, type, format, duration, scheduleId, deviation) "
                           "values (:F, :T, :TYPE, :FORMAT, 100, :S, 0)"));
        q.bind(QStringLiteral(":F"), title + QStringLiteral(".mp3"));
        q.bind(QStringLiteral(":T"), title);
        q.bind(QStringLiteral(":TYPE"), type);
        q.bind(QStringLiteral(":FORMAT"), format);
        q.bind(QStringLiteral(":S"), scheduleId);
        q.exec();
        return static_cast<int>(App->FDConnectionTracks.lastInsertRowId());
    }
    // Gives -1 when the row does not exist, which keeps that apart from 0, a row without a
    // schedule.
    int rowSchedule(const QString& table, int id)
    {
        auto q = App->FDConnectionTracks.query(QStringLiteral("select scheduleId from ") + table +
                                               QStringLiteral(" where id=:ID"));
        q.bind(QStringLiteral(":ID"), id);
        return q.next() ? q.value(0).toInt() : -1;
    }

    // Declared before the editor so that it is destroyed after it, since the editor is given its
    // address.
    RecordingNotice notice;
    TTrackScheduleLogic editor;
};
