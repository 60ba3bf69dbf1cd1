// The cast of a mixer's mp3 to a real icecast2 on a loopback port that the test starts itself:
// a listener decodes the tone, the server shows the title as sent, a wrong password is refused
// and a server that goes away makes the encoder inactive.
#include "audio/AudioTestSupport.h"
#include "fx/FxTestSupport.h"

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
#include <thread>

namespace zaudio::test {
namespace {

int freePort()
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

const char kSourcePass[] = "cast-test-pass";

class CastTest : public AudioFixture {
protected:
    void SetUp() override
    {
        const QString exe = QStandardPaths::findExecutable("icecast2");
        if (exe.isEmpty())
            GTEST_SKIP() << "icecast2 is not installed";
        AudioFixture::SetUp();
        port = freePort();
        // icecast2 refuses to run as root: it then drops to nobody, who must reach its log folder
        const QString logs = dir.filePath("logs");
        ASSERT_TRUE(QDir().mkpath(logs));
        const bool root = ::geteuid() == 0;
        if (root) {
            ::chmod(dir.path().toLocal8Bit().constData(), 0755);
            const passwd* pw = ::getpwnam("nobody");
            const group* gr = ::getgrnam("nogroup");
            ASSERT_TRUE(pw && gr);
            ASSERT_EQ(::chown(logs.toLocal8Bit().constData(), pw->pw_uid, gr->gr_gid), 0);
        }
        const QString conf = dir.filePath("icecast.xml");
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
        ASSERT_TRUE(writeFile(conf, xml.toStdString()));
        server.setProgram(exe);
        server.setArguments({"-c", conf});
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start();
        ASSERT_TRUE(server.waitForStarted());
        bool up = false;
        for (int i = 0; i < 200 && !up; ++i) {
            const int fd = connectLoopback(port);
            up = fd >= 0;
            if (fd >= 0)
                ::close(fd);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ASSERT_TRUE(up) << server.readAll().toStdString();
    }

    void TearDown() override
    {
        if (enc)
            lib.encodeStop(enc);
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            if (!server.waitForFinished(5000))
                server.kill();
            server.waitForFinished();
        }
    }

    void step()
    {
        lib.advance(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    CastParams params(const std::string& password = kSourcePass) const
    {
        CastParams p;
        p.server = "127.0.0.1:" + std::to_string(port) + "/live";
        p.password = password;
        p.name = "Радио Тест 101.5";
        p.url = "https://example.invalid/";
        p.genre = "radio";
        p.description = "radio";
        return p;
    }

    // The server writes characters outside ASCII in its JSON as numeric references.
    static QString text(const QJsonValue& v)
    {
        QString s = v.toString();
        static const QRegularExpression ref("&#(\\d+);");
        for (auto m = ref.match(s); m.hasMatch(); m = ref.match(s))
            s.replace(m.capturedStart(), m.capturedLength(), QString::fromUcs4(std::array<char32_t, 1>{char32_t(m.captured(1).toUInt())}.data(), 1));
        return s;
    }

    // The mount's source record of /status-json.xsl (an object, or one element of an array).
    QJsonObject source()
    {
        const HttpGet got = httpGet(port, "/status-json.xsl", 1 << 20, {}, 10);
        const QJsonObject stats = QJsonDocument::fromJson(QByteArray::fromStdString(got.body)).object()["icestats"].toObject();
        const QJsonValue s = stats["source"];
        if (s.isArray())
            for (const QJsonValue& v : s.toArray())
                if (v.toObject()["listenurl"].toString().endsWith("/live"))
                    return v.toObject();
        return s.toObject();
    }

    QProcess server;
    int port = 0;
    HENCODE enc = 0;
};

TEST_F(CastTest, ListenerDecodesTheAirAndTheServerShowsTheTitle)
{
    playFile(sine("tone.wav", kRate, 2, 1000, 0.5, 60));
    enc = lib.encodeMp3Start(mixer, "-V");
    ASSERT_NE(enc, 0u);
    ASSERT_TRUE(lib.encodeCastInit(enc, params())) << lib.errorGetCode();
    for (int i = 0; i < 10; ++i)
        step();

    const HttpGet got = httpGet(port, "/live", 48000, [this] { step(); });
    ASSERT_TRUE(got.ok);
    EXPECT_NE(got.head.find("200 OK"), std::string::npos) << got.head;
    ASSERT_GE(got.body.size(), 48000u);
    const QString file = dir.filePath("heard.mp3");
    ASSERT_TRUE(writeFile(file, got.body));
    const std::vector<float> pcm = decodeFile(file.toStdString());
    ASSERT_GT(pcm.size() / 2, size_t(kRate));
    EXPECT_NEAR(toneFrequency(pcm, kRate / 4, pcm.size() / 2), 1000, 5);
    EXPECT_NEAR(leftRms(pcm, kRate / 4, pcm.size() / 2), 0.5 / std::sqrt(2.0), 0.06);

    const std::string title = "Кино — Группа крови (ёлка №1)";
    ASSERT_TRUE(lib.encodeCastSetTitle(enc, title));
    QString shown;
    for (int i = 0; i < 200 && shown != QString::fromStdString(title); ++i) {
        step();
        shown = text(source()["title"]);
    }
    EXPECT_EQ(shown.toStdString(), title);
    EXPECT_EQ(text(source()["server_name"]).toStdString(), "Радио Тест 101.5");
    EXPECT_TRUE(lib.encodeIsActive(enc));
}

TEST_F(CastTest, WrongPasswordIsRefused)
{
    enc = lib.encodeMp3Start(mixer, "-V");
    EXPECT_FALSE(lib.encodeCastInit(enc, params("not-the-password")));
    EXPECT_EQ(lib.errorGetCode(), ERR_CAST_DENIED);
    CastParams nowhere = params();
    nowhere.server = "127.0.0.1:" + std::to_string(freePort()) + "/live";
    EXPECT_FALSE(lib.encodeCastInit(enc, nowhere));
    EXPECT_EQ(lib.errorGetCode(), ERR_FILEOPEN);
}

TEST_F(CastTest, ServerThatGoesAwayEndsTheCast)
{
    playFile(sine("tone.wav", kRate, 2, 440, 0.5, 60));
    enc = lib.encodeMp3Start(mixer, "-V");
    ASSERT_TRUE(lib.encodeCastInit(enc, params()));
    step();
    server.kill();
    server.waitForFinished();
    bool active = true;
    for (int i = 0; i < 400 && active; ++i) {
        step();
        active = lib.encodeIsActive(enc);
    }
    EXPECT_FALSE(active);
    EXPECT_FALSE(lib.encodeCastSetTitle(enc, "x"));
}

}  // namespace
}  // namespace zaudio::test
