#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

namespace zsys {
class IniFile;
}

namespace zset {

// The remote-control server as the remote access page switches it. Main thread.
class IRemoteServer {
public:
    virtual ~IRemoteServer() = default;
    virtual void stop() = 0;
    virtual bool start(int port, QString* error) = 0;
    virtual int boundPort() const = 0;  // 0 while it listens on none
    virtual bool ready() const = 0;     // the web module has finished its start
};

// One restart of the server on a new port: stop, wait, start on the new port; when that fails,
// the previous port goes back into the settings and the server starts on it. It is not owned
// by the page, so a page closed meanwhile never leaves the server stopped.
class RemotePortRestart : public QObject {
    Q_OBJECT
public:
    struct Result {
        bool ok = false;     // listening on the new port
        int port = 0;        // the port in effect afterwards (0: none)
        QString error;       // what the person is told when not ok
    };
    RemotePortRestart(std::shared_ptr<IRemoteServer> server, zsys::IniFile& ini, int newPort, int oldPort,
                      int stopWaitMs, int startWaitMs);
    void run();
    // The restart under way, if any: one at a time.
    static RemotePortRestart* running();

signals:
    void finished(const zset::RemotePortRestart::Result& result);

private:
    void startStep();
    void finish(const Result& r);
    std::shared_ptr<IRemoteServer> server_;
    zsys::IniFile& ini_;
    int newPort_, oldPort_, stopWaitMs_, startWaitMs_;
};

// The rules of the remote access page. Main thread.
class RemoteAccessLogic {
public:
    RemoteAccessLogic(zsys::IniFile& ini, std::shared_ptr<IRemoteServer> server, std::function<QString()> localIP)
        : ini_(ini), server_(std::move(server)), localIP_(std::move(localIP))
    {
    }

    struct PortInput {
        bool ok = false;
        int port = 0;
        QString error;  // the hint when refused
    };
    // Not a number → 80, below 5 → 5, above 65535 refused.
    static PortInput parsePort(const QString& text);
    int storedPort() const;
    // The port the server listens on, else the stored one.
    int portInEffect() const;
    // "http://" + local address + ":" + the port in effect; empty without an address.
    QString link() const;
    // Why the server does not answer, empty while it listens.
    QString whyOff() const;
    bool serverReady() const { return server_ && server_->ready(); }

    // Stores the port and starts the restart (connect to its finished signal); nullptr when
    // refused (nothing stored, nothing restarted) or while another restart runs.
    RemotePortRestart* save(const PortInput& input);
    int stopWaitMs = 1000;
    int startWaitMs = 2000;

private:
    zsys::IniFile& ini_;
    std::shared_ptr<IRemoteServer> server_;
    std::function<QString()> localIP_;
};

// The 1024 rule in words, for a port the server could not take.
QString portRefusedText(int port, const QString& error);

}  // namespace zset

Q_DECLARE_METATYPE(zset::RemotePortRestart::Result)
