/*
 * Recognises telephone tone keys in spectrum frames and gathers them into codes. For each frame
 * the caller fills FFTData and calls step, which looks for row and column bins well above the
 * general level and passes each pair to keyHeard. A new key extends dtmfAccumulator and match
 * compares the result with the wanted codes; enough silence ends the code and empties it. The tone
 * table must have been filled by Init, or no key is ever recognised.
 */
#include "core/DtmfDetector.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {
// The low tone takes the upper 32 bits, so swapped numbers give different keys. The quint32 casts
// keep a negative number from spilling into the other half.
quint64 pairKey(int low, int high) { return (quint64(quint32(low)) << 32) | quint32(high); }
}  // namespace

void TDtmfToneTable::Init()
{
    static const char16_t keys[] = u"123A456B789C*0#D";
    keys_.clear();
    // The keys lie row by row: row 1, column 2 is index 6, the key 6.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            keys_.insert(pairKey(rowBins[size_t(r)], colBins[size_t(c)]), QChar(keys[r * 4 + c]));
}

// An unknown pair gives a null character, which keyHeard ignores.
QChar TDtmfToneTable::Get(int LowFreq, int HighFreq) const { return keys_.value(pairKey(LowFreq, HighFreq), QChar(0)); }

QString TDtmfCodes::list() const
{
    // Blanks around a code and small letters never occur in a received code; drop them here.
    QStringList parts = adIn.split(QLatin1Char(','));
    for (QString& p : parts)
        p = p.trimmed().toUpper();
    // Commas at both ends let a code be searched as ",3A,": "12, 3a" becomes ",12,3A,", and a code
    // 13A would not match 3A by accident.
    return QLatin1Char(',') + parts.join(QLatin1Char(',')) + QLatin1Char(',');
}

void TDtmfDetector::clear()
{
    FFTDataDTMF = {};
    FFTDataDTMFidx = 0;
    dtmfAccumulator.clear();
}

void TDtmfDetector::step()
{
    float sum = 0, mx = 0;
    for (int i = kFirstBin; i <= kLastBin; ++i) {
        const float v = std::fabs(FFTData[size_t(i)]);
        sum += v;
        mx = std::max(mx, v);
    }
    dtmfMax = mx;
    dtmfTreshold = sum / float(kLastBin - kFirstBin);

    bool any = false;
    // A quick way out: if even the loudest bin is not above four times the threshold, no pair can
    // be. It also ensures that keyHeard divides by a dtmfMax above 0.
    if (table && dtmfMax > 0 && dtmfMax > 4 * dtmfTreshold) {
        const float limit = 4 * dtmfTreshold;
        for (int r = 0; r < 4; ++r) {
            const float low = std::fabs(FFTData[size_t(TDtmfToneTable::rowBins[size_t(r)])]);
            if (!(low > limit))
                continue;
            for (int c = 0; c < 4; ++c) {
                const float high = std::fabs(FFTData[size_t(TDtmfToneTable::colBins[size_t(c)])]);
                if (!(high > limit))
                    continue;
                // Several pairs may pass in one frame, and each is handed on.
                any = true;
                keyHeard(table->Get(TDtmfToneTable::rowBins[size_t(r)], TDtmfToneTable::colBins[size_t(c)]), r, c,
                         low, high);
            }
        }
    }
    if (any)
        return;

    TDtmfRingSlot& cur = FFTDataDTMF[size_t(FFTDataDTMFidx)];
    // No ticks means that no key is open, so silence after a finished code changes nothing.
    if (cur.ticks <= 0)
        return;
    ++cur.silentTicks;
    if (cur.silentTicks <= endSilenceFrames())
        return;
    // A fresh slot closes the key, so the same key heard later counts as a new press. Before this
    // point it would only prolong the old one.
    FFTDataDTMFidx = (FFTDataDTMFidx + 1) % kRingSize;
    FFTDataDTMF[size_t(FFTDataDTMFidx)] = TDtmfRingSlot{};
    // Matched codes were already cleared in match, so this logs only unmatched input of two or
    // more keys.
    if (dtmfAccumulator.size() >= 2 && LogDTMF)
        LogDTMF(dtmfAccumulator);
    dtmfAccumulator.clear();
}

void TDtmfDetector::keyHeard(QChar key, int row, int col, float low, float high)
{
    if (key.isNull())
        return;
    TDtmfRingSlot& cur = FFTDataDTMF[size_t(FFTDataDTMFidx)];
    if (cur.key != 0 && cur.key == key.unicode()) {
        ++cur.ticks;  // silentTicks stays: short gaps add up
        return;
    }
    FFTDataDTMFidx = (FFTDataDTMFidx + 1) % kRingSize;
    TDtmfRingSlot& s = FFTDataDTMF[size_t(FFTDataDTMFidx)];
    s.silentTicks = 0;
    s.ticks = 1;
    s.rowIdx = row;
    s.colIdx = col;
    // Stored relative to the loudest bin of the frame, so the levels do not depend on the signal's
    // loudness.
    s.lowLevel = low / dtmfMax;
    s.highLevel = high / dtmfMax;
    s.key = key.unicode();
    dtmfAccumulator += key;
    // Runs once per new key, not per frame, so a key held down cannot trigger its code again.
    match();
}

void TDtmfDetector::match()
{
    if (!codes)
        return;
    // Fetched anew for each key, so changed codes apply from the next key on.
    const TDtmfCodes c = codes();
    const int L = int(dtmfAccumulator.size());
    if (L < c.minLength)
        return;
    const QString list = c.list();
    const auto has = [&list](const QString& code) {
        return list.contains(QLatin1Char(',') + code + QLatin1Char(','));
    };
    bool hit = has(dtmfAccumulator);
    // Stray keys may surround a code: with maxLength 3, "9123" is longer, and its last three keys
    // still match 123.
    if (!hit && L > c.maxLength && c.maxLength > 0) {
        const int M = c.maxLength;
        hit = has(dtmfAccumulator.left(M)) || has(dtmfAccumulator.right(M));
    }
    if (!hit)
        return;
    if (LogDTMF)
        LogDTMF(dtmfAccumulator + QStringLiteral(" ===> ") + c.adIn);
    // Cleared after the log line that shows it and before the callback, so matched already finds
    // the detector ready for the next code.
    dtmfAccumulator.clear();
    if (matched)
        matched();
}
