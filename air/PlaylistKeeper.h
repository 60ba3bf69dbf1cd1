#pragma once

#include "air/PlaylistRow.h"

#include <QHash>
#include <QString>
#include <QVector>

class TMainActivityCore;

// Guard against filling the same gap over and over in quick succession.
struct TSanitizeDeadlock {
    double timepoint = 0;         // start of the fixed row whose gap was filled last
    double timeOfProcessing = 0;  // when that happened
    int count = 0;                // quick fills of that same row
    // The same for every fixed row filled lately, so that two gaps that cannot be filled do not
    // take turns for ever (start in ms -> quick fills, when last).
    QHash<qint64, std::pair<int, double>> rows;
};

// The playlist time-line keeper (sanitizePlaylist): walks the next ten hours of the playlist and
// repairs one fault per round until a round finds nothing, then keeps the marker row and asks for
// new rows when the air is about to run dry. Owned by the main window's core; main thread only.
class TPlaylistKeeper {
public:
    explicit TPlaylistKeeper(TMainActivityCore& core) : core_(core) {}

    // withSender: called by a timer or a control, which first resets the connectivity point.
    // A call made while a run is under way (an insertion of the run asking for a new check)
    // asks that run for one more round instead of nesting.
    void sanitizePlaylist(bool withSender);

    double lastTImeSanitized = 0;
    double lastStartdatetimeSanitized = 0;  // connectivity point, 0 none
    int lastSanitizedId = 0;
    TSanitizeDeadlock sanitizeInsertDeadlock;
    double sanitizePlaylistAutogenerateTime = 0;
    int checkTimerIntervalMs = 26000;  // interval of the background check timer, for the log

    // Rounds of the last run (1 when the first round found nothing to repair).
    int lastRounds = 0;
    // A run stops after this many rounds even when faults remain; the next call goes on.
    static constexpr int kMaxRounds = 500;

private:
    enum class Outcome { Done, Rerun, End };
    Outcome round(bool withSender);
    Outcome timelinePass(const QVector<TPlaylistRow>& q, double& endOfLast, double& lastLength);
    Outcome jinglesBetween(const QVector<TPlaylistRow>& q);
    Outcome duplicates(const QVector<TPlaylistRow>& q);
    Outcome openersAndClosers(const QVector<TPlaylistRow>& q);
    void markerAndSupply(const QVector<TPlaylistRow>& q, double endOfLast, double lastLength);

    void mourning();
    QVector<TPlaylistRow> window(double from, double to);
    // Deletes (or hides) a row the keeper gave up on; false when the row must stay.
    bool remove(const TPlaylistRow& r, const QString& comment);
    // A row without a length whose library track the checks have not measured yet; a measured
    // one's length is copied into the row (true: the row was mended).
    enum class Length { Unknown, Pending, Mended };
    Length libraryLength(const TPlaylistRow& r);
    void status(const QString& text);
    void stage(const QString& text);
    bool noSanitize() const;

    TMainActivityCore& core_;
    bool running_ = false;
    bool again_ = false;
};
