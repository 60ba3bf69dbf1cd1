/*
 * Builds the check and the window on the stack, joins them and runs the event loop until the
 * application quits. The station folder gives both the ini file and the probe socket, and the
 * command line presets the check before the window makes its first look. A second start of the
 * watchdog reaches the window and the check through instance.onActivate.
 */
#include "watchdog/WatchdogApp.h"

#include "platform/link/LinkSettings.h"
#include "platform/probe/RuntimeSocket.h"
#include "platform/sys/IniFile.h"
#include "watchdog/WatchdogForm.h"
#include "watchdog/WatchdogInstance.h"
#include "watchdog/WatchdogSystem.h"

#include <QApplication>
#include <QFileInfo>

namespace zwd {

int runWatchdog(const QStringList& params, WatchdogInstance& instance)
{
    Logg(QFileInfo(QCoreApplication::applicationFilePath()).fileName() + QStringLiteral(" started"));
    const QString folder = watchdogFolder();
    Logg(QStringLiteral("ZrvWatchdogPath=") + folder);
    zsys::IniFile ini(folder + QLatin1String(kIniName));

    SystemOptions options;
    options.probeSocket = zprobe::probeSocketPath(folder);
    options.folder = folder;
    options.log = [](const QString& s) { Logg(s); };
    WatchdogCheck check(systemDeps(qApp, options));
    check.probeSocket = options.probeSocket;

    const CommandLine cl = parseCommandLine(params);
    check.restartZrvImmediately = cl.immediately;
    check.startZrvPlay = cl.autoplay;
    Logg(QStringLiteral("ParamCount=%1%2, restartZrvImmediately=%3, startZrvPlay=%4")
             .arg(params.size())
             .arg(params.value(0))
             .arg(cl.immediately ? -1 : 0)
             .arg(cl.autoplay ? -1 : 0));
    check.TheWindowExeFilename.clear();
    // Started to restart at once: count the program as missing for long already.
    check.non_answer0 = cl.immediately ? 999 : 0;

    TForm1 form(&check, &ini);
    instance.onActivate = [&form, &check](const QStringList& asked) {
        form.TrayButtonClick();
        check.secondStartAsked(asked);
    };
    form.show();
    // FormCreate clears the memo, so the link must open after it, or the line about a failed link
    // would be wiped. It also makes the first check, so the counters have to be set before it.
    form.FormCreate(QCoreApplication::applicationDirPath());
    form.startLink(zlink::readLinkConfig(ini, folder));
    check.startTimers();
    const int rc = QApplication::exec();
    check.stopTimers();
    return rc;
}

}  // namespace zwd
