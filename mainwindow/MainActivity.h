#pragma once

#include "mainwindow/AirPorts.h"
#include "mainwindow/MainActivityCore.h"

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <array>
#include <memory>

class TGlobalHotKeys;

// The main window. It waits until the core reports itself ready (or gives up), then sets itself
// up in one pass. The air's logic lives in TMainActivityCore; the window reads its widgets,
// calls the core and draws the core's display.
class TMainActivityForm : public QMainWindow, private IAirUi {
    Q_OBJECT
    // First: the public state below refers into the core.
    std::unique_ptr<IStepScheduler> scheduler_;
    std::unique_ptr<IAirEngine> engine_;
    std::unique_ptr<TMainActivityCore> core_;

public:
    explicit TMainActivityForm(QWidget* parent = nullptr, std::unique_ptr<IAirEngine> engine = nullptr);
    ~TMainActivityForm() override;

    TMainActivityCore& core() { return *core_; }

    // Public state read by other parts.
    int currentType = 1;
    int& currentPlayerNo;
    bool& playedOnce;
    bool inited = false;
    bool darkTheme = false;
    QWidget* PanelContainer = nullptr;
    std::array<QString, 6> FABfolders;
    // Spectrum band tables of the on-air display.
    std::array<float, 513> barkTimeScale{};
    std::array<float, 66> barkVolScale{};
    std::array<float, 66> FFTPeacks{};

    // Brings the window to the front (a second start of the program asks for it).
    void activate();

    // Start-up: stage 1 with a sender waits for the core, stage 2 (no sender) sets everything up.
    void FormCreate(QObject* Sender);
    void updatePrefsUI();
    void updatePrefs();

    // Transport.
    bool PlayButtonClick(int fromId, bool manually) { return core_->PlayButtonClick(fromId, manually); }
    void PLAYNEXT1Click() { core_->PLAYNEXT1Click(); }
    void TaskbarThumbButtonClick() { PLAYNEXT1Click(); }
    void updateNextTrack() { core_->updateNextTrack(); }
    void stopEntireAir(int id) { core_->stopEntireAir(id); }
    void stopAllBassPlayers() { core_->stopAllBassPlayers(); }
    void previewTrack(QTableWidget* grid);
    void alarmPlayButton(int reason) { core_->alarmPlayButton(reason); }
    void sTitleBar1Items2Click(QObject* Sender);

    // Timers.
    QTimer fastTimer, threeHzTimer, oneSecondTimer, CheckTracksTimer, hourTimer, WraningTimer;
    void fastTimerTimer();
    void threeHzTimerTimer();
    void oneSecondTimerTimer();

    // The playlist grid (the full grids are their own work).
    QTableWidget* zdGridPlaylist = nullptr;
    QPushButton* NextFloatButton = nullptr;
    QPushButton* stopFloatBtn = nullptr;
    QPushButton* autopilotButton = nullptr;
    QLabel *LabelPlayerPrev, *LabelPlayerNext, *LabelCountdownPrev, *LabelCountdownNext;
    QLabel *LabelPlayerAlarm, *LabelCountdownAlarm, *silenceAlarmLabel;
    QLabel* clockLabel = nullptr;  // time and date of the title bar

    bool stopMe = false;
    bool closed() const { return closed_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    // Stage 1's wait and the window events.
    void waitForApp();
    bool FormCloseQuery();
    void FormClose();
    void FormResize();
    void restoreGeometry();
    void registerHotKeys();
    void onHotKey(int id);
    void startupTask();
    void applyDisplay(const OnAirDisplay& d);
    void loadPlaylist();
    void buildSpectrumTables();

    // IAirUi
    int playlistCurrentId() override;
    void refreshTracks(const QString& table) override;
    void VK_F2proc(bool fromRestart, bool andFocus) override;
    void blinkCurrentRow(const QString& table, bool longBlink) override;
    void locatePlaylistRow(int id, bool andNext) override;
    void hint(const QString& text, int ms) override;
    void mytoast(const QString& text) override;
    void trayNotification(const QString& title, const QString& text, bool alarm) override;
    bool askYesNo(const QString& text) override;
    void errorBox(const QString& text, const QString& caption) override;
    void displayChanged(const OnAirDisplay& d) override;

    std::unique_ptr<TGlobalHotKeys> hotKeys_;
    QTimer startTimer_;
    bool closed_ = false;
};

extern TMainActivityForm* MainActivityForm;
