/*
 * The tests run a probe server on its own thread behind a Unix socket in a temporary folder and
 * question it from the test thread with blocking probes. Calls that touch the threaded server are
 * posted to its thread, and two semaphores hold that thread still when a test needs silence. Later
 * tests leave the socket out: they check the request and reply text directly, then the socket
 * paths worked out from the program folder, with environment variables changed and put back at the
 * end.
 */
#include "support/Hung.h"
#include "platform/probe/ProbeClient.h"
#include "platform/probe/ProbeServer.h"
#include "platform/probe/RuntimeSocket.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A probe server on a thread of its own, so the test thread can probe it with blocking calls.
class ServerThread {
public:
    explicit ServerThread(const QString& path)
    {
        // The thread has to be running first: the blocking call below waits for its event loop,
        // and would wait forever on a thread that never started.
        thread_.start();
        server_ = new zprobe::ProbeServer;
        // An object can only be pushed away from the thread it lives in, so the move happens here,
        // before the server has opened anything.
        server_->moveToThread(&thread_);
        // listen() runs on the server's thread, so what it creates belongs there. The call blocks,
        // so listening_ is written before the constructor returns and can be read without a lock.
        QMetaObject::invokeMethod(server_, [this, path] { listening_ = server_->listen(path); },
                                  Qt::BlockingQueuedConnection);
    }
    ~ServerThread()
    {
        // The server is deleted on its own thread while the event loop still runs; after quit()
        // nobody would carry out the posted call. A test that called hang() must call release()
        // first, or this waits forever.
        QMetaObject::invokeMethod(server_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    bool listening() const { return listening_; }
    void setTitle(const QString& t)
    {
        // Blocks until the title is set, so a probe sent afterwards cannot meet the old one.
        QMetaObject::invokeMethod(server_, [this, t] { server_->setTitle(t); }, Qt::BlockingQueuedConnection);
    }
    // Keeps the server's thread busy until release(), as a hung GUI thread would be.
    void hang()
    {
        // Queued rather than blocking: the posted code stops at gate_ until release(), and a
        // blocking call would stop the test thread along with it.
        QMetaObject::invokeMethod(server_, [this] {
            entered_.release();
            gate_.acquire();
        }, Qt::QueuedConnection);
        // Waits until the server's thread has really entered the block. Without this a probe could
        // still be answered before the hang began.
        entered_.acquire();
    }
    void release() { gate_.release(); }

private:
    QThread thread_;
    zprobe::ProbeServer* server_ = nullptr;
    bool listening_ = false;
    QSemaphore gate_;
    QSemaphore entered_;
};

class ProbeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // Only the name is chosen here. No file exists at the path until a test makes one.
        path_ = dir_.filePath(QStringLiteral("probe.sock"));
    }
    QTemporaryDir dir_;
    QString path_;
};

TEST_F(ProbeTest, AnswersWithPidAndTitleFromItsThread)
{
    ServerThread server(path_);
    ASSERT_TRUE(server.listening());
    // Colon, bar, spaces and Cyrillic letters have to come through the reply unchanged.
    server.setTitle(QStringLiteral("03:12 Песня | дуэт - Зорвейн"));
    zprobe::ProbeAnswer a = zprobe::probe(path_, 1000);
    ASSERT_TRUE(a.answered);
    // The server is a thread of this same process, so the expected pid is our own.
    EXPECT_EQ(a.pid, qint64(::getpid()));
    EXPECT_EQ(a.title, QStringLiteral("03:12 Песня | дуэт - Зорвейн"));

    // An empty title is still an answer: answered must not be derived from the title.
    server.setTitle(QString());
    a = zprobe::probe(path_, 1000);
    ASSERT_TRUE(a.answered);
    EXPECT_TRUE(a.title.isEmpty());
}

TEST_F(ProbeTest, BusyThreadGivesNoAnswerThenAnswersAgain)
{
    ServerThread server(path_);
    ASSERT_TRUE(server.listening());
    server.hang();
    EXPECT_FALSE(zprobe::probe(path_, 300).answered);
    server.release();
    EXPECT_TRUE(zprobe::probe(path_, 1000).answered);
}

TEST_F(ProbeTest, NoSocketIsToldApartFromASocketThatDoesNotAnswer)
{
    // No file, no folder for it, and a file nobody serves: the program cannot be reached this way.
    EXPECT_FALSE(zprobe::probe(path_, 300).answered);
    EXPECT_TRUE(zprobe::probe(path_, 300).noSocket);
    EXPECT_TRUE(zprobe::probe(QString(), 300).noSocket);
    {
        // A socket file left behind: bound, nobody listening.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Zeroed as a whole, so the path copied without its terminator still ends in a null byte.
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path_);
        std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
        // bind() creates the socket file, but without listen() a connection to it is refused.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_TRUE(zprobe::probe(path_, 300).noSocket);
        ::close(fd);
        // Closing the descriptor leaves the file in place, so it is removed before the server
        // below takes the same path.
        QFile::remove(path_);
    }

    // A hung program still has its socket: that is silence, not a missing socket.
    ServerThread server(path_);
    ASSERT_TRUE(server.listening());
    // The kernel queues a connection to a listening socket without help from the server's thread.
    // Connecting therefore works and only the reply is missing.
    server.hang();
    const zprobe::ProbeAnswer a = zprobe::probe(path_, 300);
    EXPECT_FALSE(a.answered);
    EXPECT_FALSE(a.noSocket);
    server.release();
}

TEST_F(ProbeTest, SocketIsForThisUserOnly)
{
    ServerThread server(path_);
    ASSERT_TRUE(server.listening());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path_).constData(), &st), 0);
    // 077 covers the group and other bits: 0700 gives 0 and passes, 0755 would give 055 and fail.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(ProbeTest, RefusesAPathALiveServerHoldsAndTakesOverAStaleOne)
{
    {
        ServerThread first(path_);
        ASSERT_TRUE(first.listening());
        zprobe::ProbeServer second;
        // Called directly on the test thread while the first server goes on serving from its own.
        EXPECT_FALSE(second.listen(path_));
        EXPECT_FALSE(second.errorString().isEmpty());
    }
    // A socket file left behind by a dead program.
    QFile stale(path_);
    // An ordinary file stands in the way here, not a socket, and listen() has to replace it as
    // well.
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    ServerThread again(path_);
    EXPECT_TRUE(again.listening());
    EXPECT_TRUE(zprobe::probe(path_, 1000).answered);
}

TEST_F(ProbeTest, MalformedRequestClosesTheConnection)
{
    ServerThread server(path_);
    ASSERT_TRUE(server.listening());
    QLocalSocket s;
    s.connectToServer(path_);
    ASSERT_TRUE(s.waitForConnected(kHungMs));
    s.write("HELLO 1\n");
    s.waitForBytesWritten(1000);
    // The close may already have been noticed while writing, and waitForDisconnected() returns
    // false on a socket that is already unconnected. Hence the state is looked at first.
    EXPECT_TRUE(s.state() == QLocalSocket::UnconnectedState || s.waitForDisconnected(3000));
    EXPECT_EQ(s.readAll(), QByteArray());
}

struct ReplyCase {
    const char* request;
    bool valid;
};

TEST(ProbeReply, RequestsAndReplies)
{
    // The 20-digit number would still fit an unsigned 64-bit integer, so its refusal is a rule of
    // the request format and not an overflow of quint64.
    const ReplyCase cases[] = {
        {"PING 1", true},        {"PING 123456789012", true}, {"PING", false},   {"PING ", false},
        {"PING -1", false},      {"PING 1 2", false},         {"ping 1", false}, {"PING 12345678901234567890", false},
        {"PONG 1", false},
    };
    for (const ReplyCase& c : cases) {
        const QByteArray reply = zprobe::probeReply(c.request, 4242, QStringLiteral("Зорвейн в эфире"));
        EXPECT_EQ(!reply.isEmpty(), c.valid) << c.request;
        if (!c.valid)
            continue;
        // Skips the five characters of "PING ", so "PING 123456789012" gives 123456789012.
        const quint64 n = QByteArray(c.request).mid(5).toULongLong();
        qint64 pid = 0;
        QString title;
        ASSERT_TRUE(zprobe::parseProbeReply(reply, n, &pid, &title)) << c.request;
        EXPECT_EQ(pid, 4242);
        EXPECT_EQ(title, QStringLiteral("Зорвейн в эфире"));
        EXPECT_FALSE(zprobe::parseProbeReply(reply, n + 1, &pid, &title)) << "answer to another request";
    }
    qint64 pid = 0;
    QString title;
    // Each line spoils one thing: a zero pid, an unreadable title, missing fields, the wrong verb,
    // a request number that is no number.
    for (const char* bad : {"PONG 7 0 QQ==", "PONG 7 12 !!!", "PONG 7", "PING 7 12 QQ==", "PONG x 12 QQ=="})
        EXPECT_FALSE(zprobe::parseProbeReply(bad, 7, &pid, &title)) << bad;
}

TEST(RuntimeSocket, EachStationHasItsOwnPrivateFolderWhateverTheEnvironment)
{
    QTemporaryDir a;
    QTemporaryDir b;
    QTemporaryDir elsewhere;
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray oldTmp = qgetenv("TMPDIR");
    const QByteArray oldDir = qgetenv("ZORVANE_DIR");
    qputenv("ZORVANE_DIR", a.path().toUtf8());

    // A desktop start and a service start see different runtime and temporary folders.
    qputenv("XDG_RUNTIME_DIR", elsewhere.filePath(QStringLiteral("run")).toUtf8());
    qputenv("TMPDIR", elsewhere.filePath(QStringLiteral("tmp")).toUtf8());
    const QString forA = zprobe::probeSocketPath();
    qunsetenv("XDG_RUNTIME_DIR");
    qunsetenv("TMPDIR");
    EXPECT_EQ(zprobe::probeSocketPath(), forA);
    // The expected path is built from the canonical folder, since the temporary folder may itself
    // be reached through a link.
    EXPECT_EQ(forA, QFileInfo(a.path()).canonicalFilePath() + QStringLiteral("/.run/probe.sock"));
    EXPECT_EQ(zprobe::probeSocketPath(a.path() + QStringLiteral("/")), forA);
    struct stat st {};
    // Asking for the socket path has already created the .run folder, with access for the owner
    // alone.
    ASSERT_EQ(::stat(QFile::encodeName(a.filePath(QStringLiteral(".run"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The same folder reached through a link is the same station; another folder is another.
    const QString link = b.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(a.path(), link));
    EXPECT_EQ(zprobe::probeSocketPath(link), forA);
    EXPECT_EQ(zprobe::stationKey(link), zprobe::stationKey(a.path()));
    EXPECT_NE(zprobe::probeSocketPath(b.path()), forA);
    EXPECT_NE(zprobe::linkSocketPath(b.path()), zprobe::linkSocketPath(a.path()));

    // A folder others may enter is closed before use; one that is not ours is refused.
    ::chmod(QFile::encodeName(a.filePath(QStringLiteral(".run"))).constData(), 0777);
    // The call itself has to bring the mode back from 0777 to 0700, which is why the folder is
    // examined again afterwards.
    EXPECT_EQ(zprobe::runtimeDir(), QFileInfo(a.path()).canonicalFilePath() + QStringLiteral("/.run"));
    ASSERT_EQ(::stat(QFile::encodeName(a.filePath(QStringLiteral(".run"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    QTemporaryDir c;
    // A plain file occupies the name the folder needs, so no runtime folder can be had and the
    // result is empty.
    QFile notAFolder(c.filePath(QStringLiteral(".run")));
    ASSERT_TRUE(notAFolder.open(QIODevice::WriteOnly));
    EXPECT_TRUE(zprobe::runtimeDir(c.path()).isEmpty());

    // qgetenv() gives a null array for an unset variable and an empty one for a variable set to
    // nothing, so isNull() restores both states exactly.
    oldRuntime.isNull() ? qunsetenv("XDG_RUNTIME_DIR") : qputenv("XDG_RUNTIME_DIR", oldRuntime);
    oldTmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", oldTmp);
    oldDir.isNull() ? qunsetenv("ZORVANE_DIR") : qputenv("ZORVANE_DIR", oldDir);
}

}  // namespace
