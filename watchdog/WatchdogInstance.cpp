#include "watchdog/WatchdogInstance.h"

#include "platform/probe/RuntimeSocket.h"

#include <QLocalSocket>

namespace zwd {

WatchdogInstance::WatchdogInstance(QObject* parent)
    : QObject(parent), socketPath_(zprobe::runtimeSocketPath(QStringLiteral("watchdog")))
{
}

WatchdogInstance::~WatchdogInstance()
{
    server_.close();
    if (lock_)
        lock_->unlock();
}

bool WatchdogInstance::obtain()
{
    if (socketPath_.isEmpty())
        return true;  // no private folder: better two watchdogs than none
    QString lockPath = socketPath_;
    lockPath.replace(QLatin1String(".sock"), QLatin1String(".lock"));
    lock_ = std::make_unique<QLockFile>(lockPath);
    lock_->setStaleLockTime(0);  // stale means: its process is gone
    if (!lock_->tryLock(0)) {
        lock_.reset();
        return false;
    }
    QLocalServer::removeServer(socketPath_);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (server_.listen(socketPath_)) {
        connect(&server_, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* s = server_.nextPendingConnection()) {
                connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
                s->disconnectFromServer();
                if (onActivate)
                    onActivate();
            }
        });
    }
    return true;
}

bool WatchdogInstance::activateRunningInstance()
{
    QLocalSocket s;
    s.connectToServer(socketPath_);
    if (!s.waitForConnected(1000))
        return false;
    s.waitForDisconnected(1000);
    return true;
}

}  // namespace zwd
