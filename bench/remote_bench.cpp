// The remote-control server under load: status polled by 64 clients, a new connection per request,
// while the status texts change every 150 ms; then getFx with 40 pads.
#include "bench/common/BenchTemp.h"
// With --hostile: the server, with the core's log, against hostile clients (bench/common/RemoteHostile.h).
#include "bench/common/RemoteHostile.h"
#include "core/AppHealth.h"
#include "core/AppUnit.h"
#include "web/WebUnit.h"
#include "remote_bench_link.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Stands in for the program behind the web server: commands are accepted and do nothing, and
// activeFx hands out a copy of rows. The rows are filled before the object is given to the server;
// the hostile run leaves them empty.
class BenchRemote : public IWebRemote {
public:
    bool PlayButtonClick(int, bool) override { return true; }
    void mytoast(const QString&) override {}
    void bassPlay(int, const QString&, int) override {}
    void bassSetVol(int, float, int) override {}
    std::vector<TWebFxRow> activeFx() override { return rows; }
    std::vector<TWebFxRow> rows;
};

using bench::hostile::percentile;

// Runs the main thread's loop until fn (on another thread) is done.
template <class Fn>
void whileServing(Fn fn)
{
    // Atomic because the worker sets it while the main thread's timer reads it. It is set after fn
    // has returned, so whatever fn wrote is complete by the time the loop ends.
    std::atomic<bool> done{false};
    std::thread t([&] {
        fn();
        done = true;
    });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done)
            loop.quit();
    });
    // The flag is looked at every 10 ms, so this function may return that much after fn is done.
    // Times taken inside fn are not affected.
    poll.start(10);
    loop.exec();
    // The join makes plain variables filled by fn readable by the caller without a lock.
    t.join();
}

// 1,000 refused requests (another site's page, a foreign Host) and the log they leave; then the
// page and the status under held idle and trickling sockets; then the preview stream's listeners
// under silent sockets.
int hostileMain()
{
    namespace h = bench::hostile;
    QTemporaryDir dir;
    qputenv("ZORVANE_DIR", dir.path().toUtf8());
    WebDataModule = new TWebDataModule();
    App = new TApp();
    App->health = zapp::offlinePorts();
    App->DataModuleCreate();
    // The settings need App->Ini, so they come after the core's DataModuleCreate, and before the
    // web module's own start below. Port 0 asks the system for a free port, and boundPort tells
    // which one it gave.
    App->Ini->writeInteger(QStringLiteral("main"), QStringLiteral("linkPort"), 1);
    App->Ini->writeInteger(QStringLiteral("ui"), QStringLiteral("remotePort"), 0);
    TWebDataModule& web = *WebDataModule;
    web.setRemote(std::make_unique<BenchRemote>());
    zhttp::Server::Options o;
    o.host = "127.0.0.1";
    web.IdHTTPServer.setOptions(o);
    web.startDelayMs = 0;
    web.DataModuleCreate();
    // At most 500 rounds of a 10 ms sleep, so about five seconds. Events are handled in between
    // because the main thread has no running loop yet.
    for (int i = 0; i < 500 && !web.inited; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const int port = web.IdHTTPServer.boundPort();
    if (port <= 0) {
        std::fprintf(stderr, "server did not start\n");
        return 1;
    }
    const std::string p = std::to_string(port);

    // A new QFileInfo for each call reads the size afresh; a kept one could answer from its cache.
    auto logSize = [] { return QFileInfo(App->LogFileName).size(); };
    // Writes out what is still pending before the first size is taken, so that earlier entries are
    // not charged to the thousand requests.
    web.flushRefusedLog();
    const qint64 logBefore = logSize();
    std::atomic<int> wrong{0};
    whileServing([&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                // Eight threads with 125 requests each make 1000. Even i sends the foreign Referer
                // and odd i the foreign Host, so a thread sends 63 of the first and 62 of the
                // second.
                for (int i = 0; i < 125; ++i) {
                    const bool referer = i % 2 == 0;
                    const int code = h::fetch(port, h::loopback(200, t + 1),
                                              referer ? "GET /?action=nextTrack HTTP/1.1\r\nHost: 127.0.0.1:" + p +
                                                            "\r\nReferer: http://evil.example/\r\n\r\n"
                                                      : "GET /?action=status HTTP/1.1\r\nHost: evil.example:" + p + "\r\n\r\n");
                    // The foreign Referer must be answered with 403 and the foreign Host with 421.
                    // Any other result is counted as wrong, a 200 included.
                    if (code != (referer ? 403 : 421))
                        ++wrong;
                }
            });
        for (auto& t : threads)
            t.join();
    });
    // Flushed again before the second size, otherwise refusals not yet written would be missing
    // from logBytes.
    web.flushRefusedLog();
    const qint64 logBytes = logSize() - logBefore;

    h::LoadResult load;
    // A plain long is enough: the worker writes it and the main thread reads it only after
    // whileServing has joined that worker.
    long renewed = 0;
    whileServing([&] {
        // The holder lives until the end of this lambda, so its sockets are held during the whole
        // load measurement. Its count has to be read before it goes out of scope.
        h::Holder held(port, 1000, 150, 1);
        // the tricklers' heads run out after 5 s: measure with renewals under way
        std::this_thread::sleep_for(std::chrono::seconds(6));
        load = h::loadStatusAndPage(port, 16, 10, 100);
        renewed = held.opened();
    });
    const h::StreamResult stream = h::streamUnderSilentSockets(200, 150);

    // The web module is shut down while App still exists, then the core is, and only then are the
    // two objects deleted. The results were copied out before, so printing needs neither of them.
    web.DataModuleDestroy();
    App->DataModuleDestroy();
    delete App;
    App = nullptr;
    delete WebDataModule;
    WebDataModule = nullptr;

    std::printf("status_p99_ms_under_slowloris: %.2f ms\n", h::percentile(load.statusMs, 0.99));
    std::printf("page_p99_ms_under_slowloris: %.2f ms\n", h::percentile(load.pageMs, 0.99));
    std::printf("requests_under_slowloris: %zu count\n", load.statusMs.size() + load.pageMs.size());
    std::printf("errors_under_slowloris: %ld count\n", load.errors);
    std::printf("hostile_sockets_opened: %ld count\n", renewed);
    std::printf("stream_listeners_tried: %d count\n", stream.tried);
    std::printf("stream_listeners_served_under_silent_sockets: %d count\n", stream.served);
    std::printf("log_bytes_per_1000_refused: %lld bytes\n", static_cast<long long>(logBytes));
    // The counts of errors and wrong answers are only printed; the exit code stays 0 whatever they
    // are.
    std::printf("refused_with_another_status: %d count\n", wrong.load());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    bench::privateTemp();
    // Has to be set before QApplication is constructed, since Qt reads the variable at that point.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The option is recognised only as the first argument. The hostile run sets up a server of its
    // own and ends the program with its own exit code.
    if (argc > 1 && std::string(argv[1]) == "--hostile")
        return hostileMain();
    QTemporaryDir dir;
    qputenv("ZORVANE_DIR", dir.path().toUtf8());

    auto remote = std::make_unique<BenchRemote>();
    QImage picture(100, 100, QImage::Format_RGB32);
    picture.fill(QColor(200, 80, 20));
    QByteArray bmp;
    {
        // The picture is encoded once in memory. The block closes the buffer before bmp is copied
        // into the forty rows.
        QBuffer b(&bmp);
        b.open(QIODevice::WriteOnly);
        picture.save(&b, "BMP");
    }
    // Each pad gets a file that exists, one byte long. Titles run from 0 to 39, and the getFx
    // check below looks for the last of them.
    for (int i = 0; i < 40; ++i) {
        const QString file = dir.filePath(QStringLiteral("fx%1.mp3").arg(i));
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write("x");
        remote->rows.push_back({file, QStringLiteral("Эффект %1").arg(i), bmp});
    }

    TWebDataModule web;
    // The rows must be complete by now: the move leaves remote empty, and from here the server
    // owns the object.
    web.setRemote(std::move(remote));
    zhttp::Server::Options o;
    o.host = "127.0.0.1";
    web.IdHTTPServer.setOptions(o);
    // Port 0 lets the system choose a free port, so the bench does not collide with a server
    // already running; the real number is read from boundPort.
    web.IdHTTPServer.setPort(0);
    web.startDelayMs = 0;
    web.DataModuleCreate();
    for (int i = 0; i < 500 && !web.inited; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int port = web.IdHTTPServer.boundPort();
    if (port <= 0) {
        std::fprintf(stderr, "server did not start\n");
        return 1;
    }

    int tick = 0;
    QTimer labels;
    // The timer fires on the main thread, and only while an event loop runs there. The loop inside
    // whileServing provides that, so the texts change during the load.
    QObject::connect(&labels, &QTimer::timeout, [&] {
        ++tick;
        // The two-digit field is padded with a zero: tick 65 gives the countdown -03:05 and
        // announces song 66 as the next one.
        web.setAirLabels(QStringLiteral("Исполнитель - Песня %1").arg(tick), QStringLiteral("ДАЛЕЕ: Песня %1").arg(tick + 1),
                         QStringLiteral("-03:%1").arg(tick % 60, 2, 10, QLatin1Char('0')), QString());
    });
    labels.start(150);

    constexpr int kClients = 64;
    constexpr auto kDuration = std::chrono::seconds(10);
    std::mutex m;
    std::vector<double> latencies;
    std::atomic<long> errors{0};
    whileServing([&] {
        const auto until = std::chrono::steady_clock::now() + kDuration;
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c)
            clients.emplace_back([&, c] {
                // each client a computer of its own: one address may hold only a few connections
                const std::string from = bench::hostile::loopback(50, c + 1);
                const std::string request = "GET /?action=status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
                // Each client gathers its own times and adds them to the shared list once at the
                // end, so the threads do not wait for the lock while they measure.
                std::vector<double> mine;
                // The deadline is checked before each request, so one that has started is still
                // finished and counted.
                while (std::chrono::steady_clock::now() < until) {
                    const auto t0 = std::chrono::steady_clock::now();
                    std::string reply;
                    const int code = bench::hostile::fetch(port, from, request, 5000, &reply);
                    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                    // A reply counts only with status 200 and the label field in its body.
                    // Failures go to errors and leave no time in the latencies.
                    if (code != 200 || reply.find("currentLabel") == std::string::npos)
                        ++errors;
                    else
                        mine.push_back(ms);
                }
                std::lock_guard lock(m);
                latencies.insert(latencies.end(), mine.begin(), mine.end());
            });
        for (auto& t : clients)
            t.join();
    });
    // The rate divides by the planned ten seconds: 12,000 good replies would print as 1200 req/s.
    const double seconds = std::chrono::duration<double>(kDuration).count();

    // No lock is needed here: a single worker fills the list, and it is read after the join.
    std::vector<double> fxTimes;
    long fxErrors = 0;
    whileServing([&] {
        for (int i = 0; i < 20; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            // A new client in each round puts the cost of connecting into the measured time.
            httplib::Client cli("127.0.0.1", port);
            auto r = cli.Get("/?action=getFx");
            // An empty result means no response came, so it is tested before status and body are
            // touched. Looking for the last pad's title makes a list that was cut short count as
            // an error.
            if (!r || r->status != 200 || r->body.find("Эффект 39") == std::string::npos)
                ++fxErrors;
            else
                fxTimes.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
    });
    // The timer's callback uses web, so it stops before the server is taken down.
    labels.stop();
    web.DataModuleDestroy();

    std::printf("status_rps: %.0f req/s\n", double(latencies.size()) / seconds);
    std::printf("status_p50_ms: %.2f ms\n", percentile(latencies, 0.50));
    std::printf("status_p99_ms: %.2f ms\n", percentile(latencies, 0.99));
    std::printf("errors: %ld count\n", errors.load() + fxErrors);
    std::printf("getfx_40_ms: %.2f ms\n", percentile(fxTimes, 0.50));
    // Runs after the web server has been shut down, so the two loads do not compete, and while
    // QApplication still exists for the event loop it needs.
    benchLinkGuesses();
    return 0;
}
