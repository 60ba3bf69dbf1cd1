#pragma once

#include "platform/link/HandshakeGate.h"
#include "platform/link/LinkProtocol.h"
#include "platform/sys/LogThrottle.h"

#include <QObject>
#include <QStringList>
#include <functional>

class QLocalServer;
class QTcpServer;

namespace zlink {

class ServerConnection;

// The watchdog's end of the link, on a local socket of the station or on TCP. A peer must
// prove it knows the password before any of its messages count, and must serve the same
// station; then it may run the published actions and send strings. Wrong proofs slow their
// source down (HandshakeGate), a handshake not finished in time is dropped, and silent
// connections cannot keep a real peer out: the oldest of them gives way to a new one.
// Refusals are logged once per kind and minute with a count.
//
// Threading: lives on the thread that created it (the watchdog's main thread); its signals
// arrive there.
class LinkServer : public QObject {
    Q_OBJECT
public:
    using NowFn = std::function<qint64()>;  // milliseconds, steady
    using LaterFn = std::function<void(QObject* context, int ms, std::function<void()> fn)>;

    explicit LinkServer(QObject* parent = nullptr);
    ~LinkServer() override;

    void setActions(const QStringList& actions) { actions_ = actions; }
    QStringList actions() const { return actions_; }
    void setLogger(std::function<void(const QString&)> log) { log_ = std::move(log); }
    // Pause before a refused peer hears "denied".
    void setDenyDelayMs(int ms) { denyDelayMs_ = ms; }
    void setHandshakeTimeoutMs(int ms) { handshakeTimeoutMs_ = ms; }
    void setMaxPending(int n) { maxPending_ = n; }
    void setGateLimits(const HandshakeGate::Limits& limits) { gate_ = HandshakeGate(limits); }
    // The clock and the delayed steps; tests drive both.
    void setTimeSource(NowFn now, LaterFn later);

    bool listen(const LinkConfig& config);
    void close();
    bool isListening() const;
    quint16 port() const;
    QString errorString() const { return error_; }
    QString serverId() const { return serverId_; }

    // Ids of the peers that passed the handshake and are still connected.
    QStringList connectedPeers() const;
    // Connections that heard the hello and have not answered yet.
    int pendingHandshakes() const;
    // Proofs held back by the gate.
    int waitingProofs() const { return gate_.waiting(); }

signals:
    void actionReceived(const QString& name, const QString& peerId);
    void stringReceived(const QString& hint, const QString& value, const QString& peerId);
    // where: the peer's address, or "local" on the local socket.
    void peerConnected(const QString& peerId, const QString& where);
    void peerDenied(const QString& where);

private:
    friend class ServerConnection;
    void log(const QString& text) const;
    // A refused or dropped request: one line per kind and minute.
    void refusal(const QString& kind, const QString& detail);
    void planRefusalSummary();
    qint64 now() const;
    void later(QObject* context, int ms, std::function<void()> fn);
    void accept(ServerConnection* c);

    QTcpServer* tcp_ = nullptr;
    QLocalServer* local_ = nullptr;
    QList<ServerConnection*> connections_;
    LinkConfig config_;
    QStringList actions_{QStringLiteral("restart"), QStringLiteral("restartAutoplay")};
    std::function<void(const QString&)> log_;
    QString serverId_;
    QString error_;
    int denyDelayMs_ = 1000;
    int handshakeTimeoutMs_ = 2000;
    int maxPending_ = 256;
    HandshakeGate gate_;
    zsys::LogThrottle throttle_;
    bool flushPlanned_ = false;
    NowFn now_;
    LaterFn later_;
};

}  // namespace zlink
