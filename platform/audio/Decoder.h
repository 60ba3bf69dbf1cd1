#pragma once
// FFmpeg decoding of a file or an http/https address into float stereo at 44100 Hz.
#include "platform/audio/AudioLib.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace zaudio {

class Decoder {
public:
    // Opens a local file (network false) or an http/https address. Opening a network address gives
    // up after timeoutMs; abort (may be null) cancels any blocking read later on.
    static std::unique_ptr<Decoder> open(const std::string& target, bool network, int timeoutMs,
                                         const std::atomic<bool>* abort, Err& err);
    ~Decoder();

    // Decodes up to frames float stereo frames at 44100 Hz (at the file's own rate after
    // setNativeRate(true)); 0 means the end (or a read failure).
    int read(float* stereo, int frames);
    // Switches between 44100 Hz and the file's own rate (no resampling at all, for analysis).
    // Once decoding has begun the switch seeks to srcFrame, the caller's position, so nothing
    // decoded at the old rate is handed out afterwards.
    bool setNativeRate(bool on, int64_t srcFrame);
    bool nativeRate() const;
    // Seeks to a frame of the source (its own rate); the next read starts exactly there.
    bool seek(int64_t srcFrame);

    int rate() const;
    int channels() const;        // 1 or 2 as heard (more channels are mixed down to 2)
    int sourceChannels() const;  // the file's own channel count
    int64_t lengthFrames() const;  // -1 when unknown (live streams)
    int64_t fileSize() const;      // -1 when unknown
    std::string metadata(const char* key) const;

    // The length of a file read packet by packet to its end (what a file without a length in its
    // header gets); leaves the decoder at its start.
    int64_t scannedLength();
    // Samples per channel of a plain mp3 counted from its frame headers (nothing decoded), or -1
    // when the file is anything but an unbroken chain of layer III frames at rate from its first
    // byte (after ID3v2 tags) to its last, or begins with a Xing/Info/VBRI frame.
    static int64_t mp3HeaderLength(const std::string& path, int rate);

    // Whether the text is an http/https address we can try to open.
    static bool wellFormedUrl(const std::string& url);

    struct Impl;

private:
    explicit Decoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> p;
};

}  // namespace zaudio
