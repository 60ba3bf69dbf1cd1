#pragma once

#include <QString>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;

namespace zsys {

class SqliteDb;

// The statement steps shared by SqlQuery and SqlRowReader.
// Prepares sql on db; a failure goes through db.fail (error hook, then SqlError).
sqlite3_stmt* prepareStatement(SqliteDb& db, const QString& sql);
// Binds one value (1-based); SQLite's result code.
int bindValue(sqlite3_stmt* stmt, int index, const QVariant& value);
// Makes readRows' row function known to a new connection.
void registerRowFunction(sqlite3* db);

}  // namespace zsys
