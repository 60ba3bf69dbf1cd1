#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <QAbstractItemModel>

// What a panel grid needs from its records, in place of a data set and its data link: the
// record count, the current record (1-based record numbers, 0 while there are none), a record's
// "id" read without moving, moves, and a signal when the records change. Hosts keep their rows
// in a model; the grid never queries a database while painting.
//
// Threads: main thread only.
class TzdDataSource : public QObject {
    Q_OBJECT
public:
    explicit TzdDataSource(QObject* parent = nullptr) : QObject(parent) {}

    virtual bool Active() const { return active_; }
    void SetActive(bool on);

    virtual int RecordCount() const = 0;
    // The integer field "id" of record recNo (1-based), 0 when out of range; never moves.
    virtual int IdAt(int recNo) const = 0;

    int RecNo() const { return RecordCount() > 0 ? recNo_ : 0; }
    int CurrentId() const { return IdAt(RecNo()); }
    bool Bof() const { return RecNo() <= 1; }
    bool Eof() const { return RecNo() >= RecordCount(); }

    // Moves are clamped to the records there are; each emits CurrentChanged when it moved.
    void MoveTo(int recNo);
    int MoveBy(int distance);  // returns the distance moved
    void First() { MoveTo(1); }
    void Last() { MoveTo(RecordCount()); }
    // The first record with this "id"; false (and no move) when there is none.
    bool Locate(int id);

signals:
    void CurrentChanged(int recNo);
    // Records were inserted, removed, reordered or re-read: the grid re-lays out and re-reads.
    void DataChanged();
    // Values of records changed, not their number or order: a repaint is enough.
    void ValuesChanged();
    void ActiveChanged(bool active);

protected:
    // For subclasses after their records changed: keeps the current record on the row with
    // keepId when it is still there, else clamps the number; then announces the change.
    void recordsChanged(int keepId);

private:
    int recNo_ = 1;
    bool active_ = true;
};

// A data source over one column of a Qt item model: rows are records, the id column (and role)
// gives the "id". The model's own signals keep the grid up to date.
class TzdModelSource : public TzdDataSource {
    Q_OBJECT
public:
    explicit TzdModelSource(QAbstractItemModel* model = nullptr, int idColumn = 0, int idRole = Qt::DisplayRole,
                            QObject* parent = nullptr);

    void SetModel(QAbstractItemModel* model);
    QAbstractItemModel* Model() const { return model_; }
    int RecordCount() const override;
    int IdAt(int recNo) const override;
    // A field of a record: the model's data at (recNo − 1, column) in a role.
    QVariant Value(int recNo, int column, int role = Qt::DisplayRole) const;

private:
    void watch();
    void beforeChange();
    void afterChange();

    QPointer<QAbstractItemModel> model_;
    int idColumn_;
    int idRole_;
    int keepId_ = 0;
    QList<QMetaObject::Connection> links_;
};
