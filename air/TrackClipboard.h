#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

// Rows on the system clipboard: one JSON object {"source","isCut","items"} where every item
// carries every column of its row as text, in the table's column order. Only the ids are read back.
namespace zmain {

struct ClipboardRows {
    QString source;  // "tracks" or "playlist"
    bool isCut = false;
    QVector<qint32> ids;
};

// The clipboard text: compact JSON, then CR LF. values[r][c] is the text of column c of row r;
// a null QString is written as "".
QByteArray clipboardText(const QString& source, bool isCut, const QStringList& columns, const QVector<QStringList>& values);

// The rows of a clipboard text; nothing when it is not such an object, names another table, has
// no items or an item whose "id" is not a whole number of the 32-bit range.
std::optional<ClipboardRows> parseClipboard(const QByteArray& utf8);

// A command's rows in a statement: "-1,a,b" (never empty; ids come from the grid, never typed text).
QString sqlIdList(const QVector<int>& ids);
// "a,b", as the inserter takes them.
QString idList(const QVector<int>& ids);

}  // namespace zmain
