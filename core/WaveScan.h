#pragma once
// Analysis of one track file: a single decoding pass gives the peak envelope (one left and right
// peak per 5000-byte block of 16-bit PCM at the file's own rate and channels), the gain to full
// scale, silences, a proposed fade-in and fade-out point, and the tempo of the first 60 s.
//
// No window, database or App: the caller gives a file path and reads the results. Runs on any
// thread; one WaveScan belongs to one thread at a time.
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace zaudio {
class AudioLib;
}

namespace zwave {

constexpr int kSlotBytes = 5000;  // one envelope slot: this much decoded 16-bit PCM

struct WaveResult {
    bool opened = false;    // the file opened as audio
    bool complete = false;  // the whole file was read and the results below computed
    QString error;          // a warning or error text for the user; empty when all is well
    double volume = 0;      // 32768 / loudness; 0 when nothing was heard
    double fadeinPosSec = 0;
    double fadeoutPosSec = 0;
    double bpmValue = 0;    // 0 when no beat was found
    std::vector<uint16_t> left, right;  // peaks 0..32768, one per slot
};

class WaveScan {
public:
    using LogFn = std::function<void(const QString&)>;

    // log receives the scan's log lines (may be empty).
    WaveScan(zaudio::AudioLib& lib, LogFn log);

    // Scans the file. Stops early, with complete false, when kill turns true or keepGoing() false
    // (keepGoing may be empty). A file that cannot be opened gives "нет файла " + path.
    WaveResult run(const QString& path, const std::atomic<bool>& kill, const std::function<bool()>& keepGoing = {});

private:
    void log(const QString& s) const;

    zaudio::AudioLib& lib_;
    LogFn log_;
};

// Seconds rounded to 0.1 s, halves up.
double roundTenth(double seconds);
// A number as the program prints it for the user and in its log: decimal comma, no trailing zeros.
QString formatNumber(double v);

}  // namespace zwave
