#pragma once

#include "programme/ScheduleRules.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

// Who hears that a schedule link appeared or went. The main window hooks in here; the defaults do
// nothing so the editor also works without it. Called on the main thread.
class TScheduleLinkNotice {
public:
    virtual ~TScheduleLinkNotice() = default;
    // A track or playlist row's link changed, or the caller asked for a list refresh.
    virtual void refreshTracks(const QString& tablename) { (void)tablename; }
    // A format tag's link ([schedule] format<TAG>) changed; scheduleId 0 when it went.
    virtual void formatScheduleChanged(const QString& format, int scheduleId) { (void)format, (void)scheduleId; }
};

// The schedule editor without its window: the schedule shown, its rules, the cell states and
// every write. Each write is committed at once; the generator sees it at its next run.
// The window (grid, list, menus, dialogs) keeps the user's answers and calls in here.
//
// Threads: main thread only (it borrows App's schedule and tracks connections).
class TTrackScheduleLogic {
public:
    explicit TTrackScheduleLogic(TScheduleLinkNotice* notice = nullptr);
    void setNotice(TScheduleLinkNotice* notice);

    // Loads the schedule of a row ("tracks" or "playlist"); with ID -1 and no table it reloads the
    // format tag's schedule already chosen by openOrCreateSchedule4format.
    void fillData(int ID, const QString& tablename);
    // Finds or creates the schedule of a format tag and loads it. False for a tag that cannot be a
    // settings key (empty, or with "=", "[", "]" or a line break): nothing changes then.
    bool openOrCreateSchedule4format(const QString& format);
    // Gives the row a schedule of its own when it has none.
    void checkOrCreateSchedule4track();
    // Re-reads the rules, the list lines and the totals.
    void updateStartdatetimes();

    // Grid: day columns from 1, minute rows 1..1440.
    qint64 cellKey(int ACol, int ARow) const;
    double cellTime(int ACol, int ARow) const { return zsched::startOfKey(cellKey(ACol, ARow)); }
    qint64 dayOfCol(int ACol) const;
    int getActiveByCell(int ACol, int ARow) const;
    int getActiveByCol(int ACol) const;

    enum Casse { kClear = -1, kFlip = 0, kSet = 1 };
    // Sets, clears or flips the rule at the cell's minute (or at newStartdatetime when not 0).
    void toggleCell(int ACol, int ARow, int casse, double newStartdatetime = 0);
    void toggleAt(qint64 key, int casse);
    // A tick of list line i: flips that rule, whatever its start.
    void toggleRule(int index);
    // Moves (or copies) the rules at one cell's minute to another's. Returns the message to show
    // when the target holds an active rule, empty when done.
    QString moveCell(int colFrom, int rowFrom, int colTo, int rowTo, bool doCopy);
    QString moveAt(qint64 fromKey, qint64 toKey, bool doCopy);

    // "Удалить всё": Yes deletes the rules, All unlinks the schedule (the row's column, or the
    // tag's settings key); both keep the schedule row and refresh.
    void clearRules();
    void unlinkSchedule();
    // Templates: replaceOld is the answer to "Заменить, удалив старое?" (asked while a schedule exists).
    void applyTemplate(const QString& preset, bool replaceOld);

    // After a change: reload, caption, and the notice when the link appeared or went.
    void refressh(bool withPlaylist);

    // The state of the editor (names as the window uses them).
    int ID = -1;
    QString tablename;
    QString format;
    QString title;
    QString caption;
    int scheduleID = 0;
    int originalScheduleId = 0;
    QVector<TRuleEntry> startdatetimes;
    zsched::CellIndex cells;  // built with startdatetimes, read by the painter
    double leftDay = 0;

    // The rule list: line i and startdatetimes[i] are the same rule.
    QStringList ruleLines;
    QVector<bool> ruleChecked;
    zsched::Totals totals;
    QString totalsCaption;

    static const QString kMenuTemplates[4][2];  // menu item, preset name

private:
    void deleteRules();
    mutable QHash<qint64, int> dayAirings_;  // getActiveByCol's answers until the rules are read again
    void notice(bool linkChanged, bool withPlaylist);

    TScheduleLinkNotice* notice_;
};
