#pragma once
// Speech synthesis: a list of voices and one operation, "speak this SSML text with voice i into a
// WAV file". The file is 44100 Hz, 16-bit, mono.
//
// Threads: any thread may call; an engine runs one synthesis at a time (the others wait).
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace zspeech {

struct Voice {
    QString name;        // shown to the user
    QString language;    // lower-case tag, "ru", "en-us", ...
    QString identifier;  // the engine's own key of the voice
};

constexpr int kWavRate = 44100;

class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;
    // The installed voices, always in the same order; empty when the engine cannot start.
    virtual QList<Voice> voices() = 0;
    // Blocks until the file is complete. On failure returns false with a reason in error.
    virtual bool synthesize(int voice, const QString& ssml, const QString& wavPath, QString& error) = 0;
};

// The engine over espeak-ng (one per process: espeak-ng keeps global state).
std::shared_ptr<SpeechEngine> espeakEngine();

// True when the language tag names Russian ("ru", "ru-lv").
bool isRussian(const QString& language);

// WAV helpers: 16-bit mono PCM files.
bool writeWav16Mono(const QString& path, const std::vector<int16_t>& samples, int rate, QString& error);
// Length in seconds of a 16-bit PCM WAV file, -1 when it is not one.
double wavSeconds(const QString& path);

}  // namespace zspeech
