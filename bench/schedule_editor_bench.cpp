// The schedule editor's window offscreen on a real station folder: clicks through the grid's mouse
// events, full repaints and day shifts; prints `name: value unit` lines.
#include "bench/common/BenchStation.h"
#include "controls/RxGrids.h"
#include "core/AppUnit.h"
#include "platform/sys/Clock.h"
#include "platform/sys/IniFile.h"
#include "platform/sys/Sqlite.h"
#include "programme/ScheduleRules.h"
#include "programme/ScheduleStore.h"
#include "programming/TrackScheduleWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

void print(const char* name, double value, const char* unit)
{
    std::printf("%s: %g %s\n", name, value, unit);
    std::fflush(stdout);
}

// Works on a copy and returns 0 for an empty list. With an even count it takes the upper of the
// two middle values: index 28 of 56 clicks, index 10 of 20 paints.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

const QDateTime kNow(QDate(2026, 3, 10), QTime(10, 40));

// The day comes first and the month second: dayNumber(10, 3) is midnight at the start of 10 March
// 2026.
double dayNumber(int day, int month) { return zsys::toDays(QDateTime(QDate(2026, month, day), QTime(0, 0))); }

// Turns a column and a row of the grid into the mouse events a user would cause. It keeps
// references only, so the window must outlive it.
class Bench {
public:
    explicit Bench(TTrackScheduleWindowForm& w) : w_(w), grid_(*w.GridSh) {}

    // Returns the middle of the cell, scrolling only if it is out of view: rows first, then
    // columns if the rectangle is still empty. Row 440 puts row 437 on top, which leaves some rows
    // above the target. The point is valid until the next scroll.
    QPoint bring(int col, int row)
    {
        // Scrolls as a user would: the rows down, the days across.
        if (grid_.CellRect(col, row).isEmpty())
            grid_.SetTopRow(std::max(1, row - 3));
        if (grid_.CellRect(col, row).isEmpty())
            grid_.SetLeftCol(std::max(1, col - 1));
        return grid_.CellRect(col, row).center();
    }
    void send(QEvent::Type type, Qt::MouseButtons held, QPoint at, Qt::KeyboardModifiers mods)
    {
        // For a move Qt expects no button as the cause, with the left one still listed as held. On
        // a release the held set is already empty.
        QMouseEvent e(type, at, grid_.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                      mods);
        QApplication::sendEvent(&grid_, &e);
    }
    // Press, move and release from one cell to another; the same cell twice makes a plain click.
    // The closing repaint puts the drawing into the time the caller measures.
    void drag(int c1, int r1, int c2, int r2, Qt::KeyboardModifiers mods)
    {
        const QPoint a = bring(c1, r1);
        send(QEvent::MouseButtonPress, Qt::LeftButton, a, mods);
        // Looked up after the press, because bringing the target into view may scroll the grid and
        // move every cell's coordinates.
        const QPoint z = bring(c2, r2);
        send(QEvent::MouseMove, Qt::LeftButton, z, mods);
        send(QEvent::MouseButtonRelease, Qt::NoButton, z, mods);
        grid_.repaint();
    }
    int colOf(double day) { return w_.days.colOfDay(day); }

private:
    TTrackScheduleWindowForm& w_;
    TRxDrawGrid& grid_;
};

// What the clicks must leave: the track linked to a schedule holding exactly one active one-time rule
// at each clicked minute and at the copy's minute, each start a whole minute, and nothing else.
bool clickedRulesStored(int track)
{
    auto link = App->FDConnectionTracks.query(QStringLiteral("select scheduleId from tracks where id=:ID"));
    link.bind(QStringLiteral(":ID"), track);
    // A missing track row gives 0 just like a track without a schedule, and both end in the same
    // failure below.
    const int schedule = link.next() ? link.value(0).toInt() : 0;
    if (schedule <= 0) {
        std::fprintf(stderr, "the track has no schedule\n");
        return false;
    }
    // Two days, 14 hours and two minutes in each hour make 56 keys, and the copy on 13 March is
    // the 57th. The loops must match the clicks made in run.
    QSet<qint64> expected;
    for (int day : {10, 11})
        for (int h = 7; h <= 20; ++h)
            for (int m : {19, 35})
                expected.insert(zsched::minuteKey(static_cast<qint64>(dayNumber(day, 3)), h * 60 + m));
    expected.insert(zsched::minuteKey(static_cast<qint64>(dayNumber(13, 3)), 7 * 60 + 19));
    auto q = App->FDConnectionSchedule.query(QStringLiteral(
        "select startdatetime, repeatMinutes, RepeatCount, Active from sheduler_rulez where scheduleId=:S"));
    q.bind(QStringLiteral(":S"), schedule);
    QSet<qint64> seen;
    bool ok = true;
    while (q.next()) {
        qint64 key = 0;
        // The start is a fraction of a day kept as a double, so it is compared with a tolerance.
        // 1e-9 of a day is about 0.09 ms, far below a minute.
        const bool whole = zsched::keyOfStart(q.value(0).toDouble(), &key) &&
                           std::fabs(q.value(0).toDouble() - zsched::startOfKey(key)) < 1e-9;
        const bool oneTime = q.value(1).toInt() == 0 && q.value(2).toInt() == 0 && q.value(3).toInt() == 1;
        // The last test catches a second rule at the same minute, which the set alone would hide.
        // The loop goes on after a failure so that each bad rule is reported.
        if (!whole || !oneTime || !expected.contains(key) || seen.contains(key)) {
            std::fprintf(stderr, "unexpected rule at %s\n", qPrintable(q.value(0).toString()));
            ok = false;
        }
        seen.insert(key);
    }
    // Unexpected keys are in seen too, but they have already made ok false. What is left for the
    // size to show is clicked minutes that have no rule.
    if (seen.size() != expected.size()) {
        std::fprintf(stderr, "%lld of %lld clicked minutes stored\n", static_cast<long long>(seen.size()),
                     static_cast<long long>(expected.size()));
        ok = false;
    }
    return ok;
}

int run()
{
    // Fixed before the core and the window exist, so that both see 10 March from the start and the
    // clicked days do not depend on the real date.
    zsys::Clock::setFixed(kNow);
    bench::BenchCore core(false);
    if (App->stopMe) {
        std::fprintf(stderr, "the station folder did not open\n");
        return 1;
    }
    zsys::IniFile& ini = *App->Ini;
    QStringList pins;
    // Minutes of the day, two for each hour: 7:19 is 439, 7:35 is 455, and the last is 20:35 with
    // 1235. They are the same minutes that the clicks below go to.
    for (int h = 7; h <= 20; ++h)
        pins << QString::number(h * 60 + 19) << QString::number(h * 60 + 35);
    ini.writeString(QStringLiteral("scheduler"), QStringLiteral("pinnedTime"), pins.join(QLatin1Char(',')));
    ini.writeBool(QStringLiteral("scheduler"), QStringLiteral("noWelcomeScreen"), true);

    zsys::SqliteDb& tdb = App->FDConnectionTracks;
    // A folder left by an earlier run: its track starts again without a schedule.
    auto old = tdb.query(QStringLiteral("update tracks set scheduleId=0 where title=:T"));
    old.bind(QStringLiteral(":T"), QStringLiteral("Бенч ролик"));
    old.exec();
    auto ins = tdb.query(QStringLiteral("insert into tracks (filename, title, type, format, duration, scheduleId, "
                                        "deviation) values (:F, :T, 3, '', 300, 0, 0)"));
    ins.bind(QStringLiteral(":F"), QStringLiteral("Бенч ролик.mp3"));
    ins.bind(QStringLiteral(":T"), QStringLiteral("Бенч ролик"));
    ins.exec();
    // Read straight after the insert, because the next insert on this connection would change it.
    const int track = static_cast<int>(tdb.lastInsertRowId());

    int rc = 0;
    {
        TTrackScheduleWindowForm w;
        w.resize(994, 812);
        w.show();
        // Lets the window finish showing before the clock starts, so the opening time covers the
        // data and the first drawing of the grid.
        QCoreApplication::processEvents();
        QElapsedTimer openT;
        openT.start();
        w.fillData(track, QStringLiteral("tracks"));
        w.GridSh->repaint();
        const double openMs = openT.nsecsElapsed() / 1e6;
        Bench b(w);

        std::vector<double> toggle;
        for (int day : {10, 11}) {
            for (int h = 7; h <= 20; ++h)
                for (int m : {19, 35}) {
                    const int c = b.colOf(dayNumber(day, 3));
                    // Row 1 is minute 0, hence the extra 1: 7:19 is minute 439 and stands in row
                    // 440.
                    const int r = h * 60 + m + 1;
                    QElapsedTimer t;
                    t.start();
                    // Start and end are the same cell, so this is a click. Any scrolling needed to
                    // reach the cell is part of the measured time.
                    b.drag(c, r, c, r, Qt::NoModifier);
                    toggle.push_back(t.nsecsElapsed() / 1e6);
                }
        }
        // With Alt held, the rule at 7:19 on 10 March is dragged to 13 March and has to leave a
        // copy there while the first one stays.
        b.drag(b.colOf(dayNumber(10, 3)), 7 * 60 + 19 + 1, b.colOf(dayNumber(13, 3)), 7 * 60 + 19 + 1,
               Qt::AltModifier);
        // Checked before the busy schedule is inserted, since those 601 rules go into the same
        // schedule and would be reported as unexpected.
        const bool clicksStored = clickedRulesStored(track);

        // A busy schedule to paint: 600 one-time rules and an endless hourly one.
        zsys::SqliteDb& sdb = App->FDConnectionSchedule;
        {
            zsys::SqlTransaction tx(sdb);
            const qint64 first = static_cast<qint64>(dayNumber(14, 3));
            // Thirty days from 14 March to 12 April with twenty rules each, hourly from 02:05 to
            // 21:05.
            for (int d = 0; d < 30; ++d)
                for (int k = 0; k < 20; ++k)
                    zsched::insertRule(sdb, w.logic.scheduleID,
                                       zsched::RuleSpec{zsched::minuteKey(first + d, (2 + k) * 60 + 5), 0, 0, 1});
            // Repeats every 60 minutes from midnight on 1 March, so it covers the days of the
            // one-time rules and goes on after them.
            zsched::insertRule(sdb, w.logic.scheduleID,
                               zsched::RuleSpec{zsched::minuteKey(static_cast<qint64>(dayNumber(1, 3)), 0), 60,
                                                zsched::kEndlessRepeats, 1});
            tx.commit();
        }
        // The rules went straight into the database, past the window, so it has to load them again
        // before painting is measured.
        w.refressh(false);
        w.GridSh->SetTopRow(1);
        std::vector<double> paint, scroll;
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer t;
            t.start();
            w.GridSh->repaint();
            paint.push_back(t.nsecsElapsed() / 1e6);
        }
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer t;
            t.start();
            // Each round shows another stretch of days, so it times the shift together with the
            // drawing. Twenty shifts add up to 200 days, far more than the 30 with one-time rules.
            w.shiftDays(10);
            w.GridSh->repaint();
            scroll.push_back(t.nsecsElapsed() / 1e6);
        }
        print("schedule_open_ms", openMs, "ms");
        print("schedule_clicks_stored", clicksStored ? 1 : 0, "ok");
        print("schedule_toggle_ms", median(toggle), "ms");
        print("schedule_paint_ms", median(paint), "ms");
        print("schedule_scroll_ms", median(scroll), "ms");
        w.close();
        // Only the check of the stored clicks decides the exit code; slow timings do not fail the
        // run. The figures are printed in either case.
        rc = clicksStored ? 0 : 1;
    }
    return rc;
}

}  // namespace

int main(int argc, char** argv) { return bench::offscreenMain(argc, argv, run); }
