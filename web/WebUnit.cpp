/*
 * Runs the remote-control server together with the module's timers, alarms and status texts.
 * DataModuleCreate() prepares everything on the calling thread and leaves the server start and the
 * delays to a pool thread; DataModuleDestroy() raises stopping_, stops the server and waits for
 * that task. Work for the main thread goes through runOnMainBounded(), which gives up on stopping_
 * or pausing_, so a main thread busy stopping the server is not waited for in vain.
 */
#include "web/WebUnit.h"
#include "web/WebUnitCommon.h"

#include "core/AppUnit.h"
#include "web/FirstRunUi.h"
#include "web/QuestionnareUnit.h"
#include "platform/sys/MainThread.h"
#include "programme/ScheduleStore.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <chrono>
#include <exception>

TWebDataModule* WebDataModule = nullptr;

using zweb::exceptionText;
using zweb::logLine;

TWebDataModule::TWebDataModule(QObject* parent) : QObject(parent), serviceUi_(createAppWebServiceUi())
{
    IdHTTPServer.setHandler([this](const zhttp::Request& rq, zhttp::Response& rs) { IdHTTPServerCommandGet(rq, rs); });
    IdHTTPServer.setErrorHandler([this](const QString& m) { IdHTTPServerException(m); });
    IdHTTPServer.setDropHandler([this](zhttp::Server::Drop why, const std::string& address) {
        // Indexed by the Drop value, so the order must follow that enum.
        static const char* const kinds[] = {
            "web: отказано: слишком много соединений с одного адреса",
            "web: отказано: сервер занят, закрыто ждущее соединение",
            "web: закрыто: запрос не пришёл за отведённое время",
            "web: закрыто: тело запроса не пришло за отведённое время",
        };
        noteRefused(kinds[int(why)], QString::fromStdString(address));
    });
    // Qt's default coarse timers may be off by 5 percent, which is 3 seconds on the 60-second one.
    for (QTimer* t : {&postlogTimer, &OneshotTimer, &HourTimer})
        t->setTimerType(Qt::PreciseTimer);
    postlogTimer.setInterval(60000);
    OneshotTimer.setInterval(30000);
    // Only the first tick comes after ten seconds; HourTimerTimer() then stretches the interval to
    // an hour.
    HourTimer.setInterval(10000);
    connect(&postlogTimer, &QTimer::timeout, this, [this] { postlogTimerTimer(); });
    connect(&OneshotTimer, &QTimer::timeout, this, [this] { OneshotTimerTimer(); });
    connect(&HourTimer, &QTimer::timeout, this, [this] { HourTimerTimer(); });
    onBackupAlarm = [this] { backupIfDue(); };
    setWebModule(this);
}

TWebDataModule::~TWebDataModule()
{
    // Another module may have registered since; its entry must stay.
    if (webModule() == this)
        setWebModule(nullptr);
    DataModuleDestroy();
    // DataModuleDestroy() returns at once when the module was never created or is already
    // destroyed, so the flag and the wait are repeated here for those cases.
    stopping_ = true;
    waitServiceTasks();
    delete QuestionnareForm.data();
}

void TWebDataModule::DataModuleCreate()
{
    inited = false;
    // Lowered again so that the module can be created anew after DataModuleDestroy(), which leaves
    // it raised.
    stopping_ = false;
    created_ = true;
    if (!refusedLog_)
        refusedLog_ = std::make_unique<zsys::LogThrottle>([](const std::string& line) { logLine(QString::fromStdString(line)); },
                                                          std::chrono::milliseconds(refusedLogWindowMs));
    if (!requestLog_)
        requestLog_ = std::make_unique<zsys::LogThrottle>(
            [](const std::string& line) { logLine(QString::fromStdString(line)); },
            zsys::LogThrottle::Options{std::chrono::milliseconds(refusedLogWindowMs), requestLinesAtOnce, {}});
    // A remote given through setRemote() beforehand is kept.
    if (!remote_)
        remote_ = createAppWebRemote();
    configureClients();
    // The activity watch offers a waiting update when the operator comes back.
    if (App)
        App->health.updateOffer = [this] { updateMe(); };
    const int port = App && App->Ini ? App->Ini->readInteger(QStringLiteral("ui"), QStringLiteral("remotePort"), 80)
                                     : IdHTTPServer.port();
    IdHTTPServer.setPort(port);
    // The alarms are only registered here; startTask() switches them on after its delays.
    JvAlarms1.add(QStringLiteral("update"), QTime(5, 5, 0), [this] { JvAlarms1Alarms0Alarm(); });
    JvAlarms1.add(QStringLiteral("backup"), QTime(3, 5, 20), [this] { JvAlarms1Alarms1Alarm(); });
    postlogTimer.start();
    OneshotTimer.start();
    HourTimer.start();

    // The future lets DataModuleDestroy() wait for the pool task. The promise is shared because it
    // cannot be copied, while the pool stores the task as a copyable function.
    auto done = std::make_shared<std::promise<void>>();
    startTask_ = done->get_future();
    QThreadPool::globalInstance()->start([this, done] {
        try {
            startTask();
        } catch (...) {
            logLine(QStringLiteral("TWebDataModule start task err: ") + exceptionText(std::current_exception()));
        }
        // Outside the try, so the future is fulfilled even when the task threw.
        done->set_value();
    });
}

// Runs on a pool thread: starts the server, waits startDelayMs, sets inited, waits alarmsDelayMs,
// then has the alarms switched on. A stop cuts either wait short and skips what follows it.
void TWebDataModule::startTask()
{
    const int port = IdHTTPServer.port();
    QString error;
    if (IdHTTPServer.start(&error)) {
        logLine(QStringLiteral("TWebDataModule: удалённое управление на порту ") + QString::number(IdHTTPServer.boundPort()));
    } else {
        // Below 1024 Linux lets only privileged programs listen; the alarms go on regardless.
        QString line = QStringLiteral("TWebDataModule: удалённое управление не запущено на порту ") +
                       QString::number(port) + QStringLiteral(": ") + error;
        if (port > 0 && port < 1024)
            line += QStringLiteral(" (порты ниже 1024 доступны только привилегированным программам: выберите другой порт, ui/remotePort)");
        logLine(line);
    }
    if (!sleepUnlessStopping(startDelayMs))
        return;
    inited = true;
    if (App && App->Ini && App->Ini->readBool(QStringLiteral("main"), QStringLiteral("need2sendCrashLog"), false))
        postlogTimerTimer();
    if (!sleepUnlessStopping(alarmsDelayMs))
        return;
    // The queued call may run after the module is gone or stopping, so it checks both again on the
    // main thread.
    QPointer<TWebDataModule> self(this);
    zsys::runOnMainQueued([self] {
        if (self && !self->stopping_)
            self->JvAlarms1.setActive(true);
    });
}

// True when the whole time passed, false once stopping_ is raised, even if that was before the
// call. A negative delay counts as zero.
bool TWebDataModule::sleepUnlessStopping(int ms)
{
    std::unique_lock lock(stopMutex_);
    return !stopCv_.wait_for(lock, std::chrono::milliseconds(std::max(0, ms)), [this] { return stopping_.load(); });
}

// A second call does nothing, so the destructor may follow an explicit call. The order matters:
// stopping_ comes first, so that startTask() and the callers in runOnMainBounded() let go before
// the server and the task are waited for.
void TWebDataModule::DataModuleDestroy()
{
    if (!created_)
        return;
    created_ = false;
    logLine(QStringLiteral("TWebDataModule.DataModuleDestroy"));
    inited = false;
    {
        // Raised under the mutex: otherwise it could fall between the check and the sleep in
        // sleepUnlessStopping(), the wake-up would be lost and the delay would run to its end.
        std::lock_guard lock(stopMutex_);
        stopping_ = true;
    }
    stopCv_.notify_all();
    try {
        IdHTTPServer.stop();
    } catch (...) {
        logLine(QStringLiteral("TWebDataModule.DataModuleDestroy 3 err ") + exceptionText(std::current_exception()));
    }
    // The task uses this object, so it must have ended before the object goes.
    if (startTask_.valid())
        startTask_.wait();
    waitServiceTasks();
    flushRefusedLog();
    // The hook captures this module and must not outlive it.
    if (App)
        App->health.updateOffer = nullptr;
    JvAlarms1.setActive(false);
    postlogTimer.stop();
    OneshotTimer.stop();
    HourTimer.stop();
}

void TWebDataModule::flushRefusedLog()
{
    if (refusedLog_)
        refusedLog_->flush();
    if (requestLog_)
        requestLog_->flush();
}

// Uses pausing_ instead of stopping_: waiting hand-overs give up, but timers, alarms and the start
// task go on, and startServer() can bring the server back.
void TWebDataModule::stopServer()
{
    pausing_ = true;
    try {
        IdHTTPServer.stop();
    } catch (...) {
        logLine(QStringLiteral("TWebDataModule.stopServer err ") + exceptionText(std::current_exception()));
    }
    pausing_ = false;
    logLine(QStringLiteral("TWebDataModule: удалённое управление остановлено"));
}

bool TWebDataModule::startServer(int port, QString* error)
{
    IdHTTPServer.setPort(port);
    QString why;
    const bool ok = IdHTTPServer.start(&why);
    if (ok)
        logLine(QStringLiteral("TWebDataModule: удалённое управление на порту ") + QString::number(IdHTTPServer.boundPort()));
    else
        logLine(QStringLiteral("TWebDataModule: удалённое управление не запущено на порту ") + QString::number(port) +
                QStringLiteral(": ") + why);
    if (error)
        *error = why;
    return ok;
}

void TWebDataModule::setRemote(std::unique_ptr<IWebRemote> remote) { remote_ = std::move(remote); }

void TWebDataModule::createScheduleFor(const QString& format, int id)
{
    zsched::createScheduleFor(format, id);
}

// --- Status texts.

void TWebDataModule::setText(QString TWebStatusTexts::*field, const QString& s)
{
    // The field is chosen by a member pointer, so one locked setter serves the different texts.
    QMutexLocker lock(&statusMutex_);
    status_.*field = s;
}

// All four change under one lock, so statusTexts() never returns the current title of one moment
// with the next title of another.
void TWebDataModule::setAirLabels(const QString& current, const QString& next, const QString& time, const QString& cut)
{
    QMutexLocker lock(&statusMutex_);
    status_.currentLabel = current;
    status_.nextLabel = next;
    status_.timeLabel = time;
    status_.cutTimeLabel = cut;
}

TWebStatusTexts TWebDataModule::statusTexts() const
{
    QMutexLocker lock(&statusMutex_);
    return status_;
}

// --- Main-thread hand-over with a bound.

namespace {
// Goes from Pending to Running to Done, or from Pending to Cancelled, always under m. Whoever
// leaves Pending first decides: either the main thread runs the call or the caller withdraws it.
struct Handover {
    enum State { Pending, Running, Done, Cancelled };
    std::mutex m;
    std::condition_variable cv;
    State state = Pending;
};
}  // namespace

// False means that fn has not run and never will, so it may refer to the caller's locals. True
// means that it ran, even if it threw on the main thread, where the exception is only logged.
// Called on the main thread itself, or without an application object, fn runs directly and its
// exceptions reach the caller.
bool TWebDataModule::runOnMainBounded(const std::function<void()>& fn, int timeoutMs)
{
    if (zsys::onMainThread() || !QCoreApplication::instance()) {
        fn();
        return true;
    }
    if (stopping_ || pausing_)
        return false;
    // Shared, because the queued call can still be waiting after the caller has given up and
    // returned.
    auto h = std::make_shared<Handover>();
    ++handoversWaiting_;
    // Holds no object: its deleter runs even for a null pointer and lowers the count on every way
    // out.
    const std::shared_ptr<void> waited(nullptr, [this](void*) { --handoversWaiting_; });
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [h, fn] {
            {
                std::lock_guard lock(h->m);
                if (h->state != Handover::Pending)
                    return;  // the caller gave up: never run late
                h->state = Handover::Running;
            }
            // An exception must not escape into Qt's event loop, nor skip the step to Done,
            // without which the caller would wait forever.
            try {
                fn();
            } catch (...) {
                logLine(QStringLiteral("TWebDataModule main-thread call err: ") + exceptionText(std::current_exception()));
            }
            {
                std::lock_guard lock(h->m);
                h->state = Handover::Done;
            }
            h->cv.notify_all();
        },
        Qt::QueuedConnection);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(h->m);
    // The timeout bounds only the wait for the start: with 100 ms, a call that begins after 90 ms
    // and takes 500 ms is waited for until about 590 ms and returns true.
    while (h->state == Handover::Pending || h->state == Handover::Running) {
        // Once running it ends soon: the main thread is doing it, so it is not the one stopping us.
        if (h->state == Handover::Pending && (stopping_ || pausing_ || std::chrono::steady_clock::now() >= deadline)) {
            h->state = Handover::Cancelled;
            return false;
        }
        // Short waits, because a change of stopping_ or pausing_ does not signal this condition
        // variable; they are noticed within about 20 ms.
        h->cv.wait_for(lock, std::chrono::milliseconds(20));
    }
    return h->state == Handover::Done;
}

// --- Timers and alarms: the work belongs to other parts, which set the hooks.

void TWebDataModule::runHook(const char* name, const std::function<void()>& hook)
{
    try {
        if (hook)
            hook();
    } catch (...) {
        logLine(QStringLiteral("TWebDataModule.") + QString::fromLatin1(name) + QStringLiteral(" err: ") +
                exceptionText(std::current_exception()));
    }
}

// Unless replaced, the hook is the one set in the constructor, which calls backupIfDue().
void TWebDataModule::JvAlarms1Alarms1Alarm() { runHook("JvAlarms1Alarms1Alarm", onBackupAlarm); }

void TWebDataModule::HourTimerTimer()
{
    // Changing the interval restarts the running timer: the first tick comes 10 s after the start,
    // the second an hour later.
    HourTimer.setInterval(3600000);
    runHook("HourTimerTimer", onHour);
}
