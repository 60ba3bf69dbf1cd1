#pragma once

#include "platform/link/LinkServer.h"
#include "watchdog/WatchdogCheck.h"

#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSystemTrayIcon;
class QTimer;
class QToolButton;
class QFrame;
namespace zsys {
class IniFile;
}

namespace zwd {

// The watchdog's one window. It shows what the check finds and forwards its buttons and the
// link's events to it. Without a notification area it stays a normal window that is never
// hidden, so the operator can always reach it.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    TForm1(WatchdogCheck* check, zsys::IniFile* ini, QWidget* parent = nullptr);
    ~TForm1() override;

    // Serves the link with these settings (false when it cannot listen; logged).
    bool startLink(const zlink::LinkConfig& config);
    zlink::LinkServer* link() const { return link_; }

    // Start-up after the switches and the settings are known.
    void FormCreate(const QString& exeDir);

    bool hasTray() const { return tray_ != nullptr; }
    void TrayButtonClick();
    void checkExePath();
    void Button1Click() { check_->Button1Click(); }
    void killSpeedButtonClick() { check_->killSpeedButtonClick(); }
    void SpeedButton1Click() { check_->SpeedButton1Click(); }
    void debugLabelClick();
    void FormClose();

    // Texts as shown, for tests.
    QString respondingText() const;
    QString stayText() const;
    QString pathStateText() const;
    QString debugText() const;
    QString memoText() const;
    bool progressShown() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void blink();
    void paintLabels();
    void addMemo(const QString& line);
    void hideWindow();
    void CornerButton1Click();
    void zrvFilenameEditClick();
    void SpeedButton2Click();

    WatchdogCheck* check_;
    zsys::IniFile* ini_;
    QString exeDir_;
    bool pathExists_ = false;
    bool blinkPhase_ = false;
    bool closing_ = false;
    bool linkFailed_ = false;  // the window stays up at start so the operator sees it
    zlink::LinkServer* link_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QTimer* blinkTimer_;

    QLabel* Label1;
    QToolButton* CornerButton1;
    QFrame* ZrvPathCalloutPanel;
    QLineEdit* zrvFilenameEdit;
    QLabel* respondingLabel;
    QLabel* stayLabel;
    QFrame* progressPanel;
    QProgressBar* ProgressBar1;
    QPushButton* SpeedButton1;
    QPushButton* Button1Widget;
    QPushButton* killSpeedButton;
    QPlainTextEdit* Memo;
    QPushButton* SpeedButton2;
    QLabel* debugLabel;
};

}  // namespace zwd
