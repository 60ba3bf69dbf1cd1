#pragma once

#include "core/AirLogKeeper.h"
#include "core/AppHealth.h"
#include "core/AudioEngine.h"
#include "core/BassWave.h"
#include "platform/speech/SpeechEngine.h"
#include "core/DtmfDetector.h"
#include "core/MainFormPorts.h"
#include "platform/sys/IniFile.h"
#include "platform/sys/Sqlite.h"

#include <QColor>
#include <QCursor>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <functional>
#include <future>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class TAboutBox;
class TMidiForm;
class TWorkFrame;
class QAbstractButton;
class QWidget;
namespace zwave {
class ScanPool;
}
namespace zlink {
class LinkClient;
}

// The core data module: folders, settings file, daily log, databases and (through the engine)
// the sound. One global instance `App`, created first and destroyed last.
//
// Threads: everything here runs on the main thread except Log, Splash and SplashErr,
// which any thread may call.
class TApp : public QObject {
    Q_OBJECT
public:
    explicit TApp(QObject* parent = nullptr);
    ~TApp() override;

    // Start-up and shutdown (the data module's creation and destruction events).
    void DataModuleCreate();
    void DataModuleDestroy();

    // Hand-shake with the main window; written on the main thread only.
    std::atomic<bool> inited{false};
    std::atomic<bool> stopMe{false};
    bool debug_mode = false;

    QString ZorvanePath;  // program folder, with a trailing slash
    QString tempDirectory;
    QString docsDirectory;
    std::unique_ptr<zsys::IniFile> Ini;
    int ZRV_ESC_MSG = 0;
    QDateTime lastNotIDLE;
    double IDLEinterval = 1.0 / 48.0;
    int autopilotIntervalSec = 300;
    double LoggingDate = 0;  // date of the open daily log, 0 while none is open
    QStringList statusbarLog2;
    // Library search (AppUnit_tracks.cpp): the column searched and the terms; no terms, every row.
    QString searchField = QStringLiteral("title");
    QStringList searchArr;
    int lastErepeats = 0;
    int shoutcastListeners = 0;
    double mixer1Volume = 0.8;
    double previewVolume = 0.8;
    int previewLineOutEnabled = 0;
    int Mp3BufferPosition = 0;
    int Mp3BufferPosition2 = 0;
    bool LogDTMFFileAssigned = false;
    QString dtmfLastMessage;
    QString zorvaneBaseSite;
    QString lastDBaction;
    QString LogFileName;
    QMap<int, QCursor> cursors;  // the program's own cursors by id (5..16 from files, -23 drawn); absent: standard
    std::array<QColor, 10> tracktypeColorsArr;  // types -1..8
    QList<QImage> logoImageList;  // the station logo first, 40 pixels high (the title area shows it)
    QColor tracktypeColors(int type) const;

    // Work frames (settings pages, profile pages, library frames).
    QPointer<TWorkFrame> CurrentWorkFrame;
    QPointer<QAbstractButton> CurrentWorkBtn;
    // The side-menu frame and its section button, kept by the main window.
    QPointer<QWidget> CurrentMenuFrame;
    QPointer<QAbstractButton> CurrentMenuBtn;

    // Databases: one connection per file, two for tracks.sdb.
    zsys::SqliteDb FDConnectionUsers;
    zsys::SqliteDb FDConnectionTracks;
    zsys::SqliteDb FDConnectionTracks2;
    zsys::SqliteDb FDConnectionSchedule;
    zsys::SqliteDb FDConnectionLog;
    zsys::SqliteDb FDConnectionFx;
    // Writes plays to log.sdb, keeping those it cannot write until it can (any thread).
    AirLogKeeper& airLog();

    // Timers of the level meters (50 ms) and the DTMF detector (10 ms), main-thread precise timers.
    QTimer JvThreadTimer100;
    QTimer JvThreadTimer40;

    // Settings file and logs.
    // Writes the settings kept in memory since a write the disk refused, at most every 30 s by
    // the program clock; the one-second tick calls it.
    void retryUnsavedSettings();
    void Log(const QString& s);
    // The log's limits from the settings (main/logCapMB, default 50; main/diskFloorMB, default 200).
    void readLogLimits();
    void CreateZrvLog(bool isNew, int idx);
    void LogDTMF(const QString& s);
    void dumpPlaylist();
    void markCrashLogForUpload();
    // A notice the station must see: the log, and the error badge once the window is there (any thread).
    void notice(const QString& text);
    static QString logFileNameFor(const QDateTime& now, int idx);

    QString getVersion() const;
    // The web-service client's status text, shown by the main window and the settings page; any thread.
    QString sharedToast() const
    {
        QMutexLocker lock(&sharedToastMutex_);
        return sharedToast_;
    }
    void setSharedToast(const QString& s)
    {
        QMutexLocker lock(&sharedToastMutex_);
        sharedToast_ = s;
    }
    static bool isDebugMode(const QString& programFolder, const QStringList& params);
    // Library helpers (AppUnit_tracks.cpp): the level words of a song's format code, a position in a list.
    static QString getFormatSummary(const QString& format);
    static int IndexOf(const QList<int>& List, int Value);
    // Sets up the search for the typed text (empty ends it) and asks the library to refresh.
    void doSearch(const QString& s);
    // The terms of a typed text; field gets the column a "field:" prefix names, else "title".
    static QStringList searchTerms(const QString& s, QString& field);
    // The text as typed under the other keyboard layout (Russian over the US keys, both ways).
    static QString layoutTwin(const QString& s);
    // The record filter of the library tables, prepared once per refresh for the table's columns.
    struct TrackFilter {
        bool all = true;   // no search: every row
        int column = -1;   // the searched column among the table's; -1 rejects every row
        QStringList terms;       // as typed ("empty", "nonempty" are words here)
        QStringList upperTerms;  // the same, upper-cased once
        // value: the row's text of the column, upper-cased by the caller once per refresh.
        bool accepts(const QString& value, const QString& upperValue) const;
    };
    TrackFilter FDTableTracksFilter(const QStringList& columns);
    // One row through a prepared filter (Accept as the return value).
    static bool FDTableTracksFilterRecord(const TrackFilter& filter, const QString& value, const QString& upperValue);
    static QString getTitleFromFilename(const QString& filename);
    // Last write of a file as a packed local date-time (date high 16 bits, time low 16, two-second steps);
    // the current time for a missing file or a folder.
    static int FileAgeC(const QString& FileName);
    static int packDateTime(const QDateTime& t);
    // Double quotes made safe inside a double-quoted SQL text (runs collapse, then each doubles).
    static QString stripQuotes(const QString& s);
    static int GetThreadsCount(qint64 processId);

    // Splash routing; safe from any thread.
    void Splash(const QString& s);
    void SplashErr(const QString& s);
    void ShowSplash(bool clear);
    void CloseSplash();
    void SplashMove(bool up);
    void updatePrefsUI();
    // Shows the work frame of a class (made by create) selected by a side-menu button; with no class,
    // or the button of the frame already shown, closes the work area.
    void OpenFrame(const QString& frameClass, const std::function<TWorkFrame*()>& create, QAbstractButton* SelectBtn);
    void inoutCurrentWorkrame();
    // "This comes in a later version": a message that does not stop the air.
    void soon();
    static QColor GenerateRandomColor(const QColor& Mix);
    // Our windows that close on Esc and the panic button listen to escMessage through this.
    void closeOnEscMessage(QWidget* window);
    void ShowMidi();

    // Users: the administrator's login and the password check (hashes only are stored).
    bool checkUserPassword(const QString& username, const QString& password);
    static QString hashPassword(const QString& password);
    // A stored value with the hash marker is a hash; any other is a password kept in the clear.
    static bool isPasswordHash(const QString& stored);
    static bool passwordMatches(const QString& stored, const QString& password);
    // An administrator without a password is locked: no password opens it until one is set (here,
    // by the first start's question, or from main/adminPasswordHash in the settings file).
    bool adminLocked();
    bool setAdminPassword(const QString& password);
    qint64 postUser(qint64 id, const QString& username, const QString& fio, const QVariant& active);

    // The sound (its own unit): start-up of the library and devices, volumes, players.
    TPlayers bassPlayers;
    TMixers bassMixers;
    float bassMasterVolume = 0.9f;
    float bassWindowsVolume = 0.9f;
    uint32_t bassLameEncoder = 0;     // preview mp3 encoder (mixer 0)
    uint32_t bassLameEncoderAir = 0;  // on-air mp3 encoder (mixer 1)
    void bassInit(int player);
    void bassStopPlayers(int onlyStopPlayerIdx);
    // opened: a URL stream the caller already opened (or failed to open) off the main thread.
    QString bassPlay(int toPlayerIdx, const QString& filename, int ID, const TOpenedStream* opened = nullptr);
    void bassStop(int toPlayerIdx, int fadeOut);
    void bassSetVol(int toPlayerIdx, float volume, int fadeIn);
    // The channel volume bassSetVol gives a player for a volume: the output factor of its mixer applied.
    float bassEffectiveVolume(int toPlayerIdx, float volume) const;
    bool bassIsPlay(int playerNo);
    void bassSetMasterVol(double v);
    void bassSetWindowsVol(double v);
    void welcomeBeep();
    void metronom();
    void trumpet();
    // Effect chain and mp3 outputs (their own unit).
    void bassToggleFX(int toPlayerIdx, int toMixerCh, bool setOn);
    void bassRunStreamcastIfNeed();
    void bassCastSendTitle(const QString& title);
    void bassRestartPreviewStream();
    void bassStopEncoder(uint32_t& encoder);
    // Level meters and on-air signal checks (AppUnit_levels.cpp).
    uint32_t bassRmsLeftPreview = 0;  // mixer 0, 0..32768, peak with decay
    uint32_t bassRmsRightPreview = 0;
    uint32_t bassRmsLeftAir = 0;      // mixer 1 scaled by bassMasterVolume
    uint32_t bassRmsRightAir = 0;
    double bassCPU = 0;               // audio processing load, %, peak with decay
    uint32_t dwMemoryLoad = 0;        // physical memory in use, %
    bool doDCdetection = false;       // the steady-tone check of the deck on air
    QTimer slowTimer;                 // 10 s, from creation
    void JvThreadTimer100Timer();
    void bassUpdateRMS();
    void slowTimerTimer();
    // DTMF detector (AppUnit_dtmf.cpp); its state keeps the system's names through the references.
    std::unique_ptr<TDtmfToneTable> FDtmfToneTable;
    TDtmfDetector dtmfDetector;
    std::array<float, 1025>& FFTData = dtmfDetector.FFTData;
    float& dtmfTreshold = dtmfDetector.dtmfTreshold;
    float& dtmfMax = dtmfDetector.dtmfMax;
    QString& dtmfAccumulator = dtmfDetector.dtmfAccumulator;
    int32_t& FFTDataDTMFidx = dtmfDetector.FFTDataDTMFidx;
    std::array<TDtmfRingSlot, 10>& FFTDataDTMF = dtmfDetector.FFTDataDTMF;
    // The main window's exit on a matched code; tests put a counter here. Empty: the main window's.
    std::function<void(int reason)> alarmPlayButtonHook;
    void JvThreadTimer40Timer();
    void bassUpdateDTMF();
    void toggleBassDTMF();
    // Speech announcements (their own unit): cached wave files of texts, played over the air with ducking.
    QList<zspeech::Voice> Voices;
    int32_t currentVoice = 0;
    bool ttsIsRus = false;
    // 0 deleted, 1 ready (played unless dontSound), 2 synthesis ordered, 3 off/empty/no voice, 4 being made.
    int speak(bool preview, int id, const QString& text, bool deleteIt = false, bool dontSound = false);
    void setRebuildTTS(int thisId, int rebuildTTS, const QString& hashFileName);  // any thread
    int getRebuildTTS(int thisId);
    void setupTTSvoices();
    static QString Transliterate(const QString& S);
    // The cache file of a text as speak would name it (after transliteration and the clock tag).
    QString ttsFileName(const QString& text) const;
    // A voice test: text (with the announcement markup) read by voice `voice` on the preview player
    // once made, not cached; a later test replaces it. False when there is no such voice.
    bool speakSample(int voice, const QString& text);
    // The shutdown has dropped the texts still waiting for the speech synthesis.
    bool speechQueueDropped() const;
    // Tests set a fake engine before setupTTSvoices; none set: espeak-ng.
    void setSpeechEngine(std::shared_ptr<zspeech::SpeechEngine> engine);
    // Track analysis (its own unit): the scan runs on a pool of its own and returns at once; the
    // caller polls pBassWave->done. Results are stored on the main thread.
    void bassWaveScanner(const TPBassWave& pBassWave);
    void saveWaveFadeInOutVolBpm(int ID, double volume, double fadeinPosSec, double fadeoutPosSec, double bpmValue);

    QString executablePath() const;

    // Errors nobody handled, user activity, self-restart and the watchdog
    // (AppUnit_errors.cpp, AppUnit_restart.cpp).
    QString lastEMessage;
    zapp::HealthPorts health;
    // The main window, which registers itself once made and leaves before it goes; null without one.
    IMainForm* mainForm() const { return mainForm_.load(); }
    void setMainForm(IMainForm* form) { mainForm_.store(form); }
    void ApplicationEvents1Exception(QObject* Sender, const QString& message, const QString& trace);
    // Any thread: the error is counted on the main thread.
    void reportUnhandled(const char* where, std::exception_ptr error);
    void ApplicationEvents1Message(QObject* receiver, QEvent* event);
    void ApplicationEvents1Restore();
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Any thread. RestartMe ends with the event loop's exit (doHalt: the process at once).
    void RestartMe(bool doHalt);
    // What a self-restart without a watchdog left to start once this instance is closed (main).
    std::optional<QStringList> takePendingRelaunch();
    // True when the watchdog acknowledged, or was started with param as its arguments.
    bool callWatchdog(const QString& param);
    std::shared_ptr<zlink::LinkClient> watchdogLink();
    // Registers (setMe) or removes the relaunch task, on a worker in call order.
    void SetWindowsSchedule(bool setMe);
    // The task work itself, on the calling thread (SetWindowsSchedule's worker).
    void applyWindowsSchedule(bool setMe);

    // Damage of the tracks database (AppUnit_repair.cpp, AppUnit_restore.cpp).
    // The error hook of both tracks connections, any thread; what it sets off runs on the main thread.
    void FDConnectionTracksError(const zsys::SqlError& AException);
    // Main thread: rebuilds tracks.sdb from a dump of the shell, then restarts.
    void repairMe();
    // Sets the damaged file aside and rebuilds it from "repairMe_" + dbaseName + ".sql"; the
    // connections to it must be closed. True when the rebuilt file is in place.
    bool repairMeFromDump(const QString& dbaseName);
    // Puts a backup in place of the database (empty bestFileName: the newest sound one of tracks).
    bool backupRestore(const QString& dbaseName, const QString& bestFileName);
    // Runs a console program (no shell) and waits at most timeoutMs; empty file names: no
    // redirection. False, with the reason in error, when it did not start, ran out of time or failed.
    bool ShellExec(const QString& AFile, const QStringList& AParams, const QString& inputFileName,
                   const QString& outputFileName, QString* error = nullptr, int timeoutMs = 10 * 60000);
    // The SQLite shell: in the program folder, beside the executable, then on PATH; empty when none.
    QString sqliteShell() const;
    // main/backupPath with a trailing slash (default the documents folder + "backup/").
    QString backupFolder() const;
    // The nightly copies of users, schedule and tracks (as name + suffix) on a pool task.
    void startBackup(const QString& folder, const QString& suffix);
    void waitForBackup();

signals:
    // doSearch changed the terms: the library refreshes its rows.
    void tracksSearchChanged();
    void splashLine(const QString& s, bool error);
    // The message ZRV_ESC_MSG, sent to the program's own windows only.
    void escMessage();

private:
    void checkFolders();
    bool probeFolder(const QString& folder);
    void openDatabases();
    void createMissingTables();
    void upgradeDatabases();
    // The administrator's password hash from the settings file; empty when none is set.
    QString adminPasswordFromSettings();
    void unlockAdminFromSettings();
    void mendAtStart(const QString& file, const QString& problem);
    void watchDamage();
    void loadCursors();
    void startCompletionTask();
    void completeStart();
    void minimizeAllWindows();
    void writeLogLine(const QString& line);
    struct TtsState;
    std::shared_ptr<TtsState> ttsState();
    void ttsShutdown();
    QString ttsPrepare(QString text) const;
    void ttsDuck(uint32_t speechStream);
    bool createLogLocked(bool isNew, int idx);
    void watchSettingsWrites();
    QDateTime settingsRetryAt_;

    void setupLevelTimers();
    void finishDtmfStart(const QString& source, TOpenedStream opened);
    int64_t dtmfHeardPos_ = -1;  // mixer 2's last analysed frame, -1: none yet
    bool dtmfStartPending_ = false;
    // Lets a start task hand its result back only while this module lives.
    struct DtmfStartGate;
    std::shared_ptr<DtmfStartGate> dtmfGate_;
    struct DtmfGateCloser {
        std::shared_ptr<DtmfStartGate>* gate;
        ~DtmfGateCloser();
    } dtmfGateCloser_{&dtmfGate_};

    QRecursiveMutex logMutex_;
    std::unique_ptr<AirLogKeeper> airLog_;
    std::optional<QStringList> pendingRelaunch_;
    std::once_flag airLogOnce_;
    // The daily log's limits: past the day's size cap or under the free-space floor lines are
    // only counted, and the count is written when writing resumes.
    qint64 logBytes_ = 0;
    qint64 logCapBytes_ = 50LL << 20;
    qint64 diskFloorBytes_ = 200LL << 20;
    qint64 logDropped_ = 0;
    int logHeld_ = 0;  // 0: writing; 1: over the cap; 2: the disk is low
    bool diskLowShown_ = false;
    void appendLogText(const QString& line);
    qint64 freeDiskBytes() const;
    void noteFreeSpace(qint64 freeBytes);
    mutable QMutex sharedToastMutex_;
    QString sharedToast_;
    TMidiForm* midiForm_ = nullptr;
    std::atomic<bool> destroyed_{false};
    std::future<void> completionTask_;
    std::shared_ptr<TtsState> tts_;
    uint32_t ttsDuckChannel_ = 0;  // the speech whose end brings the decks back
    std::shared_ptr<zwave::ScanPool> waveScans_;  // made by the first scan
    void stopWaveScans();
    std::atomic<bool> restarting_{false};
    void dbErrorOnMain(const QString& message, const QString& trace);
    void requestRestart(bool doHalt);
    void closeTracksConnections();
    void reopenTracksConnections();
    bool setDamagedAside(const QString& dbaseName, const QString& folder);
    void setDumpAside(const QString& dbaseName, const QString& folder);
    void backupDatabases(const QString& folder, const QString& suffix);
    bool dbRepairing_ = false;  // main thread: a rebuild or restore is under way
    bool damageRestartAsked_ = false;  // main thread: damage of users, schedule, log or fx seen
    QMutex dbSwapMutex_;                   // the tracks connections while a copy reads them
    std::future<void> backupTask_;
    std::atomic<bool> backupStop_{false};
    QMutex linkMutex_;
    std::shared_ptr<zlink::LinkClient> link_;
    std::atomic<IMainForm*> mainForm_{nullptr};
};

extern TApp* App;
// The main window when there is one (null also without App, as in the pages' own tests).
inline IMainForm* appMainForm() { return App ? App->mainForm() : nullptr; }

// Where the program keeps its files: ZORVANE_DIR when set, else the executable's folder.
QString zorvaneProgramFolder();
// The program's own working folder under the system temporary folder (QDir::tempPath()),
// named after the program folder so two stations never share one; with a trailing slash.
QString zorvaneTempFolder(const QString& programDir);
// Command-line parameters of the process (without the program name).
QStringList zorvaneParams();
