#include "core/AppUnit.h"

#include "platform/audio/AudioLib.h"

#include <QThread>
#include <QThreadPool>

#include <mutex>

// The relay on player 7 and the DTMF detector's 10 ms step. Runs on the main thread; only the
// opening of a relay stream runs on a pool thread and hands the open stream back.

namespace {

zaudio::AudioLib& lib() { return zaudio::AudioLib::instance(); }

constexpr int kFrameStep = zaudio::kRate / 100;  // one detector frame per 10 ms of audio
constexpr int64_t kMaxCatchUp = zaudio::kRate;   // a late step looks back at most 1 s
constexpr int kUrlTimeoutMs = 5000;

bool playsLineIn(const TPlayer& p) { return p.lineIn && !p.filename.startsWith(QLatin1String("http")); }

}  // namespace

struct TApp::DtmfStartGate {
    std::mutex mx;
    bool alive = true;
    // Queues fn for the module on the main thread; false once the module is gone.
    bool post(TApp* app, std::function<void()> fn)
    {
        std::lock_guard<std::mutex> lock(mx);
        if (!alive)
            return false;
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
        return true;
    }
};

TApp::DtmfGateCloser::~DtmfGateCloser()
{
    if (*gate) {
        std::lock_guard<std::mutex> lock((*gate)->mx);
        (*gate)->alive = false;
    }
}

void TApp::toggleBassDTMF()
{
    if (!Ini)
        return;
    const bool on = Ini->readBool(QStringLiteral("audio"), QStringLiteral("dtmf"), false);
    TPlayer& p7 = bassPlayers[7];
    if (on) {
        const int sourceKind = Ini->readInteger(QStringLiteral("audio"), QStringLiteral("dtmfSource"), 0);
        bool start = !bassIsPlay(7);
        if (!start && (playsLineIn(p7) ? sourceKind != 0 : sourceKind == 0)) {
            bassStop(7, 0);
            start = true;
        }
        if (start && !dtmfStartPending_) {
            const QString source = sourceKind != 0
                                       ? Ini->readString(QStringLiteral("audio"), QStringLiteral("inputMp3Stream"), QString())
                                       : QStringLiteral("linein");
            const bool isUrl = sourceKind != 0;
            if (!dtmfGate_)
                dtmfGate_ = std::make_shared<DtmfStartGate>();
            dtmfStartPending_ = true;
            // A relay host that does not answer must not hold the main thread (and the air's timers)
            // for the open time-out: the stream is opened here, off the main thread.
            QThreadPool::globalInstance()->start([this, gate = dtmfGate_, source, isUrl] {
                try {
                    QThread::msleep(100);
                    TOpenedStream opened;
                    if (isUrl) {
                        opened.handle = lib().streamCreateURL(source.toStdString(), kUrlTimeoutMs);
                        opened.error = opened.handle ? 0 : int(lib().errorGetCode());
                    }
                    const bool handed = gate->post(this, [this, source, isUrl, opened] {
                        try {
                            finishDtmfStart(isUrl ? source : QString(), opened);
                        } catch (const std::exception& e) {
                            Log(QStringLiteral("toggleBassDTMF: ") + QString::fromUtf8(e.what()));
                        }
                    });
                    if (!handed && opened.handle)
                        lib().streamFree(opened.handle);
                } catch (...) {
                }
            });
        }
    }
    if (!on && bassIsPlay(7))
        bassStop(7, 0);
}

void TApp::finishDtmfStart(const QString& url, TOpenedStream opened)
{
    dtmfStartPending_ = false;
    const bool on = Ini && Ini->readBool(QStringLiteral("audio"), QStringLiteral("dtmf"), false);
    const int sourceKind = on ? Ini->readInteger(QStringLiteral("audio"), QStringLiteral("dtmfSource"), 0) : -1;
    const QString wanted =
        sourceKind > 0 ? Ini->readString(QStringLiteral("audio"), QStringLiteral("inputMp3Stream"), QString())
                       : QString();
    // The settings moved on while the stream opened: this start is void, the current ones decide.
    if (!on || (sourceKind != 0) != !url.isEmpty() || (!url.isEmpty() && wanted != url)) {
        if (opened.handle)
            lib().streamFree(opened.handle);
        if (on)
            toggleBassDTMF();
        return;
    }
    dtmfHeardPos_ = -1;
    dtmfDetector.clear();
    if (url.isEmpty())
        bassPlay(7, QStringLiteral("linein"), 1);
    else
        bassPlay(7, url, 1, &opened);
}

void TApp::JvThreadTimer40Timer()
{
    try {
        bassUpdateDTMF();
    } catch (const std::exception& e) {
        Log(QStringLiteral("JvThreadTimer40Timer: ") + QString::fromUtf8(e.what()));
    }
}

void TApp::bassUpdateDTMF()
{
    if (!bassIsPlay(7) || bassPlayers[7].silence) {
        dtmfHeardPos_ = -1;
        return;
    }
    const uint32_t mixer = bassMixers[2].hStream;
    const int64_t heard = lib().mixerGetHeardFrames(mixer);
    if (heard < 0)
        return;
    if (!dtmfDetector.codes) {
        dtmfDetector.codes = [this] {
            TDtmfCodes c;
            c.adIn = Ini->readString(QStringLiteral("audio"), QStringLiteral("dtmfAdIn"), QString());
            c.minLength = Ini->readInteger(QStringLiteral("audio"), QStringLiteral("dtmfAdInLength"), 3);
            c.maxLength = Ini->readInteger(QStringLiteral("audio"), QStringLiteral("dtmfAdInLengthMax"), 4);
            return c;
        };
        dtmfDetector.LogDTMF = [this](const QString& s) { LogDTMF(s); };
        dtmfDetector.matched = [this] {
            if (alarmPlayButtonHook)
                alarmPlayButtonHook(1);
            else if (IMainForm* form = mainForm())
                form->alarmPlayButton(1);
        };
    }
    dtmfDetector.table = FDtmfToneTable.get();

    // Every 10 ms of audio heard since the last step, in order: a late tick loses no tone.
    int64_t from = dtmfHeardPos_ < 0 ? heard : dtmfHeardPos_ + kFrameStep;
    if (heard - from > kMaxCatchUp)
        from += (heard - from - kMaxCatchUp + kFrameStep - 1) / kFrameStep * kFrameStep;
    for (int64_t at = from; at <= heard; at += kFrameStep) {
        if (lib().mixerGetFFTAt(mixer, at, zaudio::FFT2048, zaudio::FFT_NONE, FFTData.data()) <= 0)
            return;
        dtmfHeardPos_ = at;
        dtmfDetector.step();
    }
}
