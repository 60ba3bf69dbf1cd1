#pragma once
// The DTMF detector without a window: the tone table, one analysis frame on a 2048-point
// spectrum, the ring of recent tones and the match of received keys against the insertion codes.
//
// Threads: main thread only (the 10 ms timer's handler, and the pages that read the ring).
#include <QChar>
#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

// Keys by (row bin, column bin) of a 2048-point spectrum at 44100 Hz (21.53 Hz per bin).
class TDtmfToneTable {
public:
    static constexpr std::array<int, 4> rowBins{32, 36, 40, 44};  // 697, 770, 852, 941 Hz
    static constexpr std::array<int, 4> colBins{56, 62, 69, 76};  // 1209, 1336, 1477, 1633 Hz

    TDtmfToneTable() { Init(); }
    void Init();
    // The key of a pair of bins, or character 0 when the pair is not in the table.
    QChar Get(int LowFreq, int HighFreq) const;

private:
    QHash<quint64, QChar> keys_;
};

struct TDtmfRingSlot {
    char16_t key = 0;  // 0: none
    int32_t rowIdx = 0;
    int32_t colIdx = 0;
    int32_t ticks = 0;        // frames the tone was heard
    int32_t silentTicks = 0;  // silent frames since
    float lowLevel = 0;       // row-bin magnitude / dtmfMax when first heard
    float highLevel = 0;      // column-bin magnitude / dtmfMax when first heard
};

// The insertion codes as the settings give them ("ABCD,ABC,BCD").
struct TDtmfCodes {
    QString adIn;         // as written, for the log
    int minLength = 3;    // audio/dtmfAdInLength
    int maxLength = 4;    // audio/dtmfAdInLengthMax
    // "," + the codes without blanks around them, in capitals, + ","
    QString list() const;
};

class TDtmfDetector {
public:
    static constexpr int kFirstBin = 32;  // the first row bin
    static constexpr int kLastBin = 76;   // the last column bin
    static constexpr int kRingSize = 10;

    // The last spectrum of the relay (1024 magnitudes used); a frame step reads it.
    std::array<float, 1025> FFTData{};
    float dtmfTreshold = 0;  // sum of bins 32..76 / 44
    float dtmfMax = 0;       // largest of bins 32..76
    QString dtmfAccumulator; // keys of the code being received
    int32_t FFTDataDTMFidx = 0;
    std::array<TDtmfRingSlot, kRingSize> FFTDataDTMF{};

    const TDtmfToneTable* table = nullptr;
    int frameMs = 10;   // audio time between frames
    int windowMs = 46;  // audio time one spectrum covers (2048 points)
    // Silent frames after which a code has ended: 100 ms, plus the window, which makes a pause
    // between two keys look up to a window longer than it is.
    int endSilenceFrames() const { return (100 + windowMs) / frameMs; }

    // The settings, read only when a key arrives; the log; the call that starts the break.
    std::function<TDtmfCodes()> codes;
    std::function<void(const QString&)> LogDTMF;
    std::function<void()> matched;

    // One frame on FFTData.
    void step();
    // Forgets the ring and the keys (a new source).
    void clear();

private:
    void keyHeard(QChar key, int row, int col, float low, float high);
    void match();
};
