#pragma once
// A real icecast2 on a free loopback port, started by the test in a folder of its own and ended
// with it. Mount /live takes UTF-8 names.
#include "fx/FxTestSupport.h"
#include "support/Hung.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <thread>

namespace zaudio::test {

inline int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(fd);
    return ntohs(sa.sin_port);
}

class IcecastServer {
public:
    static constexpr const char* kSourcePass = "cast-test-pass";

    static bool available() { return !QStandardPaths::findExecutable("icecast2").isEmpty(); }

    ~IcecastServer() { stop(); }

    // Starts the server with its files in folder; true once it accepts connections.
    bool start(const QString& folder)
    {
        // The free port can be taken by another process before icecast binds it, and then
        // icecast exits: that start is made again on a fresh port.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (startOnce(folder))
                return true;
            kill();
        }
        return false;
    }

    void stop()
    {
        if (proc.state() == QProcess::NotRunning)
            return;
        proc.terminate();
        if (!proc.waitForFinished(5000))
            proc.kill();
        proc.waitForFinished();
    }

    void kill()
    {
        proc.kill();
        proc.waitForFinished();
    }

private:
    bool startOnce(const QString& folder)
    {
        port = freePort();
        // icecast2 refuses to run as root: it then drops to nobody, who must reach its log folder
        const QString logs = folder + "/icecast-logs";
        if (!QDir().mkpath(logs))
            return false;
        const bool root = ::geteuid() == 0;
        if (root) {
            // nobody must pass through every folder above the logs (test folders are private)
            for (QDir d(folder); !d.isRoot(); d.cdUp()) {
                struct stat st {};
                const QByteArray path = QFile::encodeName(d.absolutePath());
                if (::stat(path.constData(), &st) == 0 && !(st.st_mode & S_IXOTH))
                    ::chmod(path.constData(), (st.st_mode & 07777) | S_IXOTH);
            }
            const passwd* pw = ::getpwnam("nobody");
            const group* gr = ::getgrnam("nogroup");
            if (!pw || !gr || ::chown(QFile::encodeName(logs).constData(), pw->pw_uid, gr->gr_gid) != 0)
                return false;
        }
        const QString conf = folder + "/icecast.xml";
        const QString xml =
            QString("<icecast>\n"
                    "<limits><clients>20</clients><sources>4</sources><burst-size>65536</burst-size></limits>\n"
                    "<authentication><source-password>%1</source-password>"
                    "<admin-user>admin</admin-user><admin-password>admin-test-pass</admin-password></authentication>\n"
                    "<hostname>127.0.0.1</hostname>\n"
                    "<listen-socket><port>%2</port><bind-address>127.0.0.1</bind-address></listen-socket>\n"
                    "<mount><mount-name>/live</mount-name><charset>UTF-8</charset></mount>\n"
                    "<fileserve>1</fileserve>\n"
                    "<paths><basedir>/usr/share/icecast2</basedir><logdir>%3</logdir>"
                    "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>\n"
                    "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel></logging>\n"
                    "<security><chroot>0</chroot>%4</security>\n"
                    "</icecast>\n")
                .arg(kSourcePass)
                .arg(port)
                .arg(logs)
                .arg(root ? "<changeowner><user>nobody</user><group>nogroup</group></changeowner>" : "");
        if (!writeFile(conf, xml.toStdString()))
            return false;
        proc.setProgram(QStandardPaths::findExecutable("icecast2"));
        proc.setArguments({"-c", conf});
        proc.setProcessChannelMode(QProcess::MergedChannels);
        proc.start();
        if (!proc.waitForStarted())
            return false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHungMs);
        while (proc.state() == QProcess::Running && std::chrono::steady_clock::now() < until) {
            const int fd = connectLoopback(port);
            if (fd >= 0) {
                ::close(fd);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

public:
    std::string mountUrl() const { return "127.0.0.1:" + std::to_string(port) + "/live"; }

    // The mount's source record of /status-json.xsl (an object, or one element of an array).
    QJsonObject source() const
    {
        const HttpGet got = httpGet(port, "/status-json.xsl", 1 << 20, {}, 10);
        const QJsonObject stats =
            QJsonDocument::fromJson(QByteArray::fromStdString(got.body)).object()["icestats"].toObject();
        const QJsonValue s = stats["source"];
        if (s.isArray())
            for (const QJsonValue& v : s.toArray())
                if (v.toObject()["listenurl"].toString().endsWith("/live"))
                    return v.toObject();
        return s.toObject();
    }

    // The server writes characters outside ASCII in its JSON as numeric references.
    static QString text(const QJsonValue& v)
    {
        QString s = v.toString();
        static const QRegularExpression ref("&#(\\d+);");
        for (auto m = ref.match(s); m.hasMatch(); m = ref.match(s)) {
            const std::array<char32_t, 1> c{char32_t(m.captured(1).toUInt())};
            s.replace(m.capturedStart(), m.capturedLength(), QString::fromUcs4(c.data(), 1));
        }
        return s;
    }

    int port = 0;
    QProcess proc;
};

}  // namespace zaudio::test
