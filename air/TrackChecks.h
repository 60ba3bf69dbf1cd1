#pragma once

#include "air/PoolTask.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class TMainActivityCore;

// What the audio library tells of a file through a decode stream.
struct TrackMeasure {
    double seconds = 0;
    qint64 fileBytes = 0;
    int freq = 0;
    int chans = 0;
};

// Measures one file; false when no decode stream opens. Called on a pool thread.
class ITrackProbe {
public:
    virtual ~ITrackProbe() = default;
    virtual bool measure(const QString& filename, TrackMeasure& out) = 0;
};
// The program's audio library.
ITrackProbe& audioTrackProbe();

// The findings of one library track.
struct TrackCheckResult {
    bool error = false;
    bool hide = false;       // unusable: hidden (unless protected) with its playlist copies
    qint64 duration = 0;     // tenths of a second, whole (a long programme keeps its length)
    QString findings;        // reasons, each starting with "; "
    double probeDays = 0;    // time spent in the audio library
};

// Checks a file the way the library check does: it exists, is an MP3/MP2 file that opens for
// reading (nothing about the file is changed), decodes, and is long and good enough.
TrackCheckResult checkTrackFile(const QString& filename, int type, bool markBadSamplerate, ITrackProbe& probe,
                                const std::function<void(const QString&)>& log);

// A library file that would not start on air is checked as the library check checks it: an
// unusable one leaves the rotation with its finding (and its playlist copies with it), so that the
// rotation does not bring it back to fail every time. A file that checks good (the fault lay
// elsewhere) and a protected track's visibility stay as they were. True when it was taken out.
bool checkTrackThatFailedToStart(qint64 trackId, const QString& filename, int type, ITrackProbe& probe);

// The dated line a check adds below the station's notes.
QString trackCheckLine(double nowDays, const QString& findings);

// The library check (sanitizeTracks): every visible, error-free track not measured yet is
// measured on a pool task with the second tracks connection; its findings go into the row, and
// an unusable track is hidden with its playlist copies (never the row on air or an aired row).
// Owned by the main window's core; started and stopped on the main thread.
class TTrackChecker {
public:
    explicit TTrackChecker(TMainActivityCore& core);
    ~TTrackChecker();  // stops the task between rows and waits for it

    // Starts the check unless one runs; a call while one runs is taken up when it ends, so rows
    // added meanwhile (an import during a long check) are not left unmeasured.
    void sanitizeTracks();
    // The task ends before its next row and no other starts (shutdown).
    void stop();

    TPoolTaskPtr sanitizeTracksTask;
    int checkTimerIntervalMs = 3000;  // the background check timer's interval, for lastDBaction
    // Seams for tests; null: the audio library and the default thread pool.
    ITrackProbe* probe = nullptr;
    ITaskPool* pool = nullptr;

    struct Shared;  // what the task shares with the main thread

private:
    struct Row;
    static void run(const std::shared_ptr<Shared>& sh);
    void taskEnded(int generation);
    TMainActivityCore& core_;
    std::shared_ptr<Shared> shared_;
    bool stopped_ = false;
    bool again_ = false;  // asked while the task ran
    int generation_ = 0;  // of the task started last
};
