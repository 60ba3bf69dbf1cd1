/*
 * Exercises the password-protected link between a watchdog and its clients, first over real
 * sockets, then piece by piece: frames, sealed channel and handshake gate. The servers live on the
 * test's own thread, so blocking clients run through offMain while that thread stays free to
 * answer. What a server accepts, denies or logs lands in lists filled by its signals and logger,
 * which the tests compare after pending events have been handled. Hand-written peers speak the
 * handshake themselves: the server says hello first, the peer answers with a proof over both
 * nonces, and a welcome or a denial follows. Tests of delays replace the server's clock and timers
 * before it listens, so that no real waiting decides them.
 */
#include "platform/link/LinkClient.h"
#include "platform/link/LinkProtocol.h"
#include "platform/link/LinkServer.h"
#include "platform/link/LinkSettings.h"
#include "platform/sys/IniFile.h"
#include "support/OffMain.h"

#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocalSocket>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <future>

using namespace zlink;

namespace {

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_.setDenyDelayMs(100);
        server_.setLogger([this](const QString& s) { logged_ << s; });
        // These lambdas have no receiver object, so they run directly wherever the server emits.
        // The lists need no lock because the server belongs to the test's thread.
        QObject::connect(&server_, &LinkServer::actionReceived, [this](const QString& a) { actions_ << a; });
        QObject::connect(&server_, &LinkServer::stringReceived,
                         [this](const QString& h, const QString& v) { strings_ << h + QLatin1Char('/') + v; });
        QObject::connect(&server_, &LinkServer::peerDenied, [this] { ++denied_; });
        LinkConfig config;
        // Port 0 lets the system pick a free port, so parallel test runs don't collide. The chosen
        // number is known only after listen().
        config.port = 0;
        config.password = QStringLiteral("секрет-1");
        ASSERT_TRUE(server_.listen(config)) << server_.errorString().toStdString();
    }

    // Call it while the server is listening, since the port is read from it at that moment. All
    // other settings keep their defaults.
    LinkConfig clientConfig(const QString& password) const
    {
        LinkConfig c;
        c.port = server_.port();
        c.password = password;
        return c;
    }

    // Lets queued signals of the server arrive.
    static void settle() { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); }

    LinkServer server_;
    QStringList actions_;
    QStringList strings_;
    QStringList logged_;
    int denied_ = 0;
};

TEST_F(LinkTest, RightPasswordDeliversEachActionOnce)
{
    LinkClient client(clientConfig(QStringLiteral("секрет-1")));
    EXPECT_TRUE(offMain([&] { return client.sendAction(QStringLiteral("restart")); }));
    EXPECT_TRUE(client.isConnected());
    // The list comes from the other end, so it can be compared only after a first successful call
    // has made the link.
    EXPECT_EQ(client.remoteActions(), (QStringList{"restart", "restartAutoplay"}));
    EXPECT_TRUE(offMain([&] { return client.sendAction(QStringLiteral("restartAutoplay")); }));
    // This name is not among the remote actions, so the call must report failure, and the exact
    // list below shows that nothing reached the server either.
    EXPECT_FALSE(offMain([&] { return client.sendAction(QStringLiteral("format-disk")); }));
    EXPECT_TRUE(offMain([&] {
        return client.sendString(QStringLiteral("Проверка связи от Зорвейн"), QStringLiteral("Проверка связи от Зорвейн! 12:00:00"));
    }));
    settle();
    // Comparing the whole list checks order and count together: a repeated delivery would add a
    // third entry and fail.
    EXPECT_EQ(actions_, (QStringList{"restart", "restartAutoplay"}));
    EXPECT_EQ(strings_, QStringList{"Проверка связи от Зорвейн/Проверка связи от Зорвейн! 12:00:00"});
    EXPECT_EQ(server_.connectedPeers().size(), 1);
}

TEST_F(LinkTest, WrongPasswordIsRefusedAndNeverLogged)
{
    LinkClient client(clientConfig(QStringLiteral("qxv")));
    EXPECT_FALSE(offMain([&] { return client.sendAction(QStringLiteral("restart"), 3000); }));
    EXPECT_FALSE(client.isConnected());
    EXPECT_TRUE(client.lastError().contains(QStringLiteral("отказал")));
    settle();
    EXPECT_TRUE(actions_.isEmpty());
    EXPECT_EQ(denied_, 1);
    EXPECT_TRUE(server_.connectedPeers().isEmpty());
    // Both the wrong guess and the start of the right password are searched for, so even a line
    // that quoted only part of the real one would fail.
    for (const QString& line : logged_) {
        EXPECT_FALSE(line.contains(QStringLiteral("qxv")));
        EXPECT_FALSE(line.contains(QStringLiteral("секрет")));
    }
}

TEST_F(LinkTest, ClientReconnectsAfterTheServerDroppedIt)
{
    LinkClient client(clientConfig(QStringLiteral("секрет-1")));
    ASSERT_TRUE(offMain([&] { return client.connectToWatchdog(); }));
    // The number is saved before close() because the client holds on to it in its config.
    // Listening on port 0 again could move the server where the client would not look.
    const quint16 port = server_.port();
    server_.close();
    LinkConfig config;
    config.port = port;
    config.password = QStringLiteral("секрет-1");
    ASSERT_TRUE(server_.listen(config));
    // The old connection is gone; the first call may fail on it, a later one links again.
    bool delivered = false;
    // The loop ends at the first success, so exactly one action is expected below. A call that
    // reported failure but still delivered would show up there as a second entry.
    for (int i = 0; i < 3 && !delivered; ++i)
        delivered = offMain([&] { return client.sendAction(QStringLiteral("restart")); });
    EXPECT_TRUE(delivered);
    settle();
    EXPECT_EQ(actions_, QStringList{"restart"});
}

TEST_F(LinkTest, NoServerMeansNotDelivered)
{
    // Taken while the server still listens. The config built after close() gets this number
    // explicitly, so the client really tries a port where nobody answers.
    const quint16 port = server_.port();
    server_.close();
    LinkConfig c = clientConfig(QStringLiteral("секрет-1"));
    c.port = port;
    LinkClient client(c);
    EXPECT_FALSE(offMain([&] { return client.sendAction(QStringLiteral("restart"), 500); }));
}

// A peer written by hand, to send what a well-behaved client never would.
class RawPeer {
public:
    // Every wait here blocks its thread, so a peer is created and used inside offMain. On the
    // server's own thread the two would wait for each other.
    explicit RawPeer(quint16 port)
    {
        socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
        socket_.waitForConnected(2000);
    }
    // The reader is kept between calls because one network read may bring more than one frame.
    // Bytes beyond the returned frame stay in it for the next call.
    bool read(QJsonObject* out, int ms = 3000) { return readFrame(socket_, reader_, out, QDeadlineTimer(ms)); }
    void write(const QByteArray& bytes)
    {
        socket_.write(bytes);
        socket_.waitForBytesWritten(2000);
    }
    // Handshake with the given password; returns the session key (empty when refused).
    QByteArray handshake(const QString& password, const QString& group = QString::fromLatin1(kGroup))
    {
        // The server speaks first, and its id and nonce go into the proof. Without its hello there
        // is nothing to compute, so the result is the empty key.
        QJsonObject hello;
        if (!read(&hello))
            return {};
        HandshakeNonces h;
        h.serverId = hello.value("id").toString();
        h.serverNonce = hello.value("nonce").toString();
        h.clientId = QStringLiteral("raw");
        h.clientNonce = QString::fromLatin1(randomHex(32));
        // The nonce and id sent here must be the same ones the proof was computed from, because
        // the server can check the proof only with what it receives.
        write(encodeFrame(QJsonObject{{"t", "hello"},
                                      {"group", group},
                                      {"id", h.clientId},
                                      {"nonce", h.clientNonce},
                                      {"proof", QString::fromLatin1(clientProof(password, h))}}));
        // A denial, a closed socket and a timeout all give the same empty key. Callers that must
        // tell them apart have to read the frames themselves.
        QJsonObject welcome;
        if (!read(&welcome) || welcome.value("t").toString() != QLatin1String("welcome"))
            return {};
        // The key never travels: each end derives it from the password and the nonces just
        // exchanged. The proof inside the welcome is not checked by this peer.
        return sessionKey(password, h);
    }
    // Frames still on their way, such as a denial, are read and dropped first. The state is looked
    // at before waiting, because waitForDisconnected() returns false on a socket that is already
    // unconnected.
    bool closedByPeer()
    {
        QJsonObject ignored;
        while (read(&ignored, 2000)) {
        }
        return socket_.state() == QAbstractSocket::UnconnectedState || socket_.waitForDisconnected(2000);
    }

    QTcpSocket socket_;
    FrameReader reader_;
};

TEST_F(LinkTest, ReplayedActionIsRefusedAndClosesTheConnection)
{
    // Read on the test's thread, so the worker lambda doesn't touch the server object.
    const quint16 port = server_.port();
    const bool closed = offMain([&] {
        RawPeer peer(port);
        const QByteArray key = peer.handshake(QStringLiteral("секрет-1"));
        if (key.isEmpty())
            return false;
        // The two letters name the directions, and the two ends pass them in opposite order. The
        // server's channel is the mirror of this one, with 's' first.
        SecureChannel channel(key, 'c', 's');
        // Sealed and encoded once, so that both writes carry identical bytes. Sealing the action
        // again would produce a fresh, valid message and test nothing.
        const QByteArray frame = encodeFrame(channel.seal(QJsonObject{{"t", "action"}, {"name", "restart"}}));
        peer.write(frame);
        QJsonObject ack;
        // Opening the ack proves that the first copy was accepted. Only then can a refusal of the
        // second be put down to the replay.
        if (!peer.read(&ack) || !channel.open(ack))
            return false;
        peer.write(frame);  // the same frame again
        return peer.closedByPeer();
    });
    EXPECT_TRUE(closed);
    settle();
    EXPECT_EQ(actions_, QStringList{"restart"});
}

TEST_F(LinkTest, TamperedOrUnauthenticatedMessagesNeverRun)
{
    const quint16 port = server_.port();
    // A well-formed action without the session's mac, then one with its body changed.
    const bool plainClosed = offMain([&] {
        RawPeer peer(port);
        if (peer.handshake(QStringLiteral("секрет-1")).isEmpty())
            return false;
        // The handshake has succeeded here, so an authenticated connection alone is not enough:
        // each later message has to be sealed as well.
        peer.write(encodeFrame(QJsonObject{{"t", "action"}, {"name", "restart"}}));
        return peer.closedByPeer();
    });
    const bool tamperedClosed = offMain([&] {
        RawPeer peer(port);
        const QByteArray key = peer.handshake(QStringLiteral("секрет-1"));
        if (key.isEmpty())
            return false;
        SecureChannel channel(key, 'c', 's');
        QJsonObject env = channel.seal(QJsonObject{{"t", "action"}, {"name", "restart"}});
        // Only the body is replaced, while the rest of the envelope stays as sealed. The new
        // action is one the server knows, so its name cannot be the reason for the refusal.
        env["body"] = QStringLiteral("{\"t\":\"action\",\"name\":\"restartAutoplay\"}");
        peer.write(encodeFrame(env));
        return peer.closedByPeer();
    });
    EXPECT_TRUE(plainClosed);
    EXPECT_TRUE(tamperedClosed);
    settle();
    EXPECT_TRUE(actions_.isEmpty());
}

TEST_F(LinkTest, WrongGroupOrOversizedFrameIsRefused)
{
    const quint16 port = server_.port();
    EXPECT_TRUE(offMain([&] {
        RawPeer peer(port);
        // The password is right and only the group differs, so the empty key shows that the group
        // is checked by itself.
        return peer.handshake(QStringLiteral("секрет-1"), QStringLiteral("Другие")).isEmpty();
    }));
    EXPECT_TRUE(offMain([&] {
        RawPeer peer(port);
        // Just the four-byte big-endian length is sent: 00 01 00 00 is 1 * 65536. No body follows,
        // so the server must refuse on the announced size instead of waiting for the bytes.
        QByteArray big(4, '\0');
        big[1] = 1;  // 65536 bytes announced
        peer.write(big);
        return peer.closedByPeer();
    }));
    settle();
    EXPECT_TRUE(actions_.isEmpty());
}

// A false watchdog that knows no password cannot fake its proof.
TEST(LinkClientAlone, RefusesAWatchdogThatCannotProveThePassword)
{
    // Runs on the test's thread, whose event loop must keep turning while the client blocks
    // elsewhere. Otherwise newConnection would not fire.
    QTcpServer fake;
    ASSERT_TRUE(fake.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&fake, &QTcpServer::newConnection, [&fake] {
        QTcpSocket* s = fake.nextPendingConnection();
        // The hello offers "restart", so the client has no reason to reject the action by name and
        // goes on to the proof.
        s->write(encodeFrame(QJsonObject{{"t", "hello"},
                                         {"group", kGroup},
                                         {"id", "fake"},
                                         {"nonce", QString::fromLatin1(randomHex(32))},
                                         {"actions", QJsonArray{"restart"}}}));
        // Whatever the client sends is answered with a welcome whose proof is made up. Naming the
        // socket as context ends this connection together with it.
        QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
            s->readAll();
            s->write(encodeFrame(QJsonObject{{"t", "welcome"}, {"proof", QString(64, QLatin1Char('0'))}}));
        });
    });
    LinkConfig c;
    c.port = fake.serverPort();
    LinkClient client(c);
    EXPECT_FALSE(offMain([&] { return client.sendAction(QStringLiteral("restart")); }));
    EXPECT_FALSE(client.isConnected());
    EXPECT_TRUE(client.lastError().contains(QStringLiteral("не доказал")));
}

TEST(LinkFrames, SplitDeliveryAndBadFrames)
{
    const QByteArray a = encodeFrame(QJsonObject{{"t", "a"}});
    // The letter takes two bytes in UTF-8, so a length counted in characters would cut this frame
    // short, and the byte-wise feeding splits the letter itself.
    const QByteArray b = encodeFrame(QJsonObject{{"t", "b"}, {"v", "ъ"}});
    FrameReader r;
    QJsonObject o;
    // Both frames are fed one byte at a time, with the last byte held back, so only the first can
    // complete inside the loop. Had it not come out there, it would be returned after the last
    // byte, and the check of "v" would fail.
    const QByteArray both = a + b;
    for (char c : both.left(both.size() - 1)) {
        r.append(QByteArray(1, c));
        if (r.next(&o) == FrameReader::Status::Frame)
            EXPECT_EQ(o.value("t").toString(), QStringLiteral("a"));
    }
    r.append(both.right(1));
    ASSERT_EQ(r.next(&o), FrameReader::Status::Frame);
    EXPECT_EQ(o.value("v").toString(), QStringLiteral("ъ"));
    EXPECT_EQ(r.next(&o), FrameReader::Status::NeedMore);

    // In order: a length of zero; 0x4001, which is 16385, with its whole body present; valid JSON
    // that is an array and not an object; and text of the right length that is not JSON.
    const QByteArray bad[] = {QByteArray::fromHex("00000000"), QByteArray::fromHex("00004001") + QByteArray(16385, ' '),
                              QByteArray::fromHex("00000002") + "[]", QByteArray::fromHex("00000003") + "{x}"};
    for (const QByteArray& frame : bad) {
        // A new reader for each case, so that an error or leftover bytes from one cannot decide
        // the next.
        FrameReader br;
        br.append(frame);
        EXPECT_EQ(br.next(&o), FrameReader::Status::Error) << frame.left(8).toHex().toStdString();
    }
}

TEST(LinkChannel, SequenceDirectionAndMac)
{
    const QByteArray key = hmacSha256("k", "session");
    SecureChannel client(key, 'c', 's');
    SecureChannel server(key, 's', 'c');
    const QJsonObject first = client.seal(QJsonObject{{"t", "action"}, {"name", "restart"}});
    const QJsonObject second = client.seal(QJsonObject{{"t", "string"}, {"value", "x"}});
    // The refused message must not move the expected number: the first one still opens right after
    // this, and then this same one opens in its turn.
    EXPECT_FALSE(server.open(second)) << "out of order";
    ASSERT_TRUE(server.open(first));
    EXPECT_FALSE(server.open(first)) << "replayed";
    ASSERT_TRUE(server.open(second));
    // A server frame reflected back to the server is refused.
    const QJsonObject ack = server.seal(QJsonObject{{"t", "ack"}});
    // A fresh channel with the server's letters has opened nothing yet, so the first ack has the
    // number it expects and only the direction can refuse it. The client opening the same ack
    // shows that it was valid.
    SecureChannel other(key, 's', 'c');
    EXPECT_FALSE(other.open(ack));
    EXPECT_TRUE(client.open(ack));
    SecureChannel wrongKey(hmacSha256("k2", "session"), 's', 'c');
    EXPECT_FALSE(wrongKey.open(client.seal(QJsonObject{{"t", "x"}})));
}

TEST(LinkConfigDefaults, LoopbackAndTheBuiltInPassword)
{
    LinkConfig c;
    EXPECT_EQ(c.bindHost, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(c.usesDefaultPassword());
    c.password = QStringLiteral("другой");
    // The answer follows the current password, not the one the object was built with.
    EXPECT_FALSE(c.usesDefaultPassword());
    EXPECT_TRUE(isNonce(QString::fromLatin1(randomHex(32))));
    // Two calls must differ, because a repeated nonce would let an old proof fit a new handshake.
    EXPECT_NE(randomHex(32), randomHex(32));
    EXPECT_FALSE(isPeerId(QStringLiteral("a|b")));
    EXPECT_FALSE(isPeerId(QString()));
}

}  // namespace

// ---- guessing, silent sockets and stations

TEST(HandshakeGate, FailuresDelayTheirOwnSourceAndTheDelayDoubles)
{
    HandshakeGate g;
    // admit() takes the source and the current time and returns the moment when the proof may be
    // judged. A result equal to the time given means no wait, and such a proof is not counted as
    // waiting.
    EXPECT_EQ(g.admit("10.0.0.9", 0), 0) << "a source without failures is judged at once";
    // One failure costs 1000 ms, counted from the failure: the proof arriving at 10 is due at
    // 1000, not 1010. The next one gets the slot after it, 2000, so opening more connections gains
    // nothing.
    g.failed("10.0.0.9", 0);
    // Parallel or new connections of that source wait their turn: the delay is reserved per source.
    EXPECT_EQ(g.admit("10.0.0.9", 10), 1000);
    EXPECT_EQ(g.admit("10.0.0.9", 10), 2000);
    EXPECT_EQ(g.waiting(), 2);
    EXPECT_EQ(g.admit("10.0.0.7", 10), 10) << "another source is not slowed";
    // One call for each proof that had to wait. The proof of the other source was admitted at once
    // and needs none.
    g.unwait("10.0.0.9");
    g.unwait("10.0.0.9");
    EXPECT_EQ(g.waiting(), 0);

    // The delay is 1000 ms doubled for each further failure: five give 16000. Six would give 32000
    // and are held at 30000, and 40 shows that the cap also holds where plain doubling would leave
    // the 32-bit range.
    const std::pair<int, qint64> penalties[] = {{0, 0}, {1, 1000}, {2, 2000}, {3, 4000}, {5, 16000}, {6, 30000}, {40, 30000}};
    for (const auto& [n, ms] : penalties)
        EXPECT_EQ(g.penaltyMs(n), ms) << n << " failures";

    // A right proof clears the source; so do ten minutes without a failure.
    g.succeeded("10.0.0.9");
    EXPECT_EQ(g.admit("10.0.0.9", 3000), 3000);
    g.failed("10.0.0.9", 3000);
    // Ten minutes are 600000 ms, so a failure at 3000 still counts at 602999 and is forgotten at
    // 603000, where the proof is admitted without delay.
    EXPECT_EQ(g.failures("10.0.0.9", 3000 + 10 * 60 * 1000 - 1), 1);
    EXPECT_EQ(g.admit("10.0.0.9", 3000 + 10 * 60 * 1000), 3000 + 10 * 60 * 1000);
}

TEST(HandshakeGate, GlobalCapAndWaitingLimits)
{
    HandshakeGate::Limits limits;
    limits.maxWaitingPerSource = 2;
    HandshakeGate g(limits);
    qint64 retry = 0;
    // Four attempts pass within one second, whatever their source. They fall at 100 to 103, so the
    // fifth, at 500, must wait until the oldest is a second old: 100 + 1000 = 1100.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(g.takeAttempt(100 + i, &retry));
    EXPECT_FALSE(g.takeAttempt(500, &retry));
    EXPECT_EQ(retry, 1100);
    EXPECT_TRUE(g.takeAttempt(1100, &retry));

    // The source needs a failure first, because without one its proofs would not wait and the
    // limit of two could not be reached. Each unwait() frees one place.
    g.failed("a", 0);
    EXPECT_GT(g.admit("a", 0), 0);
    EXPECT_GT(g.admit("a", 0), 0);
    EXPECT_EQ(g.admit("a", 0), -1) << "too many proofs of one source wait";
    g.unwait("a");
    EXPECT_GT(g.admit("a", 0), 0);
}

// A guesser with as many connections as it likes, over a simulated minute: each connection
// sends its guess at once and the gate decides when it is judged.
TEST(HandshakeGate, AGuesserGetsFewGuessesAMinute)
{
    HandshakeGate g;
    std::vector<qint64> due;  // judge moments of the guesses waiting
    int judged = 0;
    for (qint64 t = 0; t < 60000; t += 5) {
        for (int c = 0; c < 4; ++c) {  // four new connections every 5 ms
            // A negative result means too many proofs of this source already wait. That guess is
            // lost, as it would be with its connection closed.
            const qint64 at = g.admit("127.0.0.1", t);
            if (at >= 0)
                due.push_back(at);
        }
        for (auto it = due.begin(); it != due.end();) {
            qint64 retry = 0;
            // A guess that is due but meets the global cap stays in the list and is tried again on
            // a later step.
            if (*it > t || !g.takeAttempt(t, &retry)) {
                ++it;
                continue;
            }
            // The guesses admitted at moment 0 came before any failure and were not counted as
            // waiting, so giving a place back for them would upset the count. Later ones all had
            // to wait.
            if (*it > 0)
                g.unwait("127.0.0.1");
            g.failed("127.0.0.1", t);
            ++judged;
            it = due.erase(it);
        }
    }
    // The loop offers 12000 * 4 = 48000 guesses, so the bound shows that the number of connections
    // does not buy more tries.
    EXPECT_LE(judged, 20) << "guesses judged in a minute";
}

// A peer on the test's own thread that never blocks, for a server whose time the test drives.
class LoopPeer {
public:
    // Returns before the connection stands. The rest happens in the event loop while a test waits,
    // so the peer can share a thread with the server.
    explicit LoopPeer(quint16 port) { socket_.connectToHost(QStringLiteral("127.0.0.1"), port); }
    bool next(QJsonObject* out)
    {
        return waitUntil([&] {
            // The reader is asked even when no new bytes came, because an earlier read may have
            // left a complete frame in it.
            reader_.append(socket_.readAll());
            return reader_.next(out) == FrameReader::Status::Frame;
        });
    }
    // Reads the hello and answers it with a proof of password.
    bool prove(const QString& password, const QString& station = {})
    {
        QJsonObject hello;
        if (!next(&hello))
            return false;
        HandshakeNonces h;
        h.serverId = hello.value("id").toString();
        h.serverNonce = hello.value("nonce").toString();
        h.clientId = QStringLiteral("loop");
        h.clientNonce = QString::fromLatin1(randomHex(32));
        socket_.write(encodeFrame(QJsonObject{{"t", "hello"},
                                              {"group", kGroup},
                                              {"id", h.clientId},
                                              {"nonce", h.clientNonce},
                                              {"station", station},
                                              {"proof", QString::fromLatin1(clientProof(password, h))}}));
        // True means only that a hello came and the answer was handed to the socket. Whether the
        // proof was accepted is learned from the next frame or from the server's state.
        return true;
    }
    QTcpSocket socket_;
    FrameReader reader_;
};

// The server's clock and delayed steps, moved by the test.
struct ManualTime {
    struct Step {
        qint64 at;
        int order;
        // Becomes null when the object is destroyed, so a step left over from a closed connection
        // is skipped, as a timer bound to that object would be.
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    qint64 now = 0;
    int order = 0;
    std::vector<Step> steps;

    // Call it before the server listens, so that no step is put on a real timer. The server keeps
    // lambdas that point here, so this object must outlive it.
    void attach(LinkServer& server)
    {
        server.setTimeSource([this] { return now; }, [this](QObject* c, int ms, std::function<void()> fn) {
            steps.push_back({now + ms, order++, c, std::move(fn)});
        });
    }
    void advance(qint64 ms)
    {
        const qint64 until = now + ms;
        // The earliest step is looked up anew on each pass, because a step may schedule others
        // that also fall due within this advance. Steps of the same moment run in the order they
        // were added.
        for (;;) {
            auto next = std::min_element(steps.begin(), steps.end(), [](const Step& a, const Step& b) {
                return a.at != b.at ? a.at < b.at : a.order < b.order;
            });
            if (next == steps.end() || next->at > until)
                break;
            // The clock stops at the step's own moment, so the step sees the time it was due and
            // new delays count from there, not from the end of the advance.
            now = next->at;
            // Moved out and erased before it runs: the function may add steps, which can
            // reallocate the vector and leave the iterator dangling.
            Step s = std::move(*next);
            steps.erase(next);
            if (s.context)
                s.fn();
        }
        now = until;
    }
};

class GuardedLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        time_.attach(server_);
        server_.setLogger([this](const QString& s) { logged_ << s; });
        QObject::connect(&server_, &LinkServer::peerDenied, [this] { ++denied_; });
        LinkConfig config;
        config.port = 0;
        config.password = QStringLiteral("секрет-1");
        ASSERT_TRUE(server_.listen(config)) << server_.errorString().toStdString();
    }
    int linesContaining(const QString& part) const
    {
        return int(std::count_if(logged_.begin(), logged_.end(), [&](const QString& l) { return l.contains(part); }));
    }

    // Declared before the server so that it is destroyed after it, since the server holds lambdas
    // that use this clock.
    ManualTime time_;
    LinkServer server_;
    QStringList logged_;
    int denied_ = 0;
};

TEST_F(GuardedLinkTest, AWrongGuessDelaysTheNextProofOfItsSourceEvenOnANewConnection)
{
    LoopPeer guesser(server_.port());
    ASSERT_TRUE(guesser.prove(QStringLiteral("qxv")));
    ASSERT_TRUE(waitUntil([&] { return denied_ == 1; }));

    // The right password on a fresh connection from the same address waits out the delay.
    LoopPeer peer(server_.port());
    ASSERT_TRUE(peer.prove(QStringLiteral("секрет-1")));
    ASSERT_TRUE(waitUntil([&] { return server_.waitingProofs() == 1; }));
    // The failure happened at 0, so the proof is due at 1000. At 999 nobody is connected yet, and
    // one more millisecond lets it through.
    time_.advance(999);
    EXPECT_TRUE(server_.connectedPeers().isEmpty());
    time_.advance(1);
    EXPECT_EQ(server_.connectedPeers(), QStringList{"loop"});
    QJsonObject welcome;
    ASSERT_TRUE(peer.next(&welcome));
    EXPECT_EQ(welcome.value("t").toString(), QStringLiteral("welcome"));
    EXPECT_EQ(server_.waitingProofs(), 0);
}

TEST_F(GuardedLinkTest, SilentSocketsAreDroppedAndCannotKeepARealPeerOut)
{
    server_.setMaxPending(8);
    std::vector<std::unique_ptr<LoopPeer>> silent;
    for (int i = 0; i < 20; ++i) {
        silent.push_back(std::make_unique<LoopPeer>(server_.port()));
        QJsonObject hello;
        // Waiting for each hello makes sure the server has taken this socket before the next one
        // comes. Otherwise the twenty might not press on the limit of eight.
        ASSERT_TRUE(silent.back()->next(&hello));
    }
    EXPECT_LE(server_.pendingHandshakes(), 8);

    LoopPeer peer(server_.port());
    ASSERT_TRUE(peer.prove(QStringLiteral("секрет-1")));
    ASSERT_TRUE(waitUntil([&] { return server_.connectedPeers().size() == 1; }));

    // Two seconds without a handshake close them all, with one log line for the lot.
    time_.advance(2000);
    EXPECT_TRUE(waitUntil([&] { return server_.pendingHandshakes() == 0; }));
    // The server closes its end at once, but the client's socket notices only when events are
    // handled, hence the wait for each.
    for (auto& s : silent)
        EXPECT_TRUE(waitUntil([&] { return s->socket_.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(server_.connectedPeers().size(), 1) << "the peer that proved itself stays";
    EXPECT_EQ(linesContaining(QStringLiteral("уступило место")), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("нет рукопожатия")), 1);
    // Once its minute is over, each kind is summed up in one line.
    time_.advance(61000);
    EXPECT_EQ(linesContaining(QStringLiteral("уступило место новому: ещё ")), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("соединение закрыто: ещё ")), 1);
    // Two first lines and two summaries make four, which leaves room for a single line of another
    // kind.
    EXPECT_EQ(logged_.size(), 5) << logged_.join('\n').toStdString();
}

TEST_F(GuardedLinkTest, ManyWrongGuessesMakeOneLogLineAMinute)
{
    // Six guesses, each judged as soon as its delay allows: all within the first minute.
    for (int i = 0; i < 6; ++i) {
        // Each guess has its own connection and its own password, so the growing delay can come
        // only from the shared address.
        LoopPeer guesser(server_.port());
        ASSERT_TRUE(guesser.prove(QStringLiteral("не тот %1").arg(i)));
        ASSERT_TRUE(waitUntil([&] { return denied_ == i + 1 || server_.waitingProofs() == 1; }));
        // The first guess is judged at 0. The following delays of 1, 2, 4, 8 and 16 seconds put
        // the last one at 31000, well inside the minute, and steps of 500 meet each of these
        // moments.
        while (denied_ < i + 1) {
            time_.advance(500);
            QCoreApplication::processEvents();
        }
    }
    EXPECT_LT(time_.now, 60000);
    EXPECT_EQ(linesContaining(QStringLiteral("неверный пароль")), 1);
    // Of six denials the first was written out at once. The other five are held back and appear as
    // one summary once the minute is over.
    time_.advance(60000);
    EXPECT_EQ(linesContaining(QStringLiteral("неверный пароль связи или группа: ещё 5 за минуту")), 1)
        << logged_.join('\n').toStdString();
}

// Two stations on one computer: each end says which station it serves and refuses the other.
TEST(LinkStations, AProgramAndAWatchdogOfDifferentStationsRefuseEachOther)
{
    QTemporaryDir a;
    QTemporaryDir b;
    // Neither file exists yet, so both configs come from defaults and the folder. With no port
    // written, the link uses a local socket.
    zsys::IniFile iniA(a.filePath(QStringLiteral("zrv_watchdog.ini")));
    zsys::IniFile iniB(b.filePath(QStringLiteral("zorvane.ini")));
    const LinkConfig watchdogA = readLinkConfig(iniA, a.path());
    const LinkConfig programB = readLinkConfig(iniB, b.path());
    EXPECT_NE(watchdogA.localSocket, programB.localSocket) << "each station has its own endpoint";
    EXPECT_TRUE(watchdogA.localSocket.startsWith(QFileInfo(a.path()).canonicalFilePath() + QStringLiteral("/")));
    EXPECT_NE(watchdogA.station, programB.station);

    LinkServer server;
    QStringList actions;
    QObject::connect(&server, &LinkServer::actionReceived, [&](const QString& name) { actions << name; });
    ASSERT_TRUE(server.listen(watchdogA)) << server.errorString().toStdString();

    // Station A's own program links over its local socket.
    LinkClient own(readLinkConfig(zsys::IniFile(a.filePath(QStringLiteral("zorvane.ini"))), a.path()));
    EXPECT_TRUE(offMain([&] { return own.sendAction(QStringLiteral("restart")); })) << own.lastError().toStdString();

    // Station B's program pointed at A's watchdog (the same port written at both, say) never
    // sends its restart there, and A's watchdog would refuse it anyway.
    LinkConfig strayB = programB;
    strayB.localSocket = watchdogA.localSocket;
    LinkClient stray(strayB);
    EXPECT_FALSE(offMain([&] { return stray.sendAction(QStringLiteral("restart")); }));
    EXPECT_TRUE(stray.lastError().contains(QStringLiteral("другой станции"))) << stray.lastError().toStdString();

    QJsonObject reply;
    // Speaks to the watchdog without LinkClient, which would give up by itself before the server
    // had a chance to refuse. True means just that a reply came; its content is checked
    // afterwards.
    const bool refused = offMain([&] {
        QLocalSocket s;
        s.connectToServer(watchdogA.localSocket);
        FrameReader r;
        QJsonObject hello;
        if (!s.waitForConnected(2000) || !readFrame(s, r, &hello, QDeadlineTimer(3000)))
            return false;
        // The fields are filled by position: server nonce, client nonce, server id, client id. All
        // are strings, so a swapped pair would compile and merely spoil the proof.
        HandshakeNonces h{hello.value("nonce").toString(), QString::fromLatin1(randomHex(32)), hello.value("id").toString(), "b"};
        s.write(encodeFrame(QJsonObject{{"t", "hello"},
                                        {"group", kGroup},
                                        {"id", h.clientId},
                                        {"nonce", h.clientNonce},
                                        {"station", programB.station},
                                        {"proof", QString::fromLatin1(clientProof(programB.password, h))}}));
        return readFrame(s, r, &reply, QDeadlineTimer(3000));
    });
    ASSERT_TRUE(refused);
    EXPECT_EQ(reply.value("t").toString(), QStringLiteral("denied"));
    EXPECT_EQ(reply.value("reason").toString(), QStringLiteral("station"));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // The single entry is the restart sent by station A's own program. The stray client and the
    // raw peer added nothing.
    EXPECT_EQ(actions, QStringList{"restart"});

    // An explicitly written port still puts the link on TCP.
    iniB.writeInteger(QStringLiteral("main"), QStringLiteral("linkPort"), 47999);
    const LinkConfig tcp = readLinkConfig(iniB, b.path());
    EXPECT_TRUE(tcp.localSocket.isEmpty());
    EXPECT_EQ(tcp.port, 47999);
}
