// The song rotator page offscreen on a station of 20,000 songs: clicks on clock 0's pattern through
// the grid's mouse events, each saving the clocks and ranking the hour anew; prints `name: value unit`.
#include "bench/common/BenchStation.h"
#include "controls/RxGrids.h"
#include "core/AppUnit.h"
#include "platform/sys/Clock.h"
#include "platform/sys/IniFile.h"
#include "platform/sys/Sqlite.h"
#include "programming/UnitFrameTracksRotator2.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

void print(const char* name, double value, const char* unit)
{
    std::printf("%s: %g %s\n", name, value, unit);
    std::fflush(stdout);
}

// Nearest-rank percentile; the list is taken by value, so the caller's order stays. With 50 clicks
// p = 0.5 picks index 25 and p = 0.95 gives 47.05, so index 47. An empty list gives 0.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * (v.size() - 1) + 0.5))];
}

// Unlike a plain wait it reports the outcome: cond is asked once more at the end, so a condition
// met during the last round still counts.
bool waitFor(const std::function<bool()>& cond, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return cond();
}

void fillStation()
{
    zsys::SqliteDb& db = App->FDConnectionTracks;
    // Counting by title lets a station folder kept from an earlier run be used again without
    // inserting the songs twice.
    const qint64 songs = db.scalar(QStringLiteral("select count(*) from tracks where title like 'Бенч песня %'"), 0).toLongLong();
    if (songs < 20000) {
        QRandomGenerator rnd(20000);
        // One transaction for all 20,020 rows; otherwise SQLite would commit each insert on its
        // own, which is far slower.
        zsys::SqlTransaction tx(db);
        auto q = db.query(QStringLiteral("insert into tracks (filename, title, type, format, duration) values (:F, :T, :Y, :M, :D)"));
        for (int i = 0; i < 20000; ++i) {
            QString format;
            // Every tenth song keeps an empty format, 2000 in all. The others get six random
            // digits from 0 to 2, such as 020112, the same in each run because the seed is fixed.
            if (i % 10 != 0)
                for (int k = 0; k < 6; ++k)
                    format += QChar(u'0' + rnd.bounded(3));
            // A SQLite statement that has run must be reset before new values can be bound to it.
            q.reset();
            q.bind(QStringLiteral(":F"), QStringLiteral("bench/%1.mp3").arg(i));
            q.bind(QStringLiteral(":T"), QStringLiteral("Бенч песня %1").arg(i));
            q.bind(QStringLiteral(":Y"), 1);
            q.bind(QStringLiteral(":M"), format);
            q.bind(QStringLiteral(":D"), 1200 + rnd.bounded(2400));
            q.exec();
        }
        // Twenty short entries of type 2, with durations from 100 to 290 in steps of 10.
        for (int i = 0; i < 20; ++i) {
            q.reset();
            q.bind(QStringLiteral(":F"), QStringLiteral("bench/fill%1.mp3").arg(i));
            q.bind(QStringLiteral(":T"), QStringLiteral("Бенч добивка %1").arg(i));
            q.bind(QStringLiteral(":Y"), 2);
            q.bind(QStringLiteral(":M"), QStringLiteral("ДОБ"));
            q.bind(QStringLiteral(":D"), 100 + 10 * i);
            q.exec();
        }
        tx.commit();
    }
    zsys::IniFile& ini = *App->Ini;
    // Written even when the songs are already there, because the clicks change the saved clocks
    // and each run must start from the same patterns.
    ini.writeInteger(QStringLiteral("rotator"), QStringLiteral("clockAmount"), 2);
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 6; ++j)
            ini.writeString(QStringLiteral("rotator"), QStringLiteral("clock%1format%2").arg(c).arg(j),
                            QStringLiteral("012012012012012"));
}

int run()
{
    // The clock stands still at 10:20, so the hour to be ranked is the same however long the run
    // takes.
    zsys::Clock::setFixed(QDateTime(QDate(2026, 3, 10), QTime(10, 20)));
    bench::BenchCore core(false);
    if (App->stopMe) {
        std::fprintf(stderr, "the station folder did not open\n");
        return 1;
    }
    fillStation();
    {
        TFrameTracksRotator2 page;
        page.resize(1200, 900);
        page.show();
        // Set before init, so that a deliberate start delay is not counted as opening time.
        page.loadDelayMs = 0;
        QElapsedTimer open;
        open.start();
        page.init();
        waitFor([&] { return page.inited; }, 60000);
        print("rotator_open_ms", open.nsecsElapsed() / 1e6, "ms");
        // Waits up to five seconds for the animation to end, after the opening time has been
        // taken, so that it does not disturb the first clicks.
        waitFor([&] { return !page.animating(); }, 5000);

        TRxDrawGrid& g = *page.GridRotator;
        const int row = rotator::scaleHeaderRow(0, 0) + 1;  // clock 0, scale 0, level 2
        std::vector<double> clicks;
        // Two passes over 25 positions make 50 clicks, the second on the same cells as the first.
        // The patterns written above have 15 characters, positions 0 to 14, and the clicks start
        // right after them at 15.
        for (int pass = 0; pass < 2; ++pass)
            for (int pos = 15; pos <= 39; ++pos) {
                const int col = pos + 1;
                // Scrolls as a user would, and waits while the grid is busy.
                waitFor([&] { return g.isEnabled(); }, 5000);
                // An empty rectangle means the cell is not in view. The test against the last
                // column ends the loop even if the cell never shows.
                while (g.CellRect(col, row).isEmpty() && g.LeftCol() < g.ColCount() - 1)
                    g.SetLeftCol(g.LeftCol() + 1);
                const QPoint at = g.CellRect(col, row).center();
                // The clock starts after waiting and scrolling, so it covers the two mouse events
                // and the repaint alone.
                QElapsedTimer t;
                t.start();
                QMouseEvent down(QEvent::MouseButtonPress, at, g.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
                QApplication::sendEvent(&g, &down);
                // The release carries no held button, since Qt reports the state as it is after
                // the event.
                QMouseEvent up(QEvent::MouseButtonRelease, at, g.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
                QApplication::sendEvent(&g, &up);
                // repaint() draws at once, while update() would leave the drawing until after the
                // clock is read.
                g.repaint();
                clicks.push_back(t.nsecsElapsed() / 1e6);
            }
        print("rotator_click_ms", percentile(clicks, 0.5), "ms");
        print("rotator_click_p95_ms", percentile(clicks, 0.95), "ms");
        page.Inout();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return bench::offscreenMain(argc, argv, run); }
