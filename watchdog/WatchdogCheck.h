#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QTimer;

namespace zwd {

// What one look for the main program found.
struct FoundProgram {
    bool found = false;     // by its probe socket or by its process
    bool answered = false;  // the probe was answered in time (title and pid are fresh)
    qint64 pid = 0;
    QString title;
    QString exePath;        // the process found without an answer
    // Found by its process while nothing listens at the probe socket: the program and the
    // watchdog do not meet (another station folder, or the probe failed to start). Whether it
    // hangs cannot be seen, so this never counts toward a restart.
    bool noProbe = false;
};

// The outside world of the check; tests put fakes in.
struct WatchdogDeps {
    std::function<FoundProgram()> find;        // probe, else the process scan
    std::function<qint64()> scan;              // the process scan only: pid or 0
    std::function<bool(qint64 pid)> kill;
    std::function<bool(const QString& path, const QStringList& args)> start;
    std::function<QString()> screenshot;       // the saved file, empty when it was skipped
    std::function<void(int ms, std::function<void()>)> later;  // a delayed step on this thread
    std::function<QDateTime()> now;
    std::function<void(const QString&)> log;   // debug output
    std::function<void(const QString&)> stationLog;  // the station's day log, for what staff must see
};

struct StateLabel {
    QString text;
    bool blinking = false;
};

// The watchdog's check, countdown, restart and kill, without a window. The window shows the
// labels and the memo and forwards its buttons here.
//
// Threading: main thread only; the delayed steps come back through deps.later.
class WatchdogCheck : public QObject {
    Q_OBJECT
public:
    static constexpr int kCheckMs = 1000;
    static constexpr int kCountdownMs = 500;
    static constexpr int kProgressMax = 14;
    static constexpr int kGraceCancel = -3600;
    static constexpr int kGraceKill = -10;
    // Seconds a program may run without a probe socket (it may still be starting) before the
    // watchdog says loudly that it cannot watch it.
    static constexpr int kNoProbeAlarm = 30;

    explicit WatchdogCheck(WatchdogDeps deps, QObject* parent = nullptr);

    // Real timers: the check every second and the countdown steps. Tests call the steps.
    void startTimers();
    void stopTimers();

    void Timer1Timer();           // one check
    void Timer2Timer();           // one countdown step
    void SpeedButton1Click();     // cancel the countdown
    void Button1Click();          // restart now
    void killSpeedButtonClick();  // kill now

    // Link events.
    void restartActionExecute();
    // Another start of the watchdog for this station handed its command line over: its
    // "/immediately" is the program's restart request that the link could not carry, with
    // "/autoplay" a restart with play. Without "/immediately" nothing is restarted.
    void secondStartAsked(const QStringList& params);
    void restartAutoplayActionExecute();
    void resourceReceived(const QString& hint, const QString& value);

    // Something staff must see: the window comes forward, the memo, the debug output and the
    // station's log get it.
    void alarm(const QString& text);

    QString memoStamp() const;    // the date-time in front of memo lines

    // State, as the window shows it.
    StateLabel respondingLabel;
    StateLabel stayLabel;
    QString debugLabel = QStringLiteral("no pairing");
    bool progressVisible = false;
    int progress = 0;
    bool countdownRunning() const { return countdownRunning_; }

    // Fields of the check.
    qint64 TheWindowProcessId = 0;
    QString NmS;
    QString lastNmS;
    QDateTime lastChangedNmS;
    QString TheWindowExeFilename;
    bool found = false;
    int non_answer0 = 0;
    int non_answer = 0;
    int non_answerC = 0;
    int non_probe = 0;            // checks in a row that found the program without its probe socket
    QString probeSocket;          // where the probe is looked for, for messages
    bool restartZrvImmediately = false;
    bool startZrvPlay = false;
    QString zorvanePath;          // the executable a restart starts
    int trayTag = 0;

signals:
    void changed();
    void memoAdded(const QString& line);
    void balloon(const QString& text);
    void showWindowRequested();
    void hideWindowRequested();
    void trayRefreshRequested();

private:
    void memo(const QString& text);
    void log(const QString& text) const;
    void setCountdown(bool running);
    QDateTime now() const;

    WatchdogDeps deps_;
    QTimer* timer1_ = nullptr;
    QTimer* timer2_ = nullptr;
    bool timersOn_ = false;
    bool countdownRunning_ = false;
    bool lastAnswered_ = false;
};

// Debug output line: "hh:mm:ss:zzz: text" padded, as the watchdog writes it to stderr.
QString loggLine(const QTime& time, const QString& text);

}  // namespace zwd
