#pragma once
// Sound cards through RtAudio: output streams, input streams and the device lists.
#include "platform/audio/AudioLib.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zaudio {

struct SystemDevice {
    unsigned id = 0;  // the backend's own number
    std::string name;
    bool isDefault = false;
};

// The system's output and input devices (PulseAudio when a server answers, else ALSA).
std::vector<SystemDevice> systemOutputs();
std::vector<SystemDevice> systemInputs();
std::string systemDriverName();

class OutputStream {
public:
    using Render = std::function<void(float* stereo, int frames)>;
    virtual ~OutputStream() = default;
    virtual int latencyFrames() const = 0;
};

// Opens and starts an output stream at 44100 Hz, float stereo; null on failure.
std::unique_ptr<OutputStream> openSystemOutput(unsigned id, OutputStream::Render render);
// An input stream at 44100 Hz, float stereo, delivered in blocks of about 10 ms.
std::unique_ptr<CaptureDevice> openSystemInput(unsigned id);

}  // namespace zaudio
