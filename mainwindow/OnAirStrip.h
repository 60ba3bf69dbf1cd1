#pragma once
// The on-air strip's logic without a window: the wave overview of the track on air (or its live
// level trace), the spectrum bands at the play position and the DTMF overlay. Main thread only;
// it needs QtGui for its picture and nothing else of the window.
#include "core/WaveCache.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zonair {

// Colours of the strip ($00BBGGRR 0x6C0000 and 0xEF0000).
inline QColor stripBackground() { return QColor(0, 0, 108); }
inline QColor stripWave() { return QColor(0, 0, 239); }

// Where the wave picture of the row on air stands.
enum class WaveState {
    Cleared,        // a row started, nothing looked up yet
    ScanRequested,  // no usable cache; a scan runs for this row
    Overview,       // the cache's peaks are shown
    Live,           // no overview: the 20 ms timer writes the on-air level column by column
};

class WaveStrip {
public:
    std::vector<uint16_t> left, right;  // one peak per entry, 0..32768
    int liveIdx = 0;                    // next live column, counting from 1; 0 while not live
    QImage bitmap;                      // the picture, the paint box's size
    int half = 0;                       // its middle line

    WaveState state() const { return state_; }
    uint64_t row() const { return row_; }
    bool shown() const { return left.size() >= 11; }

    // A new row went on air: everything of the last one is forgotten.
    void rowStarted();
    // A new picture of that size (nothing for an empty size).
    void resize(QSize size);

    // Looks the row on air up and draws what it has. readCache gives the track's peaks;
    // requestScan asks for a scan of the row (once per row). Returns whether the strip is shown.
    bool prepaint(const std::function<std::optional<zwave::WaveCache>()>& readCache,
                  const std::function<void()>& requestScan, double deckVolume);
    // A scan that was started for `row` has ended; false when it belongs to an earlier row.
    bool scanEnded(uint64_t row) const { return row == row_ && state_ == WaveState::ScanRequested; }

    // One 20 ms step of live mode with the on-air levels; false when not live.
    bool liveTick(uint32_t levelLeft, uint32_t levelRight);
    // What a painter must renew: the whole picture when the serial moved (a new row, size or
    // drawing), otherwise the columns the last live step changed (empty rectangles when none).
    uint64_t pictureSerial() const { return picture_; }
    const std::array<QRect, 2>& liveChange() const { return liveChange_; }

    // The overview as the design draws it: a line through every entry, a bar for every entry.
    static void drawPerEntry(QImage& img, const std::vector<uint16_t>& l, const std::vector<uint16_t>& r, double scale);
    // The same picture from each column's peaks; used when there are more entries than columns.
    static void drawPerColumn(QImage& img, const std::vector<uint16_t>& l, const std::vector<uint16_t>& r, double scale);
    static void drawOverview(QImage& img, const std::vector<uint16_t>& l, const std::vector<uint16_t>& r, double scale);

private:
    WaveState state_ = WaveState::Cleared;
    uint64_t row_ = 0;
    uint64_t picture_ = 0;
    std::array<QRect, 2> liveChange_{};
    int clearedTo_ = 0;  // live mode: the columns from liveIdx up to here are already background
};

// The spectrum reaches this far left of the play position.
constexpr int kSpectrumReach = 50;
// The columns the spectrum at x0 may touch in a box `height` high (a pixel of margin each side).
inline QRect spectrumBand(int x0, int height) { return QRect(x0 - kSpectrumReach - 1, 0, kSpectrumReach + 3, height); }

// The spectrum at the play position in 66 bands: how far each FFT bin moves the band counter,
// and each band's gain.
void buildSpectrumTables(std::array<float, 513>& barkTimeScale, std::array<float, 66>& barkVolScale);
// Raises the held band peaks to the deck's spectrum (1025 floats, left and right interleaved).
void takeBandPeaks(const float* fft, const std::array<float, 513>& barkTimeScale,
                   const std::array<float, 66>& barkVolScale, std::array<float, 66>& peaks);
// The spectrum's outline left of x0 for a picture `height` high, low bands at the bottom; every
// drawn band decays (fast at the edges, slow in the middle).
std::vector<QPoint> spectrumLine(std::array<float, 66>& peaks, int height, int x0);

// The DTMF overlay: shown while an exact-time block waits for its tone code.
bool dtmfOverlayShown(double alarmTime, int alarmTrackId, int alarmDTMF, double alarmDeviation, double now);
// The relay's caption: its source, or the warning that nothing is heard.
QString dtmfSourceText(bool playing, bool silence, const QString& filename);
// The relay's spectrum standing on the right edge of a w × h box.
std::vector<QPoint> dtmfLine(const float* fft, int w, int h);
// Where the overlay's captions and line stand in a w × h box.
inline QRect dtmfOverlayRect(int w, int h) { return QRect(w - h - 50, 0, h + 50, h); }

}  // namespace zonair
