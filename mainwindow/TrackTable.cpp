#include "mainwindow/TrackTable.h"

#include "core/AppUnit.h"
#include "platform/sys/SqlRowReader.h"

#include <QCollator>
#include <QElapsedTimer>
#include <algorithm>
#include <array>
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

// Formats and speech texts repeat over thousands of rows: a row shares the text of one of the
// last few different values instead of holding a copy of its own.
class RepeatedTexts {
public:
    QString take(QStringView text)
    {
        if (text.isEmpty())
            return {};
        for (const QString& s : recent_)
            if (s == text)
                return s;
        QString s = text.toString();
        recent_[next_] = s;
        next_ = (next_ + 1) % recent_.size();
        return s;
    }

private:
    std::array<QString, 8> recent_;
    size_t next_ = 0;
};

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

QString TTrackTable::selectText(bool allColumns) const
{
    return QStringLiteral("select ") + ownColumns().join(QLatin1Char(',')) + (allColumns ? QStringLiteral(",* ") : QStringLiteral(" ")) +
           fromText();
}

QString TTrackTable::fromText() const
{
    QString sql = QStringLiteral("from ") + table_;
    if (!where_.isEmpty())
        sql += QStringLiteral(" where ") + where_;
    return sql + QStringLiteral(" order by ") + orderBy_;
}

zsys::SqlQuery TTrackTable::statement(bool allColumns) const
{
    auto q = db_.query(selectText(allColumns));
    for (int i = 0; i < binds_.size(); ++i)
        q.bind(i + 1, binds_.at(i));
    return q;
}

QString TTrackTable::unchangedTitle(QStringView title, size_t index) const
{
    // Most refreshes find the rows as they were: the row keeps the title it had at its place.
    if (index < rows_.size() && rows_[index].title == title)
        return rows_[index].title;
    return title.toString();
}

void TTrackTable::Refresh()
{
    QElapsedTimer timer;
    timer.start();
    const int keepId = CurrentId();
    const bool filtering = searchable_ && App && !App->searchArr.isEmpty();
    const bool allColumns = filtering && !ownColumns().contains(App->searchField);
    // The rows are built in the spare vector, which keeps its room from the last refresh: no fresh
    // memory to fault in for every refresh of a big library.
    std::vector<TrackRow>& rows = spare_;
    rows.clear();
    rows.reserve(filtering ? 256 : rows_.size() + 16);
    RepeatedTexts formats;
    RepeatedTexts speeches;
    TApp::TrackFilter filter;
    // One row from its cells (in ownColumns' order, then the rest); false when the search leaves it out.
    const auto build = [&](const auto& cell) {
        QString searched;
        if (filtering) {
            searched = cell(filter.column).text();
            if (!TApp::FDTableTracksFilterRecord(filter, searched, searched.toUpper()))
                return false;
        }
        TrackRow& r = rows.emplace_back();
        r.id = int(cell(0).integer());
        r.type = int(cell(1).integer());
        r.onAir = int(cell(2).integer());
        r.hidden = int(cell(3).integer());
        r.protectedFlag = int(cell(4).integer());
        r.error = int(cell(5).integer());
        r.unread = int(cell(6).integer());
        r.scheduleId = int(cell(7).integer());
        r.rebuildTTS = int(cell(8).integer());
        r.decro = int(cell(9).integer());
        r.duration = cell(10).integer();
        const zsys::SqlCell start = cell(11);
        switch (start.kind()) {
        case zsys::SqlCell::Kind::Integer:
        case zsys::SqlCell::Kind::Real:
            r.startdatetime = start.real();
            break;
        case zsys::SqlCell::Kind::Null:
            r.startdatetime = 0.0;
            break;
        default:
            r.startdatetime = zsys::sqlDays(start.text());  // the marker's time is stored as text
        }
        const zsys::SqlCell deviation = cell(12);
        r.deviation = deviation.kind() == zsys::SqlCell::Kind::Null ? 1.0 : deviation.real();
        r.fadeInPos = cell(13).real();
        r.fadeOutPos = cell(14).real();
        r.bpm = cell(15).real();
        if (filtering && filter.column == kTitle)
            r.title = searched;
        else
            r.title = unchangedTitle(cell(kTitle).textView(), rows.size() - 1);
        r.format = formats.take(cell(17).textView());
        r.speech = speeches.take(cell(18).textView());
        r.originalId = int(cell(19).integer());
        return true;
    };
    if (allColumns) {
        // A search on a column the rows do not show: every column, looked up by its name.
        zsys::SqlRowReader q(db_, selectText(true), binds_);
        QStringList columns = ownColumns();
        for (int c = int(columns.size()); c < q.columnCount(); ++c)
            columns << q.columnName(c);
        filter = App->FDTableTracksFilter(columns);
        // One lock for the whole read instead of one per column (a few milliseconds, as long as a
        // sorting statement would hold it).
        zsys::SqlReadLock lock(db_);
        while (filter.column >= 0 && q.next(lock))
            build([&](int i) { return q.cellAt(i); });
    } else {
        if (filtering)
            filter = App->FDTableTracksFilter(ownColumns());
        if (!filtering || filter.column >= 0) {
            // SQLite hands each row over whole: no library call per column.
            const std::vector<int> order = zsys::readRows(
                db_, ownColumns().join(QLatin1Char(',')), fromText(), binds_, [&](const zsys::SqlCells& cells) {
                    return build([&](int i) { return cells.at(i); }) ? int(rows.size()) - 1 : -1;
                });
            // Rows computed before SQLite sorted them come in the statement's order.
            bool inOrder = order.size() == rows.size();
            for (size_t i = 0; inOrder && i < order.size(); ++i)
                inOrder = order[i] == int(i);
            if (!inOrder) {
                std::vector<TrackRow> sorted;
                sorted.reserve(order.size());
                for (int i : order)
                    sorted.push_back(std::move(rows[size_t(i)]));
                rows.swap(sorted);
            }
        }
    }
    if (titleOrder_)
        sortByTitle(rows);
    rows_.swap(rows);
    spare_.clear();
    readMs_ = double(timer.nsecsElapsed()) / 1e6;
    recordsChanged(keepId);
}
