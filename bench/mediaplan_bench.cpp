// Media-plan import and the air log report, measured; prints `name: value unit` lines.
//
//   mediaplan_bench                                   the four figures, in a temporary station folder
//   mediaplan_bench import FILE dd.MM.yyyy [--write TRACK_ID]
//   mediaplan_bench report dd.MM.yyyy [--untick Песни,…]
// The last two work on the station folder ZORVANE_DIR.
#include "bench/common/ProcStatus.h"
#include "bench/common/BenchStation.h"
#include "core/AppUnit.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Sqlite.h"
#include "programme/AirLogRows.h"
#include "programming/ScheduleXLSparser.h"
#include "programming/logic/ScheduleXLSparser_logic.h"
#include "programming/logic/TrackScheduleWindow_logic.h"
#include "programming/UnitFrameTracksLog.h"
#include "xls/XLSFile.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

namespace {

// Times the import of media plans, the writing of their airings and the export of a day's air log,
// and offers import and report as commands too. main picks the mode from the first argument; with
// none, figures writes two sample plans and has each imported by a child process of this same
// program, so that one import's peak memory can't colour the other's. The child hands its numbers
// back as a line on stdout. The steps that touch the databases go through App, so the core from
// openStation has to be held until they are done.
void print(const char* name, double value, const char* unit)
{
    std::printf("%s: %g %s\n", name, value, unit);
    std::fflush(stdout);
}

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

using bench::peakMb;

// Turns a zero-based column into its sheet letters, and a negative one, meaning not found, into
// "-". The letters have no zero digit, hence the c - 1 at each step: column 27 starts as c = 28,
// gives B, then c = 27 / 26 = 1 gives A, so the name is AB.
QString columnName(int col)
{
    if (col < 0)
        return QStringLiteral("-");
    QString s;
    for (int c = col + 1; c > 0; c = (c - 1) / 26)
        s.prepend(QChar('A' + (c - 1) % 26));
    return s;
}

// A month's plan: day numbers 1..31 in row 3 from column C, 40 times in column B from row 5,
// every third cell marked.
void writePlan(const QString& path, bool stray)
{
    // Cell counts rows and columns from zero, so row 2 is the sheet's row 3 and day 1 in column 2
    // is column C.
    TXLSFile f;
    TCells& cells = f.Workbook().Sheets().Item(0).Cells();
    cells.Cell(0, 0)->SetValue(std::u16string(u"Медиаплан"));
    for (int d = 1; d <= 31; ++d)
        cells.Cell(2, 1 + d)->SetValue(std::int64_t(d));
    for (int t = 0; t < 40; ++t) {
        // Times run from 6:00 in steps of 25 minutes. The last, t = 39, is 360 + 975 = 1335
        // minutes or 22:15, so the column stays within one day.
        const int minute = 6 * 60 + t * 25;
        cells.Cell(4 + t, 1)->SetValue(QStringLiteral("%1:%2").arg(minute / 60).arg(minute % 60, 2, 10, QLatin1Char('0')).toStdU16String());
        for (int d = 1; d <= 31; ++d)
            if ((t + d) % 3 == 0)
                cells.Cell(4 + t, 1 + d)->SetValue(std::u16string(u"x"));
    }
    // A lone dot in the last cell of a 65,536 by 256 sheet. It stretches the used area to the
    // whole sheet, over 16 million cells, while the plan itself stays the same.
    if (stray)
        cells.Cell(65535, 255)->SetValue(std::u16string(u"."));
    f.SaveAs(QFile::encodeName(path).toStdString());
}

// One import as the window does it: read, table filled and drawn, positions found, recognised.
int importRun(const QString& file)
{
    QElapsedTimer t;
    t.start();
    TScheduleXLSForm form;
    form.resize(900, 560);
    if (!form.readXLS(file))
        return 1;
    form.listing();
    form.CalendarView1Change(QDate(2026, 11, 1));
    // The form isn't shown, so grab is what makes it draw; without it the time would leave the
    // drawing out.
    const QImage shot = form.grab().toImage();
    const double ms = t.nsecsElapsed() / 1e6;
    // runImportChild splits this line at the spaces and takes the fields by position:
    // milliseconds, peak memory, number of lines. Other text on stdout before it would shift them.
    std::printf("%g %g %d\n", ms, peakMb(), int(form.lines().size()));
    return shot.isNull() ? 1 : 0;
}

// Runs one import in a child process and waits up to two minutes for it. ms and mb are set only
// when it returns true; on a failed start, a timeout, a non-zero exit code or too short an answer
// they keep their old values.
bool runImportChild(const QString& file, double* ms, double* mb)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--import-run"), file});
    if (!p.waitForFinished(120000)) {
        p.kill();
        // kill only asks for the end; waiting for it keeps the QProcess from being destroyed while
        // its child still runs.
        p.waitForFinished();
        return false;
    }
    const QStringList parts = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
    if (p.exitCode() != 0 || parts.size() < 3) {
        std::fprintf(stderr, "import of %s failed: %s\n", qPrintable(file), p.readAllStandardError().constData());
        return false;
    }
    *ms = parts[0].toDouble();
    *mb = parts[1].toDouble();
    return true;
}

// The core on ZORVANE_DIR with the offline ports; nothing when it did not open.
std::unique_ptr<bench::BenchCore> openStation()
{
    auto core = std::make_unique<bench::BenchCore>();
    if (!core->opened())
        return nullptr;
    return core;
}

// The page's messages go to the terminal.
class PrintingDialogs : public IPageDialogs {
public:
    bool askYesNo(QWidget*, const QString& text, const QString&) override
    {
        say(QStringLiteral("question: ") + text);
        // Each question is answered no, so a run can't hang waiting for input.
        return false;
    }
    void message(QWidget*, const QString& text, const QString&, bool) override { say(QStringLiteral("message: ") + text); }
    void hint(QWidget*, const QString&, int, const QString&) override {}
    QString openFileName(QWidget*, const QString&, const QString&) override { return {}; }
};

// Drives the log page without showing it: sets the type filter, loads the day, exports it and
// prints the path. Gives 1 when the export returns no path. Names in untick must equal a caption
// exactly; others are passed over without a message.
int reportOfDay(const QDate& day, const QStringList& untick)
{
    PrintingDialogs dialogs;
    setPageDialogs(&dialogs);
    TFrameTracksLog page;
    // Ticks are cleared before showLogsFor, so the filter already stands when the day is loaded.
    for (int i = 0; i < airlog::TypeFilter::Count; ++i)
        if (untick.contains(airlog::TypeFilter::captions()[i]))
            page.tickActions[i]->setChecked(false);
    page.showLogsFor(day);
    const QString path = page.exportXls();
    // dialogs is a local object, so the shared pointer to it must be taken back before this
    // function returns.
    setPageDialogs(nullptr);
    if (path.isEmpty())
        return 1;
    say(QStringLiteral("report: ") + path);
    return 0;
}

// Any step that fails ends the run with 1, and the figures after it are not printed.
int figures()
{
    QTemporaryDir dir;
    const QString plan = dir.filePath(QStringLiteral("plan.xls"));
    const QString stray = dir.filePath(QStringLiteral("plan_stray.xls"));
    writePlan(plan, false);
    writePlan(stray, true);
    double planMs = 0, planMb = 0, strayMs = 0, strayMb = 0;
    if (!runImportChild(plan, &planMs, &planMb) || !runImportChild(stray, &strayMs, &strayMb))
        return 1;
    print("plan_import_ms", planMs, "ms");
    print("stray_import_ms", strayMs, "ms");
    print("stray_peak_mb", strayMb, "MB");

    // A day of 65,535 airings in the run's station folder.
    zsys::Clock::setFixed(QDateTime(QDate(2026, 11, 2), QTime(12, 0)));
    const auto core = openStation();
    if (!core)
        return 1;
    {
        // A plan of 33,917 airings written as the editor's transfer does, off the main thread.
        App->FDConnectionSchedule.exec(QStringLiteral("insert into schedules (title) values ('Ролик')"));
        const int scheduleId = int(App->FDConnectionSchedule.lastInsertRowId());
        QStringList lines;
        // One airing per minute, so no two lines share a time. The last, i = 33916, falls on day
        // 33916 / 1440 = 23 after the first, at minute 796: 24 November, 13:16.
        for (int i = 0; i < 33917; ++i)
            lines << mediaplan::lineText(QDate(2026, 11, 1).addDays(i / 1440), (i % 1440) * 60);
        QElapsedTimer w;
        w.start();
        mediaplan::WriteSummary sum;
        QEventLoop loop;
        // The callback fills locals of this block by reference, which holds because loop.exec
        // below doesn't return before quit. It has to arrive while the loop runs, as a quit before
        // exec has no effect in Qt.
        mediaplan::writeListInBackground(App->FDConnectionSchedule.path(), scheduleId, lines, {},
                                         [&](const mediaplan::WriteSummary& r) {
                                             sum = r;
                                             loop.quit();
                                         });
        loop.exec();
        const double s = w.nsecsElapsed() / 1e9;
        // A partly written plan would give a false rate, so no figure is printed for it.
        if (sum.written != lines.size())
            return 1;
        print("plan_write_33917_s", s, "s");
        print("plan_write_rules_per_s", lines.size() / s, "rules/s");
    }
    {
        zsys::SqliteDb& db = App->FDConnectionLog;
        zsys::SqlTransaction tx(db);
        auto q = db.query(QStringLiteral("insert into airlog (trackId, type, startdatetime, title) values (:ID, :TYPE, :S, :T)"));
        const double day = zsys::toDays(QDateTime(QDate(2026, 11, 1), QTime(0, 0)));
        for (int i = 0; i < airlog::kMaxReportRows; ++i) {
            q.bind(QStringLiteral(":ID"), i + 1);
            q.bind(QStringLiteral(":TYPE"), 1 + i % 7);
            // Spreads the rows evenly over the day, about 1.32 s apart. The last one comes near
            // 86,398 s, still before midnight, so all of them belong to the reported day.
            q.bind(QStringLiteral(":S"), day + i * (86399.0 / airlog::kMaxReportRows) / 86400.0);
            q.bind(QStringLiteral(":T"), QStringLiteral("Исполнитель %1 — Песня %2").arg(i % 300).arg(i));
            q.exec();
            q.reset();
        }
        tx.commit();
    }
    QElapsedTimer t;
    t.start();
    const int rc = reportOfDay(QDate(2026, 11, 1), {});
    // The time covers building the page, loading the day and writing the report, and it is printed
    // even when the export failed.
    print("report_65535_ms", t.nsecsElapsed() / 1e6, "ms");
    return rc;
}

// The editor's transfer, which writes off the main thread, waited for.
mediaplan::WriteSummary writeAndWait(TTrackScheduleLogic& editor, const QStringList& lines)
{
    mediaplan::WriteSummary sum;
    QEventLoop loop;
    mediaplan::writeToEditor(editor, lines, nullptr, {}, [&](const mediaplan::WriteSummary& r) {
        sum = r;
        loop.quit();
    });
    loop.exec();
    return sum;
}

// Takes the file, the date and an optional --write with a track id. Returns 2 for wrong arguments
// and 1 when reading or writing fails. The recognised lines are printed in either mode; only
// --write passes them on to the schedule editor.
int importCommand(const QStringList& args)
{
    if (args.size() < 2)
        return 2;
    const QDate date = QDate::fromString(args[1], QStringLiteral("dd.MM.yyyy"));
    if (!date.isValid()) {
        std::fprintf(stderr, "not a date: %s\n", qPrintable(args[1]));
        return 2;
    }
    const int w = args.indexOf(QStringLiteral("--write"));
    // A --write with no id after it counts as absent, and the command then only prints.
    const bool write = w >= 0 && w + 1 < args.size();
    std::unique_ptr<bench::BenchCore> core;
    // The station is opened for writing alone, so a plain import runs without one. core is
    // declared outside the condition to stay alive until the editor is done.
    if (write && !(core = openStation()))
        return 1;
    mediaplan::ImportLogic logic;
    if (!logic.readXLS(args[0])) {
        say(QStringLiteral("hint: ") + logic.hint);
        return 1;
    }
    logic.listing();
    say(QStringLiteral("positions: time_col=%1 start_col=%2 day_row=%3")
            .arg(columnName(logic.blocksCol), columnName(logic.startCol),
                 logic.dayRow < 0 ? QStringLiteral("-") : QString::number(logic.dayRow)));
    // The list printed below is read after the start date is set, and the date is set after
    // listing has found the positions.
    logic.pickStartDate(date);
    say(QStringLiteral("hint: ") + logic.hint);
    for (const QString& line : logic.list)
        say(line);
    int rc = 0;
    if (write) {
        TTrackScheduleLogic editor;
        editor.fillData(args[w + 1].toInt(), QStringLiteral("tracks"));
        // Both an empty title and schedule id 0 after loading are taken as no such track. Text
        // that isn't a number arrives here as id 0, since toInt gives 0 for it.
        if (editor.title.isEmpty() && editor.scheduleID == 0) {
            std::fprintf(stderr, "no track %s\n", qPrintable(args[w + 1]));
            return 1;
        }
        const mediaplan::WriteSummary sum = writeAndWait(editor, logic.list);
        say(QStringLiteral("summary: ") + sum.message());
        rc = sum.errors.isEmpty() ? 0 : 1;
    }
    return rc;
}

// Returns 2 for a missing or wrong date, 1 when the station doesn't open or the export fails. The
// names after --untick are split at commas and not trimmed, so a space after a comma becomes part
// of the name.
int reportCommand(const QStringList& args)
{
    if (args.isEmpty())
        return 2;
    const QDate date = QDate::fromString(args[0], QStringLiteral("dd.MM.yyyy"));
    if (!date.isValid())
        return 2;
    QStringList untick;
    const int u = args.indexOf(QStringLiteral("--untick"));
    if (u >= 0 && u + 1 < args.size())
        untick = args[u + 1].split(QLatin1Char(','), Qt::SkipEmptyParts);
    const auto core = openStation();
    if (!core)
        return 1;
    return reportOfDay(date, untick);
}

}  // namespace

int main(int argc, char** argv)
{
    bench::headless();
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    try {
        // The mode runImportChild starts. It returns before a station is opened, so its memory
        // figure is that of the import alone. value gives an empty string past the end, so a call
        // without arguments falls through to the figures.
        if (args.value(0) == QStringLiteral("--import-run"))
            return importRun(args.value(1));
        if (args.value(0) == QStringLiteral("import"))
            return importCommand(args.mid(1));
        if (args.value(0) == QStringLiteral("report"))
            return reportCommand(args.mid(1));
        if (!args.isEmpty()) {
            std::fprintf(stderr, "usage: mediaplan_bench [import FILE dd.MM.yyyy [--write TRACK_ID] | "
                                 "report dd.MM.yyyy [--untick Песни,...]]\n");
            return 2;
        }
        // Made only for the figures, as the commands above work on the folder ZORVANE_DIR names.
        // It is held here so that it outlives the core opened inside figures.
        const bench::BenchFolder folder;
        return figures();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mediaplan_bench: %s\n", e.what());
        return 1;
    }
}
