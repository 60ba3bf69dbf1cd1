#pragma once
// A speech engine for the logic tests: two voices, a file of silence of a set length, and a gate
// the test opens when the synthesis may finish.
#include "platform/speech/SpeechEngine.h"

#include <QSemaphore>
#include <QStringList>

#include <atomic>
#include <mutex>

namespace zspeech::test {

class FakeSpeechEngine : public SpeechEngine {
public:
    QList<Voice> list{{QStringLiteral("English"), QStringLiteral("en"), QStringLiteral("en")},
                      {QStringLiteral("Russian"), QStringLiteral("ru"), QStringLiteral("ru")}};
    double seconds = 1.0;
    std::atomic<bool> gated{false};
    std::atomic<bool> fail{false};
    QSemaphore entered, gate;

    QList<Voice> voices() override { return list; }

    bool synthesize(int voice, const QString& ssml, const QString& wavPath, QString& error) override
    {
        {
            std::lock_guard<std::mutex> lock(mx_);
            texts_ << ssml;
            paths_ << wavPath;
            voices_ << voice;
        }
        entered.release();
        if (gated)
            gate.acquire();
        if (fail) {
            // a half-written file, as a real failure may leave
            writeWav16Mono(wavPath, std::vector<int16_t>(100, 0), kWavRate, error);
            error = QStringLiteral("synthesis failed");
            return false;
        }
        return writeWav16Mono(wavPath, std::vector<int16_t>(size_t(seconds * kWavRate), 0), kWavRate, error);
    }

    QStringList texts() const
    {
        std::lock_guard<std::mutex> lock(mx_);
        return texts_;
    }
    QStringList paths() const
    {
        std::lock_guard<std::mutex> lock(mx_);
        return paths_;
    }

private:
    mutable std::mutex mx_;
    QStringList texts_, paths_;
    QList<int> voices_;
};

}  // namespace zspeech::test
