#pragma once
// A track analysis request, shared by its caller and the scan task.
//
// The caller sets ID (and killScan false), starts App->bassWaveScanner and polls done; it may set
// killScan at any time to make the scan stop early (nothing is stored then). The scan writes the
// other fields and sets done last; the caller reads them only after done.
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

struct TBassWave {
    std::atomic<bool> killScan{false};  // the scan sets it too when the file cannot be opened
    std::atomic<bool> done{false};
    std::atomic<bool> scanning{false};  // the scan has left the queue and runs
    double started2scan = 0;            // the caller's own start moment (day number); the scan ignores it
    QString error;                      // a warning or error text for the user; empty when all is well
    int32_t ID = 0;                     // row of table tracks
    double volume = 0;                  // gain to full scale; 0 when nothing was heard
    double fadeinPosSec = 0;
    double fadeoutPosSec = 0;
    double bpmValue = 0;                // 0 or less: no tempo found (not stored)
};
using TPBassWave = std::shared_ptr<TBassWave>;
