#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>

namespace zsys {
class SqliteDb;
}

namespace zset {

// The rows of one small table held in memory as an item model: read in one pass, each write
// going to the table at once with bound parameters. The table, its columns (the first is the
// integer key "id") and the order come from the subclass's code, never from data.
// A write the database refuses leaves the row as it was and is reported through onError.
//
// Threads: main thread (the core's connections).
class SqliteRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    SqliteRowsModel(zsys::SqliteDb& db, QString table, QStringList columns, QString orderBy, QObject* parent = nullptr);

    // Reads every row anew; false (rows emptied, error set) when the table cannot be read.
    bool reload();
    QString lastError() const { return error_; }
    qint64 idAt(int r) const;
    int rowOfId(qint64 id) const;
    QVariant value(int r, int c) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;

    std::function<void(const QString&)> onError;  // a refused write, with the database's text

protected:
    // Writes one column of a row and keeps the new value; false when the table refused it.
    bool writeField(int r, int c, const QVariant& value);
    // Deletes a row by its id; false when the table refused it.
    bool deleteRow(int r);
    // Reads the row with this id (just inserted) and appends it; its row, -1 when unreadable.
    int appendById(qint64 id);
    // Re-reads one row from the table; false when it is gone or unreadable.
    bool refreshRow(int r);
    void report(const QString& error);
    QString columnName(int c) const { return columns_.value(c); }
    zsys::SqliteDb& db() const { return db_; }

private:
    QString selectSql() const;
    QVector<QVariant> readRow(qint64 id);

    zsys::SqliteDb& db_;
    QString table_;
    QStringList columns_;
    QString orderBy_;
    QVector<QVector<QVariant>> rows_;
    QString error_;
};

}  // namespace zset
