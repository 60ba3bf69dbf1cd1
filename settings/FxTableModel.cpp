#include "settings/FxTableModel.h"

#include "platform/sys/Sqlite.h"

namespace zset {

namespace {
const char* columnName(FxTableModel::Column c)
{
    switch (c) {
    case FxTableModel::colTitle:
        return "title";
    case FxTableModel::colFile:
        return "filename";
    case FxTableModel::colActive:
        return "active";
    case FxTableModel::colMidi:
        return "midi";
    case FxTableModel::colAvatara:
        return "avatara";
    default:
        return nullptr;
    }
}
}  // namespace

FxTableModel::FxTableModel(zsys::SqliteDb& db, QObject* parent) : QAbstractTableModel(parent), db_(db) {}

bool FxTableModel::reload()
{
    beginResetModel();
    rows_.clear();
    error_.clear();
    bool ok = true;
    try {
        if (!db_.isOpen())
            throw std::runtime_error("fx.sdb is not open");
        auto q = db_.query(QStringLiteral("select id,title,filename,active,midi,avatara from fx order by id"));
        while (q.next()) {
            Row r;
            r.id = q.integerAt(0);
            r.title = q.textAt(1);
            r.filename = q.textAt(2);
            r.active = q.isNullAt(3) || q.integerAt(3) != 0;
            r.midi = q.textAt(4);
            r.avatara = q.value(5).toByteArray();
            rows_.push_back(std::move(r));
        }
    } catch (const std::exception& e) {
        rows_.clear();
        error_ = QString::fromUtf8(e.what());
        ok = false;
    }
    endResetModel();
    return ok;
}

int FxTableModel::rowOfId(qint64 id) const
{
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == id)
            return i;
    return -1;
}

int FxTableModel::addRow()
{
    try {
        db_.exec(QStringLiteral("insert into fx (title) values ('')"));
        Row r;
        r.id = db_.lastInsertRowId();
        beginInsertRows({}, rows_.size(), rows_.size());
        rows_.push_back(r);
        endInsertRows();
        return rows_.size() - 1;
    } catch (const std::exception& e) {
        if (onError)
            onError(QString::fromUtf8(e.what()));
        return -1;
    }
}

bool FxTableModel::removeRowAt(int r)
{
    if (r < 0 || r >= rows_.size())
        return false;
    try {
        auto q = db_.query(QStringLiteral("delete from fx where id=:ID"));
        q.bind(QStringLiteral(":ID"), rows_[r].id);
        q.exec();
    } catch (const std::exception& e) {
        if (onError)
            onError(QString::fromUtf8(e.what()));
        return false;
    }
    beginRemoveRows({}, r, r);
    rows_.remove(r);
    endRemoveRows();
    return true;
}

bool FxTableModel::setField(int r, Column c, const QVariant& value)
{
    const char* name = columnName(c);
    if (r < 0 || r >= rows_.size() || !name)
        return false;
    QVariant stored = value;
    if (c == colActive)
        stored = value.toBool() ? 1 : 0;
    try {
        // The column name comes from the fixed list above, never from data.
        auto q = db_.query(QStringLiteral("update fx set %1=:V where id=:ID").arg(QString::fromLatin1(name)));
        q.bind(QStringLiteral(":V"), stored);
        q.bind(QStringLiteral(":ID"), rows_[r].id);
        q.exec();
    } catch (const std::exception& e) {
        if (onError)
            onError(QString::fromUtf8(e.what()));
        return false;
    }
    Row& row = rows_[r];
    switch (c) {
    case colTitle:
        row.title = value.toString();
        break;
    case colFile:
        row.filename = value.toString();
        break;
    case colActive:
        row.active = value.toBool();
        break;
    case colMidi:
        row.midi = value.toString();
        break;
    case colAvatara:
        row.avatara = value.toByteArray();
        break;
    default:
        break;
    }
    emit dataChanged(index(r, c), index(r, c));
    return true;
}

int FxTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
int FxTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : colCount; }

QVariant FxTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const Row& r = rows_[index.row()];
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
