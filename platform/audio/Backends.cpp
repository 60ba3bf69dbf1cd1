/*
 * Lists the sound devices and opens output and capture streams through RtAudio, always as float
 * stereo towards the rest of the program. pickApi chooses the sound system anew for each listing
 * and each opening, and the device number found in a listing is what the open calls expect.
 * RtAudio then calls back on its own thread: output asks the render function to fill a block,
 * input hands each block to the sink. Exceptions from opening, listing and closing are caught here
 * and become null, false or a shorter list.
 */
#include "platform/audio/Backends.h"

#include <rtaudio/RtAudio.h>

#include <dlfcn.h>

#include <algorithm>
#include <mutex>

namespace zaudio {

namespace {

extern "C" void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// ALSA prints every failed probe of a missing card to stderr; its messages are not ours to show.
void silenceAlsa()
{
    // The ALSA handler is one setting for the whole process, so installing it once is enough.
    static std::once_flag once;
    std::call_once(once, [] {
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        // Looking the symbol up at run time avoids a link dependency on ALSA. If the library is
        // not loaded the result is null and nothing is installed.
        if (auto set = reinterpret_cast<int (*)(Handler)>(dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler")))
            set(&quietAlsa);
    });
}

// PulseAudio lists every sink and source (null sinks included); ALSA is the fall-back.
RtAudio::Api pickApi()
{
    // Must come before the probes below, as these can already make ALSA print.
    silenceAlsa();
    std::vector<RtAudio::Api> apis;
    RtAudio::getCompiledApi(apis);
    for (auto want : {RtAudio::LINUX_PULSE, RtAudio::LINUX_ALSA}) {
        if (std::find(apis.begin(), apis.end(), want) == apis.end())
            continue;
        try {
            RtAudio probe(want);
            probe.showWarnings(false);
            // Being compiled in is not enough: an API without devices, such as PulseAudio with no
            // server running, is passed over for the next one. A probe that throws is passed over
            // too.
            if (probe.getDeviceCount() > 0)
                return want;
        } catch (...) {
        }
    }
    return RtAudio::UNSPECIFIED;
}

std::vector<SystemDevice> listDevices(bool outputs)
{
    std::vector<SystemDevice> out;
    const RtAudio::Api api = pickApi();
    if (api == RtAudio::UNSPECIFIED)
        return out;
    try {
        RtAudio rt(api);
        rt.showWarnings(false);
        const unsigned n = rt.getDeviceCount();
        for (unsigned i = 0; i < n; ++i) {
            const RtAudio::DeviceInfo info = rt.getDeviceInfo(i);
            // Skipped devices make places in the list differ from RtAudio's numbers, so the number
            // is stored with each entry. If device 0 has inputs only, the first output listed may
            // carry the number 1.
            if (!info.probed || (outputs ? info.outputChannels : info.inputChannels) == 0)
                continue;
            out.push_back({i, info.name, outputs ? info.isDefaultOutput : info.isDefaultInput});
        }
    } catch (...) {
    }
    return out;
}

// Used by destructors, so no exception may leave it. The stream is stopped before it is closed,
// and the object is released even if either step throws.
void closeQuietly(std::unique_ptr<RtAudio>& rt)
{
    try {
        if (rt && rt->isStreamRunning())
            rt->stopStream();
        if (rt && rt->isStreamOpen())
            rt->closeStream();
    } catch (...) {
    }
    rt.reset();
}

// The callback receives a bare pointer to this object, so it must stay at one address while the
// stream is open. The destructor closes the stream before the render function is destroyed.
class RtOutput : public OutputStream {
public:
    explicit RtOutput(Render r) : render_(std::move(r)) {}
    ~RtOutput() override { closeQuietly(rt_); }
    bool open(unsigned id)
    {
        try {
            rt_ = std::make_unique<RtAudio>(pickApi());
            rt_->showWarnings(false);
            RtAudio::StreamParameters params;
            params.deviceId = id;
            params.nChannels = 2;
            unsigned frames = 1024;
            RtAudio::StreamOptions opts;
            opts.streamName = "Zorvane";
            rt_->openStream(&params, nullptr, RTAUDIO_FLOAT32, kRate, &frames, &RtOutput::callback, this, &opts);
            // RtAudio may change the requested 1024 frames to what the device accepts, so the size
            // is read back after opening.
            frames_ = int(frames);
            rt_->startStream();
            return true;
        } catch (...) {
            return false;
        }
    }
    int latencyFrames() const override
    {
        long l = 0;
        try {
            l = rt_ ? rt_->getStreamLatency() : 0;
        } catch (...) {
        }
        // One block is added to the latency the stream reports. If the query throws, the block
        // size alone is returned.
        return int(l) + frames_;
    }

private:
    static int callback(void* out, void*, unsigned frames, double, RtAudioStreamStatus, void* self)
    {
        static_cast<RtOutput*>(self)->render_(static_cast<float*>(out), int(frames));
        // Zero tells RtAudio to keep the stream running.
        return 0;
    }
    Render render_;
    std::unique_ptr<RtAudio> rt_;
    int frames_ = 0;
};

class RtInput : public CaptureDevice {
public:
    explicit RtInput(unsigned id) : id_(id) {}
    ~RtInput() override { stop(); }
    bool start(std::function<void(const float*, int)> sink) override
    {
        // Stored before the stream starts, because the callback may fire as soon as startStream is
        // called.
        sink_ = std::move(sink);
        try {
            rt_ = std::make_unique<RtAudio>(pickApi());
            rt_->showWarnings(false);
            const RtAudio::DeviceInfo info = rt_->getDeviceInfo(id_);
            RtAudio::StreamParameters params;
            params.deviceId = id_;
            // Limits the count to one or two channels: a device with eight inputs is opened with
            // two, and a reported zero is tried as one.
            params.nChannels = std::min(2u, std::max(1u, info.inputChannels));
            chans_ = int(params.nChannels);
            // A hundredth of a second, 441 frames at 44100 Hz; RtAudio may adjust it.
            unsigned frames = kRate / 100;
            rt_->openStream(nullptr, &params, RTAUDIO_FLOAT32, kRate, &frames, &RtInput::callback, this);
            rt_->startStream();
            return true;
        } catch (...) {
            rt_.reset();
            return false;
        }
    }
    void stop() override { closeQuietly(rt_); }

private:
    static int callback(void*, void* in, unsigned frames, double, RtAudioStreamStatus, void* selfp)
    {
        auto* self = static_cast<RtInput*>(selfp);
        const float* src = static_cast<const float*>(in);
        if (self->chans_ == 2) {
            self->sink_(src, int(frames));
            return 0;
        }
        // Mono is doubled into stereo: samples a, b become a, a, b, b. The buffer is reused for
        // the next block, so a sink must copy whatever it wants to keep.
        self->mono_.resize(size_t(frames) * 2);
        for (unsigned i = 0; i < frames; ++i)
            self->mono_[i * 2] = self->mono_[i * 2 + 1] = src[i];
        self->sink_(self->mono_.data(), int(frames));
        return 0;
    }
    unsigned id_;
    int chans_ = 2;
    std::function<void(const float*, int)> sink_;
    std::unique_ptr<RtAudio> rt_;
    std::vector<float> mono_;
};

}  // namespace

std::vector<SystemDevice> systemOutputs() { return listDevices(true); }
std::vector<SystemDevice> systemInputs() { return listDevices(false); }

std::string systemDriverName()
{
    const RtAudio::Api api = pickApi();
    return api == RtAudio::UNSPECIFIED ? std::string() : RtAudio::getApiName(api);
}

std::unique_ptr<OutputStream> openSystemOutput(unsigned id, OutputStream::Render render)
{
    auto out = std::make_unique<RtOutput>(std::move(render));
    // On failure the object is destroyed on return, and its destructor closes whatever was already
    // opened.
    if (!out->open(id))
        return nullptr;
    return out;
}

std::unique_ptr<CaptureDevice> openSystemInput(unsigned id)
{
    // No device is touched yet; a wrong number shows only when start() returns false.
    return std::make_unique<RtInput>(id);
}

}  // namespace zaudio
