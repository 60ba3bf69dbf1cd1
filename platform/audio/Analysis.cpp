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
