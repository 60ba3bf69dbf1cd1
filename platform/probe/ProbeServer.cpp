/*
 * Answers PING lines on a local socket, so that another process can tell whether this one still
 * responds. listen claims the path, onNewConnection admits clients, and onReadyRead takes their
 * lines and gets each answer from probeReply. The work is driven by Qt's event loop, so replies
 * stop while that loop is stuck.
 */
#include "platform/probe/ProbeServer.h"

#include "platform/probe/RuntimeSocket.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>

namespace zprobe {
namespace {
constexpr qsizetype kMaxRequest = 64;  // "PING " and a number; more is not a probe
constexpr int kMaxClients = 16;
}  // namespace

// For "PING 42", pid 1234 and title "Hi" the reply is "PONG 42 1234 SGk="; a malformed request
// gives an empty one. Base64 keeps spaces and line ends in the title from breaking up the reply.
QByteArray probeReply(const QByteArray& request, qint64 pid, const QString& title)
{
    if (!request.startsWith("PING "))
        return {};
    const QByteArray n = request.mid(5);
    // Any number of up to 19 digits fits in 64 unsigned bits.
    if (n.isEmpty() || n.size() > 19)
        return {};
    for (char c : n)
        if (c < '0' || c > '9')
            return {};
    return "PONG " + n + ' ' + QByteArray::number(pid) + ' ' + title.toUtf8().toBase64();
}

ProbeServer::ProbeServer(QObject* parent) : QObject(parent) {}

ProbeServer::~ProbeServer() { close(); }

bool ProbeServer::listen(const QString& path)
{
    close();
    path_ = path.isEmpty() ? probeSocketPath() : path;
    if (path_.isEmpty()) {
        error_ = QStringLiteral("no private runtime folder for the probe socket");
        return false;
    }
    {
        // A socket file that still answers belongs to a live program; a dead one is left over.
        QLocalSocket probe;
        probe.connectToServer(path_);
        if (probe.waitForConnected(200)) {
            error_ = QStringLiteral("another program answers at ") + path_;
            return false;
        }
    }
    // A leftover socket file would make listen fail. It is removed only after the check above got
    // no connection.
    QLocalServer::removeServer(path_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path_)) {
        error_ = server_->errorString();
        delete server_;
        server_ = nullptr;
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &ProbeServer::onNewConnection);
    error_.clear();
    return true;
}

void ProbeServer::close()
{
    if (!server_)
        return;
    server_->close();
    delete server_;
    server_ = nullptr;
}

bool ProbeServer::isListening() const { return server_ && server_->isListening(); }

void ProbeServer::onNewConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // As a child of this object the socket is counted below and is not deleted along with
        // server_. The count includes the newcomer, so the 17th is turned away.
        socket->setParent(this);
        if (findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly).size() > kMaxClients) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // Data that arrived before readyRead was connected might raise no further signal.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void ProbeServer::onReadyRead(QLocalSocket* socket)
{
    while (socket->canReadLine()) {
        QByteArray line = socket->readLine(kMaxRequest + 2).trimmed();
        const QByteArray reply = probeReply(line, QCoreApplication::applicationPid(), title_);
        if (reply.isEmpty()) {
            socket->abort();
            // Deletion is deferred because this can run inside the socket's own signal.
            socket->deleteLater();
            return;
        }
        socket->write(reply + '\n');
        socket->flush();
    }
    // What remains is an unfinished line. The longest valid request has 24 characters, so a client
    // sending this much without a line end is dropped.
    if (socket->bytesAvailable() > kMaxRequest) {
        socket->abort();
        socket->deleteLater();
    }
}

}  // namespace zprobe
