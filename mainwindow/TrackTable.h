#pragma once

#include "core/ZdDataSource.h"
#include "mainwindow/TrackRowLook.h"

#include <QVariantList>
#include <vector>

namespace zsys {
class SqliteDb;
class SqlQuery;
}

// The rows of the playlist or tracks table as a grid shows them: read by one statement into
// memory on Refresh, so painting never queries. The library's search runs here, over each
// row's upper-cased text made once per refresh.
//
// Threads: main thread only.
class TTrackTable : public TzdDataSource {
    Q_OBJECT
public:
    // table: "playlist" or "tracks" (fixed names, never user text).
    TTrackTable(const QString& table, zsys::SqliteDb& db, bool searchable, QObject* parent = nullptr);

    const QString& TableName() const { return table_; }
    // The where clause with ? placeholders and their values (the type tab); empty: every row.
    void SetFilter(const QString& where, const QVariantList& binds);
    void SetOrder(const QString& orderBy) { orderBy_ = orderBy; }
    // Titles in Russian alphabetical order, any case (after the statement's own order).
    void SetTitleOrder(bool on) { titleOrder_ = on; }
    bool TitleOrder() const { return titleOrder_; }
    // Re-reads the rows; the current record stays on its id, else on the row now at its place.
    void Refresh();
    // The statement Refresh runs, with its values bound (every column too while a search needs one
    // that a row does not show).
    zsys::SqlQuery statement(bool allColumns = false) const;

    int RecordCount() const override { return int(rows_.size()); }
    int IdAt(int recNo) const override;
    // The record's row; an empty row (id 0) out of range.
    const zmain::TrackRow& Row(int recNo) const;
    const zmain::TrackRow& Current() const { return Row(RecNo()); }
    // The first record with this start time (days, to the millisecond); 0 when none.
    int FindStart(double start) const;
    double readMs() const { return readMs_; }

private:
    QString table_;
    zsys::SqliteDb& db_;
    bool searchable_;
    QString where_;
    QVariantList binds_;
    QString orderBy_;
    std::vector<zmain::TrackRow> rows_;
    std::vector<zmain::TrackRow> spare_;  // empty; keeps its room for the next refresh
    double readMs_ = 0;
    bool titleOrder_ = false;
    QString selectText(bool allColumns) const;
    QString fromText() const;
    QString unchangedTitle(QStringView title, size_t index) const;
    static void sortByTitle(std::vector<zmain::TrackRow>& rows);
};
