// Play, stop and pause, volume with its slides, and end syncs.
// Threads: any thread may call; the state is under Engine::mx. Slides advance in the render step,
// and a slide to -1 stops its channel there. End syncs run after the step outside every lock (on
// the event thread, or inline in advance()), so a sync may call the library.
#include "platform/audio/AudioLibEngine.h"

namespace zaudio {

// A restart rewinds first, and outside the lock, because channelSetPosition takes Engine::mx
// itself and std::mutex must not be locked twice by one thread. Its result is ignored, so play
// goes on even if the seek is refused. Without a restart the ended flag stays as it is, and a
// source that has run out still reports Stopped.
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
    // The handle is looked up again because the channel may have been freed while the lock was
    // released for the rewind.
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
    // A recording holds its pause flag twice: the channel's copy answers channelIsActive, the
    // other belongs to the RecordSrc shared with the capture device. Play and pause change both
    // together.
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
    // Dropping the slide keeps it from moving the volume after the stop. The volume stays where it
    // was and is not restored.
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

// The order of the tests decides the answer. For a mixer, paused wins over playing; for a source,
// stopped or ended wins over paused. An empty ring alone does not mean the end: a file whose
// reader is merely behind still counts as Playing, while a URL in the same state is Stalled.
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

bool AudioLib::channelSetVolume(HCHANNEL h, float v)
{
    // Written as a negation so that NaN is refused along with negative values; a plain v < 0 would
    // let NaN through. There is no upper limit, so values above 1 are accepted.
    if (!(v >= 0))
        return fail(ERR_ILLPARAM);
    std::lock_guard<std::mutex> lock(d->mx);
    auto c = d->get(h);
    if (!c)
        return fail(ERR_HANDLE);
    // A slide still running would overwrite the new volume in a later render step.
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
    // The exact comparison is sound because -1 has an exact float form. Other negative targets and
    // NaN fail the next test.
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
    // The length is counted in frames: 500 ms at 44100 Hz gives 22050. Widening to 64 bits comes
    // before the multiplication, which would overflow a 32-bit int from about 48.7 seconds on.
    s.total = int64_t(std::max(ms, 0)) * kRate / 1000;
    s.stopAtEnd = stopAtEnd;
    // With a time of zero or less there is nothing for the render step to advance, so the final
    // volume and the stop are applied here at once.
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
    // False is also the plain answer for a channel that is not sliding, so the error code is
    // cleared to tell that apart from a bad handle.
    t_err = OK;
    return c->slide.on;
}

HSYNC AudioLib::channelSetEndSync(HCHANNEL h, std::function<void(HSYNC, HCHANNEL)> fn)
{
    if (!fn)
        return failWith(ERR_ILLPARAM, 0u);
    std::lock_guard<std::mutex> lock(d->mx);
    auto c = d->get(h);
    if (!c)
        return failWith(ERR_HANDLE, 0u);
    // Mixers and recordings are refused an end sync.
    if (c->kind == Kind::Mixer || c->rec)
        return failWith(ERR_ILLTYPE, 0u);
    const HSYNC id = d->newId();
    c->syncs.push_back({id, std::move(fn)});
    // The owner table leads from the sync's id back to its channel. Both entries are made under
    // one lock and must be removed together, as channelRemoveSync does.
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
    // The id is searched only in this channel's list, so a sync set on another channel gives
    // ERR_HANDLE and keeps its owner entry.
    if (!eraseById(c->syncs, sync))
        return fail(ERR_HANDLE);
    d->owner.erase(sync);
    return ok();
}

}  // namespace zaudio
