#pragma once
// The arithmetic of the level meters and the steady-tone check, apart from the timers that run it.
#include "core/AudioEngine.h"

#include <cstdint>

namespace zcore {

// Peak hold: a level falls by 5 % per step after a peak, and any higher reading takes over.
inline uint32_t peakHold(uint32_t stored, uint32_t measured)
{
    if (stored >= measured && stored != 0)
        return uint32_t(uint64_t(stored) * 95 / 100);
    return measured;
}

// One frame of the steady-tone check on a deck's spectrum (left channel, bins 0..384): updates
// FFTDataPrev, FFTDCaccumulator and DCFreqIdx (0: no steady tone).
void steadyToneStep(TPlayer& deck);

}  // namespace zcore
