#include "mainwindow/MainActivity.h"

#include "core/AppUnit.h"
#include "platform/probe/ProbeServer.h"

TMainActivityForm* MainActivityForm = nullptr;

TMainActivityForm::TMainActivityForm(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Zorvane_Broadcasting"));
    setWindowTitle(QStringLiteral("Зорвейн"));
    setMinimumSize(800, 500);
    statusLabel_ = new QLabel(this);
    statusLabel_->setAlignment(Qt::AlignCenter);
    setCentralWidget(statusLabel_);

    // The watchdog's probe is answered from this thread with the title, so a hung GUI gives no answer.
    auto* probe = new zprobe::ProbeServer(this);
    probe->setTitle(windowTitle());
    connect(this, &QWidget::windowTitleChanged, probe, &zprobe::ProbeServer::setTitle);
    if (!probe->listen() && App)
        App->Log(QStringLiteral("Проба сторожа не работает: ") + probe->errorString());

    // The start waits in 125 ms steps until the core is ready or has given up.
    startTimer_.setInterval(125);
    connect(&startTimer_, &QTimer::timeout, this, &TMainActivityForm::waitForApp);
    startTimer_.start();
}

TMainActivityForm::~TMainActivityForm() { inited = false; }

void TMainActivityForm::waitForApp()
{
    if (!App)
        return;
    if (App->stopMe) {
        startTimer_.stop();
        stopMe = true;
        App->Log(QStringLiteral("Главное окно не будет проинициализировано. Это конец"));
        return;
    }
    if (!App->inited)
        return;
    startTimer_.stop();
    initAll();
}

void TMainActivityForm::initAll()
{
    statusLabel_->setText(QStringLiteral("Здравствуйте!"));
    App->Splash(QStringLiteral("Здравствуйте!"));
    App->CloseSplash();
    inited = true;
}

void TMainActivityForm::activate()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}
