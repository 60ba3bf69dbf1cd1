/*
 * Listens on a local socket or on TCP and wraps each accepted socket in a ServerConnection, which
 * greets the peer, judges its password proof and then passes its requests on as signals of
 * LinkServer. A connection goes from Hello through Judging to Ready, or ends in Denied or Closed,
 * and this state decides what incoming bytes mean. The connections share the server's gate,
 * refusal throttle, clock and timer function, so the delays of the handshake can be driven from
 * outside. Each is a child of the server and stays in connections_ until its destructor takes it
 * out.
 */
#include "platform/link/LinkServer.h"

#include <QElapsedTimer>
#include <algorithm>
#include <QFile>
#include <QJsonArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace zlink {

namespace {

// Gate source of every local-socket peer: they share one entry, so a wrong proof from one counts
// for all.
const QString kLocal = QStringLiteral("local");

// Guessers on IPv6 may hold a whole /64 of addresses: one source.
QString sourceOf(const QHostAddress& a)
{
    // Succeeds for an IPv4-mapped IPv6 address too, so a peer has the same source in its plain and
    // its mapped form.
    bool v4 = false;
    const quint32 ip4 = a.toIPv4Address(&v4);
    if (v4)
        return QHostAddress(ip4).toString();
    // Clearing bytes 8 to 15 keeps the 64-bit prefix: addresses that differ only in the lower half
    // give the same string.
    Q_IPV6ADDR bytes = a.toIPv6Address();
    for (int i = 8; i < 16; ++i)
        bytes[i] = 0;
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

}  // namespace

// One peer: hello, its proof judged when the gate allows, then authenticated requests.
class ServerConnection : public QObject {
public:
    // Takes over the socket, which as a child dies with the connection. The nonce is new for each
    // connection, so a proof made for one does not fit another.
    ServerConnection(LinkServer* server, QIODevice* io, const QString& source, const QString& where)
        : QObject(server), server_(server), io_(io), source_(source), where_(where)
    {
        io_->setParent(this);
        h_.serverId = server->serverId_;
        h_.serverNonce = QString::fromLatin1(randomHex(32));
        connect(io_, &QIODevice::readyRead, this, &ServerConnection::onReadyRead);
        if (auto* t = qobject_cast<QTcpSocket*>(io_))
            connect(t, &QTcpSocket::disconnected, this, &ServerConnection::gone);
        else if (auto* l = qobject_cast<QLocalSocket*>(io_))
            connect(l, &QLocalSocket::disconnected, this, &ServerConnection::gone);
    }

    // A peer may leave while its proof still waits, so the place it holds in the gate is given
    // back here.
    ~ServerConnection() override
    {
        if (reserved_)
            server_->gate_.unwait(source_);
        server_->connections_.removeAll(this);
    }

    void start()
    {
        // The timeout concerns only a peer without a complete hello: a proof waiting at the gate
        // may take longer. The QPointer covers a timer function that ignores its context object.
        since_ = server_->now();
        QPointer<ServerConnection> self(this);
        server_->later(this, server_->handshakeTimeoutMs_, [self] {
            if (self && self->state_ == State::Hello)
                self->drop(QStringLiteral("связь: нет рукопожатия за отведённое время, соединение закрыто"));
        });
        send(QJsonObject{{"t", "hello"},
                         {"group", kGroup},
                         {"id", h_.serverId},
                         {"nonce", h_.serverNonce},
                         {"station", server_->config_.station},
                         {"actions", QJsonArray::fromStringList(server_->actions_)}});
    }

    bool ready() const { return state_ == State::Ready; }
    bool pending() const { return state_ == State::Hello; }
    qint64 since() const { return since_; }
    QString peerId() const { return h_.clientId; }

    void drop(const QString& kind)
    {
        // Keeps a connection that is already closed from being logged as a second refusal.
        if (state_ == State::Closed)
            return;
        server_->refusal(kind, where_);
        close();
    }

private:
    enum class State { Hello, Judging, Denied, Ready, Closed };

    void send(const QJsonObject& o) { io_->write(encodeFrame(o)); }

    void close()
    {
        // Set before abort(), which can emit disconnected at once and run gone() inside this call;
        // a second deleteLater() does no harm. Deletion is deferred because callers up the stack,
        // such as onReadyRead(), still read state_.
        state_ = State::Closed;
        if (auto* t = qobject_cast<QTcpSocket*>(io_))
            t->abort();
        else if (auto* l = qobject_cast<QLocalSocket*>(io_))
            l->abort();
        deleteLater();
    }

    // Closes after what was written has gone out.
    void closeGently()
    {
        state_ = State::Closed;
        // While data is still going out the socket is not yet unconnected, and gone() deletes the
        // connection later. One that is already unconnected may send no further signal, so it is
        // deleted here.
        bool unconnected = true;
        if (auto* t = qobject_cast<QTcpSocket*>(io_)) {
            t->disconnectFromHost();
            unconnected = t->state() == QAbstractSocket::UnconnectedState;
        } else if (auto* l = qobject_cast<QLocalSocket*>(io_)) {
            l->disconnectFromServer();
            unconnected = l->state() == QLocalSocket::UnconnectedState;
        }
        if (unconnected)
            deleteLater();
    }

    void gone()
    {
        state_ = State::Closed;
        deleteLater();
    }

    void onReadyRead()
    {
        // While a proof is judged or a denial waits, input is read and thrown away, so it does not
        // pile up.
        if (state_ != State::Hello && state_ != State::Ready) {
            io_->readAll();
            return;
        }
        reader_.append(io_->readAll());
        QJsonObject frame;
        for (;;) {
            const FrameReader::Status s = reader_.next(&frame);
            if (s == FrameReader::Status::NeedMore)
                return;
            if (s == FrameReader::Status::Error)
                return drop(QStringLiteral("связь: неверный кадр, соединение закрыто"));
            if (state_ == State::Hello)
                onHello(frame);
            else if (state_ == State::Ready)
                onRequest(frame);
            // A hello accepted at once lets the frames behind it be read in the same pass; a
            // waiting, refused or closed connection stops here.
            if (state_ != State::Ready)
                return;
        }
    }

    void onHello(const QJsonObject& m)
    {
        // Leaving Hello disarms the handshake timeout and takes the connection out of
        // pendingHandshakes().
        state_ = State::Judging;
        hello_ = m;
        const qint64 now = server_->now();
        // The time at which the proof may be judged, negative when the source is turned away. With
        // now = 5000 and at = 5800 the connection holds a waiting place and is judged 800 ms
        // later; with at = 5000 it is judged at once and holds none.
        const qint64 at = server_->gate_.admit(source_, now);
        if (at < 0)
            return drop(QStringLiteral("связь: слишком много попыток входа, соединение сброшено"));
        reserved_ = at > now;
        judgeAt(at);
    }

    void judgeAt(qint64 at)
    {
        const qint64 now = server_->now();
        if (at > now) {
            QPointer<ServerConnection> self(this);
            server_->later(this, int(at - now), [self] {
                if (self && self->state_ == State::Judging)
                    self->judge();
            });
            return;
        }
        judge();
    }

    void judge()
    {
        const qint64 now = server_->now();
        qint64 retry = now;
        // The gate is asked again at the moment of judging and may name a later time. max() puts
        // the next try at least 1 ms ahead: now = 7000 and retry = 7000 give 7001, so the wait
        // goes through the timer instead of straight back here.
        if (!server_->gate_.takeAttempt(now, &retry))
            return judgeAt(std::max(retry, now + 1));
        // The wait is over; clearing reserved_ keeps the destructor from giving the place back
        // twice.
        if (reserved_) {
            server_->gate_.unwait(source_);
            reserved_ = false;
        }
        const QJsonObject& m = hello_;
        // Both client fields must be in h_ before clientProof() runs, as the proof is computed
        // from them. A malformed hello is counted and answered just like a wrong password.
        h_.clientId = m.value("id").toString();
        h_.clientNonce = m.value("nonce").toString();
        const QString proof = m.value("proof").toString();
        const bool wellFormed = m.value("t").toString() == QLatin1String("hello")
            && m.value("group").toString() == QLatin1String(kGroup) && isPeerId(h_.clientId)
            && isNonce(h_.clientNonce) && isProof(proof);
        const QString& password = server_->config_.password;
        if (!wellFormed || !constantTimeEquals(proof.toLatin1(), clientProof(password, h_))) {
            server_->gate_.failed(source_, now);
            return deny();
        }
        // Told to the gate before the station check: a peer of another station still had the right
        // password.
        server_->gate_.succeeded(source_);
        // The right password from a program of another station: it must not restart ours.
        if (m.value("station").toString() != server_->config_.station) {
            server_->refusal(QStringLiteral("связь: отказано программе другой станции"),
                             where_ + QStringLiteral(", ") + m.value("station").toString());
            // Goes out without the deny delay and names the reason, since this peer has proved the
            // password.
            send(QJsonObject{{"t", "denied"}, {"reason", "station"}, {"station", server_->config_.station}});
            return closeGently();
        }
        // The welcome is the last plain frame; its proof shows the client that the server knows
        // the password too. channel_ must exist before the state is Ready, because onRequest()
        // uses it unchecked.
        send(QJsonObject{{"t", "welcome"}, {"proof", QString::fromLatin1(serverProof(password, h_))}});
        channel_ = std::make_unique<SecureChannel>(sessionKey(password, h_), 's', 'c');
        state_ = State::Ready;
        server_->log(QStringLiteral("связь: подключился %1 (%2)").arg(h_.clientId, where_));
        emit server_->peerConnected(h_.clientId, where_);
    }

    void deny()
    {
        state_ = State::Denied;
        // The peer's address only: its proof must never reach the log.
        server_->refusal(QStringLiteral("связь: отказано, неверный пароль связи или группа"), where_);
        emit server_->peerDenied(where_);
        QPointer<ServerConnection> self(this);
        // If the peer hangs up during the pause, the state has changed or self is null, and
        // nothing is sent.
        server_->later(this, server_->denyDelayMs_, [self] {
            if (!self || self->state_ != State::Denied)
                return;
            self->send(QJsonObject{{"t", "denied"}});
            self->closeGently();
        });
    }

    void onRequest(const QJsonObject& envelope)
    {
        // open() also checks the sequence number, so each envelope must be opened once and in
        // order of arrival.
        const std::optional<QJsonObject> m = channel_->open(envelope);
        if (!m)
            return drop(QStringLiteral("связь: неверная подпись или номер сообщения, соединение закрыто"));
        const QString type = m->value("t").toString();
        QPointer<LinkServer> server = server_;
        const QString peer = h_.clientId;
        if (type == QLatin1String("action")) {
            const QString name = m->value("name").toString();
            const bool known = server_->actions_.contains(name);
            // Written before the signal, so ok says only that the name is in actions_, not that
            // the action worked. An unknown name raises no signal.
            send(channel_->seal(QJsonObject{{"t", "ack"}, {"ok", known}}));
            if (known)
                emit server->actionReceived(name, peer);
        } else if (type == QLatin1String("string")) {
            send(channel_->seal(QJsonObject{{"t", "ack"}, {"ok", true}}));
            emit server->stringReceived(m->value("hint").toString(), m->value("value").toString(), peer);
        } else {
            // An unknown type is answered with ok = false and the connection stays open, unlike a
            // bad mac or number.
            send(channel_->seal(QJsonObject{{"t", "ack"}, {"ok", false}}));
        }
    }

    LinkServer* server_;
    QIODevice* io_;
    QString source_;
    QString where_;
    FrameReader reader_;
    HandshakeNonces h_;
    QJsonObject hello_;
    std::unique_ptr<SecureChannel> channel_;
    State state_ = State::Hello;
    bool reserved_ = false;
    qint64 since_ = 0;
};

LinkServer::LinkServer(QObject* parent)
    : QObject(parent),
      serverId_(QStringLiteral("ZrvWatchdog-") + QString::fromLatin1(randomHex(8))),
      // The first refusal of a kind at once, the rest of its minute in one line; on the server's clock.
      throttle_([this](const std::string& line) { log(QString::fromStdString(line)); },
                zsys::LogThrottle::Options{std::chrono::minutes(1), 1, [this] { return now(); }})
{
    // Shared because std::function needs a copyable callable. Changes of the wall clock do not
    // move it, and the gate, since_ and the throttle all count on this scale.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    now_ = [clock] { return clock->elapsed(); };
    later_ = [](QObject* context, int ms, std::function<void()> fn) { QTimer::singleShot(ms, context, std::move(fn)); };
}

LinkServer::~LinkServer()
{
    // Must run while the members still exist: the destructors of the connections use gate_ and
    // connections_.
    close();
    // Counts still open die with the server: its logger may be gone already.
    log_ = nullptr;
}

void LinkServer::setTimeSource(NowFn now, LaterFn later)
{
    now_ = std::move(now);
    later_ = std::move(later);
}

qint64 LinkServer::now() const { return now_(); }

void LinkServer::later(QObject* context, int ms, std::function<void()> fn) { later_(context, ms, std::move(fn)); }

void LinkServer::log(const QString& text) const
{
    if (log_)
        log_(text);
}

void LinkServer::refusal(const QString& kind, const QString& detail)
{
    throttle_.note(kind.toStdString(), detail.toStdString());
    planRefusalSummary();
}

void LinkServer::planRefusalSummary()
{
    // At most one flush is planned at a time. With the next close at 60000 and now at 1500 it runs
    // after 58500 ms; a time already past gives 1 ms. Each flush plans the next until
    // nextCloseAt() is negative.
    const qint64 at = throttle_.nextCloseAt();
    if (flushPlanned_ || at < 0)
        return;
    flushPlanned_ = true;
    QPointer<LinkServer> self(this);
    later(this, int(std::max<qint64>(1, at - now())), [self] {
        if (!self)
            return;
        self->flushPlanned_ = false;
        self->throttle_.flushDue();
        self->planRefusalSummary();
    });
}

bool LinkServer::listen(const LinkConfig& config)
{
    // Present connections are dropped first, even if listening on the new address then fails.
    close();
    config_ = config;
    if (!config.localSocket.isEmpty()) {
        {
            // A socket file that still answers belongs to a live watchdog; a dead one is left over.
            QLocalSocket probe;
            // Blocks this thread for up to 200 ms. Without the probe, removeServer() below would
            // take the socket file away from a running server.
            probe.connectToServer(config.localSocket);
            if (probe.waitForConnected(200)) {
                error_ = QStringLiteral("другой сторож уже слушает ") + config.localSocket;
                return false;
            }
        }
        // A leftover socket file would make listen() fail with the address in use.
        QLocalServer::removeServer(config.localSocket);
        local_ = new QLocalServer(this);
        // Has to precede listen(), which applies the access rights as it creates the socket.
        local_->setSocketOptions(QLocalServer::UserAccessOption);
        if (!local_->listen(config.localSocket)) {
            error_ = local_->errorString();
            delete local_;
            local_ = nullptr;
            return false;
        }
        connect(local_, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* s = local_->nextPendingConnection())
                accept(new ServerConnection(this, s, kLocal, kLocal));
        });
        error_.clear();
        return true;
    }
    QHostAddress address;
    if (!address.setAddress(config.bindHost)) {
        error_ = QStringLiteral("bad link address ") + config.bindHost;
        return false;
    }
    tcp_ = new QTcpServer(this);
    if (!tcp_->listen(address, config.port)) {
        error_ = tcp_->errorString();
        delete tcp_;
        tcp_ = nullptr;
        return false;
    }
    connect(tcp_, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several connections, so the queue is emptied. The gate counts
        // by sourceOf(), while logs and signals carry the full address.
        while (QTcpSocket* s = tcp_->nextPendingConnection())
            accept(new ServerConnection(this, s, sourceOf(s->peerAddress()), s->peerAddress().toString()));
    });
    error_.clear();
    return true;
}

void LinkServer::accept(ServerConnection* c)
{
    // Full of silent connections: the one silent longest gives way.
    if (pendingHandshakes() >= maxPending_) {
        // drop() sets the oldest to Closed, so it stops counting as pending at once although it is
        // deleted later. With a limit of 256, the 257th silent connection pushes out the first.
        // Peers waiting at the gate are not candidates.
        ServerConnection* oldest = nullptr;
        for (ServerConnection* p : connections_)
            if (p->pending() && (!oldest || p->since() < oldest->since()))
                oldest = p;
        if (oldest)
            oldest->drop(QStringLiteral("связь: молчащее соединение уступило место новому"));
    }
    connections_.append(c);
    c->start();
}

void LinkServer::close()
{
    // Each destructor removes its connection from the list, so the loop takes the first until none
    // is left; an iterator would be invalidated.
    while (!connections_.isEmpty())
        delete connections_.first();
    delete tcp_;
    tcp_ = nullptr;
    if (local_) {
        // Read before the delete, as the path is needed after the server object is gone.
        const QString path = local_->fullServerName();
        delete local_;
        local_ = nullptr;
        QFile::remove(path);
    }
}

bool LinkServer::isListening() const { return (tcp_ && tcp_->isListening()) || (local_ && local_->isListening()); }

// Asks the socket itself, so a configured port 0 comes back as the port the system chose; 0 means
// the link is not on TCP.
quint16 LinkServer::port() const { return tcp_ ? tcp_->serverPort() : 0; }

QStringList LinkServer::connectedPeers() const
{
    QStringList ids;
    for (const ServerConnection* c : connections_)
        if (c->ready())
            ids << c->peerId();
    return ids;
}

int LinkServer::pendingHandshakes() const
{
    int n = 0;
    for (const ServerConnection* c : connections_)
        n += c->pending() ? 1 : 0;
    return n;
}

}  // namespace zlink
