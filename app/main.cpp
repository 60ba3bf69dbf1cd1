#include "core/AppUnit.h"
#include "core/CrashDump.h"
#include "app/SingleInstance.h"
#include "web/WebUnit.h"
#include "mainwindow/About.h"
#include "mainwindow/MainActivity.h"
#include "settings/MidiUnit.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QSocketNotifier>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Errors that escape an event handler reach the core's handler instead of ending the program.
class TZorvaneApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            zapp::reportUnhandledError("notify", std::current_exception());
            return false;
        }
    }
};

int g_signalPipe[2] = {-1, -1};

void onTerminateSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &c, 1);
}

// SIGTERM and SIGINT end the program as a normal exit does, so the crash marker is cleared.
void installTerminateHandlers()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [notifier] {
        char c;
        [[maybe_unused]] auto n = ::read(g_signalPipe[0], &c, 1);
        notifier->setEnabled(false);
        if (App) {
            App->Log(QStringLiteral("Получен сигнал завершения"));
            // A question open now ends unanswered: what follows it must not run.
            App->stopMe = true;
        }
        // exit(), not quit(): a main window that refuses to close must not keep the loop running.
        QCoreApplication::exit(0);
    });
    struct sigaction sa {};
    sa.sa_handler = onTerminateSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    TZorvaneApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zorvane"));

    // A self-restart's new instance waits for the old one to free the name at its very end.
    const int waitMs = std::clamp(qEnvironmentVariableIntValue(zapp::kInstanceWaitVariable), 0, 120000);
    qunsetenv(zapp::kInstanceWaitVariable);
    TSingleInstance single(zorvaneProgramFolder());
    if (!single.obtain(std::max(11, waitMs / 100))) {
        single.activateRunningInstance();
        return 0;
    }

    QApplication::setApplicationDisplayName(QStringLiteral("Зорвейн в эфире"));
    // The program speaks Russian whatever the system's language: Qt's own dialogs and menus too.
    QTranslator qtRussian;
    if (qtRussian.load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtRussian);
    installTerminateHandlers();

    AboutBox = new TAboutBox();
    AboutBox->show();
    AboutBox->repaint();
    AboutBox->raise();

    App = new TApp();
    App->health.releaseInstance = [&single] { single.release(); };
    App->attachWindows();
    TAboutBox::followSplash(*App);
    TMidiForm::startWithProgram(*App);
    App->DataModuleCreate();
    if (!App->ZorvanePath.isEmpty())
        zapp::installFatalSignalHandlers(App->ZorvanePath + QStringLiteral("Logs/"));
    std::atomic_ref<TWebDataModule*>(WebDataModule).store(new TWebDataModule());
    WebDataModule->searchWatchdogHourly();
    WebDataModule->DataModuleCreate();
    MainActivityForm = new TMainActivityForm();
    MainActivityForm->show();
    App->health.bugsBadgeInc = [](const QString& err) {
        if (MainActivityForm)
            MainActivityForm->BugsBadgeBtnInc(1, err);
    };
    App->health.statusLine = [](const QString& text) {
        if (MainActivityForm)
            MainActivityForm->updateStatusBar(text);
    };
    single.onActivate = [] {
        if (MainActivityForm)
            MainActivityForm->activate();
    };

    const int rc = QApplication::exec();

    delete MainActivityForm;
    MainActivityForm = nullptr;
    WebDataModule->DataModuleDestroy();
    delete WebDataModule;
    std::atomic_ref<TWebDataModule*>(WebDataModule).store(nullptr);
    App->DataModuleDestroy();
    const std::optional<QStringList> relaunch = App->takePendingRelaunch();
    const zapp::HealthPorts ports = App->health;
    const QString self = App->executablePath();
    if (relaunch)
        App->Log(QStringLiteral("RestartMe: закрыто, запускаем новый экземпляр"));
    delete App;
    App = nullptr;
    delete AboutBox.data();
    single.release();
    if (relaunch) {
        QString error;
        if (!zapp::startWaitingInstance(ports, self, *relaunch, &error))
            std::fprintf(stderr, "RestartMe: %s\n", qUtf8Printable(error));
    }
    return rc;
}
