/*
 * Once a second the check looks for the main program, turns the result into labels and counts of
 * bad checks, and starts a countdown when a count passes its limit. A countdown that is neither
 * cancelled nor cleared ends in Button1Click, which kills the program and starts it again in
 * delayed steps. Restart requests from the link or a second watchdog start end there too. Of the
 * functions in deps_, later must be set, because it is called without a test.
 */
#include "watchdog/WatchdogCheck.h"

#include "watchdog/WatchdogSystem.h"

#include <QTimer>

namespace zwd {

namespace {
// Integer division: with kCheckMs below 1000 this would be 0 and no count could pass its limit.
constexpr int kInterval = WatchdogCheck::kCheckMs / 1000;  // thresholds count checks times this
constexpr int kMissingLimit = 3;
constexpr int kSilentLimit = 30;
constexpr int kTitleSettleMs = 5000;
constexpr int kIdleLimit = 3600;
constexpr int kIdleLimitBareTitle = 10;

QString clockText(const QDateTime& t) { return t.toString(QStringLiteral("HH:mm:ss")); }
}  // namespace

QString loggLine(const QTime& time, const QString& text)
{
    return time.toString(QStringLiteral("hh:mm:ss:zzz")) + QStringLiteral(": ") + text + QString(47, QLatin1Char(' '))
        + QStringLiteral("| ");
}

WatchdogCheck::WatchdogCheck(WatchdogDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps))
{
    timer1_ = new QTimer(this);
    timer1_->setInterval(kCheckMs);
    connect(timer1_, &QTimer::timeout, this, &WatchdogCheck::Timer1Timer);
    timer2_ = new QTimer(this);
    timer2_->setInterval(kCountdownMs);
    connect(timer2_, &QTimer::timeout, this, &WatchdogCheck::Timer2Timer);
}

// A check made before this call can already have asked for a countdown, which setCountdown only
// noted; it starts here. With non_answer0 preset to 999 and the program missing, that check gives
// 1000 > 3, and the first countdown step comes 500 ms after this call.
void WatchdogCheck::startTimers()
{
    timersOn_ = true;
    timer1_->start();
    if (countdownRunning_)
        timer2_->start();
}

void WatchdogCheck::stopTimers()
{
    timersOn_ = false;
    timer1_->stop();
    timer2_->stop();
}

QDateTime WatchdogCheck::now() const { return deps_.now ? deps_.now() : QDateTime::currentDateTime(); }

QString WatchdogCheck::memoStamp() const { return now().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")); }

void WatchdogCheck::memo(const QString& text) { emit memoAdded(memoStamp() + QStringLiteral(": ") + text); }

void WatchdogCheck::log(const QString& text) const
{
    if (deps_.log)
        deps_.log(text);
}

void WatchdogCheck::setCountdown(bool running)
{
    // Noted even while the timers are off, so startTimers can pick it up and the steps can be
    // called by hand.
    countdownRunning_ = running;
    if (!timersOn_)
        return;
    // Starting an active QTimer begins its interval anew, and the check asks again every second.
    if (running && !timer2_->isActive())
        timer2_->start();
    else if (!running)
        timer2_->stop();
}

// Sorts one look into answered, found without a probe, silent or missing, and each outcome updates
// its own counts. A reason is set only when a count is over its limit; the end of the method turns
// it into a countdown.
void WatchdogCheck::Timer1Timer()
{
    found = false;
    QString reason;
    const FoundProgram f = deps_.find ? deps_.find() : FoundProgram{};
    found = f.found;
    // A pid from an older look may belong to another process by now.
    TheWindowProcessId = f.found ? f.pid : 0;
    // Said when it changes, not every second.
    if (f.answered && (!lastAnswered_ || f.title != NmS))
        log(QStringLiteral("найдено2 CnS= Zorvane_Broadcasting, NmS=") + f.title);
    else if (f.found && !f.answered)
        log(QStringLiteral("найден процесс без окна: ") + f.exePath);
    lastAnswered_ = f.answered;

    if (found) {
        if (f.answered) {
            NmS = f.title;
            respondingLabel = {QStringLiteral("Запущена, не зависла"), false};
            non_answer = 0;
            non_probe = 0;
        } else if (f.noProbe) {
            // Not seen to hang, only not reachable: left running, and said loudly.
            TheWindowExeFilename = f.exePath;
            respondingLabel = {QStringLiteral("Запущена, но проба не найдена: зависание не проверяется"), true};
            non_answer = 0;
            ++non_probe;
            // Equality sounds the alarm once per unbroken run, on the 31st check, until another
            // outcome resets the count.
            if (non_probe * kInterval == kNoProbeAlarm + 1) {
                emit balloon(respondingLabel.text);
                alarm(QStringLiteral("Зорвейн запущена (процесс %1), но её сокет пробы не найден (%2): сторож не видит, "
                                     "зависла ли она, и не перезапускает её. Программа и сторож должны работать с одной "
                                     "папкой станции (ZORVANE_DIR)")
                          .arg(f.pid)
                          .arg(probeSocket.isEmpty() ? QStringLiteral("нет папки сокетов") : probeSocket));
            }
        } else {
            non_probe = 0;
            TheWindowExeFilename = f.exePath;
            // The label uses the count before this check: 30 on the first silent check, 0 on the
            // 31st, when the raised count 31 > 30 becomes the reason.
            const QString text = QStringLiteral("Запущена, зависла (%1)").arg(kSilentLimit - non_answer * kInterval);
            respondingLabel = {text, true};
            if (non_answer == 0)
                emit balloon(text);
            ++non_answer;
            if (non_answer * kInterval > kSilentLimit)
                reason = text;
        }
        // The title counts only when it is fresh, that is when the program answered.
        if (f.answered) {
            const QDateTime t = now();
            if (lastNmS != NmS || !lastChangedNmS.isValid()) {
                stayLabel = {QStringLiteral("Играет ") + NmS, false};
                lastChangedNmS = t;
                non_answerC = 0;
            } else if (lastChangedNmS.msecsTo(t) <= kTitleSettleMs) {
                ++non_answerC;
                if (non_answerC > 2)
                    stayLabel.text = QStringLiteral("Тормозит...");
            } else {
                // The settling checks are already counted: with 5 of them the bare title's label
                // starts at 10 - 5 = 5, and its 11th unchanged check gives the reason. Other
                // titles get about an hour.
                const int limit = lastNmS == QLatin1String("Zorvane") ? kIdleLimitBareTitle : kIdleLimit;
                const QString text = QStringLiteral("Простаивает c %1 (%2)")
                                         .arg(clockText(lastChangedNmS))
                                         .arg(limit - non_answerC * kInterval);
                stayLabel = {text, true};
                ++non_answerC;
                if (non_answerC * kInterval > limit)
                    reason = text;
            }
        }
        lastNmS = NmS;
        non_answer0 = 0;
    } else {
        non_probe = 0;
        // From 0 the label runs 3, 2, 1, 0, and the fourth missing check gives 4 > 3. A preset of
        // 999 gives the reason at once and skips the balloon, which needs a count of exactly 0.
        const QString text = QStringLiteral("Не запущена (%1)").arg(kMissingLimit - non_answer0 * kInterval);
        respondingLabel = {text, true};
        if (non_answer0 == 0)
            emit balloon(text);
        stayLabel = {QStringLiteral("Не играет"), true};
        ++non_answer0;
        if (non_answer0 * kInterval > kMissingLimit)
            reason = text;
    }

    if (!reason.isEmpty()) {
        // Only the check that starts a countdown resets the bar. If each check did, two steps a
        // second could never reach the end.
        if (!countdownRunning_) {
            progress = 0;
            emit showWindowRequested();
            memo(reason);
        }
        progressVisible = true;
        setCountdown(true);
    } else {
        // A reason that cleared drops the countdown without a restart.
        progressVisible = false;
        setCountdown(false);
    }

    // Re-adding the tray icon now and then brings it back after the panel lost it.
    if (++trayTag > 10000) {
        // 10001 checks at one a second take about 2 h 47 min.
        trayTag = 0;
        emit trayRefreshRequested();
    }
    emit changed();
}

void WatchdogCheck::Timer2Timer()
{
    if (restartZrvImmediately) {
        setCountdown(false);
        // Works once: this restart comes on the first step, and later countdowns run their full
        // length.
        restartZrvImmediately = false;
        Button1Click();
        return;
    }
    // Fourteen steps of 500 ms leave about 7 s to cancel. The last one sets progress back to 0, so
    // the bar shows 13 at most.
    ++progress;
    if (progress >= kProgressMax) {
        progress = 0;
        setCountdown(false);
        Button1Click();
        return;
    }
    emit changed();
}

void WatchdogCheck::SpeedButton1Click()
{
    setCountdown(false);
    progressVisible = false;
    // From -3600 a missing program needs 3604 checks to reach 4 > 3, about an hour. Finding it
    // sets non_answer0 to 0 and ends that grace early.
    non_answer0 = non_answer = non_answerC = kGraceCancel;
    emit changed();
}

// The delays keep an order: the second kill, 500 ms after the first, must come before the start at
// 1000 ms, or its scan could find and kill the new program. The window is hidden only while the
// screenshot is taken, then shown until 2000 ms.
void WatchdogCheck::Button1Click()
{
    emit hideWindowRequested();
    // A screenshot that fails is logged where it is taken and never stops the restart.
    const QString shot = deps_.screenshot ? deps_.screenshot() : QString();
    if (!shot.isEmpty())
        log(QStringLiteral("=> ") + shot);
    emit showWindowRequested();
    killSpeedButtonClick();
    deps_.later(1000, [this] {
        log(QStringLiteral("Запуск ") + zorvanePath);
        memo(QStringLiteral("запуск ") + (startZrvPlay ? QStringLiteral("и сразу играть") : QString()));
        const QStringList args = startZrvPlay ? QStringList{QStringLiteral("/autoplay")} : QStringList{};
        if (deps_.start)
            deps_.start(zorvanePath, args);
        emit changed();
    });
    deps_.later(2000, [this] { emit hideWindowRequested(); });
}

void WatchdogCheck::killSpeedButtonClick()
{
    // Set before the pid test, so restarting a missing program gets the grace too: from -10 the
    // 14th missing check gives 4 > 3. Without it the next check could start another countdown.
    non_answer0 = non_answer = non_answerC = kGraceKill;
    if (TheWindowProcessId == 0) {
        log(QStringLiteral("killSpeedButtonClick can'kill cuz TheWindow=0, TheWindowProcessId=0"));
        emit changed();
        return;
    }
    log(QStringLiteral("killSpeedButtonClick kill it!"));
    memo(QStringLiteral("exterminate!"));
    if (deps_.kill)
        deps_.kill(TheWindowProcessId);
    TheWindowProcessId = 0;
    deps_.later(500, [this] {
        // Scans afresh for a process still there after the first kill, as the stored pid was
        // cleared.
        const qint64 pid = deps_.scan ? deps_.scan() : 0;
        if (pid <= 0)
            return;
        log(QStringLiteral("killSpeedButtonClick kill it again!"));
        memo(QStringLiteral("exterminate again!"));
        if (deps_.kill)
            deps_.kill(pid);
        TheWindowProcessId = 0;
        emit changed();
    });
    emit changed();
}

void WatchdogCheck::restartActionExecute()
{
    debugLabel = QStringLiteral("Received RESTART command ") + clockText(now());
    memo(QStringLiteral("Received RESTART command"));
    deps_.later(2000, [this] { Button1Click(); });
    emit changed();
}

void WatchdogCheck::secondStartAsked(const QStringList& params)
{
    const CommandLine cl = parseCommandLine(params);
    if (!cl.immediately)
        return;
    memo(QStringLiteral("Повторный запуск сторожа: ") + params.join(QLatin1Char(' ')));
    if (cl.autoplay)
        restartAutoplayActionExecute();
    else
        restartActionExecute();
}

void WatchdogCheck::restartAutoplayActionExecute()
{
    debugLabel = QStringLiteral("Received RESTART AND PLAY command ") + clockText(now());
    memo(QStringLiteral("Received RESTART AND PLAY command"));
    deps_.later(2000, [this] {
        // Nothing here clears this again, so later restarts, automatic ones included, also pass
        // /autoplay.
        startZrvPlay = true;
        Button1Click();
    });
    emit changed();
}

void WatchdogCheck::alarm(const QString& text)
{
    emit showWindowRequested();
    memo(text);
    log(text);
    if (deps_.stationLog)
        deps_.stationLog(QStringLiteral("Вахтёр: ") + text);
    emit changed();
}

void WatchdogCheck::resourceReceived(const QString& hint, const QString& value)
{
    log(QStringLiteral("TetheringAppProfile1ResourceReceived string,") + hint + QLatin1Char('/') + value);
    const QString text = QStringLiteral("Received ") + hint + QLatin1Char('/') + value + QLatin1Char(' ') + clockText(now());
    memo(text);
    debugLabel = QStringLiteral("Received ") + value;
    emit changed();
}

}  // namespace zwd
