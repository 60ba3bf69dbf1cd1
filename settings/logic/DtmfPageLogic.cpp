/*
 * Prepares DTMF insertion codes and turns detector data into drawing coordinates. The code
 * functions measure and normalise a comma-separated list. The drawing functions scale the spectrum
 * and the ring of recent tones to a box given in pixels, with y growing downwards, and leave the
 * painting to the caller.
 */
#include "settings/logic/DtmfPageLogic.h"

#include "core/DtmfDetector.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace zset {

namespace {

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int rnd(double v) { return int(std::nearbyint(v)); }

}  // namespace

DtmfCodeLengths dtmfCodeLengths(const QString& text)
{
    DtmfCodeLengths r;
    // No part is longer than the whole text, so this is a safe start for the minimum.
    // "ABCD,ABC,BCD" starts at 12 and ends with min 3 and max 4; a lone "5" gives 1 and 2.
    r.min = int(text.size());
    r.max = 2;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const int t = int(part.trimmed().size());
        if (t > 0 && t < r.min)
            r.min = int(part.size());
        if (t > r.max)
            r.max = int(part.size());
    }
    return r;
}

DtmfCodeText dtmfCodeText(const QString& typed)
{
    DtmfCodeText r;
    r.text.reserve(typed.size());
    for (QChar c : typed) {
        const char16_t u = c.unicode();
        if (u >= u'a' && u <= u'd')
            c = QChar(char16_t(u - u'a' + u'A'));
        const char16_t k = c.unicode();
        const bool tone = (k >= u'0' && k <= u'9') || (k >= u'A' && k <= u'D') || k == u'*' || k == u'#';
        // A refused character still goes into the text, so its length matches what was typed:
        // "1a,2e" becomes "1A,2e" with ok false.
        if (!tone && k != u',' && !c.isSpace())
            r.ok = false;
        r.text += c;
    }
    return r;
}

QString dtmfCodeRefusal()
{
    return QStringLiteral("DTMF знает только 0–9, A–D, * и #; коды разделяются запятой");
}

DtmfSpectrumGeometry dtmfSpectrum(int w, int h, const float* fft, float treshold, float max)
{
    DtmfSpectrumGeometry g;
    const int bottom = h - 1;  // the last row of pixels, so that a silent curve shows
    const int half = h / 2;
    const double step = w / 102.0;
    g.curve.reserve(103);
    // Reads fft[0] to fft[102], so the caller must supply at least 103 values. With h = 200 a
    // value of 0.05 rises 100 pixels, from y 199 to 99; nothing is clipped to the box.
    for (int i = 0; i <= 102; ++i)
        g.curve.push_back(QPoint(rnd(step * i), bottom - rnd(double(fft[i]) * half * 20)));
    g.tresholdY = bottom - rnd(std::fabs(half * double(treshold) * 20));
    g.maxY = bottom - rnd(std::fabs(half * double(max) * 20));
    for (size_t i = 0; i < 4; ++i) {
        g.toneX[i] = rnd(step * TDtmfToneTable::rowBins[i]);
        g.toneX[i + 4] = rnd(step * TDtmfToneTable::colBins[i]);
    }
    return g;
}

QVector<DtmfGridRow> dtmfToneGrid(int w, int h, const std::array<TDtmfRingSlot, 10>& ring, int current, int frameMs)
{
    QVector<DtmfGridRow> rows;
    const double cell = (w - 45) / 8.0;
    const double row = h / 10.0;
    const double size = std::min(row, cell);
    for (int i = 0; i < 10; ++i) {
        // Steps back from the newest slot and wraps round: with current 2, i = 5 gives slot 7.
        const int slot = (((current - i + 10) % 10) + 10) % 10;
        const TDtmfRingSlot& s = ring[size_t(slot)];
        // An unused slot leaves its row blank; the rows above do not move down, since y depends on
        // i.
        if (s.ticks == 0)
            continue;
        DtmfGridRow r;
        r.ring = slot;
        r.key = QChar(s.key ? s.key : u'?');
        r.y = h - rnd((i + 1) * row);
        // The level scales the diameter, so level 1 fills the smaller side of a cell.
        const int dLow = rnd(size * double(s.lowLevel));
        const int dHigh = rnd(size * double(s.highLevel));
        r.rowCircle = QRect(rnd(s.rowIdx * cell) + 10, r.y, dLow, dLow);
        r.colCircle = QRect(rnd((s.colIdx + 4) * cell) + 10, r.y, dHigh, dHigh);
        r.heard = QString::number(qint64(s.ticks) * frameMs) + QStringLiteral("ms");
        rows.push_back(r);
    }
    return rows;
}

}  // namespace zset
