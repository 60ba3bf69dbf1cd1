#pragma once
// Test audio for the track analysis: 16-bit WAV files drawn from a function of time, and sox to
// turn them into mp3.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <cmath>
#include <functional>

namespace wavetest {

// value(t, channel) in -1..1 for t in seconds.
inline bool writeWav(const QString& path, int rate, int chans, double seconds,
                     const std::function<double(double t, int ch)>& value)
{
    const qint64 frames = qint64(std::llround(seconds * rate));
    const qint64 dataBytes = frames * chans * 2;
    QByteArray b;
    b.reserve(int(44 + dataBytes));
    auto u32 = [&](quint32 v) {
        char x[4];
        qToLittleEndian(v, x);
        b.append(x, 4);
    };
    auto u16 = [&](quint16 v) {
        char x[2];
        qToLittleEndian(v, x);
        b.append(x, 2);
    };
    b.append("RIFF");
    u32(quint32(36 + dataBytes));
    b.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(quint16(chans));
    u32(quint32(rate));
    u32(quint32(rate * chans * 2));
    u16(quint16(chans * 2));
    u16(16);
    b.append("data");
    u32(quint32(dataBytes));
    for (qint64 i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        for (int c = 0; c < chans; ++c) {
            const double v = std::clamp(value(t, c), -1.0, 32767.0 / 32768.0);
            u16(quint16(qint16(std::lround(v * 32768.0))));
        }
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
}

inline double tone(double t, double amp, double freq = 440.0) { return amp * std::sin(2 * M_PI * freq * t); }

// A click of 10 ms (a decaying 1.5 kHz burst) on every beat.
inline double click(double t, double bpm, double amp = 0.8)
{
    const double period = 60.0 / bpm;
    const double since = std::fmod(t, period);
    return since < 0.01 ? amp * std::exp(-since * 300) * std::sin(2 * M_PI * 1500 * since) : 0.0;
}

// Deterministic hiss of the given peak.
inline double hiss(double t, double amp)
{
    const double x = std::sin(t * 12345.678 * 1000.0) * 43758.5453;
    return amp * (2 * (x - std::floor(x)) - 1);
}

inline bool sox(const QStringList& args) { return QProcess::execute(QStringLiteral("sox"), args) == 0; }

inline bool toMp3(const QString& wav, const QString& mp3, int kbps = 192)
{
    return sox({wav, QStringLiteral("-C"), QString::number(kbps), mp3});
}

}  // namespace wavetest
