/*
 * Keeps one authenticated connection to the watchdog and sends requests over it, one at a time.
 * The public calls pack a job and run() queues it to a worker on a private thread, which connects
 * and shakes hands when needed, sends a sealed message and waits for the acknowledgement. Socket,
 * reader and channel belong to that thread alone; the mutex guards the texts, action list and
 * logger shared with callers, and connected_ is atomic. A link failure passes through fail(),
 * which drops the connection so that the next request starts a new one.
 */
#include "platform/link/LinkClient.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QLocalSocket>
#include <QTcpSocket>
#include <QThread>
#include <future>

namespace zlink {

// Runs on the client's own thread; blocking socket calls are fine there.
class ClientWorker : public QObject {
public:
    ClientWorker(LinkClient* owner, const LinkConfig& config, const QString& id)
        : owner_(owner), config_(config), id_(id)
    {
    }

    // channel_ is set only at the end of the handshake, so a connected socket that has not
    // finished it does not count as linked.
    bool linked() const
    {
        if (!socket_ || !channel_)
            return false;
        if (auto* t = qobject_cast<QTcpSocket*>(socket_))
            return t->state() == QAbstractSocket::ConnectedState;
        return static_cast<QLocalSocket*>(socket_)->state() == QLocalSocket::ConnectedState;
    }

    // The order is connect, read their hello, send ours with the proof, check their welcome, then
    // create the channel. All waits draw on the same deadline, so a slow connect leaves less time
    // for the handshake.
    bool ensureLinked(const QDeadlineTimer& deadline)
    {
        if (linked())
            return true;
        reset();
        bool connected = false;
        if (config_.localSocket.isEmpty()) {
            // The socket is created here and not in the constructor, because it must belong to the
            // worker thread that uses it.
            auto* t = new QTcpSocket(this);
            socket_ = t;
            t->connectToHost(config_.bindHost, config_.port);
            connected = t->waitForConnected(remaining(deadline));
            connect(t, &QTcpSocket::disconnected, this, [this] { owner_->connected_ = false; });
        } else {
            auto* l = new QLocalSocket(this);
            socket_ = l;
            l->connectToServer(config_.localSocket);
            connected = l->waitForConnected(remaining(deadline));
            connect(l, &QLocalSocket::disconnected, this, [this] { owner_->connected_ = false; });
        }
        if (!connected)
            return fail(QStringLiteral("нет соединения с ") + config_.endpoint() + QStringLiteral(": ") + socket_->errorString());

        QJsonObject hello;
        if (!readFrame(&hello, deadline))
            return fail(QStringLiteral("нет приветствия"));
        // Both ends compute their proofs over these four values, so each must be used exactly as
        // sent.
        HandshakeNonces h;
        h.serverId = hello.value("id").toString();
        h.serverNonce = hello.value("nonce").toString();
        if (hello.value("t").toString() != QLatin1String("hello") || hello.value("group").toString() != QLatin1String(kGroup)
            || !isPeerId(h.serverId) || !isNonce(h.serverNonce))
            return fail(QStringLiteral("чужое приветствие"));
        // A watchdog of another station must never hear our restart.
        const QString theirStation = hello.value("station").toString();
        if (theirStation != config_.station)
            return fail(QStringLiteral("сторож другой станции (") + theirStation + QStringLiteral("), не наш: ") + config_.station);
        h.clientId = id_;
        // A fresh nonce for each connection makes a welcome recorded earlier fail the proof check
        // below, and gives the session a key of its own.
        h.clientNonce = QString::fromLatin1(randomHex(32));
        socket_->write(encodeFrame(QJsonObject{{"t", "hello"},
                                               {"group", kGroup},
                                               {"id", h.clientId},
                                               {"nonce", h.clientNonce},
                                               {"station", config_.station},
                                               {"proof", QString::fromLatin1(clientProof(config_.password, h))}}));
        QJsonObject welcome;
        if (!readFrame(&welcome, deadline))
            return fail(QStringLiteral("нет ответа на приветствие"));
        if (welcome.value("t").toString() == QLatin1String("denied"))
            return fail(welcome.value("reason").toString() == QLatin1String("station")
                            ? QStringLiteral("сторож отказал: он сторожит другую станцию (") + welcome.value("station").toString() + QLatin1Char(')')
                            : QStringLiteral("сторож отказал: неверный пароль связи"));
        // The watchdog proves the password too, so a false one is refused.
        if (welcome.value("t").toString() != QLatin1String("welcome")
            || !constantTimeEquals(welcome.value("proof").toString().toLatin1(), serverProof(config_.password, h)))
            return fail(QStringLiteral("сторож не доказал пароль связи"));
        // The directions mirror the other end's: we seal with 'c' and open with 's', so one of our
        // own envelopes sent back to us does not pass.
        channel_ = std::make_unique<SecureChannel>(sessionKey(config_.password, h), 'c', 's');
        QStringList actions;
        for (const QJsonValue& v : hello.value("actions").toArray())
            actions << v.toString();
        {
            QMutexLocker lock(&owner_->mutex_);
            owner_->remoteActions_ = actions;
        }
        owner_->connected_ = true;
        return true;
    }

    // Returns the watchdog's "ok", so false can also mean that it answered and declined; the link
    // then stays up and lastError_ is unchanged. A missing or invalid acknowledgement drops the
    // link, since a late one could otherwise be taken for the reply to the next request.
    bool request(const QJsonObject& message, const QDeadlineTimer& deadline)
    {
        if (!ensureLinked(deadline))
            return false;
        socket_->write(encodeFrame(channel_->seal(message)));
        QJsonObject envelope;
        if (!readFrame(&envelope, deadline))
            return fail(QStringLiteral("нет подтверждения"));
        const std::optional<QJsonObject> reply = channel_->open(envelope);
        if (!reply || reply->value("t").toString() != QLatin1String("ack"))
            return fail(QStringLiteral("неверное подтверждение"));
        return reply->value("ok").toBool();
    }

    // Returns to the unconnected state; harmless when there is no socket. The channel and the
    // reader go with the socket, because sequence numbers and half-received frames mean nothing on
    // a new connection.
    void reset()
    {
        owner_->connected_ = false;
        channel_.reset();
        reader_ = FrameReader();
        if (socket_) {
            // Our disconnected handler is detached first, so abort() cannot call back into this
            // object during the teardown.
            socket_->disconnect(this);
            if (auto* t = qobject_cast<QTcpSocket*>(socket_))
                t->abort();
            else if (auto* l = qobject_cast<QLocalSocket*>(socket_))
                l->abort();
            delete socket_;
            socket_ = nullptr;
        }
    }

private:
    // Never below 1 ms: Qt's wait functions take -1 as waiting without limit.
    static int remaining(const QDeadlineTimer& d) { return int(qMax<qint64>(1, d.remainingTime())); }

    // Records and logs the reason, drops the link and returns false, so callers can write "return
    // fail(...)". Text taken from socket_ must be built into the argument, as it is for the
    // connect error, because reset() deletes the socket.
    bool fail(const QString& why)
    {
        // The logger is copied and called outside the lock, so it may call lastError() without
        // deadlocking on the mutex.
        std::function<void(const QString&)> log;
        {
            QMutexLocker lock(&owner_->mutex_);
            owner_->lastError_ = why;
            log = owner_->log_;
        }
        if (log)
            log(QStringLiteral("связь со сторожем: ") + why);
        reset();
        return false;
    }

    bool readFrame(QJsonObject* out, const QDeadlineTimer& deadline)
    {
        return zlink::readFrame(*socket_, reader_, out, deadline);
    }

    LinkClient* owner_;
    LinkConfig config_;
    QString id_;
    QIODevice* socket_ = nullptr;  // a QTcpSocket or a QLocalSocket
    FrameReader reader_;
    std::unique_ptr<SecureChannel> channel_;
};

// An unusable clientId is replaced by a random one with 16 hex digits. The worker gets no parent,
// since Qt does not move an object with a parent to another thread.
LinkClient::LinkClient(const LinkConfig& config, const QString& clientId, QObject* parent) : QObject(parent)
{
    host_ = config.endpoint();
    const QString id = isPeerId(clientId) ? clientId : QStringLiteral("Zorvane-") + QString::fromLatin1(randomHex(8));
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("ZrvLinkClient"));
    worker_ = new ClientWorker(this, config, id);
    worker_->moveToThread(thread_);
    // finished is emitted on the worker's own thread, and the direct connection runs this there,
    // where the socket has to be closed. A queued call would find no event loop left to run it.
    QObject::connect(thread_, &QThread::finished, worker_, [w = worker_] {
        w->reset();
        delete w;
    }, Qt::DirectConnection);
    thread_->start();
}

// Waiting for the thread keeps this object alive until the worker's last reset(), which still
// writes connected_.
LinkClient::~LinkClient()
{
    thread_->quit();
    thread_->wait();
    delete thread_;
}

// The logger runs on the worker thread. It must not call connectToWatchdog() or a send function:
// that would wait for a job which cannot start until the logger returns.
void LinkClient::setLogger(std::function<void(const QString&)> log)
{
    QMutexLocker lock(&mutex_);
    log_ = std::move(log);
}

// The deadline starts before queueing, so time spent behind earlier jobs counts. Giving up does
// not cancel the job: it stays queued and may still run after the caller got false.
bool LinkClient::run(int timeoutMs, std::function<bool(ClientWorker*, const QDeadlineTimer&)> job)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Shared, because the worker may set the result after the caller has stopped waiting.
    auto promise = std::make_shared<std::promise<bool>>();
    std::future<bool> result = promise->get_future();
    QMetaObject::invokeMethod(worker_, [w = worker_, job = std::move(job), promise, deadline] {
        bool ok = false;
        // An exception must not escape into the event loop, and the caller needs a result in
        // either case.
        try {
            ok = job(w, deadline);
        } catch (...) {
            ok = false;
        }
        promise->set_value(ok);
    }, Qt::QueuedConnection);
    // The worker keeps the same deadline; a little slack covers the hand-over between threads.
    if (result.wait_for(std::chrono::milliseconds(timeoutMs + 250)) != std::future_status::ready)
        return false;
    return result.get();
}

bool LinkClient::connectToWatchdog(int timeoutMs)
{
    return run(timeoutMs, [](ClientWorker* w, const QDeadlineTimer& deadline) { return w->ensureLinked(deadline); });
}

// Queued behind the jobs already waiting, so those finish first. A later send connects again.
void LinkClient::disconnectFromWatchdog()
{
    run(2000, [](ClientWorker* w, const QDeadlineTimer&) {
        w->reset();
        return true;
    });
}

bool LinkClient::sendAction(const QString& name, int timeoutMs)
{
    return run(timeoutMs, [name](ClientWorker* w, const QDeadlineTimer& deadline) {
        return w->request(QJsonObject{{"t", "action"}, {"name", name}}, deadline);
    });
}

bool LinkClient::sendString(const QString& hint, const QString& value, int timeoutMs)
{
    return run(timeoutMs, [hint, value](ClientWorker* w, const QDeadlineTimer& deadline) {
        return w->request(QJsonObject{{"t", "string"}, {"hint", hint}, {"value", value}}, deadline);
    });
}

// The list outlives a disconnect; it is replaced at the next successful handshake.
QStringList LinkClient::remoteActions() const
{
    QMutexLocker lock(&mutex_);
    return remoteActions_;
}

// The latest failure, not the current state: a later success does not clear it.
QString LinkClient::lastError() const
{
    QMutexLocker lock(&mutex_);
    return lastError_;
}

}  // namespace zlink
