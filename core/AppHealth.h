#pragma once

#include "platform/relaunch/SystemdUser.h"

#include <QEvent>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

// What the core's error handler, activity watch and self-restart need from outside.
// Every hook may be empty; tests replace the ones with effects on the process.
namespace zapp {

struct HealthPorts {
    // The window shell's error badge: one more error, with its message (main thread).
    std::function<void(const QString&)> bugsBadgeInc;
    // The web module's deferred update offer (main thread).
    std::function<void()> updateOffer;
    // The main window's splitter layout after the window comes back from the taskbar.
    std::function<void()> restoreLayout;
    // Frees the single-instance name, so a new instance need not wait for this one.
    std::function<void()> releaseInstance;
    // Replaces RestartMe in the error handler (tests).
    std::function<void(bool doHalt)> restart;
    // On-air deck 1 or 2 plays; empty: asks the sound engine.
    std::function<bool()> decksPlaying;
    // Starts a program detached, with an argument list and no shell; empty: QProcess.
    std::function<bool(const QString& program, const QStringList& args, QString* error)> startProgram;
    // Ends the event loop / the process; empty: QCoreApplication::exit(0) / _exit.
    std::function<void()> exitLoop;
    std::function<void()> halt;
    // Replace the rebuild and the restore of tracks.sdb in the database error handler (tests).
    std::function<void()> repairTracks;
    std::function<bool()> restoreTracks;
    // Free bytes on the disk of a folder, -1 when unknown; empty: the file system's count.
    std::function<qint64(const QString& folder)> freeDiskBytes;
    // The main window's status bar (main thread).
    std::function<void(const QString&)> statusLine;
    // systemctl --user for the relaunch task; empty: the real one.
    zrelaunch::Runner systemctl;
};

// Ports for a run that must leave the process and the system alone (tests, benchmarks, the
// rehearsal): no program is started, no service manager asked, and neither the event loop nor
// the process is ended by a restart. (Point main/linkPort at a closed port as well.)
inline HealthPorts offlinePorts()
{
    HealthPorts ports;
    ports.startProgram = [](const QString&, const QStringList&, QString* error) {
        if (error)
            *error = QStringLiteral("this run starts no program");
        return false;
    };
    ports.systemctl = [](const QStringList&, int) {
        zrelaunch::RunResult r;
        r.err = QStringLiteral("no service manager in this run");
        return r;
    };
    ports.exitLoop = [] {};
    ports.halt = [] {};
    return ports;
}

// A program started by a self-restart waits this long for the single-instance name, which the
// instance before it frees only at its very end (the variable names the wait in ms).
inline constexpr const char* kInstanceWaitVariable = "ZORVANE_INSTANCE_WAIT_MS";
inline constexpr int kInstanceWaitMs = 30000;
// Starts the program as a self-restart does, with the wait above; through ports.startProgram.
bool startWaitingInstance(const HealthPorts& ports, const QString& program, const QStringList& args, QString* error);

// The activity code of an input event (1..11 as the log shows them), 0 when it is none:
// moves, releases of the middle and right buttons and everything else are not activity.
int activityCode(QEvent::Type type, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, bool windowActive);

// Reports an error nobody handled from any thread; it is counted on the main thread.
void reportUnhandledError(const char* where, std::exception_ptr error);

// Runs f; an escaping error goes to the core's handler instead of ending a slot or a task.
template <typename F>
void guardedCall(const char* where, F&& f) noexcept
{
    try {
        f();
    } catch (...) {
        reportUnhandledError(where, std::current_exception());
    }
}

}  // namespace zapp
