// Upkeep of the library and the playlist in the background: the track check, the hourly pass
// and the background check timer.
#include "core/AppUnit.h"
#include "mainwindow/MainActivityCore.h"
#include "mainwindow/TrackChecks.h"

TTrackChecker& TMainActivityCore::trackChecker()
{
    if (!trackChecker_)
        trackChecker_ = std::make_unique<TTrackChecker>(*this);
    return *trackChecker_;
}

void TMainActivityCore::sanitizeTracks() { trackChecker().sanitizeTracks(); }

void TMainActivityCore::stopBackgroundWork()
{
    if (trackChecker_)
        trackChecker_->stop();
}
