/*
 * Starts the remote-control module inside the test process and lets a test talk to it over HTTP
 * while the test's own thread acts as the main thread. SetUp installs a recording remote, calls
 * configure() for settings and files, starts the module and keeps the bound port. After that
 * send() and get() issue requests from a worker thread and pump events until the reply is there.
 * The module owns the recorder; the fixture holds only a raw pointer to it for the checks.
 */
#pragma once

#include "core/AppUnit.h"
#include "web/WebUnit.h"
#include "support/AppFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

// The window and engine side of the remote control: records what the server asks for.
// The effects list comes from App's real effects database.
class FakeWebRemote : public IWebRemote {
public:
    bool PlayButtonClick(int fromId, bool manually) override
    {
        std::lock_guard lock(m);
        playCalls.push_back({fromId, manually});
        // The call is recorded before the answer is chosen, so a refused command shows up in
        // playCalls as well.
        return !refuse;
    }
    void mytoast(const QString& text) override
    {
        std::lock_guard lock(m);
        toasts << text;
    }
    void bassPlay(int player, const QString& filename, int id) override
    {
        std::lock_guard lock(m);
        played.push_back({player, filename, id});
    }
    void bassSetVol(int player, float volume, int fadeMs) override
    {
        std::lock_guard lock(m);
        volumes.push_back({player, volume, fadeMs});
    }
    std::vector<TWebFxRow> activeFx() override { return real->activeFx(); }

    struct Play {
        int fromId;
        bool manually;
    };
    struct Played {
        int player;
        QString filename;
        int id;
    };
    struct Vol {
        int player;
        float volume;
        int fadeMs;
    };
    // Guards the recorded lists while calls come in. Tests read the lists without it, so they
    // should do so only after the request has returned.
    std::mutex m;
    bool refuse = false;
    std::vector<Play> playCalls;
    QStringList toasts;
    std::vector<Played> played;
    std::vector<Vol> volumes;
    std::unique_ptr<IWebRemote> real = createAppWebRemote();
};

// The core in a temporary program folder and the module's real server on a loopback port.
class WebFixture : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // Port 0 lets the system pick a free port; the real number is read back from boundPort()
        // below.
        App->Ini->writeInteger(QStringLiteral("ui"), QStringLiteral("remotePort"), 0);
        auto r = std::make_unique<FakeWebRemote>();
        // Taken before the move, because r is empty afterwards.
        remote = r.get();
        WebDataModule->setRemote(std::move(r));
        zhttp::Server::Options o;
        o.host = "127.0.0.1";
        WebDataModule->IdHTTPServer.setOptions(o);
        WebDataModule->startDelayMs = 0;
        WebDataModule->alarmsDelayMs = 0;
        // Comes after the defaults above and before the start, so an override can replace a
        // default and the module still sees it.
        configure();
        WebDataModule->DataModuleCreate();
        ASSERT_TRUE(waitFor([] { return WebDataModule->inited.load(); }));
        port = WebDataModule->IdHTTPServer.boundPort();
        if (expectServer)
            ASSERT_GT(port, 0);
    }
    // Before the module starts: settings, files of the program folder.
    virtual void configure() {}

    void writeFile(const QString& rel, const QByteArray& bytes)
    {
        const QString path = folder.file(rel);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // A request from another thread while this (the main) thread keeps its event loop going.
    httplib::Result send(const std::function<httplib::Result(httplib::Client&)>& call, int pumpMs = 20000)
    {
        // The worker has its own copy of call, but get() captures its arguments by reference
        // inside it. That holds because send() does not return before the worker has finished.
        auto fut = std::async(std::launch::async, [this, call] {
            httplib::Client c("127.0.0.1", port);
            // Paths go out exactly as written, so a test can send %2e or %2f itself.
            c.set_url_encode(false);
            c.set_read_timeout(20, 0);
            c.set_connection_timeout(5, 0);
            return call(c);
        });
        // When pumpMs runs out only the pumping ends; fut.get() still blocks until the client
        // returns, by its own timeouts if need be.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(pumpMs);
        while (fut.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready &&
               std::chrono::steady_clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return fut.get();
    }
    httplib::Result get(const std::string& path, const httplib::Headers& headers = {})
    {
        return send([&](httplib::Client& c) { return c.Get(path, headers); });
    }

    int addFx(const QString& title, const QString& filename, int active, const QByteArray& avatara = {})
    {
        auto q = App->FDConnectionFx.query(
            QStringLiteral("insert into fx (title, filename, active, avatara) values (:t, :f, :a, :p)"));
        q.bind(QStringLiteral(":t"), title);
        q.bind(QStringLiteral(":f"), filename);
        q.bind(QStringLiteral(":a"), active);
        // An empty picture is bound as a null QVariant, not as an empty array.
        q.bind(QStringLiteral(":p"), avatara.isEmpty() ? QVariant() : QVariant(avatara));
        q.exec();
        return int(App->FDConnectionFx.lastInsertRowId());
    }

    FakeWebRemote* remote = nullptr;
    int port = 0;
    bool expectServer = true;
};
