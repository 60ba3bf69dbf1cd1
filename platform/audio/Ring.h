#pragma once
// Single-producer single-consumer ring of float stereo frames. The producer and the consumer may
// run on different threads; reset() needs both sides held off by the caller.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace zaudio {

class FrameRing {
public:
    explicit FrameRing(int capacityFrames = 0) { setCapacity(capacityFrames); }

    void setCapacity(int frames)
    {
        cap_ = std::max(frames, 1);
        // left uninitialised: only written frames are ever read, and a new stream's ring of seconds
        // is not worth clearing (and faulting in) ahead of the decoder
        buf_.reset(new float[size_t(cap_) * 2]);
        reset();
    }
    void reset()
    {
        head_.store(0, std::memory_order_relaxed);
        tail_.store(0, std::memory_order_release);
    }
    int capacity() const { return cap_; }
    int available() const
    {
        return int(head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire));
    }
    int space() const { return cap_ - available(); }

    // Producer side: copies as many frames as fit.
    int write(const float* stereo, int frames)
    {
        const uint64_t h = head_.load(std::memory_order_relaxed);
        const int n = std::min(frames, cap_ - int(h - tail_.load(std::memory_order_acquire)));
        copyIn(h, stereo, n);
        head_.store(h + uint64_t(n), std::memory_order_release);
        return n;
    }
    // Producer side: lets fill write into the free space directly (in at most two pieces);
    // fill returns how many frames it wrote into the piece it was given.
    template <typename Fill>
    int writeWith(int frames, Fill&& fill)
    {
        const uint64_t h = head_.load(std::memory_order_relaxed);
        frames = std::min(frames, cap_ - int(h - tail_.load(std::memory_order_acquire)));
        int done = 0;
        while (done < frames) {
            const int pos = int((h + uint64_t(done)) % uint64_t(cap_));
            const int n = std::min(frames - done, cap_ - pos);
            const int got = fill(buf_.get() + size_t(pos) * 2, n);
            done += got;
            if (got < n)
                break;
        }
        head_.store(h + uint64_t(done), std::memory_order_release);
        return done;
    }
    // Consumer side: copies up to frames out, returns how many.
    int read(float* stereo, int frames)
    {
        const uint64_t t = tail_.load(std::memory_order_relaxed);
        const int n = std::min(frames, int(head_.load(std::memory_order_acquire) - t));
        copyOut(t, stereo, n);
        tail_.store(t + uint64_t(n), std::memory_order_release);
        return n;
    }
    // Consumer side: drops frames (drift control of live inputs).
    void skip(int frames)
    {
        const uint64_t t = tail_.load(std::memory_order_relaxed);
        const int n = std::min(frames, int(head_.load(std::memory_order_acquire) - t));
        tail_.store(t + uint64_t(n), std::memory_order_release);
    }

private:
    void copyIn(uint64_t at, const float* src, int n)
    {
        const int pos = int(at % uint64_t(cap_));
        const int first = std::min(n, cap_ - pos);
        std::memcpy(buf_.get() + size_t(pos) * 2, src, size_t(first) * 2 * sizeof(float));
        if (n > first)
            std::memcpy(buf_.get(), src + size_t(first) * 2, size_t(n - first) * 2 * sizeof(float));
    }
    void copyOut(uint64_t at, float* dst, int n) const
    {
        const int pos = int(at % uint64_t(cap_));
        const int first = std::min(n, cap_ - pos);
        std::memcpy(dst, buf_.get() + size_t(pos) * 2, size_t(first) * 2 * sizeof(float));
        if (n > first)
            std::memcpy(dst + size_t(first) * 2, buf_.get(), size_t(n - first) * 2 * sizeof(float));
    }

    std::unique_ptr<float[]> buf_;
    int cap_ = 1;
    std::atomic<uint64_t> head_{0};
    std::atomic<uint64_t> tail_{0};
};

// The last frames written, kept for reading "what is heard now" (level and FFT).
class History {
public:
    static constexpr int kFrames = 32768;       // 0.74 s: enough for a 2048-point FFT behind the device latency
    static constexpr int kMixerFrames = 131072;  // 3 s: a mixer's past audio is analysed up to 1 s late
    // Starts silent. calloc: a fresh large block comes zeroed from the system, with no clearing pass.
    explicit History(int frames = kFrames)
        : frames_(frames), buf_(static_cast<float*>(std::calloc(size_t(frames) * 2, sizeof(float)))), silent_(frames)
    {
        if (!buf_)
            throw std::bad_alloc();
    }
    int capacity() const { return frames_; }
    void write(const float* stereo, int frames, uint64_t at)
    {
        // a source that stays silent (stopped or paused in its mixer) clears its past once only
        if (!stereo) {
            if (silent_ >= frames_)
                return;
            silent_ += frames;
        } else {
            silent_ = 0;
        }
        for (int done = 0; done < frames;) {
            const int pos = int((at + uint64_t(done)) % uint64_t(frames_));
            const int n = std::min(frames - done, frames_ - pos);
            if (stereo)
                std::memcpy(buf_.get() + size_t(pos) * 2, stereo + size_t(done) * 2, size_t(n) * 2 * sizeof(float));
            else
                std::memset(buf_.get() + size_t(pos) * 2, 0, size_t(n) * 2 * sizeof(float));
            done += n;
        }
    }
    // Copies the frames [end - frames, end); frames before the start of time read as silence.
    void read(float* stereo, int frames, int64_t end) const
    {
        int64_t from = end - frames;
        if (from < 0) {
            const int silent = int(std::min<int64_t>(-from, frames));
            std::memset(stereo, 0, size_t(silent) * 2 * sizeof(float));
            stereo += size_t(silent) * 2;
            frames -= silent;
            from = 0;
        }
        while (frames > 0) {
            const int pos = int(from % frames_);
            const int n = std::min(frames, frames_ - pos);
            std::memcpy(stereo, buf_.get() + size_t(pos) * 2, size_t(n) * 2 * sizeof(float));
            stereo += size_t(n) * 2;
            frames -= n;
            from += n;
        }
    }

private:
    struct Free {
        void operator()(float* p) const { std::free(p); }
    };
    int frames_;
    std::unique_ptr<float[], Free> buf_;
    int64_t silent_;  // silence written since the last sound (all of it: nothing to clear)
};

}  // namespace zaudio
