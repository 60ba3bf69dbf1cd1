// The program's grids on a station of 20,000 tracks, offscreen; prints `name: value unit` lines.
// With --png DIR it also writes pictures of the controls.
#include "bench/common/BenchTemp.h"
#include "controls/Autosize.h"
#include "controls/RxGrids.h"
#include "controls/UnitZdkComponents.h"
#include "core/AppUnit.h"
#include "platform/sys/Sqlite.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// Measures how quickly the program's two grids paint and react, using a track file written to
// SQLite and loaded into memory first. The track grid is timed on 20,000 and on 200 rows, beside a
// panel of real widgets drawn row by row; then come paging and selecting all. The schedule grid
// follows with full frames and mouse hovers. Times are the calling thread's processor time, so
// painting has to happen inside the timed call, which is why repaints are forced rather than
// queued. With a picture folder given, the same controls are also saved as images.
void print(const char* name, double value, const char* unit)
{
    std::printf("%s: %g %s\n", name, value, unit);
    std::fflush(stdout);
}

// loadTracks fills this by position, so a change in the order of fields must be made there too.
struct Track {
    int id;
    QString title;
    int type;
    int duration;  // tenths of a second
    QString format;
};

// The library's rows as the main window keeps them: read once, painted from memory.
class TrackModel : public QAbstractTableModel {
public:
    // Read directly by LibraryHost::row and livePanelFrameMs; data() gives out only the id.
    std::vector<Track> rows;
    void setRows(std::vector<Track> r)
    {
        // The reset pair tells attached views that their old indexes and row count no longer hold.
        // The swap must stay between the two calls.
        beginResetModel();
        rows = std::move(r);
        endResetModel();
    }
    int rowCount(const QModelIndex& = {}) const override { return int(rows.size()); }
    int columnCount(const QModelIndex& = {}) const override { return 1; }
    QVariant data(const QModelIndex& i, int role) const override
    {
        if (role != Qt::DisplayRole || i.row() < 0 || i.row() >= int(rows.size()))
            return {};
        return rows[size_t(i.row())].id;
    }
};

// The rows depend only on their index, so each run gets the same table. The connection is local
// and closes on return, before loadTracks opens the file.
void makeTracks(const QString& file, int count)
{
    zsys::SqliteDb db;
    db.open(file);
    db.exec(QStringLiteral("create table tracks (id integer primary key autoincrement, title text, type integer, "
                           "duration integer, format text)"));
    static const char* const artists[] = {"Кино", "Аквариум", "Сплин", "Земфира", "Мумий Тролль", "ДДТ", "Браво", "Чайф"};
    static const char* const words[] = {"Звезда", "Город", "Ночь", "Дорога", "Весна", "Ветер", "Море", "Солнце", "Песня"};
    static const char* const formats[] = {"ПОП", "РОК", "ДЖЗ", "РЕК", "ЧАС"};
    zsys::SqlTransaction tr(db);
    auto ins = db.query(QStringLiteral("insert into tracks (title,type,duration,format) values (:T,:TY,:D,:F)"));
    for (int i = 0; i < count; ++i) {
        ins.reset();
        // The three word lists turn at different rates and the number makes each title unique: i =
        // 10 gives "Сплин — Город город 11".
        const QString title = QString::fromUtf8(artists[i % 8]) + QStringLiteral(" — ") + QString::fromUtf8(words[i % 9]) +
                              QLatin1Char(' ') + QString::fromUtf8(words[(i / 9) % 9]).toLower() + QLatin1Char(' ') +
                              QString::number(i + 1);
        ins.bind(QStringLiteral(":T"), title)
            .bind(QStringLiteral(":TY"), 1 + i % 5)
            .bind(QStringLiteral(":D"), 1200 + (i * 37) % 3000)
            .bind(QStringLiteral(":F"), QString::fromUtf8(formats[i % 5]));
        ins.exec();
    }
    tr.commit();
}

// Rows come in id order, so a smaller limit gives the first part of the same list: the 200-row
// model equals the start of the 20,000-row one.
void loadTracks(const QString& file, TrackModel& model, int limit)
{
    zsys::SqliteDb db;
    db.open(file);
    auto q = db.query(QStringLiteral("select id,title,type,duration,format from tracks order by id limit :L"));
    q.bind(QStringLiteral(":L"), limit);
    std::vector<Track> rows;
    while (q.next())
        rows.push_back(Track{int(q.integer(QStringLiteral("id"))), q.text(QStringLiteral("title")),
                             int(q.integer(QStringLiteral("type"))), int(q.integer(QStringLiteral("duration"))),
                             q.text(QStringLiteral("format"))});
    model.setRows(std::move(rows));
}

// Drops the tenths and pads the seconds: 1237 is 123 seconds, shown as 2:03. Minutes are not
// turned into hours.
QString lengthText(int tenths)
{
    const int s = tenths / 10;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// A host like the track library: type colour, title, length, format, two row buttons.
struct LibraryHost {
    // Has to match the grid's current source, because row() uses the grid's record number as an
    // index into this model.
    TrackModel* model;
    TApp* colours;
    TzdDBSpeedButton* prot;
    TzdDBSpeedButton* props;

    // Puts one pair of buttons on the grid's panel for all rows and sets the painting callbacks.
    // These hold `this`, so the host must stay in place for as long as the grid paints.
    void attach(TzdGrid* g)
    {
        QPixmap lock(12, 12);
        lock.fill(QColor(0x99, 0x33, 0x33));
        QPixmap gear(14, 14);
        gear.fill(QColor(0x33, 0x66, 0x99));
        prot = new TzdDBSpeedButton(g->Panel());
        prot->BoundsRect = QRect(728, 1, 18, 18);
        prot->Glyph = lock;
        prot->Hint = QStringLiteral("Защищён от удаления");
        props = new TzdDBSpeedButton(g->Panel());
        props->BoundsRect = QRect(791, 1, 20, 18);
        props->Glyph = gear;
        props->Hint = QStringLiteral("Свойства трека");
        g->OnPaintPanelBackground = [this](TzdGrid* grid, bool, QRect, QColor) {
            return colours->tracktypeColors(row(grid).type);
        };
        g->OnPaintPanel = [this](TzdGrid* grid, bool Selected, QRect) {
            const Track& t = row(grid);
            QPainter* c = grid->Canvas();
            c->setPen(Qt::black);
            c->drawText(QRect(5, 0, 490, 20), Qt::AlignVCenter | Qt::TextSingleLine, t.title);
            c->drawText(QRect(502, 0, 60, 20), Qt::AlignCenter | Qt::TextSingleLine, lengthText(t.duration));
            c->setPen(zctl::fromTColor(0xFF4848));
            c->drawText(QRect(609, 0, 100, 20), Qt::AlignVCenter | Qt::TextSingleLine, t.format);
            // Set anew for each painted row, as the buttons are shared: the lock shows on ids
            // divisible by 7, the properties button on selected rows.
            prot->Visible = t.id % 7 == 0;
            props->Visible = Selected;
        };
    }
    // Record numbers start at 1 and vector indexes at 0. There is no range check, so RecNo must
    // lie within the model.
    const Track& row(TzdGrid* g) const { return model->rows[size_t(g->RecNo - 1)]; }
};

// Needs at least one sample. With an odd count, as in the calls here, it is the true middle: the
// fourth of seven.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The GUI thread's own time (all painting here is on it): on a shared, busy machine the wall
// clock would count other processes' turns as well.
double threadMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

template <class F>
double timeMs(F&& f)
{
    // Counts only what `f` does before it returns on this thread; a paint event left in the queue
    // would not be included.
    const double start = threadMs();
    f();
    return threadMs() - start;
}

double frameMs(QWidget* w, int runs = 31)
{
    std::vector<double> v;
    // repaint() paints at once, whereas update() would only queue a paint and leave almost nothing
    // to time.
    for (int i = 0; i < runs; ++i)
        v.push_back(timeMs([&] { w->repaint(); }));
    return median(v);
}

// The other way to show rows: a live panel of widgets rendered into every slot.
double livePanelFrameMs(TrackModel& model)
{
    QWidget panel;
    panel.resize(854, 20);
    auto* lay = new QHBoxLayout(&panel);
    lay->setContentsMargins(5, 0, 0, 0);
    auto* title = new QLabel(&panel);
    auto* len = new QLabel(&panel);
    auto* fmt = new QLabel(&panel);
    auto* b1 = new QToolButton(&panel);
    auto* b2 = new QToolButton(&panel);
    for (QWidget* w : {static_cast<QWidget*>(title), static_cast<QWidget*>(len), static_cast<QWidget*>(fmt),
                       static_cast<QWidget*>(b1), static_cast<QWidget*>(b2)})
        lay->addWidget(w);
    // Settles style and fonts beforehand, so that the first timed run does not pay for them.
    panel.ensurePolished();
    QImage canvas(854, 1000, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> v;
    for (int run = 0; run < 11; ++run) {
        v.push_back(timeMs([&] {
            QPainter p(&canvas);
            // Fifty rows of 20 pixels fill the 1000-pixel image, the same area as the 854 by 1000
            // grid it is compared with. The model must hold at least 50 rows.
            for (int i = 0; i < 50; ++i) {
                const Track& t = model.rows[size_t(i)];
                title->setText(t.title);
                len->setText(lengthText(t.duration));
                fmt->setText(t.format);
                panel.render(&p, QPoint(0, i * 20));
            }
        }));
    }
    return median(v);
}

void clickRecord(TzdGrid* g, int recNo, Qt::KeyboardModifiers mods)
{
    // Slot 0 is the top record, so with record 1 on top, record 4 is in slot 3. The record has to
    // be in view for the click to land on it.
    QTest::mouseClick(g, Qt::LeftButton, mods, g->GetSlotRect(recNo - g->TopRecNo()).center());
}

}  // namespace

int main(int argc, char** argv)
{
    bench::privateTemp();
    // Must be set before QApplication is created, which is when Qt picks its platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString pngDir;
    for (int i = 1; i + 1 < argc; ++i)
        if (QString::fromLocal8Bit(argv[i]) == QLatin1String("--png"))
            pngDir = QString::fromLocal8Bit(argv[i + 1]);
    if (!pngDir.isEmpty())
        QDir().mkpath(pngDir);

    TApp colours;  // only its type colour table (the light theme)
    colours.updatePrefsUI();

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tracks.sdb"));
    makeTracks(file, 20000);
    TrackModel big, small;
    loadTracks(file, big, 20000);
    loadTracks(file, small, 200);

    TzdModelSource bigSource(&big), smallSource(&small);
    TzdGrid grid;
    grid.resize(854, 1000);
    grid.SetPanelHeight(20);
    grid.SetPanelWidth(854);
    grid.SetShowFocus(false);
    LibraryHost host{&big, &colours, nullptr, nullptr};
    host.attach(&grid);
    // The host still points at the big model here, which paints the same rows, as the small one is
    // its first 200.
    grid.SetDataSource(&smallSource);
    grid.show();
    QApplication::setActiveWindow(&grid);
    grid.setFocus();
    (void)QTest::qWaitForWindowActive(&grid);
    bigSource.MoveTo(10000);  // mid-list, where it is no cheaper than at the top
    grid.SetDataSource(&bigSource);
    QApplication::processEvents();

    // Big and small frames alternate, so that a busy machine weighs on both alike.
    smallSource.MoveTo(100);
    std::vector<double> bigFrames, smallFrames;
    for (int round = 0; round < 7; ++round) {
        bigFrames.push_back(frameMs(&grid, 9));
        // The model changes together with the source. With the small model still set, record
        // 10,000 of the big source would index far past its 200 rows.
        host.model = &small;
        grid.SetDataSource(&smallSource);
        smallFrames.push_back(frameMs(&grid, 9));
        host.model = &big;
        grid.SetDataSource(&bigSource);
    }
    const double frame = median(bigFrames), frameSmall = median(smallFrames);
    print("grid_frame_ms", frame, "ms");
    // Near 1 when the cost of a frame does not grow with the number of tracks.
    print("frame_20000_over_200", frame / frameSmall, "x");
    print("live_panel_frame_ms", livePanelFrameMs(big), "ms");

    std::vector<double> pd;
    for (int i = 0; i < 21; ++i)
        pd.push_back(timeMs([&] {
            // Starting near record 10,000, the 21 pages of about 50 rows stay well inside the
            // list, so each press really moves it.
            QTest::keyClick(&grid, Qt::Key_PageDown);
            grid.repaint();
        }));
    print("page_down_ms", median(pd), "ms");

    std::vector<double> sa;
    for (int i = 0; i < 9; ++i) {
        // Cleared outside the timed part, so that each Ctrl+A starts with nothing selected.
        grid.UnselectAll();
        sa.push_back(timeMs([&] {
            QTest::keyClick(&grid, Qt::Key_A, Qt::ControlModifier);
            grid.repaint();
        }));
    }
    print("select_all_ms", median(sa), "ms");
    print("select_all_rows", grid.GetSelCount(), "rows");
    // Without this the count after the Cyrillic key would still show the selection made by the
    // Latin one.
    grid.UnselectAll();
    QKeyEvent ctrlF(QEvent::KeyPress, 0x424, Qt::ControlModifier, QStringLiteral("ф"));  // the A key, Russian layout
    QApplication::sendEvent(&grid, &ctrlF);
    print("select_all_rows_cyrillic", grid.GetSelCount(), "rows");
    grid.UnselectAll();

    if (!pngDir.isEmpty()) {
        // Back to the top, so that the records clicked below are in view.
        bigSource.First();
        clickRecord(&grid, 2, {});
        // Record 8 is clicked twice with Ctrl, so the picture also shows what a second such click
        // leaves.
        for (int r : {4, 6, 8, 8})
            clickRecord(&grid, r, Qt::ControlModifier);
        grid.grab().save(pngDir + QStringLiteral("/zdgrid.png"));
    }

    // The schedule editor's grid: 1440 minute rows by 8 columns.
    TRxDrawGrid dg;
    dg.resize(854, 1000);
    dg.SetColCount(8);
    dg.SetRowCount(1440);
    dg.SetFixedCols(1);
    dg.SetFixedRows(1);
    dg.SetDefaultColWidth(100);
    dg.SetColWidths(0, 60);
    dg.SetGridLineWidth(1);
    dg.SetGridLineOnEveryRow(4);
    dg.SetGradientStartColor(QColor(0xFF, 0x00, 0xFF));
    // Fixed cells get headings and return early: row 62 shows 01:01, since row 1 is 00:00, and
    // column 3 shows "День 3". The corner cell stays empty.
    dg.OnDrawCell = [](TDrawGrid* g, int c, int r, QRect rect, TGridDrawState st) {
        QPainter* p = g->Canvas();
        if (st & gdFixed) {
            if (c == 0 && r > 0)
                p->drawText(rect, Qt::AlignCenter, QStringLiteral("%1:%2").arg((r - 1) / 60, 2, 10, QLatin1Char('0')).arg((r - 1) % 60, 2, 10, QLatin1Char('0')));
            else if (r == 0 && c > 0)
                p->drawText(rect, Qt::AlignCenter, QStringLiteral("День %1").arg(c));
            return;
        }
        // Colours every fifth cell along the diagonals, such as column 1, row 4. The fill starts
        // one pixel in from the left and top, leaving those edges unpainted.
        if ((r + c) % 5 == 0)
            p->fillRect(rect.adjusted(1, 1, 0, 0), QColor(0xAA, 0xFF, 0xAA));
    };
    dg.show();
    QApplication::processEvents();
    print("drawgrid_frame_ms", frameMs(&dg), "ms");
    std::vector<double> hv;
    for (int i = 0; i < 21; ++i) {
        // Column and row both change from one pass to the next, so each move enters a new cell.
        // The cell is looked up before the timing starts.
        const QRect cell = dg.CellRect(1 + i % 7, 1 + (i * 3) % 40);
        hv.push_back(timeMs([&] {
            QMouseEvent move(QEvent::MouseMove, QPointF(cell.center()), dg.mapToGlobal(QPointF(cell.center())), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            // Delivered directly, so the grid's handler has run by the time this returns. The
            // paint request can then be sent to the grid itself because it is a top-level window.
            QApplication::sendEvent(&dg, &move);
            QCoreApplication::sendPostedEvents(&dg, QEvent::UpdateRequest);  // paints what the move invalidated
        }));
    }
    print("drawgrid_hover_ms", median(hv), "ms");
    if (!pngDir.isEmpty())
        dg.grab().save(pngDir + QStringLiteral("/drawgrid_cross.png"));  // with the last hover's cross-hair

    if (!pngDir.isEmpty()) {
        // A second grid with no fixed cells and no draw callback, so the picture shows the grid's
        // own lines and background. It is never shown; grab() renders it all the same.
        TRxDrawGrid shot;
        shot.resize(8 * 64 + 20, 60 * 18 + 4);
        shot.SetColCount(8);
        shot.SetRowCount(60);
        shot.SetFixedCols(0);
        shot.SetFixedRows(0);
        shot.SetDefaultRowHeight(18);
        shot.SetGridLineWidth(1);
        shot.SetGridLineOnEveryRow(4);
        shot.SetGradientStartColor(QColor(0xFF, 0x00, 0xFF));
        shot.SetColor(Qt::white);
        shot.grab().save(pngDir + QStringLiteral("/drawgrid.png"));

        TAutoSizeLabel label;
        label.resize(1030, 372);
        label.SetText(QStringLiteral("12:24:45"));
        label.grab().save(pngDir + QStringLiteral("/label.png"));
        // The same label is made tall and narrow before its text is turned, so the second picture
        // shows it fitted to the other shape.
        label.resize(200, 600);
        label.SetAngle(ta90);
        label.grab().save(pngDir + QStringLiteral("/label90.png"));
    }
    return 0;
}
