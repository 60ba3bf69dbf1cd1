#pragma once
// Spectrum and tempo helpers of the audio library.
#include <functional>

namespace zaudio {

// FFT of n float stereo frames (n = 1024 or 2048): a Hann window, magnitudes scaled so that a
// full-scale sine gives about 1.0 in its bin. individual: n values, left and right bins
// interleaved; otherwise n / 2 values of the mean of both channels. Returns the values written.
int spectrum(const float* stereo, int n, bool individual, bool removeDc, float* out);

// Tempo of mono 44100 Hz audio pulled in blocks from read (it returns frames, 0 at the end);
// folded into [minBpm, maxBpm]; 0 when no beat was found.
float detectTempo(const std::function<int(float* mono, int frames)>& read, int minBpm, int maxBpm);

}  // namespace zaudio
