#pragma once

#include <QString>

// What the generator needs of the main window. The main window implements it; the default does
// nothing, so the generator also runs without a window (the rotator page's chart, tests).
// All calls are made on the main thread.
class TGeneratorHost {
public:
    virtual ~TGeneratorHost() = default;

    // Hint line: kind 100 warning, 101 information.
    virtual void HintsLineShow(int typpe, const QString& err) { (void)typpe, (void)err; }
    // The explanation line of the progress notice.
    virtual void setWraningExplanation(const QString& text) { (void)text; }
    // Arms (true) or removes (false) the progress notice.
    virtual void WraningTimerTimer(bool arm) { (void)arm; }
    virtual void refreshTracks(const QString& tablename) { (void)tablename; }
    // Id of the playlist grid's current row, 0 when none.
    virtual int currentPlaylistId() { return 0; }
    // Moves the playlist grid to the row; false when it is gone.
    virtual bool locatePlaylistId(int id) { (void)id; return false; }
    virtual void VK_F2proc(bool fromRestart, bool andFocus) { (void)fromRestart, (void)andFocus; }
    // The playlist upkeep, asked for with no delay.
    virtual void sanitizePlaylist() {}
};
