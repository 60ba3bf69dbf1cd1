// mp3 encoders of a mixer's output, their stream servers and casts.
// Threads: any thread may call. The encoder set has a lock of its own and adds or removes its mixer
// tap outside it; an encoder is fed by that tap in the render step and encodes, serves and casts
// on threads of its own.
#include "platform/audio/AudioLibEngine.h"

namespace zaudio {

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

int AudioLib::encodeServerMove(HENCODE from, HENCODE to)
{
    auto a = enc_->get(from);
    auto b = enc_->get(to);
    if (!a || !b || a == b)
        return failWith(ERR_HANDLE, 0);
    const int port = a->moveServerTo(*b);
    return port ? (ok(), port) : failWith(ERR_NOTAVAIL, 0);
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

}  // namespace zaudio
