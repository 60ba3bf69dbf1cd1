#pragma once

#include "core/AudioEngine.h"
#include "core/BassWave.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

class TTrackPropsLogic;

// The waveform of the track properties window: the peaks of the wave cache, the fade marks, the
// cursors, the zoom and the picture drawn once into an image. Positions are blocks of 5000 bytes
// of the track's decoded 16-bit stream; seconds and bytes convert through a decode-only stream.
//
// Threads: main thread only.
class TTrackWave {
public:
    static constexpr int kBlockBytes = 5000;
    ~TTrackWave() { freeDecoder(); }

    // Opens the decode-only stream; false with the audio library's error code.
    bool openDecoder(const QString& file, int* errorCode = nullptr);
    void freeDecoder();
    bool hasDecoder() const { return bassTrackDecoder != 0; }
    // Block positions from the decoder, then the peaks from the cache; true when the cache was read
    // (a missing, damaged or stale cache gives false and the buffers stay empty).
    bool loadWaveCache(const QString& file, double fadeInSec, double fadeOutSec);
    void clear();

    double blockSeconds(int64_t block) const;
    int64_t secondsBlock(double seconds) const;

    // The picture's size; waveK follows it and the zoom.
    void setSize(int width, int height);
    void updateK();
    int xOfBlock(int64_t block) const;
    int64_t blockOfX(int x) const;
    // Mouse at x: the hover block; with a button held, the click cursor too.
    void mouseAt(int x, bool buttonHeld);
    // A wheel step in or out with the mouse at waveCursorX; true when the zoom changed.
    bool zoomStep(bool in);

    // Draws the peaks and the dimmed parts outside the fade marks.
    void paint(QImage& image, bool dark) const;
    static void paintMessage(QImage& image, const QString& text);

    uint32_t bassTrackDecoder = 0;
    int64_t waveTotalLen = 0;
    std::vector<uint16_t> wavebufLmain, wavebufRmain;
    int64_t waveFadeinPos = 0, waveFadeoutPos = 0;
    int64_t waveCursorPos = 0, waveCursorClickPos = 0, waveCursorPlayPos = 0;
    double waveZoom = 1;
    double waveK = 0;
    int waveCursorX = 0;
    int waveLeftEdgeX = 0;
    double volume = 1;
    int width = 0, height = 0;
};

// One analysis of the track through the core's scanner, polled by the window's 150 ms timer. The
// five seconds count from the moment the scan really started, not while it waits behind others.
class TWaveAnalysis {
public:
    enum class State { Idle, Running, Done, Failed, Dropped };
    ~TWaveAnalysis() { drop(); }
    void start(int trackId);
    // windowOpen false: the scan is told to stop and its result is dropped.
    State poll(bool windowOpen);
    void drop();
    bool running() const { return request_ != nullptr; }
    TPBassWave result;  // after Done
    QString error;      // after Failed
    static constexpr double kLimitSec = 5;

private:
    TPBassWave request_;
};

// The pre-listen of the row on the preview player (0) and of its speech (player 3).
class TTrackPreview {
public:
    TTrackPreview(TTrackPropsLogic& logic, TTrackWave& wave) : logic_(logic), wave_(wave) {}
    // Starts player 0 at the click cursor or the fade-in point; the caption to show. noFile: the
    // red mark must show and the button go back.
    QString start(bool* noFile);
    // An internet stream the caller opened off the main thread.
    QString startOpened(const TOpenedStream& opened);
    QString stop();
    bool playing() const;
    // Player 0 holds this row's file and id.
    bool holdsThisRow() const;
    // Player 0 is silent or holds this row.
    bool possible() const;
    // When the speech starts after the track: the talk time, in ms.
    int speechDelayMs() const;
    // The delayed speech: spoken only while player 0 still plays; -1 when not, else speak's result.
    int speechDue(const QString& text);
    // Moves player 0 to a block (when it plays this row).
    void seekBlock(int64_t block);
    static QString elapsedText(double seconds);
    bool playedFromProps = false;

private:
    TTrackPropsLogic& logic_;
    TTrackWave& wave_;
};
