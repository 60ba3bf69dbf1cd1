#pragma once

#include "platform/link/LinkProtocol.h"

#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <functional>

class QTcpServer;

namespace zlink {

class ServerConnection;

// The watchdog's end of the link. A peer must prove it knows the password before any of
// its messages count; then it may run the published actions and send strings.
//
// Threading: lives on the thread that created it (the watchdog's main thread); its signals
// arrive there.
class LinkServer : public QObject {
    Q_OBJECT
public:
    explicit LinkServer(QObject* parent = nullptr);
    ~LinkServer() override;

    void setActions(const QStringList& actions) { actions_ = actions; }
    QStringList actions() const { return actions_; }
    void setLogger(std::function<void(const QString&)> log) { log_ = std::move(log); }
    // Pause before a refused peer hears "denied": slows down password guessing.
    void setDenyDelayMs(int ms) { denyDelayMs_ = ms; }
    void setHandshakeTimeoutMs(int ms) { handshakeTimeoutMs_ = ms; }

    bool listen(const LinkConfig& config);
    void close();
    bool isListening() const;
    quint16 port() const;
    QString errorString() const { return error_; }
    QString serverId() const { return serverId_; }

    // Ids of the peers that passed the handshake and are still connected.
    QStringList connectedPeers() const;

signals:
    void actionReceived(const QString& name, const QString& peerId);
    void stringReceived(const QString& hint, const QString& value, const QString& peerId);
    void peerConnected(const QString& peerId, const QHostAddress& address);
    void peerDenied(const QHostAddress& address);

private:
    friend class ServerConnection;
    void log(const QString& text) const;
    void onNewConnection();

    QTcpServer* server_ = nullptr;
    QList<ServerConnection*> connections_;
    LinkConfig config_;
    QStringList actions_{QStringLiteral("restart"), QStringLiteral("restartAutoplay")};
    std::function<void(const QString&)> log_;
    QString serverId_;
    QString error_;
    int denyDelayMs_ = 1000;
    int handshakeTimeoutMs_ = 10000;
};

}  // namespace zlink
