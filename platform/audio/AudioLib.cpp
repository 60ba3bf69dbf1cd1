// The library object: construction, the program's instance, version, options and the last error.
// Threads: any thread may call. The options are under Engine::mx, where the render step reads them;
// the last error is the calling thread's own.
#include "platform/audio/AudioLibEngine.h"

namespace zaudio {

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

Err AudioLib::errorGetCode() { return t_err; }

}  // namespace zaudio
