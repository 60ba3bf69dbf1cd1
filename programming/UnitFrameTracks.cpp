/*
 * Builds the menu of the tracks section from three page buttons and two action buttons. A page
 * button carries a factory for its frame, while an action button calls a click method here. The
 * base class runs the menu, and the destructor has it leave the open page.
 */
#include "programming/UnitFrameTracks.h"

#include "core/AppUnit.h"
#include "web/WebUnit.h"
#include "programming/UnitFrameTracksEvents.h"
#include "programming/UnitFrameTracksLog.h"
#include "programming/UnitFrameTracksRotator2.h"
#include "pagekit/WorkFrame.h"

TFrameTracks::TFrameTracks(QWidget* parent) : TMenuFrame(parent)
{
    setObjectName(QStringLiteral("TFrameTracks"));
    setAccessibleName(QStringLiteral("Треки"));
    TracksSpeedButtonLog = addPageButton(QStringLiteral("TracksSpeedButtonLog"), QStringLiteral("Эфирные логи"), 61,
                                         QStringLiteral("TFrameTracksLog"), [] { return new TFrameTracksLog(); });
    TracksSpeedButtonEvents = addPageButton(QStringLiteral("TracksSpeedButtonEvents"),
                                            QStringLiteral("События, особые дни"), 61,
                                            QStringLiteral("TFrameTracksEvents"), [] { return new TFrameTracksEvents(); });
    TracksSpeedButtonRotator2 = addPageButton(QStringLiteral("TracksSpeedButtonRotator2"), QStringLiteral("Ротатор песен"),
                                              61, QStringLiteral("TFrameTracksRotator2"),
                                              [] { return new TFrameTracksRotator2(); });
    sSpeedButton2 = addActionButton(QStringLiteral("sSpeedButton2"), QStringLiteral("Загрузить демо-треки"), 40,
                                    [this] { sSpeedButton2Click(); });
    sSpeedButtontest = addActionButton(QStringLiteral("sSpeedButtontest"), QStringLiteral("Рестарт приложения"), 40,
                                       [this] { sSpeedButtontestClick(); });
    // Called after the last button has been added.
    finish();
}

// Runs while the TMenuFrame part still exists, so the open page can still store its values; the
// events page does so in its Inout.
TFrameTracks::~TFrameTracks() { leaveOpenPage(QStringLiteral("TFrameTracks")); }

void TFrameTracks::sSpeedButton2Click()
{
    // Offered whatever the library holds; the station's own rows stay.
    if (WebDataModule)
        WebDataModule->createDemoTracks(true);
    // The list is refreshed even if no demo tracks were created, and skipped when there is no main
    // form.
    if (IMainForm* form = appMainForm())
        form->refreshTracks(QStringLiteral("tracks"));
}

void TFrameTracks::sSpeedButtontestClick()
{
    // Tested before the question, so the user is not asked about a restart that could not follow.
    if (!App)
        return;
    // The restart interrupts the air: only Yes goes on.
    if (!pageDialogs().askYesNo(this, QStringLiteral("Перезапустить программу? Эфир прервётся на время перезапуска."),
                                QStringLiteral("Рестарт приложения")))
        return;
    App->RestartMe(true);
}
