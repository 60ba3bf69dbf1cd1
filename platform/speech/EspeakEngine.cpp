/*
 * Turns SSML text into a 44100 Hz, 16-bit mono WAV file through espeak-ng, and writes and measures
 * WAV files. A synthesis has two halves: under the process-wide lock espeak-ng is started if
 * needed, the voice is selected and a callback gathers samples into a local buffer; after the lock
 * is released, the buffer is resampled and written. A voice number is an index into the list built
 * and sorted at the first start, so it keeps its meaning for the whole run.
 */
#include "platform/speech/SpeechEngine.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <mutex>

#include <espeak-ng/speak_lib.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace zspeech {

namespace {

// espeak-ng keeps global state and is not thread-safe: every call below holds this lock.
std::mutex& espeakLock()
{
    // Built on first use; the language guarantees one initialisation even when several threads
    // arrive together.
    static std::mutex m;
    return m;
}

std::vector<int16_t>* g_sink = nullptr;  // the synthesis in progress, under espeakLock

int synthCallback(short* wav, int numsamples, espeak_EVENT*)
{
    // espeak-ng ends a synthesis with a call whose wav is null, so that call must add nothing.
    if (g_sink && wav && numsamples > 0)
        g_sink->insert(g_sink->end(), wav, wav + numsamples);
    // Zero lets the synthesis go on; 1 would abort it.
    return 0;
}

// Resamples 16-bit mono from rate `from` to 44100 Hz.
bool resample(const std::vector<int16_t>& in, int from, std::vector<int16_t>& out, QString& error)
{
    if (from == kWavRate) {
        out = in;
        return true;
    }
    SwrContext* swr = nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    // The argument order is output first, then input: kWavRate is the target and `from` the
    // source.
    if (swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, kWavRate, &mono, AV_SAMPLE_FMT_S16, from, 0, nullptr) < 0 ||
        swr_init(swr) < 0) {
        swr_free(&swr);
        error = QStringLiteral("resampler cannot start");
        return false;
    }
    // An upper bound plus some slack: 1000 samples at 22050 Hz need about 2000 places. With one
    // channel, samples per channel and vector elements are the same count.
    out.assign(size_t(swr_get_out_samples(swr, int(in.size()))) + 256, 0);
    const uint8_t* src = reinterpret_cast<const uint8_t*>(in.data());
    uint8_t* dst = reinterpret_cast<uint8_t*>(out.data());
    const int n = swr_convert(swr, &dst, int(out.size()), &src, int(in.size()));
    int total = std::max(n, 0);
    if (n >= 0) {
        // the resampler's tail
        out.resize(size_t(total) + size_t(swr_get_out_samples(swr, 0)) + 256);
        // Taken again because resize() may have moved the buffer; the tail goes right after the
        // samples already converted.
        dst = reinterpret_cast<uint8_t*>(out.data() + total);
        // A null input makes swr_convert hand over the samples it still holds back for its filter.
        const int tail = swr_convert(swr, &dst, int(out.size()) - total, nullptr, 0);
        if (tail > 0)
            total += tail;
    }
    swr_free(&swr);
    if (n < 0) {
        error = QStringLiteral("resampling failed");
        return false;
    }
    // Cuts the slack, which would otherwise be heard as silence at the end.
    out.resize(size_t(total));
    return true;
}

class EspeakEngine : public SpeechEngine {
public:
    QList<Voice> voices() override
    {
        std::lock_guard<std::mutex> lock(espeakLock());
        if (!start())
            return {};
        return voices_;
    }

    bool synthesize(int voice, const QString& ssml, const QString& wavPath, QString& error) override
    {
        std::vector<int16_t> pcm;
        // Filled in under the lock and used after it, so resampling and disk work do not hold up
        // other callers.
        int rate = 0;
        {
            std::lock_guard<std::mutex> lock(espeakLock());
            if (!start()) {
                error = QStringLiteral("espeak-ng не запускается (нет espeak-ng-data?)");
                return false;
            }
            // voices_ is filled by start(), so the range can be checked only after it.
            if (voice < 0 || voice >= voices_.size()) {
                error = QStringLiteral("нет голоса №") + QString::number(voice);
                return false;
            }
            const QByteArray id = voices_[voice].identifier.toUtf8();
            if (espeak_SetVoiceByName(id.constData()) != EE_OK) {
                error = QStringLiteral("голос ") + voices_[voice].identifier + QStringLiteral(" не выбирается");
                return false;
            }
            espeak_SetParameter(espeakVOLUME, 100, 0);
            const QByteArray text = ssml.toUtf8();
            g_sink = &pcm;
            // The size counts the terminating zero byte as well, hence the + 1.
            const espeak_ERROR rc = espeak_Synth(text.constData(), size_t(text.size()) + 1, 0, POS_CHARACTER, 0,
                                                 espeakCHARS_UTF8 | espeakSSML, nullptr, nullptr);
            espeak_Synchronize();
            // Cleared before any return below, since pcm is local and a later callback must not
            // reach it.
            g_sink = nullptr;
            if (rc != EE_OK) {
                error = QStringLiteral("espeak_Synth error ") + QString::number(int(rc));
                return false;
            }
            rate = rate_;
        }
        std::vector<int16_t> out;
        // If resampling fails no file is touched, and error keeps the reason from the step that
        // failed.
        return resample(pcm, rate, out, error) && writeWav16Mono(wavPath, out, kWavRate, error);
    }

private:
    // Under espeakLock. Tried once: without its data espeak-ng stays off for the whole run.
    bool start()
    {
        // A positive rate doubles as the "started" mark.
        if (tried_)
            return rate_ > 0;
        tried_ = true;
        // Returns the sample rate, or a negative value on failure. Without the DONT_EXIT flag
        // espeak-ng would end the whole process when its data is absent.
        rate_ = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (rate_ <= 0)
            return false;
        espeak_SetSynthCallback(synthCallback);
        for (const espeak_VOICE** v = espeak_ListVoices(nullptr); v && *v; ++v) {
            Voice item;
            item.name = QString::fromUtf8((*v)->name);
            // languages: a priority byte, then a tag, repeated; the first tag is the voice's own
            if ((*v)->languages && (*v)->languages[0])
                item.language = QString::fromUtf8((*v)->languages + 1).toLower();
            item.identifier = QString::fromUtf8((*v)->identifier);
            // MBROLA voices need databases of their own that are not installed with espeak-ng
            if (item.identifier.startsWith(QLatin1String("mb/")))
                continue;
            voices_ << item;
        }
        // This order defines the voice numbers that synthesize() takes, whatever order espeak-ng
        // lists its voices in.
        std::stable_sort(voices_.begin(), voices_.end(), [](const Voice& a, const Voice& b) {
            return a.language != b.language ? a.language < b.language : a.identifier < b.identifier;
        });
        return true;
    }

    bool tried_ = false;
    int rate_ = 0;
    QList<Voice> voices_;
};

// Appends the low bytes of v, least significant first: 44100 (0xAC44) in 4 bytes becomes 44 AC 00
// 00.
void putLe(QByteArray& b, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// The reverse of putLe(). The caller checks that at + bytes lies within b. The uint8_t cast keeps
// bytes from 0x80 up from being sign-extended into the higher bits.
uint32_t getLe(const QByteArray& b, int at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= uint32_t(uint8_t(b[at + i])) << (8 * i);
    return v;
}

}  // namespace

std::shared_ptr<SpeechEngine> espeakEngine()
{
    static std::shared_ptr<SpeechEngine> engine = std::make_shared<EspeakEngine>();
    return engine;
}

bool isRussian(const QString& language)
{
    // The hyphen is part of the prefix, so a longer tag that merely begins with "ru" does not
    // match.
    return language == QLatin1String("ru") || language.startsWith(QLatin1String("ru-"));
}

bool writeWav16Mono(const QString& path, const std::vector<int16_t>& samples, int rate, QString& error)
{
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    QByteArray b;
    b.reserve(int(44 + dataBytes));
    b.append("RIFF");
    // The RIFF size leaves out its own 8-byte start: 44 - 8 = 36 header bytes plus the samples.
    putLe(b, 36 + dataBytes, 4);
    b.append("WAVEfmt ");
    putLe(b, 16, 4);
    putLe(b, 1, 2);  // PCM
    putLe(b, 1, 2);  // mono
    putLe(b, uint32_t(rate), 4);
    // Bytes per second, 88200 at 44100 Hz; wavSeconds() divides by this field.
    putLe(b, uint32_t(rate) * 2, 4);
    putLe(b, 2, 2);
    putLe(b, 16, 2);
    b.append("data");
    putLe(b, dataBytes, 4);
    for (int16_t s : samples)
        putLe(b, uint16_t(s), 2);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(b) != b.size()) {
        error = QStringLiteral("не записывается ") + path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    f.close();
    return true;
}

// Walks the chunks in the first 4096 bytes until "data". The "fmt " chunk must come before it, as
// it supplies the byte rate; without one the answer is -1.
double wavSeconds(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray head = f.read(4096);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return -1;
    uint32_t byteRate = 0;
    for (int at = 12; at + 8 <= head.size();) {
        const QByteArray id = head.mid(at, 4);
        const uint32_t size = getLe(head, at + 4, 4);
        // The byte rate lies 8 bytes into the chunk body, after the format, channel count and
        // sample rate.
        if (id == "fmt " && at + 20 <= head.size())
            byteRate = getLe(head, at + 8 + 8, 4);
        if (id == "data") {
            // a file cut short counts what it holds
            const qint64 held = std::min<qint64>(size, f.size() - (at + 8));
            // With 88200 bytes per second, 44100 bytes held give 0.5.
            return byteRate > 0 ? double(held) / byteRate : -1;
        }
        at += 8 + int(size) + int(size & 1);
    }
    return -1;
}

}  // namespace zspeech
