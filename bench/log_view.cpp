// The log page offscreen on a 20 MB daily log: the time from opening the page to the log on
// screen (the page's own 1000 ms wait included) and the longest gap of a 10 ms main-thread timer
// meanwhile; prints `name: value unit`.
#include "bench/common/BenchStation.h"
#include "core/AppUnit.h"
#include "settings/UnitFrameOptionsLog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <cstdio>

namespace {

void print(const char* name, double value, const char* unit)
{
    std::printf("%s: %g %s\n", name, value, unit);
    std::fflush(stdout);
}

// The day's log grown to 20 MB of lines as the program writes them.
bool growLog(const QString& path, qint64 bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    QByteArray chunk;
    for (int i = 0; chunk.size() < 1 << 20; ++i)
        chunk += QStringLiteral("10.03.26 10:%1:%2:123: TMainActivityForm.JvThreadTimer150Timer: эфир идёт, трек %3 "
                                "\"Бенч песня %3\" позиция %4\r\n")
                     .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                     .arg(i % 60, 2, 10, QLatin1Char('0'))
                     .arg(i)
                     .arg(i * 37 % 1000)
                     .toUtf8();
    while (f.size() < bytes)
        if (f.write(chunk) < 0)
            return false;
    return true;
}

int run()
{
    bench::BenchCore core;
    if (!core.opened())
        return 1;
    const QString path = App->LogFileName;
    if (!growLog(path, 20LL * 1024 * 1024)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }

    QWidget window;
    window.resize(1100, 760);
    auto* page = new TFrameOptionsLog(&window);
    page->setGeometry(window.rect());
    window.show();
    QTest::qWait(200);

    QElapsedTimer tick;
    qint64 stall = 0;
    QTimer pulse;
    pulse.setTimerType(Qt::PreciseTimer);
    pulse.setInterval(10);
    QObject::connect(&pulse, &QTimer::timeout, [&] {
        stall = std::max(stall, tick.restart());
    });

    // The same timer with the page idle: what the station and the machine cost without it.
    tick.start();
    pulse.start();
    QTest::qWait(1500);
    pulse.stop();
    const qint64 idleStall = stall;
    stall = 0;

    bool shown = false;
    QElapsedTimer clock;
    qint64 shownMs = 0;
    page->onShown = [&] {
        // The lines in sight drawn, as the person sees them.
        page->Memo1->viewport()->repaint();
        shownMs = clock.elapsed();
        shown = true;
    };
    tick.start();
    pulse.start();
    clock.start();
    page->init();
    const qint64 initMs = clock.elapsed();
    if (!QTest::qWaitFor([&] { return shown; }, 20000)) {
        std::fprintf(stderr, "the log was not shown\n");
        return 1;
    }
    // A moment more: what follows the showing counts too.
    QTest::qWait(300);
    pulse.stop();
    stall = std::max(stall, initMs);

    print("log_view_shown_ms", double(shownMs), "ms");
    print("log_view_main_stall_ms", double(stall), "ms");
    print("log_view_idle_stall_ms", double(idleStall), "ms");
    print("log_view_lines", double(page->Memo1->lines().count()), "lines");
    page->Inout();
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return bench::offscreenMain(argc, argv, run); }
