#pragma once

#include "platform/link/LinkProtocol.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

class QThread;

namespace zlink {

class ClientWorker;

// The main program's end of the link. The connection lives on a thread of its own, so a
// call reaches the watchdog while the GUI thread is in trouble. Every call may come from any
// thread and blocks its caller for at most its time-out.
class LinkClient : public QObject {
    Q_OBJECT
public:
    explicit LinkClient(const LinkConfig& config, const QString& clientId = {}, QObject* parent = nullptr);
    ~LinkClient() override;

    void setLogger(std::function<void(const QString&)> log);

    // Connects and passes the handshake unless already linked; true when linked.
    bool connectToWatchdog(int timeoutMs = 2000);
    bool isConnected() const { return connected_.load(); }
    void disconnectFromWatchdog();

    // True when the watchdog acknowledged the action (or string) within timeoutMs,
    // connecting first when needed.
    bool sendAction(const QString& name, int timeoutMs = 2000);
    bool sendString(const QString& hint, const QString& value, int timeoutMs = 2000);

    // Actions the watchdog published in its last handshake.
    QStringList remoteActions() const;
    QString lastError() const;
    // Where the watchdog is called (its local socket, or host:port).
    QString host() const { return host_; }

private:
    friend class ClientWorker;
    bool run(int timeoutMs, std::function<bool(ClientWorker*, const QDeadlineTimer&)> job);

    QThread* thread_ = nullptr;
    ClientWorker* worker_ = nullptr;
    std::atomic<bool> connected_{false};
    mutable QMutex mutex_;
    QStringList remoteActions_;
    QString lastError_;
    QString host_;
    std::function<void(const QString&)> log_;
};

}  // namespace zlink
