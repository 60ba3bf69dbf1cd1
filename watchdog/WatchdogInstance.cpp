/*
 * Keeps one watchdog running by means of a lock file and listens on a local socket for later
 * starts. obtain() takes the lock first and only then replaces the socket, so a start that loses
 * never disturbs the winner's. The loser's activateRunningInstance() sends its parameters as one
 * newline-ended line, which the running side splits and passes to onActivate.
 */
#include "watchdog/WatchdogInstance.h"

#include "platform/probe/RuntimeSocket.h"

#include <QLocalSocket>

namespace zwd {

namespace {
constexpr int kMaxLine = 4096;
constexpr char16_t kSeparator = 0x1f;
}  // namespace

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
    // The lock is held, so a socket file still lying here was left by a crash; listen() would fail
    // on it.
    QLocalServer::removeServer(socketPath_);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    // A failed listen() still leaves the result true: the lock decides who runs, and only
    // activation by later starts is lost.
    if (server_.listen(socketPath_)) {
        connect(&server_, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* s = server_.nextPendingConnection()) {
                connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
                // One line: the parameters separated by unit separators.
                connect(s, &QLocalSocket::readyRead, s, [this, s] {
                    // The line may arrive in pieces; keep waiting, but not beyond kMaxLine bytes
                    // without a newline.
                    if (!s->canReadLine()) {
                        if (s->bytesAvailable() > kMaxLine)
                            s->abort();
                        return;
                    }
                    const QString line = QString::fromUtf8(s->readLine(kMaxLine + 1)).chopped(1);
                    s->disconnectFromServer();
                    if (onActivate)
                        onActivate(line.isEmpty() ? QStringList() : line.split(QChar(kSeparator)));
                });
            }
        });
    }
    return true;
}

bool WatchdogInstance::activateRunningInstance(const QStringList& params)
{
    QLocalSocket s;
    s.connectToServer(socketPath_);
    if (!s.waitForConnected(1000))
        return false;
    QString line = params.join(QChar(kSeparator));
    // A newline inside a parameter would end the line early for the reader.
    line.remove(QLatin1Char('\n'));
    s.write(line.toUtf8() + '\n');
    if (!s.waitForBytesWritten(1000))
        return false;
    // The running one hangs up once it has the line.
    s.waitForDisconnected(1000);
    return true;
}

}  // namespace zwd
