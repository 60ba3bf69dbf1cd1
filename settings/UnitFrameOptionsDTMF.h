#pragma once

#include "pagekit/PageControls.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTimer>
#include <functional>

// The page "Детектор DTMF": whether the core's detector runs and on what, how the two channels are
// combined, which codes start the advertising break, whether events go to Logs/DTMF.log; it shows
// the detector at work (spectrum, the last ten tones, the history) and can route the analysed
// signal to the preview card. Main thread; the drawings read the core's detector state there.
class TFrameOptionsDTMF : public TWorkFrame {
    Q_OBJECT
public:
    explicit TFrameOptionsDTMF(QWidget* parent = nullptr);
    void init() override;
    void Inout() override;

    QGroupBox* dtmfGroup;  // "Распознавать DTMF", its check box switches the detector
    QRadioButton *sourceLineIn, *sourceStream;
    QButtonGroup* sourceButtons;
    QGroupBox* channelsGroup;
    QButtonGroup* channelButtons;  // ids 0..3 as audio/dtmfSubtractCase
    QLineEdit* codeEdit;           // "Реклама влёт"
    QCheckBox* logSwitch;
    QCheckBox* previewSwitch;
    QWidget* spectrumBox;
    QWidget* toneGridBox;
    QPlainTextEdit* historyMemo;
    QPushButton* deleteLogButton;
    QTimer displayTimer;

    void dtmfGroupChange();      // detector on/off or its source
    void channelsGroupChange();  // how the channels are combined
    void sEdit1Change();         // the code list
    void logSwitchClick(bool on);
    void previewSwitchClick(bool on);
    void displayTimerTimer();
    void loadLogs();
    void deleteLogButtonClick();
    QString logPath() const;

    // The whole engine's new start and the detector's restart; none: the core's.
    std::function<void()> reinitEngine;
    std::function<void()> restartDetector;

private:
    void writeGroups();
    void restart();
    QString lastCodeText_;
};
