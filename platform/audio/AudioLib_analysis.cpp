// Levels, spectra and tempo of what is heard now or a moment ago (a mixer's history), and of a
// source read directly.
// Threads: any thread may call. History is copied under Engine::mx into the calling thread's own
// buffers and transformed outside it. A source outside any mixer is decoded under its decMx with
// Engine::mx dropped; fxBpmDecodeGet holds that decMx for its whole pass.
#include "platform/audio/AudioLibEngine.h"

namespace zaudio {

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

uint32_t AudioLib::channelGetLevel(HCHANNEL h) { return channelGetLevel(h, nullptr); }

uint32_t AudioLib::channelGetLevel(HCHANNEL h, std::vector<float>* piece)
{
    float buf[kLevelFrames * 2];
    std::vector<std::function<void()>> events;
    uint32_t level = 0;
    // piece stays empty unless a file decode stream is read; that reading is decoded straight
    // into it (reading after reading, its size rarely changes, so nothing is cleared or copied)
    auto noPiece = [piece] {
        if (piece)
            piece->clear();
    };
    {
        std::unique_lock<std::mutex> lock(d->mx);
        auto c = d->get(h);
        if (!c) {
            noPiece();
            return failWith(ERR_HANDLE, 0u);
        }
        if (c->kind == Kind::Mixer || c->mixer) {
            noPiece();
            if (c->kind == Kind::Mixer && !c->playing)
                return failWith(ERR_NOTAVAIL, 0u);
            heard(*d, *c, buf, kLevelFrames);
            ok();
            return peakLevel(buf, kLevelFrames);
        }
        if (c->ended) {
            noPiece();
            return failWith(ERR_ENDED, 0u);
        }
        if (c->stream && !c->stream->network) {
            // a file decode stream: the next 20 ms at its own rate, but under kLevelMaxBytes of 16-bit
            // PCM, so that a reading ends inside every 5000-byte block of a high-rate file too
            const int frames = std::max(1, std::min(c->freq / 50, (kLevelMaxBytes - 1) / (2 * std::max(1, c->chans))));
            thread_local std::vector<float> native;
            std::vector<float>& into = piece ? *piece : native;
            into.resize(size_t(frames) * 2);
            const int got = d->readNative(c, into.data(), frames, events);
            level = peakLevel(into.data(), got);
            into.resize(size_t(got) * 2);
        } else {
            // a recording or network stream outside any mixer: what the next 20 ms bring
            noPiece();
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

}  // namespace zaudio
