/*
 * Builds the main window and ties it to the air core, which decides what plays. The constructor
 * makes the widgets, hooks and timers, then a short timer waits for App before the real start-up
 * runs. From there the timers and buttons call into the core, and the core answers with an
 * OnAirDisplay that applyDisplay spreads over the widgets. The inited flag holds back most ticks
 * and the hot keys until the start-up is through, and FormClose clears it again. closed_ keeps the
 * closing steps from running twice.
 */
#include "mainwindow/MainActivity.h"

#include "controls/ScreenFit.h"
#include "programming/logic/TrackPropertiesWindow_logic.h"

#include "controls/LevelBar.h"
#include "controls/PaintBox.h"
#include "controls/ZdCapPanel.h"
#include "core/AppUnit.h"
#include "web/WebUnit.h"
#include "mainwindow/logic/AboutMenu.h"
#include "air/AirCommands.h"
#include "air/AppAirEngine.h"
#include "mainwindow/FxUnit.h"
#include "mainwindow/GlobalHotKeys.h"
#include "core/Guarded.h"
#include "mainwindow/MainShell.h"
#include "air/QtStepScheduler.h"
#include "mainwindow/RowGlyphs.h"
#include "air/SettledPlacement.h"
#include "mainwindow/TrackTable.h"
#include "controls/UnitZdkComponents.h"
#include "programming/TrackScheduleWindow.h"
#include "settings/AudioDevicesDialogUnit.h"
#include "platform/probe/ProbeServer.h"
#include "platform/sys/Clock.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QCloseEvent>
#include <QFileDialog>
#include <QCursor>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QStyleFactory>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

TMainActivityForm* MainActivityForm = nullptr;

namespace {

constexpr unsigned long kKeyTab = 0xff09;
constexpr unsigned long kKeyEscape = 0xff1b;

void logLine(const QString& s)
{
    if (App)
        App->Log(s);
}

// An empty sheet removes an earlier colour, so the label returns to the colour of its
// surroundings.
QString colorSheet(OnAirDisplay::CountdownColor c)
{
    switch (c) {
    case OnAirDisplay::CountdownColor::Red:
        return QStringLiteral("color: red;");
    case OnAirDisplay::CountdownColor::Yellow:
        return QStringLiteral("color: #c8a000;");
    default:
        return QString();
    }
}

}  // namespace

// A caller may pass its own engine; without one the application's engine is made. The core works
// on this window, the engine and the scheduler by reference, so all three have to exist before it
// is built.
TMainActivityForm::TMainActivityForm(QWidget* parent, std::unique_ptr<IAirEngine> engine)
    : QMainWindow(parent),
      scheduler_(std::make_unique<TQtStepScheduler>(logLine)),
      engine_(engine ? std::move(engine) : createAppAirEngine()),
      core_(std::make_unique<TMainActivityCore>(static_cast<IAirUi&>(*this), *engine_, *scheduler_)),
      currentPlayerNo(core_->currentPlayerNo),
      playedOnce(core_->playedOnce),
      wavebufLmain(strip_.left),
      wavebufRmain(strip_.right),
      wavebufLmainIdx(strip_.liveIdx),
      fBufferBitmapMain(strip_.bitmap),
      fBufferBitmapMainH(strip_.half)
{
    setObjectName(QStringLiteral("Zorvane_Broadcasting"));
    setWindowTitle(QStringLiteral("Зорвейн"));
    setMinimumSize(800, 500);
    zui::keepWindowsOnScreen();
    zui::useReadableSelection();
    // The window's style sheet would otherwise stop the theme's palette at the window itself,
    // leaving every caption inside black on the dark theme's grey.
    QApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles);

    // The watchdog's probe is answered from this thread with the title, so a hung GUI gives no answer.
    auto* probe = new zprobe::ProbeServer(this);
    probe->setTitle(windowTitle());
    connect(this, &QWidget::windowTitleChanged, probe, &zprobe::ProbeServer::setTitle);
    if (!probe->listen()) {
        if (App)
            App->Log(QStringLiteral("Проба сторожа не работает: ") + probe->errorString());
        // An instance still closing may hold the socket a moment longer; without it the watchdog
        // cannot see this program hang, so it is taken as soon as it is free.
        auto* retry = new QTimer(probe);
        retry->setInterval(2000);
        // The probe is both the parent of the timer and the context of the connection, so neither
        // can outlive it and the captured pointers stay valid.
        connect(retry, &QTimer::timeout, probe, [probe, retry] {
            if (!probe->listen())
                return;
            retry->stop();
            if (App)
                App->Log(QStringLiteral("Проба сторожа работает: ") + probe->socketPath());
        });
        retry->start();
    }

    // The remote page shows what the window shows of the air.
    core_->remote.airLabels = [](const QString& current, const QString& next, const QString& time,
                                 const QString& cutTime) {
        // WebDataModule is looked up at each call, not when the hook is set, so it may appear
        // after this window or be absent altogether.
        if (WebDataModule)
            WebDataModule->setAirLabels(current, next, time, cutTime);
    };
    core_->remote.grandNextTrack = [](const QString& title) {
        if (WebDataModule)
            WebDataModule->setGrandNextTrack(title);
    };
    core_->remote.previewTitle = [](const QString& title) {
        if (WebDataModule)
            WebDataModule->setPreviewTitle(title);
    };
    waveScanner = [](const TPBassWave& w) {
        if (App)
            App->bassWaveScanner(w);
    };
    core_->firstRun.showAudioDevicesDialog = [this] { showAudioDevicesDialog(this); };
    // The offscreen and minimal platforms show nothing on a screen, so nobody could answer a
    // question there.
    core_->firstRun.someoneAnswers = [] {
        return QGuiApplication::platformName() != QStringLiteral("offscreen") &&
               QGuiApplication::platformName() != QStringLiteral("minimal");
    };
    loadSongInfo = [](const QString& title) {
        if (WebDataModule)
            WebDataModule->loadSongInfo(title);
    };
    // The first-run steps' content makers (the device dialog is wired where it is built).
    core_->firstRun.createStationProfile = [this](int casse) {
        if (WebDataModule)
            WebDataModule->createStationProfile(casse, this);
    };
    core_->firstRun.createDemoTracks = [](bool force) { return WebDataModule && WebDataModule->createDemoTracks(force); };
    core_->firstRun.setupTTSvoices = [] {
        if (App)
            App->setupTTSvoices();
    };
    shell_ = new TMainShell(*this, *scheduler_);
    PanelMain = shell_->PanelMain;
    // The host of the work pages, shown while a page is open.
    PanelContainer = new QWidget(PanelMain);
    PanelContainer->setObjectName(QStringLiteral("PanelContainer"));
    PanelContainer->setLayout(new QVBoxLayout);
    PanelContainer->layout()->setContentsMargins(0, 0, 0, 0);
    PanelMain->layout()->addWidget(PanelContainer);
    PanelContainer->hide();
    if (App)
        App->setWorkArea(PanelMain, PanelContainer);
    autopilotButton = shell_->TacTitleBarAutopilot;
    auto* central = new QWidget(shell_->BodyHost);
    central->setObjectName(QStringLiteral("BodyContent"));
    static_cast<QGridLayout*>(shell_->BodyHost->layout())->addWidget(central, 0, 0);
    PanelMain->raise();
    auto* layout = new QVBoxLayout(central);
    layout->setSpacing(0);
    buildGrids(central, layout);
    // The on-air strip stands between the playlist and the library.
    buildStrip(central);
    // The second insert counts the first one: with the playlist at index 1, the strip goes to 2
    // and the splitter to 3. The grids and the strip must be built before this point.
    const int below = layout->indexOf(zdGridPlaylist) + 1;
    layout->insertWidget(below, currtrackPaintBox);
    layout->insertWidget(below + 1, splitterPanel);

    NextFloatButton = new QPushButton(QStringLiteral("старт"), central);
    NextFloatButton->setObjectName(QStringLiteral("NextFloatButton"));
    stopFloatBtn = new QPushButton(QStringLiteral("стоп"), central);
    stopFloatBtn->setObjectName(QStringLiteral("stopFloatBtn"));
    stopFloatBtn->setEnabled(false);
    buildCommandControls(central, static_cast<QBoxLayout*>(searchPanel->layout()));
    buildAddTracks(central, static_cast<QBoxLayout*>(searchPanel->layout()));

    connect(NextFloatButton, &QPushButton::clicked, this, [this] { guarded("PLAYNEXT1Click", [&] { PLAYNEXT1Click(); }); });
    connect(autopilotButton, &QPushButton::clicked, this,
            [this] { guarded("sTitleBar1Items2Click", [&] { sTitleBar1Items2Click(autopilotButton); }); });
    connect(shell_->TacTitleBarRebuildAir, &QPushButton::clicked, this,
            [this] { guarded("sTitleBar1Items7Click", [&] { core_->sTitleBar1Items7Click(); }); });
    for (auto* b : {NextFloatButton, stopFloatBtn}) {
        b->setAutoDefault(true);
        b->setAccessibleName(b->text());
    }
    buildBars();
    buildBody(central);

    // The timers of the window: main-thread precise timers, a busy thread delays a tick.
    const struct {
        QTimer* timer;
        int ms;
    } timers[] = {{&fastTimer, 20},    {&threeHzTimer, 150},  {&oneSecondTimer, 1000},
                  {&CheckTracksTimer, 3000}, {&hourTimer, 10000}, {&WraningTimer, 5000}};
    // This only sets the intervals. oneSecondTimer starts a few lines below, the fast, three-hertz
    // and hour timers start in FormCreate, and CheckTracksTimer starts in startupTask.
    for (const auto& t : timers) {
        t.timer->setInterval(t.ms);
        t.timer->setTimerType(Qt::PreciseTimer);
    }
    connect(&fastTimer, &QTimer::timeout, this, [this] { guarded("fastTimer", [&] { fastTimerTimer(); }); });
    connect(&threeHzTimer, &QTimer::timeout, this, [this] { guarded("threeHzTimer", [&] { threeHzTimerTimer(); }); });
    connect(&oneSecondTimer, &QTimer::timeout, this,
            [this] { guarded("oneSecondTimer", [&] { oneSecondTimerTimer(); }); });
    connect(&CheckTracksTimer, &QTimer::timeout, this,
            [this] { guarded("CheckTracksTimer", [&] { core_->CheckTracksTimerTimer(); }); });
    connect(&hourTimer, &QTimer::timeout, this, [this] { guarded("hourTimer", [&] { core_->hourTimerTimer(); }); });
    // Runs from the constructor on, so the clock and the date are live while the core is still
    // loading; the handler itself skips the steps that need a finished start-up.
    oneSecondTimer.start();

    registerTrackPropsHost();
    // A non-null sender selects the waiting half of FormCreate; the real start-up follows from
    // waitForApp.
    FormCreate(this);
    if (App)
        App->setMainForm(this);
}

TMainActivityForm::~TMainActivityForm()
{
    zprog::setTrackPropsHost(nullptr);
    // The jingle machine reads the air's state: it goes before the core does.
    delete FxForm;
    // A window destroyed without a close event still gets its closing steps here, while core_ is
    // alive. App->Ini is required because FormClose writes settings.
    if (!closed_ && App && App->Ini)
        guarded("FormClose", [&] { FormClose(); });
    hotKeys_.reset();
    delete TrackScheduleWindow.data();
    inited = false;
    // Cleared only if App still points at this window, so a form registered since then is left
    // alone.
    if (App && App->mainForm() == this)
        App->setMainForm(nullptr);
}

// Works in two halves chosen by Sender. With a sender it only arms startTimer_ and returns; with
// null, called by waitForApp once App is ready, it does the whole start-up. The null half uses App
// and App->Ini without testing them, so it must not be called earlier.
void TMainActivityForm::FormCreate(QObject* Sender)
{
    if (Sender) {
        inited = false;
        stopMe = false;
        // Waits in 125 ms steps until the core is ready or has given up.
        startTimer_.setInterval(125);
        connect(&startTimer_, &QTimer::timeout, this, &TMainActivityForm::waitForApp, Qt::UniqueConnection);
        startTimer_.start();
        return;
    }

    buildSpectrumTables();
    App->Ini->writeBool(QStringLiteral("debug"), QStringLiteral("noSanitize"), false);
    App->Splash(QStringLiteral("Запуск главного интерфейса"));
    inited = false;
    stopMe = false;
    core_->stopMe = false;
    // The core's state comes first: the playlist refresh, the two integrity checks and the timers
    // below all work on it.
    core_->initState();
    refreshTracks(QStringLiteral("playlist"));

    restoreGeometry();
    restoreBody();
    registerHotKeys();
    // Reads the keys FABfolder0 to FABfolder5; a folder never saved falls back to the program's
    // own path. FormClose writes them back.
    for (int k = 0; k < 6; ++k)
        FABfolders[k] = App->Ini->readString(QStringLiteral("main"), QStringLiteral("FABfolder") + QString::number(k),
                                             App->ZorvanePath);
    // Read before updatePrefsUI, which compares currentType when it decides whether to reload the
    // library.
    currentType = App->Ini->readInteger(QStringLiteral("ui"), QStringLiteral("currentType"), 1);
    VK_F2proc(false, false);
    updatePrefsUI();
    followVolumeBars();
    NextFloatButton->setEnabled(true);
    BugsBadgeBtnInc(-1, QString());

    App->Splash(QStringLiteral("Проверка целостности плейлиста"));
    core_->sanitizePlaylist(false);
    App->Splash(QStringLiteral("Проверка целостности треков"));
    core_->sanitizeTracks();

    if (isMinimized())
        showNormal();
    // Set only after the playlist and track checks, so no fast tick or hot key reaches a
    // half-built state. The window and the core each keep their own flag, and both have to be
    // raised.
    inited = true;
    core_->inited = true;
    updateTitlelogo();
    updateQR();
    startCommands();

    App->Splash(QStringLiteral("Включаем процедуры контроля"));
    threeHzTimer.start();
    fastTimer.start();
    hourTimer.start();

    App->Splash(QStringLiteral("Здравствуйте!"));
    App->welcomeBeep();
    App->CloseSplash();

    const QStringList params = zorvaneParams();
    // Three cases: "/autoplay" as the first parameter starts the air, no parameters at all takes
    // the VK_F2proc path, and any other first parameter does neither.
    if (!params.isEmpty() && params.first() == QStringLiteral("/autoplay"))
        core_->autoplayOnStart();
    else if (params.isEmpty())
        VK_F2proc(true, false);

    core_->autopilot = App->Ini->readBool(QStringLiteral("air"), QStringLiteral("autopilot"), false);
    // Goes through the button's own handler after the saved state is set. The false says that no
    // button was pressed, as a null Sender does in the wrapper below.
    core_->sTitleBar1Items2Click(false);
    // The library's grid reads every track of the shown type: a big library fills it after the air
    // has started, since a restart is dead air until the program plays.
    sSpeedButton6Click(nullptr);
    startupTask();
}

// Asks for an administrator password while App reports the account as locked, and leaves it locked
// if none is accepted. The OnAdminPassword hook, when set, answers in place of the dialog.
void TMainActivityForm::askAdminPassword()
{
    if (!App || !App->adminLocked())
        return;
    const QStringList params = zorvaneParams();
    const QString platform = QGuiApplication::platformName();
    // With "/autoplay" nobody is asked, even if the hook is set, since a modal question would wait
    // for an answer that may not come. A platform without a screen counts as unattended only when
    // there is no hook.
    const bool nobody = (!params.isEmpty() && params.first() == QStringLiteral("/autoplay")) ||
                        (!OnAdminPassword && (platform == QStringLiteral("offscreen") || platform == QStringLiteral("minimal")));
    if (nobody) {
        App->Log(QStringLiteral("Администратор заблокирован до задания пароля (main/adminPasswordHash в настройках)"));
        return;
    }
    std::optional<QString> password;
    if (OnAdminPassword) {
        password = OnAdminPassword();
    } else {
        bool ok = false;
        const QString text = QInputDialog::getText(this, QStringLiteral("Пароль администратора"),
                                                   QStringLiteral("Задайте пароль администратора"),
                                                   QLineEdit::Password, QString(), &ok);
        // A cancelled dialog leaves password without a value, which is different from an empty
        // text, though both end in the notice below.
        if (ok)
            password = text;
    }
    // The tests run left to right, so setAdminPassword sees only a non-empty password. Cancelled,
    // empty and refused input all end in the same notice.
    if (!password || password->isEmpty() || !App->setAdminPassword(*password))
        App->notice(QStringLiteral("Пароль администратора не задан: администратор заблокирован"));
}

// Called every 125 ms until one of two things happens: App is initialised and the start-up runs,
// or App has given up and the window goes away. Until App exists it just waits for the next tick.
void TMainActivityForm::waitForApp()
{
    if (!App)
        return;
    if (App->inited) {
        // Stopped before the start-up, so events handled during FormCreate cannot start it a
        // second time.
        startTimer_.stop();
        guarded("FormCreate", [&] { FormCreate(nullptr); });
        return;
    }
    if (App->stopMe) {
        startTimer_.stop();
        stopMe = true;
        App->Log(QStringLiteral("Главное окно не будет проинициализировано. Это конец"));
        // Both delays count from now: the window hides after 3 seconds and closes 3 seconds later.
        // With this as the context, neither fires once the window is destroyed.
        QTimer::singleShot(3000, this, [this] { hide(); });
        QTimer::singleShot(6000, this, [this] { close(); });
        return;
    }
    App->Log(QStringLiteral("Синхронный старт главного UI... ") + (App->debug_mode ? QStringLiteral("DEBUG MODE") : QString()));
}

// The steps after the window is up: the mission check with the first-run steps, then the
// background track checks.
void TMainActivityForm::startupTask()
{
    // The second delay starts only after the mission check has returned, so the track checks begin
    // at least 2 seconds after this call, and their first tick comes 3 seconds after that.
    scheduler_->after(500, [this] {
        if (App)
            App->Splash(QStringLiteral("Проверка миссии"));
        guarded("initAllUndoneStuff", [&] { core_->initAllUndoneStuff(); });
        scheduler_->after(1500, [this] {
            CheckTracksTimer.start();
            reopenSmallWindows();
            guarded("askAdminPassword", [&] { askAdminPassword(); });
        });
    });
}

// Restores either the maximized state or the saved rectangle. The size is settled before the
// position, because the default position centres the window by its final size.
void TMainActivityForm::restoreGeometry()
{
    auto* ini = App->Ini.get();
    if (ini->readBool(QStringLiteral("ui"), QStringLiteral("fullscreen"), false)) {
        setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    // At the size it was left; the first time, all of the screen's free area.
    const QRect room = zui::availableFor(this);
    const int w = ini->readInteger(QStringLiteral("ui"), QStringLiteral("width"), room.width());
    const int h = ini->readInteger(QStringLiteral("ui"), QStringLiteral("height"), room.height());
    // The minimum is applied last, so it wins over a smaller screen. With 1920x1040 free, a saved
    // 3000x600 becomes 1920x600 and a saved 600x400 becomes 800x500.
    resize(QSize(w, h).boundedTo(room.size()).expandedTo(minimumSize()));
    // Without a saved value the window is centred: 800 wide in a room of 1920 starting at 0 gives
    // a left of 560.
    const int left = ini->readInteger(QStringLiteral("ui"), QStringLiteral("left"), room.x() + (room.width() - width()) / 2);
    const int top = ini->readInteger(QStringLiteral("ui"), QStringLiteral("top"), room.y() + (room.height() - height()) / 2);
    move(left, top);
    // A saved position may belong to a screen that is no longer attached, so the window is checked
    // against the present ones after the move.
    zui::keepOnScreen(this);
}

// May be called again when settings change. The ids given here, 1 for Tab, 2 for Ctrl+Tab and 3
// for Escape, are the ones onHotKey passes on to the core's commands.
void TMainActivityForm::registerHotKeys()
{
    // Destroying the old object releases its grabs before the same keys are grabbed again.
    hotKeys_.reset();
    if (!TGlobalHotKeys::available()) {
        App->Log(QStringLiteral("Глобальные горячие клавиши недоступны: нет дисплея X11"));
        return;
    }
    hotKeys_ = std::make_unique<TGlobalHotKeys>([this](int id) { guarded("OnHotKey", [&] { onHotKey(id); }); });
    bool ok = true;
    // With tabCtrl on, which is the default, plain Tab is left to other programs and only Ctrl+Tab
    // is taken.
    if (!App->Ini->readBool(QStringLiteral("ui"), QStringLiteral("tabCtrl"), true))
        ok &= hotKeys_->registerKey(1, kKeyTab, TGlobalHotKeys::NoModifier);
    // The &= form still evaluates its right side when ok is already false, so one key that fails
    // does not keep the next from being registered.
    ok &= hotKeys_->registerKey(2, kKeyTab, TGlobalHotKeys::Control);
    // Escape's result is also kept on its own, apart from the common ok.
    escHotKey_ = hotKeys_->registerKey(3, kKeyEscape, TGlobalHotKeys::NoModifier);
    ok &= escHotKey_;
    if (!ok)
        App->Log(QStringLiteral("Глобальные горячие клавиши: не все клавиши зарегистрированы"));
}

void TMainActivityForm::onHotKey(int id)
{
    if (!inited)
        return;
    core_->commands().OnHotKey(id);
}

void TMainActivityForm::updatePrefsUI()
{
    App->Splash(QStringLiteral("Применение темы"));
    const bool dark = App->Ini->readBool(QStringLiteral("ui"), QStringLiteral("dark"), false);
    // The palette is rebuilt only when the theme really changes; the rest of the method runs on
    // every call.
    if (dark != darkTheme) {
        darkTheme = dark;
        if (dark) {
            QPalette p;
            p.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
            p.setColor(QPalette::WindowText, Qt::white);
            p.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
            p.setColor(QPalette::Text, Qt::white);
            p.setColor(QPalette::Button, QColor(0x40, 0x40, 0x40));
            p.setColor(QPalette::ButtonText, Qt::white);
            p.setColor(QPalette::PlaceholderText, QColor(0xA0, 0xA0, 0xA0));  // the search box's "Поиск"
            setPalette(p);
        } else {
            // An empty palette sets no colours of its own, so the window takes the application's
            // again.
            setPalette(QPalette());
        }
        if (FxForm)
            FxForm->setPalette(palette());
    }
    const bool segmented = App->Ini->readBool(QStringLiteral("ui"), QStringLiteral("segmentedLevel"), false);
    // The glyphs are drawn in the palette's text colour, so they have to be made after the theme
    // has been applied.
    for (QToolButton* b : {sButtonPropMaster, sButtonPropPreview})
        b->setIcon(QIcon(zmain::rowGlyph(zmain::RowGlyph::Props, palette().color(QPalette::WindowText))));
    for (TLevelBar* b : {ILProgressBarPreview1, ILProgressBarPreview0, ILProgressBarAir1, ILProgressBarAir0}) {
        b->setSegmented(segmented);
        b->setBackground(darkTheme ? Qt::black : Qt::white);
    }
    App->updatePrefsUI();
    showDeejayOnAir();
    // The personal tab lists the shared tracks and the presenter's own: another presenter, another list.
    const int deejay = App->Ini->readInteger(QStringLiteral("main"), QStringLiteral("deejayId"), 0);
    if (deejay != deejayShown_) {
        // A negative deejayShown_ means no presenter was recorded yet, so the first call only
        // stores the id; FormCreate fills the library itself later.
        const bool changed = deejayShown_ >= 0;
        deejayShown_ = deejay;
        if (changed && currentType == 7)
            sSpeedButton6Click(nullptr);
    }
    shell_->sSpeedButtonFX->setVisible(App->Ini->readBool(QStringLiteral("air"), QStringLiteral("fxEnabled"), true));
}

// Takes the no-duplicates rule from the settings, but drops it when the library is too small to
// keep it. Only the core's copy is switched off; the saved setting stays, so a later call counts
// the songs again.
void TMainActivityForm::updatePrefs()
{
    core_->noDublicates = App->Ini->readBool(QStringLiteral("air"), QStringLiteral("noDuplicates"), true);
    if (!core_->noDublicates)
        return;
    const qint64 n = App->FDConnectionTracks.scalar(QStringLiteral("select count(id) from tracks where type=1"), 0).toLongLong();
    // Ten songs are enough to keep the rule; with nine it is switched off.
    if (n < 10) {
        App->Log(QStringLiteral("updatePrefsUI: noDublicates отменено, т.к. треков ") + QString::number(n));
        mytoast(QStringLiteral("Мало песен, в эфире будут дубликаты"));
        core_->noDublicates = false;
    }
}

void TMainActivityForm::sTitleBar1Items2Click(QObject* Sender) { core_->sTitleBar1Items2Click(Sender != nullptr); }

void TMainActivityForm::previewTrack(TzdGrid* grid)
{
    // Without a grid or a data source the id is 0, and the core is still called with it.
    const int id = grid && grid->DataSource() ? grid->DataSource()->CurrentId() : 0;
    core_->previewTrack(grid == zdGridPlaylist ? QStringLiteral("playlist") : QStringLiteral("tracks"), id);
    // Read after the core has acted, so the button follows whether player 0 really plays.
    sSpeedButtonMutePreview->setEnabled(App->bassIsPlay(0));
}

void TMainActivityForm::fastTimerTimer()
{
    if (!inited)
        return;
    ILProgressBarPreview0->setPosition(int(App->bassRmsLeftPreview));
    ILProgressBarPreview1->setPosition(int(App->bassRmsRightPreview));
    ILProgressBarAir0->setPosition(int(App->bassRmsLeftAir));
    ILProgressBarAir1->setPosition(int(App->bassRmsRightAir));
    // The strip takes in levels even while it is hidden, so its live part has no gap when it is
    // shown again; only the repaint depends on visibility.
    strip_.liveTick(App->bassRmsLeftAir, App->bassRmsRightAir);
    if (currtrackPaintBox->isVisible())
        invalidateStrip();
}

void TMainActivityForm::threeHzTimerTimer()
{
    if (!inited)
        return;
    core_->threeHzTimerTimer();
}

// Works in three stages: nothing without settings or after closing, then the clock, badges and
// core tick from the constructor on, and finally the steps that need inited.
void TMainActivityForm::oneSecondTimerTimer()
{
    if (!App || !App->Ini || closed_)
        return;
    static const char* const months[] = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                                         "июля",   "августа", "сентября", "октября", "ноября", "декабря"};
    const QDateTime now = zsys::Clock::now();
    shell_->TitleBarItemTime->setText(now.toString(QStringLiteral("HH:mm:ss")));
    // month() counts from 1 and the table from 0. The names are in the genitive, as Russian dates
    // need after a day number.
    shell_->TitleBarItemDate->setText(QString::number(now.date().day()) + QStringLiteral(" ") +
                                      QString::fromUtf8(months[now.date().month() - 1]));
    shell_->bedPlayerBadgeTick(engine_->bassIsPlay(6));
    loadFiguresTick(int(QRandomGenerator::global()->bounded(100)), int(QRandomGenerator::global()->bounded(100)));
    shell_->core.updateBadgeTick();
    core_->oneSecondTimerTimer();
    bodySecondTick();
    if (!inited)
        return;
    OpenDialog1Tick();
    followVolumeBars();
    // Counts the cover down one step a second: a tag of 3 hides it on the third tick, and a tag of
    // 0 on the next one.
    if (ZdFreePanelCoverTag > 0)
        --ZdFreePanelCoverTag;
    if (ZdFreePanelCoverTag < 1 && ZdFreePanelCover->isVisible())
        ZdFreePanelCover->hide();
}

// The caller passes both draws, each from 0 to 99, so the outcome depends on nothing random in
// here. Values from 71 up count, so the figures change on about 29 ticks in 100 and the status
// line is cleared on about 8 in 100.
void TMainActivityForm::loadFiguresTick(int drawFigures, int drawClear)
{
    if (drawFigures <= 70)
        return;
    shell_->statusPanel1->setText(zload::figuresText(App->bassCPU, App->dwMemoryLoad,
                                                     TApp::GetThreadsCount(QCoreApplication::applicationPid()),
                                                     QThreadPool::globalInstance()->maxThreadCount(), cpuLoad_.sample()));
    if (drawClear > 70)
        updateStatusBar(QString());
}

void TMainActivityForm::buildSpectrumTables()
{
    zonair::buildSpectrumTables(barkTimeScale, barkVolScale);
    FFTPeacks.fill(0);
}

// Returning false makes closeEvent ignore the request. With a panel open and the autopilot on, the
// first click closes the panel and the second one gets the refusal.
bool TMainActivityForm::FormCloseQuery()
{
    // The window's close box first closes an open side panel; the program stays.
    if (shell_->core.display.workPanelOpen) {
        SpeedButtonPrefsClick(App->CurrentMenuBtn);
        return false;
    }
    if (core_->autopilot) {
        QToolTip::showText(QCursor::pos(), QStringLiteral("Отказано. Работает Автопилот!"), this);
        return false;
    }
    return true;
}

void TMainActivityForm::closeEvent(QCloseEvent* e)
{
    // The closing steps have already run, so a repeated close event is accepted at once.
    if (closed_) {
        e->accept();
        return;
    }
    if (!FormCloseQuery()) {
        e->ignore();
        return;
    }
    guarded("FormClose", [&] { FormClose(); });
    e->accept();
}

// Shuts the window down in a fixed order: pending placement, flags, background work, timers,
// scans, and only then the players. It needs App->Ini open, since the folders are written at the
// end.
void TMainActivityForm::FormClose()
{
    if (placement_)
        placement_->flush();
    // Set early: from here the one-second tick returns at once, and neither the destructor nor
    // another close event repeats these steps.
    closed_ = true;
    App->Log(QStringLiteral("Выход главного окна"));
    inited = false;
    core_->inited = false;
    core_->stopBackgroundWork();
    zdGridPlaylist->hide();
    for (QTimer* t : {&hourTimer, &oneSecondTimer, &threeHzTimer, &fastTimer, &CheckTracksTimer, &WraningTimer})
        t->stop();
    startTimer_.stop();
    scanWait_.stop();
    // Ends a file dialog that is still open, as if it had been cancelled.
    if (OpenDialog1)
        OpenDialog1->reject();
    // The stop flag is reached through scans_, so every scan has to be told before the list is
    // cleared.
    for (auto& scan : scans_)
        scan.request->killScan = true;
    scans_.clear();
    strip_.rowStarted();
    strip_.resize({});
    core_->stopAllBassPlayers();
    // An empty folder is not written, so the value saved earlier stays in the settings.
    for (int k = 0; k < 6; ++k)
        if (!FABfolders[k].isEmpty())
            App->Ini->writeString(QStringLiteral("main"), QStringLiteral("FABfolder") + QString::number(k), FABfolders[k]);
    App->Log(QStringLiteral("Завершена работа главного окна."));
}

void TMainActivityForm::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    // shell_ is made partway through the constructor; the test covers a resize that arrives before
    // it.
    if (shell_)
        shell_->placeOverlays();
    FormResize();
}

void TMainActivityForm::FormResize()
{
    // The placement is written once the resize settles (MainActivity_body.cpp).
}

void TMainActivityForm::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // FormShow: the title's text and the station logo over the body.
    if (inited)
        updateTitlelogo();
    if (WebDataModule)
        WebDataModule->readLogo();
    if (logoFloatBtn)
        logoFloatBtn->update();
}

void TMainActivityForm::activate()
{
    // show() alone leaves a minimized window minimized, so it is restored first.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void TMainActivityForm::hint(const QString& text, int ms)
{
    QToolTip::showText(QCursor::pos(), text, this, {}, ms);
}

// Blocks the caller until the box is answered, while the timers keep ticking in the dialog's own
// event loop. Any answer other than Yes counts as no.
bool TMainActivityForm::askYesNo(const QString& text)
{
    return QMessageBox::question(this, QStringLiteral("Зорвейн"), text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void TMainActivityForm::errorBox(const QString& text, const QString& caption)
{
    // Not modal: the air goes on while the box is open.
    auto* box = new QMessageBox(QMessageBox::Critical, caption, text, QMessageBox::Ok, this);
    // No pointer to the box is kept: it deletes itself when closed, or goes with this window as
    // its child.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->show();
}

void TMainActivityForm::displayChanged(const OnAirDisplay& d) { applyDisplay(d); }

// Copies one published state into the widgets. It can be called very often, so the costlier steps,
// such as repaints, tooltips and new label positions, are guarded by a comparison with what is
// already shown.
void TMainActivityForm::applyDisplay(const OnAirDisplay& d)
{
    lastDisplay_ = d;
    if (zdGridPlaylist) {
        followAirRow();
        zdGridPlaylist->update();
    }
    // The pre-listen hatch flips with the transport: the library's row too, when it came from there.
    if (zdGridTracks && d.previewFromTracks && App->bassPlayers[0].ID > 0)
        zdGridTracks->update();
    // The strip's spectrum is redrawn only when the progress value has moved; the tag remembers
    // the last one, even if the strip was hidden at that moment.
    if (currtrackPaintBoxTag != d.currtrackProgress) {
        currtrackPaintBoxTag = d.currtrackProgress;
        if (currtrackPaintBox->isVisible())
            invalidateSpectrum();
    }
    // An empty hint leaves the old tooltip in place rather than removing it.
    if (AdvTrackBarMaster->toolTip() != d.masterHint && !d.masterHint.isEmpty())
        AdvTrackBarMaster->setToolTip(d.masterHint);
    if (AdvTrackBarPreview->toolTip() != d.previewHint && !d.previewHint.isEmpty())
        AdvTrackBarPreview->setToolTip(d.previewHint);
    for (auto [button, hint] : {std::pair{sButtonPropMaster, d.masterPropHint}, std::pair{sButtonPropPreview, d.previewPropHint}}) {
        // Without a hint from the core the button goes back to its own text, stored in its ownHint
        // property.
        const QString shown = hint.isEmpty() ? button->property("ownHint").toString() : hint;
        if (button->toolTip() != shown)
            button->setToolTip(shown);
    }
    setElided(LabelPlayerPrev, d.playerPrev);
    setElided(LabelPlayerNext, d.playerNext);
    if (LabelCountdownPrev->text() != d.countdownPrev) {
        LabelCountdownPrev->setText(d.countdownPrev);
        // The labels are laid out again only when the new countdown no longer fits, so they do not
        // shift at every second.
        if (LabelCountdownPrev->width() < countdownWidth())
            placeStripLabels();
    }
    LabelCountdownPrev->setStyleSheet(colorSheet(d.countdownColor));
    LabelCountdownNext->setText(d.countdownNext);
    LabelPlayerAlarm->setVisible(d.alarmVisible);
    setElided(LabelPlayerAlarm, d.playerAlarm);
    AlarmBitBtn->setVisible(d.alarmVisible);
    showFillMode(d.fillMode, d.fillModeCaption);
    LabelCountdownAlarm->setVisible(d.alarmVisible && d.countdownAlarmShown);
    LabelCountdownAlarm->setText(d.countdownAlarm);
    LabelCountdownAlarm->setToolTip(d.countdownAlarmHint);
    bodyDisplay(d);
    NextFloatButton->setEnabled(d.startEnabled);
    if (sSpeedButtonMuteMaster->isChecked() != d.masterMuteDown)
        sSpeedButtonMuteMaster->setChecked(d.masterMuteDown);
    stopFloatBtn->setEnabled(d.stopEnabled);
    autopilotButton->setChecked(d.autopilot);
    autopilotButton->setToolTip(d.autopilot ? QStringLiteral("Продолжается эфир, программу нельзя закрыть")
                                            : QStringLiteral("Включите для защиты от выхода во время эфира"));
    shell_->setIdle(d.idleVisible, d.idleSeconds);
    // Compared with the last published text, not with what the bar shows: loadFiguresTick may
    // clear the bar, and the same message published again is not written a second time.
    if (d.statusBar != lastStatusBar_) {
        lastStatusBar_ = d.statusBar;
        updateStatusBar(d.statusBar);
    }
    // The core's title is held back until the start-up is through. A new title also reaches the
    // watchdog's probe through windowTitleChanged.
    if (d.title != windowTitle() && inited)
        setWindowTitle(d.title);
}
