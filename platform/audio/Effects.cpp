#include "platform/audio/Effects.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zaudio {

namespace {

constexpr double kPi = 3.14159265358979323846;

float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

// Peaking biquad (the usual audio-EQ cookbook form): exactly `gain` dB at the centre, the band
// `bandwidth` semitones wide between its half-gain points.
class ParamEq : public Effect {
public:
    explicit ParamEq(int rate) : rate_(rate) { setParameters(defaults()); }

    static FxParams defaults()
    {
        FxParams p;
        p.center = 8000;
        p.bandwidth = 12;
        return p;
    }

    bool setParameters(const FxParams& p) override
    {
        // wider than the classic range at the bottom, so that a hum notch at a low spectrum bin works
        const double f0 = clampf(p.center, 20.f, float(rate_) * 0.45f);
        const double octaves = clampf(p.bandwidth, 1.f, 36.f) / 12.0;
        const double gain = clampf(p.gain, -15.f, 15.f);
        const double a = std::pow(10.0, gain / 40.0);
        const double w0 = 2 * kPi * f0 / rate_;
        const double sn = std::sin(w0), cs = std::cos(w0);
        const double alpha = sn * std::sinh(std::log(2.0) / 2 * octaves * w0 / sn);
        const double a0 = 1 + alpha / a;
        b0_ = float((1 + alpha * a) / a0);
        b1_ = float(-2 * cs / a0);
        b2_ = float((1 - alpha * a) / a0);
        a1_ = float(-2 * cs / a0);
        a2_ = float((1 - alpha / a) / a0);
        bypass_ = gain == 0;
        return true;
    }

    void process(float* s, int frames) override
    {
        if (bypass_)
            return;
        for (int ch = 0; ch < 2; ++ch) {
            float z1 = z1_[ch], z2 = z2_[ch];
            for (int i = 0; i < frames; ++i) {
                const float x = s[2 * i + ch];
                const float y = b0_ * x + z1;
                z1 = b1_ * x - a1_ * y + z2;
                z2 = b2_ * x - a2_ * y;
                s[2 * i + ch] = y;
            }
            // keep denormals out of the state after silence
            z1_[ch] = std::fabs(z1) < 1e-20f ? 0.f : z1;
            z2_[ch] = std::fabs(z2) < 1e-20f ? 0.f : z2;
        }
    }

private:
    int rate_;
    float b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    float z1_[2] = {0, 0}, z2_[2] = {0, 0};
    bool bypass_ = true;
};

// log2 and 2^x for the compressor's gain, to within a few float steps (relative error < 1e-6):
// the same operations on one value or, with SSE2, on four at once, so both give the same result.
// log2 wants a positive normal float; exp2 clamps to the normal range.
#if defined(__SSE2__)
inline __m128 log2x4(__m128 x)
{
    const __m128 one = _mm_set1_ps(1.f);
    const __m128i bits = _mm_castps_si128(x);
    __m128i e = _mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127));
    __m128 m = _mm_castsi128_ps(
        _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x7fffff)), _mm_set1_epi32(0x3f800000)));  // [1, 2)
    const __m128 high = _mm_cmpgt_ps(m, _mm_set1_ps(1.41421356f));  // to [0.71, 1.41): a shorter series
    m = _mm_mul_ps(m, _mm_or_ps(_mm_and_ps(high, _mm_set1_ps(0.5f)), _mm_andnot_ps(high, one)));
    e = _mm_sub_epi32(e, _mm_castps_si128(high));  // a true lane is -1
    const __m128 t = _mm_div_ps(_mm_sub_ps(m, one), _mm_add_ps(m, one));
    const __m128 t2 = _mm_mul_ps(t, t);
    __m128 p = _mm_add_ps(_mm_set1_ps(1.f / 7), _mm_mul_ps(t2, _mm_set1_ps(1.f / 9)));
    p = _mm_add_ps(_mm_set1_ps(1.f / 5), _mm_mul_ps(t2, p));
    p = _mm_add_ps(_mm_set1_ps(1.f / 3), _mm_mul_ps(t2, p));
    p = _mm_add_ps(one, _mm_mul_ps(t2, p));
    const __m128 ln = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(2.f), t), p);
    return _mm_add_ps(_mm_cvtepi32_ps(e), _mm_mul_ps(ln, _mm_set1_ps(1.44269504f)));
}

inline __m128 exp2x4(__m128 y)
{
    y = _mm_min_ps(_mm_max_ps(y, _mm_set1_ps(-126.f)), _mm_set1_ps(126.f));
    const __m128 r = _mm_add_ps(y, _mm_set1_ps(0.5f));
    __m128i i = _mm_cvttps_epi32(r);
    i = _mm_add_epi32(i, _mm_castps_si128(_mm_cmplt_ps(r, _mm_cvtepi32_ps(i))));  // floor of r
    const __m128 f = _mm_mul_ps(_mm_sub_ps(y, _mm_cvtepi32_ps(i)), _mm_set1_ps(0.693147181f));  // |f| <= ln2 / 2
    __m128 p = _mm_add_ps(_mm_set1_ps(1.f / 120), _mm_mul_ps(f, _mm_set1_ps(1.f / 720)));
    p = _mm_add_ps(_mm_set1_ps(1.f / 24), _mm_mul_ps(f, p));
    p = _mm_add_ps(_mm_set1_ps(1.f / 6), _mm_mul_ps(f, p));
    p = _mm_add_ps(_mm_set1_ps(0.5f), _mm_mul_ps(f, p));
    p = _mm_add_ps(_mm_set1_ps(1.f), _mm_mul_ps(f, p));
    p = _mm_add_ps(_mm_set1_ps(1.f), _mm_mul_ps(f, p));
    const __m128 scale = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(i, _mm_set1_epi32(127)), 23));
    return _mm_mul_ps(scale, p);
}
#endif

inline float log2f1(float x)
{
    const int32_t bits = std::bit_cast<int32_t>(x);
    int32_t e = int32_t(uint32_t(bits) >> 23) - 127;
    float m = std::bit_cast<float>((bits & 0x7fffff) | 0x3f800000);
    const bool high = m > 1.41421356f;
    m *= high ? 0.5f : 1.f;
    e += high ? 1 : 0;
    const float t = (m - 1.f) / (m + 1.f);
    const float t2 = t * t;
    float p = 1.f / 7 + t2 * (1.f / 9);
    p = 1.f / 5 + t2 * p;
    p = 1.f / 3 + t2 * p;
    p = 1.f + t2 * p;
    const float ln = 2.f * t * p;
    return float(e) + ln * 1.44269504f;
}

inline float exp2f1(float y)
{
    y = std::min(std::max(y, -126.f), 126.f);
    const float r = y + 0.5f;
    int32_t i = int32_t(r);
    i -= r < float(i) ? 1 : 0;
    const float f = (y - float(i)) * 0.693147181f;
    float p = 1.f / 120 + f * (1.f / 720);
    p = 1.f / 24 + f * p;
    p = 1.f / 6 + f * p;
    p = 0.5f + f * p;
    p = 1.f + f * p;
    p = 1.f + f * p;
    return std::bit_cast<float>((i + 127) << 23) * p;
}

// Feed-forward compressor on the louder channel: a peak follower with attack and release, a hard
// knee at the threshold, make-up gain, and an optional look-ahead (pre-delay) of the audio.
// Above the threshold the gain is makeup * (env / threshold)^-slope, taken as 2^(c - slope * log2 env).
class Compressor : public Effect {
public:
    explicit Compressor(int rate) : rate_(rate), delay_(size_t(rate * 4 / 1000 + 1) * 2, 0.f)
    {
        setParameters(defaults());
    }

    static FxParams defaults()
    {
        FxParams p;
        p.attack = 10;
        p.release = 200;
        p.threshold = -20;
        p.ratio = 3;
        p.predelay = 4;
        return p;
    }

    bool setParameters(const FxParams& p) override
    {
        const double attackMs = clampf(p.attack, 0.01f, 500.f);
        const double releaseMs = clampf(p.release, 50.f, 3000.f);
        attack_ = float(std::exp(-1000.0 / (attackMs * rate_)));
        release_ = float(std::exp(-1000.0 / (releaseMs * rate_)));
        const float threshold = clampf(p.threshold, -60.f, 0.f);
        thresholdLin_ = std::pow(10.f, threshold / 20.f);
        slope_ = 1.f - 1.f / clampf(p.ratio, 1.f, 100.f);
        const float makeup = clampf(p.gain, -60.f, 60.f);
        makeupLin_ = std::pow(10.f, makeup / 20.f);
        gainLog2_ = float((double(makeup) + double(slope_) * threshold) / 20.0 * std::log2(10.0));
        lookahead_ = int(std::lround(clampf(p.predelay, 0.f, 4.f) * rate_ / 1000.f));
        return true;
    }

    void process(float* s, int frames) override
    {
        for (int done = 0; done < frames; done += kChunk) {
            const int n = std::min(kChunk, frames - done);
            // under the threshold all through (the usual case) the gain is the make-up gain alone
            const bool over = follow(s + size_t(done) * 2, n) > thresholdLin_;
            if (over)
                gains(n);
            apply(s + size_t(done) * 2, n, over);
        }
        if (env_ < 1e-20f)
            env_ = 0;
    }

private:
    static constexpr int kChunk = 256;

    // The envelope of each frame: a recurrence, one frame after the other. Both the rise and the
    // fall are computed and one is picked: no branch to mispredict on noisy audio, and the choice
    // waits on nothing but the comparison. Returns the envelope's peak over the frames.
    float follow(const float* s, int n)
    {
        const float a = attack_, r = release_, a1 = 1 - attack_, r1 = 1 - release_;
#if defined(__SSE2__)
        // the compiler turns the choice below into a jump; the masks keep it one
        const __m128 va = _mm_set_ss(a), vr = _mm_set_ss(r), va1 = _mm_set_ss(a1), vr1 = _mm_set_ss(r1);
        __m128 env = _mm_set_ss(env_), peak = _mm_setzero_ps();
        for (int i = 0; i < n; ++i) {
            const __m128 x = _mm_set_ss(std::max(std::fabs(s[2 * i]), std::fabs(s[2 * i + 1])));
            const __m128 rise = _mm_add_ss(_mm_mul_ss(va, env), _mm_mul_ss(va1, x));
            const __m128 fall = _mm_add_ss(_mm_mul_ss(vr, env), _mm_mul_ss(vr1, x));
            const __m128 up = _mm_cmpgt_ss(x, env);
            env = _mm_or_ps(_mm_and_ps(up, rise), _mm_andnot_ps(up, fall));
            _mm_store_ss(envBuf_ + i, env);
            peak = _mm_max_ss(peak, env);
        }
        env_ = _mm_cvtss_f32(env);
        return _mm_cvtss_f32(peak);
#else
        float env = env_, peak = 0;
        for (int i = 0; i < n; ++i) {
            const float x = std::max(std::fabs(s[2 * i]), std::fabs(s[2 * i + 1]));
            const float rise = a * env + a1 * x, fall = r * env + r1 * x;
            env = x > env ? rise : fall;
            envBuf_[i] = env;
            peak = std::max(peak, env);
        }
        env_ = env;
        return peak;
#endif
    }

    // The gain of each frame from its envelope; below the threshold, the make-up gain alone.
    void gains(int n)
    {
        int i = 0;
#if defined(__SSE2__)
        const __m128 thr = _mm_set1_ps(thresholdLin_), slope = _mm_set1_ps(slope_), c = _mm_set1_ps(gainLog2_),
                     makeup = _mm_set1_ps(makeupLin_);
        for (; i + 4 <= n; i += 4) {
            const __m128 env = _mm_loadu_ps(envBuf_ + i);
            const __m128 above = _mm_cmpgt_ps(env, thr);
            if (_mm_movemask_ps(above) == 0) {
                _mm_storeu_ps(gainBuf_ + i, makeup);
                continue;
            }
            // below the threshold the envelope may be 0 or subnormal: log2 gets the threshold instead
            const __m128 g = exp2x4(_mm_sub_ps(c, _mm_mul_ps(slope, log2x4(_mm_max_ps(env, thr)))));
            _mm_storeu_ps(gainBuf_ + i, _mm_or_ps(_mm_and_ps(above, g), _mm_andnot_ps(above, makeup)));
        }
#endif
        for (; i < n; ++i) {
            const float env = envBuf_[i];
            gainBuf_[i] = env > thresholdLin_ ? exp2f1(gainLog2_ - slope_ * log2f1(env)) : makeupLin_;
        }
    }

    // The gains of each frame, or the make-up gain alone for all (perFrame false).
    void apply(float* s, int n, bool perFrame)
    {
        if (!perFrame) {
            if (lookahead_ <= 0 && makeupLin_ == 1.f)
                return;
            std::fill(gainBuf_, gainBuf_ + n, makeupLin_);
        }
        if (lookahead_ <= 0) {
            for (int i = 0; i < n; ++i) {
                s[2 * i] *= gainBuf_[i];
                s[2 * i + 1] *= gainBuf_[i];
            }
            return;
        }
        const int len = int(delay_.size() / 2);
        for (int i = 0; i < n; ++i) {
            delay_[size_t(pos_) * 2] = s[2 * i];
            delay_[size_t(pos_) * 2 + 1] = s[2 * i + 1];
            // wraps without a division per frame: the look-ahead never exceeds the line
            int from = pos_ - lookahead_;
            if (from < 0)
                from += len;
            s[2 * i] = delay_[size_t(from) * 2] * gainBuf_[i];
            s[2 * i + 1] = delay_[size_t(from) * 2 + 1] * gainBuf_[i];
            if (++pos_ == len)
                pos_ = 0;
        }
    }

    int rate_;
    float attack_ = 0, release_ = 0, thresholdLin_ = 1, slope_ = 0, makeupLin_ = 1, gainLog2_ = 0;
    int lookahead_ = 0;
    float env_ = 0;
    std::vector<float> delay_;
    int pos_ = 0;
    float envBuf_[kChunk];
    float gainBuf_[kChunk];
};

// Stereo delay line read at a fractional position.
class DelayLine {
public:
    void setLength(int frames)
    {
        buf_.assign(size_t(std::max(frames, 2)) * 2, 0.f);
        pos_ = 0;
    }
    int length() const { return int(buf_.size() / 2); }
    void push(float l, float r)
    {
        buf_[size_t(pos_) * 2] = l;
        buf_[size_t(pos_) * 2 + 1] = r;
        pos_ = (pos_ + 1) % length();
    }
    // The sample of channel ch written `back` frames before the next push (back >= 1).
    float tap(int ch, double back) const
    {
        const int n = length();
        back = std::min(std::max(back, 1.0), double(n - 1));
        const int whole = int(back);
        const float frac = float(back - whole);
        const float a = buf_[size_t((pos_ - whole + n) % n) * 2 + size_t(ch)];
        const float b = buf_[size_t((pos_ - whole - 1 + n) % n) * 2 + size_t(ch)];
        return a + (b - a) * frac;
    }

private:
    std::vector<float> buf_;
    int pos_ = 0;
};

// Echo: a delay per channel with feedback; with pan delay each repeat changes sides.
class Echo : public Effect {
public:
    explicit Echo(int rate) : rate_(rate)
    {
        line_.setLength(rate * 2 + 2);
        setParameters(defaults());
    }

    static FxParams defaults()
    {
        FxParams p;
        p.wetDryMix = 50;
        p.feedback = 50;
        p.leftDelay = 500;
        p.rightDelay = 500;
        return p;
    }

    bool setParameters(const FxParams& p) override
    {
        wet_ = clampf(p.wetDryMix, 0.f, 100.f) / 100.f;
        feedback_ = clampf(p.feedback, 0.f, 100.f) / 100.f;
        delay_[0] = std::lround(clampf(p.leftDelay, 1.f, 2000.f) * rate_ / 1000.f);
        delay_[1] = std::lround(clampf(p.rightDelay, 1.f, 2000.f) * rate_ / 1000.f);
        pan_ = p.panDelay;
        return true;
    }

    void process(float* s, int frames) override
    {
        for (int i = 0; i < frames; ++i) {
            const float dl = line_.tap(0, double(delay_[0])), dr = line_.tap(1, double(delay_[1]));
            const float l = s[2 * i], r = s[2 * i + 1];
            line_.push(l + feedback_ * (pan_ ? dr : dl), r + feedback_ * (pan_ ? dl : dr));
            s[2 * i] = l * (1 - wet_) + dl * wet_;
            s[2 * i + 1] = r * (1 - wet_) + dr * wet_;
        }
    }

private:
    int rate_;
    DelayLine line_;
    float wet_ = 0, feedback_ = 0;
    long delay_[2] = {1, 1};
    bool pan_ = false;
};

// Chorus and flanger: a delay swept by a low-frequency oscillator, with feedback; the right
// channel's oscillator runs at the phase offset. They differ in ranges and defaults only.
class Modulated : public Effect {
public:
    Modulated(int rate, bool flanger) : rate_(rate), flanger_(flanger)
    {
        line_.setLength(rate * 50 / 1000);
        setParameters(defaults(flanger));
    }

    static FxParams defaults(bool flanger)
    {
        FxParams p;
        p.wetDryMix = 50;
        p.depth = flanger ? 100 : 10;
        p.feedback = flanger ? -50 : 25;
        p.frequency = flanger ? 0.25f : 1.1f;
        p.waveform = 1;
        p.delay = flanger ? 2 : 16;
        p.phase = flanger ? 2 : 3;
        return p;
    }

    bool setParameters(const FxParams& p) override
    {
        wet_ = clampf(p.wetDryMix, 0.f, 100.f) / 100.f;
        depth_ = clampf(p.depth, 0.f, 100.f) / 100.f;
        feedback_ = clampf(p.feedback, -99.f, 99.f) / 100.f;
        step_ = double(clampf(p.frequency, 0.f, 10.f)) / rate_;
        sine_ = p.waveform != 0;
        baseFrames_ = double(clampf(p.delay, 0.f, flanger_ ? 4.f : 20.f)) * rate_ / 1000.0;
        phaseOffset_ = double(std::min(std::max(p.phase, 0), 4) - 2) / 4.0;  // -180 .. 180 degrees
        return true;
    }

    void process(float* s, int frames) override
    {
        for (int i = 0; i < frames; ++i) {
            const float l = s[2 * i], r = s[2 * i + 1];
            const float in[2] = {l, r};
            float d[2];
            for (int ch = 0; ch < 2; ++ch) {
                const double back = baseFrames_ * (1 + depth_ * lfo(phase_ + (ch ? phaseOffset_ : 0)));
                // the newest frame is the one just pushed; a zero delay reads the input itself
                d[ch] = back < 1 ? in[ch] : line_.tap(ch, back);
            }
            line_.push(l + feedback_ * d[0], r + feedback_ * d[1]);
            s[2 * i] = l * (1 - wet_) + d[0] * wet_;
            s[2 * i + 1] = r * (1 - wet_) + d[1] * wet_;
            phase_ += step_;
            if (phase_ >= 1)
                phase_ -= 1;
        }
    }

private:
    double lfo(double ph) const
    {
        ph -= std::floor(ph);
        if (sine_)
            return std::sin(2 * kPi * ph);
        return ph < 0.5 ? 4 * ph - 1 : 3 - 4 * ph;  // triangle
    }

    int rate_;
    bool flanger_;
    DelayLine line_;
    float wet_ = 0, depth_ = 0, feedback_ = 0;
    double step_ = 0, baseFrames_ = 0, phaseOffset_ = 0, phase_ = 0;
    bool sine_ = true;
};

}  // namespace

std::unique_ptr<Effect> makeEffect(FxType type, int rate)
{
    switch (type) {
    case FX_PARAMEQ:
        return std::make_unique<ParamEq>(rate);
    case FX_COMPRESSOR:
        return std::make_unique<Compressor>(rate);
    case FX_ECHO:
        return std::make_unique<Echo>(rate);
    case FX_CHORUS:
        return std::make_unique<Modulated>(rate, false);
    case FX_FLANGER:
        return std::make_unique<Modulated>(rate, true);
    }
    return nullptr;
}

}  // namespace zaudio
