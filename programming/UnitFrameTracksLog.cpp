/*
 * Shows the airings of one day in a panel grid and writes them to a report file. A change in the
 * calendar leads to showLogsFor, which puts the day's rows into the model; the grid's callbacks
 * then pick rows from that model by record number. Export reads the shown day again before it
 * writes, so the list and the report come from the same rows. The ticks of the export menu are
 * kept in filter, which goes to the report writer and leaves the list as it is.
 */
#include "programming/UnitFrameTracksLog.h"

#include "controls/RussianLocale.h"
#include "controls/UnitZdkComponents.h"
#include "core/ZdDataSource.h"
#include "core/AppUnit.h"
#include "platform/sys/Clock.h"
#include "pagekit/PageControls.h"

#include <QAbstractListModel>
#include <QCalendarWidget>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace airlog {

// The day's rows for the panel grid: record n has id n.
class DayModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows.size(); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows.size())
            return {};
        // Record numbers start at 1, so row 0 answers 1; the grid callbacks subtract 1 from RecNo
        // to get back to the index in rows.
        return index.row() + 1;
    }
    void set(QVector<Row> r)
    {
        // The swap must sit between the two reset calls: they tell attached views to drop indexes
        // that may point past the end of a shorter day.
        beginResetModel();
        rows = std::move(r);
        endResetModel();
    }
    QVector<Row> rows;
};

}  // namespace airlog

namespace {

// Tells exportXls whether a saved report can be opened: the offscreen and minimal platforms show
// nothing, and otherwise a display variable must be set.
bool hasDesktop()
{
    const QString p = QGuiApplication::platformName();
    if (p == QLatin1String("offscreen") || p == QLatin1String("minimal"))
        return false;
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

}  // namespace

// model_ is declared before source_ in the class, so it already exists when the source is built on
// it. Swapping the two declarations would hand over an unset pointer.
TFrameTracksLog::TFrameTracksLog(QWidget* parent)
    : TWorkFrame(parent), model_(new airlog::DayModel(this)), source_(new TzdModelSource(model_, 0, Qt::DisplayRole, this))
{
    setObjectName(QStringLiteral("TFrameTracksLog"));
    setAccessibleName(QStringLiteral("Эфирные логи"));
    auto* layout = new QVBoxLayout(this);

    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    dateButton = new QToolButton(bar);
    dateButton->setObjectName(QStringLiteral("dateButton"));
    dateButton->setText(QStringLiteral("Дата эфира"));
    dateButton->setAccessibleName(QStringLiteral("Дата эфира"));
    dateButton->setCheckable(true);
    dateButton->setChecked(true);
    dateButton->setFocusPolicy(Qt::StrongFocus);
    bar->addWidget(dateButton);
    exportButton = new QToolButton(bar);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    exportButton->setText(QStringLiteral("Экспорт"));
    exportButton->setAccessibleName(QStringLiteral("Экспорт"));
    exportButton->setPopupMode(QToolButton::InstantPopup);
    exportButton->setFocusPolicy(Qt::StrongFocus);
    exportMenu = new QMenu(exportButton);
    exportXlsAction = exportMenu->addAction(QStringLiteral("Экспорт в xls"));
    exportMenu->addSeparator();
    for (int i = 0; i < airlog::TypeFilter::Count; ++i) {
        QAction* a = exportMenu->addAction(airlog::TypeFilter::captions()[i]);
        a->setCheckable(true);
        a->setChecked(true);
        // The index is captured by value, so each tick keeps writing its own element of filter.
        // The connection comes after setChecked, so the initial tick writes nothing.
        connect(a, &QAction::toggled, this, [this, i](bool on) { filter.ticked[i] = on; });
        tickActions[i] = a;
    }
    exportButton->setMenu(exportMenu);
    bar->addWidget(exportButton);
    layout->addWidget(bar);

    auto* body = new QHBoxLayout;
    datePanel = new QWidget(this);
    datePanel->setObjectName(QStringLiteral("datePanel"));
    auto* dl = new QVBoxLayout(datePanel);
    dl->setContentsMargins(0, 0, 0, 0);
    dl->addWidget(new QLabel(QStringLiteral("Дата эфира"), datePanel));
    CalendarView1 = new QCalendarWidget(datePanel);
    zctl::speakRussian(CalendarView1);
    CalendarView1->setObjectName(QStringLiteral("CalendarView1"));
    CalendarView1->setAccessibleName(QStringLiteral("Дата эфира"));
    CalendarView1->setFirstDayOfWeek(Qt::Monday);
    CalendarView1->setGridVisible(true);
    dl->addWidget(CalendarView1);
    dl->addStretch(1);
    body->addWidget(datePanel);

    zdGridLog = new TzdGrid(this);
    zdGridLog->setObjectName(QStringLiteral("zdGridLog"));
    zdGridLog->setAccessibleName(QStringLiteral("Эфирный лог"));
    zdGridLog->SetPanelHeight(24);
    zdGridLog->SetDataSource(source_);
    zdGridLog->hide();
    // The row colour follows the track type; with no App, or a record outside the rows, the colour
    // the grid passed in is kept.
    zdGridLog->OnPaintPanelBackground = [this](TzdGrid* g, bool, QRect, QColor c) {
        const int i = g->RecNo - 1;
        return App && i >= 0 && i < model_->rows.size() ? App->tracktypeColors(model_->rows[i].type) : c;
    };
    zdGridLog->OnPaintPanel = [this](TzdGrid* g, bool, QRect) { paintRow(g); };
    zdGridLog->OnGetRowText = [this](TzdGrid*, int recNo) {
        const int i = recNo - 1;
        if (i < 0 || i >= model_->rows.size())
            return QString();
        return airlog::startText(model_->rows[i].start) + QLatin1Char(' ') + model_->rows[i].title;
    };
    // The row width depends on the grid's own resize events, which reach eventFilter through this.
    zdGridLog->installEventFilter(this);
    body->addWidget(zdGridLog, 1);
    layout->addLayout(body, 1);

    connect(dateButton, &QToolButton::toggled, datePanel, &QWidget::setVisible);
    connect(CalendarView1, &QCalendarWidget::selectionChanged, this, [this] {
        // An exception must not travel through Qt's signal dispatch, so a failed read ends here as
        // a log line.
        try {
            showLogsFor(CalendarView1->selectedDate());
        } catch (const std::exception& e) {
            log(QStringLiteral("CalendarView1Change: ") + QString::fromUtf8(e.what()));
        }
    });
    connect(exportXlsAction, &QAction::triggered, this, [this] {
        try {
            exportXls();
        } catch (const std::exception& e) {
            log(QStringLiteral("Экспорт в xls: ") + QString::fromUtf8(e.what()));
        }
    });
}

TFrameTracksLog::~TFrameTracksLog() = default;

const QVector<airlog::Row>& TFrameTracksLog::rows() const { return model_->rows; }

void TFrameTracksLog::init()
{
    inited = false;
    const QDate today = zsys::Clock::now().date();
    // Selecting the date that is already selected emits no selectionChanged, so in that case the
    // day has to be read directly. Otherwise a page reopened on the same day would keep its old
    // rows.
    if (CalendarView1->selectedDate() == today)
        showLogsFor(today);
    else
        CalendarView1->setSelectedDate(today);  // reads the day through the change
    inited = true;
}

void TFrameTracksLog::Inout() { inited = false; }

void TFrameTracksLog::showLogsFor(const QDate& datte)
{
    // With no App or an invalid date, the previous day and its rows stay in place.
    if (!App || !datte.isValid())
        return;
    shownDay = datte;
    model_->set(airlog::rowsOfDay(App->FDConnectionLog, datte));
    // After the rows are replaced the source goes back to the first record, since the former
    // position may not exist in the new day.
    source_->First();
    zdGridLog->show();
}

QString TFrameTracksLog::reportPath(const QDate& day)
{
    // The folder is appended without a separator, so ZorvanePath has to end with one. With no App
    // the path is relative to the working directory.
    return (App ? App->ZorvanePath : QString()) + QStringLiteral("output/") + airlog::reportFileName(day);
}

QString TFrameTracksLog::exportXls()
{
    // Before any day has been read, the calendar's selection stands in for the shown day.
    const QDate day = shownDay.isValid() ? shownDay : CalendarView1->selectedDate();
    const QString path = reportPath(day);
    log(QStringLiteral("экспорт ") + path);
    const QString caption = QStringLiteral("Экспорт в xls");
    // mkpath creates missing parent folders too and succeeds when the folder is already there.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        dialogs().message(this, QStringLiteral("Не удалось создать папку ") + QFileInfo(path).absolutePath(), caption, true);
        return {};
    }
    zdGridLog->setEnabled(false);
    // Airings go on while the page is open: the report holds the day as the log holds it now.
    if (App)
        showLogsFor(day);
    const airlog::ReportResult res = airlog::writeReport(path, model_->rows, filter);
    zdGridLog->setEnabled(true);
    if (!res.saved) {
        log(QStringLiteral("экспорт: ") + res.error);
        dialogs().message(this,
                          QStringLiteral("Отчёт не сохранён: ") + res.error +
                              QStringLiteral("\nВозможно, файл открыт в другой программе или папка закрыта для записи: ") +
                              path,
                          caption, true);
        return {};
    }
    // Here the report is already saved, so this is a notice and not an error: the path is still
    // returned.
    if (res.leftOut > 0)
        dialogs().message(this,
                          QStringLiteral("В лист помещается %1 строк: в отчёт не вошли последние %2 выходов")
                              .arg(airlog::kMaxReportRows)
                              .arg(res.leftOut),
                          caption, false);
    if (hasDesktop())
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    else
        log(QStringLiteral("экспорт: отчёт сохранён, открыть его негде (нет рабочего стола): ") + path);
    return path;
}

void TFrameTracksLog::paintRow(TzdGrid* grid)
{
    QPainter* p = grid->Canvas();
    const int i = grid->RecNo - 1;
    if (!p || i < 0 || i >= model_->rows.size())
        return;
    const airlog::Row& r = model_->rows[i];
    // Painting uses coordinates local to the row, so just the size of CurrentRect is taken and the
    // origin is 0, 0.
    const QRect all(0, 0, grid->CurrentRect.width(), grid->CurrentRect.height());
    const QColor bg = App ? App->tracktypeColors(r.type) : QColor(Qt::white);
    // The text colour follows the background: lightness 127 gives white text, 128 gives black.
    p->setPen(bg.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black));
    // The time column is measured from a full date and time pattern, not from the row's own text,
    // so titles start at the same x in rows drawn with the same font.
    const int timeW = p->fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000 00:00:00")) + 12;
    p->drawText(all.adjusted(6, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, airlog::startText(r.start));
    const QRect titleRect = all.adjusted(6 + timeW, 0, -4, 0);
    p->drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                p->fontMetrics().elidedText(r.title, Qt::ElideRight, titleRect.width()));
}

// The rows follow the list's own width: the list is hidden until a day is read, so the page's
// size says nothing about it.
bool TFrameTracksLog::eventFilter(QObject* watched, QEvent* e)
{
    // The panel is 16 pixels narrower than the grid, with a floor of 50: a grid of 516 gives 500,
    // one of 40 gives 50. The event still goes on to the base class.
    if (watched == zdGridLog && e->type() == QEvent::Resize)
        zdGridLog->SetPanelWidth(std::max(50, zdGridLog->width() - 16));
    return TWorkFrame::eventFilter(watched, e);
}
