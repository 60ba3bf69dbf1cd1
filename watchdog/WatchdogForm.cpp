/*
 * Shows the state of the check in one window and a tray icon, and passes clicks and link events on
 * to it. Data flows one way: the check changes its public fields and emits changed(), and
 * refresh() copies them all into the widgets. The constructor builds and connects everything,
 * FormCreate then finds the executable and makes the first check, and startLink opens the link.
 * Whether a tray exists is settled in the constructor and decides if the window may be hidden at
 * all.
 */
#include "watchdog/WatchdogForm.h"

#include "platform/link/LinkSettings.h"
#include "platform/sys/Clock.h"
#include "platform/sys/IniFile.h"
#include "platform/sys/LetterIcon.h"
#include "watchdog/WatchdogSystem.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace zwd {

namespace {
const QString kTitle = QStringLiteral("Зорвейн Вахтёр");
const QString kFire = QStringLiteral("Уволить вахтёра (не сторожить)");

QIcon watchdogIcon() { return zsys::letterIcon(QColor(0x1e, 0x6f, 0xd9), QStringLiteral("З")); }

QString clockNow() { return zsys::Clock::now().toString(QStringLiteral("HH:mm:ss")); }
}  // namespace

// The check and the ini file are borrowed and must outlive the form. The widgets, timer and tray
// icon have the form as parent or ancestor, so Qt deletes them with it.
TForm1::TForm1(WatchdogCheck* check, zsys::IniFile* ini, QWidget* parent)
    : QWidget(parent), check_(check), ini_(ini)
{
    // Asked once: a tray that appears later is not used, and the window then stays a normal one.
    const bool trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    setWindowTitle(kTitle);
    setWindowIcon(watchdogIcon());
    // A tool window only when the tray icon can bring it back.
    setWindowFlag(Qt::Tool, trayAvailable);
    resize(341, 423);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xdd, 0xee, 0xff));
    setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);

    auto* Panel1 = new QFrame(this);
    auto* panelLayout = new QHBoxLayout(Panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    Label1 = new QLabel(QStringLiteral("проверка..."), Panel1);
    CornerButton1 = new QToolButton(Panel1);
    CornerButton1->setText(QStringLiteral("⚙"));
    CornerButton1->setToolTip(QStringLiteral("Редактировать расположение exe-файла"));
    panelLayout->addWidget(Label1, 1);
    panelLayout->addWidget(CornerButton1);
    layout->addWidget(Panel1);

    ZrvPathCalloutPanel = new QFrame(this);
    ZrvPathCalloutPanel->setFrameShape(QFrame::StyledPanel);
    auto* calloutLayout = new QHBoxLayout(ZrvPathCalloutPanel);
    calloutLayout->setContentsMargins(4, 4, 4, 4);
    zrvFilenameEdit = new QLineEdit(ZrvPathCalloutPanel);
    zrvFilenameEdit->setReadOnly(true);
    zrvFilenameEdit->setFrame(false);
    // QLineEdit has no clicked signal, so eventFilter turns a mouse release on this read-only
    // field into the file dialog. debugLabel is handled the same way.
    zrvFilenameEdit->installEventFilter(this);
    calloutLayout->addWidget(zrvFilenameEdit);
    ZrvPathCalloutPanel->hide();
    layout->addWidget(ZrvPathCalloutPanel);

    respondingLabel = new QLabel(QStringLiteral("Отвечает - не отвечает"), this);
    stayLabel = new QLabel(QStringLiteral("Играет - не играет"), this);
    // The state texts can be long sentences; without wrapping they would force the window wider.
    respondingLabel->setWordWrap(true);
    stayLabel->setWordWrap(true);
    layout->addWidget(respondingLabel);
    layout->addWidget(stayLabel);

    // Caption, bar and cancel button share one panel, so refresh() shows or hides them together.
    progressPanel = new QFrame(this);
    auto* progressLayout = new QVBoxLayout(progressPanel);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->addWidget(new QLabel(QStringLiteral("Автоматический перезапуск Зорвейн"), progressPanel));
    auto* barRow = new QHBoxLayout;
    ProgressBar1 = new QProgressBar(progressPanel);
    ProgressBar1->setRange(0, WatchdogCheck::kProgressMax);
    ProgressBar1->setTextVisible(false);
    SpeedButton1 = new QPushButton(QStringLiteral("отмена"), progressPanel);
    barRow->addWidget(ProgressBar1, 1);
    barRow->addWidget(SpeedButton1);
    progressLayout->addLayout(barRow);
    progressPanel->hide();
    layout->addWidget(progressPanel);

    Button1Widget = new QPushButton(QStringLiteral("Перезапустить ЗОРВЕЙН"), this);
    Button1Widget->setStyleSheet(QStringLiteral("color: #1e4fd9; font-size: 16pt; font-weight: bold;"));
    killSpeedButton = new QPushButton(QStringLiteral("Убить Зорвейн"), this);
    killSpeedButton->setStyleSheet(QStringLiteral("color: crimson;"));
    layout->addWidget(Button1Widget);
    layout->addWidget(killSpeedButton);

    Memo = new QPlainTextEdit(this);
    Memo->setReadOnly(true);
    layout->addWidget(Memo, 1);

    SpeedButton2 = new QPushButton(kFire, this);
    SpeedButton2->setFlat(true);
    SpeedButton2->setStyleSheet(QStringLiteral("color: grey; font-size: 8pt;"));
    layout->addWidget(SpeedButton2);
    debugLabel = new QLabel(QStringLiteral("no pairing"), this);
    debugLabel->installEventFilter(this);
    layout->addWidget(debugLabel);

    connect(CornerButton1, &QToolButton::clicked, this, &TForm1::CornerButton1Click);
    connect(SpeedButton1, &QPushButton::clicked, this, &TForm1::SpeedButton1Click);
    connect(Button1Widget, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(killSpeedButton, &QPushButton::clicked, this, &TForm1::killSpeedButtonClick);
    connect(SpeedButton2, &QPushButton::clicked, this, &TForm1::SpeedButton2Click);

    // Labels blink black and red, 0.75 s each way, while their state asks for it.
    blinkTimer_ = new QTimer(this);
    blinkTimer_->setInterval(750);
    connect(blinkTimer_, &QTimer::timeout, this, &TForm1::blink);
    blinkTimer_->start();

    connect(check_, &WatchdogCheck::changed, this, &TForm1::refresh);
    connect(check_, &WatchdogCheck::memoAdded, this, &TForm1::addMemo);
    connect(check_, &WatchdogCheck::showWindowRequested, this, [this] {
        show();
        raise();
        activateWindow();
    });
    connect(check_, &WatchdogCheck::hideWindowRequested, this, &TForm1::hideWindow);

    // The balloon and trayRefreshRequested signals are connected only here. Without a tray they
    // have no receiver, and the labels and memo carry the news alone.
    if (trayAvailable) {
        tray_ = new QSystemTrayIcon(watchdogIcon(), this);
        tray_->setToolTip(kTitle);
        auto* menu = new QMenu(this);
        menu->addAction(kFire, this, &TForm1::SpeedButton2Click);
        tray_->setContextMenu(menu);
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
                TrayButtonClick();
        });
        connect(tray_, &QSystemTrayIcon::messageClicked, this, &TForm1::TrayButtonClick);
        connect(check_, &WatchdogCheck::balloon, this, [this](const QString& text) {
            tray_->showMessage(QStringLiteral("Проблема с Зорвейн!"), text, QSystemTrayIcon::Information, 1500);
        });
        connect(check_, &WatchdogCheck::trayRefreshRequested, this, [this] {
            tray_->hide();
            tray_->show();
        });
        tray_->show();
    }
}

TForm1::~TForm1() = default;

// Makes a new LinkServer on each call, so it is meant to be called once. The handlers are
// connected before listen(), so that no early event is missed. After a failure link_ stays set,
// and the window and the checks go on working.
bool TForm1::startLink(const zlink::LinkConfig& config)
{
    if (config.usesDefaultPassword())
        Logg(zlink::defaultPasswordWarning());
    link_ = new zlink::LinkServer(this);
    link_->setLogger([](const QString& s) { Logg(s); });
    // Action names other than these two are ignored.
    connect(link_, &zlink::LinkServer::actionReceived, this, [this](const QString& name) {
        if (name == QLatin1String("restartAutoplay"))
            check_->restartAutoplayActionExecute();
        else if (name == QLatin1String("restart"))
            check_->restartActionExecute();
    });
    connect(link_, &zlink::LinkServer::stringReceived, this,
            [this](const QString& hint, const QString& value) { check_->resourceReceived(hint, value); });
    connect(link_, &zlink::LinkServer::peerConnected, this, [this](const QString& id) {
        check_->debugLabel = QStringLiteral("Connected ") + id;
        refresh();
    });
    if (!link_->listen(config)) {
        // Without its endpoint the program's restart requests cannot reach this watchdog.
        linkFailed_ = true;
        // Set before alarm(), which emits changed() and so brings this text to the label.
        check_->debugLabel = QStringLiteral("Связь не работает");
        check_->alarm(QStringLiteral("Сторож не может открыть связь с программой (%1): %2. Просьбы программы о перезапуске "
                                     "сюда не дойдут; проверка окна и процесса продолжается")
                          .arg(config.endpoint(), link_->errorString()));
        return false;
    }
    return true;
}

// The memo is cleared before the arrival line is added. The executable path is settled before the
// first check, because a restart starts whatever zorvanePath holds at that time.
void TForm1::FormCreate(const QString& exeDir)
{
    exeDir_ = exeDir;
    Memo->clear();
    addMemo(check_->memoStamp() + QStringLiteral(": вахтёр пришёл"));
    Label1->setText(QStringLiteral("проверка..."));
    respondingLabel->setText(QStringLiteral("проверка..."));
    checkExePath();
    // Fills the labels at once instead of after the first timer interval. A countdown it asks for
    // waits until startTimers.
    check_->Timer1Timer();
    // The window shows itself for a second at start.
    QTimer::singleShot(1000, this, [this] {
        if (!linkFailed_)
            hideWindow();
    });
}

void TForm1::checkExePath()
{
    // The zwd:: prefix is needed: inside the class the plain name finds this method, not the free
    // function. The call also fills pathExists_, which makes Label1 blink while the file is
    // missing.
    check_->zorvanePath = zwd::checkExePath(*ini_, exeDir_, &pathExists_);
    zrvFilenameEdit->setText(check_->zorvanePath);
    Label1->setText(exePathLabel(pathExists_));
    refresh();
}

void TForm1::CornerButton1Click()
{
    ZrvPathCalloutPanel->setVisible(!ZrvPathCalloutPanel->isVisible());
    // With no valid path the first click goes straight to the file dialog, which hides the panel
    // again when it ends.
    if (ZrvPathCalloutPanel->isVisible() && !pathExists_)
        zrvFilenameEditClick();
}

void TForm1::zrvFilenameEditClick()
{
    const QString initial = ini_->readString(QStringLiteral("main"), QStringLiteral("ZorvanePath"), QDir::currentPath());
    // The dialog opens in the folder of the stored file: /opt/zrv/zorvane opens /opt/zrv.
    const QString picked = QFileDialog::getOpenFileName(this, kTitle, QFileInfo(initial).absolutePath(),
                                                        QStringLiteral("zrv (zorvane);;all (*)"));
    // A cancelled dialog gives an empty string and leaves the setting alone. A picked file goes to
    // the ini first, because checkExePath() takes the path from there.
    if (!picked.isEmpty() && QFileInfo(picked).isFile()) {
        ini_->writeString(QStringLiteral("main"), QStringLiteral("ZorvanePath"), picked);
        checkExePath();
    }
    ZrvPathCalloutPanel->hide();
}

void TForm1::TrayButtonClick()
{
    show();
    raise();
    activateWindow();
    // On top for a moment, so it surfaces above other programs.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Changing a window flag hides a visible widget in Qt, so each change needs its own show().
    // Without the last one the window would vanish just after it surfaced.
    show();
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    show();
}

void TForm1::debugLabelClick()
{
    check_->debugLabel = QStringLiteral("Pairing... ") + clockNow();
    refresh();
    // The zero delay returns to the event loop first, so the pairing text can be painted. No
    // pairing is started: the step lists the peers already connected, and with none the text
    // stays.
    QTimer::singleShot(0, this, [this] {
        if (!link_)
            return;
        const QStringList peers = link_->connectedPeers();
        Logg(QStringLiteral("EndAutoConnect\r\nRemote Profiles"));
        for (int i = 0; i < peers.size(); ++i) {
            Logg(QStringLiteral("Profile %1").arg(i));
            Logg(QStringLiteral("  Identifier ") + peers[i]);
            Logg(QStringLiteral("-------------"));
        }
        if (!peers.isEmpty()) {
            check_->debugLabel = QStringLiteral("Connected ") + peers.first();
            refresh();
        }
    });
}

void TForm1::hideWindow()
{
    // Without a tray icon nothing could bring a hidden window back, so the request is dropped.
    if (tray_)
        hide();
}

void TForm1::SpeedButton2Click()
{
    // Must be set before close(), or closeEvent would refuse and only hide the window. FormClose
    // stops the checks and the link before the event loop is told to end.
    closing_ = true;
    FormClose();
    close();
    QApplication::quit();
}

// Ends the work but does not close the window. runWatchdog stops the timers again after the event
// loop, which does nothing to a stopped QTimer.
void TForm1::FormClose()
{
    addMemo(check_->memoStamp() + QStringLiteral(": вахтёр ушёл"));
    check_->stopTimers();
    if (link_)
        link_->close();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (closing_) {
        event->accept();
        return;
    }
    // Closing only hides: the checks go on.
    event->ignore();
    if (tray_)
        hide();
    else
        showMinimized();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    // A release of any mouse button counts. Returning true keeps the event from the widget; other
    // events take the normal way.
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == zrvFilenameEdit) {
            zrvFilenameEditClick();
            return true;
        }
        if (watched == debugLabel) {
            debugLabelClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Callers put the time stamp in front themselves.
void TForm1::addMemo(const QString& line) { Memo->appendPlainText(line); }

// Copies the whole state each time, so it can be called at any moment. Code that sets a field of
// check_ directly must call it or cause changed(), or the window keeps the old text.
void TForm1::refresh()
{
    respondingLabel->setText(check_->respondingLabel.text);
    stayLabel->setText(check_->stayLabel.text);
    debugLabel->setText(check_->debugLabel);
    progressPanel->setVisible(check_->progressVisible);
    ProgressBar1->setValue(check_->progress);
    paintLabels();
}

void TForm1::blink()
{
    // One phase serves all labels, so those that blink do so in step.
    blinkPhase_ = !blinkPhase_;
    paintLabels();
}

void TForm1::paintLabels()
{
    const auto paint = [this](QLabel* label, bool blinking) {
        // A label that stops blinking turns black on the next paint, and refresh() paints too, so
        // this does not wait for the 750 ms timer.
        const bool red = blinking && blinkPhase_;
        label->setStyleSheet(red ? QStringLiteral("color: red;") : QStringLiteral("color: black;"));
    };
    paint(respondingLabel, check_->respondingLabel.blinking);
    paint(stayLabel, check_->stayLabel.blinking);
    paint(Label1, !pathExists_);
}

QString TForm1::respondingText() const { return respondingLabel->text(); }
QString TForm1::stayText() const { return stayLabel->text(); }
QString TForm1::pathStateText() const { return Label1->text(); }
QString TForm1::debugText() const { return debugLabel->text(); }
QString TForm1::memoText() const { return Memo->toPlainText(); }
// Uses isHidden() because isVisible() is also false while the whole window is hidden; this tells
// only whether the panel itself was switched off.
bool TForm1::progressShown() const { return !progressPanel->isHidden(); }

}  // namespace zwd
