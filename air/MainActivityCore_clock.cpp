// The clock going back (daylight saving's end). Day numbers in the playlist are local time in the
// offset in force: when the offset falls, the rows of the time before the change (aired, on air,
// passed over) are written again in the new offset, so that the playlist is in time order on the
// wall clock once more. Rows planned for the time after the change keep their numbers: a row at
// 03:00 means 03:00 of the new offset, and the repeated hour before it is a gap the keeper fills.
#include "core/AppUnit.h"
#include "air/MainActivityCore.h"
#include "air/PlaylistKeeper.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Sqlite.h"

#include <algorithm>

using zsys::Clock;

void TMainActivityCore::followClockGoingBack()
{
    const QDateTime now = Clock::now().toLocalTime();
    const qint64 nowMs = now.toMSecsSinceEpoch();
    const int offset = now.offsetFromUtc();
    const bool seen = clockSeenUtcMs_ != 0;
    const int before = clockSeenOffset_;
    const qint64 seenMs = clockSeenUtcMs_;
    clockSeenOffset_ = offset;
    clockSeenUtcMs_ = nowMs;
    // A clock going forward leaves a gap in the day numbers and needs nothing here.
    if (!seen || offset >= before)
        return;
    const int shiftSecs = before - offset;
    const double shift = shiftSecs / 86400.0;
    // Where the old offset ended: rows before it belong to the time before the change. Looked for
    // between the last look and now; a clock also set by hand leaves only "now" to go by.
    const auto back = zsys::clockGoesBack(std::min(seenMs, nowMs), nowMs);
    const double fold = back ? back->foldDays : Clock::nowDays() + shift;

    auto& db = App->FDConnectionTracks;
    int moved = 0;
    try {
        zsys::SqlTransaction tr(db);
        // The far-future marker is text and planned rows lie after the fold: neither moves.
        auto up = db.query(QStringLiteral("update playlist set startdatetime=startdatetime-:SHIFT "
                                          "where typeof(startdatetime) in ('integer','real') and startdatetime<:FOLD"));
        up.bind(QStringLiteral(":SHIFT"), shift);
        up.bind(QStringLiteral(":FOLD"), fold);
        up.exec();
        moved = db.changes();
        // So do the marks of when rows were last written: a row written just before the change
        // must not look written a moment ago for a whole hour (the keeper spares such rows).
        auto touched = db.query(QStringLiteral("update playlist set updated=updated-:SHIFT "
                                               "where typeof(updated) in ('integer','real') and updated<:FOLD"));
        touched.bind(QStringLiteral(":SHIFT"), shift);
        touched.bind(QStringLiteral(":FOLD"), fold);
        touched.exec();
        tr.commit();
    } catch (const zsys::SqlError& e) {
        App->Log(QStringLiteral("перевод часов назад: плейлист не переписан: ") + e.message());
        return;
    }
    // The transport's and the keeper's own marks of that time move with it.
    for (double* t : {&PlayNextClickedTimeLock, &lastXfade, &nextShiftedTime, &silenceSince, &unmarkedStart_,
                      &dryAirSince_, &dryAirLogged_, &keeper().lastTImeSanitized,
                      &keeper().sanitizePlaylistAutogenerateTime})
        if (*t > 0 && *t < fold)
            *t -= shift;
    keeper().lastStartdatetimeSanitized = 0;
    keeper().lastSanitizedId = 0;
    keeper().sanitizeInsertDeadlock = TSanitizeDeadlock{};
    App->Log(QStringLiteral("перевод часов назад: ") + QString::number(moved) +
             QStringLiteral(" строк плейлиста до ") + timeText(fold) + QStringLiteral(" сдвинуты на -") +
             QString::number(shiftSecs / 60) + QStringLiteral(" мин"));
    refreshTracks(QStringLiteral("playlist"));
    // The hour the clock repeats is a gap before the next fixed row now: filled before the row
    // on air ends (called from the keeper, this asks its run for another round).
    sanitizePlaylist(true);
}

bool TMainActivityCore::dueAfterClockGoesBack(double start)
{
    // A fixed row planned after a change a few seconds ahead waits for it (the keeper leaves a
    // start that close to the change, and the cross-fade starts the next row half a second
    // early). The change then writes the rows before it an hour back, and the repeated hour is
    // filled before the fixed row.
    const qint64 nowMs = Clock::now().toMSecsSinceEpoch();
    const auto back = zsys::clockGoesBack(nowMs, nowMs + 4000);
    return back && start >= back->foldDays;
}
