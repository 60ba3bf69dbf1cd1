#pragma once

#include "core/BassWave.h"
#include "core/MainFormPorts.h"
#include "air/AirPorts.h"
#include "air/LoadFigures.h"
#include "air/AirRowFollow.h"
#include "air/MainActivityCore.h"
#include "mainwindow/OnAirStrip.h"
#include "air/TrackImport.h"
#include "mainwindow/TrackRowLook.h"

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QAction>
#include <QLineEdit>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QTimer>
#include <QUrl>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class QActionGroup;
class QBoxLayout;
class QMenu;
class TAirCommands;
class TGlobalHotKeys;
class TLevelBar;
class TTrackTable;
class TzdGrid;
class TzdDBSpeedButton;
class TTrackScheduleWindowForm;
class TScheduleLinkNotice;
class QMenu;
class QCheckBox;
class QHBoxLayout;
class TMainShell;
class QFileDialog;
class TExplorerDrop;
class TCreateTTSannouncementForm;
class TPaintBox;
class TonAirForm;
class TClockForm;
class TSettledPlacement;
namespace zabout {
class TUpdateCheck;
}
class TZdFreePanel;
class TCategoryPanel;
class TFormatsRollOutPanel;
enum class MenuSection;

// The main window. It waits until the core reports itself ready (or gives up), then sets itself
// up in one pass. The air's logic lives in TMainActivityCore; the window reads its widgets,
// calls the core and draws the core's display. Once made it is App->mainForm() for the pages
// and the core (IMainForm), until it goes.
class TMainActivityForm : public QMainWindow, public IMainForm, private IAirUi, private ITrackImportUi {
    Q_OBJECT
    // First: the public state below refers into the core.
    std::unique_ptr<IStepScheduler> scheduler_;
    std::unique_ptr<IAirEngine> engine_;
    std::unique_ptr<TMainActivityCore> core_;
    zonair::WaveStrip strip_;

public:
    explicit TMainActivityForm(QWidget* parent = nullptr, std::unique_ptr<IAirEngine> engine = nullptr);
    ~TMainActivityForm() override;

    TMainActivityCore& core() { return *core_; }
    TMainShell& shell() { return *shell_; }

    // Public state read by other parts.
    int currentType = 1;
    int& currentPlayerNo;
    bool& playedOnce;
    bool inited = false;
    bool darkTheme = false;
    QWidget* PanelContainer = nullptr;  // host of the work pages, inside PanelMain
    QWidget* PanelMain = nullptr;       // over the window's body while a work page is shown
    std::array<QString, 6> FABfolders;
    // Spectrum band tables of the on-air display.
    std::array<float, 513> barkTimeScale{};
    std::array<float, 66> barkVolScale{};
    std::array<float, 66> FFTPeacks{};

    // The on-air strip: the wave overview (or live trace) of the row on air, read from the strip.
    std::vector<uint16_t>& wavebufLmain;
    std::vector<uint16_t>& wavebufRmain;
    int& wavebufLmainIdx;
    QImage& fBufferBitmapMain;
    int& fBufferBitmapMainH;
    QWidget* splitterPanel = nullptr;
    TPaintBox* currtrackPaintBox = nullptr;
    int currtrackPaintBoxTag = 0;  // play position of the deck on air in 1/10000
    QLabel* currTrackImage = nullptr;  // small cover; its hint (tool tip) is the cover's key
    TZdFreePanel* ZdFreePanelCover = nullptr;
    int ZdFreePanelCoverTag = 0;  // seconds the cover panel stays open
    QLabel *currTrackImageBig = nullptr, *sLabel8 = nullptr, *sLabel10 = nullptr, *sLabel11 = nullptr, *sLabel27 = nullptr;
    QPushButton* sBitBtn2 = nullptr;
    QFrame* sPanel1 = nullptr;
    // Volume and level bars of the side menu; a bar's Tag -1 means the program moves it.
    QSlider *AdvTrackBarMaster = nullptr, *AdvTrackBarPreview = nullptr;
    int AdvTrackBarMasterTag = 0, AdvTrackBarPreviewTag = 0;
    TLevelBar *ILProgressBarAir0 = nullptr, *ILProgressBarAir1 = nullptr, *ILProgressBarPreview0 = nullptr,
              *ILProgressBarPreview1 = nullptr;
    QLabel *ULLabel1 = nullptr, *ULLabel2 = nullptr;
    // Properties of the on-air and of the pre-listened row, beside their volume bars.
    QToolButton *sButtonPropMaster = nullptr, *sButtonPropPreview = nullptr;
    // Seams: the scanner of track overviews and the song-information request.
    std::function<void(const TPBassWave&)> waveScanner;
    std::function<void(const QString&)> loadSongInfo;

    void resizeWaveBuffer();
    void currtrackPaintBoxPrepaint();
    void currtrackPaintBoxPaint(QPainter& canvas);
    void currtrackPaintBoxClick();
    void splitterPanelResize();
    void loadCurrTrackCover(const QString& title, int typpe, bool directOnly);
    void currTrackImageMouseEnter();
    void sPanel1MouseMove();
    void sBitBtn2Click();
    void AdvTrackBarMasterChange();
    void AdvTrackBarPreviewChange();
    void AdvTrackBarPreviewMouseUp(QSlider* Sender, Qt::KeyboardModifiers shift);
    const zonair::WaveStrip& strip() const { return strip_; }
    // A row went on air; its cover step half a second later.
    void clearWaveStrip() override;
    void coverStep(const QString& title, int typpe) override;

    // Brings the window to the front (a second start of the program asks for it).
    void activate();

    // Start-up: stage 1 with a sender waits for the core, stage 2 (no sender) sets everything up.
    void FormCreate(QObject* Sender);
    void updatePrefsUI() override;
    // The deejay on air (main/deejayId): the profile button shows their avatar and name.
    void showDeejayOnAir();
    int deejayShown_ = -1;  // the presenter the personal tab was last filtered for
    void updatePrefs() override;
    // Measures the library's new tracks in the background; a second call while it runs only logs.
    void sanitizeTracks() override { core_->sanitizeTracks(); }

    // Transport.
    bool PlayButtonClick(int fromId, bool manually) override { return core_->PlayButtonClick(fromId, manually); }
    void PLAYNEXT1Click() { core_->PLAYNEXT1Click(); }
    void TaskbarThumbButtonClick() { PLAYNEXT1Click(); }
    void updateNextTrack() { core_->updateNextTrack(); }
    void stopEntireAir(int id) { core_->stopEntireAir(id); }
    void stopAllBassPlayers() { core_->stopAllBassPlayers(); }
    void previewTrack(TzdGrid* grid);
    void alarmPlayButton(int reason) override { core_->alarmPlayButton(reason); }
    void sTitleBar1Items2Click(QObject* Sender);
    // The toast, for callers outside the window (the remote control).
    void showToast(const QString& text) override { mytoast(text); }
    int currentPlayer() const override { return currentPlayerNo; }
    bool autopilot() const override { return core_->autopilot; }
    void setWatchdogTreshold(double days) override { core_->watchdogTresholdSec = days; }
    bool windowVisible() const override { return isVisible(); }
    QRect windowFrame() const override { return frameGeometry(); }

    // Timers.
    QTimer fastTimer, threeHzTimer, oneSecondTimer, CheckTracksTimer, hourTimer, WraningTimer;
    void fastTimerTimer();
    void threeHzTimerTimer();
    void oneSecondTimerTimer();
    // The load figures of status panel 1; each draw (0..99) above 70 lets its step run.
    void loadFiguresTick(int drawFigures, int drawClear);

    // The playlist and the library: painted grids over rows read into memory.
    TzdGrid* zdGridPlaylist = nullptr;
    TzdGrid* zdGridTracks = nullptr;
    TTrackTable* FDTablePlaylist = nullptr;
    TTrackTable* FDTableTracks = nullptr;
    QLineEdit* SearchBox2 = nullptr;
    QAction* SearchBox2Button = nullptr;  // property "glyph": 40 search, 31 clear
    std::array<QToolButton*, 7> typeTabs{};
    double lastCurrentStartdattetime = 0;  // start of the playlist's current row (days)
    void zdGridTracksPaintPanel(TzdGrid* zdGrid, bool Selected, QRect CurrentRect);
    QColor zdGridTracksPaintPanelBackground(TzdGrid* zdGrid, bool Selected, QRect CurrentRect, QColor Color);
    zmain::RowBackground rowBackgroundOf(TzdGrid* zdGrid, const zmain::TrackRow& r, int width);
    void zdGridPlaylistPaintCurrent(TzdGrid* zdGrid);
    TzdGrid* getTableByName(const QString& tablename);
    void sSpeedButton6Click(QObject* Sender);
    void SearchBox2ButtonClick(QObject* Sender);
    bool searchInTracks(int ID);
    void Locate2lastCurrentStartdattetime(double t);
    void refreshTracks(const QString& table) override;
    void VK_F2proc(bool fromRestart, bool andFocus) override;
    // The playlist keeps the row on air in view unless the operator moved it within a minute
    // (every display tick).
    void followAirRow();
    // Row buttons, the row menu, focus and the properties of a row.
    TzdDBSpeedButton *zdDBSpeedButtonPlay = nullptr, *buttonPlaylistProt = nullptr, *buttonPlaylistProps = nullptr;
    TzdDBSpeedButton *buttonTrackProt = nullptr, *DBImage1 = nullptr, *buttonTrackSchedule = nullptr, *buttonTrackProps = nullptr;
    QMenu* TracksPopupMenu = nullptr;
    QAction *B2 = nullptr, *N5 = nullptr, *B1 = nullptr, *N3 = nullptr, *tablenameMenuItem = nullptr, *T1 = nullptr,
            *N31 = nullptr, *D1 = nullptr, *N1 = nullptr, *N20 = nullptr, *N22 = nullptr, *N21 = nullptr, *A1 = nullptr,
            *N29 = nullptr;
    QPointer<TTrackScheduleWindowForm> TrackScheduleWindow;
    // The schedule editor, made on first use; its link changes refresh this window's lists.
    TTrackScheduleWindowForm* scheduleWindow();
    void TracksPopupMenuPopup();
    void zdGridTracksMouseEnter(TzdGrid* Sender);
    void zdGridTracksClick(TzdGrid* Sender);
    void zdGridPlaylistMouseUp(TzdGrid* Sender, Qt::MouseButton Button, int X);
    void openTrackProps(TzdGrid* grid, int value);
    void buttonTrackPropsClick(QObject* Sender);
    void sButtonPropPreviewClick(QObject* Sender);
    // Editing the rows: keys, clipboard, drag and drop, row commands, sorting.
    void zdGridTracksKeyDown(TzdGrid* grid, int& Key, Qt::KeyboardModifiers Shift);
    void zdGridTracksDragOver(TzdGrid* grid, QObject* Source, int row, bool& Accept);
    void zdGridTracksDragDrop(TzdGrid* grid, QObject* Source, int row);
    void buttonTrackProtClick(QObject* Sender);
    void T1Click(QObject* Sender);
    void D1Click();
    void N19Click();
    void A1Click();
    void FlyEaseFlyingPanel();
    void sortByABCcheckBoxClick(QCheckBox* Sender);
    int need2positioningToID = 0;
    QLabel* easeFlyingPanel = nullptr;
    QCheckBox *sortByABCcheckBox = nullptr, *sortByDurationCheckBox = nullptr, *sortByDateCheckBox = nullptr;
    QMenu* PopupMenuTrash = nullptr;
    // The formats panel beside the library (MainActivity_formats.cpp; the logic is TFormatsPanelCore's).
    TFormatsRollOutPanel* formatsRollOutPanel = nullptr;
    void formatsRollOutPanelBeforeExpand(QObject* Sender);
    void CategoryPanel4Click(TCategoryPanel* Sender);
    bool CategoryPanel4DragOver(TCategoryPanel* Sender, QObject* Source);
    void CategoryPanel4DragDrop(TCategoryPanel* Sender, QObject* Source);
    void CategoryPanel4Expand(TCategoryPanel* Sender);
    void sLabel4LinkClick(TCategoryPanel* Sender);
    void sSpeedButton7Click(TCategoryPanel* Sender);
    void sHTMLLabel4LinkClick(TCategoryPanel* Sender);
    // Questions and the restore prompt go through these when set (tests answer them).
    std::function<bool(const QString& text)> OnQuestion;
    std::function<std::optional<QString>(const QString& title, const QString& label, const QString& value)> OnAskText;
    // The administrator's new password at the first start goes through this when set (tests).
    std::function<std::optional<QString>()> OnAdminPassword;
    QPushButton* NextFloatButton = nullptr;
    QPushButton* stopFloatBtn = nullptr;
    QPushButton* autopilotButton = nullptr;  // the title bar's autopilot switch
    QLabel *LabelPlayerPrev, *LabelPlayerNext, *LabelCountdownPrev, *LabelCountdownNext;
    QLabel *LabelPlayerAlarm, *LabelCountdownAlarm;

    // The window shell. The notices may be called from any thread: they run at once on the
    // main thread and are queued in call order from others (the caller never waits).
    void updateTitlelogo() override;
    void HintsLineShow(int typpe, const QString& err);
    void updateStatusBar(const QString& text);
    void BugsBadgeBtnInc(int increment, const QString& err) override;
    void mytoast(const QString& text) override;
    void trayNotification(const QString& title, const QString& text, bool error) override;
    // The progress panel: this window arms it (2 s), WraningPanel re-arms it (50 ms), nullptr hides it.
    void WraningTimerTimer(QObject* Sender);
    void setWraningExplanation(const QString& text);
    void updateQR() override;
    void clearAllPanels();
    void SpeedButtonHamburgerClick();
    void SpeedButtonPrefsClick(QObject* Sender);
    void OpenSubmenuFrame(MenuSection section);
    void setFloatingButtonsVisible(bool visible);
    // The jingle machine's opener; Ctrl on release first stores a place on the screen.
    void sSpeedButtonFXClick(QObject* Sender);
    void sSpeedButtonFXMouseUp(Qt::KeyboardModifiers Shift);

    bool stopMe = false;
    bool closed() const { return closed_; }

    // The body: splitter and library collapse, floating buttons, the small windows' openers,
    // placement and the About menu (MainActivity_body.cpp).
    QWidget *BodyPanel = nullptr, *searchPanel = nullptr, *sSplitter1 = nullptr, *Panel1 = nullptr;
    QPushButton *sBitBtn3 = nullptr, *sBitBtn1 = nullptr;
    QPushButton *silenceAlarmTacFloatBtn = nullptr, *currTrackFloatBtn = nullptr;
    QWidget* logoFloatBtn = nullptr;
    QPointer<TonAirForm> onAirForm;
    QPointer<TClockForm> ClockForm;
    QMenu* AboutPopupMenu = nullptr;
    QAction *MenuItem8 = nullptr, *MenuItem7 = nullptr, *MenuItem6 = nullptr, *N25 = nullptr, *D2 = nullptr;
    // Opens an address in the browser; tests put a fake here.
    std::function<bool(const QUrl&)> OnOpenUrl;
    void tuneStickedToSplitter1();
    void savePlacement();
    QString SendScreenImageToClipboard();  // empty on success, else why it failed
    void BodyPanelEnter();
    void splitterPanelMouseMove();
    void sSplitter1Resize();
    void sSpeedButton1Click();
    void sSkinManager1AfterChange();
    void sFloatButtons1Items2Click();
    void sFloatButtons2Items0Click();
    void sBitBtn1Click(QObject* Sender);
    void sTitleBar1Items0Click(QObject* Sender);
    void G4Click();
    void C1Click();
    void N24Click();
    void N25Click();
    void updateBadgeBtnClick();
    void D2Click();

    // The operator's commands (MainActivity_commands.cpp; the logic is TAirCommands').
    TAirCommands& commands();
    QMenu *stopPopupMenu = nullptr, *FillModePopupMenu = nullptr, *panicPopupMenu = nullptr, *G2 = nullptr;
    QAction *MenuItem13 = nullptr, *MenuItem12 = nullptr, *MenuItem27 = nullptr, *MenuItem26 = nullptr, *x1 = nullptr;
    QAction *G3 = nullptr, *N30 = nullptr, *N7 = nullptr;
    QPushButton *SpeedButton2 = nullptr, *sSpeedButtonMutePreview = nullptr, *sSpeedButtonMuteMaster = nullptr;
    QPushButton* AlarmBitBtn = nullptr;
    int stopPopupMenuX = 0, stopPopupMenuY = 0;  // where the stop menu was opened
    void sFloatButtons1Items4Click();
    void x1Click(QAction* Sender);
    void N10Click(int tag);
    void fillBedsMenu();
    void SpeedButton2Click();
    void sSpeedButtonMutePreviewClick(QObject* Sender);
    void AlarmBitBtnClick();

    // Adding tracks (MainActivity_add.cpp): the "+" button and its menus, the add-file dialog,
    // files dropped on the library, special tracks and announcements.
    QPushButton* FAB = nullptr;
    QMenu *FABpopupMenu5 = nullptr, *FABpopupMenu3 = nullptr;
    QAction *N6 = nullptr, *L1 = nullptr, *L11 = nullptr, *L2 = nullptr, *MenuItem2 = nullptr;
    QPointer<QFileDialog> OpenDialog1;
    int OpenDialog1Tag = 0;  // 0 closed, 2 about to open, 1 shown
    // Seconds the add-file dialog has left. Its own count: the spinner only shows it, and the
    // file check may take the spinner over meanwhile.
    int OpenDialog1Countdown = 0;
    TExplorerDrop* ExplorerDrop1 = nullptr;
    TCreateTTSannouncementForm* CreateTTSannouncementForm = nullptr;
    void sFloatButtons1Items1Click(QObject* Sender);
    void N6Click();
    void FormShortCut();
    void OpenDialog1Show();
    void importTrackFiles(const QStringList& Files);
    void ExplorerDrop1Dropped(QObject* Sender, const QStringList& Files);
    void L1Click(QAction* Sender);
    void MenuItem2Click();
    TTrackImport& trackImport() { return *trackImport_; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    // What the track properties windows ask of this window.
    friend class TMainTrackPropsHost;
    std::unique_ptr<class TTrackPropsHost> propsHost_;
    // Stage 1's wait and the window events.
    void waitForApp();
    bool FormCloseQuery();
    void FormClose();
    void FormResize();
    void restoreGeometry();
    void registerHotKeys();
    void onHotKey(int id);
    void startupTask();
    // An administrator without a password (users.sdb new or lost): the first start asks for one,
    // unless nobody is there to answer (/autoplay, no screen); then it waits for the settings file.
    void askAdminPassword();
    void applyDisplay(const OnAirDisplay& d);
    void buildGrids(QWidget* central, QVBoxLayout* layout);
    void buildRowButtons();
    void buildTracksPopupMenu();
    void registerTrackPropsHost();
    void buildEditing(QHBoxLayout* searchBar);
    void fitSortBar();
    void buildFormatsPanel(QWidget* central);
    std::unique_ptr<TScheduleLinkNotice> scheduleNotice_;
    QVector<int> commandIds(TzdGrid* grid) const;
    QString tableOf(TzdGrid* grid) const;
    bool ask(const QString& text);
    void deleteRows(TzdGrid* grid, Qt::KeyboardModifiers Shift);
    void copyRows(TzdGrid* grid, bool isCut);
    void pasteRows(TzdGrid* grid);
    void buildSpectrumTables();
    void buildStrip(QWidget* central);
    void buildBars();
    TzdGrid* focusedGrid() const;
    int countdownWidth() const;
    void placeStripLabels();
    void setElided(QLabel* l, const QString& full);
    void followVolumeBars();
    void scanWaitTick();
    void invalidateStrip();
    void invalidateSpectrum();
    int spectrumX() const;  // the play position's column in the strip's box
    bool dtmfOverlayDue() const;
    // What the strip's box was asked to renew and what it drew, so a tick renews only what moved.
    uint64_t stripPictureAsked_ = 0;
    QRect spectrumDrawn_;  // where spectra were drawn since the last tick
    bool dtmfDrawn_ = false;
    void stripEvent(QObject* o, QEvent* e);  // the strip's widgets' events, seen by eventFilter
    void buildCommandControls(QWidget* central, QBoxLayout* buttons);
    void buildFillModeMenu();
    void startCommands();
    void showFillMode(int mode, const QString& caption);
    std::optional<QString> askText(const QString& title, const QString& label, const QString& value);
    void buildAddTracks(QWidget* central, QBoxLayout* buttons);
    void openAddFileDialog();
    void OpenDialog1Closed(int result);
    void OpenDialog1Tick();
    void showDialogCountdown();
    void markRecentFiles();
    void MenuItem2Closed(int templateId);
    QActionGroup *fillGroup_ = nullptr, *bedGroup_ = nullptr, *limitGroup_ = nullptr;

    // IAirUi
    int playlistCurrentId() override;
    void blinkCurrentRow(const QString& table, bool longBlink) override;
    void locatePlaylistRow(int id, bool andNext) override;
    void hint(const QString& text, int ms) override;
    void HintsLineShowFromAir(int typpe, const QString& err) override { HintsLineShow(typpe, err); }
    void WraningTimerFromAir(bool arm) override { WraningTimerTimer(arm ? this : nullptr); }
    void setWraningExplanationFromAir(const QString& text) override { setWraningExplanation(text); }
    void checkProgressFromAir(bool visible, int total, int left, const QString& line) override;
    void setCheckTracksTimerInterval(int ms) override { CheckTracksTimer.setInterval(ms); }
    int checkTracksTimerInterval() override { return CheckTracksTimer.interval(); }
    void setHourTimerInterval(int ms) override { hourTimer.setInterval(ms); }
    QString statusPanelText() override;
    int playlistRowOnScreen() override;
    void keepPlaylistRowOnScreen(int id, int rowOnScreen) override;
    bool askYesNo(const QString& text) override;
    void errorBox(const QString& text, const QString& caption) override;
    void displayChanged(const OnAirDisplay& d) override;
    bool startBedPlayer() override;

    // ITrackImportUi
    void importNotice(bool shown) override;
    void importProgress(int left, int total, const QString& status, const QString& notice) override;
    void importErrorBox(const QString& text, const QString& caption) override { errorBox(text, caption); }
    void importMessage(const QString& text) override;
    void showTrack(int id) override;
    void locateTrack(int id) override;
    void hintAtTrash(const QString& text, int ms) override;
    void hintAtSpinner(const QString& text, int ms) override;
    void newTracksToCheck(int checkPaceMs) override;
    void log(const QString& line) override;

    std::unique_ptr<TTrackImport> trackImport_;
    bool recentMarked_ = false;  // the add-file dialog's recent files were marked in this folder
    std::unique_ptr<TGlobalHotKeys> hotKeys_;
    TMainShell* shell_ = nullptr;
    bool escHotKey_ = false;  // Esc arrives through the global hot key
    QString lastStatusBar_;
    QTimer startTimer_;
    // Overview scans under way, with the row each was asked for; a main-thread timer waits for them.
    struct PendingScan {
        TPBassWave request;
        uint64_t row;
    };
    std::vector<PendingScan> scans_;
    QTimer scanWait_;
    int labelsX_ = 5;
    bool closed_ = false;
    zload::CpuMeanLoad cpuLoad_;
    OnAirDisplay lastDisplay_;
    int cursorBlinker_ = 0;
    zmain::AirRowFollow airFollow_;
    // The body's side (MainActivity_body.cpp).
    void buildBody(QWidget* central);
    void buildAboutMenu();
    void restoreBody();
    void reopenSmallWindows();
    void bodyDisplay(const OnAirDisplay& d);
    void bodySecondTick();
    void placeFloatButtons();
    bool openUrl(const QUrl& url);
    int trackHeight_ = 0;
    bool floatsShown_ = true;
    TSettledPlacement* placement_ = nullptr;
    std::unique_ptr<zabout::TUpdateCheck> updateCheck_;
};

extern TMainActivityForm* MainActivityForm;
