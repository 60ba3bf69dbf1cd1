/*
 * Supplies an air engine that makes no sound but keeps a state record for each player, which
 * deck() returns as a copy. Starts report an error, and the position, volume slide and speech
 * queries give idle answers, so callers can run their usual paths.
 */
#include "mainwindow/AppAirEngine.h"

#include <array>

namespace {

// Until the core's players are there: every start fails as a start on a missing card does.
class TNoSoundEngine : public IAirEngine {
public:
    // The error is both returned and stored, so a later deck() call shows it too. A player number
    // outside 0 to 7 makes at() throw instead of touching memory past the array.
    QString bassPlay(int player, const QString& filename, int id) override
    {
        auto& d = decks_.at(player);
        d.filename = filename;
        d.error = QStringLiteral("Не работает карта воспроизведения");
        (void)id;
        return d.error;
    }
    // Stopping resets the whole record, so volume, fade and title go along with the file name.
    void bassStop(int player, int) override { decks_.at(player) = DeckState{}; }
    void bassSetVol(int player, double volume, int) override { decks_.at(player).volume = volume; }
    bool bassIsPlay(int) override { return false; }
    DeckState deck(int player) override { return decks_.at(player); }
    void setFadeOutSec(int player, double sec) override { decks_.at(player).fadeOutSec = sec; }
    void setInMixSince(int player, double days) override { decks_.at(player).inMixSince = days; }
    void setDeckInfo(int player, const QString& title, int typpe, int originalId) override
    {
        auto& d = decks_.at(player);
        d.title = title;
        d.typpe = typpe;
        d.originalId = originalId;
    }
    void seekSeconds(int, double) override {}
    bool streamPosition(int, qint64& lb, qint64& pb, double& ls, double& ps) override
    {
        // The outputs are zeroed even though the result is false, so a caller that ignores the
        // result reads no unset values.
        lb = pb = 0;
        ls = ps = 0;
        return false;
    }
    bool isVolumeSliding(int) override { return false; }
    double speechLengthSec() override { return 0; }
    void trumpet() override {}
    void metronom() override {}
    void castSendTitle(const QString&) override {}
    void toggleBassDTMF() override {}
    int speak(bool, int, const QString&) override { return 3; }

private:
    std::array<DeckState, 8> decks_;
};

}  // namespace

std::unique_ptr<IAirEngine> createAppAirEngine() { return std::make_unique<TNoSoundEngine>(); }
