#pragma once

#include "pagekit/PageControls.h"
#include "settings/logic/SystemPageLogic.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QTimer>
#include <memory>

// The page "Система и обновления": the nightly backup and its folder, the update service's
// three steps (check, download, install) with its status, and the crash log for the makers.
class TFrameOptionsSystem : public TWorkFrame {
    Q_OBJECT
public:
    explicit TFrameOptionsSystem(QWidget* parent = nullptr, zset::ISystemService* service = nullptr);
    void init() override;
    void Inout() override;

    QCheckBox* backupCheck;
    QLineEdit* backupPathEdit;
    QPushButton* backupPathButton;
    QLabel* backupPathProblemLabel;  // why the nightly backup would fail into that folder
    QLabel* backupLabel;
    QPushButton* backupNowButton;
    QCheckBox* checkUpdatesCheck;
    QRadioButton *installManualRadio, *installAutoRadio;
    QButtonGroup* installMomentGroup;
    QLabel* updateLabel;
    QPushButton* updateButton;
    int updateButtonTag = 0;  // 0 check, 1 download, 2 install
    QCheckBox* installNowCheck;
    QPushButton* deleteUpdateButton;
    QLabel* hintLabel;  // the core's status text
    QCheckBox* sendCrashLogCheck;
    QPushButton* sendLogsButton;
    QPushButton* debugUpdateButton;
    QTimer statusTimer;

    void showUpdateState();
    void updateButtonClick();
    void debugUpdateButtonClick();
    void deleteUpdateButtonClick();
    void statusTimerTimer();
    void backupNowButtonClick();
    void sendLogsButtonClick();
    void backupPathEditChange();
    void backupPathButtonClick();
    void installMomentClick(int index);
    // Shows under the folder field why a backup there would fail; nothing when it would not.
    void showBackupPathProblem();

private:
    std::unique_ptr<zset::SystemPageLogic> logic() const;
    // Asked before a step that may end the program while a deck plays; false: the person said no.
    bool airMayStop();
    zset::ISystemService& service_;
    zpage::SwitchBindings switches_{this};
    QTimer pathCheckTimer_;
};
