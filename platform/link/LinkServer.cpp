#include "platform/link/LinkServer.h"

#include <QJsonArray>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace zlink {

namespace {
constexpr int kMaxPending = 8;  // connections still in the handshake
}

// One peer: handshake, then authenticated requests.
class ServerConnection : public QObject {
public:
    ServerConnection(LinkServer* server, QTcpSocket* socket) : QObject(server), server_(server), socket_(socket)
    {
        socket_->setParent(this);
        server->connections_.append(this);
        h_.serverId = server->serverId_;
        h_.serverNonce = QString::fromLatin1(randomHex(32));
        connect(socket_, &QTcpSocket::readyRead, this, &ServerConnection::onReadyRead);
        connect(socket_, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        QTimer::singleShot(server->handshakeTimeoutMs_, this, [this] {
            if (state_ == State::Hello)
                drop(QStringLiteral("no handshake in time"));
        });
        send(QJsonObject{{"t", "hello"},
                         {"group", kGroup},
                         {"id", h_.serverId},
                         {"nonce", h_.serverNonce},
                         {"actions", QJsonArray::fromStringList(server->actions_)}});
    }

    ~ServerConnection() override { server_->connections_.removeAll(this); }

    bool ready() const { return state_ == State::Ready; }
    bool pending() const { return state_ == State::Hello; }
    QString peerId() const { return h_.clientId; }

private:
    enum class State { Hello, Denied, Ready, Closed };

    void send(const QJsonObject& o) { socket_->write(encodeFrame(o)); }

    void drop(const QString& why)
    {
        if (state_ == State::Closed)
            return;
        server_->log(QStringLiteral("связь: соединение с %1 закрыто: %2").arg(socket_->peerAddress().toString(), why));
        state_ = State::Closed;
        socket_->abort();
        deleteLater();
    }

    void onReadyRead()
    {
        if (state_ == State::Denied || state_ == State::Closed) {
            socket_->readAll();
            return;
        }
        reader_.append(socket_->readAll());
        QJsonObject frame;
        for (;;) {
            const FrameReader::Status s = reader_.next(&frame);
            if (s == FrameReader::Status::NeedMore)
                return;
            if (s == FrameReader::Status::Error)
                return drop(QStringLiteral("неверный кадр"));
            if (state_ == State::Hello)
                onHello(frame);
            else if (state_ == State::Ready)
                onRequest(frame);
            if (state_ != State::Hello && state_ != State::Ready)
                return;
        }
    }

    void onHello(const QJsonObject& m)
    {
        h_.clientId = m.value("id").toString();
        h_.clientNonce = m.value("nonce").toString();
        const QString proof = m.value("proof").toString();
        const bool wellFormed = m.value("t").toString() == QLatin1String("hello")
            && m.value("group").toString() == QLatin1String(kGroup) && isPeerId(h_.clientId)
            && isNonce(h_.clientNonce) && isProof(proof);
        const QString& password = server_->config_.password;
        if (!wellFormed || !constantTimeEquals(proof.toLatin1(), clientProof(password, h_)))
            return deny();
        send(QJsonObject{{"t", "welcome"}, {"proof", QString::fromLatin1(serverProof(password, h_))}});
        channel_ = std::make_unique<SecureChannel>(sessionKey(password, h_), 's', 'c');
        state_ = State::Ready;
        server_->log(QStringLiteral("связь: подключился %1 (%2)").arg(h_.clientId, socket_->peerAddress().toString()));
        emit server_->peerConnected(h_.clientId, socket_->peerAddress());
    }

    void deny()
    {
        state_ = State::Denied;
        const QHostAddress address = socket_->peerAddress();
        // The peer's address only: its proof must never reach the log.
        server_->log(QStringLiteral("связь: отказано %1, неверный пароль связи или группа").arg(address.toString()));
        emit server_->peerDenied(address);
        QTimer::singleShot(server_->denyDelayMs_, this, [this] {
            if (state_ != State::Denied)
                return;
            send(QJsonObject{{"t", "denied"}});
            state_ = State::Closed;
            socket_->disconnectFromHost();
            if (socket_->state() == QAbstractSocket::UnconnectedState)
                deleteLater();
        });
    }

    void onRequest(const QJsonObject& envelope)
    {
        const std::optional<QJsonObject> m = channel_->open(envelope);
        if (!m)
            return drop(QStringLiteral("неверная подпись или номер сообщения"));
        const QString type = m->value("t").toString();
        QPointer<LinkServer> server = server_;
        const QString peer = h_.clientId;
        if (type == QLatin1String("action")) {
            const QString name = m->value("name").toString();
            const bool known = server_->actions_.contains(name);
            send(channel_->seal(QJsonObject{{"t", "ack"}, {"ok", known}}));
            if (known)
                emit server->actionReceived(name, peer);
        } else if (type == QLatin1String("string")) {
            send(channel_->seal(QJsonObject{{"t", "ack"}, {"ok", true}}));
            emit server->stringReceived(m->value("hint").toString(), m->value("value").toString(), peer);
        } else {
            send(channel_->seal(QJsonObject{{"t", "ack"}, {"ok", false}}));
        }
    }

    LinkServer* server_;
    QTcpSocket* socket_;
    FrameReader reader_;
    HandshakeNonces h_;
    std::unique_ptr<SecureChannel> channel_;
    State state_ = State::Hello;
};

LinkServer::LinkServer(QObject* parent) : QObject(parent), serverId_(QStringLiteral("ZrvWatchdog-") + QString::fromLatin1(randomHex(8)))
{
}

LinkServer::~LinkServer() { close(); }

void LinkServer::log(const QString& text) const
{
    if (log_)
        log_(text);
}

bool LinkServer::listen(const LinkConfig& config)
{
    close();
    config_ = config;
    QHostAddress address;
    if (!address.setAddress(config.bindHost)) {
        error_ = QStringLiteral("bad link address ") + config.bindHost;
        return false;
    }
    server_ = new QTcpServer(this);
    if (!server_->listen(address, config.port)) {
        error_ = server_->errorString();
        delete server_;
        server_ = nullptr;
        return false;
    }
    connect(server_, &QTcpServer::newConnection, this, &LinkServer::onNewConnection);
    error_.clear();
    return true;
}

void LinkServer::close()
{
    while (!connections_.isEmpty())
        delete connections_.first();
    delete server_;
    server_ = nullptr;
}

bool LinkServer::isListening() const { return server_ && server_->isListening(); }

quint16 LinkServer::port() const { return server_ ? server_->serverPort() : 0; }

QStringList LinkServer::connectedPeers() const
{
    QStringList ids;
    for (const ServerConnection* c : connections_)
        if (c->ready())
            ids << c->peerId();
    return ids;
}

void LinkServer::onNewConnection()
{
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        int pending = 0;
        for (const ServerConnection* c : connections_)
            pending += c->pending() ? 1 : 0;
        if (pending >= kMaxPending) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        new ServerConnection(this, socket);
    }
}

}  // namespace zlink
