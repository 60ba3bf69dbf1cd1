#pragma once

#include "settings/logic/SqliteRowsModel.h"

#include <QByteArray>
#include <QImage>

namespace zset {

// The rows of table fx as an editable model, in id order. Every edit is written to the table at
// once with bound parameters; a write that fails leaves the row as it was and is reported.
//
// Threads: main thread (the core's fx connection).
class FxTableModel : public SqliteRowsModel {
    Q_OBJECT
public:
    enum Column { colId, colTitle, colFile, colActive, colMidi, colAvatara, colCount };
    struct Row {
        qint64 id = 0;
        QString title, filename, midi;
        bool active = true;
        QByteArray avatara;
    };

    explicit FxTableModel(zsys::SqliteDb& db, QObject* parent = nullptr);

    Row row(int r) const;

    // A new row at the end (active, empty); returns its row, -1 on failure.
    int addRow();
    bool removeRowAt(int r) { return deleteRow(r); }
    // Writes one field of a row; false when the table refused it.
    bool setField(int r, Column c, const QVariant& value);

    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
};

}  // namespace zset
