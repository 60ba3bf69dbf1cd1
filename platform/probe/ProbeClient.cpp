/*
 * Asks another process over a local socket whether it still responds. probe connects, checks who
 * is at the other end, sends a PING with a random number and lets parseProbeReply judge the line
 * that comes back. One deadline is shared by the waits.
 */
#include "platform/probe/ProbeClient.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QRandomGenerator>

#include <sys/socket.h>
#include <unistd.h>

namespace zprobe {

// For n = 42 the line "PONG 42 1234 SGk=" gives pid 1234 and title "Hi". pid and title are written
// only on success.
bool parseProbeReply(const QByteArray& line, quint64 n, qint64* pid, QString* title)
{
    const QList<QByteArray> parts = line.trimmed().split(' ');
    if (parts.size() < 3 || parts.size() > 4 || parts[0] != "PONG")
        return false;
    bool ok = false;
    if (parts[1].toULongLong(&ok) != n || !ok)
        return false;
    const qint64 p = parts[2].toLongLong(&ok);
    if (!ok || p <= 0)
        return false;
    // An empty title leaves three parts, as its trailing space was trimmed off.
    const QByteArray encoded = parts.size() == 4 ? parts[3] : QByteArray();
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    *pid = p;
    *title = QString::fromUtf8(*decoded);
    return true;
}

ProbeAnswer probe(const QString& socketPath, int timeoutMs)
{
    ProbeAnswer answer;
    if (socketPath.isEmpty()) {
        answer.noSocket = true;
        return answer;
    }
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(int(deadline.remainingTime()))) {
        // A time-out leaves noSocket false, since something may still be listening.
        answer.noSocket = socket.error() == QLocalSocket::ServerNotFoundError
            || socket.error() == QLocalSocket::ConnectionRefusedError;
        return answer;
    }

    ucred cred {};
    socklen_t len = sizeof cred;
    // Done before anything is sent: a peer run by another user counts as no answer.
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0
        || cred.uid != ::getuid())
        return answer;

    const quint64 n = QRandomGenerator::global()->bounded(1u, 1000000000u);
    socket.write("PING " + QByteArray::number(n) + '\n');
    if (!socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
        return answer;
    while (!socket.canReadLine()) {
        // More than 8192 bytes without a line end is not taken for a reply.
        if (socket.bytesAvailable() > 8192 || deadline.hasExpired()
            || !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return answer;
    }
    qint64 pid = 0;
    QString title;
    if (!parseProbeReply(socket.readLine(), n, &pid, &title))
        return answer;
    answer.answered = true;
    // The kernel's word on who answered beats the text of the reply.
    answer.pid = cred.pid > 0 ? cred.pid : pid;
    answer.title = title;
    return answer;
}

}  // namespace zprobe
