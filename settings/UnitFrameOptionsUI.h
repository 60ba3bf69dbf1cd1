/*
 * Declares a settings page whose controls and handlers are public, so code outside the class can
 * drive them as well as the page itself. The host may be passed as null but is kept as a
 * reference, so the constructor has to settle which object it refers to. The logic object comes
 * from logic() as a unique_ptr, which the caller owns.
 */
#pragma once

#include "settings/logic/OptionsUiLogic.h"
#include "pagekit/PageControls.h"

#include <QToolButton>
#include <memory>

// The page "Интерфейс, опции": the station's title and logo, the main window's look, how the
// air is assembled, the silence alarm and the autopilot.
class TFrameOptionsUI : public TWorkFrame {
    Q_OBJECT
public:
    explicit TFrameOptionsUI(QWidget* parent = nullptr, zset::IOptionsUiHost* host = nullptr);
    void init() override;
    void Inout() override;

    QLineEdit* stationFullTitleEdit;
    QToolButton* logoImage;
    QCheckBox *fullscreenCheck, *darkCheck, *segmentedLevelCheck, *sortNewFilesCheck, *markBadSamplerateCheck,
        *autoAutopilotCheck, *watchdogTrumpetCheck, *noDuplicatesCheck, *alwaysJingleCheck, *alwaysJingleSilenceCheck,
        *alwaysAdblockCheck, *alwaysCloseAdblockCheck, *hideLateTracksCheck, *showCoverCheck, *showNotificationsCheck,
        *noSanitizeCheck;
    QLineEdit* watchdogTresholdSecEdit;
    QPushButton *showExampleButton, *autopilotHelpButton;

    void stationFullTitleEditChange();
    void watchdogTresholdSecEditChange();
    void watchdogTresholdSecEditExit();
    void alwaysJingleCheckClick();
    void noSanitizeCheckClick();
    void logoImageClick();
    void showExampleButtonClick();
    void autopilotHelpButtonClick();

private:
    void showLogo();
    std::unique_ptr<zset::OptionsUiLogic> logic() const;
    // A reference can't be reseated, so the host bound at construction serves the page for life
    // and must outlive it.
    zset::IOptionsUiHost& host_;
    zpage::SwitchBindings switches_{this};
};
