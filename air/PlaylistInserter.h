#pragma once

#include "air/PlaylistRow.h"

#include <QString>
#include <QVector>

class TMainActivityCore;

// Rows enter the playlist outside the generator's batch only through here: songs and jingles the
// keeper asks for, rows the user drops, pastes or sends, and rows copied back to the library.
// Owned by the main window's core; main thread only.
class TPlaylistInserter {
public:
    explicit TPlaylistInserter(TMainActivityCore& core) : core_(core) {}

    // Copies the rows sourceIds (comma list) of sourceTable above row targetId of targetTable
    // ("playlist" or "tracks"); returns the id of the last new row, 0 when nothing went in.
    // targetId <= 0: above the last visible row; negative also marks an append.
    int insertTracksAbove(const QString& targetTable, const QString& sourceTable, int targetId, const QString& sourceIds,
                          bool isCut, bool fromRobot);
    void InsertRandomTrackAbove(int amount, int id, bool fromRobot, double fromTime, double gap, double deviation);
    int InsertRandomJingleAboveId(int thisId, const QString& format);
    // Whether rows may be dropped or pasted above a position (rowNumber: 1-based row of the target grid).
    bool checkInsertPosition(const QString& targetTable, const QString& sourceTable, int rowNumber, int targetId,
                             const QString& sourceIds, bool isCut);

    int currentType = 1;  // the library tab shown: the type of rows copied into the library

private:
    int insertIntoPlaylist(const QString& sourceTable, int targetId, const QVector<TPlaylistRow>& sources, bool isCut,
                           bool fromRobot);
    int insertIntoTracks(const QString& sourceTable, const QVector<TPlaylistRow>& sources, bool isCut);
    // Copies one source row; the new row's id.
    qint64 copyRow(const QString& sourceTable, const QString& targetTable, const TPlaylistRow& source, double start,
                   bool fromRobot, bool isCut);
    void finish(bool fromRobot);

    TMainActivityCore& core_;
};
