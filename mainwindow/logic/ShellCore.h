#pragma once

#include "air/AirPorts.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace zsys {
class IniFile;
}

// The sections of the side menu; each shows its menu frame in the work side panel.
enum class MenuSection { None, Profile, Options, Tracks };

// What the window shell draws: title bar, side menu, status bar, badges, the QR panel and the
// progress panel. The logic publishes it; the widgets only draw it.
struct ShellDisplay {
    QString appCaption;            // the station title of the title bar
    bool updateBadgeVisible = false;
    int updateBadgeTag = 0;
    QString hamburgerText;

    bool sideMenuOpen = false;     // 150 px open, 45 px compact
    bool workPanelOpen = false;    // the work side panel with the section's menu frame
    MenuSection currentMenuBtn = MenuSection::None;  // the selected section button
    MenuSection menuFrame = MenuSection::None;       // the class of the menu frame that exists
    bool floatingButtonsVisible = true;

    QString statusText;            // status bar panel 0
    QString hintText;              // panel 2, the hint line
    int hintWidth = 100;
    bool hintWarning = false;      // red text with the warning sign

    int bugsCount = 0;             // the error badge on the settings button
    bool bugsVisible = false;
    QString bugsHint;

    QString qrAddress;             // empty: remote access is off
    QString qrHint;                // hint of the remote-access button
    int qrTag = 0;                 // -1 for 2.8 s after a copy
    bool qrHintEnabled = true;
    bool qrPanelVisible = false;

    enum class Wraning { Hidden, Armed, Shown };
    Wraning wraning = Wraning::Hidden;
    bool wraningTimerOn = false;
    int wraningInterval = 5000;
    int wraningMoves = 0;          // counts re-placements of the panel (centred, 50 px down)
};

// What the shell's logic needs of the window and of the rest of the program.
// Threads: main thread only.
class IShellUi {
public:
    virtual ~IShellUi() = default;
    virtual void shellChanged(const ShellDisplay& d) = 0;
    enum class HintAt { UpdateBadge, BugsBadge, QRButton };
    virtual void hintAt(HintAt where, const QString& text, int ms) = 0;
    virtual void setClipboardText(const QString& text) = 0;
    virtual int windowWidth() = 0;
    // Creates the menu frame of the section in the work side panel and frees the one before.
    virtual void showMenuFrame(MenuSection section) = 0;
    virtual void setBugsBadgeOnMenuFrame(int count) = 0;
    virtual bool workFrameShown() = 0;   // the work area holds a page
    virtual void closeWorkFrame() = 0;   // closes that page (it saves first)
    virtual void log(const QString& s) = 0;
};

// Where the remote-access address comes from: the local address and the server's state.
struct RemoteAccessInfo {
    QString localIP;
    int port = 0;       // 0: the server listens on no port
    QString whyOff;     // the reason when port is 0
};

// The logic of the window shell without a window.
// Threads: main thread only; the window queues calls from workers to it.
class TMainShellCore {
public:
    TMainShellCore(IShellUi& ui, IStepScheduler& scheduler);

    ShellDisplay display;
    QStringList* statusbarLog2 = nullptr;  // App.statusbarLog2: the hint line's history

    // Title bar.
    void updateTitlelogo(zsys::IniFile& ini, double nowDays);
    // Every second while the update badge shows: its count goes on, and its colour with it.
    void updateBadgeTick();
    static QString stationTitle(zsys::IniFile& ini, double nowDays);

    // Side menu.
    void SpeedButtonHamburgerClick();
    void SpeedButtonPrefsClick(MenuSection sender);
    void OpenSubmenuFrame(MenuSection section);

    // Status bar and notices.
    void HintsLineShow(int typpe, const QString& err, double nowDays);
    void updateStatusBar(const QString& text);
    void BugsBadgeBtnInc(int increment, const QString& err);
    void BugsBadgeBtnClick();
    void sStatusBar1MouseUp();  // the error-log viewer was opened: the hint line resets
    // Where a tray notice goes without a notification area (kind 100 for errors).
    static int trayHintKind(bool error) { return error ? 100 : 101; }

    // Remote access.
    void updateQR(const RemoteAccessInfo& info);
    static QString remoteAddress(const RemoteAccessInfo& info);
    void SpeedButtonQRMouseEnter();
    void SpeedButtonQRMouseLeave();
    void SpeedButtonQRClick();
    void QRImageClick();

    // Progress panel.
    enum class WraningSender { Window, Panel, None, Timer };
    void WraningTimerTimer(WraningSender sender);

    // Esc: the QR panel and the work side panel (the window does the other steps).
    void clearShellPanels(bool modalActive, const QString& modalCaption);

private:
    void publish() { ui_.shellChanged(display); }
    IShellUi& ui_;
    IStepScheduler& scheduler_;
};
