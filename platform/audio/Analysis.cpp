#include "platform/audio/Analysis.h"

#include "platform/audio/AudioLib.h"

#include <aubio/aubio.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace zaudio {

namespace {

struct Plan {
    int n = 0;
    float* in = nullptr;
    fftwf_complex* out = nullptr;
    fftwf_plan plan = nullptr;
    std::vector<float> window;
    std::mutex mx;

    explicit Plan(int size) : n(size), window(size_t(size))
    {
        in = fftwf_alloc_real(size_t(n));
        out = fftwf_alloc_complex(size_t(n / 2 + 1));
        plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
        for (int i = 0; i < n; ++i)
            window[size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * i / n));
    }
};

Plan& planFor(int n)
{
    // fftw's planner is not thread-safe: both plans are made once, under this lock.
    static std::mutex planning;
    static std::unique_ptr<Plan> p1024, p2048;
    std::lock_guard<std::mutex> lock(planning);
    auto& slot = n == 2048 ? p2048 : p1024;
    if (!slot)
        slot = std::make_unique<Plan>(n);
    return *slot;
}

void transform(Plan& p, const float* stereo, int channel, bool removeDc, float* out, int stride)
{
    const int n = p.n;
    double mean = 0;
    for (int i = 0; i < n; ++i) {
        const float v = channel < 0 ? 0.5f * (stereo[2 * i] + stereo[2 * i + 1]) : stereo[2 * i + channel];
        p.in[i] = v;
        mean += v;
    }
    mean /= n;
    for (int i = 0; i < n; ++i)
        p.in[i] = (removeDc ? p.in[i] - float(mean) : p.in[i]) * p.window[size_t(i)];
    fftwf_execute(p.plan);
    const float scale = 4.0f / float(n);
    for (int k = 0; k < n / 2; ++k)
        out[k * stride] = std::min(1.0f, std::sqrt(p.out[k][0] * p.out[k][0] + p.out[k][1] * p.out[k][1]) * scale);
}

}  // namespace

int spectrum(const float* stereo, int n, bool individual, bool removeDc, float* out)
{
    if (n != 1024 && n != 2048)
        return -1;
    Plan& p = planFor(n);
    std::lock_guard<std::mutex> lock(p.mx);
    if (!individual) {
        transform(p, stereo, -1, removeDc, out, 1);
        return n / 2;
    }
    transform(p, stereo, 0, removeDc, out, 2);
    transform(p, stereo, 1, removeDc, out + 1, 2);
    return n;
}

float detectTempo(const std::function<int(float* mono, int frames)>& read, int minBpm, int maxBpm)
{
    // a short hop: the beat period is measured in hops, so it sets the precision
    constexpr uint_t win = 1024, hop = 128;
    aubio_tempo_t* tempo = new_aubio_tempo("default", win, hop, kRate);
    if (!tempo)
        return 0;
    fvec_t* in = new_fvec(hop);
    fvec_t* beat = new_fvec(1);
    std::vector<float> block(hop);
    while (true) {
        const int got = read(block.data(), int(hop));
        if (got <= 0)
            break;
        for (uint_t i = 0; i < hop; ++i)
            in->data[i] = i < uint_t(got) ? block[i] : 0.f;
        aubio_tempo_do(tempo, in, beat);
        if (got < int(hop))
            break;
    }
    float bpm = aubio_tempo_get_bpm(tempo);
    del_fvec(beat);
    del_fvec(in);
    del_aubio_tempo(tempo);
    if (!(bpm > 0) || !std::isfinite(bpm))
        return 0;
    if (minBpm > 0 && maxBpm >= minBpm * 2) {
        while (bpm < float(minBpm))
            bpm *= 2;
        while (bpm > float(maxBpm))
            bpm /= 2;
    }
    return bpm;
}

}  // namespace zaudio

namespace zaudio {

OnsetTempo::OnsetTempo(int rate, double seconds, int minBpm, int maxBpm)
    : rate_(std::max(rate, 1000)),
      hop_(std::max(rate_ / 200, 1)),
      minBpm_(std::max(minBpm, 1)),
      maxBpm_(std::max(maxBpm, minBpm_ + 1)),
      limitFrames_(int64_t(std::max(seconds, 0.0) * rate_))
{
    onset_.reserve(size_t(limitFrames_ / hop_ + 1));
}

void OnsetTempo::feed(const float* stereo, int frames)
{
    const int64_t room = limitFrames_ - fedFrames_;
    if (room <= 0 || frames <= 0)
        return;
    const int n = int(std::min<int64_t>(frames, room));
    fedFrames_ += n;
    // The running state lives in locals, a hop at a time: kept in registers, with no per-sample
    // test. The sums are taken in the same order as sample by sample.
    float last = lastMono_;
    double energy = hopEnergy_;
    int fill = hopFill_;
    for (int i = 0; i < n;) {
        const int take = std::min(n - i, hop_ - fill);
        for (const int end = i + take; i < end; ++i) {
            // the first difference weighs attacks over steady bass
            const float mono = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
            const float diff = mono - last;
            last = mono;
            energy += double(diff) * diff;
        }
        fill += take;
        if (fill < hop_)
            break;
        const double logE = std::log(energy / hop_ + 1e-9);
        onset_.push_back(haveLast_ ? float(std::max(0.0, logE - lastLog_)) : 0.f);
        lastLog_ = logE;
        haveLast_ = true;
        energy = 0;
        fill = 0;
    }
    lastMono_ = last;
    hopEnergy_ = energy;
    hopFill_ = fill;
}

float OnsetTempo::bpm() const
{
    constexpr double kStrongRise = 0.5;            // log energy: a rise by 65 % within 5 ms
    constexpr double kSecondsPerStrongRise = 4.0;  // at least one such rise per 4 s
    const double hopSec = double(hop_) / rate_;
    const int lagMin = std::max(1, int(std::floor(60.0 / maxBpm_ / hopSec)));
    const int lagMax = int(std::ceil(60.0 / minBpm_ / hopSec));
    const int n = int(onset_.size());
    if (n < 2 * lagMax + 2)
        return 0;
    double mean = 0;
    int strong = 0;
    for (float v : onset_) {
        mean += v;
        strong += v > kStrongRise;
    }
    mean /= n;
    // a steady sound has a periodic envelope too (the hop against the waveform's period), but no
    // real attacks: without them there is no beat
    if (strong < n * hopSec / kSecondsPerStrongRise)
        return 0;
    std::vector<float> x(static_cast<size_t>(n));
    double energy = 0;
    for (int i = 0; i < n; ++i) {
        x[size_t(i)] = float(onset_[size_t(i)] - mean);
        energy += double(x[size_t(i)]) * x[size_t(i)];
    }
    if (!(energy > 1e-9 * n))
        return 0;
    // unbiased autocorrelation, normalised by the envelope's energy; worked out only at the lags
    // asked for (the tempo range, then around the multiples of the period found)
    const int lagTop = std::min(n - 1, lagMax * 8);
    std::vector<double> r(size_t(lagTop + 2), std::nan(""));
    auto corr = [&](int lag) {
        double& v = r[size_t(lag)];
        if (std::isnan(v)) {
            double s = 0;
            const float* a = x.data();
            const float* b = x.data() + lag;
            for (int i = 0, m = n - lag; i < m; ++i)
                s += double(a[i]) * b[i];
            v = s / (n - lag) / (energy / n);
        }
        return v;
    };
    for (int lag = lagMin - 1; lag <= lagMax + 1; ++lag)
        corr(std::max(lag, 1));
    int best = lagMin;
    for (int lag = lagMin; lag <= lagMax; ++lag)
        if (corr(lag) > corr(best))
            best = lag;
    if (corr(best) < 0.05)
        return 0;
    // of a beat and its double period, the faster one when it is nearly as strong
    for (;;) {
        const int half = best / 2;
        if (half - 1 < lagMin)
            break;
        int h = half;
        for (int l = half - 1; l <= half + 1; ++l)
            if (corr(l) > corr(h))
                h = l;
        if (corr(h) < 0.5 * corr(best))
            break;
        best = h;
    }
    // the period to a fraction of a hop: the comb of its multiples that fits the correlation best
    auto at = [&](double lag) {
        const int i = int(lag);
        if (i < 1 || i + 1 > lagTop)
            return 0.0;
        const double f = lag - i;
        return corr(i) * (1 - f) + corr(i + 1) * f;
    };
    const int multiples = std::max(1, std::min(8, (lagTop - 1) / (best + 1)));
    double period = best, bestScore = -1e300;
    for (double lag = best - 1.0; lag <= best + 1.0; lag += 0.01) {
        double score = 0;
        for (int m = 1; m <= multiples; ++m)
            score += at(lag * m);
        if (score > bestScore) {
            bestScore = score;
            period = lag;
        }
    }
    const double bpm = 60.0 / (period * hopSec);
    return float(std::clamp(bpm, double(minBpm_), double(maxBpm_)));
}

}  // namespace zaudio
