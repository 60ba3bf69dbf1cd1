// Track analysis: the cost of whole scans (envelope, loudness, fades, tempo and cache) next to
// FFmpeg decoding the same files alone, then what scans running beside the air cost the air.
//
//   wave_scan               the figures, over eight sox-made mp3 files
//   wave_scan scan FILE...  scans the files (no database), writes their caches in TEMP and
//                           prints scanN_slots, scanN_volume, scanN_fadein, scanN_fadeout,
//                           scanN_bpm and scanN_error for each
#include "bench/common/BenchTemp.h"
#include "bench/common/BenchAudio.h"

#include "core/WaveCache.h"
#include "core/WaveScan.h"
#include "core/WaveScanPool.h"
#include "platform/audio/Analysis.h"
#include "platform/audio/AudioLib.h"
#include "platform/audio/Decoder.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

using namespace zaudio;

namespace {

int scanFiles(const QStringList& files)
{
    AudioLib& lib = AudioLib::instance();
    zwave::WaveScan scan(lib, {});
    std::atomic<bool> kill{false};
    int n = 0;
    for (const QString& f : files) {
        ++n;
        const zwave::WaveResult r = scan.run(f, kill);
        QString error = r.error;
        if (r.complete && !zwave::writeWaveCache(f, r.left, r.right, &error))
            error = QStringLiteral("cache not written: ") + error;
        std::printf("scan%d_slots: %zu slots\n", n, r.left.size());
        std::printf("scan%d_volume: %.4f x\n", n, r.volume);
        std::printf("scan%d_fadein: %.1f s\n", n, r.fadeinPosSec);
        std::printf("scan%d_fadeout: %.1f s\n", n, r.fadeoutPosSec);
        std::printf("scan%d_bpm: %.2f bpm\n", n, r.bpmValue);
        std::printf("scan%d_error: %s\n", n, error.toUtf8().constData());
    }
    return 0;
}

double decodeAll(const std::vector<std::string>& files)
{
    const double t0 = bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (const auto& f : files)
        bench::decodeOnly(f, 1e6);
    return bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0;
}

double scanAll(const std::vector<std::string>& files, AudioLib& lib)
{
    zwave::WaveScan scan(lib, {});
    std::atomic<bool> kill{false};
    const double t0 = bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (const auto& f : files) {
        const QString path = QString::fromStdString(f);
        const zwave::WaveResult r = scan.run(path, kill);
        if (!r.complete || !zwave::writeWaveCache(path, r.left, r.right))
            std::fprintf(stderr, "scan of %s failed: %s\n", f.c_str(), r.error.toUtf8().constData());
    }
    return bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0;
}

// The tempo detector alone over the first 60 s of each file, fed as a scan feeds it.
double tempoAll(const std::vector<std::string>& files)
{
    double total = 0;
    for (const auto& f : files) {
        Err err = OK;
        auto dec = Decoder::open(f, false, 0, nullptr, err);
        if (!dec)
            continue;
        dec->setNativeRate(true, 0);
        std::vector<float> audio(size_t(dec->rate()) * 60 * 2);
        const int got = dec->read(audio.data(), dec->rate() * 60);
        const int piece = dec->rate() / 50;
        const double t0 = bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        OnsetTempo tempo(dec->rate(), 60, 45, 180);
        for (int i = 0; i < got; i += piece)
            tempo.feed(audio.data() + size_t(i) * 2, std::min(piece, got - i));
        volatile float bpm = tempo.bpm();
        (void)bpm;
        total += bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0;
    }
    return total;
}

// The air on the null device in real time: two decks of a steady tone (one on each side) and a
// bed. Returns the library's mean CPU figure over the seconds, and counts output frames of 10 ms
// windows where a side's tone fell under half its level.
struct AirFigures {
    double cpuShare = 0;
    int64_t dropoutFrames = 0;
};

class Air {
public:
    Air(AudioLib& lib, const std::string& left, const std::string& right, const std::string& bed) : lib_(lib)
    {
        lib_.init(0);
        // The tap runs inside the render the library times: it only copies into memory that run()
        // allocated and touched beforehand, so neither run pays for growing or faulting it in.
        lib_.setOutputTap(0, [this](const float* s, int n) {
            std::lock_guard<std::mutex> lock(mx_);
            if (!recording_)
                return;
            const size_t want = size_t(n) * 2, room = out_.size() - used_;
            std::copy(s, s + std::min(want, room), out_.begin() + std::ptrdiff_t(used_));
            used_ += std::min(want, room);
            lost_ += int64_t((want - std::min(want, room)) / 2);
        });
        mixer_ = lib_.mixerStreamCreate(kRate, 2, true, false);
        lib_.channelPlay(mixer_);
        for (const auto& [file, vol] : {std::pair{left, 1.f}, std::pair{right, 1.f}, std::pair{bed, 1.f}}) {
            const HCHANNEL h = lib_.streamCreateFile(file);
            lib_.mixerAddChannel(mixer_, h, MIX_BUFFER);
            lib_.channelSetVolume(h, vol);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ~Air() { lib_.free(); }

    AirFigures run(int seconds)
    {
        {
            std::vector<float> buf(size_t(kRate) * size_t(seconds + 5) * 2);  // zero-filled: every page touched here
            std::lock_guard<std::mutex> lock(mx_);
            out_.swap(buf);
            used_ = 0;
            lost_ = 0;
            recording_ = true;
        }
        double cpu = 0;
        lib_.getCPU();
        for (int s = 0; s < seconds; ++s) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            cpu += lib_.getCPU();
        }
        std::vector<float> out;
        AirFigures f;
        {
            std::lock_guard<std::mutex> lock(mx_);
            recording_ = false;
            out.swap(out_);
            out.resize(used_);
            f.dropoutFrames = lost_;  // not heard by this check: counted as lost
        }
        f.cpuShare = cpu / seconds;
        const size_t win = kRate / 100;
        for (size_t at = 0; at + win <= out.size() / 2; at += win) {
            float l = 0, r = 0;
            for (size_t i = at; i < at + win; ++i) {
                l = std::max(l, std::fabs(out[2 * i]));
                r = std::max(r, std::fabs(out[2 * i + 1]));
            }
            if (l < kToneLevel / 2 || r < kToneLevel / 2)
                f.dropoutFrames += int64_t(win);
        }
        return f;
    }

    static constexpr float kToneLevel = 0.4f;

private:
    AudioLib& lib_;
    HCHANNEL mixer_ = 0;
    std::mutex mx_;
    bool recording_ = false;
    std::vector<float> out_;
    size_t used_ = 0;
    int64_t lost_ = 0;
};

int figures()
{
    QTemporaryDir dir;
    std::vector<std::string> files;
    const char* notes[] = {"220", "247", "262", "294", "330", "349"};
    bool ok = true;
    for (int i = 0; i < 6; ++i) {
        const QString p = dir.filePath(QStringLiteral("song%1.mp3").arg(i));
        ok = ok && bench::makeMp3(p, 240, {"pinknoise", "sine", notes[i], "tremolo", "2", "vol", "0.4"});
        files.push_back(p.toStdString());
    }
    const QString p48 = dir.filePath(QStringLiteral("song48k.mp3")), p22 = dir.filePath(QStringLiteral("song22k.mp3"));
    ok = ok && bench::makeMp3(p48, 240, {"pinknoise", "sine", "392", "tremolo", "2", "vol", "0.4"}, 48000, 2);
    ok = ok && bench::makeMp3(p22, 240, {"pinknoise", "sine", "440", "tremolo", "2", "vol", "0.4"}, 22050, 1, 96);
    files.push_back(p48.toStdString());
    files.push_back(p22.toStdString());
    const QString left = dir.filePath(QStringLiteral("left.mp3")), right = dir.filePath(QStringLiteral("right.mp3")),
                  bed = dir.filePath(QStringLiteral("bed.mp3"));
    // the decks' tones sit on one side each, so a gap on either deck shows
    ok = ok && bench::makeMp3(left, 90, {"sine", "440", "sine", "0", "remix", "1v0.4", "2v0"});
    ok = ok && bench::makeMp3(right, 90, {"sine", "550", "sine", "0", "remix", "1v0", "1v0.4"});
    ok = ok && bench::makeMp3(bed, 90, {"pinknoise", "vol", "0.02"});
    if (!ok) {
        std::fprintf(stderr, "sox failed\n");
        return 1;
    }
    qputenv("TEMP", dir.path().toUtf8());

    AudioLib& lib = AudioLib::instance();
    double decode = 1e9, scan = 1e9, tempo = 1e9;
    for (int round = 0; round < 2; ++round) {  // the better of two rounds: the first one warms caches up
        decode = std::min(decode, decodeAll(files));
        scan = std::min(scan, scanAll(files, lib));
        tempo = std::min(tempo, tempoAll(files));
    }
    std::printf("decode_ms: %.0f ms\n", decode * 1000);
    std::printf("scan_ms: %.0f ms\n", scan * 1000);
    std::printf("scan_over_decode: %.2f x\n", scan / decode);
    std::printf("tempo_ms: %.1f ms\n", tempo * 1000);
    std::fflush(stdout);

    Air air(lib, left.toStdString(), right.toStdString(), bed.toStdString());
    const AirFigures quiet = air.run(20);
    std::atomic<bool> stop{false};
    std::atomic<int> scans{0};
    {
        zwave::ScanPool pool;
        for (int t = 0; t < 2; ++t) {
            auto req = std::make_shared<TBassWave>();
            pool.start(req, [&, req] {
                zwave::WaveScan s(lib, {});
                for (size_t i = size_t(t); !stop && !req->killScan; i = (i + 1) % files.size()) {
                    const QString path = QString::fromStdString(files[i]);
                    const zwave::WaveResult r = s.run(path, req->killScan);
                    if (r.complete)
                        zwave::writeWaveCache(path, r.left, r.right);
                    ++scans;
                }
            });
        }
        const AirFigures busy = air.run(20);
        stop = true;
        pool.close(5000);
        std::printf("air_core_share_quiet: %.3f %%\n", quiet.cpuShare);
        std::printf("air_core_share_scanning: %.3f %%\n", busy.cpuShare);
        std::printf("air_scans_done: %d scans\n", scans.load());
        std::printf("air_dropout_frames: %lld frames\n", static_cast<long long>(quiet.dropoutFrames + busy.dropoutFrames));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    bench::privateTemp();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && args.first() == QLatin1String("scan"))
        return scanFiles(args.mid(1));
    if (!args.isEmpty()) {
        std::fprintf(stderr, "usage: wave_scan [scan FILE...]\n");
        return 2;
    }
    return figures();
}
