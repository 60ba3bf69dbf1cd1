#pragma once

#include "air/AirPorts.h"

#include <QDateTime>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// One start of a playlist row on an on-air deck, and when its sound first left the mixer.
struct HeardStart {
    int rowId = 0;
    int type = 0;
    QString format;
    QString title;
    qint64 heardFrame = -1;  // output frame of its first audible sample; -1 never heard
    QDateTime calledAt;      // the program clock when the transport started it
};

// Listens to the on-air output: passes the transport's calls to the program's engine unchanged,
// marks each started row's stream so that its first audible sample is dated on the output, and
// measures silence on the null device's output.
//
// Threads: the engine calls on the main thread; the taps on the render thread (in advance() with
// the manual clock).
class AirProbe : public IAirEngine {
public:
    explicit AirProbe(std::unique_ptr<IAirEngine> inner);
    ~AirProbe() override;

    std::vector<HeardStart> heardStarts() const;
    qint64 firstHeardFrame() const { return firstHeard_.load(); }
    double deadAirSec() const;         // quiet runs over 2 s after the first start
    double longestSilenceSec() const;  // longest quiet run after the first start

    QString bassPlay(int player, const QString& filename, int id) override;
    void bassStop(int p, int ms) override { inner_->bassStop(p, ms); }
    void bassSetVol(int p, double v, int ms) override { inner_->bassSetVol(p, v, ms); }
    bool bassIsPlay(int p) override { return inner_->bassIsPlay(p); }
    DeckState deck(int p) override { return inner_->deck(p); }
    void setFadeOutSec(int p, double s) override { inner_->setFadeOutSec(p, s); }
    void setInMixSince(int p, double d) override { inner_->setInMixSince(p, d); }
    void setDeckInfo(int p, const QString& t, int ty, int o) override { inner_->setDeckInfo(p, t, ty, o); }
    void seekSeconds(int p, double s) override { inner_->seekSeconds(p, s); }
    bool streamPosition(int p, qint64& lb, qint64& pb, double& ls, double& ps) override
    {
        return inner_->streamPosition(p, lb, pb, ls, ps);
    }
    bool isVolumeSliding(int p) override { return inner_->isVolumeSliding(p); }
    double speechLengthSec() override { return inner_->speechLengthSec(); }
    void trumpet() override { inner_->trumpet(); }
    void metronom() override { inner_->metronom(); }
    void castSendTitle(const QString& t) override { inner_->castSendTitle(t); }
    void toggleBassDTMF() override { inner_->toggleBassDTMF(); }
    int speak(bool preview, int id, const QString& text) override { return inner_->speak(preview, id, text); }

private:
    void onOutput(const float* stereo, int frames);

    std::unique_ptr<IAirEngine> inner_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<HeardStart>> starts_;
    std::atomic<qint64> outFrames_{0};
    std::atomic<qint64> firstHeard_{-1};
    qint64 quietRun_ = 0, deadFrames_ = 0, longestQuiet_ = 0;
};
