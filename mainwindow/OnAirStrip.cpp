/*
 * Turns peaks, levels and FFT data into a picture and point lists that a painter can put on
 * screen. A row moves from Cleared to Overview when its cache is usable; otherwise one scan is
 * requested, and the next prepaint takes either the cache or the live trace. From then on liveTick
 * edits the same bitmap in place and reports the changed columns, while rowStarted, resize and
 * prepaint move the picture serial. The spectrum functions share the caller's peaks array:
 * takeBandPeaks raises it and spectrumLine lets it decay while drawing.
 */
#include "mainwindow/OnAirStrip.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zonair {

namespace {

// Full scale is 32768 and the fraction is cut off: v = 16384, half = 25, scale = 0.9 gives 11.25,
// so 11 pixels.
int peakHeight(uint32_t v, int half, double scale) { return int(std::trunc(double(v) / 32768.0 * half * scale)); }

// The outline above and below the middle line, and the bars between them.
void paintWave(QImage& img, const std::vector<QPoint>& upper, const std::vector<QPoint>& lower, const std::vector<QLine>& bars)
{
    QPainter p(&img);
    p.setPen(QPen(stripWave(), 1));
    p.drawPolyline(upper.data(), int(upper.size()));
    p.drawPolyline(lower.data(), int(lower.size()));
    // Flat ends: a bar reaches the outline and not a pixel past it.
    p.setPen(QPen(stripWave(), 2, Qt::SolidLine, Qt::FlatCap));
    p.drawLines(bars.data(), int(bars.size()));
}

}  // namespace

// Raising row_ makes scanEnded refuse a scan that was started for the previous row. The old pixels
// stay in the bitmap until prepaint or resize replaces them.
void WaveStrip::rowStarted()
{
    left.clear();
    right.clear();
    liveIdx = 0;
    state_ = WaveState::Cleared;
    ++row_;
    ++picture_;
}

// Leaves only background, so prepaint must follow to bring the wave back. A live trace keeps its
// old entry count, which may differ from the new width.
void WaveStrip::resize(QSize size)
{
    ++picture_;
    clearedTo_ = 0;
    if (size.width() <= 0 || size.height() <= 0) {
        bitmap = QImage();
        half = 0;
        return;
    }
    bitmap = QImage(size, QImage::Format_RGB32);
    bitmap.fill(stripBackground());
    half = size.height() / 2;
}

// Call it again for a row only once its scan has ended: a second call in ScanRequested that finds
// no usable cache gives up on the overview and goes Live.
bool WaveStrip::prepaint(const std::function<std::optional<zwave::WaveCache>()>& readCache,
                         const std::function<void()>& requestScan, double deckVolume)
{
    if (state_ == WaveState::Cleared || state_ == WaveState::ScanRequested) {
        const bool firstLook = state_ == WaveState::Cleared;
        liveIdx = 0;
        left.clear();
        right.clear();
        std::optional<zwave::WaveCache> cache = readCache();
        if (cache && cache->left.size() >= 10 && cache->left.size() == cache->right.size()) {
            left = std::move(cache->left);
            right = std::move(cache->right);
            state_ = WaveState::Overview;
        } else if (firstLook) {
            // Set before the request, so that a scan ending inside the call already finds the
            // state scanEnded tests for.
            state_ = WaveState::ScanRequested;
            requestScan();
        } else if (!bitmap.isNull()) {
            // The scan left no overview: the level trace of what goes out, for the rest of the row.
            left.assign(size_t(bitmap.width()), 0);
            right.assign(size_t(bitmap.width()), 0);
            liveIdx = 1;
            state_ = WaveState::Live;
        }
    }
    ++picture_;
    // The redraw below puts the whole stored trace back, so no column ahead of the live one counts
    // as cleared any more.
    clearedTo_ = 0;
    if (!shown())
        return false;
    if (!bitmap.isNull()) {
        bitmap.fill(stripBackground());
        // Live levels are drawn as measured; only cached peaks are scaled by the deck volume.
        drawOverview(bitmap, left, right, state_ == WaveState::Live ? 0.9 : 0.9 * deckVolume);
    }
    return true;
}

bool WaveStrip::liveTick(uint32_t levelLeft, uint32_t levelRight)
{
    liveChange_ = {};
    if (state_ != WaveState::Live || liveIdx < 1 || left.size() <= 10)
        return false;
    const int i = liveIdx;
    const uint16_t l = uint16_t(levelLeft & 0xFFFF), r = uint16_t(levelRight & 0xFFFF);
    left[size_t(i - 1)] = l;
    right[size_t(i - 1)] = r;
    if (!bitmap.isNull() && bitmap.format() == QImage::Format_RGB32) {
        // Written straight into the picture: a painter per 20 ms step costs more than the column.
        // The columns from i to 2i are cleared ahead; the new column gets a line from the left
        // level above the middle to the right one below it, both ends drawn.
        const int w = bitmap.width(), h = bitmap.height();
        const QRgb background = stripBackground().rgb(), wave = stripWave().rgb();
        // Only columns not yet cleared are filled. At i = 100 the step before has cleared up to
        // 198, so just 198 and 199 are new; once 2i passes the width, nothing is left to clear.
        const int from = std::max(i, clearedTo_), to = std::min(2 * i, w);
        const int x = i - 1;
        // A 16-bit level can exceed 32768 and reach past the picture, so both ends are clamped to
        // its rows.
        const int top = std::max(0, half - peakHeight(l, half, 0.9));
        const int bottom = std::min(h - 1, half + peakHeight(r, half, 0.9));
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(bitmap.scanLine(y));
            if (to > from)
                std::fill(line + from, line + to, background);
            if (x < w && y >= top && y <= bottom)
                line[x] = wave;
        }
        if (x < w)
            liveChange_[0] = QRect(x, 0, 1, h);
        if (to > from)
            liveChange_[1] = QRect(from, 0, to - from, h);
        clearedTo_ = std::max(clearedTo_, to);
    } else if (!bitmap.isNull()) {
        QPainter p(&bitmap);
        p.fillRect(QRect(i, 0, i, bitmap.height()), stripBackground());
        p.setPen(QPen(stripWave(), 1));
        p.drawLine(i - 1, half - peakHeight(l, half, 0.9), i - 1, half + peakHeight(r, half, 0.9));
        liveChange_[0] = bitmap.rect();
    }
    // With 300 entries the index runs from 1 to 299 and then starts over, writing over the
    // previous pass.
    if (++liveIdx > int(left.size()) - 1) {
        liveIdx = 1;
        clearedTo_ = 0;  // the last pass's trace stands ahead again
    }
    return true;
}

// With at most one entry per column each entry can have its own x; beyond that, entries sharing a
// column are merged first.
void WaveStrip::drawOverview(QImage& img, const std::vector<uint16_t>& l, const std::vector<uint16_t>& r, double scale)
{
    if (l.size() > size_t(img.width()))
        drawPerColumn(img, l, r, scale);
    else
        drawPerEntry(img, l, r, scale);
}

// 100 entries on 300 pixels stand 3 apart, entry 10 at x = 30. The outline starts at x = -1 on the
// middle line, so it enters from outside the picture.
void WaveStrip::drawPerEntry(QImage& img, const std::vector<uint16_t>& l, const std::vector<uint16_t>& r, double scale)
{
    const size_t n = std::min(l.size(), r.size());
    if (n == 0 || img.isNull())
        return;
    const int mid = img.height() / 2;
    const double step = double(img.width()) / double(n);
    std::vector<QPoint> upper, lower;
    std::vector<QLine> bars;
    upper.reserve(n + 1);
    lower.reserve(n + 1);
    upper.emplace_back(-1, mid);
    lower.emplace_back(-1, mid);
    for (size_t i = 0; i < n; ++i) {
        const int x = int(std::floor(double(i) * step));
        const int top = mid - peakHeight(l[i], mid, scale), bottom = mid + peakHeight(r[i], mid, scale);
        upper.emplace_back(x, top);
        lower.emplace_back(x, bottom);
        if (l[i] != 0)
            bars.emplace_back(x, top, x, bottom);
    }
    paintWave(img, upper, lower, bars);
}

// 1000 entries on 250 pixels put entries 0 to 3 into column 0, which limits the drawing to one
// point and one bar per column.
void WaveStrip::drawPerColumn(QImage& img, const std::vector<uint16_t>& l, const std::vector<uint16_t>& r, double scale)
{
    const size_t n = std::min(l.size(), r.size());
    if (n == 0 || img.isNull())
        return;
    const int w = img.width(), mid = img.height() / 2;
    const double step = double(w) / double(n);
    // Per column: the highest left and right peak, and the lowest point of a bar (entries with a left peak).
    std::vector<uint16_t> maxL(size_t(w), 0), maxR(size_t(w), 0), barR(size_t(w), 0);
    std::vector<char> used(size_t(w), 0), bar(size_t(w), 0);
    for (size_t i = 0; i < n; ++i) {
        const int x = std::clamp(int(std::floor(double(i) * step)), 0, w - 1);
        used[size_t(x)] = 1;
        maxL[size_t(x)] = std::max(maxL[size_t(x)], l[i]);
        maxR[size_t(x)] = std::max(maxR[size_t(x)], r[i]);
        // An entry without a left peak gets no bar but still shapes the outline, hence the
        // separate barR. Entries (0, 20000) and (5000, 8000) in one column give a lower outline at
        // 20000 and a bar ending at 8000.
        if (l[i] != 0) {
            bar[size_t(x)] = 1;
            barR[size_t(x)] = std::max(barR[size_t(x)], r[i]);
        }
    }
    std::vector<QPoint> upper, lower;
    std::vector<QLine> bars;
    upper.reserve(size_t(w) + 1);
    lower.reserve(size_t(w) + 1);
    upper.emplace_back(-1, mid);
    lower.emplace_back(-1, mid);
    for (int x = 0; x < w; ++x) {
        if (!used[size_t(x)])
            continue;
        const int top = mid - peakHeight(maxL[size_t(x)], mid, scale);
        upper.emplace_back(x, top);
        lower.emplace_back(x, mid + peakHeight(maxR[size_t(x)], mid, scale));
        if (bar[size_t(x)])
            bars.emplace_back(x, top, x, mid + peakHeight(barR[size_t(x)], mid, scale));
    }
    paintWave(img, upper, lower, bars);
}

// The time scale is summed bin by bin: bins 0 to 5 advance two bands each, up to band 12, the next
// 23 bins reach about 43 and the next 162 about 61.
void buildSpectrumTables(std::array<float, 513>& barkTimeScale, std::array<float, 66>& barkVolScale)
{
    for (int i = 0; i < 513; ++i)
        barkTimeScale[size_t(i)] = i <= 5 ? 2.0f : i <= 28 ? 15.0f / 11.0f : i <= 190 ? 10.0f / 91.0f : i <= 450 ? 1.0f / 48.0f : 0.0f;
    for (int i = 0; i < 66; ++i)
        barkVolScale[size_t(i)] = i <= 10 ? 0.75f : i <= 60 ? 1.0f : 7.0f;
}

void takeBandPeaks(const float* fft, const std::array<float, 513>& barkTimeScale,
                   const std::array<float, 66>& barkVolScale, std::array<float, 66>& peaks)
{
    float sum = 0;
    for (int i = 0; i < 512; ++i) {
        sum += barkTimeScale[size_t(i)];
        const int band = int(std::nearbyint(sum));
        // The sum never falls, so all later bins would lie past the last band too.
        if (band > 65)
            break;
        const float value = (std::fabs(fft[2 * i]) + std::fabs(fft[2 * i + 1])) * barkVolScale[size_t(band)];
        if (peaks[size_t(band)] < value)
            peaks[size_t(band)] = value;
    }
}

std::vector<QPoint> spectrumLine(std::array<float, 66>& peaks, int height, int x0)
{
    std::vector<QPoint> pts;
    pts.reserve(68);
    pts.emplace_back(x0, height);
    for (int j = 0; j < 66; ++j) {
        float& peak = peaks[size_t(j)];
        // A faded band adds no point; the outline runs straight between its neighbours.
        if (peak <= 0.001f)
            continue;
        const int y = int(std::nearbyint(double(height) * (66 - j) / 66.0));
        const int length = std::min(kSpectrumReach, int(std::nearbyint(peak * 40)));
        pts.emplace_back(x0 - length, y);
        peak *= (j < 15 || j > 60) ? 0.7f : 0.98f;
    }
    pts.emplace_back(x0, 0);
    return pts;
}

// With alarmTime 100 and a deviation of 5, it is hidden at 94 and shown at 96. It stays shown
// after the time has passed, until one of the alarm values changes.
bool dtmfOverlayShown(double alarmTime, int alarmTrackId, int alarmDTMF, double alarmDeviation, double now)
{
    return alarmTime > 0 && alarmTrackId > 0 && alarmDTMF > 0 && alarmDeviation > alarmTime - now;
}

QString dtmfSourceText(bool playing, bool silence, const QString& filename)
{
    return !playing || silence ? QStringLiteral("не цифрует!") : filename;
}

// Reads fft[20] to fft[102], bin 102 at the top edge. A value of 0.25 reaches 50 pixels left, and
// the reach is capped at h.
std::vector<QPoint> dtmfLine(const float* fft, int w, int h)
{
    std::vector<QPoint> pts;
    pts.reserve(84);
    pts.emplace_back(w, h);
    const float step = float(h) / 102.0f;
    for (int k = 20; k <= 102; ++k) {
        const int v = std::min(h, int(std::nearbyint(fft[k] * 200)));
        pts.emplace_back(w - v, h - int(std::nearbyint(float(k) * step)));
    }
    return pts;
}

}  // namespace zonair
