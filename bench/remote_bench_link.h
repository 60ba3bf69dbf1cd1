/*
 * Measures how many wrong passwords the link server turns down per second. The server lives on the
 * calling thread, whose event loop has to turn for the whole run, so a QCoreApplication must
 * exist. Each guessing thread opens a blocking socket, reads the server's hello, answers with a
 * proof made from a wrong password and waits for the reply, then starts again with a new
 * connection. The threads share one deadline and a counter of those still running; a 10 ms timer
 * watches that counter and ends the loop.
 */
#pragma once
// The watchdog link against a password guesser: the real server on a TCP loopback port (the
// endpoint a written [main] linkPort opens to others), and 32 threads that connect and guess
// as fast as the server lets them, for 5 s. Prints the guesses the server judged per second.

#include "platform/link/LinkProtocol.h"
#include "platform/link/LinkServer.h"

#include <QEventLoop>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

inline void benchLinkGuesses()
{
    constexpr int kGuessers = 32;
    zlink::LinkServer server;
    zlink::LinkConfig config;
    // Port 0 takes any free port, so the number can be asked for only after listen has succeeded.
    config.port = 0;
    config.password = QStringLiteral("пароль станции");
    if (!server.listen(config)) {
        std::fprintf(stderr, "link server did not start\n");
        return;
    }
    std::atomic<long> judged{0};
    // Counts refusals as the server reports them, not attempts by the clients, so a connection
    // that ends before a verdict adds nothing.
    QObject::connect(&server, &zlink::LinkServer::peerDenied, [&] { ++judged; });
    const quint16 port = server.port();
    const auto seconds = std::chrono::seconds(5);
    const auto end = std::chrono::steady_clock::now() + seconds;
    std::atomic<int> running{kGuessers};
    std::vector<std::thread> guessers;
    for (int g = 0; g < kGuessers; ++g) {
        guessers.emplace_back([&, g] {
            // The counter itself is the password tried: 0, 1, 2 and so on, separately in each
            // thread. A round cut short by continue uses up its number too.
            for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
                QTcpSocket s;
                s.connectToHost(QStringLiteral("127.0.0.1"), port);
                if (!s.waitForConnected(1000))
                    continue;
                zlink::FrameReader r;
                QJsonObject hello;
                // Waiting for the hello is limited to the time left in the run: 1200 ms before the
                // end it waits 1200 ms at most. With nothing left, the round is dropped and the
                // loop ends.
                const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
                if (left <= 0 || !zlink::readFrame(s, r, &hello, QDeadlineTimer(left)))
                    continue;
                // The proof covers both nonces and both ids, so it has to be computed anew for
                // each connection from that connection's hello.
                zlink::HandshakeNonces h{hello.value("nonce").toString(), QString::fromLatin1(zlink::randomHex(32)),
                                         hello.value("id").toString(), QStringLiteral("guess-%1").arg(g)};
                s.write(zlink::encodeFrame(QJsonObject{{"t", "hello"},
                                                       {"group", zlink::kGroup},
                                                       {"id", h.clientId},
                                                       {"nonce", h.clientNonce},
                                                       {"proof", QString::fromLatin1(zlink::clientProof(QString::number(i), h))}}));
                // This thread has no event loop to send the data in the background, so the write
                // is pushed out here.
                s.waitForBytesWritten(1000);
                QJsonObject answer;
                const int rest = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
                // At least 1 ms, because QDeadlineTimer takes -1 as no limit at all, and rest can
                // fall below zero when the run ends during a guess.
                zlink::readFrame(s, r, &answer, QDeadlineTimer(std::max(1, rest)));
                s.abort();
            }
            // Counted down as the thread's last act; joining straight away instead of running the
            // loop would block the thread the server answers on.
            --running;
        });
    }
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (running == 0)
            loop.quit();
    });
    poll.start(10);
    loop.exec();
    for (std::thread& t : guessers)
        t.join();
    std::printf("link_guesses_per_s: %.2f /s\n", double(judged.load()) / double(seconds.count()));
}
