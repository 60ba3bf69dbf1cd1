#pragma once

#include <QString>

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

}  // namespace zapp
