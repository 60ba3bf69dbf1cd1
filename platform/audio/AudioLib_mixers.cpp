// Mixers: their sources, matrix and output taps.
// Threads: any thread may call; everything here is under Engine::mx and takes effect from the next
// rendered block. A file joining a mixer is decoded ahead under its decMx before Engine::mx is
// taken. Taps run in the render step under Engine::mx: they must not block or call the library.
#include "platform/audio/AudioLibEngine.h"

namespace zaudio {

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

}  // namespace zaudio
