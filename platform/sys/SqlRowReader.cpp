#include "platform/sys/SqlRowReader.h"

#include "platform/sys/SqlStatement.h"

#include <sqlite3.h>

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

SqlCell::Kind SqlCell::kind() const { return static_cast<Kind>(sqlite3_value_type(value_)); }

qint64 SqlCell::integer() const { return static_cast<qint64>(sqlite3_value_int64(value_)); }

double SqlCell::real() const { return sqlite3_value_double(value_); }

QStringView SqlCell::textView() const
{
    // UTF-16, as the stations' files keep their text: no conversion.
    const auto* t = static_cast<const char16_t*>(sqlite3_value_text16(value_));
    return t ? QStringView(t, sqlite3_value_bytes16(value_) / 2) : QStringView();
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
    if (rc != SQLITE_DONE) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(db_.handle()));
        held.release();
        db_.raise(message, rc);
    }
    return false;
}

// The result row's own value: reading it needs the connection's lock, which the caller holds.
SqlCell SqlRowReader::cellAt(int i) const { return SqlCell(sqlite3_column_value(stmt_, i)); }

}  // namespace zsys
