#include "platform/link/LinkClient.h"
#include "platform/link/LinkProtocol.h"
#include "platform/link/LinkServer.h"
#include "support/OffMain.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <future>

using namespace zlink;

namespace {

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_.setDenyDelayMs(100);
        server_.setLogger([this](const QString& s) { logged_ << s; });
        QObject::connect(&server_, &LinkServer::actionReceived, [this](const QString& a) { actions_ << a; });
        QObject::connect(&server_, &LinkServer::stringReceived,
                         [this](const QString& h, const QString& v) { strings_ << h + QLatin1Char('/') + v; });
        QObject::connect(&server_, &LinkServer::peerDenied, [this] { ++denied_; });
        LinkConfig config;
        config.port = 0;
        config.password = QStringLiteral("секрет-1");
        ASSERT_TRUE(server_.listen(config)) << server_.errorString().toStdString();
    }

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
    EXPECT_EQ(client.remoteActions(), (QStringList{"restart", "restartAutoplay"}));
    EXPECT_TRUE(offMain([&] { return client.sendAction(QStringLiteral("restartAutoplay")); }));
    EXPECT_FALSE(offMain([&] { return client.sendAction(QStringLiteral("format-disk")); }));
    EXPECT_TRUE(offMain([&] {
        return client.sendString(QStringLiteral("Проверка связи от Зорвейн"), QStringLiteral("Проверка связи от Зорвейн! 12:00:00"));
    }));
    settle();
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
    for (const QString& line : logged_) {
        EXPECT_FALSE(line.contains(QStringLiteral("qxv")));
        EXPECT_FALSE(line.contains(QStringLiteral("секрет")));
    }
}

TEST_F(LinkTest, ClientReconnectsAfterTheServerDroppedIt)
{
    LinkClient client(clientConfig(QStringLiteral("секрет-1")));
    ASSERT_TRUE(offMain([&] { return client.connectToWatchdog(); }));
    const quint16 port = server_.port();
    server_.close();
    LinkConfig config;
    config.port = port;
    config.password = QStringLiteral("секрет-1");
    ASSERT_TRUE(server_.listen(config));
    // The old connection is gone; the first call may fail on it, a later one links again.
    bool delivered = false;
    for (int i = 0; i < 3 && !delivered; ++i)
        delivered = offMain([&] { return client.sendAction(QStringLiteral("restart")); });
    EXPECT_TRUE(delivered);
    settle();
    EXPECT_EQ(actions_, QStringList{"restart"});
}

TEST_F(LinkTest, NoServerMeansNotDelivered)
{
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
    explicit RawPeer(quint16 port)
    {
        socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
        socket_.waitForConnected(2000);
    }
    bool read(QJsonObject* out, int ms = 3000) { return readFrame(socket_, reader_, out, QDeadlineTimer(ms)); }
    void write(const QByteArray& bytes)
    {
        socket_.write(bytes);
        socket_.waitForBytesWritten(2000);
    }
    // Handshake with the given password; returns the session key (empty when refused).
    QByteArray handshake(const QString& password, const QString& group = QString::fromLatin1(kGroup))
    {
        QJsonObject hello;
        if (!read(&hello))
            return {};
        HandshakeNonces h;
        h.serverId = hello.value("id").toString();
        h.serverNonce = hello.value("nonce").toString();
        h.clientId = QStringLiteral("raw");
        h.clientNonce = QString::fromLatin1(randomHex(32));
        write(encodeFrame(QJsonObject{{"t", "hello"},
                                      {"group", group},
                                      {"id", h.clientId},
                                      {"nonce", h.clientNonce},
                                      {"proof", QString::fromLatin1(clientProof(password, h))}}));
        QJsonObject welcome;
        if (!read(&welcome) || welcome.value("t").toString() != QLatin1String("welcome"))
            return {};
        return sessionKey(password, h);
    }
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
    const quint16 port = server_.port();
    const bool closed = offMain([&] {
        RawPeer peer(port);
        const QByteArray key = peer.handshake(QStringLiteral("секрет-1"));
        if (key.isEmpty())
            return false;
        SecureChannel channel(key, 'c', 's');
        const QByteArray frame = encodeFrame(channel.seal(QJsonObject{{"t", "action"}, {"name", "restart"}}));
        peer.write(frame);
        QJsonObject ack;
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
        return peer.handshake(QStringLiteral("секрет-1"), QStringLiteral("Другие")).isEmpty();
    }));
    EXPECT_TRUE(offMain([&] {
        RawPeer peer(port);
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
    QTcpServer fake;
    ASSERT_TRUE(fake.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&fake, &QTcpServer::newConnection, [&fake] {
        QTcpSocket* s = fake.nextPendingConnection();
        s->write(encodeFrame(QJsonObject{{"t", "hello"},
                                         {"group", kGroup},
                                         {"id", "fake"},
                                         {"nonce", QString::fromLatin1(randomHex(32))},
                                         {"actions", QJsonArray{"restart"}}}));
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
    const QByteArray b = encodeFrame(QJsonObject{{"t", "b"}, {"v", "ъ"}});
    FrameReader r;
    QJsonObject o;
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

    const QByteArray bad[] = {QByteArray::fromHex("00000000"), QByteArray::fromHex("00004001") + QByteArray(16385, ' '),
                              QByteArray::fromHex("00000002") + "[]", QByteArray::fromHex("00000003") + "{x}"};
    for (const QByteArray& frame : bad) {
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
    EXPECT_FALSE(server.open(second)) << "out of order";
    ASSERT_TRUE(server.open(first));
    EXPECT_FALSE(server.open(first)) << "replayed";
    ASSERT_TRUE(server.open(second));
    // A server frame reflected back to the server is refused.
    const QJsonObject ack = server.seal(QJsonObject{{"t", "ack"}});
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
    EXPECT_FALSE(c.usesDefaultPassword());
    EXPECT_TRUE(isNonce(QString::fromLatin1(randomHex(32))));
    EXPECT_NE(randomHex(32), randomHex(32));
    EXPECT_FALSE(isPeerId(QStringLiteral("a|b")));
    EXPECT_FALSE(isPeerId(QString()));
}

}  // namespace
