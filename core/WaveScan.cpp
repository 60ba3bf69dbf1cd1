/*
 * Plays a track through the audio library once and derives its peak envelope, gain, tempo,
 * suspicious silences and fade positions. The loop gathers peaks and loudness by slot, a slot
 * being kSlotBytes of the stream. After it, the loudness at both ends is averaged, smoothed and
 * scaled, in that order, and searched for the fade points. A run can be stopped during the loop;
 * its result then lacks the complete flag.
 */
#include "core/WaveScan.h"

#include "platform/audio/Analysis.h"
#include "platform/audio/AudioLib.h"

#include <QTime>

#include <algorithm>
#include <cmath>

namespace zwave {

namespace {

// The length of audio in seconds and the tempo bounds given to the tempo detector.
constexpr double kTempoSeconds = 60.0;
constexpr int kTempoMin = 45, kTempoMax = 180;
constexpr int kBlock = 30;      // smoothing block of the loudness windows (w)
constexpr int kHalfBlock = 15;  // the line through the block means is shifted by half a block (w2)

// Turns each window into a line through the means of its whole 30-slot blocks; the tail that no
// line reaches becomes -1 (no value).
void smoothWindow(std::vector<double>& w, double prev)
{
    const int n = int(w.size());
    const int blocks = n / kBlock;
    for (int m = 0; m < blocks; ++m) {
        double sum = 0;
        for (int t = 0; t < kBlock; ++t)
            sum += w[size_t(m * kBlock + t)];
        const double mean = sum / kBlock;
        // The line runs from the previous mean to this one and reaches it in the middle of this
        // block.
        const double delta = (mean - prev) / kBlock;
        for (int t = 1; t <= kBlock; ++t) {
            // Writing lags half a block behind reading, so it never changes a slot whose block is
            // still to be summed: block 1 reads slots 30..59 and writes 16..45.
            const int k = kBlock * m + t - kHalfBlock;
            if (k >= 0)
                w[size_t(k)] = prev + t * delta;
        }
        prev = mean;
    }
    // With 100 slots there are three whole blocks, and slots 75..99 become -1. A window shorter
    // than one block becomes -1 throughout.
    for (int k = std::max(0, kBlock * blocks - kHalfBlock); k < n; ++k)
        w[size_t(k)] = -1;
}

void averageCounted(std::vector<double>& w, const std::vector<uint16_t>& counts)
{
    // Slots with no reading or a single one stay as they are, which also avoids dividing by zero.
    for (size_t i = 0; i < w.size(); ++i)
        if (counts[i] > 1)
            w[i] /= counts[i];
}

QString boolText(bool b) { return b ? QStringLiteral("-1") : QStringLiteral("0"); }

}  // namespace

// Halves go up: 1.26 becomes 12.6, then 13.1, then 13, and so 1.3.
double roundTenth(double seconds) { return std::floor(seconds * 10.0 + 0.5) / 10.0; }

QString formatNumber(double v)
{
    // Fifteen digits hide the binary remainder of values such as 0.1; 12.5 is written "12,5".
    QString s = QString::number(v, 'g', 15);
    s.replace(QLatin1Char('.'), QLatin1Char(','));
    return s;
}

WaveScan::WaveScan(zaudio::AudioLib& lib, LogFn log) : lib_(lib), log_(std::move(log)) {}

void WaveScan::log(const QString& s) const
{
    if (log_)
        log_(s);
}

// Callers must look at complete: a stopped run has opened set and returns whatever peaks it had
// gathered.
WaveResult WaveScan::run(const QString& path, const std::atomic<bool>& kill, const std::function<bool()>& keepGoing)
{
    WaveResult res;
    auto going = [&] { return !kill.load() && (!keepGoing || keepGoing()); };

    log(QStringLiteral("bassWaveScanner will BASS_StreamCreateFile ") + path);
    const zaudio::HCHANNEL h = path.isEmpty() ? 0 : lib_.streamCreateFile(path.toStdString());
    const int64_t length = h ? lib_.channelGetLength(h) : -1;
    if (!h || length < 0) {
        // The guard that frees the stream does not exist yet, so a stream without a usable length
        // is freed here.
        if (h)
            lib_.streamFree(h);
        res.error = QStringLiteral("нет файла ") + path;
        return res;
    }
    res.opened = true;
    // the stream is freed on every way out
    struct Free {
        zaudio::AudioLib& lib;
        zaudio::HCHANNEL h;
        ~Free() { lib.streamFree(h); }
    } freeStream{lib_, h};

    zaudio::ChannelInfo info;
    lib_.channelGetInfo(h, info);
    auto seconds = [&](int64_t bytes) { return lib_.channelBytes2Seconds(h, bytes); };
    // Cuts down to whole slots.
    auto slotsOf = [&](double sec) { return int(lib_.channelSeconds2Bytes(h, sec) / kSlotBytes); };

    log(QStringLiteral("bassWaveScanner основное тело сканера"));
    // The extra slot takes a last partial one and keeps a position equal to the length inside the
    // arrays.
    const int waveTotalLen = int(length / kSlotBytes) + 1;
    log(QStringLiteral("bassWaveScanner: -> waveTotalLen=") + QString::number(waveTotalLen) + QStringLiteral(" == ") +
        formatNumber(seconds(length)) + QStringLiteral(" sec "));

    // These count slots, despite their names: 15 seconds at the start and 45 at the end.
    int fadeinWindowBytes = slotsOf(15.0);
    int fadeoutWindowBytes = slotsOf(45.0);
    // A window as long as the track or longer shrinks to 70 percent of it: 100 slots give a window
    // of 70. The two windows may then overlap.
    if (fadeinWindowBytes >= waveTotalLen)
        fadeinWindowBytes = int(std::nearbyint(waveTotalLen * 0.7));
    if (fadeoutWindowBytes >= waveTotalLen)
        fadeoutWindowBytes = int(std::nearbyint(waveTotalLen * 0.7));
    const int fadeoutStart = fadeoutWindowBytes < waveTotalLen ? waveTotalLen - fadeoutWindowBytes : 0;
    // The peaks go straight into the result.
    std::vector<uint16_t>& wavebufLmain = res.left;
    std::vector<uint16_t>& wavebufRmain = res.right;
    wavebufLmain.assign(size_t(waveTotalLen), 0);
    wavebufRmain.assign(size_t(waveTotalLen), 0);
    std::vector<double> waveAVGfadein(size_t(fadeinWindowBytes), 0.0), waveAVGfadeout(size_t(fadeoutWindowBytes), 0.0);
    std::vector<uint16_t> fadeinAvgCounters(size_t(fadeinWindowBytes), 0), fadeoutAvgCounters(size_t(fadeoutWindowBytes), 0);

    // A silence inside the track is reported only if it begins after the first second, lasts more
    // than 3 seconds and has more than 3 seconds of track after it.
    const int silenceStartThreshold = slotsOf(1.0);
    const int silenceLenThreshold = slotsOf(3.0);
    log(QStringLiteral("bassWaveScanner: will scan waveTotalLen=") + QString::number(waveTotalLen) +
        QStringLiteral(", fadeinWindowBytes=") + QString::number(fadeinWindowBytes) +
        QStringLiteral(", fadeoutWindowBytes=") + QString::number(fadeoutWindowBytes));

    zaudio::OnsetTempo tempo(info.freq, kTempoSeconds, kTempoMin, kTempoMax);
    std::vector<float> piece;
    int silenceStart = 0;
    bool fullSilence = false;
    double maxLevel = 0;
    while (going() && lib_.channelIsActive(h) == zaudio::Active::Playing) {
        const uint32_t level = lib_.channelGetLevel(h, &piece);
        // The detector is fed until it is full; after that the loop goes on for the levels alone.
        if (!tempo.full() && !piece.empty())
            tempo.feed(piece.data(), int(piece.size() / 2));
        // The left level is in the low 16 bits, the right one in the high 16.
        const uint32_t L = level & 0xffff, R = level >> 16;
        const double mean = (double(L) + double(R)) / 2;
        // Moves halfway to a louder reading and never falls: from 0, two readings of 20000 give
        // 10000 and then 15000. One short peak therefore weighs less than a sustained level.
        maxLevel = (std::max(maxLevel, mean) + maxLevel) / 2;
        // Both channels at 32768 give 1.0. On this scale a silence opens when the two levels add
        // up to 6 or less and closes at 656 or more.
        const double levelF = (double(L) + double(R)) / 65536.0;
        const int pos = int(lib_.channelGetPosition(h) / kSlotBytes);
        if (pos >= 0 && pos < waveTotalLen) {
            // Several readings may fall in one slot; the largest is kept.
            wavebufLmain[size_t(pos)] = std::max<uint16_t>(wavebufLmain[size_t(pos)], uint16_t(L));
            wavebufRmain[size_t(pos)] = std::max<uint16_t>(wavebufRmain[size_t(pos)], uint16_t(R));
        } else {
            log(QStringLiteral("bassWaveScanner ВНИМАНИЕ! pos=") + QString::number(pos) +
                QStringLiteral(" > len(wavebufLmain)=") + QString::number(waveTotalLen));
        }
        if (pos >= 0 && pos < fadeinWindowBytes) {
            waveAVGfadein[size_t(pos)] += levelF;
            ++fadeinAvgCounters[size_t(pos)];
        }
        // The fade-out window is indexed from its own start, not from the start of the track.
        if (pos >= fadeoutStart && pos - fadeoutStart < fadeoutWindowBytes) {
            waveAVGfadeout[size_t(pos - fadeoutStart)] += levelF;
            ++fadeoutAvgCounters[size_t(pos - fadeoutStart)];
        }
        // silence with hysteresis: it opens on digital quiet and closes only on real sound
        const bool silent = silenceStart == 0 ? levelF < 0.0001 : levelF < 0.01;
        if (silent) {
            // One more than the slot, because 0 means that no silence is open; a silence from slot
            // 0 is stored as 1.
            if (silenceStart == 0)
                silenceStart = pos + 1;
        } else if (silenceStart != 0) {
            // its length is that of the reported span, slots silenceStart .. pos - 1
            if (silenceStart > silenceStartThreshold && pos - silenceStart > silenceLenThreshold &&
                waveTotalLen - pos > silenceLenThreshold) {
                const double a = seconds(int64_t(silenceStart) * kSlotBytes);
                const double b = seconds(int64_t(pos - 1) * kSlotBytes);
                const double c = seconds(int64_t(waveTotalLen - pos) * kSlotBytes);
                // The scan goes on after this, and a later silence replaces the text.
                res.error = QStringLiteral("Тишина с ") + formatNumber(roundTenth(a)) + QStringLiteral(" по ") +
                            formatNumber(roundTenth(b)) + QStringLiteral(" сек. (") +
                            QTime(0, 0).addSecs(int(a)).toString(QStringLiteral("H:mm:ss")) + QStringLiteral(")") +
                            QStringLiteral(", за ") + formatNumber(roundTenth(c)) + QStringLiteral(" с до конца (") +
                            QString::number(waveTotalLen) + QStringLiteral("-") + QString::number(pos) +
                            QStringLiteral(")");
            }
            // The span is closed whether or not it was reported, so the next quiet reading opens a
            // new one.
            silenceStart = 0;
        }
    }
    log(QStringLiteral("bassWaveScanner конец воспроизведения while. inited?") +
        boolText(!keepGoing || keepGoing()) + QStringLiteral(", killScan?") + boolText(kill.load()));
    // A loop that was stopped has seen only part of the track, so nothing is derived from it.
    if (!going())
        return res;

    // The gain that brings the followed level to full scale: 16384 gives 2. A track with no level
    // at all gets 0.
    res.volume = maxLevel > 0 ? 32768.0 / maxLevel : 0;
    // A silence still open here lasts to the end of the track. Begun within the first second, it
    // is the whole track; begun before the fade-out window, it is a long ending; later, it is not
    // reported.
    if (silenceStart != 0) {
        if (silenceStart < silenceStartThreshold) {
            res.error = QStringLiteral("Тишина на протяжении всего трека");
            fullSilence = true;
        } else if (silenceStart < fadeoutStart) {
            res.error = QStringLiteral("Подозрительно длинный конец (") +
                        formatNumber(roundTenth(seconds(int64_t(waveTotalLen - silenceStart) * kSlotBytes))) +
                        QStringLiteral(" сек)");
        }
    }
    // Hiss under the silence threshold is still heard as a level: a silent track must not be
    // played at a gain of hundreds.
    if (fullSilence)
        res.volume = 0;

    averageCounted(waveAVGfadein, fadeinAvgCounters);
    averageCounted(waveAVGfadeout, fadeoutAvgCounters);
    // The second argument is the level the first line starts from: zero for the beginning of the
    // track, half of full scale for the fade-out window.
    smoothWindow(waveAVGfadein, 0.0);
    smoothWindow(waveAVGfadeout, 0.5);
    // One maximum serves both windows, so the thresholds below are shares of the same loudness.
    // Starting at 0 keeps the -1 marks from being chosen.
    double maxx = 0;
    for (double v : waveAVGfadein)
        maxx = std::max(maxx, v);
    for (double v : waveAVGfadeout)
        maxx = std::max(maxx, v);
    if (maxx > 0) {
        for (double& v : waveAVGfadein)
            v /= maxx;
        for (double& v : waveAVGfadeout)
            v /= maxx;
    }

    log(QStringLiteral("bassWaveScanner поиск fadein/fadeout"));
    // These stay, meaning the whole track, when it is silent or no slot passes the thresholds.
    int s = 0;
    int e = waveTotalLen;
    if (!fullSilence) {
        // The first slot whose smoothed loudness is above 30 percent of the maximum is only a
        // rough start; the unsmoothed peaks then refine it.
        for (int i = 0; i < fadeinWindowBytes; ++i)
            if (waveAVGfadein[size_t(i)] > 0.3) {
                s = i;
                break;
            }
        auto peak = [&](int i) { return (double(wavebufLmain[size_t(i)]) + double(wavebufRmain[size_t(i)])) / 65536.0; };
        if (peak(s) > 0.06) {
            // a loud start: back to just before the earliest loud slot of the 30 before
            int k = s;
            // Quiet slots in between do not end the search: from 50, with loud slots at 35 and 50
            // only, k becomes 35 and the start 34.
            for (int i = s; i >= std::max(0, s - kBlock); --i)
                if (peak(i) > 0.06)
                    k = i;
            s = std::max(k - 1, 0);
        } else {
            // a quiet lead-in: its last quiet slot
            while (s + 1 < fadeinWindowBytes && s + 1 < waveTotalLen && !(peak(s + 1) > 0.06))
                ++s;
        }
        // Searched from the end, so this finds the last slot above 20 percent of the maximum.
        // Marks without a value are still negative after the scaling and are passed over.
        for (int i = fadeoutWindowBytes - 1; i >= 0; --i)
            if (waveAVGfadeout[size_t(i)] >= 0 && waveAVGfadeout[size_t(i)] > 0.2) {
                // Back to track slots: index 250 in a window of 300 on a track of 1000 is slot
                // 950.
                e = waveTotalLen - fadeoutWindowBytes + i;
                break;
            }
    }
    log(QStringLiteral("bassWaveScanner: -> suggestedFadeOutLenBytes=") + QString::number(e) + QStringLiteral(", ") +
        formatNumber(seconds(int64_t(waveTotalLen - e) * kSlotBytes)) + QStringLiteral(" sec c конца, все окно ") +
        formatNumber(seconds(int64_t(fadeoutWindowBytes) * kSlotBytes)) + QStringLiteral("s"));
    res.fadeinPosSec = roundTenth(seconds(int64_t(s) * kSlotBytes));
    res.fadeoutPosSec = roundTenth(seconds(int64_t(e) * kSlotBytes));
    log(QStringLiteral("bassWaveScanner: thus suggestedFadeOutLenBytes=") + QString::number(e) +
        QStringLiteral(" == ") + QString::number(int64_t(std::floor(res.fadeoutPosSec))) + QStringLiteral(" sec"));
    res.bpmValue = tempo.bpm();
    // Set last, once the other results are in place.
    res.complete = true;
    return res;
}

}  // namespace zwave
