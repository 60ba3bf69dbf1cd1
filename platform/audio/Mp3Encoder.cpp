/*
 * Turns LAME-style option text into encoder settings and encodes float stereo to mp3 on a worker
 * thread. Frames enter through feed, wait in the ring, are drained in chunks by run and leave
 * through deliver, which passes the bytes to the stream server and the cast if they are set. The
 * ring joins the feeding thread to the worker, and outMx guards the two output pointers, which can
 * be set or moved while encoding goes on. LAME is configured before the worker starts and closed
 * after it has been joined, so its handle needs no lock.
 */
#include "platform/audio/Mp3Encoder.h"

#include "platform/audio/Cast.h"
#include "platform/audio/Ring.h"
#include "platform/audio/StreamServer.h"

#include <lame/lame.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace zaudio {

namespace {

// Accepts a word only if strtod consumes all of it: "4.5" passes, while "4x" and "-b" stop early
// and fail. v may be overwritten even when the result is false.
bool toNumber(const std::string& s, double& v)
{
    // strtod would stop at the terminator of an empty string, which the test below would take for
    // success.
    if (s.empty())
        return false;
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return end && *end == 0;
}

}  // namespace

// Works on a local set of defaults and copies it to out only when every word was understood, so a
// failed parse leaves out as it was. Empty text is valid and gives the defaults, CBR at 128 kbps.
bool parseLameOptions(const std::string& text, Mp3Options& out)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    Mp3Options o;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        double v = 0;
        // Looks one word ahead. In "-V -b 192" the word after -V is not a number, so -V keeps its
        // default quality and -b is parsed as the next option.
        const bool hasValue = i + 1 < words.size() && toNumber(words[i + 1], v);
        if (w == "-V") {
            o.vbr = true;
            if (hasValue) {  // the number is optional
                if (v < 0 || v > 9.999)
                    return false;
                o.vbrQuality = float(v);
                ++i;
            }
        } else if (w == "--cbr") {
            o.vbr = false;
            o.abr = false;
        } else if (w == "-b" || w == "-B" || w == "--abr" || w == "-q" || w == "--resample" || w == "--lowpass") {
            if (!hasValue || v < 0)
                return false;
            ++i;
            // ABR stays on once chosen, until --cbr: "--abr 160 -b 192" ends as ABR with a mean of
            // 192, since both options write bitrate. A --resample value below 100 is taken as kHz,
            // so 44.1 becomes 44100, while 22050 is kept as Hz.
            o.abr = o.abr || w == "--abr";
            if (w == "-b")
                o.bitrate = int(v);
            else if (w == "-B")
                o.maxBitrate = int(v);
            else if (w == "--abr")
                o.bitrate = int(v);
            else if (w == "-q")
                o.quality = int(v);
            else if (w == "--resample")
                o.outRate = int(v < 100 ? v * 1000 : v);
            else
                o.lowpassKhz = v;
            // Checked after the cut to int, so 320.9 has already become 320 and passes.
            if ((w == "-b" || w == "--abr") && (o.bitrate < 8 || o.bitrate > 320))
                return false;
            if (w == "-q" && o.quality > 9)
                return false;
        } else if (w == "-m") {
            if (i + 1 >= words.size() || words[i + 1].size() != 1 ||
                std::string("sjmf").find(words[i + 1][0]) == std::string::npos)
                return false;
            o.mode = words[++i][0];
        } else {
            return false;
        }
    }
    out = o;
    return true;
}

struct Mp3Encoder::Impl {
    lame_global_flags* lame = nullptr;
    // Room for 20 seconds of audio, the longest the worker can lag before feed loses frames.
    FrameRing ring{kRate * 20};
    std::thread worker;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> dropped{0};

    std::mutex outMx;  // the outputs, set from the caller's thread, used by the worker
    std::shared_ptr<StreamServer> server;
    std::shared_ptr<Cast> cast;

    // The worker uses lame and the outputs, so it is joined before lame is closed and before the
    // members go. Frames still in the ring are discarded. Both tests cover an encoder that was
    // never started.
    ~Impl()
    {
        stop = true;
        if (worker.joinable())
            worker.join();
        if (lame)
            lame_close(lame);
    }

    // Every setter has to run before lame_init_params, which works out the final settings from
    // them. On failure the handle stays in lame for the destructor to close.
    bool configure(const Mp3Options& o)
    {
        lame = lame_init();
        if (!lame)
            return false;
        lame_set_in_samplerate(lame, kRate);
        lame_set_num_channels(lame, 2);
        lame_set_bWriteVbrTag(lame, 0);  // a stream has no place for the header frame
        // VBR is tested first, so it wins when the options asked for both -V and --abr.
        if (o.vbr) {
            lame_set_VBR(lame, vbr_default);
            lame_set_VBR_quality(lame, o.vbrQuality);
        } else if (o.abr) {
            lame_set_VBR(lame, vbr_abr);
            lame_set_VBR_mean_bitrate_kbps(lame, o.bitrate);
        } else {
            lame_set_brate(lame, o.bitrate);
        }
        // Zero means no -B was given, or -B 0, and leaves the maximum to LAME.
        if (o.maxBitrate > 0)
            lame_set_VBR_max_bitrate_kbps(lame, o.maxBitrate);
        if (o.quality >= 0)
            lame_set_quality(lame, o.quality);
        switch (o.mode) {
        case 's':
            lame_set_mode(lame, STEREO);
            break;
        case 'j':
            lame_set_mode(lame, JOINT_STEREO);
            break;
        case 'm':
            lame_set_mode(lame, MONO);
            break;
        default:
            break;
        }
        if (o.outRate > 0)
            lame_set_out_samplerate(lame, o.outRate);
        if (o.lowpassKhz > 0)
            lame_set_lowpassfreq(lame, int(o.lowpassKhz * 1000));
        return lame_init_params(lame) >= 0;
    }

    // Runs on the worker. The pointers are copied under the lock and used outside it: a slow push
    // then holds up nobody who sets an output, and the copy keeps an output alive if it is
    // replaced meanwhile.
    void deliver(const uint8_t* data, size_t len)
    {
        if (len == 0)
            return;
        bytes += len;
        std::shared_ptr<StreamServer> s;
        std::shared_ptr<Cast> c;
        {
            std::lock_guard<std::mutex> lock(outMx);
            s = server;
            c = cast;
        }
        if (s)
            s->push(data, len);
        if (c)
            c->push(data, len);
    }

    void run()
    {
        constexpr int kChunk = 4096;
        std::vector<float> pcm(size_t(kChunk) * 2);
        // LAME's worst case is 1.25 bytes per sample plus 7200, here 5120 + 7200 = 12320 bytes for
        // a full chunk.
        std::vector<uint8_t> mp3(size_t(kChunk) * 5 / 4 + 7200);
        while (!stop) {
            const int n = ring.read(pcm.data(), kChunk);
            if (n == 0) {
                // The ring has no way to signal new data, so an empty one is looked at again after
                // 10 ms, a short wait beside its 20 seconds.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            const int len = lame_encode_buffer_interleaved_ieee_float(lame, pcm.data(), n, mp3.data(), int(mp3.size()));
            // Zero is normal: LAME keeps samples until it has a whole mp3 frame. A negative result
            // is an error, and that chunk yields no bytes.
            if (len > 0)
                deliver(mp3.data(), size_t(len));
        }
    }
};

Mp3Encoder::Mp3Encoder() : d(std::make_unique<Impl>()) {}

Mp3Encoder::~Mp3Encoder() = default;

Err Mp3Encoder::start(const std::string& lameOptions)
{
    Mp3Options o;
    if (!parseLameOptions(lameOptions, o))
        return ERR_ILLPARAM;
    if (!d->configure(o))
        return ERR_NOTAVAIL;
    // Started last, because run uses lame from its first chunk on.
    d->worker = std::thread([this] { d->run(); });
    return OK;
}

void Mp3Encoder::feed(const float* stereo, int frames)
{
    // The ring takes one producer, so feed belongs to a single thread. The part that does not fit
    // is lost from the end of the block: with room for 1000 of 1024 frames, 24 are counted as
    // dropped.
    const int n = d->ring.write(stereo, frames);
    if (n < frames)
        d->dropped += uint64_t(frames - n);
}

// The server is started before the lock is taken, so the worker is not held up by it, and a
// failure leaves the current server in place.
int Mp3Encoder::serverInit(const std::string& portText, int bufferBytes, int burstBytes, Err& err)
{
    auto s = std::make_shared<StreamServer>();
    const int port = s->start(portText, bufferBytes, burstBytes, err);
    if (port == 0)
        return 0;
    std::lock_guard<std::mutex> lock(d->outMx);
    d->server = std::move(s);
    return port;
}

// The two locks are taken one after the other, never together, so encoders handing servers to each
// other cannot deadlock.
int Mp3Encoder::moveServerTo(Mp3Encoder& other)
{
    std::shared_ptr<StreamServer> s;
    {
        std::lock_guard<std::mutex> lock(d->outMx);
        s = std::move(d->server);
    }
    if (!s)
        return 0;
    // Forgets this encoder's recent bytes, so that a listener joining after the move does not
    // begin with them.
    s->newSource();
    const int port = s->port();
    std::lock_guard<std::mutex> lock(other.d->outMx);
    other.d->server = std::move(s);
    return port;
}

bool Mp3Encoder::castInit(const CastParams& params, Err& err)
{
    auto c = std::make_shared<Cast>();
    if (!c->open(params, err))
        return false;
    std::lock_guard<std::mutex> lock(d->outMx);
    d->cast = std::move(c);
    return true;
}

// The title is set outside the lock, on a copied pointer, so that deliver need not wait for it.
bool Mp3Encoder::castSetTitle(const std::string& titleUtf8)
{
    std::shared_ptr<Cast> c;
    {
        std::lock_guard<std::mutex> lock(d->outMx);
        c = d->cast;
    }
    if (!c || c->lost())
        return false;
    c->setTitle(titleUtf8);
    return true;
}

// An encoder with no cast at all also counts as active.
bool Mp3Encoder::isActive() const
{
    std::lock_guard<std::mutex> lock(d->outMx);
    return !(d->cast && d->cast->lost());
}

uint64_t Mp3Encoder::bytesEncoded() const { return d->bytes; }

int Mp3Encoder::queuedFrames() const { return d->ring.available(); }

uint64_t Mp3Encoder::droppedFrames() const { return d->dropped; }

}  // namespace zaudio
