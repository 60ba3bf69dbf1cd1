#include "core/AppUnit.h"

#include "platform/link/LinkClient.h"
#include "platform/link/LinkSettings.h"
#include "platform/sys/Clock.h"
#include "platform/sys/MainThread.h"

#include <QCoreApplication>
#include <QProcess>
#include <future>
#include <unistd.h>

namespace {

bool startDetached(const zapp::HealthPorts& ports, const QString& program, const QStringList& args, QString* error)
{
    if (ports.startProgram)
        return ports.startProgram(program, args, error);
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    if (p.startDetached())
        return true;
    if (error)
        *error = p.errorString();
    return false;
}

// Runs fn on the main thread, waiting at most ms for it: a hung main thread must not stop a restart.
void onMainWithin(const std::function<void()>& fn, int ms)
{
    if (zsys::onMainThread() || !QCoreApplication::instance()) {
        fn();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> waited = done->get_future();
    zsys::runOnMainQueued([fn, done] {
        try {
            fn();
        } catch (...) {
        }
        done->set_value();
    });
    waited.wait_for(std::chrono::milliseconds(ms));
}

QString flag(bool b) { return b ? QStringLiteral("-1") : QStringLiteral("0"); }

}  // namespace

bool zapp::startWaitingInstance(const HealthPorts& ports, const QString& program, const QStringList& args, QString* error)
{
    // The child inherits the environment; it waits that long for the single-instance name.
    static QMutex envMutex;
    QMutexLocker lock(&envMutex);
    qputenv(kInstanceWaitVariable, QByteArray::number(kInstanceWaitMs));
    const bool ok = startDetached(ports, program, args, error);
    qunsetenv(kInstanceWaitVariable);
    return ok;
}

std::optional<QStringList> TApp::takePendingRelaunch()
{
    QMutexLocker lock(&linkMutex_);
    return std::exchange(pendingRelaunch_, std::nullopt);
}

std::shared_ptr<zlink::LinkClient> TApp::watchdogLink()
{
    QMutexLocker lock(&linkMutex_);
    if (!link_ && Ini) {
        const zlink::LinkConfig config = zlink::readLinkConfig(*Ini, ZorvanePath);
        if (config.usesDefaultPassword())
            Log(zlink::defaultPasswordWarning());
        link_ = std::make_shared<zlink::LinkClient>(config);
        link_->setLogger([this](const QString& s) { Log(s); });
    }
    return link_;
}

bool TApp::callWatchdog(const QString& param)
{
    bool delivered = false;
    try {
        const std::shared_ptr<zlink::LinkClient> link = watchdogLink();
        if (link && (link->isConnected() || link->connectToWatchdog(2000))) {
            Log(QStringLiteral("callWatchdog: позовем сторожа по Tethering (param=") + param +
                QStringLiteral("), подключено 1"));
            if (!param.isEmpty()) {
                bool playing = false;
                try {
                    playing = health.decksPlaying ? health.decksPlaying() : (bassIsPlay(1) || bassIsPlay(2));
                } catch (...) {
                }
                delivered = link->sendAction(playing ? QStringLiteral("restartAutoplay") : QStringLiteral("restart"), 2000);
            } else {
                const QString hint = QStringLiteral("Проверка связи от Зорвейн");
                delivered = link->sendString(
                    hint, hint + QStringLiteral("! ") + zsys::Clock::now().toString(QStringLiteral("HH:mm:ss")), 2000);
            }
            if (!delivered)
                Log(QStringLiteral("callWatchdog: ошибка tethering ") + link->lastError());
        } else {
            Log(QStringLiteral("callWatchdog: НЕ зовем сторожа так как еще не готов WebDataModule"));
        }
    } catch (const std::exception& e) {
        Log(QStringLiteral("callWatchdog: ошибка tethering ") + QString::fromUtf8(e.what()));
    }
    if (delivered)
        return true;

    Log(QStringLiteral("callWatchdog: запустим сторожа (param=") + param + QStringLiteral(")"));
    // The watchdog lies beside the executable; the program folder may be elsewhere (ZORVANE_DIR),
    // which the watchdog inherits with the rest of the environment.
    // ZORVANE_WATCHDOG, when set, names another watchdog executable (empty: none).
    const QString watchdog = qEnvironmentVariableIsSet("ZORVANE_WATCHDOG")
                                 ? qEnvironmentVariable("ZORVANE_WATCHDOG")
                                 : QCoreApplication::applicationDirPath() + QStringLiteral("/zrvwatchdog");
    QString error = QStringLiteral("не задан");
    if (!watchdog.isEmpty() && startDetached(health, watchdog, param.split(QLatin1Char(' '), Qt::SkipEmptyParts), &error))
        return true;
    Log(QStringLiteral("callWatchdog: ошибка запуска сторожа ") + error);
    return false;
}

void TApp::RestartMe(bool doHalt)
{
    const bool again = restarting_.exchange(true);
    try {
        const IMainForm* form = mainForm();
        const bool autopilot = form && form->autopilot();
        const bool airAutopilot = Ini && Ini->readBool(QStringLiteral("air"), QStringLiteral("autopilot"), false);
        Log(QStringLiteral("RestartMe: Application.Terminate ") + (doHalt ? QStringLiteral("and HALT") : QString()) +
            QStringLiteral(", автопилот?") + flag(autopilot) + QStringLiteral("==") + flag(airAutopilot));
        if (!again) {
            SplashErr(QStringLiteral("Автоматический перезапуск..."));
            QString param;
            try {
                if (health.decksPlaying ? health.decksPlaying() : (bassIsPlay(1) || bassIsPlay(2)))
                    param = QStringLiteral("/autoplay");
            } catch (...) {
            }
            // Only one side may start the new instance: the watchdog when it answered or could be started.
            if (callWatchdog(QStringLiteral("/immediately ") + param)) {
                // The instance the watchdog starts waits only about a second for the name.
                if (health.releaseInstance)
                    onMainWithin(health.releaseInstance, 1000);
            } else {
                Log(QStringLiteral("RestartMe: запустим сами себя"));
                const QStringList args = param.isEmpty() ? QStringList() : QStringList{param};
                if (doHalt) {
                    // Nothing closes after a halt: the new instance waits for the name, which this
                    // process holds until it is gone.
                    QString error;
                    if (!zapp::startWaitingInstance(health, executablePath(), args, &error))
                        Log(QStringLiteral("RestartMe: ошибка запуска ") + error);
                } else {
                    // Two instances must never overlap: the new one starts once this one has closed
                    // its decks and databases and freed the name (program main).
                    Log(QStringLiteral("RestartMe: новый экземпляр запустится после закрытия этого"));
                    QMutexLocker lock(&linkMutex_);
                    pendingRelaunch_ = args;
                }
            }
            if (health.exitLoop)
                health.exitLoop();
            else
                // exit(), not quit(): a main window that refuses to close must not keep the loop running.
                zsys::runOnMainQueued([] { QCoreApplication::exit(0); });
        }
    } catch (const std::exception& e) {
        Log(QStringLiteral("RestartMe: ") + QString::fromUtf8(e.what()));
    }
    if (doHalt) {
        if (health.halt)
            health.halt();
        else
            ::_exit(1);
    }
}
