/*
 * Brings the station program up and takes it down again. DataModuleCreate runs the stages that
 * need no web module: folders, settings, log, databases, sound. It then leaves a pool task waiting
 * for that module, and the task queues completeStart back to this object's thread, where the
 * timers start and inited turns true. A stage that must end the start sets stopMe, and the caller
 * returns. DataModuleDestroy sets destroyed_ first, which ends the waiting task, and then releases
 * things in order. The "working" setting is true between the two, so finding it true at a start
 * reveals an abnormal end.
 */
#include "core/AppUnit.h"
#include "core/SettingRanges.h"

#include "core/CrashDump.h"
#include "core/Resources.h"
#include "core/Version.h"
#include "core/WebModulePort.h"
#include "platform/sys/Clock.h"
#include "platform/sys/MainThread.h"
#include "platform/sys/PrivateFolder.h"
#include "platform/midi/Midi.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>

TApp* App = nullptr;

namespace {
// Atomic because the completion task polls it from a pool thread while another thread may set it.
std::atomic<IWebModule*> webModule_{nullptr};
}

IWebModule* webModule() { return webModule_.load(); }
void setWebModule(IWebModule* module) { webModule_.store(module); }

// The result ends in a slash, and callers append file names to it directly: "/opt/a/../zorvane"
// becomes "/opt/zorvane/".
QString zorvaneProgramFolder()
{
    QString dir = qEnvironmentVariable("ZORVANE_DIR");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath();
    dir = QDir::cleanPath(QDir(dir).absolutePath());
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

// The tag is derived from the program folder, so stations installed in different folders do not
// share a temp folder.
QString zorvaneTempFolder(const QString& programDir)
{
    return QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/Zorvane-") + zsys::folderTag(programDir) +
           QLatin1Char('/');
}

QStringList zorvaneParams()
{
    QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty())
        args.removeFirst();
    return args;
}

// The timers are only configured here; completeStart starts them once the sound settings are
// applied.
TApp::TApp(QObject* parent) : QObject(parent)
{
    JvThreadTimer100.setInterval(50);
    JvThreadTimer100.setTimerType(Qt::PreciseTimer);
    JvThreadTimer40.setInterval(10);
    JvThreadTimer40.setTimerType(Qt::PreciseTimer);
    setupLevelTimers();
}

TApp::~TApp()
{
    if (!destroyed_)
        DataModuleDestroy();
}

QString TApp::executablePath() const { return QCoreApplication::applicationFilePath(); }

QString TApp::getVersion() const { return QStringLiteral(ZORVANE_VERSION); }

// Linux lists each thread of a process as a folder under /proc/<pid>/task, so counting folders
// counts threads. A process that has ended gives 0.
int TApp::GetThreadsCount(qint64 processId)
{
    QDir tasks(QStringLiteral("/proc/%1/task").arg(processId));
    if (!tasks.exists())
        return 0;
    return static_cast<int>(tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The folder is matched in any case, the parameters only in lower case: "/opt/Debug/" switches it
// on, "--DEBUG" does not.
bool TApp::isDebugMode(const QString& programFolder, const QStringList& params)
{
    if (programFolder.contains(QLatin1String("debug"), Qt::CaseInsensitive))
        return true;
    for (const QString& p : params)
        if (p.contains(QLatin1String("debug")))
            return true;
    return false;
}

// A settings file the disk refuses keeps its values in memory (IniFile); the station hears of
// it once per outage, on the log and the error badge.
void TApp::watchSettingsWrites()
{
    // The handler is held by Ini and may be called when this object is gone, hence the guarded
    // pointer.
    QPointer<TApp> self(this);
    Ini->setWriteStateHandler([self](bool ok, const QString& why) {
        if (!self)
            return;
        if (ok) {
            self->Log(QStringLiteral("Настройки снова записываются в zorvane.ini"));
            return;
        }
        self->notice(QStringLiteral("Настройки не записаны: ") + why);
    });
}

void TApp::retryUnsavedSettings()
{
    if (!Ini || Ini->lastWriteOk())
        return;
    // After a try at 12:00:00 the next is due at 12:00:30. At 12:00:10 secsTo gives -20 and the
    // call waits; with the clock set back to 11:59:00 it gives -90 and the try is made at once.
    const QDateTime now = zsys::Clock::now();
    // A clock set back does not hold the retry off for good.
    if (settingsRetryAt_.isValid() && now < settingsRetryAt_ && settingsRetryAt_.secsTo(now) > -30)
        return;
    // Set before the flush, so a flush that fails also waits its 30 seconds.
    settingsRetryAt_ = now.addSecs(30);
    Ini->flush();
}

// An early return leaves inited false and the later members unset, which is why DataModuleDestroy
// tests Ini and completionTask_ before using them.
void TApp::DataModuleCreate()
{
    inited = false;
    stopMe = false;
    ZorvanePath = zorvaneProgramFolder();

    // Must come before Ini is made, since the settings file lies in the folder being tested.
    checkFolders();
    if (stopMe)
        return;

    Ini = std::make_unique<zsys::IniFile>(ZorvanePath + QStringLiteral("zorvane.ini"));
    // Installed before the settings are put to use, so a write refused from here on is reported.
    watchSettingsWrites();
    guardSettingRanges(*Ini, [this](const QString& line) { notice(line); });
    debug_mode = isDebugMode(ZorvanePath, zorvaneParams());

    const QFileInfo exe(executablePath());
    Splash(QStringLiteral("Версия ") + getVersion() + (debug_mode ? QStringLiteral(" DEBUG MODE") : QString()) +
           QStringLiteral(" от ") + exe.lastModified().toString(QStringLiteral("dd.MM.yyyy HH:mm")));

    // ZORVANE_BASE_SITE stands in for the built-in address (a test station, a staging service).
    const QString siteFromEnv = qEnvironmentVariable("ZORVANE_BASE_SITE");
    // The stored address wins, then the environment variable, then the built-in one.
    zorvaneBaseSite = Ini->readString(QStringLiteral("system"), QStringLiteral("baseSite"),
                                      siteFromEnv.isEmpty() ? QStringLiteral("https://zorvane.ru/") : siteFromEnv);
    if (windowHooks.siteLink)
        windowHooks.siteLink(zorvaneBaseSite);
    searchArr.clear();
    lastErepeats = 0;

    // Child windows close on this message; our own number, there being no system registry of them.
    ZRV_ESC_MSG = 0xC000 + 0x2A5;

    lastNotIDLE = zsys::Clock::now();
    IDLEinterval = 1.0 / 48.0;
    autopilotIntervalSec = 300;

    if (!debug_mode)
        minimizeAllWindows();

    LoggingDate = 0;
    CreateZrvLog(true, 0);
    statusbarLog2.clear();
    const QString crash = zapp::takeFatalSignalReport(ZorvanePath + QStringLiteral("Logs/"));
    if (!crash.isEmpty()) {
        Log(QStringLiteral("Предыдущая программа аварийно завершена: ") + crash);
        markCrashLogForUpload();
    }

    openDatabases();
    if (stopMe)
        return;

    // Still true only if the last run did not get as far as clearing it in DataModuleDestroy. It
    // has to be read before the line below sets it for this run.
    if (Ini->readBool(QStringLiteral("main"), QStringLiteral("working"), false)) {
        Log(QStringLiteral("Обнаружено аварийное завершение предыдущей программы. Последний раз автопилот был ") +
            (Ini->readBool(QStringLiteral("air"), QStringLiteral("autopilot"), false) ? QStringLiteral("ВКЛЮЧЁН")
                                                                                      : QStringLiteral("выключен")));
        dumpPlaylist();
    }
    Ini->writeBool(QStringLiteral("main"), QStringLiteral("working"), true);

    LogDTMFFileAssigned = false;

    shoutcastListeners = 0;
    mixer1Volume = Ini->readFloat(QStringLiteral("audio"), QStringLiteral("mixer1"), 0.8);
    previewVolume = Ini->readFloat(QStringLiteral("audio"), QStringLiteral("mixerPreview"), 0.8);

    FDtmfToneTable = std::make_unique<TDtmfToneTable>();
    FDtmfToneTable->Init();
    Ini->writeBool(QStringLiteral("air"), QStringLiteral("dtmfPreview"), false);
    bassInit(255);
    if (stopMe)
        return;

    Splash(QStringLiteral("Старт сетевого модуля"));
    // The start is not finished when this returns: inited stays false until completeStart has run.
    startCompletionTask();
}

// The folder name must end in a slash, because the probe's file name is appended as it stands.
bool TApp::probeFolder(const QString& folder)
{
    QDir().mkpath(folder);
    QFileInfo fi(folder);
    // Catches a plain file that already has this name as well as a folder that could not be made.
    if (!fi.isDir())
        return false;
    // Being root makes every folder look writable; a file written there is the real answer.
    QFile probe(folder + QStringLiteral("delme%1.tmp").arg(QRandomGenerator::global()->bounded(999999)));
    if (!probe.open(QIODevice::WriteOnly))
        return false;
    probe.close();
    probe.remove();
    return true;
}

void TApp::checkFolders()
{
    Splash(QStringLiteral("Проверка прав на папку ") + ZorvanePath);
    const QString probe = ZorvanePath + QStringLiteral("delme%1").arg(QRandomGenerator::global()->bounded(999999));
    // Tests both rights the program needs here: making a subfolder and writing a file inside it.
    const bool made = QDir().mkpath(probe) && QFileInfo(probe).isDir() && probeFolder(probe + QLatin1Char('/'));
    // Cleared away before the result is looked at, so a half-made probe does not remain after a
    // failure either.
    QDir(probe).removeRecursively();
    if (!made) {
        stopMe = true;
        SplashErr(QStringLiteral("Нет прав на папку ") + ZorvanePath + QStringLiteral(". Запускайте как администратор"));
        if (windowHooks.fatal)
            windowHooks.fatal(QStringLiteral("Нет прав на папку ") + ZorvanePath);
        return;
    }

    // A working folder that cannot be used is replaced by one in the program folder, and the start goes on.
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty())
        docs = QDir::homePath() + QStringLiteral("/Documents");
    docs = QDir::cleanPath(docs) + QLatin1Char('/');
    Splash(QStringLiteral("Проверка прав на папку ") + docs);
    if (probeFolder(docs + QStringLiteral("Zorvane/"))) {
        docsDirectory = docs + QStringLiteral("Zorvane/");
    } else {
        Splash(QStringLiteral("Нет прав на папку ") + docs + QStringLiteral(". Используем свою"));
        // The replacement lies in the program folder, which has just passed its own test.
        docsDirectory = ZorvanePath + QStringLiteral("backup/");
        QDir().mkpath(docsDirectory);
    }

    // Speech, covers and wave caches: a folder only this user may enter, of this station alone.
    QString temp = QDir::cleanPath(QDir::tempPath()) + QLatin1Char('/');
    Splash(QStringLiteral("Проверка прав на папку ") + temp);
    const QString own = zorvaneTempFolder(ZorvanePath);
    // The folder is made private first and only then probed; if either fails, the program folder's
    // temp/ is used.
    if (zsys::makePrivateFolder(own) && probeFolder(own)) {
        tempDirectory = own;
    } else {
        Splash(QStringLiteral("Нет прав на папку ") + temp + QStringLiteral(". Используем свою"));
        tempDirectory = ZorvanePath + QStringLiteral("temp/");
        QDir().mkpath(tempDirectory);
    }
}

void TApp::minimizeAllWindows()
{
    // The air window opens on a clear screen; where the desktop has no "show desktop", the
    // program's own window is only brought to the front at the end of its start.
    if (windowHooks.showDesktop)
        windowHooks.showDesktop();
}

void TApp::startCompletionTask()
{
    // Shared, because the pool's task has to be copyable and a promise is not. The future only
    // reports that the task has ended; DataModuleDestroy waits on it.
    auto done = std::make_shared<std::promise<void>>();
    completionTask_ = done->get_future();
    QThreadPool::globalInstance()->start([this, done] {
        try {
            // Looks eight times a second until the web module is set or the shutdown begins.
            while (!webModule()) {
                if (destroyed_)
                    break;
                const bool noForm = !mainForm();
                Log(QStringLiteral("App: wait for WebDataModule/MainActivityForm in nil?-1/") +
                    (noForm ? QStringLiteral("-1") : QStringLiteral("0")));
                QThread::msleep(125);
            }
            if (!destroyed_) {
                // Queued, not waited for: at exit the main thread may already have left its loop.
                QMetaObject::invokeMethod(this, [this] {
                    // Runs in Qt's event delivery, where an exception must not pass. destroyed_ is
                    // tested again because the shutdown may have begun between queueing and
                    // delivery.
                    try {
                        if (!destroyed_)
                            completeStart();
                    } catch (const std::exception& e) {
                        Log(QStringLiteral("App: completion step failed: ") + QString::fromUtf8(e.what()));
                    }
                }, Qt::QueuedConnection);
            }
        } catch (...) {
        }
        done->set_value();
    });
}

// Second half of the start, on this object's thread. When an update is being installed it stops
// before the timers and inited, so the program does not go on air.
void TApp::completeStart()
{
    if (stopMe)
        return;
    if (IWebModule* web = webModule(); web && web->installUpdate()) {
        Splash(QStringLiteral(" О Б Н О В Л Е Н И Е "));
        stopMe = true;
        return;
    }
    Splash(QStringLiteral("Настройка звука"));
    // Writes the default only when the key is absent, so the user's own choice stays.
    if (!Ini->valueExists(QStringLiteral("ui"), QStringLiteral("showNotifications")))
        Ini->writeBool(QStringLiteral("ui"), QStringLiteral("showNotifications"), false);
    Mp3BufferPosition = 0;
    Mp3BufferPosition2 = 0;
    bassSetMasterVol(Ini->readFloat(QStringLiteral("audio"), QStringLiteral("masterVolume"), 0.9));
    bassSetWindowsVol(Ini->readFloat(QStringLiteral("audio"), QStringLiteral("windowsVolume"), 0.9));
    previewLineOutEnabled = Ini->readBool(QStringLiteral("audio"), QStringLiteral("outputAudio2"), false) ? 1 : 0;
    JvThreadTimer100.start();
    JvThreadTimer40.start();
    Splash(QStringLiteral("Настройка цифрового диктора и спецэффектов"));
    setupTTSvoices();
    if (windowHooks.started)
        windowHooks.started();
    // Set last, after the started hook has returned; during that hook inited is still false.
    inited = true;
}

void TApp::DataModuleDestroy()
{
    if (destroyed_)
        return;
    // Set before any waiting: it makes a second call return at once and lets the completion task
    // leave its loop. Set after the wait below, it would leave that task polling for a web module
    // that may not come.
    destroyed_ = true;
    inited = false;
    stopWaveScans();
    // The stop request has to precede the wait, so that a running backup can see it.
    backupStop_ = true;
    waitForBackup();
    // The pool is looked up by name and may not exist in this run; its running jobs are allowed to
    // finish.
    if (auto* relaunch = findChild<QThreadPool*>(QStringLiteral("relaunchWorker")))
        relaunch->waitForDone();
    // Valid only if the start got as far as startCompletionTask. The wait cannot lock up on this
    // thread, as the task merely queues its last step here.
    if (completionTask_.valid())
        completionTask_.wait();
    JvThreadTimer100.stop();
    JvThreadTimer40.stop();
    // A hook that throws must not keep the rest of the shutdown from running.
    try {
        if (windowHooks.closing)
            windowHooks.closing();
    } catch (...) {
    }
    statusbarLog2.clear();
    ttsShutdown();
    FDConnectionUsers.close();
    bassStopPlayers(-1);
    FDtmfToneTable.reset();
    // Cleared near the end, so a crash in the steps above still shows at the next start. Ini is
    // null when the folder check stopped the start.
    if (Ini)
        Ini->writeBool(QStringLiteral("main"), QStringLiteral("working"), false);
    FreeMidiDevices();
    zmidi::setLogger({});
    Log(QStringLiteral("До свидания"));
}

// The mark goes into the settings, not into memory, and only when sending is allowed, which is the
// default.
void TApp::markCrashLogForUpload()
{
    if (Ini && Ini->readBool(QStringLiteral("main"), QStringLiteral("sendCrashLog"), true))
        Ini->writeBool(QStringLiteral("main"), QStringLiteral("need2sendCrashLog"), true);
}

// May be called from any thread that may call Log: the badge hook is read and run later on the
// main thread, and skipped if this object has gone by then.
void TApp::notice(const QString& text)
{
    Log(text);
    QPointer<TApp> self(this);
    zsys::runOnMainQueued([self, text] {
        if (self && self->health.bugsBadgeInc)
            self->health.bugsBadgeInc(text);
    });
}

void TApp::Splash(const QString& s)
{
    Log(QStringLiteral("Splash: -> ") + s);
    emit splashLine(s, false);
}

// The true flag marks the line as an error for whoever shows it; unlike Splash, nothing is logged
// here.
void TApp::SplashErr(const QString& s)
{
    emit splashLine(s, true);
}
