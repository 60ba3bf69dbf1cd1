#pragma once

#include <QDate>
#include <QString>
#include <QVector>
#include <array>
#include <limits>

namespace zsys {
class SqliteDb;
}

// The air log (table airlog of the log database) read and reported, without a window.
//
// Rows the main window writes carry no start of their own: the column default stores SQLite's UTC
// text. Rows written by the program hold day numbers (local time). Every reader takes both and
// hands out local day numbers.
//
// Threads: the thread that owns the connection (the main thread for App's).
namespace airlog {

struct Row {
    double start = 0;  // local day number
    qint64 trackId = 0;
    int type = 0;
    QString title;
    qint64 utcMs = 0;  // the moment itself, for a row that holds SQLite's UTC text; 0 otherwise
};

constexpr int kAnyType = std::numeric_limits<int>::min();

// Rows with from <= start <= to (local day numbers), of one type or any, in air order.
QVector<Row> rowsBetween(zsys::SqliteDb& db, double from, double to, int type = kAnyType);
// The rows of a local day, midnight to the next midnight, both included.
QVector<Row> rowsOfDay(zsys::SqliteDb& db, const QDate& day);

// How the list and the report write a start: "dd.MM.yyyy HH:mm:ss", local time.
QString startText(double days);
// The report's name of a track type; empty for a type without one.
QString typeName(int type);

// The report's ticks: songs, jingles, adverts, programmes, special tracks (every other type), personal.
struct TypeFilter {
    enum Tick { Songs, Jingles, Adverts, Programmes, Special, Personal, Count };
    std::array<bool, Count> ticked{true, true, true, true, true, true};
    static const std::array<QString, Count>& captions();
    bool passes(int type) const;
};

// "air_report_" + the day as dd.MM.yyyy with blanks, ":", "." and "/" made "_", + ".xls".
QString reportFileName(const QDate& day);

struct ReportResult {
    bool saved = false;
    int written = 0;   // data rows in the sheet
    int leftOut = 0;   // rows past what a sheet holds
    QString error;     // the library's or the file system's complaint, when not saved
};
// A sheet holds 65535 rows below the titles.
constexpr int kMaxReportRows = 65535;
// Writes the report of rows that pass the filter to path (an existing file is replaced only when
// the new one is complete). Never throws.
ReportResult writeReport(const QString& path, const QVector<Row>& rows, const TypeFilter& filter);

}  // namespace airlog
