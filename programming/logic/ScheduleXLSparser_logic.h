#pragma once

#include "xls/XLSValue.h"

#include <QDate>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

class QObject;

class TTrackScheduleLogic;
namespace zsys {
class SqliteDb;
}

// A media plan read from the first sheet of an .xls file and turned into airings, without a window.
//
// Positions are counted as the import's table shows them: table column x is sheet column x - 1,
// table row y is sheet row y - 2 (column 0 and rows 0, 1 carry the labels).
//
// Threads: main thread (the reading is quick), except where a function says otherwise.
namespace mediaplan {

// A cell value as the import shows it: text as it is, numbers as decimal text without exponent,
// dates "dd.MM.yyyy", times "HH:mm:ss", both when both. A date on 1899-12-30 or -31 is how the
// readers give a time-only value, so it is shown as the time alone.
QString cellText(const TXLSValue& value);
// A time of day in the system's time format (H:mm or H:mm:ss); false when the text is not one.
bool parseTime(const QString& text, int* secondsOfDay);
// The whole number formed by the leading digits after leading blanks ("1 ноября" gives 1), else 0.
int leadingNumber(const QString& text);
// A list line's date and time ("dd.MM.yyyy HH:mm:ss", also without seconds or time) as a day number.
bool parseLine(const QString& line, double* days);
// How a list line writes a date and time.
QString lineText(const QDate& date, int secondsOfDay);

// The non-empty cells of a sheet, kept sparse: a stray cell far away costs one entry, not a matrix.
class PlanCells {
public:
    int cols = 0;  // largest stored column + 1
    int rows = 0;  // largest stored row + 1
    int unread = 0;  // cells the library could not read (damaged records, formulas)
    // Text at a sheet position; empty where nothing is stored.
    QString at(int col, int row) const;
    void set(int col, int row, const QString& text);
    // The rows of a column that hold text, top to bottom.
    QVector<int> rowsOf(int col) const;
    int count() const;
    void clear();

private:
    struct Entry {
        int row;
        QString text;
    };
    QVector<QVector<Entry>> byCol_;
};

// Why a file the library refused cannot be a plan it reads (": " + reason), or empty: an .xlsx
// (also under another name) or a file with a password.
QString unreadableWhy(const QString& fileName);
// Reads sheet 0 of a workbook file through the spreadsheet library; throws what the library throws.
PlanCells readPlanCells(const QString& fileName);

// What the window does after a position was chosen or a date picked.
enum class Step {
    Hint,          // show the hint, nothing else
    OpenCalendar,  // show the hint and open the calendar a moment later
    Recognised     // the recognition ran: the list and hint are new
};

class ImportLogic {
public:
    // Window-free state, named as the window knows it.
    QString filename;
    PlanCells cells;
    int blocksCol = -1;  // sheet column of the times
    int startCol = -1;   // sheet column of the first day
    int dayRow = -1;     // table row of the day numbers minus 1 (= its sheet row + 1)
    QDate startDate;     // campaign start picked in the calendar; invalid = not picked
    QString hint;
    QStringList list;  // the airing list (sMemo1)
    bool listOpen = false;

    std::function<void(const QString&)> log;  // App.Log when set

    void reset();
    // Loads the sheet; false (and the hint says so) when the file cannot be read or holds no cell.
    bool readXLS(const QString& fileName);
    // Detects the positions as if clicked; the step of the last choice (or the guidance alone).
    Step listing();
    // A click on a fixed cell of the table (or the cell menu's choice).
    Step fixedCellClick(int x, int y);
    Step pickStartDate(const QDate& date);
    // "Распознать": recognition, or the guidance when something is missing.
    Step recognise();
    Step guidance();

    // The table as shown: sizes, texts and labels.
    int tableCols() const { return cells.cols + 1; }
    int tableRows() const { return cells.rows + 2; }
    QString tableText(int x, int y) const;
    // Position labels of the fixed cells; empty on data cells.
    QString labelAt(int x, int y) const;

    // Where the detection found (or the operator chose) the first time row; -1 before.
    int firstTimeRow = -1;

private:
    QString shortName() const;
    void say(const QString& line) const;
};

// Where the list and calendar panels stand over the table, and where each slides in from: the list
// from beyond the window's left edge, the calendar from beyond its right edge. Rectangles are in
// the window's coordinates.
struct PanelPlaces {
    QRect list, listFrom;
    QRect calendar, calendarFrom;
};
// lineAdvance: how wide a list line "00.00.0000 00:00:00" is drawn.
PanelPlaces panelPlaces(const QRect& table, int windowWidth, int lineAdvance, const QSize& calendarSize);

// The result of writing a list into a schedule.
struct WriteSummary {
    int written = 0;
    int duplicates = 0;  // one-time rules at a line's minute, replaced
    int kept = 0;        // lines whose minute holds a repeating rule: that rule stays, the line is not written
    QString errors;      // "ошибка записи строки …", joined by ", "
    bool nothingSaved = false;  // the database refused a line: the whole list was rolled back
    QString message() const;
};
// Lines done of the lines to write; called on the writing thread now and then, and at the end.
using WriteProgress = std::function<void(int done, int total)>;
// Writes the list's lines (not those beginning with "/") as rules at whole minutes of a schedule,
// all in one transaction: a database error keeps none of them. A line that is no date and time is
// named in errors and the others are written.
WriteSummary writeList(zsys::SqliteDb& db, int scheduleId, const QStringList& lines, const WriteProgress& progress = {});
// writeList on a pool thread through a connection of its own to the schedule file, so the main
// thread (the air, the remote page) goes on meanwhile. done runs on the main thread.
void writeListInBackground(const QString& databasePath, int scheduleId, const QStringList& lines, WriteProgress progress,
                           std::function<void(const WriteSummary&)> done);
// The editor's transfer: the row gets a schedule when it has none, the list is written into it off
// the main thread, then the editor reloads and done gets the summary (main thread). Nothing of it
// runs after guard is gone.
void writeToEditor(TTrackScheduleLogic& editor, const QStringList& lines, QObject* guard, WriteProgress progress,
                   std::function<void(const WriteSummary&)> done);

}  // namespace mediaplan
