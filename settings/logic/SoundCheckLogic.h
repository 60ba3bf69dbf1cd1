#pragma once
// The rules of the audio page's sound checks and monitoring that need no widget. QtCore and
// QtGui value types only.
#include <QPoint>
#include <QString>
#include <QVector>

#include <cstdint>

namespace zset {

// The identifier a sound-check item plays with: minus the sum, over the UTF-16 units of the path
// or address, of the unit's low byte XOR 0x20844. Summed wide and folded into the negative int
// range, so no text, however long, gives a track-like positive id; an empty text gives 0.
int32_t micCheckId(const QString& path);

// The sound-check files of the buttons, in mp3/audiotests of the program's resources.
struct SoundCheck {
    const char* caption;
    const char* hint;
    const char* file;
    int player;
};
constexpr SoundCheck kSoundChecks[] = {
    {"Balance", "Balance check", "left right check.mp3", 1},
    {"Phase", "Phase check", "in-phase.mp3", 1},
    {"DC", "DC check", "DC check.mp3", 1},
    {"Freq", "Freq band test", "freq band test.mp3", 1},
    {"Sine Up", "Freq up rising", "freq rise.mp3", 1},
    {"White", "White noise", "white noise.mp3", 1},
    {"Levels", "Volume/compressor check", "loudness check.mp3", 1},
    {"Тестовый трек\r\nСТАРТ/СТОП", "Balance check", "Zorvane test track 1.mp3", 1},
    {"Тестовый трек\r\n(доп.канал микса)", "Balance check", "Zorvane test track 2.mp3", 2},
};
// Where the sound-check files lie below the program's folders.
inline QString soundCheckFolder() { return QStringLiteral("mp3/audiotests"); }
inline QString previewTestTrack() { return QStringLiteral("Zorvane test track 2.mp3"); }

// Deck 1's progress: a percentage of the bytes played (0 when the length is 0), the time shown
// ("%d:%.2d" of the rounded seconds) and the byte a drag of the bar seeks to.
int progressPercent(int64_t position, int64_t length);
QString playedTime(double seconds);
int64_t seekByte(int64_t length, int percent);

// The spectrum box: channel c's curve of 512 points in a w×h box whose halves show the left and
// the right channel, from the value pairs of a deck's spectrum (logarithmic or linear), the hum
// accumulator's curve and the hum tone's line.
QVector<QPoint> deckSpectrumCurve(int w, int h, const float* fft, int channel, bool logarithmic);
QVector<QPoint> humCurve(int w, int h, const float* accumulator);
int humLineX(int w, int index);

// The speech test's answer shown 800 ms later; empty: nothing.
QString speechTestHint(int result);

}  // namespace zset
