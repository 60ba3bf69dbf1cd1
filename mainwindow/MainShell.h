#pragma once

#include "mainwindow/logic/ShellCore.h"

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVariantAnimation>
#include <functional>
#include <vector>

class QStatusBar;
class QSystemTrayIcon;
class TstatusbarLogForm;
class TMainActivityForm;

// A QR code enlarged by whole multiples without smoothing (a blurred code does not scan).
class TQrImage : public QWidget {
    Q_OBJECT
public:
    explicit TQrImage(QWidget* parent);
    void setImage(const QImage& image);
    QImage image() const { return image_; }
signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QImage image_;
};

// The hint line (status bar panel 2): plain text, or red text with a warning sign for warnings.
class THintLine : public QWidget {
    Q_OBJECT
public:
    explicit THintLine(QWidget* parent);
    void setHint(const QString& text, bool warning);
    QString text() const { return text_; }
    bool warning() const { return warning_; }
signals:
    void activated();  // Enter or Space: the hint history opens

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QString text_;
    bool warning_ = false;
};

// The shared progress gauge at the right of the status bar: an arc from min to max.
class TSpinnerGauge : public QWidget {
    Q_OBJECT
public:
    explicit TSpinnerGauge(QWidget* parent);
    void setRange(int minimum, int maximum);
    void setValue(int value);
    int value() const { return value_; }
    int maximum() const { return max_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int min_ = 0, max_ = 7, value_ = 0;
};

// The frame of the main window around the grids: title bar, side menu with the work side
// panel, remote-access QR panel, status bar with the hint line, badges and notices. It draws
// what TMainShellCore publishes and forwards what the operator does.
// Threads: main thread only; the window queues calls from workers.
class TMainShell : public QObject, public IShellUi {
    Q_OBJECT
public:
    TMainShell(TMainActivityForm& form, IStepScheduler& scheduler);
    ~TMainShell() override;

    TMainShellCore core;

    // Where the body of the window goes (between the side panels and the right edge).
    QWidget* BodyHost = nullptr;
    QWidget* PanelMain = nullptr;

    // Title bar.
    QFrame* sTitleBar1 = nullptr;
    QPushButton *TitleBarItemTime, *TacTitleBarFillMode, *TacTitleBarRebuildAir, *TacTitleBarAutopilot,
        *TacTitleBarAppCaption;
    QLabel *TitleBarItemDate, *TacTitleBarDebug, *TacTitleBarIdle;

    // Side menu.
    QFrame* SideMenuSplitView = nullptr;
    QPushButton *SpeedButtonHamburger, *SpeedButtonProfile, *sSpeedButtonFX, *SpeedButtonQR, *speedButtonTracks,
        *SpeedButtonPrefs;
    QPushButton *BugsBadgeBtn, *updateBadgeBtn, *bedPlayerBadgeBtn;
    QFrame* sSplitView2 = nullptr;

    // Remote access.
    QFrame* QRPanel = nullptr;
    TQrImage* QRImage = nullptr;
    QImage qrCode;  // the code at one pixel per module
    // Sources of the remote-access address; the server and the QR maker fill these.
    std::function<RemoteAccessInfo()> remoteAccessInfo;
    std::function<QImage(const QString&)> remakeQR;

    // Status bar.
    QStatusBar* sStatusBar1 = nullptr;
    QLabel *statusPanel0, *statusPanel1, *statusPanel3;
    THintLine* statusPanel2 = nullptr;
    TSpinnerGauge* spinner = nullptr;
    TstatusbarLogForm* statusbarLogForm = nullptr;

    // Notices.
    QFrame* WraningPanel = nullptr;
    QLabel *wraningLabel, *wraningExplanationLabel;
    QTimer WraningTimer;
    QSystemTrayIcon* JvTrayIcon1 = nullptr;
    QLabel* toastWindow = nullptr;

    // Handlers (main thread).
    void SpeedButtonHamburgerClick() { core.SpeedButtonHamburgerClick(); }
    void SpeedButtonPrefsClick(QObject* Sender);
    void updateQR();
    void QRImageClick() { core.QRImageClick(); }
    void sStatusBar1MouseUp(int x);
    void openStatusbarLog();
    void BugsBadgeBtnClick() { core.BugsBadgeBtnClick(); }
    void WraningPanelMouseDown();
    void showToast(const QString& text);
    // Shows the notice; whether notices are on is decided by the caller when it asks.
    void trayNotification(const QString& title, const QString& text, bool error);
    void HintsLineShow(int typpe, const QString& err);
    void setIdle(bool visible, int seconds);
    void placeOverlays();
    bool sliding() const;  // the side menu or the work panel is still sliding to its width
    // The badge "играет" on the jingle machine's button: shown while the bed plays, blinking.
    void bedPlayerBadgeTick(bool bedPlays);
    MenuSection sectionOf(QObject* button) const;
    QPushButton* buttonOf(MenuSection s) const;

    // IShellUi
    void shellChanged(const ShellDisplay& d) override;
    void hintAt(HintAt where, const QString& text, int ms) override;
    void setClipboardText(const QString& text) override;
    int windowWidth() override;
    void showMenuFrame(MenuSection section) override;
    void setBugsBadgeOnMenuFrame(int count) override;
    bool workFrameShown() override;
    void closeWorkFrame() override;
    void log(const QString& s) override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildTitleBar(QWidget* parent);
    void buildSideMenu(QWidget* parent);
    void buildStatusBar();
    void buildOverlays();
    QPushButton* sideButton(const QString& name, const QString& symbol, const QString& caption, const QString& hint);
    QPushButton* badge(const QString& name, QWidget* host, int dx, int dy, const QString& hint);
    void placeBadge(QPushButton* badge);
    void animateWidth(QWidget* w, QVariantAnimation& a, int target);
    void updateSideCaptions();

    TMainActivityForm& form_;
    ShellDisplay shown_;
    QVariantAnimation sideAnim_, workAnim_;
    QTimer toastTimer_;
    int workWidth_ = 170;
    int qrRetries_ = 0;
    int bedBadgeTag_ = 0;
    struct SideCaption {
        QPushButton* button;
        QString symbol, caption;
    };
    std::vector<SideCaption> sideCaptions_;
};
