/*
 * Starts the real program as a child process in a temporary folder and talks to it through its
 * probe socket. Signals then move it through its states: stopped it must be silent, continued it
 * must answer again, and at the end it is asked to quit.
 */
#include "support/Hung.h"
#include "platform/probe/ProbeClient.h"
#include "platform/probe/RuntimeSocket.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>

namespace {

// The real main program answers the probe from its GUI thread with its window title.
TEST(MainProgramProbe, AnswersWithItsTitleAndFallsSilentWhenStopped)
{
    QTemporaryDir dir;
    const QByteArray old = qgetenv("ZORVANE_DIR");
    // The variable is changed just long enough to work out the socket path; the child gets the
    // folder through its own environment. The child's value ends in a slash, and both spellings
    // must lead to the same socket.
    qputenv("ZORVANE_DIR", dir.path().toUtf8());
    const QString socket = zprobe::probeSocketPath();
    old.isNull() ? qunsetenv("ZORVANE_DIR") : qputenv("ZORVANE_DIR", old);

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZORVANE_DIR"), dir.path() + QStringLiteral("/"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("ZORVANE_WATCHDOG"), QString());  // no watchdog outliving the test
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(ZRV_BIN_DIR "/zorvane"), {});
    ASSERT_TRUE(program.waitForStarted(kHungMs));

    zprobe::ProbeAnswer a;
    QElapsedTimer t;
    t.start();
    // The socket may not exist yet while the program starts, so unanswered probes are repeated
    // until kHungMs has passed.
    while (!(a = zprobe::probe(socket, 500)).answered && t.elapsed() < kHungMs)
        QThread::msleep(50);
    ASSERT_TRUE(a.answered);
    EXPECT_EQ(a.pid, program.processId());
    EXPECT_TRUE(a.title.contains(QStringLiteral("Зорвейн"))) << a.title.toStdString();

    ::kill(pid_t(program.processId()), SIGSTOP);
    EXPECT_FALSE(zprobe::probe(socket, 300).answered);
    ::kill(pid_t(program.processId()), SIGCONT);
    EXPECT_TRUE(zprobe::probe(socket, 2000).answered);

    ::kill(pid_t(program.processId()), SIGTERM);
    // SIGKILL is the fallback, so that a program ignoring SIGTERM does not outlive the test.
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished(3000);
    }
}

}  // namespace
