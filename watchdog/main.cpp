#include "watchdog/WatchdogApp.h"
#include "watchdog/WatchdogInstance.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zrvwatchdog"));
    // The window hides to the tray; only "Уволить вахтёра" ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    zwd::WatchdogInstance instance;
    if (!instance.obtain()) {
        instance.activateRunningInstance(QApplication::arguments().mid(1));
        return 0;
    }
    return zwd::runWatchdog(QApplication::arguments().mid(1), instance);
}
