/*
 * Passes calls both ways between the air logic and the generator form. Requests go down to
 * GeneratorWindow, and the form's callbacks come back through this object to the air core or to
 * the window interface. No results are kept here, so each answer is read from the form at the
 * moment of the call.
 */
#include "air/GeneratorLink.h"

#include "air/MainActivityCore.h"
#include "programme/GeneratorUnit.h"

TGeneratorLink::TGeneratorLink(TMainActivityCore& core, IAirUi& ui)
    : core_(core), ui_(ui), GeneratorWindow(std::make_unique<TGeneratorForm>())
{
    // The form reports back through this host, so it is set before a generate call can reach the
    // form.
    GeneratorWindow->setHost(this);
}

// Defined where TGeneratorForm is a complete type, because unique_ptr needs that to delete it.
TGeneratorLink::~TGeneratorLink() = default;

double TGeneratorLink::isBusy() { return GeneratorWindow->isBusy; }

bool TGeneratorLink::generate(bool manual) { return GeneratorWindow->generate(manual); }
bool TGeneratorLink::lastRunFailed() { return GeneratorWindow->lastRunFailed(); }

QString TGeneratorLink::fillGapByTracksAndReturnIDs(int amount, double gap, double startdatetime, double deviation,
                                                    bool airGenerating)
{
    return GeneratorWindow->fillGapByTracksAndReturnIDs(amount, gap, startdatetime, deviation, airGenerating);
}

void TGeneratorLink::fillJingleWinners(int clockIdx, double startdatetime, double gap, bool airGenerating,
                                       const QString& usedIDs, const QString& format)
{
    GeneratorWindow->fillJingleWinners(clockIdx, startdatetime, gap, airGenerating, usedIDs, format);
}

std::vector<int> TGeneratorLink::jingleWinners()
{
    // Copies just the ids, in the form's order, so callers need not know TCandidate.
    std::vector<int> ids;
    for (const TCandidate& c : GeneratorWindow->jingleWinners)
        ids.push_back(c.id);
    return ids;
}

void TGeneratorLink::HintsLineShow(int typpe, const QString& err) { ui_.HintsLineShowFromAir(typpe, err); }

void TGeneratorLink::setWraningExplanation(const QString& text) { ui_.setWraningExplanationFromAir(text); }

void TGeneratorLink::WraningTimerTimer(bool arm) { ui_.WraningTimerFromAir(arm); }

void TGeneratorLink::refreshTracks(const QString& tablename) { core_.refreshTracks(tablename); }

int TGeneratorLink::currentPlaylistId() { return ui_.playlistCurrentId(); }

bool TGeneratorLink::locatePlaylistId(int id)
{
    // Success is judged by reading the current row back: if the window did not land on the id, the
    // result is false.
    ui_.locatePlaylistRow(id, false);
    return ui_.playlistCurrentId() == id;
}

void TGeneratorLink::VK_F2proc(bool fromRestart, bool andFocus) { ui_.VK_F2proc(fromRestart, andFocus); }

void TGeneratorLink::sanitizePlaylist() { core_.sanitizePlaylist(false); }
