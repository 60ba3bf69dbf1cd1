/*
 * Connects the transport's engine interface to App's players and the audio library. It holds no
 * state of its own: volumes, titles and times are read from and written to the records in
 * App->bassPlayers, so other users of App see the same values. Starting, stopping and speech go
 * through App, while sliding, seeking and stream positions go to the library with the handle from
 * the record.
 */
#include "air/AppAirEngine.h"

#include "core/AppUnit.h"
#include "platform/audio/AudioLib.h"

namespace {

// The transport's calls on the core's players; the player records are App's own.
class TAppAirEngine : public IAirEngine {
public:
    QString bassPlay(int p, const QString& filename, int id) override { return App->bassPlay(p, filename, id); }
    void bassStop(int p, int fadeOutMs) override { App->bassStop(p, fadeOutMs); }
    void bassSetVol(int p, double volume, int fadeInMs) override { App->bassSetVol(p, float(volume), fadeInMs); }
    // Replaces the interface's default, which goes through bassSetVol and would fade in from
    // silence instead of from the present level.
    void slideVolume(int p, double volume, int ms) override
    {
        TPlayer& pl = App->bassPlayers.at(p);
        // The record keeps the requested volume and the channel gets the effective one. Storing it
        // before the slide ends lets the MUTE button see the new state at once.
        pl.volume = float(volume);
        auto& lib = zaudio::AudioLib::instance();
        const float v = App->bassEffectiveVolume(p, float(volume));
        // If the library refuses the slide, the level is set in one step, so the channel still
        // ends at the volume the record shows.
        if (!lib.channelSlideVolume(pl.soundChannel(), v, ms))
            lib.channelSetVolume(pl.soundChannel(), v);
    }
    bool bassIsPlay(int p) override { return App->bassIsPlay(p); }
    DeckState deck(int p) override
    {
        // The caller gets a copy: changing it does not reach the player, and it does not follow
        // later changes. Writing goes through the setters below.
        const TPlayer& pl = App->bassPlayers.at(p);
        DeckState d;
        d.filename = pl.filename;
        d.title = pl.title;
        d.error = pl.error;
        d.lineIn = pl.lineIn;
        d.silence = pl.silence;
        d.fadeOutSec = pl.fadeOutSec;
        d.startedDateTime = pl.startedDateTime;
        d.inMixSince = pl.inMixSince;
        d.typpe = pl.typpe;
        d.originalId = pl.originalId;
        d.ID = pl.ID;
        d.volume = pl.volume;
        d.volumeOrig = pl.volumeOrig;
        return d;
    }
    void setFadeOutSec(int p, double sec) override { App->bassPlayers.at(p).fadeOutSec = sec; }
    void setInMixSince(int p, double days) override { App->bassPlayers.at(p).inMixSince = days; }
    void setDeckInfo(int p, const QString& title, int typpe, int originalId) override
    {
        TPlayer& pl = App->bassPlayers.at(p);
        pl.title = title;
        pl.typpe = typpe;
        pl.originalId = originalId;
    }
    void seekSeconds(int p, double sec) override
    {
        auto& lib = zaudio::AudioLib::instance();
        const auto h = App->bassPlayers.at(p).hStream;
        // Without a stream the seek is silently dropped. Seconds become bytes through the stream
        // itself, since the ratio depends on its format.
        if (h)
            lib.channelSetPosition(h, lib.channelSeconds2Bytes(h, sec));
    }
    bool streamPosition(int p, qint64& lenBytes, qint64& posBytes, double& lenSec, double& posSec) override
    {
        auto& lib = zaudio::AudioLib::instance();
        const auto h = App->bassPlayers.at(p).hStream;
        // All four outputs are cleared first, so a caller that ignores the result reads zeros and
        // not old numbers.
        lenBytes = posBytes = 0;
        lenSec = posSec = 0;
        if (!h)
            return false;
        lenBytes = lib.channelGetLength(h);
        posBytes = lib.channelGetPosition(h);
        // A negative count is the library's failure value. Both counts are cleared, because one
        // may be valid while the other is not.
        if (lenBytes < 0 || posBytes < 0) {
            lenBytes = posBytes = 0;
            return false;
        }
        lenSec = lib.channelBytes2Seconds(h, lenBytes);
        posSec = lib.channelBytes2Seconds(h, posBytes);
        return true;
    }
    bool isVolumeSliding(int p) override
    {
        return zaudio::AudioLib::instance().channelIsSliding(App->bassPlayers.at(p).soundChannel());
    }
    double speechLengthSec() override
    {
        auto& lib = zaudio::AudioLib::instance();
        // Player 4 carries the speech; without a stream its length is 0.
        const auto h = App->bassPlayers.at(4).hStream;
        return h ? lib.channelBytes2Seconds(h, lib.channelGetLength(h)) : 0;
    }
    void trumpet() override { App->trumpet(); }
    void metronom() override { App->metronom(); }
    void castSendTitle(const QString& title) override { App->bassCastSendTitle(title); }
    void toggleBassDTMF() override { App->toggleBassDTMF(); }
    int speak(bool preview, int id, const QString& text) override { return App->speak(preview, id, text); }
};

}  // namespace

// The class is local to this unit, so this is the way to get one; the caller owns the result.
std::unique_ptr<IAirEngine> createAppAirEngine() { return std::make_unique<TAppAirEngine>(); }
