// The engine: its event thread, removal from the tables, the render step, the null device's
// clock, and direct reads of a source outside any mixer.
// Threads: the render step runs under Engine::mx on a device's callback thread, the null device's
// thread or advance()'s caller, and waits on no I/O (except the manual clock's synchronous fill).
// Its events run afterwards outside the lock. Direct reads drop Engine::mx while they decode under
// the stream's decMx.
#include "platform/audio/AudioLibEngine.h"

namespace zaudio {

Engine::Engine()
{
    eventThread = std::thread([this] {
        std::unique_lock<std::mutex> lock(evMx);
        while (true) {
            evCv.wait(lock, [this] { return evStop || !evQueue.empty(); });
            // A stop does not discard events: the thread leaves only once the queue is empty.
            if (evQueue.empty() && evStop)
                return;
            auto fn = std::move(evQueue.front());
            evQueue.pop_front();
            // The lock is dropped while an event runs, so that it and other threads can post
            // meanwhile. One thread takes the events in order, so a slow one delays the rest.
            lock.unlock();
            fn();
            lock.lock();
        }
    });
}

// Producers stop before the consumer: rendering and capture end first, then the channels go, and
// the event thread is joined last so that it can still run what was posted. Streams close outside
// mx because their callbacks lock it.
Engine::~Engine()
{
    stopNullThread();
    std::vector<std::unique_ptr<OutputStream>> outs;
    std::vector<std::unique_ptr<CaptureDevice>> caps;
    std::unordered_map<HCHANNEL, std::shared_ptr<Chan>> gone;
    {
        std::lock_guard<std::mutex> lock(mx);
        for (auto& [i, d] : devs)
            if (d.out)
                outs.push_back(std::move(d.out));
        // Only the capture is taken out. The RecDev itself stays, because the capture callback
        // uses it until stop().
        for (auto& [i, r] : recDevs)
            if (r->cap)
                caps.push_back(std::move(r->cap));
        gone.swap(chans);
    }
    outs.clear();
    for (auto& c : caps)
        c->stop();
    gone.clear();
    {
        std::lock_guard<std::mutex> lock(evMx);
        evStop = true;
        evCv.notify_all();
    }
    eventThread.join();
}

void Engine::post(std::vector<std::function<void()>>& events)
{
    if (events.empty())
        return;
    std::lock_guard<std::mutex> lock(evMx);
    for (auto& e : events)
        evQueue.push_back(std::move(e));
    evCv.notify_all();
    events.clear();
}

void Engine::detach(Chan& src)
{
    if (!src.mixer)
        return;
    if (auto m = get(src.mixer))
        m->sources.erase(std::remove(m->sources.begin(), m->sources.end(), src.id), m->sources.end());
    src.mixer = 0;
}

// The caller holds mx. The returned pointer lets it choose where the last reference dies: free()
// drops it after unlocking, endOf hands it to an event.
std::shared_ptr<Chan> Engine::unlink(HCHANNEL h)
{
    auto c = get(h);
    if (!c)
        return nullptr;
    detach(*c);
    if (c->kind == Kind::Mixer) {
        // Sources outlive their mixer and stay in the tables as sources outside any mixer.
        for (HCHANNEL s : c->sources)
            if (auto sc = get(s))
                sc->mixer = 0;
        c->sources.clear();
        auto it = devs.find(c->device);
        if (it != devs.end())
            it->second.mixers.erase(std::remove(it->second.mixers.begin(), it->second.mixers.end(), h),
                                    it->second.mixers.end());
    }
    if (c->rec) {
        auto it = recDevs.find(c->rec->device);
        if (it != recDevs.end()) {
            std::lock_guard<std::mutex> lock(it->second->mx);
            auto& s = it->second->sinks;
            s.erase(std::remove(s.begin(), s.end(), c->rec), s.end());
        }
    }
    // Effect, DSP and sync ids map to their channel here; entries left behind would name a channel
    // that is gone.
    for (auto it = owner.begin(); it != owner.end();)
        it = it->second == h ? owner.erase(it) : std::next(it);
    chans.erase(h);
    return c;
}

bool Engine::applyGain(Chan& c, float* __restrict b, int k, bool matrix)
{
    bool stopNow = false;
    int i = 0;
    if (c.slide.on) {
        Slide& s = c.slide;
        const int n = int(std::min<int64_t>(s.total - s.done, k));
        // Each gain is computed from the slide's start, not by repeated adding, so rounding does
        // not build up over blocks. From 1 to 0 over 100 frames with 50 done, a block of 64 ramps
        // n = 50 frames, from 0.49 down to 0.
        const double step = double(s.to - s.from) / double(s.total);
        const double base = double(s.from) + step * double(s.done);
        for (; i < n; ++i) {
            const float v = float(base + step * double(i + 1));
            b[2 * i] *= v;
            b[2 * i + 1] *= v;
        }
        s.done += n;
        if (s.done >= s.total) {
            s.on = false;
            c.vol = s.to;
            stopNow = s.stopAtEnd;
        } else {
            c.vol = float(base + step * double(n));
        }
    }
    // Frames after the ramp, the last 14 in that example, take the final volume, or silence if the
    // slide ends in a stop.
    const float v = stopNow ? 0.f : c.vol;
    if (v != 1.f)
        scale(b + 2 * i, (k - i) * 2, v);
    if (matrix && c.hasMatrix) {
        float m00 = c.m[0][0], m01 = c.m[0][1], m10 = c.m[1][0], m11 = c.m[1][1];
        if (c.chans == 1) {  // a mono source has only the first input
            m01 = 0;
            m11 = 0;
        }
        // For a mono source m11 is 0 by now, so an identity matrix is still applied and leaves the
        // right side silent; m10 is what feeds that side.
        if (!(m00 == 1 && m01 == 0 && m10 == 0 && m11 == 1)) {
            for (int f = 0; f < k; ++f) {
                const float l = b[2 * f], r = b[2 * f + 1];
                b[2 * f] = m00 * l + m01 * r;
                b[2 * f + 1] = m10 * l + m11 * r;
            }
        }
    }
    return stopNow;
}

void Engine::scale(float* __restrict b, int n, float g)
{
    for (int i = 0; i < n; ++i)
        b[i] *= g;
}

// The buffers must not overlap, as __restrict promises. n counts samples, hence k * 2 in the
// calls.
void Engine::addScaled(float* __restrict dst, const float* __restrict src, int n, float g)
{
    for (int i = 0; i < n; ++i)
        dst[i] += src[i] * g;
}

void Engine::runChain(Chan& c, float* b, int k)
{
    // addToChain keeps the chain sorted by priority, so plain order is enough; each item changes b
    // in place for the next.
    for (auto& item : c.chain) {
        if (item.dsp)
            item.dsp(b, k);
        else if (item.fx)
            item.fx->process(b, k);
    }
}

int Engine::pull(Chan& s, float* b, int k, bool syncFill)
{
    if (s.stream) {
        StreamSrc& st = *s.stream;
        // During a seek nothing is taken from the ring, and renderMixer fills the block with
        // silence.
        if (st.seeking)
            return 0;
        if (!st.network) {
            // The manual clock decodes missing frames on the spot, so its output does not depend
            // on a reader keeping up; asking for at least 4096 spares small blocks a decode each.
            // In real time the reader fills the ring, and a short ring just gives fewer frames.
            if (syncFill && st.ring.available() < k && !st.eof) {
                std::lock_guard<std::mutex> lock(st.decMx);
                st.fillLocked(std::max(k - st.ring.available(), 4096));
            } else if (!syncFill && !st.readerStarted) {
                st.startReader();
            }
        }
        const int got = st.ring.read(b, k);
        st.consumed += got;
        return got;
    }
    if (s.rec) {
        FrameRing& r = s.rec->ring;
        const int avail = r.available();
        // When capture runs ahead of the output, the oldest frames are dropped to bound the delay.
        // With a limit of 4000 and a target of 1000, 5000 waiting frames would lose 4000.
        if (avail > kRecordMaxLag)
            r.skip(avail - kRecordTarget);
        const int got = r.read(b, k);
        s.recConsumed += got;
        return got;
    }
    return 0;
}

void Engine::endOf(Chan& s, std::vector<std::function<void()>>& events)
{
    s.ended = true;
    // Each sync fires once: its function moves into an event and its id is forgotten. The event
    // runs after mx is released, when an autoFree channel has already left the tables.
    for (auto& sync : s.syncs)
        events.push_back([fn = std::move(sync.fn), id = sync.id, h = s.id] { fn(id, h); });
    for (auto& sync : s.syncs)
        owner.erase(sync.id);
    s.syncs.clear();
    if (s.autoFree) {
        auto keep = unlink(s.id);
        events.push_back([keep] {});  // the decoder and its thread go away off the render thread
    }
}

void Engine::renderMixer(Chan& m, float* mix, int k, bool syncFill, std::vector<std::function<void()>>& events)
{
    std::fill(mix, mix + size_t(k) * 2, 0.f);
    float* b = srcBuf.data();
    sourceList.assign(m.sources.begin(), m.sources.end());  // a source may leave while rendering
    for (HCHANNEL sid : sourceList) {
        auto s = get(sid);
        if (!s)
            continue;
        const bool active = !s->stopped && !s->paused && !s->ended;
        if (!active) {
            // An idle source's history still moves on with the mixer's frame count, because
            // heard() finds positions by that count.
            s->hist->write(nullptr, k, m.frames);
            continue;
        }
        const int got = pull(*s, b, k, syncFill);
        std::fill(b + size_t(got) * 2, b + size_t(k) * 2, 0.f);
        // The chain runs before the gain, so volume and slides do not change the level that
        // effects work on.
        runChain(*s, b, k);
        if (applyGain(*s, b, k, true)) {
            s->stopped = true;
            s->slide = Slide{};
        }
        addScaled(mix, b, k * 2, 1.f);
        s->hist->write(b, k, m.frames);
        // A short pull alone may only mean a reader that fell behind; the end also needs eof and
        // an empty ring. A stream whose last frame fills a block exactly ends in the next one,
        // with got 0.
        if (s->stream && got < k && s->stream->eof && s->stream->ring.available() == 0)
            endOf(*s, events);
    }
    runChain(m, mix, k);
    if (applyGain(m, mix, k, false)) {
        m.playing = false;
        m.slide = Slide{};
    }
    m.hist->write(mix, k, m.frames);
    for (auto& t : m.taps)
        t.fn(mix, k);
    // The count moves last, because all history writes of this block use its value at the block's
    // start.
    m.frames += uint64_t(k);
}

void Engine::renderDevice(int dev, float* out, int frames, bool inlineEvents)
{
    std::vector<std::function<void()>> events;
    {
        std::lock_guard<std::mutex> lock(mx);
        // The clock starts once the lock is held, so waiting for it does not count as load.
        const int64_t t0 = steadyNs();
        std::fill(out, out + size_t(frames) * 2, 0.f);
        auto it = devs.find(dev);
        if (it != devs.end() && it->second.inited) {
            Dev& d = it->second;
            const bool syncFill = dev == 0 && manual;
            // gvolStream is in ten-thousandths: 5000 with a device volume of 0.5 gives 0.25.
            const float stage = float(gvolStream) / 10000.f * d.volume;
            for (int off = 0; off < frames; off += kBlock) {
                const int k = std::min(kBlock, frames - off);
                float* o = out + size_t(off) * 2;
                mixerList.assign(d.mixers.begin(), d.mixers.end());
                for (HCHANNEL mid : mixerList) {
                    auto m = get(mid);
                    // A skipped mixer's frame count stands still and its sources are not read.
                    if (!m || !m->playing || m->paused)
                        continue;
                    renderMixer(*m, mixBuf.data(), k, syncFill, events);
                    addScaled(o, mixBuf.data(), k * 2, stage);
                }
            }
            if (d.tap)
                d.tap(out, frames);
        }
        busyNs += steadyNs() - t0;
    }
    // Events wait until mx is released, because a callback that calls the library would lock it
    // again.
    if (inlineEvents) {
        for (auto& e : events)
            e();
    } else {
        post(events);
    }
}

void Engine::startNullThread()
{
    if (nullThread.joinable())
        return;
    nullStop = false;
    nullThread = std::thread([this] {
        std::vector<float> buf;
        const auto start = std::chrono::steady_clock::now();
        int64_t rendered = 0;
        while (!nullStop) {
            const auto elapsed = std::chrono::steady_clock::now() - start;
            // Time is measured from the thread's start, not from the last pass, so inexact sleeps
            // do not add up to drift.
            const int64_t due =
                std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * kRate / 1000000 - rendered;
            if (due > 0) {
                const int n = int(std::min<int64_t>(due, kRate));  // after a long stall, do not race to catch up
                buf.resize(size_t(n) * 2);
                renderDevice(0, buf.data(), n, false);
                // All due frames count as done although at most one second was rendered: after a 3
                // s stall, 1 s is rendered and 2 s are dropped.
                rendered += due;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
}

// Call it without mx held: the thread being joined locks mx in renderDevice.
void Engine::stopNullThread()
{
    nullStop = true;
    if (nullThread.joinable())
        nullThread.join();
}

// mx is held on entry and on return but may be released in between, so the caller must keep its
// own reference to the channel and not rely on engine state read earlier.
int Engine::readDirect(const std::shared_ptr<Chan>& c, float* out, int frames, std::vector<std::function<void()>>& events)
{
    if (c->rec) {
        const int got = c->rec->ring.read(out, frames);
        c->recConsumed += got;
        return got;
    }
    StreamSrc& st = *c->stream;
    int got = st.ring.read(out, frames);
    if (got < frames && !st.network && !st.eof) {
        mx.unlock();  // decoding happens outside the engine lock
        {
            std::lock_guard<std::mutex> lock(st.decMx);
            st.useNativeRateLocked(false);
            // The ring is read again under decMx: frames added since the first read come before
            // what the decoder gives next.
            got += st.ring.read(out + size_t(got) * 2, frames - got);
            if (got < frames && !st.eof) {
                const int n = st.dec->read(out + size_t(got) * 2, frames - got);
                if (n < frames - got)
                    st.eof = true;
                got += n;
            }
        }
        mx.lock();
    }
    st.consumed += got;
    // A short last read still delivers its frames, and the next one, with 0, ends the channel.
    // Another thread may have ended or removed it while mx was free, hence the last two checks.
    if (got == 0 && st.eof && st.ring.available() == 0 && !c->ended && chans.count(c->id))
        endOf(*c, events);
    return got;
}

int Engine::readNative(const std::shared_ptr<Chan>& c, float* out, int frames, std::vector<std::function<void()>>& events)
{
    StreamSrc& st = *c->stream;
    int got = 0;
    mx.unlock();  // decoding happens outside the engine lock
    {
        std::lock_guard<std::mutex> lock(st.decMx);
        st.useNativeRateLocked(true);
        // These frames bypass the ring and are at the file's own rate, so they are counted in
        // consumedNative, apart from consumed.
        if (!st.eof) {
            got = st.dec->read(out, frames);
            if (got < frames)
                st.eof = true;
        }
    }
    mx.lock();
    st.consumedNative += got;
    if (got == 0 && st.eof && !c->ended && chans.count(c->id))
        endOf(*c, events);
    return got;
}

}  // namespace zaudio
