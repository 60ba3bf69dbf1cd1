#pragma once
// The player records of the audio engine (players and output mixers share one record type).
#include <QString>

#include <array>
#include <cstdint>

struct TPlayer {
    int32_t mixerIdx = 0;      // mixer number that carries the player
    int32_t playDevice = -1;   // -1 for players, the output device for mixers
    uint32_t hStream = 0;      // decoding stream of a file or URL (player), the mixer stream (mixer)
    int32_t recordDevice = -1; // recording device of the line input; -1 unless line-in is enabled
    uint32_t hRecord = 0;      // recording channel of a line-in item
    QString title;
    QString filename;          // a file path, an address beginning "http", "linein" or "silence"; empty = idle
    uint32_t rmsLeft = 0;
    uint32_t rmsRight = 0;
    uint32_t PlaySync = 0;
    uint32_t FX_echo = 0;
    uint32_t FX_chorus = 0;
    uint32_t FX_flanger = 0;
    uint32_t FX_compressor = 0;
    uint32_t FX_DSP = 0;
    std::array<uint32_t, 11> FX_eq{};
    float volume = 0;          // last volume asked for, before scaling
    float volumeOrig = 0;      // first volume asked for after the last start
    bool lineIn = false;       // "linein" or an "http" address: a live source
    bool silence = false;
    double fadeOutSec = 0;
    int32_t ID = 0;
    int32_t originalId = 0;
    int32_t typpe = 0;
    double startedDateTime = 0;  // day number of the last successful start
    double inMixSince = 0;       // day number
    std::array<float, 1025> FFTData{};
    std::array<float, 1025> FFTDataPrev{};
    std::array<float, 1025> FFTDCaccumulator{};
    int32_t DCFreqIdx = 0;
    QString error;             // user text of the last start failure; empty after a good start

    // Counts the starts, so that the delayed clear of a stop never takes a later start.
    uint64_t startSerial = 0;

    // The channel that sounds: the recording for line input, else the stream.
    uint32_t soundChannel() const
    {
        return lineIn && !filename.startsWith(QLatin1String("http")) ? hRecord : hStream;
    }
};

// A URL stream opened off the main thread, handed to bassPlay: its handle, or 0 and the error.
struct TOpenedStream {
    uint32_t handle = 0;
    int error = 0;
};

using TPlayers = std::array<TPlayer, 8>;
using TMixers = std::array<TPlayer, 3>;
