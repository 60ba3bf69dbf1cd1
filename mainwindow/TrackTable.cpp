#include "mainwindow/TrackTable.h"

#include "core/AppUnit.h"
#include "platform/sys/Sqlite.h"

#include <QCollator>
#include <QElapsedTimer>
#include <algorithm>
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

namespace {

// The columns a row shows, in TrackRow's order; a search on another column reads them all.
const QStringList& ownColumns()
{
    static const QStringList names = QStringLiteral("id,type,onAir,hidden,protected,error,unread,scheduleId,rebuildTTS,decro,"
                                                    "duration,startdatetime,deviation,fadeInPos,fadeOutPos,bpm,title,format,speech,originalId")
                                         .split(QLatin1Char(','));
    return names;
}
constexpr int kTitle = 16;

}  // namespace

void TTrackTable::sortByTitle(std::vector<TrackRow>& rows)
{
    // SQLite's NOCASE puts lower-case Cyrillic after Я: the titles go in Russian order, any case.
    QCollator collator{QLocale(QLocale::Russian, QLocale::Russia)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QCollatorSortKey> keys;
    keys.reserve(rows.size());
    for (const TrackRow& r : rows)
        keys.push_back(collator.sortKey(r.title));
    std::vector<size_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a].compare(keys[b]) < 0; });
    std::vector<TrackRow> sorted;
    sorted.reserve(rows.size());
    for (size_t i : order)
        sorted.push_back(std::move(rows[i]));
    rows = std::move(sorted);
}

zsys::SqlQuery TTrackTable::statement(bool allColumns) const
{
    QString sql = QStringLiteral("select ") + ownColumns().join(QLatin1Char(',')) +
                  (allColumns ? QStringLiteral(",* from ") : QStringLiteral(" from ")) + table_;
    if (!where_.isEmpty())
        sql += QStringLiteral(" where ") + where_;
    sql += QStringLiteral(" order by ") + orderBy_;
    auto q = db_.query(sql);
    for (int i = 0; i < binds_.size(); ++i)
        q.bind(i + 1, binds_.at(i));
    return q;
}

void TTrackTable::Refresh()
{
    QElapsedTimer timer;
    timer.start();
    const int keepId = CurrentId();
    const bool filtering = searchable_ && App && !App->searchArr.isEmpty();
    const bool allColumns = filtering && !ownColumns().contains(App->searchField);
    auto q = statement(allColumns);

    TApp::TrackFilter filter;
    if (filtering) {
        QStringList columns = ownColumns();
        for (int c = int(columns.size()); c < q.columnCount(); ++c)
            columns << q.columnName(c);
        filter = App->FDTableTracksFilter(columns);
    }
    std::vector<TrackRow> rows;
    rows.reserve(filtering ? 256 : rows_.size() + 16);
    while (q.next()) {
        QString searched;
        if (filtering) {
            if (filter.column < 0)
                break;
            searched = q.textAt(filter.column);
            if (!TApp::FDTableTracksFilterRecord(filter, searched, searched.toUpper()))
                continue;
        }
        TrackRow r;
        r.id = int(q.integerAt(0));
        r.type = int(q.integerAt(1));
        r.onAir = int(q.integerAt(2));
        r.hidden = int(q.integerAt(3));
        r.protectedFlag = int(q.integerAt(4));
        r.error = int(q.integerAt(5));
        r.unread = int(q.integerAt(6));
        r.scheduleId = int(q.integerAt(7));
        r.rebuildTTS = int(q.integerAt(8));
        r.decro = int(q.integerAt(9));
        r.duration = q.integerAt(10);
        r.startdatetime = q.isNullAt(11) ? 0.0 : zsys::sqlDays(q.value(11));  // the marker's time is stored as text
        r.deviation = q.isNullAt(12) ? 1.0 : q.realAt(12);
        r.fadeInPos = q.realAt(13);
        r.fadeOutPos = q.realAt(14);
        r.bpm = q.realAt(15);
        r.title = filtering && filter.column == kTitle ? searched : q.textAt(kTitle);
        r.format = q.textAt(17);
        r.speech = q.textAt(18);
        r.originalId = int(q.integerAt(19));
        rows.push_back(std::move(r));
    }
    if (titleOrder_)
        sortByTitle(rows);
    rows_ = std::move(rows);
    readMs_ = double(timer.nsecsElapsed()) / 1e6;
    recordsChanged(keepId);
}
