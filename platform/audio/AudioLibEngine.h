#pragma once
// The audio library's inside, shared by its own files (AudioLib*.cpp) and included by nothing else:
// the channel and device tables, the render step and the encoder set.
//
// Threads and locks:
// - Any thread may call the library. Engine::mx guards the tables (chans, owner, devs, recDevs, the
//   device lists), every Chan field, the options and the factories. A call takes it for its
//   bookkeeping only: asking the system, opening a file or URL, seeking and decoding happen outside
//   it (the one exception: the manual clock's render fills a stream's ring synchronously).
// - The render step runs under Engine::mx: on a device's callback thread, on the null device's
//   thread, or in advance() on the caller's thread. Effects, DSP hooks and taps run inside it, so
//   they must not block or call the library.
// - StreamSrc::decMx guards a stream's decoder against its reader thread; RecDev::mx guards a capture
//   device's sinks and level against its capture thread. Either may be taken while Engine::mx is
//   held, never the other way round.
// - End syncs and the release of auto-freed channels run after a render step outside every lock: on
//   the event thread, or inline in advance().
// - The last error and the selected devices belong to the calling thread.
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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zaudio {

namespace detail {

inline thread_local Err t_err = OK;
inline thread_local int t_device = -1;
inline thread_local int t_recDevice = -1;

constexpr int kBlock = 1024;               // frames rendered per step inside a device
constexpr int kFileRing = kRate * 2;       // decoded ahead of a file stream
constexpr int kNetRing = kRate * 8;        // downloaded and decoded ahead of a URL stream
constexpr int kPrefill = 8192;             // decoded at once when a file joins a mixer
constexpr int kRecordRing = kRate;         // captured audio waiting for the mixer
constexpr int kRecordMaxLag = kRate / 4;   // more than this waiting: the input clock ran ahead
constexpr int kRecordTarget = kRate / 50;  // what is kept after dropping
constexpr int kLevelFrames = kRate / 50;   // 20 ms of audio per level reading
constexpr int kLevelMaxBytes = 5000;       // a decode stream's reading: at most this much 16-bit PCM

inline bool fail(Err e)
{
    t_err = e;
    return false;
}
template <typename T>
inline T failWith(Err e, T value)
{
    t_err = e;
    return value;
}
inline bool ok()
{
    t_err = OK;
    return true;
}

inline int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline uint32_t packLevel(float l, float r)
{
    auto conv = [](float v) { return uint32_t(std::min(32768.f, std::round(std::fabs(v) * 32768.f))); };
    return conv(l) | (conv(r) << 16);
}

// The largest magnitude of each side; a NaN never wins.
inline uint32_t peakLevel(const float* stereo, int frames)
{
    float l = 0, r = 0;
    int i = 0;
#if defined(__SSE2__)
    // Four lanes (left, right, left, right): maxps(v, m) is (v > m ? v : m), the same choice as
    // std::max(m, v) below, so the result is the same as sample by sample.
    const __m128 abs = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 m = _mm_setzero_ps();
    for (; i + 2 <= frames; i += 2)
        m = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(stereo + 2 * i), abs), m);
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, m);
    l = std::max(lanes[0], lanes[2]);
    r = std::max(lanes[1], lanes[3]);
#endif
    for (; i < frames; ++i) {
        l = std::max(l, std::fabs(stereo[2 * i]));
        r = std::max(r, std::fabs(stereo[2 * i + 1]));
    }
    return packLevel(l, r);
}

enum class Kind { Stream, Record, Mixer };

template <typename T>
inline bool eraseById(std::vector<T>& items, uint32_t id)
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

}  // namespace detail

using namespace detail;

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
    std::vector<HCHANNEL> mixerList, sourceList;  // copies to iterate: the tables may change meanwhile
    std::vector<float> advanceBuf;  // advance()'s output, on its one calling thread
    Engine();
    ~Engine();
    void post(std::vector<std::function<void()>>& events);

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

    void detach(Chan& src);

    // Under mx: takes a channel out of every table; the caller lets it go outside the lock.
    std::shared_ptr<Chan> unlink(HCHANNEL h);

    // --- rendering -----------------------------------------------------------------------

    // Volume (with its slide) and the matrix, in place. Returns true when a slide to -1 ended.
    static bool applyGain(Chan& c, float* __restrict b, int k, bool matrix);
    static void scale(float* __restrict b, int n, float g);
    static void addScaled(float* __restrict dst, const float* __restrict src, int n, float g);
    static void runChain(Chan& c, float* b, int k);
    int pull(Chan& s, float* b, int k, bool syncFill);
    void endOf(Chan& s, std::vector<std::function<void()>>& events);
    void renderMixer(Chan& m, float* mix, int k, bool syncFill, std::vector<std::function<void()>>& events);

    // Renders frames of one device into out; events run afterwards (inline or on the event thread).
    void renderDevice(int dev, float* out, int frames, bool inlineEvents);

    // --- the null device -----------------------------------------------------------------

    void startNullThread();
    void stopNullThread();

    // --- synchronous reads of a source outside any mixer --------------------------------

    // Reads float stereo frames from a decode stream or a recording; events get its end syncs.
    int readDirect(const std::shared_ptr<Chan>& c, float* out, int frames, std::vector<std::function<void()>>& events);

    // Under mx, for a file decode stream outside any mixer: decodes the next frames at the file's
    // own rate, without resampling (a level reading; analysis needs no 44100 Hz copy).
    int readNative(const std::shared_ptr<Chan>& c, float* out, int frames, std::vector<std::function<void()>>& events);
};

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

}  // namespace zaudio
