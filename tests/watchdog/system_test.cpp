/*
 * Tests the watchdog against real processes, sockets and files. StationFolder gives a test its own
 * program folder through ZORVANE_DIR, and a small target program started there answers probes and
 * logs its starts. One test drives the check inside this process, another runs the watchdog
 * executable and commands it over the TCP link. The remaining tests call the command line, path,
 * link settings and screenshot functions directly on temporary folders.
 */
#include "support/Hung.h"
#include "platform/link/LinkClient.h"
#include "platform/link/LinkSettings.h"
#include "platform/probe/ProbeClient.h"
#include "platform/probe/RuntimeSocket.h"
#include "platform/sys/IniFile.h"
#include "watchdog/WatchdogSystem.h"

#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>

namespace {


// A program folder of its own for the test: ZORVANE_DIR points there while it lives, so
// probe socket and process scan see only the stand-in program started for this test.
class StationFolder {
public:
    // dir_ and old_ are initialised before the body runs, so the previous value is saved before it
    // is overwritten.
    StationFolder() : old_(qgetenv("ZORVANE_DIR")) { qputenv("ZORVANE_DIR", dir_.path().toUtf8()); }
    ~StationFolder()
    {
        // Kills whatever matches until the scan finds nothing. The inner wait keeps the loop from
        // finding the same dying process again. The variable is restored after that, since the
        // scan depends on it, and dir_ deletes the folder once this body has ended.
        zprobe::ProcessFilter filter;
        while (auto m = zprobe::findProcess(filter)) {
            ::kill(pid_t(m->pid), SIGKILL);
            waitUntil([&] { return zprobe::matchProcess(m->pid, filter) == std::nullopt; });
        }
        old_.isNull() ? qunsetenv("ZORVANE_DIR") : qputenv("ZORVANE_DIR", old_);
    }
    QString path() const { return dir_.path(); }
    QStringList starts() const
    {
        // The target program appends a line per start, so the size of the list is the number of
        // starts. A file that cannot be opened counts as no starts, and the empty piece after the
        // last newline is dropped.
        QFile f(QDir(dir_.path()).filePath(QStringLiteral("started.log")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir dir_;
    QByteArray old_;
};

// Works out the path anew on each call, so it follows the ZORVANE_DIR set at that moment.
zprobe::ProbeAnswer probeNow() { return zprobe::probe(zprobe::probeSocketPath(), 500); }

TEST(WatchdogSystem, SeesAHangAndRestartsAKilledProgram)
{
    StationFolder station;
    zwd::SystemOptions options;
    options.probeSocket = zprobe::probeSocketPath();
    options.probeTimeoutMs = 300;
    options.folder = station.path();
    QObject context;
    zwd::WatchdogCheck check(zwd::systemDeps(&context, options));
    // Set by hand because no form or ini file takes part here; Button1Click below starts the
    // program from this path.
    check.zorvanePath = QStringLiteral(ZRV_WATCHDOG_TARGET);

    // Started past the check, which therefore has to discover a program it did not launch itself.
    const qint64 pid = zprobe::startProgram(QStringLiteral(ZRV_WATCHDOG_TARGET), {});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntil([] { return probeNow().answered; }));

    check.Timer1Timer();
    EXPECT_EQ(check.respondingLabel.text, QStringLiteral("Запущена, не зависла"));
    EXPECT_EQ(check.stayLabel.text, QStringLiteral("Играет Зорвейн в эфире"));
    EXPECT_EQ(check.TheWindowProcessId, pid);

    // Stopped: its socket still takes the connection, but nobody answers.
    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
    check.Timer1Timer();
    // A silent probe brings no pid, so the process has to be recognised without an answer. The
    // label now shows 30, where a missing program gets 3.
    EXPECT_TRUE(check.found);
    EXPECT_EQ(check.respondingLabel.text, QStringLiteral("Запущена, зависла (30)"));
    EXPECT_EQ(check.TheWindowProcessId, pid);
    EXPECT_EQ(check.TheWindowExeFilename, QStringLiteral(ZRV_WATCHDOG_TARGET));

    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    // SIGKILL also ends a stopped process, but not instantly; a tick before it has left the
    // process scan could still report it as hung.
    ASSERT_TRUE(waitUntil([] { return !zprobe::findProcess(); }));
    check.Timer1Timer();
    EXPECT_FALSE(check.found);
    EXPECT_EQ(check.respondingLabel.text, QStringLiteral("Не запущена (3)"));

    check.Button1Click();
    ASSERT_TRUE(waitUntil([] { return probeNow().answered; }));
    const zprobe::ProbeAnswer again = probeNow();
    EXPECT_NE(again.pid, pid);
    // One line comes from the direct start above and one from Button1Click, so the button started
    // the program exactly once.
    EXPECT_EQ(station.starts().size(), 2);
    check.Timer1Timer();
    EXPECT_EQ(check.respondingLabel.text, QStringLiteral("Запущена, не зависла"));

    // The kill button ends it for good, by signal.
    check.killSpeedButtonClick();
    // Both conditions are needed: the process must be gone and nothing may answer on the socket,
    // which a restarted program would do.
    EXPECT_TRUE(waitUntil([] { return !zprobe::findProcess() && !probeNow().answered; }));
}

quint16 freePort()
{
    // Port 0 lets the system pick an unused port. The server closes when the function returns,
    // which leaves the number for the watchdog to listen on.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

TEST(WatchdogProgram, StartsImmediatelyIsSingleAndRestartsOnTheLinkAction)
{
    StationFolder station;
    const quint16 port = freePort();
    {
        // The inner block destroys the ini object before the watchdog process starts and reads the
        // file. The written linkPort puts the link on TCP instead of the station's local socket.
        zsys::IniFile ini(QDir(station.path()).filePath(QStringLiteral("zrv_watchdog.ini")));
        ini.writeString(QStringLiteral("main"), QStringLiteral("ZorvanePath"), QStringLiteral(ZRV_WATCHDOG_TARGET));
        ini.writeString(QStringLiteral("main"), QStringLiteral("linkPassword"), QStringLiteral("пароль станции"));
        ini.writeInteger(QStringLiteral("main"), QStringLiteral("linkPort"), port);
    }
    // Taken after StationFolder has set ZORVANE_DIR, so both watchdog processes inherit the test's
    // folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess watchdog;
    watchdog.setProcessEnvironment(env);
    watchdog.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Both switches travel in one argument, separated by a space, and must still be recognised.
    // /immediately is for the watchdog itself, while /autoplay has to reach the program, as the
    // end of its log line shows.
    watchdog.start(QStringLiteral(ZRV_WATCHDOG_EXE), {QStringLiteral("/immediately /autoplay")});
    ASSERT_TRUE(watchdog.waitForStarted());

    ASSERT_TRUE(waitUntil([] { return probeNow().answered; })) << "started at once";
    const qint64 first = probeNow().pid;
    ASSERT_EQ(station.starts().size(), 1);
    EXPECT_TRUE(station.starts()[0].endsWith(QStringLiteral(" /autoplay")));

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(ZRV_WATCHDOG_EXE), {});
    ASSERT_TRUE(second.waitForFinished(10000));
    // The second instance steps aside with exit code 0, and the first one must keep running.
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(watchdog.state(), QProcess::Running);

    zlink::LinkConfig wrong;
    // Only the port is filled in, so this client does not present the station's password.
    wrong.port = port;
    zlink::LinkClient intruder(wrong);
    EXPECT_FALSE(intruder.sendAction(QStringLiteral("restart"), 3000));

    zlink::LinkConfig config;
    config.port = port;
    config.password = QStringLiteral("пароль станции");
    // A program of another station with the same port and password is refused.
    QTemporaryDir otherStation;
    config.station = zprobe::stationKey(otherStation.path());
    zlink::LinkClient stray(config);
    EXPECT_FALSE(stray.sendAction(QStringLiteral("restart"), 3000));
    EXPECT_TRUE(stray.lastError().contains(QStringLiteral("другой станции"))) << stray.lastError().toStdString();

    config.station = zprobe::stationKey(station.path());
    zlink::LinkClient client(config);
    ASSERT_TRUE(client.sendAction(QStringLiteral("restart"), 3000));
    // An answer alone proves nothing, since the old program may still reply for a moment; a pid
    // other than the first shows that the restart took place.
    ASSERT_TRUE(waitUntil([&] {
        const zprobe::ProbeAnswer a = probeNow();
        return a.answered && a.pid != first;
    }));
    ASSERT_EQ(station.starts().size(), 2);
    // The restart action carries no arguments, so the watchdog must have kept /autoplay from its
    // own command line.
    EXPECT_TRUE(station.starts()[1].endsWith(QStringLiteral(" /autoplay")));

    watchdog.terminate();
    EXPECT_TRUE(watchdog.waitForFinished(10000));
}

// A parameter list and the two switches it should turn on.
struct CommandLineCase {
    QStringList params;
    bool immediately;
    bool autoplay;
};

TEST(WatchdogSettings, CommandLine)
{
    // A switch counts wherever it occurs inside a parameter, which is why "--/autoplay--" turns
    // autoplay on. Letter case matters: "/IMMEDIATELY" turns nothing on.
    const CommandLineCase cases[] = {
        {{}, false, false},
        {{"/immediately /autoplay"}, true, true},
        {{"/immediately "}, true, false},
        {{"x", "--/autoplay--"}, false, true},
        {{"/IMMEDIATELY", "/Autoplay"}, false, false},
    };
    for (const CommandLineCase& c : cases) {
        const zwd::CommandLine cl = zwd::parseCommandLine(c.params);
        EXPECT_EQ(cl.immediately, c.immediately) << c.params.join(',').toStdString();
        EXPECT_EQ(cl.autoplay, c.autoplay) << c.params.join(',').toStdString();
    }
}

TEST(WatchdogSettings, ExecutablePathDefaultResolvesBesideTheWatchdog)
{
    QTemporaryDir dir;
    const QString exeDir = dir.filePath(QStringLiteral("bin"));
    QDir().mkpath(exeDir);
    zsys::IniFile ini(dir.filePath(QStringLiteral("zrv_watchdog.ini")));
    // Starts as true, so the false expected below has to come from the call.
    bool exists = true;

    // Nothing there yet: shown as missing, nothing written.
    QString path = zwd::checkExePath(ini, exeDir, &exists);
    EXPECT_FALSE(exists);
    EXPECT_EQ(path, exeDir + QStringLiteral("/zorvane"));
    EXPECT_FALSE(ini.valueExists(QStringLiteral("main"), QStringLiteral("ZorvanePath")));
    EXPECT_EQ(zwd::exePathLabel(exists), QStringLiteral("Программа \"Зорвейн\" на диске не найдена!"));

    // An empty file is enough: the check asks whether the path exists, not whether it can be run.
    QFile exe(exeDir + QStringLiteral("/zorvane"));
    ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
    exe.close();
    path = zwd::checkExePath(ini, exeDir, &exists);
    EXPECT_TRUE(exists);
    // Once the default path is found it is written to the ini file. Reading it back with other
    // capitals also shows that section and key names ignore case.
    EXPECT_EQ(ini.readString(QStringLiteral("MAIN"), QStringLiteral("zorvanepath")), path);
    EXPECT_EQ(zwd::exePathLabel(exists), QStringLiteral("Программа \"Зорвейн\" установлена"));

    // Another path that is missing stays as it is.
    ini.writeString(QStringLiteral("main"), QStringLiteral("ZorvanePath"), dir.filePath(QStringLiteral("gone/zorvane")));
    // The default program still exists in exeDir, yet it must not replace a path that was set
    // explicitly.
    path = zwd::checkExePath(ini, exeDir, &exists);
    EXPECT_FALSE(exists);
    EXPECT_EQ(path, dir.filePath(QStringLiteral("gone/zorvane")));
}

TEST(WatchdogSettings, LinkSettingsKeepTheBuiltInDefaults)
{
    QTemporaryDir dir;
    zsys::IniFile ini(dir.filePath(QStringLiteral("zrv_watchdog.ini")));
    zlink::LinkConfig c = zlink::readLinkConfig(ini, dir.path());
    EXPECT_EQ(c.password, QStringLiteral("qxv"));
    EXPECT_TRUE(c.usesDefaultPassword());
    EXPECT_EQ(c.localSocket, zprobe::linkSocketPath(dir.path())) << "the station's own socket by default";
    EXPECT_EQ(c.station, zprobe::stationKey(dir.path()));
    ini.writeString(QStringLiteral("main"), QStringLiteral("linkPassword"), QStringLiteral("своё"));
    // 99999 is above 65535, the highest port number. The number is dropped in favour of the
    // default, but the mere presence of the key still moves the link from the local socket to TCP.
    ini.writeString(QStringLiteral("main"), QStringLiteral("linkPort"), QStringLiteral("99999"));
    c = zlink::readLinkConfig(ini, dir.path());
    EXPECT_FALSE(c.usesDefaultPassword());
    EXPECT_TRUE(c.localSocket.isEmpty()) << "a written port puts the link on TCP";
    EXPECT_EQ(c.bindHost, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(c.port, zlink::kDefaultPort) << "an impossible port keeps the default";
}

TEST(WatchdogScreenshot, FixedDateFormInTheName)
{
    QTemporaryDir dir;
    QStringList log;
    const QDateTime t(QDate(2024, 3, 5), QTime(1, 2, 3, 900));
    const QString name = zwd::saveScreenshot(dir.path(), t, [&](const QString& s) { log << s; });
    // Without a usable screen the function returns an empty name and logs one line; there is then
    // no file to check.
    if (name.isEmpty()) {
        EXPECT_EQ(log.size(), 1) << "a screenshot that cannot be taken is logged";
        return;
    }
    // The last number is the second of the day: 1 * 3600 + 2 * 60 + 3 = 3723. The 900 ms are cut
    // off, not rounded up to 3724.
    EXPECT_EQ(name, QDir(dir.path()).filePath(QStringLiteral("Logs/watchdog_2024-03-05_3723.jpg")));
    EXPECT_TRUE(QFile::exists(name));
}

}  // namespace
