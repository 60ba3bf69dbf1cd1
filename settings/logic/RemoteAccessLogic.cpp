/*
 * Moves the remote-control server to another port without blocking the main thread and words the
 * outcome for the page. save stores the new port and returns a restart object without running it,
 * so the caller connects to finished and then calls run. The restart stops the server, waits on
 * timers, starts it again and, if the new port is refused, puts the old one back. It shares
 * ownership of the server, but the settings object is held by reference and must outlive it.
 */
#include "settings/logic/RemoteAccessLogic.h"

#include "platform/sys/IniFile.h"

#include <QCoreApplication>
#include <QTimer>

namespace zset {

namespace {

const QString kUi = QStringLiteral("ui");
const QString kPort = QStringLiteral("remotePort");

// Set by run and cleared by finish; being a QPointer, it also turns null if the restart is
// destroyed before it finishes.
QPointer<RemotePortRestart> g_running;

}  // namespace

QString portRefusedText(int port, const QString& error)
{
    QString s = QStringLiteral("Сервер удалённого доступа не запустился на порту ") + QString::number(port);
    if (!error.isEmpty())
        s += QStringLiteral(": ") + error;
    // A refused port 80 gets this advice, a refused 8080 does not.
    if (port > 0 && port < 1024)
        s += QStringLiteral(". Порты ниже 1024 открыты только привилегированным программам: выберите порт 1024 или выше");
    return s;
}

// ---- RemotePortRestart

RemotePortRestart::RemotePortRestart(std::shared_ptr<IRemoteServer> server, zsys::IniFile& ini, int newPort, int oldPort,
                                     int stopWaitMs, int startWaitMs)
    : QObject(QCoreApplication::instance()), server_(std::move(server)), ini_(ini), newPort_(newPort), oldPort_(oldPort),
      stopWaitMs_(stopWaitMs), startWaitMs_(startWaitMs)
{
    // Lets the result travel through queued connections as well as direct ones.
    qRegisterMetaType<Result>();
}

RemotePortRestart* RemotePortRestart::running() { return g_running.data(); }

void RemotePortRestart::run()
{
    g_running = this;
    try {
        server_->stop();
    } catch (const std::exception& e) {
        // A failed stop ends the restart at once, with no timers and no start, and reports the
        // port still bound.
        finish({false, server_->boundPort(), QString::fromUtf8(e.what())});
        return;
    }
    // The port is set after the first wait, the server starts after the second.
    QTimer::singleShot(stopWaitMs_, Qt::PreciseTimer, this, [this] {
        // Both timers have this object as context, so its destruction cancels the pending step.
        // With the waits set by default, the start comes about 3 seconds after the stop.
        QTimer::singleShot(startWaitMs_, Qt::PreciseTimer, this, [this] { startStep(); });
    });
}

void RemotePortRestart::startStep()
{
    Result r;
    try {
        QString error;
        if (server_->start(newPort_, &error)) {
            r.ok = true;
            // Read back from the server, so the result tells what it really listens on.
            r.port = server_->boundPort();
        } else {
            r.error = portRefusedText(newPort_, error);
            // Back to the port that worked: the remote control must not stay dead.
            ini_.writeInteger(kUi, kPort, oldPort_);
            QString again;
            // The same port is not tried twice. ok stays false even when the old port opens, since
            // the requested change did not happen; port then tells that the server is back.
            if (oldPort_ != newPort_ && server_->start(oldPort_, &again)) {
                r.port = server_->boundPort();
                r.error += QStringLiteral(". Оставлен порт ") + QString::number(oldPort_);
            } else {
                r.error += QStringLiteral(". Прежний порт ") + QString::number(oldPort_) + QStringLiteral(" тоже не открылся") +
                           (again.isEmpty() ? QString() : QStringLiteral(": ") + again);
            }
        }
    } catch (const std::exception& e) {
        r.error = QString::fromUtf8(e.what());
        r.port = server_->boundPort();
    }
    finish(r);
}

void RemotePortRestart::finish(const Result& r)
{
    // Over before anyone hears of it: a save made the moment the page is told must not be
    // refused as if this restart still ran until its deferred deletion.
    if (g_running == this)
        g_running = nullptr;
    emit finished(r);
    // Deletion is deferred so that slots called by the signal can still use the sender.
    deleteLater();
}

// ---- RemoteAccessLogic

RemoteAccessLogic::PortInput RemoteAccessLogic::parsePort(const QString& text)
{
    bool ok = false;
    // Parsed as 64 bits so that 3000000000 is refused as too large instead of failing the
    // conversion and turning into 80. "abc" gives 80 and "-3" gives 5.
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (!ok)
        return {true, 80, {}};
    if (v > 65535)
        return {false, 0, QStringLiteral("Неверный порт")};
    return {true, v < 5 ? 5 : int(v), {}};
}

int RemoteAccessLogic::storedPort() const { return ini_.readInteger(kUi, kPort, 80); }

int RemoteAccessLogic::portInEffect() const
{
    const int bound = server_ ? server_->boundPort() : 0;
    // While the server is down, as during a restart, the stored port stands in, so the link still
    // names a port.
    return bound > 0 ? bound : storedPort();
}

QString RemoteAccessLogic::link() const
{
    const QString ip = localIP_ ? localIP_() : QString();
    if (ip.isEmpty())
        return {};
    return QStringLiteral("http://") + ip + QLatin1Char(':') + QString::number(portInEffect());
}

QString RemoteAccessLogic::whyOff() const
{
    if (server_ && server_->boundPort() > 0)
        return {};
    const int port = storedPort();
    QString s = QStringLiteral("Сервер удалённого доступа не слушает порт ") + QString::number(port);
    if (port > 0 && port < 1024)
        s += QStringLiteral(": порты ниже 1024 открыты только привилегированным программам, выберите порт 1024 или выше");
    return s;
}

RemotePortRestart* RemoteAccessLogic::save(const PortInput& input)
{
    // Checked before anything is written, so a refused save leaves the settings untouched. A
    // restart counts as running only once its run has been called.
    if (!input.ok || !server_ || RemotePortRestart::running())
        return nullptr;
    // Must be read before the new port overwrites it: this is the port the restart falls back to.
    const int old = storedPort();
    ini_.writeInteger(kUi, kPort, input.port);
    // The object frees itself at the end of finish, so the caller must not delete it or keep a
    // plain pointer past that signal.
    auto* r = new RemotePortRestart(server_, ini_, input.port, old, stopWaitMs, startWaitMs);
    return r;
}

}  // namespace zset
