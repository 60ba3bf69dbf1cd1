// Sources: decode streams of files and URLs, recordings, their positions and direct reads.
// Threads: any thread may call. Files and URLs are opened before Engine::mx is taken (a URL blocks
// the caller at most its time-out). A seek runs under the stream's decMx with Engine::mx dropped;
// meanwhile the render hears the source as silence. A stream's reader thread decodes ahead under
// decMx; the render step only reads the ring.
#include "platform/audio/AudioLibEngine.h"

namespace zaudio {

namespace {
// The reader's abort flag exists before the decoder so that a blocking network read can be cut.
std::shared_ptr<Chan> makeStreamChan(const std::string& target, bool network, int timeoutMs, Err& err)
{
    // The decoder gets the address of this object's abort flag, so the StreamSrc must stay at one
    // place for as long as the decoder lives; the shared pointer sees to that. On failure the
    // result is null and both callers pass on the reason left in err.
    auto src = std::make_shared<StreamSrc>();
    src->dec = Decoder::open(target, network, timeoutMs, &src->abort, err);
    if (!src->dec)
        return nullptr;
    auto c = std::make_shared<Chan>();
    c->kind = Kind::Stream;
    c->isUrl = network;
    c->name = target;
    // Rate and channel count are those of the source. The byte lengths and positions reported
    // below are computed from them.
    c->freq = src->dec->rate();
    c->chans = src->dec->sourceChannels();
    src->network = network;
    src->ring.setCapacity(network ? kNetRing : kFileRing);
    c->stream = std::move(src);
    return c;
}
}  // namespace

// No reader thread is started here: a file waits until mixerAddChannel starts one, or is read
// directly by channelGetData. The handle enters the table only after the open has succeeded.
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
    // A time-out of zero or less becomes 5000 ms.
    auto c = makeStreamChan(url, true, timeoutMs > 0 ? timeoutMs : 5000, err);
    if (!c)
        return failWith(err, 0u);
    // The callback runs on the caller's thread with no lock held and before the handle exists. The
    // metadata is read before startReader, while no reader thread is using the decoder yet.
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
    // The requested rate and channel count are only checked; they do not change the format of the
    // recording.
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
        // The lock order here is Engine::mx first, then the device's own mx. Code that took them
        // the other way round could deadlock with this.
        std::lock_guard<std::mutex> lock2(it->second->mx);
        it->second->sinks.push_back(c->rec);
    }
    d->chans[c->id] = c;
    ok();
    return c->id;
}

bool AudioLib::streamFree(HCHANNEL h)
{
    // Declared outside the block so that this reference outlives the lock. A seek running on
    // another thread holds its own reference, and the stream then lives until that seek is done.
    std::shared_ptr<Chan> gone;
    {
        std::lock_guard<std::mutex> lock(d->mx);
        gone = d->unlink(h);
    }
    if (!gone)
        return fail(ERR_HANDLE);
    return ok();  // the decoder's reader thread ends here, outside the lock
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
    // Bytes are counted as two per sample at the source's channel count, although channelGetData
    // delivers floats. Ten seconds of stereo at 44100 Hz are 441000 frames, or 1764000 bytes.
    return c->stream->dec->lengthFrames() * 2 * c->chans;
}

int64_t AudioLib::channelGetPosition(HCHANNEL h)
{
    std::lock_guard<std::mutex> lock(d->mx);
    auto c = d->get(h);
    if (!c)
        return failWith(ERR_HANDLE, int64_t(-1));
    ok();
    // Mixers and recordings count stereo frames of two bytes per sample, hence 4 bytes a frame.
    if (c->kind == Kind::Mixer)
        return int64_t(c->frames) * 4;
    if (c->rec)
        return c->recConsumed * 4;
    int64_t frames = c->stream->positionFrames(c->freq);
    const int64_t len = c->stream->dec->lengthFrames();
    // The position never exceeds a known length, and an ended source reports exactly its length. A
    // negative length means unknown, and then nothing is clamped.
    if (len >= 0 && (frames > len || c->ended))
        frames = len;
    return frames * 2 * c->chans;
}

// The seek has three stages: check and mark under Engine::mx, move the decoder under decMx alone,
// then clear the mark under Engine::mx. The local shared pointer keeps the stream alive if the
// handle is freed in between.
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
        // Rounds down to a whole frame: byte 10 of a stereo source is frame 2. A frame equal to
        // the length is still accepted.
        frame = bytes / (2 * c->chans);
        const int64_t len = c->stream->dec->lengthFrames();
        if (len >= 0 && frame > len)
            return fail(ERR_ILLPARAM);
        // The mark admits one seek at a time; a second caller gets ERR_ALREADY instead of waiting.
        if (c->stream->seeking)
            return fail(ERR_ALREADY);
        c->stream->seeking = true;
    }
    // The file is read outside the engine lock: the render goes on and hears this source as silence.
    StreamSrc& st = *c->stream;
    bool done;
    {
        // Holding decMx keeps the reader from decoding between the seek and the reset, so no block
        // from the old position is left in the ring.
        std::lock_guard<std::mutex> lock(st.decMx);
        done = st.dec->seek(frame);
        st.ring.reset();
        st.eof = false;
        if (done) {
            // Positions are counted from this base, so the consumed counters must restart at zero
            // along with it.
            st.posBase = frame;
            st.consumed = 0;
            st.consumedNative = 0;
        }
    }
    std::lock_guard<std::mutex> lock(d->mx);
    // Cleared before the result is looked at, because a mark left behind by a failed seek would
    // block every later one.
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
    // For stereo at 44100 Hz, 176400 bytes make one second. The 2.0 keeps the whole product in
    // floating point.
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
    // The cast drops the part frame before the multiplication, so the result falls on a frame
    // boundary: half a second of stereo at 44100 Hz is 22050 frames, or 88200 bytes.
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
    // readDirect collects the events under the lock, and they are posted only after it is
    // released, since an end sync may call the library.
    std::vector<std::function<void()>> events;
    int got;
    {
        std::unique_lock<std::mutex> lock(d->mx);
        auto c = d->get(h);
        if (!c)
            return failWith(ERR_HANDLE, -1);
        // A source that belongs to a mixer cannot be read directly as well: both readers would
        // draw on the same data.
        if (c->kind == Kind::Mixer || c->mixer)
            return failWith(ERR_NOTAVAIL, -1);
        if (c->ended)
            return failWith(ERR_ENDED, -1);
        got = d->readDirect(c, stereo, frames, events);
    }
    d->post(events);
    // Zero frames for a non-empty request is reported as the end. A request for zero frames
    // succeeds and returns 0.
    if (got == 0 && frames > 0)
        return failWith(ERR_ENDED, -1);
    ok();
    return got;
}

}  // namespace zaudio
