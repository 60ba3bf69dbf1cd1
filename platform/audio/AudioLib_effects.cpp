// Effects and DSP hooks of sources and mixers, in order of priority.
// Threads: any thread may call; the chains are under Engine::mx, and the effect factory is called
// outside it. Effects and hooks run in the render step under Engine::mx: they must not block or
// call the library.
#include "platform/audio/AudioLibEngine.h"

namespace zaudio {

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

}  // namespace zaudio
