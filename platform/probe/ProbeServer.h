#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace zprobe {

// The main program's answer to the watchdog's probe. It lives on the GUI thread and answers
// from that thread's event loop, so a hung GUI thread gives no answer: that is what the
// watchdog has to see. Request "PING <n>\n", reply "PONG <n> <pid> <base64 of title>\n".
//
// Threading: create, feed and destroy it on the thread whose liveness it reports.
class ProbeServer : public QObject {
    Q_OBJECT
public:
    explicit ProbeServer(QObject* parent = nullptr);
    ~ProbeServer() override;

    // Listens on path (probeSocketPath() when empty), user access only. False when another
    // live program already answers there or the socket cannot be made; errorString() says why.
    bool listen(const QString& path = {});
    void close();
    bool isListening() const;
    QString socketPath() const { return path_; }
    QString errorString() const { return error_; }

    QString title() const { return title_; }

public slots:
    // The main window's title, as the watchdog shall see it.
    void setTitle(const QString& title) { title_ = title; }

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket* socket);

    QLocalServer* server_ = nullptr;
    QString path_;
    QString error_;
    QString title_;
};

// Reply line for one request line (without newlines); empty when the request is malformed.
QByteArray probeReply(const QByteArray& request, qint64 pid, const QString& title);

}  // namespace zprobe
