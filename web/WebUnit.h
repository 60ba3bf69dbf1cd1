#pragma once

#include "core/WebAlarms.h"
#include "web/WebRemote.h"
#include "web/WebServiceUi.h"
#include "platform/http/HttpServer.h"
#include "platform/net/HttpsClient.h"
#include "platform/sys/LogThrottle.h"

#include "core/WebModulePort.h"

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

class QWidget;
class TQuestionnareForm;
class IFirstRunUi;

// The status texts of the remote control, as the main window last wrote them.
struct TWebStatusTexts {
    QString currentLabel;    // title on air
    QString nextLabel;       // next title
    QString grandNextTrack;  // the row after the next one
    QString timeLabel;       // remaining time of the title on air
    QString cutTimeLabel;    // exit or cut time
    QString previewTitle;    // title on the preview player
};

// The web data module: remote-control HTTP server, daily alarms, the timers of the web-service
// client and the watchdog link, QR codes, picture helpers, and the status texts the main window
// writes for the remote control.
//
// Threads: created, started and destroyed on the main thread. The status texts may be written and
// read from any thread (one lock). The HTTP handler runs on the server's connection threads and
// hands everything that touches the air or the main databases to the main thread, waiting for it
// with a bound; stopping the server wakes such waits first.
class TWebDataModule : public QObject, public IWebModule {
    Q_OBJECT
public:
    explicit TWebDataModule(QObject* parent = nullptr);
    ~TWebDataModule() override;

    // Creation: port from ui/remotePort, alarms armed (off), timers started, start task launched.
    void DataModuleCreate();
    // Stops the server, the start task and the timers; safe to call twice.
    void DataModuleDestroy();

    // Adds the rules of a schedule preset ("ЧАС", "РЕК", "каждый час 1 блок", "шахматка") to schedule id.
    void createScheduleFor(const QString& format, int id);

    // The spoken hour phrase for hour casse (0..23); -1: the hour near now ("начало часа" mid-hour).
    static QString getHumanTime(int casse);

    // --- First-run content (WebUnit_demo.cpp), main thread.
    // 2 the questionnaire (title), 1 the advert windows, 0 the offer of spoken jingles, 10 the
    // questionnaire for them. The dialogs stand over owner (the main window when it asks).
    void createStationProfile(int casse, QWidget* owner = nullptr);
    // The demo library from the demo folder, its schedules and format tags; true when the folder
    // had mp3 files. Without force it does nothing on a library that has a row.
    bool createDemoTracks(bool force);
    void openDemoArchiveUrl();
    // The speech texts of the station profile into the demo rows (and their playlist copies).
    // Speaks the demo rows; `onlyIds` not empty: those rows only (the rest keep what they say).
    void spellDemoTracks(const QSet<qint64>& onlyIds = {});
    // Phrase casse of the station profile, trimmed; empty for numbers without a phrase.
    static QString getSpeech(int casse);
    bool isntallRHVoice(bool userClicked);
    // The demo folder without a trailing slash; empty when there is none.
    QString demoFolder() const;
    QString demoFolderPath;  // set: the demo folder is this one (tests), else the resource "mp3"
    QRandomGenerator demoRandom{QRandomGenerator::securelySeeded()};
    void setFirstRunUi(std::unique_ptr<IFirstRunUi> ui);
    IFirstRunUi& firstRunUi();

    // --- Status texts (any thread).
    void setCurrentLabel(const QString& s) { setText(&TWebStatusTexts::currentLabel, s); }
    void setNextLabel(const QString& s) { setText(&TWebStatusTexts::nextLabel, s); }
    void setGrandNextTrack(const QString& s) { setText(&TWebStatusTexts::grandNextTrack, s); }
    void setTimeLabel(const QString& s) { setText(&TWebStatusTexts::timeLabel, s); }
    void setCutTimeLabel(const QString& s) { setText(&TWebStatusTexts::cutTimeLabel, s); }
    void setPreviewTitle(const QString& s) { setText(&TWebStatusTexts::previewTitle, s); }
    // The transport tick's texts in one go.
    void setAirLabels(const QString& current, const QString& next, const QString& time, const QString& cut);
    TWebStatusTexts statusTexts() const;

    // --- HTTP server.
    zhttp::Server IdHTTPServer;
    std::atomic<bool> inited{false};
    // Requests before the start task is done get no content; the delays are the start task's waits.
    int startDelayMs = 2800;
    int alarmsDelayMs = 30000;
    int mainThreadWaitMs = 10000;  // bound of a hand-over to the main thread
    // The window, engine and effects database behind the API (the real ones unless a test sets others).
    void setRemote(std::unique_ptr<IWebRemote> remote);
    void IdHTTPServerCommandGet(const zhttp::Request& request, zhttp::Response& response);
    void IdHTTPServerException(const QString& message);
    // Refused requests and dropped connections go to the log as one line per kind per window
    // with a count; lines of requests served are written one by one only up to
    // requestLinesAtOnce per kind per window. The window is set before DataModuleCreate.
    int refusedLogWindowMs = 60000;
    int requestLinesAtOnce = 10;
    void flushRefusedLog();
    // A port change while the program runs, from the main thread. stopServer first gives up the
    // hand-overs that wait for the main thread, so it never waits for a handler waiting for it.
    void stopServer();
    bool startServer(int port, QString* error);
    // The folder the static files come from (with a trailing slash).
    QString webFolder() const;
    // Runs fn on the main thread and waits at most timeoutMs; false when it did not run
    // (time-out or the module stopping), in which case it never will.
    bool runOnMainBounded(const std::function<void()>& fn, int timeoutMs);
    // Server threads waiting in runOnMainBounded right now.
    int handoversWaiting() const { return handoversWaiting_.load(); }

    // --- QR code and address.
    // Draws the QR code of s into Bmp (monochrome, one pixel per module, quiet zone 4);
    // on failure Bmp keeps what it had and the result is false.
    bool RemakeQR(const QString& s, QImage& Bmp);
    // A non-loopback IPv4 address of this computer: the first 192.168.x.x, else the last; empty when none.
    static QString LocalIP();
    static QString pickLocalIP(const QStringList& addresses);

    // --- Pictures.
    // The picture file fitted into 100 x 100; a null image and the reason in error when it cannot be read.
    QImage getBmpOfFile(const QString& filename, QString& error);
    // Bilinear resize of Src into Dst, which keeps its size; both end up 24 bits per pixel.
    static void SmoothResize(const QImage& Src, QImage& Dst);
    // logo.bmp of the program folder into App's logo list (first item), 40 pixels high.
    void readLogo();

    // --- Daily alarms ("update" 05:05:00, "backup" 03:05:20) and timers.
    TDailyAlarms JvAlarms1;
    QTimer postlogTimer;  // 60 s, crash-log upload
    QTimer OneshotTimer;  // 30 s after creation, once: first registration
    QTimer HourTimer;     // 10 s, then hourly: watchdog link
    void JvAlarms1Alarms0Alarm();  // "update": the daily check
    void JvAlarms1Alarms1Alarm();  // "backup"
    void postlogTimerTimer();      // a pending crash log goes to the service (upload on a pool task)
    void OneshotTimerTimer();      // an unregistered installation registers (on a pool task)
    void HourTimerTimer();
    // What those handlers do; set by the parts that own the work. Empty: nothing.
    std::function<void()> onBackupAlarm, onHour;

    // --- The maker's web service (WebUnit_service.cpp). One request at a time per client.
    znet::HttpsClient IdHTTP;        // registration, update query, crash-log upload
    znet::HttpsClient IdHTTPupdate;  // update download
    znet::HttpsClient IdHTTPlastfm;  // song information and covers
    // Time-outs of the clients; applied with the trust store by configureClients.
    int connectTimeoutMs = 10000;
    int requestTimeoutMs = 30000;
    int downloadLowSpeedSeconds = 60;
    // Reads [system] caFile and applies trust, schemes, caps and time-outs to the three clients.
    void configureClients();
    // The window's side; the real one unless a test sets another.
    void setServiceUi(std::unique_ptr<IWebServiceUi> ui);
    IWebServiceUi& serviceUi();
    // Blocking; any thread but the main one's event handlers should call it on a task.
    void registerMe();
    // Runs fn on a pool task that destruction waits for; exceptions are logged.
    void runServiceTask(const char* name, std::function<void()> fn);
    // Starts the query for the title on air and returns at once.
    void loadSongInfo(const QString& title);
    // SHA-1 of the exact UTF-8 bytes of a title, 40 lowercase hex digits.
    static QString songInfoHash(const QString& title);
    // The base address joined with a service path.
    QString serviceUrl(const QString& pathAndQuery) const;
    // Service tasks under way; destruction waits for them (a stopping module cancels their requests).
    int serviceTasksRunning();
    void waitServiceTasks();

    // --- Updates (WebUnit_update.cpp).
    // Returns at once; the check runs on a pool task.
    void checkUpdates(bool andInstall, bool andPrompt);
    // Returns at once once a download starts.
    void downloadUpdate(bool andInstall, bool andPrompt);
    // True when an installer whose signature checks out was started and the program is ending.
    // Main thread only.
    bool installUpdate() override;
    // The update prompt (main thread).
    void updateMe();
    // The installer's file name from a download address; empty when the name is not safe.
    static QString installerNameOf(const QString& url);
    // Percentage of a download, rounded half to even.
    static int downloadPercent(qint64 bytesSoFar, qint64 total);
    // Download progress (download task's thread).
    void IdHTTPWorkBegin(qint64 announcedSize);
    void IdHTTPWork(qint64 bytesSoFar);
    void IdHTTPWorkEnd();
    void IdHTTPupdateStatus(const QString& AStatusText);

    // The watchdog search (WebUnit_watchdog.cpp): searchWatchdogHourly makes it the HourTimer's
    // work. searchWatchdog links to the watchdog on a pool thread unless linked already, then
    // EndAutoConnect (any thread) logs the outcome and greets the watchdog.
    void searchWatchdogHourly();

    // The nightly backup (WebUnit_backup.cpp): the "backup" alarm runs it when main/backup is on
    // and the last run (db/lastBackup) lies more than 72 minutes back. backup starts a run and
    // returns "Бэкап в " + the folder.
    void backupIfDue();
    QString backup();
    static void searchWatchdog();
    static void TetheringManager1EndAutoConnect(bool found, const QString& host);

    // Other fields of the module.
    QPointer<TQuestionnareForm> QuestionnareForm;
    std::atomic<qint64> updateFileSize{0};

private:
    // Hands fn to the main thread and waits (bounded); a stopping module drops it.
    void onMain(const char* name, const std::function<void()>& fn);
    void postCrashLog();
    void songInfoTask(const QString& title);
    void checkUpdatesTask(bool andInstall, bool andPrompt);
    void downloadTask(const QString& url, const QString& fileName, bool andInstall, bool andPrompt);
    void setToast(const QString& s);

    std::unique_ptr<IWebServiceUi> serviceUi_;
    std::unique_ptr<IFirstRunUi> firstRunUi_;
    std::atomic<bool> downloading_{false};
    int lastShownPercent_ = -1;  // the download task's own
    std::mutex tasksMutex_;
    std::condition_variable tasksCv_;
    int tasksRunning_ = 0;
    void setText(QString TWebStatusTexts::*field, const QString& s);
    void startTask();
    bool sleepUnlessStopping(int ms);
    static void runHook(const char* name, const std::function<void()>& hook);
    // API actions (WebUnit_server.cpp).
    std::string actionStatus();
    std::string actionGetFx();
    std::string actionNextTrack();
    std::string actionFx(const std::string& jsonText);
    void serveStatic(const std::string& path, zhttp::Response& response);
    void noteRefused(const std::string& kind, const QString& detail);
    void noteRequest(const std::string& kind, const QString& detail = {});
    std::unique_ptr<zsys::LogThrottle> refusedLog_, requestLog_;

    mutable QMutex statusMutex_;
    TWebStatusTexts status_;
    std::unique_ptr<IWebRemote> remote_;
    bool created_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<int> handoversWaiting_{0};
    std::atomic<bool> pausing_{false};  // the server is being stopped for a port change
    std::mutex stopMutex_;
    std::condition_variable stopCv_;
    std::future<void> startTask_;
};

extern TWebDataModule* WebDataModule;
