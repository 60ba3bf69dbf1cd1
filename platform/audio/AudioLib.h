#pragma once
// The program's audio library: decode streams (files and http/https through FFmpeg), recording
// channels, mixers on output devices, volume slides, end syncs, level, FFT and tempo.
//
// Handles are never reused: a call on a stale handle fails harmlessly with ERR_HANDLE. Every call
// sets a thread-local last error and nothing throws. Inside, audio is float stereo at 44100 Hz;
// positions and lengths count bytes of 16-bit PCM at the source's own rate and channel count.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zaudio {

using HCHANNEL = uint32_t;  // decode stream, URL stream, recording, mixer: one id space; 0 = none
using HFX = uint32_t;
using HDSP = uint32_t;
using HSYNC = uint32_t;
using HTAP = uint32_t;
using HENCODE = uint32_t;

constexpr int kRate = 44100;  // the internal rate of every mixer and device

// 2, 14 and 20 carry the meanings the program relies on; the others are only logged and shown.
enum Err : int {
    OK = 0,
    ERR_FILEOPEN = 2,   // a file or stream cannot be opened
    ERR_HANDLE = 5,
    ERR_INIT = 8,       // the device is not initialised
    ERR_START = 9,
    ERR_ALREADY = 14,   // already initialised (callers count it as success)
    ERR_NOTAUDIO = 17,
    ERR_ILLPARAM = 20,  // bad parameter, also a malformed URL
    ERR_ILLTYPE = 19,
    ERR_DEVICE = 23,
    ERR_NONET = 32,
    ERR_NOTAVAIL = 37,
    ERR_DECODE = 38,
    ERR_TIMEOUT = 40,
    ERR_FILEFORM = 41,
    ERR_ENDED = 45,
    ERR_CAST_DENIED = 100,  // the streaming server refused the source (password, mount in use)
    ERR_UNKNOWN = -1
};

enum class Active { Stopped = 0, Playing = 1, Stalled = 2, Paused = 3 };

// Effect types keep the numbers the program stores.
enum FxType { FX_CHORUS = 0, FX_COMPRESSOR = 1, FX_ECHO = 3, FX_FLANGER = 4, FX_PARAMEQ = 7 };

// Parameters of the effect types; fields a type does not use stay 0.
struct FxParams {
    float center = 0, bandwidth = 0, gain = 0;                         // parametric equaliser
    float attack = 0, release = 0, threshold = 0, ratio = 0, predelay = 0;  // compressor (+gain)
    float wetDryMix = 0, depth = 0, feedback = 0, frequency = 0, delay = 0;  // chorus, flanger, echo
    int waveform = 0, phase = 0;
    float leftDelay = 0, rightDelay = 0;
    bool panDelay = false;
};

// An effect processes float stereo frames in place; the effect issue provides the kinds.
class Effect {
public:
    virtual ~Effect() = default;
    virtual bool setParameters(const FxParams&) = 0;
    virtual void process(float* stereo, int frames) = 0;
};
using EffectFactory = std::function<std::unique_ptr<Effect>(FxType)>;

// A cast of an encoder's output to a streaming server.
struct CastParams {
    std::string server;    // "host:port/mount" (Icecast) or "host:port" (Shoutcast)
    std::string password;  // "user:password", or the password alone
    std::string contentType = "audio/mpeg";
    std::string name, url, genre, description;  // UTF-8
    int bitrate = 0;       // kbps announced to the server, 0: none
    bool isPublic = false;
    int timeoutMs = 5000;  // the connection blocks the caller at most this long
};

// An input device as seen by the library: it calls the sink with float stereo 44100 Hz frames.
class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;
    virtual bool start(std::function<void(const float* stereo, int frames)> sink) = 0;
    virtual void stop() = 0;
};

struct DeviceInfo {
    std::string name;
    std::string driver;
    bool enabled = false;
    bool isDefault = false;
    bool inited = false;
};

struct ChannelInfo {
    int freq = 0;        // the source's own sample rate
    int chans = 0;       // the source's own channel count
    bool isMixer = false;
    bool isRecord = false;
    bool isUrl = false;
    std::string filename;
};

enum MixerAddFlags : uint32_t { MIX_NONE = 0, MIX_BUFFER = 1, MIX_MATRIX = 2, MIX_AUTOFREE = 4, MIX_PAUSE = 8 };
enum FftSize { FFT1024 = 1024, FFT2048 = 2048 };
enum FftFlags : uint32_t { FFT_NONE = 0, FFT_INDIVIDUAL = 1, FFT_REMOVEDC = 2 };

// Options of setConfig.
enum ConfigOption : int {
    CONFIG_BUFFER = 0,             // playback buffer, ms
    CONFIG_GVOL_STREAM = 5,        // global stream volume 0..10000
    CONFIG_FLOATDSP = 9,
    CONFIG_MIXER_BUFFER = 0x10601
};

class Engine;
class EncoderSet;

class AudioLib {
public:
    AudioLib();
    ~AudioLib();
    AudioLib(const AudioLib&) = delete;
    AudioLib& operator=(const AudioLib&) = delete;

    // The instance the program uses.
    static AudioLib& instance();

    // set-up: device 0 is the null device ("no sound"), then the system's output devices
    uint32_t getVersion();  // high word 0x0204
    bool setConfig(int option, int value);
    int getConfig(int option);
    bool getDeviceInfo(int dev, DeviceInfo& out);        // false past the last
    bool recordGetDeviceInfo(int dev, DeviceInfo& out);  // inputs, numbered from 0
    bool init(int dev, int freq = kRate);                // false with ERR_ALREADY when already initialised
    bool recordInit(int dev);
    bool setDevice(int dev);  // per calling thread
    bool recordSetDevice(int dev);
    int getDevice();
    bool free();  // the calling thread's current device
    bool recordFree();
    bool recordSetInput(int input, bool on, float level);
    bool setVolume(float v);  // the current device's output volume 0..1
    float getVolume();
    float getCPU();  // audio processing load, % of one core
    Err errorGetCode();

    // sources
    HCHANNEL streamCreateFile(const std::string& pathUtf8);
    HCHANNEL streamCreateURL(const std::string& url, int timeoutMs,
                             std::function<void(const std::string&)> status = {});
    HCHANNEL recordStart(int freq, int chans, bool paused, int periodMs);
    bool streamFree(HCHANNEL);

    // mixers
    HCHANNEL mixerStreamCreate(int freq, int chans, bool nonStop, bool autoFree);
    bool mixerAddChannel(HCHANNEL mixer, HCHANNEL src, uint32_t flags);
    bool mixerChannelRemove(HCHANNEL src);
    bool mixerChannelSetMatrix(HCHANNEL src, const float m[2][2]);  // [out][in]
    HCHANNEL mixerChannelGetMixer(HCHANNEL src);
    int mixerChannelGetFFT(HCHANNEL src, FftSize, uint32_t flags, float* out);  // the source as heard now
    uint32_t mixerChannelGetLevel(HCHANNEL src);
    // A mixer's output in the past: the frames heard so far (rendered minus the device's latency),
    // and the FFT of the size frames that end at a heard position. The mixer keeps about 3 s;
    // older audio, or audio not heard yet, fails with ERR_NOTAVAIL.
    int64_t mixerGetHeardFrames(HCHANNEL mixer);
    int mixerGetFFTAt(HCHANNEL mixer, int64_t heardEnd, FftSize, uint32_t flags, float* out);

    // channels
    bool channelPlay(HCHANNEL, bool restart = false);
    bool channelStop(HCHANNEL);
    bool channelPause(HCHANNEL);
    Active channelIsActive(HCHANNEL);
    int64_t channelGetLength(HCHANNEL);
    int64_t channelGetPosition(HCHANNEL);
    bool channelSetPosition(HCHANNEL, int64_t bytes);
    double channelBytes2Seconds(HCHANNEL, int64_t bytes);
    int64_t channelSeconds2Bytes(HCHANNEL, double seconds);
    bool channelGetInfo(HCHANNEL, ChannelInfo& out);
    int64_t streamGetFileSize(HCHANNEL);
    // Reads float stereo 44100 Hz frames from a source that is not in a mixer (a decode stream
    // decodes, a recording returns what was captured). Returns frames read, -1 on failure.
    int channelGetData(HCHANNEL, float* stereo, int frames);

    // volume (values above 1 are allowed)
    bool channelSetVolume(HCHANNEL, float v);
    bool channelGetVolume(HCHANNEL, float& v);
    bool channelSlideVolume(HCHANNEL, float target /* -1: fade to 0, then stop */, int ms);
    bool channelIsSliding(HCHANNEL);

    // analysis
    uint32_t channelGetLevel(HCHANNEL);  // low word left, high word right, 0..32768; advances a decode stream
    // The same; a file decode stream outside a mixer reads its next 20 ms (under 5000 bytes of
    // 16-bit PCM) at its own rate without resampling, and piece (when given) receives those frames
    // as float stereo at ChannelInfo::freq. Other channels leave piece empty.
    uint32_t channelGetLevel(HCHANNEL, std::vector<float>* piece);
    int channelGetFFT(HCHANNEL, FftSize, uint32_t flags, float* out);  // values written, -1 on failure
    float fxBpmDecodeGet(HCHANNEL decodeStream, double startSec, double endSec, int minBpm, int maxBpm);

    // events: run outside the library's locks (on its event thread, or in advance())
    HSYNC channelSetEndSync(HCHANNEL, std::function<void(HSYNC, HCHANNEL)>);
    bool channelRemoveSync(HCHANNEL, HSYNC);

    // effects and DSP on sources and mixers: higher priority runs first
    void setEffectFactory(EffectFactory);
    HFX channelSetFX(HCHANNEL, FxType, int priority);
    bool fxSetParameters(HFX, const FxParams&);
    bool channelRemoveFX(HCHANNEL, HFX);
    HDSP channelSetDSP(HCHANNEL, std::function<void(float* stereo, int frames)>, int priority);
    bool channelRemoveDSP(HCHANNEL, HDSP);

    // Taps see a mixer's output (after its effects and volume) on the render thread; they must
    // not block (encoders queue the audio to a thread of their own).
    HTAP mixerAddTap(HCHANNEL mixer, std::function<void(const float* stereo, int frames)>);
    bool mixerRemoveTap(HCHANNEL mixer, HTAP);

    // mp3 encoders of a mixer's output and their outputs; stopping the mixer's source does not
    // stop an encoder, encodeStop does.
    HENCODE encodeMp3Start(HCHANNEL mixer, const std::string& lameOptions);
    // The encoder's HTTP server on "port" (every interface) or "address:port"; returns the port, 0 on failure.
    int encodeServerInit(HENCODE, const std::string& port, int bufferBytes, int burstBytes);
    // The server of encoder "from", with its listeners, is fed by encoder "to" from now on;
    // returns its port, 0 when "from" had no server.
    int encodeServerMove(HENCODE from, HENCODE to);
    bool encodeCastInit(HENCODE, const CastParams&);
    bool encodeCastSetTitle(HENCODE, const std::string& titleUtf8);
    bool encodeIsActive(HENCODE);  // false once its cast was lost, or for a stopped encoder
    bool encodeStop(HENCODE);

    // for tests and offline rendering
    void useManualClock(bool on);  // the null device then renders only on advance()
    void advance(int ms);          // render that much audio on the null device, then run due syncs
    void advanceFrames(int64_t frames);
    void setCaptureFactory(std::function<std::unique_ptr<CaptureDevice>(int dev)>);
    void setOutputTap(int dev, std::function<void(const float* stereo, int frames)>);

private:
    std::unique_ptr<Engine> d;
    std::unique_ptr<EncoderSet> enc_;  // after d: the encoders go first
};

}  // namespace zaudio
