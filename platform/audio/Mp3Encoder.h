#pragma once
// An mp3 encoder of a mixer's output: the render thread only copies the audio into a ring; a
// thread of the encoder's own runs LAME and hands the bytes to its outputs (the stream server and
// the cast). A full ring loses audio rather than stall the render.
#include "platform/audio/AudioLib.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zaudio {

// The LAME command-line options the encoder understands: -V [n], -b n, -B n, --abr n, --cbr,
// -q n, -m s|j|m|f, --resample kHz, --lowpass kHz.
struct Mp3Options {
    bool vbr = false;
    float vbrQuality = 4;  // -V without a number: LAME's own default quality
    int bitrate = 128;     // kbps: CBR rate, or the ABR mean
    bool abr = false;
    int maxBitrate = 0;
    int quality = -1;      // algorithm quality 0..9, -1 default
    char mode = 0;         // 's', 'j', 'm', 'f', or 0 for LAME's choice
    int outRate = 0;       // 0: LAME's choice
    double lowpassKhz = 0;
};
bool parseLameOptions(const std::string& text, Mp3Options& out);

class Mp3Encoder {
public:
    Mp3Encoder();
    ~Mp3Encoder();
    Mp3Encoder(const Mp3Encoder&) = delete;
    Mp3Encoder& operator=(const Mp3Encoder&) = delete;

    Err start(const std::string& lameOptions);
    // Render thread: float stereo 44100 Hz frames; never blocks.
    void feed(const float* stereo, int frames);
    int serverInit(const std::string& portText, int bufferBytes, int burstBytes, Err& err);
    // Gives this encoder's server (its listeners connected) to another encoder: the returned port, 0 when it had none.
    int moveServerTo(Mp3Encoder& other);
    bool castInit(const CastParams& params, Err& err);
    bool castSetTitle(const std::string& titleUtf8);
    // False once the cast it feeds was lost.
    bool isActive() const;
    // The bytes encoded so far (also without any output).
    uint64_t bytesEncoded() const;
    // Frames fed and not yet encoded; frames lost because the encoder fell behind.
    int queuedFrames() const;
    uint64_t droppedFrames() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace zaudio
