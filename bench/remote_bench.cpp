// The remote-control server under load: status polled by 64 clients, a new connection per request,
// while the status texts change every 150 ms; then getFx with 40 pads.
#include "bench/common/BenchTemp.h"
#include "core/WebUnit.h"
#include "remote_bench_link.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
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

class BenchRemote : public IWebRemote {
public:
    bool PlayButtonClick(int, bool) override { return true; }
    void mytoast(const QString&) override {}
    void bassPlay(int, const QString&, int) override {}
    void bassSetVol(int, float, int) override {}
    std::vector<TWebFxRow> activeFx() override { return rows; }
    std::vector<TWebFxRow> rows;
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// Runs the main thread's loop until fn (on another thread) is done.
template <class Fn>
void whileServing(Fn fn)
{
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
    poll.start(10);
    loop.exec();
    t.join();
}

}  // namespace

int main(int argc, char** argv)
{
    bench::privateTemp();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("ZORVANE_DIR", dir.path().toUtf8());

    auto remote = std::make_unique<BenchRemote>();
    QImage picture(100, 100, QImage::Format_RGB32);
    picture.fill(QColor(200, 80, 20));
    QByteArray bmp;
    {
        QBuffer b(&bmp);
        b.open(QIODevice::WriteOnly);
        picture.save(&b, "BMP");
    }
    for (int i = 0; i < 40; ++i) {
        const QString file = dir.filePath(QStringLiteral("fx%1.mp3").arg(i));
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write("x");
        remote->rows.push_back({file, QStringLiteral("Эффект %1").arg(i), bmp});
    }

    TWebDataModule web;
    web.setRemote(std::move(remote));
    zhttp::Server::Options o;
    o.host = "127.0.0.1";
    web.IdHTTPServer.setOptions(o);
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
    QObject::connect(&labels, &QTimer::timeout, [&] {
        ++tick;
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
            clients.emplace_back([&] {
                std::vector<double> mine;
                while (std::chrono::steady_clock::now() < until) {
                    const auto t0 = std::chrono::steady_clock::now();
                    httplib::Client cli("127.0.0.1", port);
                    cli.set_connection_timeout(5, 0);
                    cli.set_read_timeout(5, 0);
                    auto r = cli.Get("/?action=status");
                    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                    if (!r || r->status != 200 || r->body.find("currentLabel") == std::string::npos)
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
    const double seconds = std::chrono::duration<double>(kDuration).count();

    std::vector<double> fxTimes;
    long fxErrors = 0;
    whileServing([&] {
        for (int i = 0; i < 20; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            httplib::Client cli("127.0.0.1", port);
            auto r = cli.Get("/?action=getFx");
            if (!r || r->status != 200 || r->body.find("Эффект 39") == std::string::npos)
                ++fxErrors;
            else
                fxTimes.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
    });
    labels.stop();
    web.DataModuleDestroy();

    std::printf("status_rps: %.0f req/s\n", double(latencies.size()) / seconds);
    std::printf("status_p50_ms: %.2f ms\n", percentile(latencies, 0.50));
    std::printf("status_p99_ms: %.2f ms\n", percentile(latencies, 0.99));
    std::printf("errors: %ld count\n", errors.load() + fxErrors);
    std::printf("getfx_40_ms: %.2f ms\n", percentile(fxTimes, 0.50));
    benchLinkGuesses();
    return 0;
}
