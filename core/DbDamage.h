#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace zapp {

// What an error text of a tracks connection sets off (the tests are independent: one text may
// set off several).
struct DbErrorKind {
    bool damage = false;        // counted in db/crashed: restart, rebuild, restore
    bool lockOnly = false;      // "is locked" alone: a restart, never a rebuild or a restore
    bool missingField = false;  // "Field ... not found": restart
    bool malformed = false;     // "is malformed": rebuild
};
DbErrorKind classifyDbError(const QString& message);

// Rows "INSERT INTO table" in a dump made by the shell's .dump.
int dumpRowCount(const QString& dumpText, const QString& table);
// The dump as a load script: a dump cut short by read errors ends in a ROLLBACK, which would
// throw away every row it could read; it becomes a COMMIT. New files keep their text in UTF-16.
QString loadableDump(const QString& dumpText);

// Why a database file cannot be one, from its header and size: empty ("zero bytes"), shorter
// than a header, not an SQLite file, or shorter than its header says. Empty when it looks
// sound or does not exist (a missing file is a new database, an empty one is not).
QString databaseFileDamage(const QString& path);
// An error text that means the file is no database at all (a damaged header, garbage).
bool isNotADatabase(const QString& message);

// The tables of a database by its base name, the one that holds its rows first.
QStringList tablesOfDatabase(const QString& name);
// An error code (primary or extended) that means damaged pages or no database at all.
bool isDamageCode(int code);

// The newest nightly copy of name.sdb in folder that passes an integrity check; why others
// were passed over goes to log. Empty when there is none.
QString newestSoundCopy(const QString& folder, const QString& name, const std::function<void(const QString&)>& log);

}  // namespace zapp
