#pragma once

#include "settings/LevelSlider.h"
#include "pagekit/PageControls.h"

#include <QTimer>
#include <QToolButton>
#include <array>
#include <functional>

// The page "Аудио тракт": sound cards, the level of every source and output, the line input's
// treatment, the output compressor, the stream taken in, the mp3 streams sent out, the speech
// announcer, the effects pad and the metronome. It drives the running engine and writes each
// setting at once. Main thread.
class TLevelBar;

class TFrameOptionsAudio : public TWorkFrame {
    Q_OBJECT
public:
    explicit TFrameOptionsAudio(QWidget* parent = nullptr);
    void init() override;
    void Inout() override;

    QString filename1;          // the sound-check file last chosen or played
    int64_t durationBytes = 0;  // length of deck 1's stream in bytes (the monitoring keeps it)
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

    // Monitoring: the meters, deck 1's progress, the spectrum of the deck on air.
    TLevelBar *previewMeterL, *previewMeterR, *airMeterL, *airMeterR;
    QSlider* progressBar;
    QLabel* timeLabel;
    QWidget* spectrumBox;  // "Трек в эфире"
    QPushButton* logScaleButton;
    QTimer JvThreadTimer1;
    // Sound checks.
    QToolButton* soundCheckPanelButton;
    QWidget* soundCheckPanel;
    QList<QPushButton*> soundCheckButtons;
    QPushButton *previewPlayButton, *lineinPreviewButton, *lineinAirButton, *fxTestButton, *ttsAirTestButton,
        *ttsPreviewTestButton, *streamTestButton, *streamAirTestButton;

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

    // Sound checks and monitoring.
    void JvThreadTimer1Timer();
    void progressBarChange();
    void paintSpectrum(QPainter& g);
    // Plays a sound-check file or stream on a player; a second press of the same item stops it.
    void playMicCheck(const QString& fileName, int player, QString& error);
    void soundCheckButtonClick(int index);
    void fileEditClick();
    void sSpeedButtonPreviewPlayClick();
    void sSpeedButtonPreviewLineinClick(QPushButton* button, int player);
    void fxTestClick();
    void sBitBtn14Click(bool preview);  // the speech test
    void streamTestClick(int player);
    // A resource below the program's folders (the station's, ../../, beside the executable); the
    // station's own path when none holds it.
    static QString resourcePath(const QString& name);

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
    void buildChecks(QWidget* body);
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
