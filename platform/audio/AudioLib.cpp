#include "platform/audio/AudioLib.h"

// The render loops are simple float loops; let the compiler vectorise them.
#pragma GCC optimize("O3")

#include "platform/audio/Analysis.h"
#include "platform/audio/Backends.h"
#include "platform/audio/Decoder.h"
#include "platform/audio/Effects.h"
#include "platform/audio/Mp3Encoder.h"
#include "platform/audio/Ring.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace zaudio {

namespace {

thread_local Err t_err = OK;
thread_local int t_device = -1;
thread_local int t_recDevice = -1;

constexpr int kBlock = 1024;               // frames rendered per step inside a device
constexpr int kFileRing = kRate * 2;       // decoded ahead of a file stream
constexpr int kNetRing = kRate * 8;        // downloaded and decoded ahead of a URL stream
constexpr int kPrefill = 8192;             // decoded at once when a file joins a mixer
constexpr int kRecordRing = kRate;         // captured audio waiting for the mixer
constexpr int kRecordMaxLag = kRate / 4;   // more than this waiting: the input clock ran ahead
constexpr int kRecordTarget = kRate / 50;  // what is kept after dropping
constexpr int kLevelFrames = kRate / 50;   // 20 ms of audio per level reading
constexpr int kLevelMaxBytes = 5000;       // a decode stream's reading: at most this much 16-bit PCM

bool fail(Err e)
{
    t_err = e;
    return false;
}
template <typename T>
T failWith(Err e, T value)
{
    t_err = e;
    return value;
}
bool ok()
{
    t_err = OK;
    return true;
}

int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint32_t packLevel(float l, float r)
{
    auto conv = [](float v) { return uint32_t(std::min(32768.f, std::round(std::fabs(v) * 32768.f))); };
    return conv(l) | (conv(r) << 16);
}

uint32_t peakLevel(const float* stereo, int frames)
{
    float l = 0, r = 0;
    for (int i = 0; i < frames; ++i) {
        l = std::max(l, std::fabs(stereo[2 * i]));
        r = std::max(r, std::fabs(stereo[2 * i + 1]));
    }
    return packLevel(l, r);
}

enum class Kind { Stream, Record, Mixer };

template <typename T>
bool eraseById(std::vector<T>& items, uint32_t id)
{
    const auto before = items.size();
    items.erase(std::remove_if(items.begin(), items.end(), [&](const T& x) { return x.id == id; }), items.end());
    return items.size() != before;
}

struct ChainItem {
    uint32_t id = 0;
    int priority = 0;
    std::function<void(float*, int)> dsp;
    std::unique_ptr<Effect> fx;
};

struct Slide {
    bool on = false;
    float from = 0, to = 0;
    int64_t total = 0, done = 0;
    bool stopAtEnd = false;
};

struct SyncItem {
    HSYNC id;
    std::function<void(HSYNC, HCHANNEL)> fn;
};

struct TapItem {
    HTAP id;
    std::function<void(const float*, int)> fn;
};

// A decoder with the ring it decodes ahead into. Producer: the reader thread, or the caller of a
// synchronous fill, always under decMx. Consumer: the render thread, or a synchronous read.
struct StreamSrc {
    std::unique_ptr<Decoder> dec;
    bool network = false;
    std::mutex decMx;
    FrameRing ring;
    std::atomic<bool> eof{false};
    std::atomic<bool> abort{false};
    bool seeking = false;  // under the engine lock: the render leaves the ring alone meanwhile
    std::atomic<int64_t> posBase{0};   // source frame at the last seek
    std::atomic<int64_t> consumed{0};  // 44100 Hz frames handed out since then
    std::atomic<int64_t> consumedNative{0};  // source frames handed out at the file's own rate since then
    std::thread reader;
    std::mutex waitMx;
    std::condition_variable wake;
    bool readerStarted = false;

    ~StreamSrc() { stopReader(); }

    void stopReader()
    {
        abort = true;
        {
            std::lock_guard<std::mutex> lock(waitMx);
            wake.notify_all();
        }
        if (reader.joinable())
            reader.join();
    }
    // Under decMx: the decoder's output rate, 44100 Hz or the file's own (level readings outside a
    // mixer); a switch after decoding began restarts exactly at the position handed out so far.
    void useNativeRateLocked(bool on)
    {
        if (dec->nativeRate() == on)
            return;
        const int64_t at = positionFrames(dec->rate());
        if (!dec->setNativeRate(on, at))
            return;
        if (ring.available() > 0)  // only a 44100 Hz read-ahead can be there; native reads skip the ring
            ring.reset();
        eof = false;
        posBase = at;
        consumed = 0;
        consumedNative = 0;
    }
    // Under decMx: decodes up to frames into the ring.
    void fillLocked(int frames)
    {
        useNativeRateLocked(false);
        frames = std::min(frames, ring.space());
        if (frames <= 0 || eof)
            return;
        const int got = ring.writeWith(frames, [this](float* at, int n) { return dec->read(at, n); });
        if (got < frames)
            eof = true;
    }
    void startReader()
    {
        if (readerStarted)
            return;
        readerStarted = true;
        reader = std::thread([this] {
            while (!abort) {
                {
                    std::lock_guard<std::mutex> lock(decMx);
                    while (!abort && !eof && ring.space() >= 4096)
                        fillLocked(4096);
                }
                std::unique_lock<std::mutex> lock(waitMx);
                wake.wait_for(lock, std::chrono::milliseconds(network ? 20 : 50), [this] { return abort.load(); });
            }
        });
    }
    int64_t positionFrames(int freq) const
    {
        return posBase.load() + consumed.load() * freq / kRate + consumedNative.load();
    }
};

struct RecordSrc {
    FrameRing ring{kRecordRing};
    std::atomic<bool> paused{true};
    int device = -1;
};

struct Chan {
    HCHANNEL id = 0;
    Kind kind = Kind::Stream;
    int freq = kRate, chans = 2;
    bool isUrl = false;
    std::string name;
    bool stopped = false, paused = false, ended = false;
    float vol = 1;
    Slide slide;
    std::vector<ChainItem> chain;
    std::vector<SyncItem> syncs;
    std::unique_ptr<History> hist;
    // a source
    HCHANNEL mixer = 0;
    bool hasMatrix = false;
    float m[2][2] = {{1, 0}, {0, 1}};
    bool autoFree = false;
    std::shared_ptr<StreamSrc> stream;
    std::shared_ptr<RecordSrc> rec;
    int64_t recConsumed = 0;
    // a mixer
    int device = -1;
    std::vector<HCHANNEL> sources;
    std::vector<TapItem> taps;
    bool playing = false;
    uint64_t frames = 0;
};

struct RecDev {
    std::unique_ptr<CaptureDevice> cap;
    std::mutex mx;  // guards sinks, level and on against the capture thread
    std::vector<std::shared_ptr<RecordSrc>> sinks;
    float level = 1;
    bool on = true;
    std::vector<float> scaled;
};

struct Dev {
    bool inited = false;
    float volume = 1;
    std::unique_ptr<OutputStream> out;
    std::vector<HCHANNEL> mixers;
    std::function<void(const float*, int)> tap;
    int latency = 0;
};

}  // namespace

class Engine {
public:
    std::mutex mx;
    std::unordered_map<HCHANNEL, std::shared_ptr<Chan>> chans;
    std::unordered_map<uint32_t, HCHANNEL> owner;  // fx, dsp, sync and tap handles -> channel
    uint32_t nextId = 1;
    std::map<int, Dev> devs;
    std::map<int, std::unique_ptr<RecDev>> recDevs;
    std::vector<SystemDevice> outputs, inputs;
    std::atomic<int> lastInited{-1};
    std::atomic<int> lastRecInited{-1};
    int gvolStream = 10000;
    int bufferMs = 500;
    int mixerBuffer = 2;
    bool floatDsp = true;
    EffectFactory fxFactory;
    std::function<std::unique_ptr<CaptureDevice>(int)> captureFactory;

    // the null device's clock
    bool manual = false;
    std::thread nullThread;
    std::atomic<bool> nullStop{false};
    int64_t manualMs = 0;

    // the event thread runs syncs and frees outside the lock
    std::thread eventThread;
    std::mutex evMx;
    std::condition_variable evCv;
    std::deque<std::function<void()>> evQueue;
    bool evStop = false;

    // processing load
    std::atomic<int64_t> busyNs{0};
    int64_t cpuWindowStart = steadyNs();
    float lastCpu = 0;

    // scratch of the render step (used under mx only)
    std::vector<float> srcBuf = std::vector<float>(size_t(kBlock) * 2);
    std::vector<float> mixBuf = std::vector<float>(size_t(kBlock) * 2);

    Engine()
    {
        eventThread = std::thread([this] {
            std::unique_lock<std::mutex> lock(evMx);
            while (true) {
                evCv.wait(lock, [this] { return evStop || !evQueue.empty(); });
                if (evQueue.empty() && evStop)
                    return;
                auto fn = std::move(evQueue.front());
                evQueue.pop_front();
                lock.unlock();
                fn();
                lock.lock();
            }
        });
    }

    ~Engine()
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

    void post(std::vector<std::function<void()>>& events)
    {
        if (events.empty())
            return;
        std::lock_guard<std::mutex> lock(evMx);
        for (auto& e : events)
            evQueue.push_back(std::move(e));
        evCv.notify_all();
        events.clear();
    }

    uint32_t newId() { return nextId++; }

    std::shared_ptr<Chan> get(HCHANNEL h)
    {
        auto it = chans.find(h);
        return it == chans.end() ? nullptr : it->second;
    }

    int currentDevice() const { return t_device >= 0 ? t_device : lastInited.load(); }
    int currentRecDevice() const { return t_recDevice >= 0 ? t_recDevice : lastRecInited.load(); }

    int latencyOf(const Chan& mixer)
    {
        auto it = devs.find(mixer.device);
        return it == devs.end() ? 0 : it->second.latency;
    }

    // --- removal -------------------------------------------------------------------------

    void detach(Chan& src)
    {
        if (!src.mixer)
            return;
        if (auto m = get(src.mixer))
            m->sources.erase(std::remove(m->sources.begin(), m->sources.end(), src.id), m->sources.end());
        src.mixer = 0;
    }

    // Under mx: takes a channel out of every table; the caller lets it go outside the lock.
    std::shared_ptr<Chan> unlink(HCHANNEL h)
    {
        auto c = get(h);
        if (!c)
            return nullptr;
        detach(*c);
        if (c->kind == Kind::Mixer) {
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
        for (auto it = owner.begin(); it != owner.end();)
            it = it->second == h ? owner.erase(it) : std::next(it);
        chans.erase(h);
        return c;
    }

    // --- rendering -----------------------------------------------------------------------

    // Volume (with its slide) and the matrix, in place. Returns true when a slide to -1 ended.
    static bool applyGain(Chan& c, float* __restrict b, int k, bool matrix)
    {
        bool stopNow = false;
        int i = 0;
        if (c.slide.on) {
            Slide& s = c.slide;
            const int n = int(std::min<int64_t>(s.total - s.done, k));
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
        const float v = stopNow ? 0.f : c.vol;
        if (v != 1.f)
            scale(b + 2 * i, (k - i) * 2, v);
        if (matrix && c.hasMatrix) {
            float m00 = c.m[0][0], m01 = c.m[0][1], m10 = c.m[1][0], m11 = c.m[1][1];
            if (c.chans == 1) {  // a mono source has only the first input
                m01 = 0;
                m11 = 0;
            }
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

    static void scale(float* __restrict b, int n, float g)
    {
        for (int i = 0; i < n; ++i)
            b[i] *= g;
    }

    static void addScaled(float* __restrict dst, const float* __restrict src, int n, float g)
    {
        for (int i = 0; i < n; ++i)
            dst[i] += src[i] * g;
    }

    static void runChain(Chan& c, float* b, int k)
    {
        for (auto& item : c.chain) {
            if (item.dsp)
                item.dsp(b, k);
            else if (item.fx)
                item.fx->process(b, k);
        }
    }

    int pull(Chan& s, float* b, int k, bool syncFill)
    {
        if (s.stream) {
            StreamSrc& st = *s.stream;
            if (st.seeking)
                return 0;
            if (!st.network) {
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
            if (avail > kRecordMaxLag)
                r.skip(avail - kRecordTarget);
            const int got = r.read(b, k);
            s.recConsumed += got;
            return got;
        }
        return 0;
    }

    void endOf(Chan& s, std::vector<std::function<void()>>& events)
    {
        s.ended = true;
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

    void renderMixer(Chan& m, float* mix, int k, bool syncFill, std::vector<std::function<void()>>& events)
    {
        std::fill(mix, mix + size_t(k) * 2, 0.f);
        float* b = srcBuf.data();
        const std::vector<HCHANNEL> sources = m.sources;  // a source may leave while rendering
        for (HCHANNEL sid : sources) {
            auto s = get(sid);
            if (!s)
                continue;
            const bool active = !s->stopped && !s->paused && !s->ended;
            if (!active) {
                s->hist->write(nullptr, k, m.frames);
                continue;
            }
            const int got = pull(*s, b, k, syncFill);
            std::fill(b + size_t(got) * 2, b + size_t(k) * 2, 0.f);
            runChain(*s, b, k);
            if (applyGain(*s, b, k, true)) {
                s->stopped = true;
                s->slide = Slide{};
            }
            addScaled(mix, b, k * 2, 1.f);
            s->hist->write(b, k, m.frames);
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
        m.frames += uint64_t(k);
    }

    // Renders frames of one device into out; events run afterwards (inline or on the event thread).
    void renderDevice(int dev, float* out, int frames, bool inlineEvents)
    {
        std::vector<std::function<void()>> events;
        {
            std::lock_guard<std::mutex> lock(mx);
            const int64_t t0 = steadyNs();
            std::fill(out, out + size_t(frames) * 2, 0.f);
            auto it = devs.find(dev);
            if (it != devs.end() && it->second.inited) {
                Dev& d = it->second;
                const bool syncFill = dev == 0 && manual;
                const float stage = float(gvolStream) / 10000.f * d.volume;
                for (int off = 0; off < frames; off += kBlock) {
                    const int k = std::min(kBlock, frames - off);
                    float* o = out + size_t(off) * 2;
                    const std::vector<HCHANNEL> mixers = d.mixers;
                    for (HCHANNEL mid : mixers) {
                        auto m = get(mid);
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
        if (inlineEvents) {
            for (auto& e : events)
                e();
        } else {
            post(events);
        }
    }

    // --- the null device -----------------------------------------------------------------

    void startNullThread()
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
                const int64_t due =
                    std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * kRate / 1000000 - rendered;
                if (due > 0) {
                    const int n = int(std::min<int64_t>(due, kRate));  // after a long stall, do not race to catch up
                    buf.resize(size_t(n) * 2);
                    renderDevice(0, buf.data(), n, false);
                    rendered += due;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }

    void stopNullThread()
    {
        nullStop = true;
        if (nullThread.joinable())
            nullThread.join();
    }

    // --- synchronous reads of a source outside any mixer --------------------------------

    // Reads float stereo frames from a decode stream or a recording; events get its end syncs.
    int readDirect(const std::shared_ptr<Chan>& c, float* out, int frames, std::vector<std::function<void()>>& events)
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
        if (got == 0 && st.eof && st.ring.available() == 0 && !c->ended && chans.count(c->id))
            endOf(*c, events);
        return got;
    }

    // Under mx, for a file decode stream outside any mixer: decodes the next frames at the file's
    // own rate, without resampling (a level reading; analysis needs no 44100 Hz copy).
    int readNative(const std::shared_ptr<Chan>& c, float* out, int frames, std::vector<std::function<void()>>& events)
    {
        StreamSrc& st = *c->stream;
        int got = 0;
        mx.unlock();  // decoding happens outside the engine lock
        {
            std::lock_guard<std::mutex> lock(st.decMx);
            st.useNativeRateLocked(true);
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
};

// ============================================================================================

// The running encoders by handle; each is fed by a tap on its mixer.
class EncoderSet {
public:
    explicit EncoderSet(AudioLib& lib) : lib_(lib) {}
    ~EncoderSet()
    {
        std::vector<HENCODE> ids;
        {
            std::lock_guard<std::mutex> lock(mx_);
            for (auto& [id, e] : items_)
                ids.push_back(id);
        }
        for (HENCODE id : ids)
            stop(id);
    }

    HENCODE start(HCHANNEL mixer, const std::string& options)
    {
        auto enc = std::make_shared<Mp3Encoder>();
        if (const Err e = enc->start(options); e != OK)
            return failWith(e, 0u);
        const HTAP tap = lib_.mixerAddTap(mixer, [raw = enc.get()](const float* s, int n) { raw->feed(s, n); });
        if (tap == 0)
            return 0;  // the tap's error stands
        std::lock_guard<std::mutex> lock(mx_);
        const HENCODE id = ++last_;
        items_[id] = Item{mixer, tap, std::move(enc)};
        ok();
        return id;
    }

    std::shared_ptr<Mp3Encoder> get(HENCODE id)
    {
        std::lock_guard<std::mutex> lock(mx_);
        auto it = items_.find(id);
        return it == items_.end() ? nullptr : it->second.enc;
    }

    bool stop(HENCODE id)
    {
        Item item;
        {
            std::lock_guard<std::mutex> lock(mx_);
            auto it = items_.find(id);
            if (it == items_.end())
                return fail(ERR_HANDLE);
            item = std::move(it->second);
            items_.erase(it);
        }
        lib_.mixerRemoveTap(item.mixer, item.tap);  // no feed after this; a freed mixer took its taps along
        item.enc.reset();
        return ok();
    }

private:
    struct Item {
        HCHANNEL mixer = 0;
        HTAP tap = 0;
        std::shared_ptr<Mp3Encoder> enc;
    };
    AudioLib& lib_;
    std::mutex mx_;
    std::map<HENCODE, Item> items_;
    HENCODE last_ = 0;
};

AudioLib::AudioLib() : d(std::make_unique<Engine>()), enc_(std::make_unique<EncoderSet>(*this))
{
    d->fxFactory = [](FxType type) { return makeEffect(type); };
}
AudioLib::~AudioLib() = default;

AudioLib& AudioLib::instance()
{
    static AudioLib lib;
    return lib;
}

uint32_t AudioLib::getVersion()
{
    ok();
    return 0x02040000u;
}

bool AudioLib::setConfig(int option, int value)
{
    std::lock_guard<std::mutex> lock(d->mx);
    switch (option) {
    case CONFIG_BUFFER:
        d->bufferMs = std::clamp(value, 10, 5000);
        return ok();
    case CONFIG_GVOL_STREAM:
        d->gvolStream = std::clamp(value, 0, 10000);
        return ok();
    case CONFIG_FLOATDSP:
        d->floatDsp = value != 0;
        return ok();
    case CONFIG_MIXER_BUFFER:
        d->mixerBuffer = std::clamp(value, 1, 5);
        return ok();
    default:
        return fail(ERR_ILLPARAM);
    }
}

int AudioLib::getConfig(int option)
{
    std::lock_guard<std::mutex> lock(d->mx);
    ok();
    switch (option) {
    case CONFIG_BUFFER:
        return d->bufferMs;
    case CONFIG_GVOL_STREAM:
        return d->gvolStream;
    case CONFIG_FLOATDSP:
        return d->floatDsp ? 1 : 0;
    case CONFIG_MIXER_BUFFER:
        return d->mixerBuffer;
    default:
        return failWith(ERR_ILLPARAM, -1);
    }
}

bool AudioLib::getDeviceInfo(int dev, DeviceInfo& out)
{
    if (dev < 0)
        return fail(ERR_DEVICE);
    std::vector<SystemDevice> list;
    if (dev >= 1) {
        bool refresh;
        {
            std::lock_guard<std::mutex> lock(d->mx);
            refresh = dev == 1 || d->outputs.empty();
        }
        if (refresh) {
            list = systemOutputs();
            std::lock_guard<std::mutex> lock(d->mx);
            d->outputs = list;
        }
    }
    std::lock_guard<std::mutex> lock(d->mx);
    out = DeviceInfo{};
    auto it = d->devs.find(dev);
    out.inited = it != d->devs.end() && it->second.inited;
    if (dev == 0) {
        out.name = "No sound";
        out.enabled = true;
        return ok();
    }
    if (size_t(dev) > d->outputs.size())
        return fail(ERR_DEVICE);
    out.name = d->outputs[size_t(dev - 1)].name;
    out.driver = systemDriverName();
    out.enabled = true;
    out.isDefault = d->outputs[size_t(dev - 1)].isDefault;
    return ok();
}

bool AudioLib::recordGetDeviceInfo(int dev, DeviceInfo& out)
{
    if (dev < 0)
        return fail(ERR_DEVICE);
    bool refresh;
    {
        std::lock_guard<std::mutex> lock(d->mx);
        refresh = dev == 0 || d->inputs.empty();
    }
    if (refresh) {
        auto list = systemInputs();
        std::lock_guard<std::mutex> lock(d->mx);
        d->inputs = list;
    }
    std::lock_guard<std::mutex> lock(d->mx);
    if (size_t(dev) >= d->inputs.size())
        return fail(ERR_DEVICE);
    out = DeviceInfo{};
    out.name = d->inputs[size_t(dev)].name;
    out.enabled = true;
    out.isDefault = d->inputs[size_t(dev)].isDefault;
    out.inited = d->recDevs.count(dev) > 0;
    return ok();
}

bool AudioLib::init(int dev, int)
{
    if (dev == -1) {
        DeviceInfo info;
        dev = 0;
        for (int i = 1; getDeviceInfo(i, info); ++i)
            if (info.isDefault || dev == 0)
                dev = i;
    }
    if (dev < 0)
        return fail(ERR_DEVICE);
    {
        std::lock_guard<std::mutex> lock(d->mx);
        auto it = d->devs.find(dev);
        if (it != d->devs.end() && it->second.inited)
            return fail(ERR_ALREADY);
    }
    if (dev == 0) {
        {
            std::lock_guard<std::mutex> lock(d->mx);
            Dev& nd = d->devs[0];
            nd.inited = true;
            nd.latency = 0;
            nd.volume = 1;
        }
        if (!d->manual)
            d->startNullThread();
    } else {
        DeviceInfo info;
        if (!getDeviceInfo(dev, info))
            return fail(ERR_DEVICE);
        unsigned sysId;
        {
            std::lock_guard<std::mutex> lock(d->mx);
            sysId = d->outputs[size_t(dev - 1)].id;
            d->devs[dev].inited = false;
        }
        Engine* e = d.get();
        auto out = openSystemOutput(sysId, [e, dev](float* buf, int n) { e->renderDevice(dev, buf, n, false); });
        if (!out)
            return fail(ERR_DEVICE);
        std::lock_guard<std::mutex> lock(d->mx);
        Dev& sd = d->devs[dev];
        sd.latency = out->latencyFrames();
        sd.out = std::move(out);
        sd.volume = 1;
        sd.inited = true;
    }
    t_device = dev;
    d->lastInited = dev;
    return ok();
}

bool AudioLib::setDevice(int dev)
{
    std::lock_guard<std::mutex> lock(d->mx);
    auto it = d->devs.find(dev);
    t_device = dev;  // selected even when not initialised, as the callers expect
    if (it == d->devs.end() || !it->second.inited)
        return fail(ERR_INIT);
    return ok();
}

int AudioLib::getDevice()
{
    ok();
    return d->currentDevice();
}

bool AudioLib::free()
{
    const int dev = d->currentDevice();
    std::unique_ptr<OutputStream> out;
    std::vector<std::shared_ptr<Chan>> gone;
    {
        std::lock_guard<std::mutex> lock(d->mx);
        auto it = d->devs.find(dev);
        if (it == d->devs.end() || !it->second.inited)
            return fail(ERR_INIT);
        out = std::move(it->second.out);
        const std::vector<HCHANNEL> mixers = it->second.mixers;
        for (HCHANNEL m : mixers)
            gone.push_back(d->unlink(m));
        it->second.inited = false;
        it->second.mixers.clear();
    }
    if (dev == 0)
        d->stopNullThread();
    out.reset();
    gone.clear();
    if (d->lastInited == dev) {
        std::lock_guard<std::mutex> lock(d->mx);
        d->lastInited = -1;
        for (auto& [i, dv] : d->devs)
            if (dv.inited)
                d->lastInited = i;
    }
    return ok();
}

bool AudioLib::recordInit(int dev)
{
    if (dev < 0)
        return fail(ERR_DEVICE);
    {
        std::lock_guard<std::mutex> lock(d->mx);
        if (d->recDevs.count(dev))
            return fail(ERR_ALREADY);
    }
    std::unique_ptr<CaptureDevice> cap;
    std::function<std::unique_ptr<CaptureDevice>(int)> factory;
    {
        std::lock_guard<std::mutex> lock(d->mx);
        factory = d->captureFactory;
    }
    if (factory) {
        cap = factory(dev);
    } else {
        DeviceInfo info;
        if (!recordGetDeviceInfo(dev, info))
            return fail(ERR_DEVICE);
        unsigned sysId;
        {
            std::lock_guard<std::mutex> lock(d->mx);
            sysId = d->inputs[size_t(dev)].id;
        }
        cap = openSystemInput(sysId);
    }
    if (!cap)
        return fail(ERR_DEVICE);
    auto rd = std::make_unique<RecDev>();
    RecDev* raw = rd.get();
    // One input stream per device, fanned out to every recording channel on it.
    const bool started = cap->start([raw](const float* stereo, int frames) {
        std::lock_guard<std::mutex> lock(raw->mx);
        const float* src = stereo;
        if (!raw->on || raw->level != 1) {
            raw->scaled.assign(stereo, stereo + size_t(frames) * 2);
            const float g = raw->on ? raw->level : 0.f;
            for (auto& v : raw->scaled)
                v *= g;
            src = raw->scaled.data();
        }
        for (auto& sink : raw->sinks)
            if (!sink->paused)
                sink->ring.write(src, frames);
    });
    if (!started)
        return fail(ERR_DEVICE);
    rd->cap = std::move(cap);
    {
        std::lock_guard<std::mutex> lock(d->mx);
        d->recDevs[dev] = std::move(rd);
    }
    t_recDevice = dev;
    d->lastRecInited = dev;
    return ok();
}

bool AudioLib::recordSetDevice(int dev)
{
    std::lock_guard<std::mutex> lock(d->mx);
    t_recDevice = dev;
    if (!d->recDevs.count(dev))
        return fail(ERR_INIT);
    return ok();
}

bool AudioLib::recordFree()
{
    const int dev = d->currentRecDevice();
    std::unique_ptr<RecDev> rd;
    {
        std::lock_guard<std::mutex> lock(d->mx);
        auto it = d->recDevs.find(dev);
        if (it == d->recDevs.end())
            return fail(ERR_INIT);
        rd = std::move(it->second);
        d->recDevs.erase(it);
        if (d->lastRecInited == dev)
            d->lastRecInited = d->recDevs.empty() ? -1 : d->recDevs.begin()->first;
    }
    rd->cap->stop();
    return ok();
}

bool AudioLib::recordSetInput(int, bool on, float level)
{
    std::lock_guard<std::mutex> lock(d->mx);
    auto it = d->recDevs.find(d->currentRecDevice());
    if (it == d->recDevs.end())
        return fail(ERR_INIT);
    std::lock_guard<std::mutex> lock2(it->second->mx);
    it->second->on = on;
    if (level >= 0)
        it->second->level = std::min(level, 1.f);
    return ok();
}

bool AudioLib::setVolume(float v)
{
    if (v < 0 || v > 1)
        return fail(ERR_ILLPARAM);
    std::lock_guard<std::mutex> lock(d->mx);
    auto it = d->devs.find(d->currentDevice());
    if (it == d->devs.end() || !it->second.inited)
        return fail(ERR_INIT);
    it->second.volume = v;
    return ok();
}

float AudioLib::getVolume()
{
    std::lock_guard<std::mutex> lock(d->mx);
    auto it = d->devs.find(d->currentDevice());
    if (it == d->devs.end() || !it->second.inited)
        return failWith(ERR_INIT, -1.f);
    ok();
    return it->second.volume;
}

float AudioLib::getCPU()
{
    std::lock_guard<std::mutex> lock(d->mx);
    const int64_t now = steadyNs();
    const int64_t span = now - d->cpuWindowStart;
    if (span >= 1000000000) {
        d->lastCpu = float(100.0 * double(d->busyNs.exchange(0)) / double(span));
        d->cpuWindowStart = now;
    } else if (span > 0 && d->lastCpu == 0) {
        ok();
        return float(100.0 * double(d->busyNs.load()) / double(span));
    }
    ok();
    return d->lastCpu;
}

Err AudioLib::errorGetCode() { return t_err; }

// --- sources ---------------------------------------------------------------------------------

namespace {
// The reader's abort flag exists before the decoder so that a blocking network read can be cut.
std::shared_ptr<Chan> makeStreamChan(const std::string& target, bool network, int timeoutMs, Err& err)
{
    auto src = std::make_shared<StreamSrc>();
    src->dec = Decoder::open(target, network, timeoutMs, &src->abort, err);
    if (!src->dec)
        return nullptr;
    auto c = std::make_shared<Chan>();
    c->kind = Kind::Stream;
    c->isUrl = network;
    c->name = target;
    c->freq = src->dec->rate();
    c->chans = src->dec->sourceChannels();
    src->network = network;
    src->ring.setCapacity(network ? kNetRing : kFileRing);
    c->stream = std::move(src);
    return c;
}
}  // namespace

HCHANNEL AudioLib::streamCreateFile(const std::string& path)
{
    if (path.empty())
        return failWith(ERR_FILEOPEN, 0u);
    Err err = OK;
    auto c = makeStreamChan(path, false, 0, err);
    if (!c)
        return failWith(err, 0u);
    std::lock_guard<std::mutex> lock(d->mx);
    c->id = d->newId();
    d->chans[c->id] = c;
    ok();
    return c->id;
}

HCHANNEL AudioLib::streamCreateURL(const std::string& url, int timeoutMs, std::function<void(const std::string&)> status)
{
    if (!Decoder::wellFormedUrl(url))
        return failWith(ERR_ILLPARAM, 0u);
    Err err = OK;
    auto c = makeStreamChan(url, true, timeoutMs > 0 ? timeoutMs : 5000, err);
    if (!c)
        return failWith(err, 0u);
    if (status) {
        const std::string name = c->stream->dec->metadata("icy-name");
        status(name.empty() ? std::string("connected") : name);
    }
    c->stream->startReader();
    std::lock_guard<std::mutex> lock(d->mx);
    c->id = d->newId();
    d->chans[c->id] = c;
    ok();
    return c->id;
}

HCHANNEL AudioLib::recordStart(int freq, int chans, bool paused, int)
{
    std::lock_guard<std::mutex> lock(d->mx);
    const int dev = d->currentRecDevice();
    auto it = d->recDevs.find(dev);
    if (it == d->recDevs.end())
        return failWith(ERR_INIT, 0u);
    if (freq <= 0 || chans < 1 || chans > 2)
        return failWith(ERR_ILLPARAM, 0u);
    auto c = std::make_shared<Chan>();
    c->kind = Kind::Record;
    c->id = d->newId();
    c->freq = kRate;  // captured audio is delivered at the internal rate
    c->chans = 2;
    c->name = "record";
    c->rec = std::make_shared<RecordSrc>();
    c->rec->device = dev;
    c->rec->paused = paused;
    c->paused = paused;
    {
        std::lock_guard<std::mutex> lock2(it->second->mx);
        it->second->sinks.push_back(c->rec);
    }
    d->chans[c->id] = c;
    ok();
    return c->id;
}

bool AudioLib::streamFree(HCHANNEL h)
{
    std::shared_ptr<Chan> gone;
    {
        std::lock_guard<std::mutex> lock(d->mx);
        gone = d->unlink(h);
    }
    if (!gone)
        return fail(ERR_HANDLE);
    return ok();  // the decoder's reader thread ends here, outside the lock
}

// --- mixers ----------------------------------------------------------------------------------

HCHANNEL AudioLib::mixerStreamCreate(int freq, int chans, bool, bool autoFree)
{
    if (freq <= 0 || chans < 1 || chans > 2)
        return failWith(ERR_ILLPARAM, 0u);
    std::lock_guard<std::mutex> lock(d->mx);
    const int dev = d->currentDevice();
    auto it = d->devs.find(dev);
    if (it == d->devs.end() || !it->second.inited)
        return failWith(ERR_INIT, 0u);
    auto c = std::make_shared<Chan>();
    c->kind = Kind::Mixer;
    c->id = d->newId();
    c->device = dev;
    c->autoFree = autoFree;
    c->name = "mixer";
    c->hist = std::make_unique<History>(History::kMixerFrames);
    d->chans[c->id] = c;
    it->second.mixers.push_back(c->id);
    ok();
    return c->id;
}

bool AudioLib::mixerAddChannel(HCHANNEL mixer, HCHANNEL src, uint32_t flags)
{
    std::shared_ptr<StreamSrc> prefill;
    {
        std::lock_guard<std::mutex> lock(d->mx);
        auto m = d->get(mixer);
        auto s = d->get(src);
        if (!m || !s)
            return fail(ERR_HANDLE);
        if (m->kind != Kind::Mixer || s->kind == Kind::Mixer)
            return fail(ERR_ILLTYPE);
        if (s->mixer)
            return fail(ERR_ALREADY);
        if (s->stream && !s->stream->network)
            prefill = s->stream;
    }
    if (prefill) {  // a start is heard at once: the first blocks are decoded before the mixer needs them
        std::lock_guard<std::mutex> lock(prefill->decMx);
        prefill->fillLocked(kPrefill - prefill->ring.available());
    }
    std::lock_guard<std::mutex> lock(d->mx);
    auto m = d->get(mixer);
    auto s = d->get(src);
    if (!m || !s)
        return fail(ERR_HANDLE);
    if (s->mixer)
        return fail(ERR_ALREADY);
    s->mixer = mixer;
    s->autoFree = (flags & MIX_AUTOFREE) != 0;
    if (flags & MIX_PAUSE)
        s->paused = true;
    if (!s->hist)
        s->hist = std::make_unique<History>();
    m->sources.push_back(src);
    if (s->stream && !s->stream->network && !(m->device == 0 && d->manual))
        s->stream->startReader();
    return ok();
}

bool AudioLib::mixerChannelRemove(HCHANNEL src)
{
    std::lock_guard<std::mutex> lock(d->mx);
    auto s = d->get(src);
    if (!s)
        return fail(ERR_HANDLE);
    if (!s->mixer)
        return fail(ERR_NOTAVAIL);
    d->detach(*s);
    return ok();
}

bool AudioLib::mixerChannelSetMatrix(HCHANNEL src, const float m[2][2])
{
    std::lock_guard<std::mutex> lock(d->mx);
    auto s = d->get(src);
    if (!s)
        return fail(ERR_HANDLE);
    if (s->kind == Kind::Mixer)
        return fail(ERR_ILLTYPE);
    for (int o = 0; o < 2; ++o)
        for (int i = 0; i < 2; ++i)
            s->m[o][i] = m[o][i];
    s->hasMatrix = true;
    return ok();
}

HCHANNEL AudioLib::mixerChannelGetMixer(HCHANNEL src)
{
    std::lock_guard<std::mutex> lock(d->mx);
    auto s = d->get(src);
    if (!s)
        return failWith(ERR_HANDLE, 0u);
    if (!s->mixer)
        return failWith(ERR_NOTAVAIL, 0u);
    ok();
    return s->mixer;
}

namespace {
// Reads the frames of a mixer's (or a mixer source's) history that are being heard now.
bool heard(Engine& e, const Chan& c, float* out, int frames)
{
    const Chan* mixer = &c;
    std::shared_ptr<Chan> keep;
    if (c.kind != Kind::Mixer) {
        keep = e.get(c.mixer);
        if (!keep || !c.hist)
            return false;
        mixer = keep.get();
    }
    const int64_t end = int64_t(mixer->frames) - e.latencyOf(*mixer);
    c.hist->read(out, frames, end);
    return true;
}
}  // namespace

int AudioLib::mixerChannelGetFFT(HCHANNEL src, FftSize size, uint32_t flags, float* out)
{
    if (size != FFT1024 && size != FFT2048)
        return failWith(ERR_ILLPARAM, -1);
    thread_local std::vector<float> buf;
    buf.assign(size_t(size) * 2, 0.f);
    {
        std::lock_guard<std::mutex> lock(d->mx);
        auto s = d->get(src);
        if (!s)
            return failWith(ERR_HANDLE, -1);
        if (s->kind == Kind::Mixer || !heard(*d, *s, buf.data(), int(size)))
            return failWith(ERR_NOTAVAIL, -1);
    }
    ok();
    return spectrum(buf.data(), int(size), flags & FFT_INDIVIDUAL, flags & FFT_REMOVEDC, out);
}

int64_t AudioLib::mixerGetHeardFrames(HCHANNEL mixer)
{
    std::lock_guard<std::mutex> lock(d->mx);
    auto m = d->get(mixer);
    if (!m)
        return failWith(ERR_HANDLE, int64_t(-1));
    if (m->kind != Kind::Mixer)
        return failWith(ERR_ILLTYPE, int64_t(-1));
    ok();
    return std::max<int64_t>(0, int64_t(m->frames) - d->latencyOf(*m));
}

int AudioLib::mixerGetFFTAt(HCHANNEL mixer, int64_t heardEnd, FftSize size, uint32_t flags, float* out)
{
    if (size != FFT1024 && size != FFT2048)
        return failWith(ERR_ILLPARAM, -1);
    thread_local std::vector<float> buf;
    buf.resize(size_t(size) * 2);
    {
        std::lock_guard<std::mutex> lock(d->mx);
        auto m = d->get(mixer);
        if (!m)
            return failWith(ERR_HANDLE, -1);
        if (m->kind != Kind::Mixer)
            return failWith(ERR_ILLTYPE, -1);
        // Only audio already heard and still kept: not ahead of the ear, not overwritten yet.
        const int64_t heardNow = int64_t(m->frames) - d->latencyOf(*m);
        const int64_t oldest = int64_t(m->frames) - m->hist->capacity();
        if (heardEnd > heardNow || heardEnd - int64_t(size) < oldest)
            return failWith(ERR_NOTAVAIL, -1);
        m->hist->read(buf.data(), int(size), heardEnd);
    }
    ok();
    return spectrum(buf.data(), int(size), flags & FFT_INDIVIDUAL, flags & FFT_REMOVEDC, out);
}

uint32_t AudioLib::mixerChannelGetLevel(HCHANNEL src)
{
    float buf[kLevelFrames * 2];
    std::lock_guard<std::mutex> lock(d->mx);
    auto s = d->get(src);
    if (!s)
        return failWith(ERR_HANDLE, 0u);
    if (s->kind == Kind::Mixer || !heard(*d, *s, buf, kLevelFrames))
        return failWith(ERR_NOTAVAIL, 0u);
    ok();
    return peakLevel(buf, kLevelFrames);
}

// --- channels --------------------------------------------------------------------------------

bool AudioLib::channelPlay(HCHANNEL h, bool restart)
{
    if (restart) {
        std::shared_ptr<Chan> c;
        {
            std::lock_guard<std::mutex> lock(d->mx);
            c = d->get(h);
        }
        if (c && c->stream && !c->isUrl)
            channelSetPosition(h, 0);
    }
    std::lock_guard<std::mutex> lock(d->mx);
    auto c = d->get(h);
    if (!c)
        return fail(ERR_HANDLE);
    if (c->kind == Kind::Mixer) {
        auto it = d->devs.find(c->device);
        if (it == d->devs.end() || !it->second.inited)
            return fail(ERR_START);
        c->playing = true;
        c->paused = false;
        return ok();
    }
    c->stopped = false;
    c->paused = false;
    if (c->rec)
        c->rec->paused = false;
    return ok();
}

bool AudioLib::channelStop(HCHANNEL h)
{
    std::lock_guard<std::mutex> lock(d->mx);
    auto c = d->get(h);
    if (!c)
        return fail(ERR_HANDLE);
    c->slide = Slide{};
    if (c->kind == Kind::Mixer)
        c->playing = false;
    else
        c->stopped = true;
    if (c->rec)
        c->rec->paused = true;
    return ok();
}

bool AudioLib::channelPause(HCHANNEL h)
{
    std::lock_guard<std::mutex> lock(d->mx);
    auto c = d->get(h);
    if (!c)
        return fail(ERR_HANDLE);
    c->paused = true;
    if (c->rec)
        c->rec->paused = true;
    return ok();
}

Active AudioLib::channelIsActive(HCHANNEL h)
{
    std::lock_guard<std::mutex> lock(d->mx);
    auto c = d->get(h);
    if (!c)
        return failWith(ERR_HANDLE, Active::Stopped);
    ok();
    if (c->kind == Kind::Mixer)
        return c->paused ? Active::Paused : (c->playing ? Active::Playing : Active::Stopped);
    if (c->stopped || c->ended)
        return Active::Stopped;
    if (c->paused)
        return Active::Paused;
    if (c->stream && c->stream->ring.available() == 0) {
        if (c->stream->eof)
            return c->mixer ? Active::Stopped : Active::Playing;  // a decode stream ends on its next read
        if (c->stream->network)
            return Active::Stalled;
    }
    return Active::Playing;
}

int64_t AudioLib::channelGetLength(HCHANNEL h)
{
    std::lock_guard<std::mutex> lock(d->mx);
    auto c = d->get(h);
    if (!c)
        return failWith(ERR_HANDLE, int64_t(-1));
    if (!c->stream || c->stream->dec->lengthFrames() < 0)
        return failWith(ERR_NOTAVAIL, int64_t(-1));
    ok();
    return c->stream->dec->lengthFrames() * 2 * c->chans;
}

int64_t AudioLib::channelGetPosition(HCHANNEL h)
{
    std::lock_guard<std::mutex> lock(d->mx);
    auto c = d->get(h);
    if (!c)
        return failWith(ERR_HANDLE, int64_t(-1));
    ok();
    if (c->kind == Kind::Mixer)
        return int64_t(c->frames) * 4;
    if (c->rec)
        return c->recConsumed * 4;
    int64_t frames = c->stream->positionFrames(c->freq);
    const int64_t len = c->stream->dec->lengthFrames();
    if (len >= 0 && (frames > len || c->ended))
        frames = len;
    return frames * 2 * c->chans;
}

bool AudioLib::channelSetPosition(HCHANNEL h, int64_t bytes)
{
    std::shared_ptr<Chan> c;
    int64_t frame;
    {
        std::lock_guard<std::mutex> lock(d->mx);
        c = d->get(h);
        if (!c)
            return fail(ERR_HANDLE);
        if (!c->stream || c->stream->network)
            return fail(ERR_NOTAVAIL);
        if (bytes < 0)
            return fail(ERR_ILLPARAM);
        frame = bytes / (2 * c->chans);
        const int64_t len = c->stream->dec->lengthFrames();
        if (len >= 0 && frame > len)
            return fail(ERR_ILLPARAM);
        if (c->stream->seeking)
            return fail(ERR_ALREADY);
        c->stream->seeking = true;
    }
    // The file is read outside the engine lock: the render goes on and hears this source as silence.
    StreamSrc& st = *c->stream;
    bool done;
    {
        std::lock_guard<std::mutex> lock(st.decMx);
        done = st.dec->seek(frame);
        st.ring.reset();
        st.eof = false;
        if (done) {
            st.posBase = frame;
            st.consumed = 0;
            st.consumedNative = 0;
        }
    }
    std::lock_guard<std::mutex> lock(d->mx);
    st.seeking = false;
    if (!done)
        return fail(ERR_NOTAVAIL);
    c->ended = false;
    return ok();
}

double AudioLib::channelBytes2Seconds(HCHANNEL h, int64_t bytes)
{
    std::lock_guard<std::mutex> lock(d->mx);
    auto c = d->get(h);
    if (!c)
        return failWith(ERR_HANDLE, -1.0);
    if (bytes < 0)
        return failWith(ERR_ILLPARAM, -1.0);
    ok();
    return double(bytes) / (2.0 * c->chans * c->freq);
}

int64_t AudioLib::channelSeconds2Bytes(HCHANNEL h, double seconds)
{
    std::lock_guard<std::mutex> lock(d->mx);
    auto c = d->get(h);
    if (!c)
        return failWith(ERR_HANDLE, int64_t(-1));
    if (!(seconds >= 0))
        return failWith(ERR_ILLPARAM, int64_t(-1));
    ok();
    return int64_t(seconds * c->freq) * 2 * c->chans;
}

bool AudioLib::channelGetInfo(HCHANNEL h, ChannelInfo& out)
{
    std::lock_guard<std::mutex> lock(d->mx);
    auto c = d->get(h);
    if (!c)
        return fail(ERR_HANDLE);
    out = ChannelInfo{};
    out.freq = c->freq;
    out.chans = c->chans;
    out.isMixer = c->kind == Kind::Mixer;
    out.isRecord = c->kind == Kind::Record;
    out.isUrl = c->isUrl;
    out.filename = c->name;
    return ok();
}

int64_t AudioLib::streamGetFileSize(HCHANNEL h)
{
    std::lock_guard<std::mutex> lock(d->mx);
    auto c = d->get(h);
    if (!c)
        return failWith(ERR_HANDLE, int64_t(-1));
    if (!c->stream || c->stream->dec->fileSize() < 0)
        return failWith(ERR_NOTAVAIL, int64_t(-1));
    ok();
    return c->stream->dec->fileSize();
}

int AudioLib::channelGetData(HCHANNEL h, float* stereo, int frames)
{
    if (frames < 0 || (frames > 0 && !stereo))
        return failWith(ERR_ILLPARAM, -1);
    std::vector<std::function<void()>> events;
    int got;
    {
        std::unique_lock<std::mutex> lock(d->mx);
        auto c = d->get(h);
        if (!c)
            return failWith(ERR_HANDLE, -1);
        if (c->kind == Kind::Mixer || c->mixer)
            return failWith(ERR_NOTAVAIL, -1);
        if (c->ended)
            return failWith(ERR_ENDED, -1);
        got = d->readDirect(c, stereo, frames, events);
    }
    d->post(events);
    if (got == 0 && frames > 0)
        return failWith(ERR_ENDED, -1);
    ok();
    return got;
}

// --- volume ----------------------------------------------------------------------------------

bool AudioLib::channelSetVolume(HCHANNEL h, float v)
{
    if (!(v >= 0))
        return fail(ERR_ILLPARAM);
    std::lock_guard<std::mutex> lock(d->mx);
    auto c = d->get(h);
    if (!c)
        return fail(ERR_HANDLE);
    c->slide = Slide{};
    c->vol = v;
    return ok();
}

bool AudioLib::channelGetVolume(HCHANNEL h, float& v)
{
    std::lock_guard<std::mutex> lock(d->mx);
    auto c = d->get(h);
    if (!c)
        return fail(ERR_HANDLE);
    v = c->vol;
    return ok();
}

bool AudioLib::channelSlideVolume(HCHANNEL h, float target, int ms)
{
    const bool stopAtEnd = target == -1.f;
    if (!stopAtEnd && !(target >= 0))
        return fail(ERR_ILLPARAM);
    std::lock_guard<std::mutex> lock(d->mx);
    auto c = d->get(h);
    if (!c)
        return fail(ERR_HANDLE);
    Slide s;
    s.from = c->vol;
    s.to = stopAtEnd ? 0.f : target;
    s.total = int64_t(std::max(ms, 0)) * kRate / 1000;
    s.stopAtEnd = stopAtEnd;
    if (s.total <= 0) {
        c->slide = Slide{};
        c->vol = s.to;
        if (stopAtEnd) {
            if (c->kind == Kind::Mixer)
                c->playing = false;
            else
                c->stopped = true;
        }
        return ok();
    }
    s.on = true;
    c->slide = s;
    return ok();
}

bool AudioLib::channelIsSliding(HCHANNEL h)
{
    std::lock_guard<std::mutex> lock(d->mx);
    auto c = d->get(h);
    if (!c)
        return fail(ERR_HANDLE);
    t_err = OK;
    return c->slide.on;
}

// --- analysis --------------------------------------------------------------------------------

uint32_t AudioLib::channelGetLevel(HCHANNEL h) { return channelGetLevel(h, nullptr); }

uint32_t AudioLib::channelGetLevel(HCHANNEL h, std::vector<float>* piece)
{
    float buf[kLevelFrames * 2];
    std::vector<std::function<void()>> events;
    uint32_t level = 0;
    if (piece)
        piece->clear();
    {
        std::unique_lock<std::mutex> lock(d->mx);
        auto c = d->get(h);
        if (!c)
            return failWith(ERR_HANDLE, 0u);
        if (c->kind == Kind::Mixer || c->mixer) {
            if (c->kind == Kind::Mixer && !c->playing)
                return failWith(ERR_NOTAVAIL, 0u);
            heard(*d, *c, buf, kLevelFrames);
            ok();
            return peakLevel(buf, kLevelFrames);
        }
        if (c->ended)
            return failWith(ERR_ENDED, 0u);
        if (c->stream && !c->stream->network) {
            // a file decode stream: the next 20 ms at its own rate, but under kLevelMaxBytes of 16-bit
            // PCM, so that a reading ends inside every 5000-byte block of a high-rate file too
            const int frames = std::max(1, std::min(c->freq / 50, (kLevelMaxBytes - 1) / (2 * std::max(1, c->chans))));
            thread_local std::vector<float> native;
            native.resize(size_t(frames) * 2);
            const int got = d->readNative(c, native.data(), frames, events);
            level = peakLevel(native.data(), got);
            if (piece)
                piece->assign(native.begin(), native.begin() + long(got) * 2);
        } else {
            // a recording or network stream outside any mixer: what the next 20 ms bring
            const int got = d->readDirect(c, buf, kLevelFrames, events);
            level = peakLevel(buf, got);
        }
    }
    d->post(events);
    ok();
    return level;
}

int AudioLib::channelGetFFT(HCHANNEL h, FftSize size, uint32_t flags, float* out)
{
    if (size != FFT1024 && size != FFT2048)
        return failWith(ERR_ILLPARAM, -1);
    thread_local std::vector<float> buf;
    buf.assign(size_t(size) * 2, 0.f);
    std::vector<std::function<void()>> events;
    {
        std::unique_lock<std::mutex> lock(d->mx);
        auto c = d->get(h);
        if (!c)
            return failWith(ERR_HANDLE, -1);
        if (c->kind == Kind::Mixer || c->mixer) {
            heard(*d, *c, buf.data(), int(size));
        } else {
            if (c->ended)
                return failWith(ERR_ENDED, -1);
            d->readDirect(c, buf.data(), int(size), events);
        }
    }
    d->post(events);
    ok();
    return spectrum(buf.data(), int(size), flags & FFT_INDIVIDUAL, flags & FFT_REMOVEDC, out);
}

float AudioLib::fxBpmDecodeGet(HCHANNEL h, double startSec, double endSec, int minBpm, int maxBpm)
{
    std::shared_ptr<Chan> c;
    {
        std::lock_guard<std::mutex> lock(d->mx);
        c = d->get(h);
        if (!c)
            return failWith(ERR_HANDLE, 0.f);
        if (!c->stream || c->stream->network || c->mixer)
            return failWith(ERR_NOTAVAIL, 0.f);
    }
    if (!(startSec >= 0) || !(endSec > startSec))
        return failWith(ERR_ILLPARAM, 0.f);
    StreamSrc& st = *c->stream;
    std::lock_guard<std::mutex> lock(st.decMx);
    st.useNativeRateLocked(false);
    const int64_t keep = st.positionFrames(c->freq);
    if (!st.dec->seek(int64_t(startSec * c->freq)))
        return failWith(ERR_NOTAVAIL, 0.f);
    int64_t left = int64_t((endSec - startSec) * kRate);
    std::vector<float> stereo;
    const float bpm = detectTempo(
        [&](float* mono, int frames) {
            frames = int(std::min<int64_t>(frames, left));
            if (frames <= 0)
                return 0;
            stereo.resize(size_t(frames) * 2);
            const int got = st.dec->read(stereo.data(), frames);
            for (int i = 0; i < got; ++i)
                mono[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
            left -= got;
            return got;
        },
        minBpm, maxBpm);
    // the stream goes on from where it was
    st.dec->seek(keep);
    st.ring.reset();
    st.eof = false;
    st.posBase = keep;
    st.consumed = 0;
    st.consumedNative = 0;
    ok();
    return bpm;
}

// --- events, effects, taps -------------------------------------------------------------------

HSYNC AudioLib::channelSetEndSync(HCHANNEL h, std::function<void(HSYNC, HCHANNEL)> fn)
{
    if (!fn)
        return failWith(ERR_ILLPARAM, 0u);
    std::lock_guard<std::mutex> lock(d->mx);
    auto c = d->get(h);
    if (!c)
        return failWith(ERR_HANDLE, 0u);
    if (c->kind == Kind::Mixer || c->rec)
        return failWith(ERR_ILLTYPE, 0u);
    const HSYNC id = d->newId();
    c->syncs.push_back({id, std::move(fn)});
    d->owner[id] = h;
    ok();
    return id;
}

bool AudioLib::channelRemoveSync(HCHANNEL h, HSYNC sync)
{
    std::lock_guard<std::mutex> lock(d->mx);
    auto c = d->get(h);
    if (!c)
        return fail(ERR_HANDLE);
    if (!eraseById(c->syncs, sync))
        return fail(ERR_HANDLE);
    d->owner.erase(sync);
    return ok();
}

void AudioLib::setEffectFactory(EffectFactory f)
{
    std::lock_guard<std::mutex> lock(d->mx);
    d->fxFactory = std::move(f);
}

namespace {
uint32_t addToChain(Engine& e, Chan& c, ChainItem item)
{
    item.id = e.newId();
    // higher priority first; among equals, the older one first
    auto pos = std::find_if(c.chain.begin(), c.chain.end(), [&](const ChainItem& x) { return x.priority < item.priority; });
    const uint32_t id = item.id;
    c.chain.insert(pos, std::move(item));
    e.owner[id] = c.id;
    return id;
}

bool removeFromChain(Engine& e, HCHANNEL h, uint32_t id, bool wantFx)
{
    auto c = e.get(h);
    if (!c)
        return fail(ERR_HANDLE);
    auto it = std::find_if(c->chain.begin(), c->chain.end(),
                           [&](const ChainItem& x) { return x.id == id && bool(x.fx) == wantFx; });
    if (it == c->chain.end())
        return fail(ERR_HANDLE);
    c->chain.erase(it);
    e.owner.erase(id);
    return ok();
}
}  // namespace

HFX AudioLib::channelSetFX(HCHANNEL h, FxType type, int priority)
{
    EffectFactory factory;
    {
        std::lock_guard<std::mutex> lock(d->mx);
        if (!d->get(h))
            return failWith(ERR_HANDLE, 0u);
        factory = d->fxFactory;
    }
    std::unique_ptr<Effect> fx = factory ? factory(type) : nullptr;
    if (!fx)
        return failWith(ERR_NOTAVAIL, 0u);
    std::lock_guard<std::mutex> lock(d->mx);
    auto c = d->get(h);
    if (!c)
        return failWith(ERR_HANDLE, 0u);
    ChainItem item;
    item.priority = priority;
    item.fx = std::move(fx);
    ok();
    return addToChain(*d, *c, std::move(item));
}

bool AudioLib::fxSetParameters(HFX fx, const FxParams& params)
{
    std::lock_guard<std::mutex> lock(d->mx);
    auto o = d->owner.find(fx);
    if (o == d->owner.end())
        return fail(ERR_HANDLE);
    auto c = d->get(o->second);
    if (!c)
        return fail(ERR_HANDLE);
    for (auto& item : c->chain)
        if (item.id == fx && item.fx)
            return item.fx->setParameters(params) ? ok() : fail(ERR_ILLPARAM);
    return fail(ERR_HANDLE);
}

bool AudioLib::channelRemoveFX(HCHANNEL h, HFX fx)
{
    std::lock_guard<std::mutex> lock(d->mx);
    return removeFromChain(*d, h, fx, true);
}

HDSP AudioLib::channelSetDSP(HCHANNEL h, std::function<void(float*, int)> fn, int priority)
{
    if (!fn)
        return failWith(ERR_ILLPARAM, 0u);
    std::lock_guard<std::mutex> lock(d->mx);
    auto c = d->get(h);
    if (!c)
        return failWith(ERR_HANDLE, 0u);
    ChainItem item;
    item.priority = priority;
    item.dsp = std::move(fn);
    ok();
    return addToChain(*d, *c, std::move(item));
}

bool AudioLib::channelRemoveDSP(HCHANNEL h, HDSP dsp)
{
    std::lock_guard<std::mutex> lock(d->mx);
    return removeFromChain(*d, h, dsp, false);
}

HTAP AudioLib::mixerAddTap(HCHANNEL mixer, std::function<void(const float*, int)> fn)
{
    if (!fn)
        return failWith(ERR_ILLPARAM, 0u);
    std::lock_guard<std::mutex> lock(d->mx);
    auto c = d->get(mixer);
    if (!c)
        return failWith(ERR_HANDLE, 0u);
    if (c->kind != Kind::Mixer)
        return failWith(ERR_ILLTYPE, 0u);
    const HTAP id = d->newId();
    c->taps.push_back({id, std::move(fn)});
    d->owner[id] = mixer;
    ok();
    return id;
}

bool AudioLib::mixerRemoveTap(HCHANNEL mixer, HTAP tap)
{
    std::lock_guard<std::mutex> lock(d->mx);
    auto c = d->get(mixer);
    if (!c)
        return fail(ERR_HANDLE);
    if (!eraseById(c->taps, tap))
        return fail(ERR_HANDLE);
    d->owner.erase(tap);
    return ok();
}

// --- encoders ------------------------------------------------------------------------------

HENCODE AudioLib::encodeMp3Start(HCHANNEL mixer, const std::string& lameOptions)
{
    return enc_->start(mixer, lameOptions);
}

int AudioLib::encodeServerInit(HENCODE h, const std::string& port, int bufferBytes, int burstBytes)
{
    auto e = enc_->get(h);
    if (!e)
        return failWith(ERR_HANDLE, 0);
    Err err = OK;
    const int got = e->serverInit(port, bufferBytes, burstBytes, err);
    return got ? (ok(), got) : failWith(err, 0);
}

bool AudioLib::encodeCastInit(HENCODE h, const CastParams& params)
{
    auto e = enc_->get(h);
    if (!e)
        return fail(ERR_HANDLE);
    Err err = OK;
    return e->castInit(params, err) ? ok() : fail(err);
}

bool AudioLib::encodeCastSetTitle(HENCODE h, const std::string& titleUtf8)
{
    auto e = enc_->get(h);
    if (!e)
        return fail(ERR_HANDLE);
    return e->castSetTitle(titleUtf8) ? ok() : fail(ERR_NOTAVAIL);
}

bool AudioLib::encodeIsActive(HENCODE h)
{
    auto e = enc_->get(h);
    if (!e)
        return fail(ERR_HANDLE);
    ok();
    return e->isActive();
}

bool AudioLib::encodeStop(HENCODE h) { return enc_->stop(h); }

// --- tests and offline rendering -------------------------------------------------------------

void AudioLib::useManualClock(bool on)
{
    bool restart = false;
    {
        std::lock_guard<std::mutex> lock(d->mx);
        if (d->manual == on)
            return;
        d->manual = on;
        auto it = d->devs.find(0);
        restart = !on && it != d->devs.end() && it->second.inited;
        d->manualMs = 0;
    }
    if (on)
        d->stopNullThread();
    else if (restart)
        d->startNullThread();
    ok();
}

void AudioLib::advance(int ms)
{
    if (ms <= 0)
        return;
    // whole frames of the running total, so that many small steps add up exactly
    const int64_t before = d->manualMs * kRate / 1000;
    d->manualMs += ms;
    advanceFrames(d->manualMs * kRate / 1000 - before);
}

void AudioLib::advanceFrames(int64_t frames)
{
    std::vector<float> buf(size_t(kRate / 100) * 2);
    while (frames > 0) {
        const int n = int(std::min<int64_t>(frames, kRate / 100));  // 10 ms steps: syncs run between them
        d->renderDevice(0, buf.data(), n, true);
        frames -= n;
    }
    ok();
}

void AudioLib::setCaptureFactory(std::function<std::unique_ptr<CaptureDevice>(int)> f)
{
    std::lock_guard<std::mutex> lock(d->mx);
    d->captureFactory = std::move(f);
}

void AudioLib::setOutputTap(int dev, std::function<void(const float*, int)> fn)
{
    std::lock_guard<std::mutex> lock(d->mx);
    d->devs[dev].tap = std::move(fn);
}

}  // namespace zaudio
