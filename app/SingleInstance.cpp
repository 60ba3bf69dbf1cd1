/*
 * Claims a name by listening on it; a process that cannot listen connects to that name instead and
 * sends RAISE. The owner answers from its event loop, so requests wait while no events run.
 */
#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QThread>
#include <unistd.h>

TSingleInstance::TSingleInstance(const QString& programFolder, QObject* parent) : QObject(parent)
{
    const QByteArray folderHash =
        QCryptographicHash::hash(programFolder.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    // The user id separates users; 16 hex digits of the hash keep the name short however long the
    // path is.
    name_ = QStringLiteral("Zorvane_Broadcasting.%1.%2").arg(::getuid()).arg(QString::fromLatin1(folderHash));
    // An abstract name leaves no socket file after a crash; the client must set the matching
    // option.
    server_.setSocketOptions(QLocalServer::AbstractNamespaceOption);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_.nextPendingConnection()) {
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                // Without onActivate the sender still gets its OK.
                if (s->readAll().startsWith("RAISE") && onActivate)
                    onActivate();
                s->write("OK\n");
                s->flush();
                s->disconnectFromServer();
            });
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        }
    });
}

// The last failed try pauses too: 11 tries at 100 ms take about 1.1 s.
bool TSingleInstance::obtain(int attempts, int pauseMs)
{
    for (int i = 0; i < attempts; ++i) {
        if (server_.listen(name_))
            return true;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < pauseMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(10);
        }
    }
    return false;
}

// True means only that the connection succeeded; the reply is awaited but not checked.
bool TSingleInstance::activateRunningInstance()
{
    QLocalSocket s;
    s.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    s.connectToServer(name_);
    if (!s.waitForConnected(1000))
        return false;
    s.write("RAISE\n");
    s.waitForBytesWritten(500);
    s.waitForReadyRead(1000);
    return true;
}

void TSingleInstance::release() { server_.close(); }
