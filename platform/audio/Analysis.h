#pragma once
// Spectrum and tempo helpers of the audio library.
#include <cstdint>
#include <functional>
#include <vector>

namespace zaudio {

// FFT of n float stereo frames (n = 1024 or 2048): a Hann window, magnitudes scaled so that a
// full-scale sine gives about 1.0 in its bin. individual: n values, left and right bins
// interleaved; otherwise n / 2 values of the mean of both channels. Returns the values written.
int spectrum(const float* stereo, int n, bool individual, bool removeDc, float* out);

// Tempo of mono 44100 Hz audio pulled in blocks from read (it returns frames, 0 at the end);
// folded into [minBpm, maxBpm]; 0 when no beat was found.
float detectTempo(const std::function<int(float* mono, int frames)>& read, int minBpm, int maxBpm);

// Tempo from audio that is being decoded anyway: feed float stereo frames at the source's own rate
// as they come; an onset envelope (rises of the energy in 5 ms hops) is kept for the first
// `seconds`, and bpm() autocorrelates it over the lags of minBpm..maxBpm. Cheap next to decoding.
class OnsetTempo {
public:
    OnsetTempo(int rate, double seconds, int minBpm, int maxBpm);
    void feed(const float* stereo, int frames);
    bool full() const { return fedFrames_ >= limitFrames_; }
    // Beats per minute within [minBpm, maxBpm]; 0 when the envelope shows no beat.
    float bpm() const;

private:
    int rate_;
    int hop_;
    int minBpm_, maxBpm_;
    int64_t limitFrames_;
    int64_t fedFrames_ = 0;
    double hopEnergy_ = 0;
    int hopFill_ = 0;
    float lastMono_ = 0;
    double lastLog_ = 0;
    bool haveLast_ = false;
    std::vector<float> onset_;
};

}  // namespace zaudio
