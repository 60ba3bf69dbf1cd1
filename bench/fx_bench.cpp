// The jingle machine on a station of 20,000 songs, offscreen: the bed list with "Музыка" ticked.
// Prints `name: value unit` lines; with --png DIR it also writes a picture of the window.
#include "bench/common/BenchStation.h"
#include "controls/UnitZdkComponents.h"
#include "core/AppUnit.h"
#include "web/WebUnit.h"
#include "mainwindow/FxUnit.h"
#include "platform/sys/Sqlite.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Measures the jingle machine's window on a temporary library of 20,000 songs and 50 beds. The
// library is filled before the form is built; then the list reload, the repaint of a list row move
// and the clock tick are timed in turn, each reported as a median. The steps build on each other:
// the repaint part needs the songs left listed by the reload part, since it moves to row 10,000.
void print(const char* name, double value, const char* unit)
{
    std::printf("%s: %g %s\n", name, value, unit);
    std::fflush(stdout);
}

// Sorts its own copy. An even count gives the upper of the two middle values: ten samples give the
// sixth smallest. No samples give 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void makeLibrary(int songs, int beds)
{
    auto& db = App->FDConnectionTracks;
    zsys::SqlTransaction tr(db);
    auto ins = db.query(QStringLiteral("insert into tracks (filename,title,type) values (:F,:T,:TY)"));
    for (int i = 0; i < songs + beds; ++i) {
        // With 20,000 songs and 50 beds the step is 401, so rows 0, 401, up to 19,649 are beds:
        // exactly 50 of the 20,050. `beds` must not be zero.
        const bool bed = i % (songs / beds + 1) == 0;
        ins.reset();
        ins.bind(QStringLiteral(":F"), QStringLiteral("/music/%1.mp3").arg(i))
            .bind(QStringLiteral(":T"), (bed ? QStringLiteral("Подложка ") : QStringLiteral("Исполнитель — песня ")) +
                                            QString::number(i + 1))
            .bind(QStringLiteral(":TY"), bed ? 8 : 1);
        ins.exec();
    }
    tr.commit();
}

}  // namespace

int main(int argc, char** argv)
{
    bench::headless();
    QApplication app(argc, argv);
    QString pngDir;
    for (int i = 1; i + 1 < argc; ++i)
        if (QString::fromLocal8Bit(argv[i]) == QStringLiteral("--png"))
            pngDir = QString::fromLocal8Bit(argv[i + 1]);

    QTemporaryDir dir;
    qputenv("ZORVANE_DIR", (dir.path() + QStringLiteral("/")).toUtf8());
    bench::BenchCore core;
    if (!core.opened())
        return 1;
    makeLibrary(20000, 50);

    {
        TFxForm form(nullptr, FxAir{});
        form.resize(600, 600);
        form.show();
        QTest::qWait(300);
        // From here `core` is the form's TFxCore and hides the BenchCore outside the block.
        TFxCore& core = form.core();
        print("fx_beds_listed", core.bedSource.RecordCount(), "count");

        std::vector<double> reload;
        QElapsedTimer t;
        for (int i = 0; i < 10; ++i) {
            t.start();
            // Even passes tick the box and odd ones clear it, so each pass changes the list. If
            // the two kinds differ clearly in time, the median falls on the quickest of the slower
            // five.
            core.checkBoxClick(1, i % 2 == 0);
            reload.push_back(t.nsecsElapsed() / 1e6);
        }
        // The loop ends with the box cleared, so it is ticked again for the row count and the
        // frames.
        core.checkBoxClick(1, true);
        print("fx_rows_with_music", core.bedSource.RecordCount(), "count");
        print("fx_list_reload_ms", median(reload), "ms");

        core.bedSource.MoveTo(10000);
        std::vector<double> frames;
        for (int i = 0; i < 30; ++i) {
            // Moves between rows 9,999 and 10,000, outside the timed part, so each frame is drawn
            // after a change of position.
            core.bedSource.MoveBy(i % 2 ? 1 : -1);
            t.start();
            form.zdGridPlayer->repaint();
            frames.push_back(t.nsecsElapsed() / 1e6);
        }
        print("fx_list_frame_ms", median(frames), "ms");

        std::vector<double> ticks;
        for (int i = 0; i < 100; ++i) {
            t.start();
            core.TLClockGenRelaxedClock();
            ticks.push_back(t.nsecsElapsed() / 1e3);
        }
        print("fx_clock_tick_us", median(ticks), "us");

        if (!pngDir.isEmpty())
            form.grab().save(pngDir + QStringLiteral("/fx_window.png"));
    }

    return 0;
}
