/*
 * Holds a table's rows in memory for Qt views and keeps them in step with the database. Edits and
 * deletions run their SQL first and touch the memory copy only afterwards, so a failed statement
 * leaves the view as it was. Column 0 of the list must be the id, since row lookups and the where
 * clauses rely on it. Single rows can be fetched again or appended without a full reload, which
 * keeps the view's state.
 */
#include "settings/logic/SqliteRowsModel.h"

#include "platform/sys/Sqlite.h"

namespace zset {

SqliteRowsModel::SqliteRowsModel(zsys::SqliteDb& db, QString table, QStringList columns, QString orderBy,
                                 QObject* parent)
    : QAbstractTableModel(parent), db_(db), table_(std::move(table)), columns_(std::move(columns)),
      orderBy_(std::move(orderBy))
{
}

// Ends after the table name so that reload can add an order and readRow a condition.
QString SqliteRowsModel::selectSql() const
{
    // Names from the subclass's fixed lists only.
    return QStringLiteral("select ") + columns_.join(QLatin1Char(',')) + QStringLiteral(" from ") + table_;
}

bool SqliteRowsModel::reload()
{
    // The reset must be closed on the failure path too, so database errors are caught before
    // endResetModel.
    beginResetModel();
    rows_.clear();
    error_.clear();
    bool ok = true;
    try {
        // Thrown inside the try so that a closed database takes the same path as a failed query.
        if (!db_.isOpen())
            throw std::runtime_error((table_ + QStringLiteral(": база не открыта")).toStdString());
        auto q = db_.query(selectSql() + QStringLiteral(" order by ") + orderBy_);
        while (q.next()) {
            QVector<QVariant> row(columns_.size());
            for (int c = 0; c < columns_.size(); ++c)
                row[c] = q.value(c);
            rows_.push_back(std::move(row));
        }
    } catch (const std::exception& e) {
        // Drops rows read before the failure, so the model shows a full result or none. The error
        // is kept in error_ and signalled by the return value; onError is not called here.
        rows_.clear();
        error_ = QString::fromUtf8(e.what());
        ok = false;
    }
    endResetModel();
    return ok;
}

// An invalid row gives 0, which callers can't tell from a stored id of 0.
qint64 SqliteRowsModel::idAt(int r) const { return r >= 0 && r < rows_.size() ? rows_[r][0].toLongLong() : 0; }

int SqliteRowsModel::rowOfId(qint64 id) const
{
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_[i][0].toLongLong() == id)
            return i;
    return -1;
}

QVariant SqliteRowsModel::value(int r, int c) const
{
    if (r < 0 || r >= rows_.size() || c < 0 || c >= columns_.size())
        return {};
    return rows_[r][c];
}

// A table has no child rows, so a valid parent must give 0.
int SqliteRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
int SqliteRowsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(columns_.size()); }

void SqliteRowsModel::report(const QString& error)
{
    error_ = error;
    if (onError)
        onError(error);
}

bool SqliteRowsModel::writeField(int r, int c, const QVariant& value)
{
    // Column 0 is refused along with invalid indexes: changing the id would break the link between
    // the row and its record.
    if (r < 0 || r >= rows_.size() || c <= 0 || c >= columns_.size())
        return false;
    try {
        // Table and column names can't be bound as parameters, so they are joined into the text;
        // the value and the id are bound.
        auto q = db_.query(QStringLiteral("update ") + table_ + QStringLiteral(" set ") + columns_[c] +
                           QStringLiteral("=:V where id=:ID"));
        q.bind(QStringLiteral(":V"), value);
        q.bind(QStringLiteral(":ID"), idAt(r));
        q.exec();
    } catch (const std::exception& e) {
        report(QString::fromUtf8(e.what()));
        return false;
    }
    // Memory takes the value as passed in. If the database converts it on storing, refreshRow
    // brings the stored form.
    rows_[r][c] = value;
    emit dataChanged(index(r, c), index(r, c));
    return true;
}

bool SqliteRowsModel::deleteRow(int r)
{
    if (r < 0 || r >= rows_.size())
        return false;
    try {
        auto q = db_.query(QStringLiteral("delete from ") + table_ + QStringLiteral(" where id=:ID"));
        // The id is taken while the row is still in memory; after the removal the same index would
        // mean the next row.
        q.bind(QStringLiteral(":ID"), idAt(r));
        q.exec();
    } catch (const std::exception& e) {
        report(QString::fromUtf8(e.what()));
        return false;
    }
    beginRemoveRows({}, r, r);
    rows_.remove(r);
    endRemoveRows();
    return true;
}

QVector<QVariant> SqliteRowsModel::readRow(qint64 id)
{
    // Database errors pass through to the callers, which report them; an empty result means that
    // no record has this id.
    auto q = db_.query(selectSql() + QStringLiteral(" where id=:ID"));
    q.bind(QStringLiteral(":ID"), id);
    if (!q.next())
        return {};
    QVector<QVariant> row(columns_.size());
    for (int c = 0; c < columns_.size(); ++c)
        row[c] = q.value(c);
    return row;
}

int SqliteRowsModel::appendById(qint64 id)
{
    QVector<QVariant> row;
    try {
        row = readRow(id);
    } catch (const std::exception& e) {
        report(QString::fromUtf8(e.what()));
        return -1;
    }
    // A missing record also gives -1 but is not reported as an error.
    if (row.isEmpty())
        return -1;
    // The row goes to the end whatever the sort order says; the next reload puts it in its place.
    beginInsertRows({}, rows_.size(), rows_.size());
    rows_.push_back(std::move(row));
    endInsertRows();
    return rows_.size() - 1;
}

bool SqliteRowsModel::refreshRow(int r)
{
    if (r < 0 || r >= rows_.size())
        return false;
    QVector<QVariant> row;
    try {
        row = readRow(idAt(r));
    } catch (const std::exception& e) {
        report(QString::fromUtf8(e.what()));
        return false;
    }
    // If the record is gone, the old row stays in memory and the caller learns it from false.
    if (row.isEmpty())
        return false;
    rows_[r] = std::move(row);
    // The whole row is announced, since any column may have changed in the database.
    emit dataChanged(index(r, 0), index(r, columns_.size() - 1));
    return true;
}

}  // namespace zset
