#pragma once

#include "platform/sys/Sqlite.h"

#include <QStringView>
#include <QVariantList>
#include <functional>
#include <sqlite3.h>
#include <vector>

namespace zsys {

// Holds a connection's lock over a run of reads: each library call inside takes the lock again
// without waiting, where a serialized connection otherwise locks and unlocks on every column.
// Only reads (steps through SqlRowReader::next) and our own computing belong inside: nothing that
// waits on another thread, and no error hook (it may open a window).
class SqlReadLock {
public:
    explicit SqlReadLock(SqliteDb& db);
    ~SqlReadLock() { release(); }
    SqlReadLock(const SqlReadLock&) = delete;
    SqlReadLock& operator=(const SqlReadLock&) = delete;
    void release();

private:
    sqlite3_mutex* mutex_;
};

// One column of the current row, read without locking again; NULL reads as 0 or "".
class SqlCell {
public:
    // The storage class (SQLite's own codes).
    enum class Kind { Integer = 1, Real = 2, Text = 3, Blob = 4, Null = 5 };

    explicit SqlCell(sqlite3_value* value) : value_(value) {}
    // Inline: a refresh reads twenty of them for each of thousands of rows.
    Kind kind() const { return static_cast<Kind>(sqlite3_value_type(value_)); }
    qint64 integer() const { return static_cast<qint64>(sqlite3_value_int64(value_)); }
    double real() const { return sqlite3_value_double(value_); }
    // UTF-16, as the stations' files keep their text: no conversion. Valid as long as the cell.
    QStringView textView() const
    {
        const auto* t = static_cast<const char16_t*>(sqlite3_value_text16(value_));
        return t ? QStringView(t, sqlite3_value_bytes16(value_) / 2) : QStringView();
    }
    QString text() const { return textView().toString(); }

private:
    sqlite3_value* value_;
};

// The values of one row as SQLite hands them to readRows' callback.
class SqlCells {
public:
    SqlCells(sqlite3_value** values, int count) : values_(values), count_(count) {}
    int size() const { return count_; }
    SqlCell at(int i) const { return SqlCell(values_[i]); }

private:
    sqlite3_value** values_;
    int count_;
};

// Reads a select through one call per row: SQLite hands every row's values to onRow inside the
// step, where reading them column by column costs a library call and a lock per column.
// columns: the select list; rest: "from ... where ... order by ...", its ? bound to binds in order.
// onRow returns a number for the row (>= 0), or -1 to leave it out; it is called in the order
// SQLite computes the rows, which can come before its sorting. Returns the kept rows' numbers in
// the statement's order. An exception out of onRow ends the read and is thrown on.
using SqlRowCallback = std::function<int(const SqlCells& cells)>;
std::vector<int> readRows(SqliteDb& db, const QString& columns, const QString& rest, const QVariantList& binds,
                          const SqlRowCallback& onRow);

// A select read row by row under a SqlReadLock of its connection, for reading many rows fast.
// Parameters are bound, never pasted into SQL text.
class SqlRowReader {
public:
    SqlRowReader(SqliteDb& db, const QString& sql, const QVariantList& binds);
    ~SqlRowReader();
    SqlRowReader(const SqlRowReader&) = delete;
    SqlRowReader& operator=(const SqlRowReader&) = delete;

    int columnCount() const;
    QString columnName(int i) const;
    // Steps once while the caller holds the lock; true while a row is there. On an error the lock
    // is let go before the error goes to the error hook and is thrown.
    bool next(SqlReadLock& held);
    // A column of the current row, valid until the next step.
    SqlCell cellAt(int i) const;

private:
    SqliteDb& db_;
    sqlite3_stmt* stmt_;
    bool done_ = false;
};

}  // namespace zsys
