// Output and input devices, their volume and load, and the null device's clock.
// Threads: any thread may call; the selected devices are the calling thread's own (else the last
// opened). The device tables are under Engine::mx, but the system is asked (lists, opening,
// closing) outside it. A capture device's sinks and level are under its RecDev::mx against its
// capture thread. advance() renders on the calling thread: call it from one thread only.
#include "platform/audio/AudioLibEngine.h"

namespace zaudio {

// Device 0 is the null device and system outputs count from 1, so output dev sits at outputs[dev -
// 1]. A number past the end fails with ERR_DEVICE, which is what ends the search in init(-1).
bool AudioLib::getDeviceInfo(int dev, DeviceInfo& out)
{
    if (dev < 0)
        return fail(ERR_DEVICE);
    std::vector<SystemDevice> list;
    if (dev >= 1) {
        bool refresh;
        {
            std::lock_guard<std::mutex> lock(d->mx);
            // A walk starting at 1 takes a fresh list once and reads the later numbers from the
            // cache, so that the numbering holds during the walk.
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
        // Inputs count from 0 with no null device among them, so here 0 starts a walk and renews
        // the list.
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
        // The first output is taken provisionally and gives way to the default. With outputs 1 to
        // 3 and 2 the default, dev becomes 1, then 2, and stays there; with no outputs it stays 0,
        // the null device.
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
        // Under the manual clock advance() drives device 0, so no thread may render it as well.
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
            // The entry stands as uninitialised before the stream opens, because the callback may
            // run at once; renderDevice gives silence until the entry is complete.
            d->devs[dev].inited = false;
        }
        Engine* e = d.get();
        // The callback keeps a bare Engine pointer, so the stream must be gone before the engine
        // is; ~Engine sees to that.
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
        // The stream is only moved out here and closed after the lock is dropped: its callback
        // takes the same mutex in renderDevice, and closing under it could wait forever.
        out = std::move(it->second.out);
        // unlink erases each mixer from the device's own list, so the loop walks a copy.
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
    // Threads without a device of their own fall back to lastInited, so it moves to one still
    // open, or to -1 when none is left.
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
    // The capture callback holds this bare pointer. Moving the unique_ptr into recDevs leaves the
    // object where it is, so the pointer stays valid.
    RecDev* raw = rd.get();
    // One input stream per device, fanned out to every recording channel on it.
    const bool started = cap->start([raw](const float* stereo, int frames) {
        std::lock_guard<std::mutex> lock(raw->mx);
        const float* src = stereo;
        // The incoming samples are const, so a gain other than 1 needs a scaled copy: at level 0.5
        // a sample of 0.8 arrives as 0.4. Switched off means gain 0, so the sinks still get their
        // frames, as silence, and keep time.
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
    // rd has left the table but must outlive stop(), because the capture callback uses its mutex,
    // sinks and buffer. It is destroyed on return.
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
    // A negative level leaves the stored one as it was, and a level above 1 is held at 1.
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
    // renderDevice multiplies this into the finished mix, so histories and mixer taps do not see
    // it.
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
    // A window lasts at least a second and sums the render time of all devices: 50 ms busy in 1 s
    // gives 5. Taking busyNs with exchange(0) opens the next window.
    if (span >= 1000000000) {
        d->lastCpu = float(100.0 * double(d->busyNs.exchange(0)) / double(span));
        d->cpuWindowStart = now;
    } else if (span > 0 && d->lastCpu == 0) {
        // While the last stored load is zero, the running window gives a provisional figure and
        // stays open.
        ok();
        return float(100.0 * double(d->busyNs.load()) / double(span));
    }
    ok();
    return d->lastCpu;
}

void AudioLib::useManualClock(bool on)
{
    bool restart = false;
    {
        std::lock_guard<std::mutex> lock(d->mx);
        if (d->manual == on)
            return;
        d->manual = on;
        auto it = d->devs.find(0);
        // Device 0 gets its thread back only if it is open; otherwise a later init(0) starts it.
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
    // Were kRate 44100, nine calls of 1 ms would render 44 frames each, 396 in all, and the tenth
    // 441 - 396 = 45.
    d->manualMs += ms;
    advanceFrames(d->manualMs * kRate / 1000 - before);
}

void AudioLib::advanceFrames(int64_t frames)
{
    std::vector<float>& buf = d->advanceBuf;
    buf.resize(size_t(kRate / 100) * 2);
    while (frames > 0) {
        const int n = int(std::min<int64_t>(frames, kRate / 100));  // 10 ms steps: syncs run between them
        // Events run inline here, so a sync callback has finished before the next step and before
        // advance() returns. 25 ms become steps of 10, 10 and 5 ms.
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
    // The entry is made if absent, so a tap may be set before init, which keeps it. The tap gets
    // the final mix, volumes applied, while Engine::mx is held.
    d->devs[dev].tap = std::move(fn);
}

}  // namespace zaudio
