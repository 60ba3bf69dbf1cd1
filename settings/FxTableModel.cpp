/*
 * Maps the fx table to typed rows and to Qt's item roles. Reads go through row(), which turns the
 * base model's raw values into a Row, and data() picks its answer from that Row. Edits from a view
 * enter at setData(), pass through setField() and end in the base class's writeField(); code
 * without an index can call setField() directly. Column is the index into the base's column list,
 * so the enum and the constructor's names must keep the same order.
 */
#include "settings/FxTableModel.h"

#include "platform/sys/Sqlite.h"

namespace zset {

FxTableModel::FxTableModel(zsys::SqliteDb& db, QObject* parent)
    : SqliteRowsModel(db, QStringLiteral("fx"),
                      {QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("filename"), QStringLiteral("active"),
                       QStringLiteral("midi"), QStringLiteral("avatara")},
                      QStringLiteral("id"), parent)
{
}

FxTableModel::Row FxTableModel::row(int r) const
{
    Row row;
    row.id = idAt(r);
    row.title = value(r, colTitle).toString();
    row.filename = value(r, colFile).toString();
    const QVariant active = value(r, colActive);
    // A null active counts as on: null and 1 give true, 0 gives false.
    row.active = active.isNull() || active.toLongLong() != 0;
    row.midi = value(r, colMidi).toString();
    row.avatara = value(r, colAvatara).toByteArray();
    return row;
}

int FxTableModel::addRow()
{
    try {
        // Only title is given; the other columns take the table's defaults.
        db().exec(QStringLiteral("insert into fx (title) values ('')"));
    } catch (const std::exception& e) {
        report(QString::fromUtf8(e.what()));
        return -1;
    }
    return appendById(db().lastInsertRowId());
}

bool FxTableModel::setField(int r, Column c, const QVariant& value)
{
    // Stores the flag as 1 or 0, the form row() reads back.
    if (c == colActive)
        return writeField(r, c, value.toBool() ? 1 : 0);
    return writeField(r, c, value);
}

QVariant FxTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row r = row(index.row());
    if (index.column() == colActive && role == Qt::CheckStateRole)
        return r.active ? Qt::Checked : Qt::Unchecked;
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    switch (index.column()) {
    case colId:
        return r.id;
    case colTitle:
        return r.title;
    case colFile:
        return r.filename;
    case colActive:
        // Blank for display, so the cell shows its check box without a text beside it.
        return role == Qt::EditRole ? QVariant(r.active) : QVariant();
    case colMidi:
        return r.midi;
    case colAvatara:
        return role == Qt::EditRole ? QVariant(r.avatara) : QVariant();
    default:
        return {};
    }
}

bool FxTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid())
        return false;
    // Qt::Checked is 2, so a partial state (1) is written as off.
    if (index.column() == colActive && role == Qt::CheckStateRole)
        return setField(index.row(), colActive, value.toInt() == Qt::Checked);
    if (role != Qt::EditRole)
        return false;
    return setField(index.row(), Column(index.column()), value);
}

Qt::ItemFlags FxTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.column() == colTitle || index.column() == colMidi || index.column() == colFile)
        f |= Qt::ItemIsEditable;
    if (index.column() == colActive)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant FxTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case colTitle:
        return QStringLiteral("Название");
    case colFile:
        return QStringLiteral("Файл");
    case colActive:
        return QStringLiteral("активен");
    case colMidi:
        return QStringLiteral("Клавиша");
    default:
        return {};
    }
}

}  // namespace zset
