/*
 * Checks database files and copies a live database through direct SQLite calls, reporting failures
 * as text instead of throwing. A copy goes through open, steps, finish, close and rename in that
 * order. An empty why after each stage means success so far, and only then does the copy get its
 * final name.
 */
#include "platform/sys/SqliteCopy.h"

#include <QFile>
#include <QThread>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sqlite3.h>

namespace zsys {

QString integrityCheck(const QString& path)
{
    if (!QFile::exists(path))
        return QStringLiteral("no such file");
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    QString result;
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* stmt = nullptr;
        rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check(1)", -1, &stmt, nullptr);
        if (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW)
            result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
    }
    // No row came back, so the connection's error is the answer. It is copied before the close,
    // which frees it.
    if (result.isEmpty())
        result = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
    sqlite3_close_v2(db);
    return result;
}

bool onlineCopy(sqlite3* source, const QString& target, QString* error, const OnlineCopyOptions& options)
{
    const QString part = target + QStringLiteral(".part");
    // A leftover from an interrupted run must not become the base of this copy.
    QFile::remove(part);
    sqlite3* dest = nullptr;
    QString why;
    int rc = sqlite3_open_v2(QFile::encodeName(part).constData(), &dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             nullptr);
    if (rc == SQLITE_OK && !source)
        why = QStringLiteral("database is not open");
    else if (rc == SQLITE_OK) {
        sqlite3_backup* backup = sqlite3_backup_init(dest, "main", source, "main");
        if (!backup) {
            rc = sqlite3_errcode(dest);
        } else {
            int pages = options.pagesPerStep;
            int restarts = 0;
            int before = -1;
            do {
                rc = sqlite3_backup_step(backup, pages);
                // A write through another connection starts the copy over; when that keeps
                // happening, the rest goes in one step.
                const int remaining = sqlite3_backup_remaining(backup);
                // The count normally falls: 100 pages in steps of 32 leave 68, 36, 4 and 0. A
                // rise, say from 4 to 68, is taken as a restart; -1 in before means there is no
                // earlier count yet.
                if (before >= 0 && remaining > before && ++restarts >= 2)
                    pages = -1;
                before = remaining;
                // Checked after the step, so a stop seen after the last page still discards the
                // copy.
                if (options.stop && options.stop->load()) {
                    why = QStringLiteral("stopped");
                    break;
                }
                if (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
                    QThread::msleep(options.pauseMs);
            } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
            // Needed after a stop too: the target cannot close while the backup is open. Its error
            // counts only if the steps themselves succeeded.
            const int finish = sqlite3_backup_finish(backup);
            if (why.isEmpty() && rc == SQLITE_DONE && finish != SQLITE_OK)
                rc = finish;
        }
        if (why.isEmpty() && rc != SQLITE_DONE)
            why = QString::fromUtf8(sqlite3_errstr(rc)) + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(dest));
    } else {
        why = dest ? QString::fromUtf8(sqlite3_errmsg(dest)) : QStringLiteral("out of memory");
    }
    // The file must be closed before it is renamed, and a failed close keeps it from replacing an
    // older copy.
    if (sqlite3_close(dest) != SQLITE_OK && why.isEmpty())
        why = QStringLiteral("the copy does not close");
    if (why.isEmpty()) {
        // rename replaces an older copy of the same name atomically.
        if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) == 0)
            return true;
        why = QStringLiteral("rename: ") + QString::fromLocal8Bit(strerror(errno));
    }
    QFile::remove(part);
    QFile::remove(part + QStringLiteral("-journal"));
    if (error)
        *error = why;
    return false;
}

}  // namespace zsys
