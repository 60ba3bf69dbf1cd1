#pragma once

#include "platform/audio/AudioLib.h"

#include <algorithm>
#include <cmath>
#include <mutex>

// The loudest sample the null device's first output rendered since the last take(); the
// renderer calls in on its own thread.
class OutputPeakTap {
public:
    OutputPeakTap()
    {
        zaudio::AudioLib::instance().setOutputTap(0, [this](const float* stereo, int frames) {
            float peak = 0;
            for (int i = 0; i < frames * 2; ++i)
                peak = std::max(peak, std::fabs(stereo[i]));
            std::lock_guard<std::mutex> lock(mutex_);
            peak_ = std::max(peak_, peak);
        });
    }
    ~OutputPeakTap() { zaudio::AudioLib::instance().setOutputTap(0, {}); }
    OutputPeakTap(const OutputPeakTap&) = delete;
    OutputPeakTap& operator=(const OutputPeakTap&) = delete;

    float take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const float p = peak_;
        peak_ = 0;
        return p;
    }

private:
    std::mutex mutex_;
    float peak_ = 0;
};
