#include "core/AppUnit.h"
#include "core/LevelMeters.h"

#include "platform/audio/AudioLib.h"

#include <QFile>

#include <algorithm>
#include <cmath>

// Level meters, the deck spectrum with its steady-tone check, and the slow machine figures.
// Everything here runs on the main thread; the meter step allocates nothing.

namespace {

zaudio::AudioLib& lib() { return zaudio::AudioLib::instance(); }

constexpr int kToneBins = 385;  // bins 0..384: round(512 x 0.75)

// Percentage of physical memory in use, from /proc/meminfo; 0 when it cannot be read.
uint32_t memoryLoad()
{
    QFile f(QStringLiteral("/proc/meminfo"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    qint64 total = -1, available = -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        if (parts[0] == "MemTotal:")
            total = parts[1].toLongLong();
        else if (parts[0] == "MemAvailable:")
            available = parts[1].toLongLong();
    }
    if (total <= 0 || available < 0)
        return 0;
    return uint32_t(std::clamp<qint64>((total - available) * 100 / total, 0, 100));
}

}  // namespace

namespace zcore {

void steadyToneStep(TPlayer& deck)
{
    auto& acc = deck.FFTDCaccumulator;
    auto& prev = deck.FFTDataPrev;
    const auto& fft = deck.FFTData;
    for (int i = 0; i < kToneBins; ++i) {
        const float v = fft[size_t(2 * i)];
        if (std::fabs(v) > 0.01f)
            acc[size_t(i)] = std::min(acc[size_t(i)] + (1.f - std::fabs(v - prev[size_t(i)])), 1000.f);
        prev[size_t(i)] = v;
    }
    // A tone's window leakage makes its neighbour bins just as steady; only a bin that stands above
    // both neighbours can be the tone itself.
    float best = 0.75f;
    int idx = 0;
    for (int i = 0; i < kToneBins; ++i) {
        acc[size_t(i)] *= 0.95f;
        const float v = std::fabs(fft[size_t(2 * i)]);
        const bool peak = (i == 0 || v >= std::fabs(fft[size_t(2 * i - 2)])) && v >= std::fabs(fft[size_t(2 * i + 2)]);
        if (acc[size_t(i)] > best && peak) {
            best = acc[size_t(i)];
            idx = i;
        }
    }
    deck.DCFreqIdx = idx;
}

}  // namespace zcore

void TApp::setupLevelTimers()
{
    connect(&JvThreadTimer100, &QTimer::timeout, this, &TApp::JvThreadTimer100Timer);
    connect(&JvThreadTimer40, &QTimer::timeout, this, &TApp::JvThreadTimer40Timer);
    slowTimer.setInterval(10000);
    connect(&slowTimer, &QTimer::timeout, this, &TApp::slowTimerTimer);
    slowTimer.start();
}

void TApp::JvThreadTimer100Timer()
{
    try {
        if (inited)
            bassUpdateRMS();
    } catch (const std::exception& e) {
        Log(QStringLiteral("JvThreadTimer100Timer: ") + QString::fromUtf8(e.what()));
    }
}

void TApp::bassUpdateRMS()
{
    uint32_t level = lib().channelGetLevel(bassMixers[0].hStream);
    bassRmsLeftPreview = zcore::peakHold(bassRmsLeftPreview, level & 0xFFFF);
    bassRmsRightPreview = zcore::peakHold(bassRmsRightPreview, level >> 16);

    // The master volume acts after the mixer, at the device stage: the mixer's level leaves it out.
    level = lib().channelGetLevel(bassMixers[1].hStream);
    const auto scaled = [this](uint32_t v) { return uint32_t(std::nearbyint(double(v) * bassMasterVolume)); };
    bassRmsLeftAir = zcore::peakHold(bassRmsLeftAir, scaled(level & 0xFFFF));
    bassRmsRightAir = zcore::peakHold(bassRmsRightAir, scaled(level >> 16));

    TPlayer* deck = nullptr;
    for (int p : {1, 2}) {
        TPlayer& pl = bassPlayers[size_t(p)];
        if (!bassIsPlay(p) || pl.silence)
            continue;
        const uint32_t ch = pl.soundChannel();
        if (ch != 0 && lib().mixerChannelGetFFT(ch, zaudio::FFT1024, zaudio::FFT_INDIVIDUAL | zaudio::FFT_REMOVEDC,
                                                 pl.FFTData.data()) > 0) {
            deck = &pl;
            break;
        }
    }
    if (deck && doDCdetection)
        zcore::steadyToneStep(*deck);
}

void TApp::slowTimerTimer()
{
    try {
        dwMemoryLoad = memoryLoad();
        const double cpu = lib().getCPU();
        if (bassCPU >= cpu)
            bassCPU = bassCPU * 0.95;
        else
            bassCPU = cpu;
        // Somebody else may have turned the air's device down; it goes back to our setting.
        const int dev = bassMixers[1].playDevice;
        if (dev >= 0 && bassMixers[1].hStream != 0 && lib().setDevice(dev) && lib().getVolume() != bassWindowsVolume)
            lib().setVolume(bassWindowsVolume);
    } catch (const std::exception& e) {
        Log(QStringLiteral("slowTimerTimer: ") + QString::fromUtf8(e.what()));
    }
}
