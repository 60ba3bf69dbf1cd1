#pragma once

#include "air/PlaylistRow.h"
#include "programme/RotationClocks.h"

#include <QHash>

// The rotation places every song outside its no-repeat window, counted from its last play on the
// air log. A row before it that failed, played short or went pulls it forward (the keeper closes
// the time line up, the transport moves rows that fell due behind the one it starts); when that
// brings it inside its window, it has to go, and the gap it leaves is filled anew by the rotation.
// A song placed inside its window on purpose (a library too small for its windows) was inside
// before the move and stays.
//
// One check serves one pass over the playlist: the settings and the present moment are read when
// it is made, and each track's last play is looked up once. Main thread (App's connections).
class RepeatWindowCheck {
public:
    RepeatWindowCheck();

    // Minutes from the row's last play when moving it from its start to `to` takes it inside its
    // window; -1 otherwise (not a visible library song, never played, or still outside).
    int pulledInto(const TPlaylistRow& r, double to);

private:
    qint64 lastPlayMs(int trackId);

    rotation::RepeatWindows windows_;
    qint64 nowMs_;
    QHash<int, qint64> lastPlays_;
};
