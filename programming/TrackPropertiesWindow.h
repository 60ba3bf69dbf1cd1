#pragma once

#include "programming/logic/TrackPropertiesWindow_logic.h"
#include "programming/TrackPropertiesWindow_wave.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QTimeEdit;
class QTimer;
class QToolButton;
class QVBoxLayout;
class TTrackWaveBox;

// The track properties window: one row of tracks or playlist, edited at once, with its waveform,
// fade marks, volume, pre-listen, speech and the song information lookup. A new window per
// request; several may be open. It shows what TTrackPropsLogic publishes and forwards the user's
// edits to it; the delayed steps are its own timers, so a closed window's step never runs.
class TTrackPropertiesWindowForm : public QWidget {
    Q_OBJECT
public:
    explicit TTrackPropertiesWindowForm(TTrackPropsHost* host = nullptr);
    ~TTrackPropertiesWindowForm() override;

    // Creates, shows and loads a window for a row (the way the grids and the bed list open it).
    static TTrackPropertiesWindowForm* open(int ID, const QString& tablename, QWidget* centreOn = nullptr);

    void fillData(int ID, const QString& tablename);
    // Opens the song format panel (the grid's "Формат трека" asks for it).
    void openFormats();
    void changed(bool cancelEnabled, bool saveEnabled);
    void refressh(bool withPlaylist);

    // Waveform (its own file).
    void showWaveform(bool recalc);
    bool loadWaveCache();
    void paintWaveform();
    void showWaveMessage(const QString& text);
    void showSpeechStatus(int code);

    // Questions go through this when set (tests answer them); else a modal box on the window.
    std::function<QMessageBox::StandardButton(const QString& text, QMessageBox::StandardButtons buttons)> OnAsk;
    // The information box "Трек выйдет завтра!"; tests replace it.
    std::function<void(const QString& text)> OnInform;

    TTrackPropsLogic logic;
    TTrackWave wave;
    TWaveAnalysis analysis;
    TTrackPreview preview{logic, wave};
    QImage fBufferBitmapMain;
    bool waveMessageShown = false;
    double fBufferBitmapMainLockTime = 0;  // ms since the epoch of the last zoom step
    double speechStatusCheckTime = 0;
    int sPlayBitBtnTag = 0;
    int sTTSBitBtnTag = 0;
    bool closing = false;

    // Controls the tests and the benchmark reach.
    QLineEdit* sEdit2;
    QLineEdit* filenameEdit;
    QPushButton* sBitBtn10;
    QPushButton* sBitBtn9;
    QGroupBox* sGroupBox1;
    QPushButton* sPlayBitBtn;
    QSlider* sTrackBar18;
    QLabel* sLabel2;
    QLabel* sLabel5;
    QProgressBar* ILProgressBar1;
    QProgressBar* ILProgressBar2;
    QSlider* AdvTrackBar31;
    QLabel* sPanel4_0Caption;
    TTrackWaveBox* PaintBoxMain;
    QPushButton* sSpeedButton4;
    QPushButton* sSpeedButton2;
    QDoubleSpinBox* fadeoutDecimalSpinEdit;
    QPushButton* sSpeedButton3;
    QLabel* sLabel4;
    // Panels of the accordion, in order: format, air time, speech, comments, options, internet.
    std::array<QToolButton*, 6> panelHeads{};
    std::array<QWidget*, 6> panelBodies{};
    std::array<std::array<QCheckBox*, 3>, 6> AdvRatingGrid1{};
    QGroupBox* datetimeGroupBox;
    QTimeEdit* datetimeTimePicker;
    QLineEdit* sEdit1;
    QList<QPushButton*> presetButtons;
    QCheckBox* sSlider9;
    QSpinBox* prioritySpinEdit;
    QPlainTextEdit* speakerMemo;
    QLabel* ttsVoiceNameLabel;
    QDoubleSpinBox* talkTimeSpinEdit;
    QCheckBox* sSlider5;
    QPushButton* sTTSBitBtn;
    QSlider* sTrackBarTTS;
    QLabel* sLabelTTS;
    QLabel* sLabelTTSstatus;
    QPlainTextEdit* commentsMemo;
    QCheckBox *sSlider6, *sSlider7, *sSlider2, *sSlider1, *sSlider8, *coldStartSwitch, *coldMixSwitch;
    QPlainTextEdit* propertiesMemo;
    QPushButton* sBitBtnLastFm;
    QPlainTextEdit* sMemoLastFm;
    QLabel* sImageLastfm;
    QCheckBox* sCheckBox1;
    QWidget* sPanel1;
    QPushButton* sSpeedButton1;
    QPushButton* sBitBtn1;
    QPushButton* sBitBtn2;
    QPushButton* findButton;
    QLabel* lengthLabel;
    QLabel* bpmLabel;
    QLabel* missingLabel;
    QTimer* TLClockGenRelaxed;
    QTimer* analysisTimer;
    QTimer* speechDelayTimer;  // the speech after the track's talk time

    // Handlers (the system's names).
    void sBitBtn1Click();
    void sBitBtn2Click();
    void sSpeedButton1Click();
    void findClick();
    void sBitBtn9Click();
    void sBitBtn10Click();
    void datetimeTimePickerChange();
    void fromNowClick(int seconds);
    void deviationButtonClick(int seconds);
    void sEdit1Change();
    void sEdit1Exit();
    void sPlayBitBtnClick();
    void sTrackBar18Change();
    void sTTSBitBtnClick();
    void sTrackBarTTSChange();
    void fadeClick(bool fadeIn);
    void fadeoutDecimalSpinEditChange();
    void sSpeedButton3Click();
    void AdvTrackBar31Change();
    void AdvTrackBar31Release(bool ctrl);
    void TLClockGenRelaxedTimer();
    void analysisTimerTimer();
    void sBitBtnLastFmClick();
    void showSongLookup(const QString& memo, const QImage& cover);
    int lookupsShown = 0;
    void expandPanel(int index);

    // The waveform box's events.
    void waveMouse(int x, Qt::MouseButtons buttons);
    void waveEnter(bool entered);
    bool waveWheel(bool up);
    bool waveHovered = false;

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void buildLayout();
    QWidget* buildLeft();
    QWidget* buildRight();
    QWidget* addPanel(QVBoxLayout* into, int index, const QString& caption);
    void connectHandlers();
    void showView();
    void setCaption(const QString& text);
    void airRefused(const QString& text);
    void writeSwitch(TTrackPropsLogic::Switch which, bool on, bool withPlaylist = true);
    void setTTSState(int state);
    void startAnalysis();
    void stopPreviewHere();
    void startStreamPreview();
    bool save();
    QMessageBox::StandardButton ask(const QString& text, QMessageBox::StandardButtons buttons);
    void afterClose();

    bool inited() const { return logic.inited; }
    int guardSeek_ = 0, guardTts_ = 0, guardFade_ = 0, guardPicker_ = 0;
    QTimer* flashTimer_;
    int flashStep_ = 0;
};

// The waveform box: paints the window's picture and the cursors, forwards the mouse.
class TTrackWaveBox : public QWidget {
    Q_OBJECT
public:
    explicit TTrackWaveBox(TTrackPropertiesWindowForm* form);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    TTrackPropertiesWindowForm* form_;
};
