#pragma once

#include "air/FxCore.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <memory>
#include <vector>

class TzdGrid;

// A section of the window with a header that collapses it (Space or Enter on the header too).
class TFxCategoryPanel : public QFrame {
    Q_OBJECT
public:
    TFxCategoryPanel(const QString& name, const QString& caption, QWidget* parent);
    QWidget* body() const { return body_; }
    QToolButton* header() const { return header_; }
    bool Collapsed() const { return collapsed_; }
    void SetCollapsed(bool on);
    void setCaption(const QString& caption);
    int collapsedHeight() const;
    void applyTextColor(const QColor& c);
signals:
    void collapsedChanged(bool collapsed);

private:
    QToolButton* header_;
    QWidget* body_;
    bool collapsed_ = false;
};

// The cassette that turns while the bed plays.
class TFxCassette : public QWidget {
    Q_OBJECT
public:
    explicit TFxCassette(QWidget* parent);
    void setRunning(bool on);
    bool running() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QTimer timer_;
    int angle_ = 0;
};

// The volume bar: Ctrl+click (or Ctrl+Space) puts it back to 100.
class TFxVolumeBar : public QSlider {
    Q_OBJECT
public:
    explicit TFxVolumeBar(QWidget* parent);
    std::function<void()> OnCtrlClick;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

// The jingle machine and the bed player: a tool window the main window creates once and hides
// on close. It shows what TFxCore publishes and forwards what the operator does.
class TSettledPlacement;

class TFxForm : public QWidget, private IFxUi {
    Q_OBJECT
public:
    TFxForm(QWidget* parent, FxAir air, std::unique_ptr<IFxEngine> engine = nullptr,
            IStepScheduler* scheduler = nullptr);
    ~TFxForm() override;

    TFxCore& core() { return *core_; }
    bool allowSavePos = false;
    // The header's remote-access and settings sections act on the main window.
    std::function<void()> onShowQR, onEditEffects;

    // Components that matter.
    QWidget* sHeaderControl1;
    QPushButton *headerQR, *headerEdit, *headerRebuild;
    TFxCategoryPanel *CategoryPanel1 = nullptr, *CategoryPanel2 = nullptr;
    QWidget* FlowPanel1;
    QLabel* FlowPanel1Caption;
    std::vector<QToolButton*> pads;
    TzdGrid* zdGridPlayer = nullptr;
    QToolButton* sPlayBitBtn;
    TFxCassette* cassette;
    QLabel* cassetteLabel;
    QSlider* sTrackBar18;
    TFxVolumeBar* AdvTrackBar31;
    QProgressBar *levelBarL, *levelBarR;
    QCheckBox *CheckBoxMusic, *CheckBoxSpecial, *CheckBoxPersonal;
    QToolButton* settingsRollOut;
    QFrame* settingsPanel;
    QPushButton* trackPropsLink;
    QCheckBox *fromStartSwitch, *autostopSwitch, *repeatToggleSwitch, *autostartToggleSwitch;
    QToolButton* addFileButton;
    QTimer TLClockGenRelaxed;

    // Handlers.
    void FormShow();
    void FormClose();
    void rebuildPads() { core_->rebuildPads(); }
    void sSpeedButton2Click(QObject* Sender) { core_->sSpeedButton2Click(Sender != nullptr); }
    void startBedFromAir() { core_->startBedFromAir(); }
    void layoutPanels();
    void savePlacement();
    void sSpeedButton3Click();  // "+"
    // The add-file dialog's answer (the dialog calls it; tests call it directly).
    void addFileChosen(const QStringList& files) { core_->addFileEnd(files); }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void buildHeader();
    void buildPadSection();
    void buildBedSection();
    QWidget* buildBedControls(QWidget* parent);
    void makePads(const FxDisplay& d);
    void placePads();
    QColor rowBackground(int recNo, QColor color);

    // IFxUi
    void fxChanged(const FxDisplay& d) override;
    QSize padArea() override;
    void hint(const QString& text) override;
    void padHint(int pad, const QString& text) override;
    void errorBox(const QString& text, const QString& caption) override;
    void openTrackProperties(int id, const QString& table) override;

    std::unique_ptr<IStepScheduler> ownScheduler_;
    std::unique_ptr<IFxEngine> engine_;
    std::unique_ptr<TFxCore> core_;
    int padsSerial_ = -1;
    bool closing_ = false;
    TSettledPlacement* placement_ = nullptr;  // moves and resizes are stored once settled
};

extern TFxForm* FxForm;
