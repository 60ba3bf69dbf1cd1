#pragma once

#include "settings/LevelSlider.h"
#include "settings/PageControls.h"

#include <QToolButton>
#include <array>
#include <functional>

// The page "Аудио тракт": sound cards, the level of every source and output, the line input's
// treatment, the output compressor, the stream taken in, the mp3 streams sent out, the speech
// announcer, the effects pad and the metronome. It drives the running engine and writes each
// setting at once. Main thread.
class TFrameOptionsAudio : public TWorkFrame {
    Q_OBJECT
public:
    explicit TFrameOptionsAudio(QWidget* parent = nullptr);
    void init() override;
    void Inout() override;

    QString filename1;          // the sound-check file last chosen or played
    uint32_t durationBytes = 0;  // length of deck 1's stream (the monitoring keeps it)
    QString ttsMicCheck;
    // The player whose spectrum the spectrum box drew last; the hum filter takes its tone.
    int spectrumPlayer = 1;

    // Level bars.
    zpage::LevelSlider *mixer1Bar, *lineinLevelBar, *streaminLevelBar, *masterBar, *previewBar, *metronomBar, *ttsBar,
        *fxBar, *windowsBar;
    std::array<zpage::LevelSlider*, 9> levelBars() const
    {
        return {mixer1Bar, lineinLevelBar, streaminLevelBar, masterBar, previewBar, metronomBar, ttsBar, fxBar, windowsBar};
    }
    // Switches.
    QCheckBox *lineinSwitch, *streaminSwitch, *streamOutSwitch, *previewLineOutSwitch, *previewStreamSwitch, *ttsSwitch,
        *duckerSlider, *improveSlider, *fxSwitch, *metronomSwitch;
    // Line input treatment.
    QPushButton *eqButton, *lineinEqOnButton, *killLowButton, *killHighButton, *swapButton, *phaseButton, *monoButton,
        *humFilterButton, *eqResetButton;
    std::array<zpage::LevelSlider*, 10> eqBands{};
    zpage::LevelSlider* balanceBar;
    QWidget* eqPanel;
    // Compressor.
    QPushButton *compressorPanelButton, *compressorOnButton, *compressorResetButton;
    zpage::LevelSlider *compThresholdBar, *compAttackBar, *compReleaseBar, *compRatioBar, *compGainBar;
    QLabel *compThresholdLabel, *compAttackLabel, *compReleaseLabel, *compRatioLabel, *compGainLabel;
    QWidget* compressorPanel;
    // Streams.
    QLineEdit *streamInEdit, *streamOutServerEdit, *streamOutPassEdit, *previewPortEdit;
    QPushButton *streamInSaveButton, *streamInEqButton, *streamOutSaveButton, *previewPortSaveButton;
    QLabel *linkLabel, *bigQrImage;
    QToolButton* qrImage;
    QWidget* bigQrPanel;
    // Devices and the sound-check file.
    QPushButton *airDeviceButton, *previewDeviceButton, *lineinDeviceButton;
    QLineEdit* fileEdit;

    // Handlers, by what they do.
    void levelBarChange(zpage::LevelSlider* bar);
    void levelBarRelease(zpage::LevelSlider* bar, bool ctrl);
    void lineinSwitchClick(bool on);
    void streaminSwitchClick(bool on);
    void streamOutSwitchClick(bool on);
    void previewLineOutSwitchClick(bool on);
    void eqButtonClick();
    void lineinEqChange();
    void eqBandChange();
    void eqResetButtonClick();
    void sSpeedButton4Click();  // hum filter and the channel buttons
    void compressorOnButtonClick();
    void compressorBarChange();
    void compressorResetButtonClick();
    void ttsSlidersClick(bool improveChanged);
    void streamInSaveButtonClick();
    void streamOutSaveButtonClick();
    void previewPortSaveButtonClick();
    void linkLabelClick();
    void deviceButtonClick();
    void updateMMSurl();
    void showDeviceNames();
    void streamTestButtonRule();

    // The whole engine's new start (tests count it); none: the core's.
    std::function<void()> reinitEngine;
    // Where the local address comes from (tests give one).
    std::function<QString()> localIP;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void buildCompressor(QWidget* body);
    QLayout* buildLineIn(QWidget* body);
    QLayout* buildStreams(QWidget* body);
    QLayout* buildPreview(QWidget* body);
    void fillControls();
    void fillPassword();
    void applyLineinChain();
    void writeEqBands();
    void writeCompressor();
    void showCompressorLabels();
    void setLevel(zpage::LevelSlider* bar, int value);
    void reinit();
    bool deckOnAir() const;
    zpage::SwitchBindings switches_{this};
    QString linkHint_;
    bool linkCopied_ = false;
};

// Switches a control's hint off and, 2800 ms later, on again (while the control lives).
void tempToggleHint(QWidget* control);
