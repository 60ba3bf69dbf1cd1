/*
 * Tracks a current record number over rows held elsewhere and turns changes in those rows into
 * signals for a grid. Moves pass through MoveTo, which clamps the number and signals only a real
 * change. With a Qt model, the "about to" signals store the current id in keepId_, and the
 * matching "done" signals hand it to recordsChanged, which looks the id up again. That order
 * matters: once the rows have shifted, the old number may belong to another record.
 */
#include "core/ZdDataSource.h"

#include <QAbstractItemModel>
#include <algorithm>

void TzdDataSource::SetActive(bool on)
{
    if (active_ == on)
        return;
    active_ = on;
    emit ActiveChanged(on);
}

void TzdDataSource::MoveTo(int recNo)
{
    const int count = RecordCount();
    // An empty source is handled apart because std::clamp needs its low bound not above the high
    // one. With 5 records, 9 becomes 5 and -2 becomes 1.
    const int target = count > 0 ? std::clamp(recNo, 1, count) : 1;
    if (target == recNo_)
        return;
    recNo_ = target;
    emit CurrentChanged(RecNo());
}

int TzdDataSource::MoveBy(int distance)
{
    const int before = RecNo();
    MoveTo(before + distance);
    // From record 4 of 5, a move by 3 stops at 5 and returns 1.
    return RecNo() - before;
}

bool TzdDataSource::Locate(int id)
{
    const int count = RecordCount();
    for (int r = 1; r <= count; ++r) {
        if (IdAt(r) == id) {
            MoveTo(r);
            return true;
        }
    }
    return false;
}

void TzdDataSource::recordsChanged(int keepId)
{
    const int count = RecordCount();
    int target = std::clamp(recNo_, 1, std::max(1, count));
    // The row that was current stays current when it moved (rows inserted or removed above it).
    if (keepId != 0 && IdAt(target) != keepId) {
        for (int r = 1; r <= count; ++r) {
            if (IdAt(r) == keepId) {
                target = r;
                break;
            }
        }
    }
    const bool moved = target != recNo_;
    // The number is stored before DataChanged, so a grid that re-reads in its slot already sees
    // the new current record.
    recNo_ = target;
    emit DataChanged();
    if (moved)
        emit CurrentChanged(RecNo());
}

TzdModelSource::TzdModelSource(QAbstractItemModel* model, int idColumn, int idRole, QObject* parent)
    : TzdDataSource(parent), idColumn_(idColumn), idRole_(idRole)
{
    SetModel(model);
}

void TzdModelSource::SetModel(QAbstractItemModel* model)
{
    // Without this, the previous model would go on reporting changes for rows no longer shown.
    for (const auto& c : links_)
        disconnect(c);
    links_.clear();
    model_ = model;
    watch();
    // Id 0 means there is no row to look for, so the old number is kept and just clamped to the
    // new model.
    recordsChanged(0);
}

void TzdModelSource::watch()
{
    if (!model_)
        return;
    auto* m = model_.data();
    auto before = [this] { beforeChange(); };
    auto after = [this] { afterChange(); };
    links_ << connect(m, &QAbstractItemModel::modelAboutToBeReset, this, before)
           << connect(m, &QAbstractItemModel::modelReset, this, after)
           << connect(m, &QAbstractItemModel::rowsAboutToBeInserted, this, before)
           << connect(m, &QAbstractItemModel::rowsInserted, this, after)
           << connect(m, &QAbstractItemModel::rowsAboutToBeRemoved, this, before)
           << connect(m, &QAbstractItemModel::rowsRemoved, this, after)
           << connect(m, &QAbstractItemModel::rowsAboutToBeMoved, this, before)
           << connect(m, &QAbstractItemModel::rowsMoved, this, after)
           << connect(m, &QAbstractItemModel::layoutAboutToBeChanged, this, before)
           << connect(m, &QAbstractItemModel::layoutChanged, this, after)
           << connect(m, &QAbstractItemModel::dataChanged, this, [this] { emit ValuesChanged(); });
}

void TzdModelSource::beforeChange()
{
    keepId_ = CurrentId();
}

void TzdModelSource::afterChange()
{
    recordsChanged(keepId_);
    keepId_ = 0;
}

int TzdModelSource::RecordCount() const
{
    return model_ ? model_->rowCount() : 0;
}

int TzdModelSource::IdAt(int recNo) const
{
    if (!model_ || recNo < 1 || recNo > model_->rowCount())
        return 0;
    return model_->index(recNo - 1, idColumn_).data(idRole_).toInt();
}

QVariant TzdModelSource::Value(int recNo, int column, int role) const
{
    if (!model_ || recNo < 1 || recNo > model_->rowCount())
        return {};
    return model_->index(recNo - 1, column).data(role);
}
