/*
 * Puts one SQLite connection and its prepared statements behind classes whose failures leave as
 * SqlError. SqliteDb::open sets up the connection; a query then passes through prepareStatement,
 * bindValue and sqlite3_step, and its current row is read by position or by name until the next
 * step. Errors come together in SqliteDb::raise, which shows them to the hook before throwing; the
 * rollbacks stay outside that path. A SqlQuery keeps a pointer to its SqliteDb, so that object
 * must outlive the query's use.
 */
#include "platform/sys/Sqlite.h"
#include "platform/sys/SqlStatement.h"

#include "platform/sys/Clock.h"

#include <QByteArray>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <sqlite3.h>

namespace zsys {
namespace {

void sqlNow(sqlite3_context* ctx, int, sqlite3_value**)
{
    sqlite3_result_double(ctx, Clock::nowDays());
}

// hour(x): the hour of day of a day number (or of SQLite's own date text).
void sqlHour(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    double days = 0;
    // Text gives the hour as it is written, with no shift of time zone; text that is not an ISO
    // date gives NULL.
    if (sqlite3_value_type(argv[0]) == SQLITE_TEXT) {
        const QDateTime t = QDateTime::fromString(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[0]))), Qt::ISODate);
        if (!t.isValid()) {
            sqlite3_result_null(ctx);
            return;
        }
        sqlite3_result_int(ctx, t.time().hour());
        return;
    }
    days = sqlite3_value_double(argv[0]);
    const double frac = days - std::floor(days);
    // Rounding to whole milliseconds first keeps an hour stored a hair too low from falling back:
    // 45000.75 gives 64800000 ms and hour 18, and so does a value a few last bits below it.
    int ms = static_cast<int>(std::nearbyint(frac * 86400000.0));
    // A fraction within half a millisecond of midnight rounds up to the full day, which would come
    // out as hour 24.
    if (ms >= 86400000)
        ms = 0;
    sqlite3_result_int(ctx, ms / 3600000);
}

}  // namespace

SqliteDb::~SqliteDb() { close(); }

void SqliteDb::open(const QString& path)
{
    // Opening again replaces the earlier connection. path_ is set before the attempt, so path()
    // names the file even when opening fails.
    close();
    path_ = path;
    sqlite3* db = nullptr;
    // FULLMUTEX makes the connection serialized, which its use from several threads and the mutex
    // held by SqlReadLock depend on.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    // SQLite mostly hands out a handle even when opening fails. The message belongs to it, so it
    // is copied before the handle is closed, and db_ stays null.
    if (rc != SQLITE_OK) {
        const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        if (db)
            sqlite3_close_v2(db);
        raise(msg, rc);
    }
    db_ = db;
    // Result codes stay the primary ones, so code() of an SqlError can be compared with plain
    // values such as SQLITE_BUSY.
    sqlite3_extended_result_codes(db_, 0);
    sqlite3_busy_timeout(db_, 5000);
    // Not marked deterministic, unlike hour(): the clock moves on, so SQLite must not treat two
    // calls as equal.
    sqlite3_create_function_v2(db_, "now", 0, SQLITE_UTF8, nullptr, sqlNow, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db_, "hour", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, sqlHour, nullptr,
                               nullptr, nullptr);
    registerRowFunction(db_);
    // A new file keeps its text in UTF-16, as the stations' existing files do.
    exec(QStringLiteral("PRAGMA encoding='UTF-16'"));
    exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
    // This setting belongs to the connection and is not stored in the file, so each open has to
    // make it.
    exec(QStringLiteral("PRAGMA synchronous=FULL"));
}

// With sqlite3_close_v2 a statement still alive keeps the library's connection until it is
// finalized, so a SqlQuery may be destroyed after this. The null handle makes a second call do
// nothing.
void SqliteDb::close()
{
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

// The text is the connection's latest error, so call this before any other library call on the
// connection replaces it.
void SqliteDb::fail(int rc) const
{
    raise(db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("database is not open"), rc);
}

void SqliteDb::raise(const QString& message, int code) const
{
    // The error copies its text and takes its stack before the hook runs, so a hook that uses the
    // connection cannot change what the caller gets.
    SqlError error(message, code);
    if (hook_) {
        try {
            hook_(error);
        } catch (...) {
        }
    }
    throw error;
}

void SqliteDb::exec(const QString& sql)
{
    if (!db_)
        fail(SQLITE_MISUSE);
    char* err = nullptr;
    // Execution stops at the first failing statement; those before it in the same text keep their
    // effect unless a surrounding transaction is rolled back.
    const int rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const QString msg = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errmsg(db_));
        // raise does not return, so the library's buffer is freed here, after its text is copied.
        sqlite3_free(err);
        raise(msg, rc);
    }
}

// def stands in both for no row and for a NULL in the first column.
QVariant SqliteDb::scalar(const QString& sql, const QVariant& def)
{
    SqlQuery q(*this, sql);
    if (q.next() && !q.value(0).isNull())
        return q.value(0);
    return def;
}

qint64 SqliteDb::lastInsertRowId() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }
int SqliteDb::changes() const { return db_ ? sqlite3_changes(db_) : 0; }

bool SqliteDb::tableExists(const QString& table)
{
    SqlQuery q(*this, QStringLiteral("select 1 from sqlite_master where type='table' and lower(name)=lower(?)"));
    q.bind(1, table);
    return q.next();
}

QString SqliteDb::errorMessage() const { return db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString(); }

void SqliteDb::rollback()
{
    // SQLite ends a transaction by itself on some errors, such as a full disk, and a ROLLBACK
    // would then fail. The result is ignored and the hook passed by, because the destructor of
    // SqlTransaction calls this.
    if (db_ && !sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteDb::rollbackSavepoint()
{
    // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE removes it. With equal
    // names nested, both act on the innermost one.
    if (db_ && !sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK TO zrv_nested; RELEASE zrv_nested", nullptr, nullptr, nullptr);
}

bool SqliteDb::inTransaction() const { return db_ && !sqlite3_get_autocommit(db_); }

// Compiles only the first statement of sql. The caller owns the result and must finalize it.
sqlite3_stmt* prepareStatement(SqliteDb& db, const QString& sql)
{
    if (!db.handle())
        db.fail(SQLITE_MISUSE);
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db.handle(), utf8.constData(), static_cast<int>(utf8.size()), &stmt, nullptr);
    if (rc != SQLITE_OK)
        db.fail(rc);
    return stmt;
}

SqlQuery::SqlQuery(SqliteDb& db, const QString& sql) : db_(&db), stmt_(prepareStatement(db, sql)) {}

SqlQuery::SqlQuery(SqlQuery&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), done_(other.done_), names_(std::move(other.names_)), nextColumn_(other.nextColumn_)
{
    // Only one of the two objects may finalize the statement.
    other.stmt_ = nullptr;
}

SqlQuery::~SqlQuery()
{
    if (stmt_)
        sqlite3_finalize(stmt_);
}

int bindValue(sqlite3_stmt* stmt, int index, const QVariant& v)
{
    // In Qt 6 a QVariant holding a null QString is not null itself, so it is bound as empty text
    // and not as NULL.
    if (!v.isValid() || v.isNull())
        return sqlite3_bind_null(stmt, index);
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        return sqlite3_bind_int64(stmt, index, v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(stmt, index, v.toDouble());
    // Date-times are stored as day numbers, the form that now() returns and sqlDays reads.
    case QMetaType::QDateTime:
        return sqlite3_bind_double(stmt, index, toDays(v.toDateTime()));
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        // SQLITE_TRANSIENT has SQLite copy the bytes at once; b is gone when this returns, long
        // before the statement is stepped.
        return sqlite3_bind_blob(stmt, index, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
    }
    default: {
        const QByteArray s = v.toString().toUtf8();
        return sqlite3_bind_text(stmt, index, s.constData(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    }
}

// Bind before the first next() or after reset(): SQLite refuses a new value while the statement is
// running.
SqlQuery& SqlQuery::bind(int index, const QVariant& v)
{
    const int rc = bindValue(stmt_, index, v);
    if (rc != SQLITE_OK)
        db_->fail(rc);
    return *this;
}

SqlQuery& SqlQuery::bind(const QString& name, const QVariant& value)
{
    const QByteArray n = name.toUtf8();
    const int index = sqlite3_bind_parameter_index(stmt_, n.constData());
    // The library sets no error for an unknown name, so the message is made here. The name
    // includes its prefix, as in ":TO".
    if (index == 0)
        db_->raise(QStringLiteral("no such parameter: ") + name, SQLITE_RANGE);
    return bind(index, value);
}

bool SqlQuery::next()
{
    // Stepping a finished statement would start it over from the first row.
    if (done_)
        return false;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    // Set before fail throws, so a call after an error returns false instead of running the
    // statement again.
    done_ = true;
    if (rc != SQLITE_DONE)
        db_->fail(rc);
    return false;
}

void SqlQuery::exec()
{
    while (next()) {
    }
}

void SqlQuery::reset()
{
    // The result only repeats an error that next() has already thrown. Bound values survive the
    // reset, so a new run needs only those that change.
    sqlite3_reset(stmt_);
    done_ = false;
    // The next run may be prepared anew (the schema changed) with other columns.
    names_.clear();
    nextColumn_ = 0;
}

int SqlQuery::columnCount() const { return sqlite3_column_count(stmt_); }

QString SqlQuery::columnName(int i) const { return QString::fromUtf8(sqlite3_column_name(stmt_, i)); }

int SqlQuery::columnIndex(const QString& name) const
{
    const int n = columnCount();
    if (int(names_.size()) != n) {
        names_.clear();
        names_.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            QString c = columnName(i);
            const bool first = std::none_of(names_.begin(), names_.end(), [&](const ColumnName& e) {
                return e.name.compare(c, Qt::CaseInsensitive) == 0;
            });
            names_.push_back({std::move(c), first});
        }
        nextColumn_ = 0;
    }
    // The search starts behind the last hit and wraps round. With four columns read in order, a
    // hit at 2 sets nextColumn_ to 3, the next field matches at the first comparison, and the
    // start returns to 0.
    for (int k = 0; k < n; ++k) {
        const int i = (nextColumn_ + k) % n;
        const ColumnName& c = names_[size_t(i)];
        // Because the search may start in the middle, first is needed: with columns id, name, id
        // and a start at 2, the later id would otherwise answer.
        if (c.first && c.name.compare(name, Qt::CaseInsensitive) == 0) {
            nextColumn_ = (i + 1) % n;
            return i;
        }
    }
    return -1;
}

QVariant SqlQuery::value(int i) const
{
    // The type is that of the value in this row, not of the column's declaration, so one column
    // can give different QVariant types from row to row.
    switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qint64>(sqlite3_column_int64(stmt_, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt_, i));
    case SQLITE_TEXT:
        return QVariant(textAt(i));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt_, i)),
                                   sqlite3_column_bytes(stmt_, i)));
    default:
        return QVariant();
    }
}

// One library call each: every call takes the connection's lock, which is most of the cost of
// reading many rows. SQLite converts a number stored as text itself.
qint64 SqlQuery::integerAt(int i) const { return static_cast<qint64>(sqlite3_column_int64(stmt_, i)); }

double SqlQuery::realAt(int i) const { return sqlite3_column_double(stmt_, i); }

QString SqlQuery::textAt(int i) const
{
    // Read as UTF-16: the stations' files keep their text so, and the round trip through UTF-8
    // doubled the cost of reading a library.
    const auto* t = static_cast<const char16_t*>(sqlite3_column_text16(stmt_, i));
    return t ? QString::fromUtf16(t, sqlite3_column_bytes16(stmt_, i) / 2) : QString();
}

bool SqlQuery::isNullAt(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }

QVariant SqlQuery::value(const QString& name) const
{
    const int i = columnIndex(name);
    if (i < 0)
        db_->raise(QStringLiteral("Field '") + name + QStringLiteral("' not found"), SQLITE_RANGE);
    return value(i);
}

bool SqlQuery::isNull(const QString& name) const
{
    const int i = columnIndex(name);
    // A column that is absent counts as NULL here, while value(name) throws for it.
    return i < 0 || sqlite3_column_type(stmt_, i) == SQLITE_NULL;
}

}  // namespace zsys

namespace zsys {
double sqlDays(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return 0.0;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        bool ok = false;
        const double d = s.toDouble(&ok);
        if (ok)
            return d;
        QDateTime t = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!t.isValid())
            t = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd"));
        if (!t.isValid())
            return 0.0;
        // This only labels the time as UTC; toLocalTime then shifts it. At UTC+3, "2024-03-05
        // 21:30:00" becomes 00:30 on 6 March, and a date alone counts as midnight UTC.
        t.setTimeSpec(Qt::UTC);
        return toDays(t.toLocalTime());
    }
    return v.toDouble();
}
}  // namespace zsys
