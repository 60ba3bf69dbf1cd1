#include "platform/audio/Effects.h"

#include <algorithm>
#include <cmath>
#include <vector>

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

// Feed-forward compressor on the louder channel: a peak follower with attack and release, a hard
// knee at the threshold, make-up gain, and an optional look-ahead (pre-delay) of the audio.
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
        threshold_ = clampf(p.threshold, -60.f, 0.f);
        thresholdLin_ = std::pow(10.f, threshold_ / 20.f);
        slope_ = 1.f - 1.f / clampf(p.ratio, 1.f, 100.f);
        makeup_ = clampf(p.gain, -60.f, 60.f);
        makeupLin_ = std::pow(10.f, makeup_ / 20.f);
        lookahead_ = int(std::lround(clampf(p.predelay, 0.f, 4.f) * rate_ / 1000.f));
        return true;
    }

    void process(float* s, int frames) override
    {
        const int len = int(delay_.size() / 2);
        for (int i = 0; i < frames; ++i) {
            float l = s[2 * i], r = s[2 * i + 1];
            const float x = std::max(std::fabs(l), std::fabs(r));
            // one expression for rise and fall: no branch to mispredict on noisy audio
            const float k = x > env_ ? attack_ : release_;
            env_ = k * env_ + (1 - k) * x;
            if (lookahead_ > 0) {
                delay_[size_t(pos_) * 2] = l;
                delay_[size_t(pos_) * 2 + 1] = r;
                // wraps without a division per frame: the look-ahead never exceeds the line
                int from = pos_ - lookahead_;
                if (from < 0)
                    from += len;
                l = delay_[size_t(from) * 2];
                r = delay_[size_t(from) * 2 + 1];
                if (++pos_ == len)
                    pos_ = 0;
            }
            float g = makeupLin_;
            if (env_ > thresholdLin_)
                g = std::pow(10.f, (makeup_ - (20.f * std::log10(env_) - threshold_) * slope_) / 20.f);
            s[2 * i] = l * g;
            s[2 * i + 1] = r * g;
        }
        if (env_ < 1e-20f)
            env_ = 0;
    }

private:
    int rate_;
    float attack_ = 0, release_ = 0, threshold_ = 0, thresholdLin_ = 1, slope_ = 0, makeup_ = 0, makeupLin_ = 1;
    int lookahead_ = 0;
    float env_ = 0;
    std::vector<float> delay_;
    int pos_ = 0;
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
