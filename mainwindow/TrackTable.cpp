#include "mainwindow/TrackTable.h"

#include "core/AppUnit.h"
#include "platform/sys/Sqlite.h"

#include <QElapsedTimer>
#include <cmath>

using zmain::TrackRow;

TTrackTable::TTrackTable(const QString& table, zsys::SqliteDb& db, bool searchable, QObject* parent)
    : TzdDataSource(parent), table_(table), db_(db), searchable_(searchable), orderBy_(QStringLiteral("id"))
{
}

void TTrackTable::SetFilter(const QString& where, const QVariantList& binds)
{
    where_ = where;
    binds_ = binds;
}

int TTrackTable::IdAt(int recNo) const { return Row(recNo).id; }

const TrackRow& TTrackTable::Row(int recNo) const
{
    static const TrackRow none{.id = 0};
    return recNo >= 1 && recNo <= int(rows_.size()) ? rows_[size_t(recNo - 1)] : none;
}

int TTrackTable::FindStart(double start) const
{
    for (size_t i = 0; i < rows_.size(); ++i)
        if (std::llround(rows_[i].startdatetime * 86400000.0) == std::llround(start * 86400000.0))
            return int(i) + 1;
    return 0;
}

void TTrackTable::Refresh()
{
    QElapsedTimer timer;
    timer.start();
    const int keepId = CurrentId();
    QString sql = QStringLiteral("select id,type,onAir,hidden,protected,error,unread,scheduleId,rebuildTTS,decro,duration,"
                                 "startdatetime,deviation,fadeInPos,fadeOutPos,bpm,title,format,speech,* from ") +
                  table_;
    if (!where_.isEmpty())
        sql += QStringLiteral(" where ") + where_;
    sql += QStringLiteral(" order by ") + orderBy_;
    auto q = db_.query(sql);
    for (int i = 0; i < binds_.size(); ++i)
        q.bind(i + 1, binds_.at(i));

    TApp::TrackFilter filter;
    bool filtering = false;
    if (searchable_ && App && !App->searchArr.isEmpty()) {
        QStringList columns;
        for (int c = 19; c < q.columnCount(); ++c)
            columns << q.columnName(c);
        filter = App->FDTableTracksFilter(columns);
        filtering = true;
    }
    std::vector<TrackRow> rows;
    rows.reserve(rows_.size() + 16);
    while (q.next()) {
        if (filtering) {
            if (filter.column < 0)
                break;
            const QString v = q.value(19 + filter.column).toString();
            if (!TApp::FDTableTracksFilterRecord(filter, v, v.toUpper()))
                continue;
        }
        TrackRow r;
        r.id = q.value(0).toInt();
        r.type = q.value(1).toInt();
        r.onAir = q.value(2).toInt();
        r.hidden = q.value(3).toInt();
        r.protectedFlag = q.value(4).toInt();
        r.error = q.value(5).toInt();
        r.unread = q.value(6).toInt();
        r.scheduleId = q.value(7).toInt();
        r.rebuildTTS = q.value(8).toInt();
        r.decro = q.value(9).toInt();
        r.duration = q.value(10).toLongLong();
        r.startdatetime = zsys::sqlDays(q.value(11));  // the marker's time is stored as text
        r.deviation = q.value(12).isNull() ? 1.0 : q.value(12).toDouble();
        r.fadeInPos = q.value(13).toDouble();
        r.fadeOutPos = q.value(14).toDouble();
        r.bpm = q.value(15).toDouble();
        r.title = q.value(16).toString();
        r.format = q.value(17).toString();
        r.speech = q.value(18).toString();
        rows.push_back(std::move(r));
    }
    rows_ = std::move(rows);
    readMs_ = double(timer.nsecsElapsed()) / 1e6;
    recordsChanged(keepId);
}
