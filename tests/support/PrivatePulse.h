#pragma once
// A PulseAudio server of the test's own (its own runtime folder) with one null sink; the sink's
// monitor records what is played into it. start() is false where pulseaudio cannot run.
#include "support/WaitUntil.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

class PrivatePulse {
public:
    ~PrivatePulse() { stop(); }

    static int quiet(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(program, args);
        if (!p.waitForFinished(20000))
            return -1;
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // sink: the sink's name; description: the device name the program lists ("Monitor of " + it for the input).
    bool start(const QString& sink, const QString& description)
    {
        if (!runtime_.isValid())
            return false;
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            oldRuntime_ = old;
        hadRuntime_ = std::getenv("XDG_RUNTIME_DIR") != nullptr;
        ::setenv("XDG_RUNTIME_DIR", runtime_.path().toUtf8().constData(), 1);
        envSet_ = true;
        // A real sound server's start can fail on a loaded machine (its daemon start has a
        // time limit of its own): it is tried again, from scratch, before the test gives up.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (startOnce(sink, description))
                return true;
            if (started_)
                kill();
            started_ = false;
        }
        return false;
    }

    // Ends the daemon and waits until it is gone: one still exiting would write into its
    // runtime folder after that folder was removed.
    static void kill()
    {
        quiet("pulseaudio", {"--kill"});
        waitUntil([] { return quiet("pulseaudio", {"--check"}) != 0; });
    }

    void stop()
    {
        if (started_)
            kill();
        started_ = false;
        if (!envSet_)
            return;
        if (hadRuntime_)
            ::setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        envSet_ = false;
    }

private:
    bool startOnce(const QString& sink, const QString& description)
    {
        const int rc = quiet("pulseaudio", {"-n", "--daemonize=yes", "--exit-idle-time=-1", "--log-target=stderr",
                                            "--log-level=0", "-L", "module-native-protocol-unix auth-anonymous=1", "-L",
                                            "module-null-sink sink_name=" + sink +
                                                " rate=44100 sink_properties=device.description=" + description});
        if (rc != 0)
            return false;
        started_ = true;
        return waitUntil([] { return quiet("pactl", {"info"}) == 0; });
    }

    QTemporaryDir runtime_;
    std::string oldRuntime_;
    bool hadRuntime_ = false;
    bool envSet_ = false;
    bool started_ = false;
};
