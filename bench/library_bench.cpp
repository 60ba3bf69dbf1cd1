// The main window's library and playlist grids on a station of 20,000 songs, offscreen; prints
// `name: value unit` lines.
#include "bench/common/BenchStation.h"
#include "controls/UnitZdkComponents.h"
#include "core/AppUnit.h"
#include "web/WebUnit.h"
#include "mainwindow/MainActivity.h"
#include "mainwindow/TrackTable.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Sqlite.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Fills a station database, opens the main window on it and times what its grids do: reading,
// refreshing, searching, sorting and painting. run fixes the clock and writes the rows through
// fillStation before the form is built, so the form starts on full tables. The steps on the form
// follow a set order, as each leaves state to the next: the search is cleared before the sort, and
// the sort needs a located row. Timings are only printed; the exit code turns on the station
// opening, the window starting and the number of search hits.
void print(const char* name, double value, const char* unit)
{
    std::printf("%s: %g %s\n", name, value, unit);
    std::fflush(stdout);
}

// Takes a copy because it sorts. For an even count it returns the upper of the two middle values.
// v must hold at least one value, as an empty one would be read out of range.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The median of runs of f, in milliseconds.
double medianMs(int runs, const std::function<void()>& f)
{
    std::vector<double> v;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        v.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return median(std::move(v));
}

const char* const kCyr[] = {"звезда", "город", "ночь", "дорога", "весна", "ветер", "море", "солнце", "песня", "река"};
const char* const kLat[] = {"love", "night", "summer", "dance", "heart", "road", "fire", "dream", "light", "rain"};
const char* const kHello[] = {"ПРИВЕТ", "Привет", "привет", "пРиВеТ"};

// Writes 20,000 songs and 2,000 other tracks, then 3,000 playlist rows around now. One transaction
// spans them, so SQLite doesn't commit after each insert.
void fillStation(zsys::SqliteDb& db, double now)
{
    zsys::SqlTransaction tr(db);
    auto ins = db.query(QStringLiteral("insert into tracks (title,type,duration,format,fadeInPos,fadeOutPos,bpm) "
                                       "values (:T,:TY,:D,:F,1,1,:B)"));
    for (int i = 0; i < 22000; ++i) {
        const bool song = i < 20000;
        // The digits of i choose the words, and the number at the end keeps the titles distinct:
        // 12345 gives "ветер heart дорога 12345".
        QString title = QString::fromUtf8(kCyr[i % 10]) + QLatin1Char(' ') + QString::fromLatin1(kLat[(i / 10) % 10]) +
                        QLatin1Char(' ') + QString::fromUtf8(kCyr[(i / 100) % 10]) + QLatin1Char(' ') + QString::number(i);
        // One song in 100 gets a kHello word in front, 200 in all, with the four spellings in
        // turn. run compares its search hits with that number.
        if (song && i % 100 == 0)
            title = QString::fromUtf8(kHello[(i / 100) % 4]) + QLatin1Char(' ') + title;
        ins.reset();
        ins.bind(QStringLiteral(":T"), title)
            .bind(QStringLiteral(":TY"), song ? 1 : 2 + i % 4)
            .bind(QStringLiteral(":D"), 1500 + (i * 37) % 2500)
            .bind(QStringLiteral(":F"), song ? QStringLiteral("A") : QStringLiteral("ДЖН"))
            .bind(QStringLiteral(":B"), song ? 90 + i % 60 : 0);
        ins.exec();
    }
    auto pl = db.query(QStringLiteral("insert into playlist (title,type,startdatetime,duration,protected,deviation) "
                                      "values (:T,:TY,:S,:D,:P,:DV)"));
    // A day has 1440 minutes, so the playlist starts 3000 minutes before now: about 1000 of its
    // three-minute rows lie in the past and get protected 10, and the other 2000 lie ahead with 0.
    double start = now - 1000 * 3.0 / 1440;
    for (int i = 0; i < 3000; ++i) {
        pl.reset();
        pl.bind(QStringLiteral(":T"), QString::fromUtf8(kCyr[i % 10]) + QLatin1Char(' ') + QString::number(i))
            .bind(QStringLiteral(":TY"), 1 + (i % 7 == 0 ? 1 : 0))
            .bind(QStringLiteral(":S"), start)
            .bind(QStringLiteral(":D"), 1800)
            .bind(QStringLiteral(":P"), start < now ? 10 : 0)
            .bind(QStringLiteral(":DV"), i % 50 == 0 ? 0.0 : 1.0);
        pl.exec();
        start += 3.0 / 1440;
    }
    tr.commit();
}

int run()
{
    zsys::Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(12, 0)));
    bench::BenchCore core;
    if (!core.opened())
        return 1;
    fillStation(App->FDConnectionTracks, zsys::Clock::nowDays());
    int rc = 0;
    {
        TMainActivityForm form;
        form.resize(1100, 1000);
        form.show();
        if (!QTest::qWaitFor([&] { return form.inited; }, 20000)) {
            std::fprintf(stderr, "the main window did not start\n");
            return 1;
        }
        // Read and refresh take turns, so a busy moment of the machine weighs on both alike.
        std::vector<double> reads;
        std::vector<double> refreshes;
        for (int i = 0; i < 15; ++i) {
            // The bare cost of stepping through the table's own statement, with no drawing; the
            // refresh is set against it below.
            reads.push_back(medianMs(1, [&] {
                auto q = form.FDTableTracks->statement();
                while (q.next()) {
                }
            }));
            refreshes.push_back(medianMs(1, [&] {
                form.refreshTracks(QStringLiteral("tracks"));
                // repaint draws at once, where update would leave the drawing to the event loop,
                // outside the timing.
                form.zdGridTracks->repaint();
            }));
        }
        const double read = median(reads);
        const double refresh = median(refreshes);
        print("library_rows", form.FDTableTracks->RecordCount(), "rows");
        print("sqlite_read_ms", read, "ms");
        print("tracks_refresh_ms", refresh, "ms");
        // The floor of 0.001 ms keeps the division away from zero.
        print("refresh_over_read", refresh / std::max(read, 0.001), "x");
        print("tracks_rows_read_ms", form.FDTableTracks->readMs(), "ms");
        int hits = 0;
        std::vector<double> searches;
        for (int i = 0; i < 5; ++i) {
            form.SearchBox2->setText(QStringLiteral("ghbdtn"));
            QElapsedTimer t;
            t.start();
            QTest::keyClick(form.SearchBox2, Qt::Key_Return);
            form.zdGridTracks->repaint();
            searches.push_back(double(t.nsecsElapsed()) / 1e6);
            // Has to be read before the button click below, which clears the search.
            hits = form.FDTableTracks->RecordCount();
            form.SearchBox2ButtonClick(nullptr);  // cleared again for the next run
        }
        std::sort(searches.begin(), searches.end());
        const double search = searches[searches.size() / 2];
        print("search_ms", search, "ms");
        print("search_hits", hits, "rows");
        // Puts the current row on a known id, to see after the sort whether the table still stands
        // on it.
        form.FDTableTracks->Locate(12345);
        QElapsedTimer sortTimer;
        sortTimer.start();
        form.sortByABCcheckBox->click();
        form.zdGridTracks->repaint();
        print("sort_title_ms", double(sortTimer.nsecsElapsed()) / 1e6, "ms");
        print("sort_kept_current", form.FDTableTracks->CurrentId() == 12345 ? 1 : 0, "bool");
        print("playlist_refresh_ms", medianMs(5, [&] { form.refreshTracks(QStringLiteral("playlist")); }), "ms");
        form.zdGridPlaylist->setFixedHeight(1000);
        // Lets the event loop handle the new height before frames are timed.
        QTest::qWait(50);
        print("playlist_frame_ms", medianMs(9, [&] { form.zdGridPlaylist->repaint(); }), "ms");
        print("playlist_frame_rows", form.zdGridPlaylist->PanelRows(), "rows");
        // The one result that fails the run once the window is up; sort_kept_current is printed
        // but doesn't change the exit code.
        if (hits != 200)
            rc = 1;
    }
    return rc;
}

}  // namespace

int main(int argc, char** argv) { return bench::offscreenMain(argc, argv, run); }
