#pragma once

#include "watchdog/WatchdogCheck.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <vector>

// The watchdog's outside world under the test's control: a clock that moves only when told,
// a main program that is whatever the test says, and recorded kills, starts and screenshots.
struct FakeWorld {
    QDateTime now{QDate(2024, 3, 5), QTime(10, 0, 0)};
    zwd::FoundProgram program;     // what the next look finds
    qint64 scanPid = 0;            // what the process scan alone finds
    bool screenshotWorks = true;
    QList<qint64> kills;
    QList<QStringList> starts;     // path first, then the arguments
    int screenshots = 0;
    QStringList log;

    struct Pending {
        QDateTime due;
        int order;
        std::function<void()> fn;
    };
    std::vector<Pending> pending;
    int order = 0;

    QStringList stationLog;        // lines for the station's day log

    zwd::WatchdogDeps deps()
    {
        zwd::WatchdogDeps d;
        d.find = [this] { return program; };
        d.scan = [this] { return scanPid; };
        d.kill = [this](qint64 pid) {
            kills << pid;
            return true;
        };
        d.start = [this](const QString& path, const QStringList& args) {
            starts << (QStringList{path} + args);
            return true;
        };
        d.screenshot = [this] {
            ++screenshots;
            return screenshotWorks ? QStringLiteral("/tmp/Logs/watchdog_2024-03-05_36000.jpg") : QString();
        };
        d.later = [this](int ms, std::function<void()> fn) { pending.push_back({now.addMSecs(ms), order++, std::move(fn)}); };
        d.now = [this] { return now; };
        d.log = [this](const QString& s) { log << s; };
        d.stationLog = [this](const QString& s) { stationLog << s; };
        return d;
    }

    // Moves the clock and runs the delayed steps that fall due, in order.
    void advance(int ms)
    {
        const QDateTime until = now.addMSecs(ms);
        for (;;) {
            auto next = std::min_element(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            if (next == pending.end() || next->due > until)
                break;
            now = next->due;
            auto fn = std::move(next->fn);
            pending.erase(next);
            fn();
        }
        now = until;
    }

    void answering(const QString& title, qint64 pid = 4242)
    {
        program = {true, true, pid, title, {}};
    }
    void hung(qint64 pid = 4242) { program = {true, false, pid, {}, QStringLiteral("/opt/z/zorvane")}; }
    void missing() { program = {}; }
};

// Drives the check as its two timers would: every 500 ms a countdown step while it runs,
// every second a check.
struct Driver {
    FakeWorld& world;
    zwd::WatchdogCheck& check;
    int halfSteps = 0;

    void seconds(int n)
    {
        for (int i = 0; i < 2 * n; ++i)
            halfSecond();
    }
    void halfSecond()
    {
        const bool countdown = check.countdownRunning();
        world.advance(500);
        ++halfSteps;
        if (countdown && check.countdownRunning())
            check.Timer2Timer();
        if (halfSteps % 2 == 0)
            check.Timer1Timer();
    }
    // One check right now, without the countdown.
    void checkOnce()
    {
        world.advance(1000);
        check.Timer1Timer();
    }
};
