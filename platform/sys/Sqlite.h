#pragma once

#include "platform/sys/Trace.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace zsys {

// A database error; what() is sqlite3_errmsg's text unchanged: damage handling decides by it.
class SqlError : public std::runtime_error, public TracedError {
public:
    SqlError(const QString& message, int code) : std::runtime_error(message.toStdString()), code_(code) {}
    QString message() const { return QString::fromUtf8(what()); }
    int code() const { return code_; }

private:
    int code_;
};

class SqliteDb;

// A prepared statement. Parameters are bound, never pasted into SQL text.
class SqlQuery {
public:
    SqlQuery(SqliteDb& db, const QString& sql);
    ~SqlQuery();
    SqlQuery(const SqlQuery&) = delete;
    SqlQuery& operator=(const SqlQuery&) = delete;
    SqlQuery(SqlQuery&& other) noexcept;

    // By position (1-based) or by name (":NAME").
    SqlQuery& bind(int index, const QVariant& value);
    SqlQuery& bind(const QString& name, const QVariant& value);

    // Steps once; true while a row is there.
    bool next();
    // Runs to the end (statements without rows).
    void exec();
    void reset();

    int columnCount() const;
    QString columnName(int i) const;
    int columnIndex(const QString& name) const;  // case-insensitive, -1 when absent
    QVariant value(int i) const;
    QVariant value(const QString& name) const;
    bool isNull(const QString& name) const;
    QString text(const QString& name) const { return value(name).toString(); }
    qint64 integer(const QString& name) const { return value(name).toLongLong(); }
    double real(const QString& name) const { return value(name).toDouble(); }
    // By position, without a QVariant (for reading many rows); NULL reads as 0 or "".
    qint64 integerAt(int i) const;
    double realAt(int i) const;
    QString textAt(int i) const;
    bool isNullAt(int i) const;

private:
    SqliteDb* db_;
    sqlite3_stmt* stmt_ = nullptr;
    bool done_ = false;
    // Column names by position, taken once per run of the statement: rows read field by field
    // by name would otherwise convert every name of the row for each field. A name that occurs
    // twice (a join) answers with its first column only.
    struct ColumnName {
        QString name;
        bool first;
    };
    mutable std::vector<ColumnName> names_;
    mutable int nextColumn_ = 0;  // fields are mostly read in the order of the columns
};

// One connection to one database file.
// - A busy time-out instead of failing at once on a locked file.
// - The normal rollback journal on disk: a crash rolls a half-done transaction back.
// - now() (the program clock as a day number) and hour(x) are there on every connection.
class SqliteDb {
public:
    SqliteDb() = default;
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    // Opens (creating when missing) the file; throws SqlError.
    void open(const QString& path);
    void close();
    bool isOpen() const { return db_ != nullptr; }
    QString path() const { return path_; }

    void exec(const QString& sql);  // one or more statements without parameters
    SqlQuery query(const QString& sql) { return SqlQuery(*this, sql); }
    // The first column of the first row, or def.
    QVariant scalar(const QString& sql, const QVariant& def = {});

    qint64 lastInsertRowId() const;
    int changes() const;
    bool tableExists(const QString& table);
    QString errorMessage() const;

    // A transaction takes the write lock when it starts, not at its first write: two connections
    // that both read and then write would otherwise meet in a lock SQLite refuses at once
    // ("database is locked") without waiting out the busy time-out.
    void begin() { exec(QStringLiteral("BEGIN IMMEDIATE")); }
    void commit() { exec(QStringLiteral("COMMIT")); }
    void rollback();
    // Undoes and closes the innermost savepoint "zrv_nested"; never throws.
    void rollbackSavepoint();
    bool inTransaction() const;

    sqlite3* handle() const { return db_; }
    [[noreturn]] void fail(int rc) const;
    // Throws SqlError(message, code) after the error hook has seen it.
    [[noreturn]] void raise(const QString& message, int code) const;

    // Sees every error of this connection (opening included) before it is thrown; the error goes
    // on to the caller unchanged. Set it before the connection is used from other threads; it is
    // called on the thread that met the error, and what it throws is dropped.
    using ErrorHook = std::function<void(const SqlError&)>;
    void setErrorHook(ErrorHook hook) { hook_ = std::move(hook); }

private:
    sqlite3* db_ = nullptr;
    QString path_;
    ErrorHook hook_;
};

// Runs a block in one transaction; rolls back unless commit() was called. Inside a transaction
// already open on the connection it is a savepoint of it: its rows are kept or dropped with the
// outer one, and a failure drops only its own.
class SqlTransaction {
public:
    explicit SqlTransaction(SqliteDb& db) : db_(db), nested_(db.inTransaction())
    {
        if (nested_)
            db_.exec(QStringLiteral("SAVEPOINT zrv_nested"));
        else
            db_.begin();
    }
    ~SqlTransaction()
    {
        if (done_)
            return;
        if (nested_)
            db_.rollbackSavepoint();
        else
            db_.rollback();
    }
    void commit()
    {
        if (nested_)
            db_.exec(QStringLiteral("RELEASE zrv_nested"));
        else
            db_.commit();
        done_ = true;
    }

private:
    SqliteDb& db_;
    bool nested_;
    bool done_ = false;
};

}  // namespace zsys

namespace zsys {
// A stored date-time as a day number: program rows hold day numbers, column defaults
// (CURRENT_TIMESTAMP, date('now',...)) hold SQLite's UTC text. Both are read; 0 when neither.
double sqlDays(const QVariant& v);
}  // namespace zsys
