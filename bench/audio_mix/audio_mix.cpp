// Renders 10 minutes of on-air audio offline (two decks cross-fading mp3 files, a bed and jingles
// on the on-air mixer with an output effect) and decodes the same audio with FFmpeg alone; prints
// the cost of both, and the cost of one meter step (level and spectrum) apart.
#include "bench/common/BenchTemp.h"
#include "platform/audio/AudioLib.h"
#include "platform/audio/Mp3Encoder.h"

#include "bench/common/BenchAudio.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <map>
#include <tuple>
#include <string>
#include <thread>
#include <vector>

using namespace zaudio;

namespace {

using bench::cpuSeconds;
using bench::decodeOnly;
using bench::makeMp3;

// One run: the air on the manual clock, then FFmpeg alone over the same audio.
// Returns the CPU seconds of both, the seconds of audio decoded and the CPU seconds of one meter step.
std::tuple<double, double, double, double> airAndDecode(const std::vector<std::string>& tracks, const std::string& bed,
                                                const std::string& jingle, int trackSec, int airSec, int fadeMs,
                                                bool castEncoder = false)
{
    AudioLib lib;
    lib.useManualClock(true);
    lib.init(0);
    const HCHANNEL mixer = lib.mixerStreamCreate(44100, 2, true, true);
    // the output compressor of the on-air mixer
    const HFX fx = lib.channelSetFX(mixer, FX_COMPRESSOR, 1);
    FxParams comp;
    comp.gain = 0;
    comp.attack = 10;
    comp.release = 1000;
    comp.threshold = -6;
    comp.ratio = 4;
    lib.fxSetParameters(fx, comp);
    lib.channelPlay(mixer);
    // the cast's mp3 encoder on the air ("-V"), fed by a tap like the library's own encoders
    std::unique_ptr<Mp3Encoder> enc;
    if (castEncoder) {
        enc = std::make_unique<Mp3Encoder>();
        enc->start("-V");
        lib.mixerAddTap(mixer, [e = enc.get()](const float* s, int n) { e->feed(s, n); });
    }
    // the offline air runs far ahead of real time: it waits for the encoder instead of losing audio
    auto letEncoderCatchUp = [&](int frames) {
        while (enc && enc->queuedFrames() > frames)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };

    std::map<std::string, double> decoded;  // seconds of each file the air decoded
    auto account = [&](HCHANNEL h, const std::string& file) {
        const int64_t pos = lib.channelGetPosition(h);
        if (pos > 0)
            decoded[file] += lib.channelBytes2Seconds(h, pos);
    };
    auto start = [&](const std::string& file, float vol, int fadeIn) {
        const HCHANNEL h = lib.streamCreateFile(file);
        lib.mixerAddChannel(mixer, h, MIX_BUFFER);
        lib.channelSetVolume(h, fadeIn ? 0.f : vol);
        if (fadeIn)
            lib.channelSlideVolume(h, vol, fadeIn);
        return h;
    };

    HCHANNEL deck[2] = {0, 0};
    std::string deckFile[2];
    HCHANNEL bedCh = 0, jingleCh = 0;
    std::vector<float> fft(1024);
    int next = 0, cur = 0;
    double meterCpu = 0;
    int meterSteps = 0;
    const double t0 = cpuSeconds();
    for (int ms = 0; ms < airSec * 1000; ms += 50) {
        if (ms % ((trackSec - fadeMs / 1000) * 1000) == 0) {  // cross-fade to the other deck
            const int other = 1 - cur;
            if (deck[other]) {
                account(deck[other], deckFile[other]);
                lib.streamFree(deck[other]);
            }
            if (deck[cur])
                lib.channelSlideVolume(deck[cur], -1, fadeMs);
            deckFile[other] = tracks[size_t(next++ % 4)];
            deck[other] = start(deckFile[other], 0.9f, ms ? fadeMs : 0);
            cur = other;
        }
        if (ms % 30000 == 0) {  // the bed loops
            if (bedCh) {
                account(bedCh, bed);
                lib.streamFree(bedCh);
            }
            bedCh = start(bed, 0.3f, 0);
        }
        if (ms % 45000 == 20000) {  // a jingle now and then
            if (jingleCh) {
                account(jingleCh, jingle);
                lib.streamFree(jingleCh);
            }
            jingleCh = start(jingle, 0.8f, 0);
        }
        lib.advance(50);
        letEncoderCatchUp(kRate);
        if (ms % 1000 == 0) {  // what the meters read every 50 ms, timed apart from the mixing
            const double m0 = cpuSeconds();
            for (int i = 0; i < 20; ++i) {
                lib.channelGetLevel(mixer);
                lib.mixerChannelGetFFT(deck[cur], FFT1024, FFT_INDIVIDUAL | FFT_REMOVEDC, fft.data());
            }
            meterCpu += cpuSeconds() - m0;
            meterSteps += 20;
        }
    }
    for (int i = 0; i < 2; ++i)
        if (deck[i])
            account(deck[i], deckFile[i]);
    account(bedCh, bed);
    account(jingleCh, jingle);
    letEncoderCatchUp(0);
    const double mixCpu = cpuSeconds() - t0 - meterCpu;
    if (enc && enc->droppedFrames() > 0)
        std::fprintf(stderr, "encoder lost %llu frames\n", static_cast<unsigned long long>(enc->droppedFrames()));


    double decodedSec = 0;
    const double t1 = cpuSeconds();
    for (const auto& [file, sec] : decoded) {
        for (double left = sec; left > 0.01;) {
            const double got = decodeOnly(file, left);
            if (got <= 0)
                break;
            left -= got;
            decodedSec += got;
        }
    }
    const double decodeCpu = cpuSeconds() - t1;
    return {mixCpu, decodeCpu, decodedSec, meterCpu / meterSteps};

}

}  // namespace

int main()
{
    bench::privateTemp();
    QTemporaryDir dir;
    const int trackSec = 60, airSec = 600, fadeMs = 5000;
    std::vector<std::string> tracks;
    const char* notes[] = {"220", "247", "262", "294"};
    for (int i = 0; i < 4; ++i) {
        const QString p = dir.filePath(QString("track%1.mp3").arg(i));
        if (!makeMp3(p, trackSec, {"pinknoise", "sine", notes[i], "tremolo", "2", "vol", "0.4"})) {
            std::fprintf(stderr, "sox failed\n");
            return 1;
        }
        tracks.push_back(p.toStdString());
    }
    const std::string bed = dir.filePath("bed.mp3").toStdString();
    const std::string jingle = dir.filePath("jingle.mp3").toStdString();
    makeMp3(QString::fromStdString(bed), 30, {"sine", "110", "sine", "165", "vol", "0.2"});
    makeMp3(QString::fromStdString(jingle), 4, {"pinknoise", "fade", "0", "4", "1", "vol", "0.5"});

    double mixCpu = 1e9, decodeCpu = 1e9, decodedSec = 0, meterStep = 1e9;
    for (int round = 0; round < 2; ++round) {  // the better of two rounds: the first one warms caches up
        const auto [m, d, sec, meter] = airAndDecode(tracks, bed, jingle, trackSec, airSec, fadeMs);
        meterStep = std::min(meterStep, meter);
        mixCpu = std::min(mixCpu, m);
        decodeCpu = std::min(decodeCpu, d);
        decodedSec = sec;
    }

    std::printf("air_seconds: %d s\n", airSec);
    std::printf("decoded_seconds: %.0f s\n", decodedSec);
    std::printf("mix_realtime_factor: %.0f x\n", airSec / mixCpu);
    std::printf("decode_realtime_factor: %.0f x\n", decodedSec / decodeCpu);
    std::printf("mix_over_decode: %.2f x\n", mixCpu / decodeCpu);
    std::printf("air_core_share: %.3f %%\n", 100.0 * mixCpu / airSec);
    std::printf("meter_step_cost: %.1f us\n", meterStep * 1e6);

    // the same air with the output compressor and the cast's mp3 encoder running
    const auto [castCpu, d2, s2, m2] = airAndDecode(tracks, bed, jingle, trackSec, airSec, fadeMs, true);
    std::printf("air_core_share_fx_cast: %.3f %%\n", 100.0 * castCpu / airSec);
    return 0;
}
