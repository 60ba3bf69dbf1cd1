/*
 * Lets the air logic and the generator talk without including each other: one object takes
 * requests on its IAirGenerator side and serves callbacks on its TGeneratorHost side, and it owns
 * the form between them.
 */
#pragma once

#include "air/AirPorts.h"
#include "programme/GeneratorHost.h"

#include <memory>

// Declared only, which keeps the form's header out of the files that include this one; the
// destructor is therefore defined in the .cpp file.
class TGeneratorForm;
class TMainActivityCore;

// The main window's generator: the generator unit behind the small interface the air logic uses,
// with the main window as the generator's host.
class TGeneratorLink : public IAirGenerator, public TGeneratorHost {
public:
    TGeneratorLink(TMainActivityCore& core, IAirUi& ui);
    ~TGeneratorLink() override;

    double isBusy() override;
    bool generate(bool manual) override;
    bool lastRunFailed() override;
    QString fillGapByTracksAndReturnIDs(int amount, double gap, double startdatetime, double deviation,
                                        bool airGenerating) override;
    void fillJingleWinners(int clockIdx, double startdatetime, double gap, bool airGenerating, const QString& usedIDs,
                           const QString& format) override;
    std::vector<int> jingleWinners() override;

    // TGeneratorHost
    void HintsLineShow(int typpe, const QString& err) override;
    void setWraningExplanation(const QString& text) override;
    void WraningTimerTimer(bool arm) override;
    void refreshTracks(const QString& tablename) override;
    int currentPlaylistId() override;
    bool locatePlaylistId(int id) override;
    void VK_F2proc(bool fromRestart, bool andFocus) override;
    void sanitizePlaylist() override;

private:
    // Held by reference and not owned, so the core must outlive this object, as must the window
    // below.
    TMainActivityCore& core_;
    IAirUi& ui_;
    std::unique_ptr<TGeneratorForm> GeneratorWindow;
};
