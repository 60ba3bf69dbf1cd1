/*
 * Stateless arithmetic behind the sound checks: each function turns its arguments into an id, a
 * text, a position or a curve. The curves share one geometry: x spreads 1024 steps over the box
 * width, so 512 points cover half of it, and y is measured upwards from the bottom edge h.
 */
#include "settings/logic/SoundCheckLogic.h"

#include <cmath>
#include <limits>

namespace zset {

namespace {

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
int rnd(double v) { return int(std::nearbyint(v)); }

}  // namespace

int32_t micCheckId(const QString& path)
{
    int64_t sum = 0;
    // No unit adds zero, so only an empty path leaves the sum at 0. "A" adds 0x41 XOR 0x20844 =
    // 133125, giving the id -133125.
    for (const QChar c : path)
        sum += int64_t((c.unicode() & 0xFF) ^ 0x20844);
    if (sum == 0)
        return 0;
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    // Shifting by one around the remainder keeps the result in -kMax..-1: a sum of kMax gives
    // -kMax, and kMax + 1 gives -1, never 0.
    return int32_t(-((sum - 1) % kMax + 1));
}

int progressPercent(int64_t position, int64_t length)
{
    if (length == 0)
        return 0;
    return rnd(double(position) * 100.0 / double(length));
}

QString playedTime(double seconds)
{
    // Rounded before the split, so 59.6 shows "1:00" and not "0:60"; negative times show "0:00".
    const int s = std::max(0, rnd(seconds));
    return QString::asprintf("%d:%.2d", s / 60, s % 60);
}

int64_t seekByte(int64_t length, int percent) { return int64_t(std::nearbyint(double(length) * percent / 100.0)); }

QVector<QPoint> deckSpectrumCurve(int w, int h, const float* fft, int channel, bool logarithmic)
{
    QVector<QPoint> pts;
    pts.reserve(513);
    const int half = w / 2;
    const int offset = channel == 0 ? 0 : half;
    pts.push_back(QPoint(offset, h));
    for (int j = 0; j < 512; ++j) {
        // Channels alternate in the array, so channel must be 0 or 1 and fft must hold 1024
        // values.
        const double v = fft[2 * j + channel];
        int a;
        if (logarithmic)
            a = v > 0 ? rnd(std::log10(v * 500000.0) * 15) : 0;
        else
            a = rnd(std::fabs(v) * 1500);
        // With w = 400, point 256 lies at x = 100 for the left channel and 300 for the right.
        pts.push_back(QPoint(offset + rnd(double(j) * w / 1024.0), h - a));
    }
    return pts;
}

QVector<QPoint> humCurve(int w, int h, const float* accumulator)
{
    QVector<QPoint> pts;
    pts.reserve(513);
    pts.push_back(QPoint(0, h));
    for (int i = 0; i < 512; ++i)
        pts.push_back(QPoint(rnd(double(i) * w / 1024.0), h - rnd(std::fabs(double(accumulator[2 * i])) * 2)));
    return pts;
}

int humLineX(int w, int index) { return rnd(double(index) * w / 1024.0); }

QString speechTestHint(int result)
{
    switch (result) {
    case 4:
        return QStringLiteral("Ожидайте или ошибка синтеза");
    case 2:
        return QStringLiteral("Запущен синтез. Нажмите ещё раз");
    case 3:
        return QStringLiteral("TTS отключен");
    default:
        return {};
    }
}

}  // namespace zset
