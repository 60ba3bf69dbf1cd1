#include "platform/sys/SqlRowReader.h"

#include "platform/sys/SqlStatement.h"

#include <sqlite3.h>

#include <exception>

namespace zsys {

// The connection's own (recursive) lock; none on a connection opened without one.
SqlReadLock::SqlReadLock(SqliteDb& db) : mutex_(db.handle() ? sqlite3_db_mutex(db.handle()) : nullptr)
{
    sqlite3_mutex_enter(mutex_);
}

void SqlReadLock::release()
{
    sqlite3_mutex_leave(mutex_);
    mutex_ = nullptr;
}

static_assert(int(SqlCell::Kind::Integer) == SQLITE_INTEGER && int(SqlCell::Kind::Real) == SQLITE_FLOAT &&
              int(SqlCell::Kind::Text) == SQLITE_TEXT && int(SqlCell::Kind::Blob) == SQLITE_BLOB &&
              int(SqlCell::Kind::Null) == SQLITE_NULL);

namespace {

// A failed step under a held lock: the lock goes before the error reaches the error hook (which may
// wait on another thread); an exception carried out of a row callback is thrown instead.
[[noreturn]] void failStep(SqliteDb& db, SqlReadLock& held, int rc, const std::exception_ptr& carried = {})
{
    const QString message = QString::fromUtf8(sqlite3_errmsg(db.handle()));
    held.release();
    if (carried)
        std::rethrow_exception(carried);
    db.raise(message, rc);
}

// Only a pointer bound by readRows under this type reaches the function: SQL text cannot make one.
constexpr const char* kRowSinkType = "zrv-row-sink";
constexpr const char* kRowSinkParameter = ":zrv_row_sink";

struct RowSink {
    const SqlRowCallback* onRow;
    std::exception_ptr failure;
};

// zrv_rows(sink, column, ...): runs inside the step with the connection locked; hands the row on
// and answers the callback's number for it (NULL for a row left out).
void rowFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    auto* sink = argc > 0 ? static_cast<RowSink*>(sqlite3_value_pointer(argv[0], kRowSinkType)) : nullptr;
    if (!sink || sink->failure) {
        sqlite3_result_null(ctx);
        return;
    }
    try {
        const int number = (*sink->onRow)(SqlCells(argv + 1, argc - 1));
        if (number >= 0)
            sqlite3_result_int(ctx, number);
        else
            sqlite3_result_null(ctx);
    } catch (...) {
        sink->failure = std::current_exception();
        sqlite3_result_error(ctx, "row reader failed", -1);
    }
}

struct Finalize {
    sqlite3_stmt* stmt;
    ~Finalize() { sqlite3_finalize(stmt); }
};

}  // namespace

void registerRowFunction(sqlite3* db)
{
    // Direct only: no trigger or view can call it.
    sqlite3_create_function_v2(db, "zrv_rows", -1, SQLITE_UTF16 | SQLITE_DIRECTONLY, nullptr, rowFunction, nullptr,
                               nullptr, nullptr);
}

std::vector<int> readRows(SqliteDb& db, const QString& columns, const QString& rest, const QVariantList& binds,
                          const SqlRowCallback& onRow)
{
    RowSink sink{&onRow, {}};
    const Finalize stmt{prepareStatement(
        db, QStringLiteral("select zrv_rows(") + QLatin1String(kRowSinkParameter) + QLatin1Char(',') + columns +
                QStringLiteral(") ") + rest)};
    const int sinkIndex = sqlite3_bind_parameter_index(stmt.stmt, kRowSinkParameter);
    int rc = sqlite3_bind_pointer(stmt.stmt, sinkIndex, &sink, kRowSinkType, nullptr);
    // The caller's values go to the other parameters, in order.
    for (int i = 0, index = 1; rc == SQLITE_OK && i < binds.size(); ++index)
        if (index != sinkIndex)
            rc = bindValue(stmt.stmt, index, binds.at(i++));
    if (rc != SQLITE_OK)
        db.fail(rc);
    std::vector<int> numbers;
    SqlReadLock lock(db);
    while ((rc = sqlite3_step(stmt.stmt)) == SQLITE_ROW) {
        sqlite3_value* number = sqlite3_column_value(stmt.stmt, 0);
        if (sqlite3_value_type(number) != SQLITE_NULL)
            numbers.push_back(sqlite3_value_int(number));
    }
    if (rc != SQLITE_DONE)
        failStep(db, lock, rc, sink.failure);
    return numbers;
}

SqlRowReader::SqlRowReader(SqliteDb& db, const QString& sql, const QVariantList& binds)
    : db_(db), stmt_(prepareStatement(db, sql))
{
    for (int i = 0; i < binds.size(); ++i) {
        const int rc = bindValue(stmt_, i + 1, binds.at(i));
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt_);
            db.fail(rc);
        }
    }
}

SqlRowReader::~SqlRowReader() { sqlite3_finalize(stmt_); }

int SqlRowReader::columnCount() const { return sqlite3_column_count(stmt_); }

QString SqlRowReader::columnName(int i) const { return QString::fromUtf8(sqlite3_column_name(stmt_, i)); }

bool SqlRowReader::next(SqlReadLock& held)
{
    if (done_)
        return false;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    done_ = true;
    if (rc != SQLITE_DONE)
        failStep(db_, held, rc);
    return false;
}

// The result row's own value: reading it needs the connection's lock, which the caller holds.
SqlCell SqlRowReader::cellAt(int i) const { return SqlCell(sqlite3_column_value(stmt_, i)); }

}  // namespace zsys
