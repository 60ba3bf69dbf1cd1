#pragma once
// The rules of the DTMF detector page that need no widget: the insertion-code list and the
// geometry of its two drawings. QtCore and QtGui value types only.
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>

#include <array>

struct TDtmfRingSlot;

namespace zset {

// The shortest and longest code of a list such as "ABCD,ABC,BCD", as the detector wants them in
// audio/dtmfAdInLength and audio/dtmfAdInLengthMax. A part counts when it holds more than blanks;
// the stored lengths are those of the parts as written (blanks included). With no part that
// counts, the shortest stays the length of the whole text and the longest 2.
struct DtmfCodeLengths {
    int min = 0;
    int max = 2;
};
DtmfCodeLengths dtmfCodeLengths(const QString& text);

// The list as the detector can hear it: a..d become A..D; blanks and commas stay. ok is false
// when a character no DTMF tone gives is in it.
struct DtmfCodeText {
    QString text;
    bool ok = true;
};
DtmfCodeText dtmfCodeText(const QString& typed);
QString dtmfCodeRefusal();

// The spectrum drawing ("сигнал с оцифровки") of a w×h box: the curve of bins 0..102 from the
// bottom row, the lines of the mean level and of the frame maximum, the marks of the eight tones.
struct DtmfSpectrumGeometry {
    QVector<QPoint> curve;      // 103 points, bottom left first
    int tresholdY = 0;          // the mean level's line
    int maxY = 0;               // the frame maximum's line
    std::array<int, 8> toneX{}; // row tones then column tones
};
DtmfSpectrumGeometry dtmfSpectrum(int w, int h, const float* fft, float treshold, float max);

// One row of the tone grid ("DTMF"): the newest tone is the bottom row.
struct DtmfGridRow {
    QChar key;
    int y = 0;
    QRect rowCircle;  // the row tone, columns 0..3
    QRect colCircle;  // the column tone, columns 4..7
    QString heard;    // "120ms"
    int ring = 0;     // the ring slot shown
};
// ring holds 10 slots, current the slot last written, frameMs the detector's interval.
QVector<DtmfGridRow> dtmfToneGrid(int w, int h, const std::array<TDtmfRingSlot, 10>& ring, int current, int frameMs);

}  // namespace zset
