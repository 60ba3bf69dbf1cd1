// Upkeep of the library and the playlist in the background: the track check, the hourly pass
// and the background check timer.
#include "core/AppUnit.h"
#include "air/BackgroundChecks.h"
#include "air/MainActivityCore.h"
#include "air/TrackChecks.h"
#include "platform/sys/Clock.h"

#include <cmath>

using zsys::Clock;

// The helpers are built on first use and owned by this core, each holding a reference back to it.
// The hourly pass first yields to a busy generator, then logs the state, deletes stale playlist
// rows and ends by running the keeper over what is left. It sets its own next delay: a minute
// after yielding, otherwise an hour.
TTrackChecker& TMainActivityCore::trackChecker()
{
    if (!trackChecker_)
        trackChecker_ = std::make_unique<TTrackChecker>(*this);
    return *trackChecker_;
}

void TMainActivityCore::sanitizeTracks() { trackChecker().sanitizeTracks(); }

void TMainActivityCore::stopBackgroundWork()
{
    // Tests the pointers instead of calling the accessors, so stopping never creates a helper just
    // to stop it.
    if (trackChecker_)
        trackChecker_->stop();
    if (checks_)
        checks_->stop();
}

TBackgroundChecks& TMainActivityCore::checks()
{
    if (!checks_) {
        checks_ = std::make_unique<TBackgroundChecks>(*this);
        // Wired once, at creation; capturing this is sound because the core owns the object that
        // holds the callback.
        checks_->onInterval = [this](int ms) { ui_.setCheckTracksTimerInterval(ms); };
    }
    return *checks_;
}

void TMainActivityCore::CheckTracksTimerTimer() { checks().CheckTracksTimerTimer(); }

void TMainActivityCore::hourTimerTimer()
{
    const double now = Clock::nowDays();
    // A day number, not a flag: the generator counts as busy until that moment. With 0.0005 days
    // left the log shows 43s.
    const double busy = generator().isBusy();
    if (now < busy) {
        App->Log(QStringLiteral("hourTimerTimer imm ret cuz generator isBusy") +
                 QString::number(std::nearbyint((busy - now) * 86400)) + QStringLiteral("s"));
        setHourTimerInterval(60000);
        return;
    }
    App->lastDBaction = Clock::now().toString(QStringLiteral("HH:mm:ss:zzz")) +
                        QStringLiteral(" hourTimerTimer: редкая обработка всякая");
    const int outside = checks_ ? checks_->CheckTracksTaskCounterOutside : 0;
    const int inside = checks_ ? checks_->CheckTracksTaskCounterInside() : 0;
    App->Log(QStringLiteral("Состояние программы: ") + ui_.statusPanelText() + QStringLiteral(", ") +
             (autopilot ? QStringLiteral("играем на АВТОПИЛОТЕ") : QStringLiteral("без автопилота")) +
             QStringLiteral(", потоков ") + QString::number(outside) + QStringLiteral("/") + QString::number(inside));
    setHourTimerInterval(3600000);
    updateTitlelogo();

    // Rows that ended over an hour ago and real rows over three days ahead; the row on air stays,
    // and so do the marker rows far ahead.
    const QString where = QStringLiteral(
        " from playlist where ( (startdatetime<(now()-(3600.0/86400.0))) or ((startdatetime>(now()+3)and(type>0))) ) "
        "and onAir=0");
    auto& db = App->FDConnectionTracks;
    // The test is on the start time: at 15:00 a row begun at 13:59 matches, one begun at 14:01
    // does not.
    if (db.scalar(QStringLiteral("select count(*)") + where, 0).toLongLong() == 0) {
        ui_.VK_F2proc(false, false);
    } else {
        // Read before the delete, since the refresh redraws the list and the operator's place is
        // restored from these.
        const int id = ui_.playlistCurrentId();
        const int slot = ui_.playlistRowOnScreen();
        db.exec(QStringLiteral("delete") + where);
        ui_.refreshTracks(QStringLiteral("playlist"));
        if (id > 0)
            ui_.keepPlaylistRowOnScreen(id, slot);
    }
    // Runs after the delete, so the keeper works on the rows that remain.
    sanitizePlaylist(true);
}

void TMainActivityCore::setHourTimerInterval(int ms)
{
    hourTimerInterval = ms;
    ui_.setHourTimerInterval(ms);
}
