/*
 * Leads the user from an Excel media plan to a list of airings. The window asks for a file, shows
 * its cells in a table with fixed labels, and lets the user mark the time column, the start column
 * and the date row and pick the start date. Each such step goes to the logic object, which returns
 * a Step and sets a hint; applyStep turns these into panels, list text and column widths. Table
 * model and delegate read that same object and keep no cells, so they must be refreshed after it
 * changes. stopMe holds back timers and hints once the window closes.
 */
#include "programming/ScheduleXLSparser.h"

#include "controls/FrozenTableView.h"
#include "controls/RussianLocale.h"
#include "core/AppUnit.h"
#include "platform/sys/IniFile.h"

#include <QAbstractTableModel>
#include <algorithm>
#include <QCalendarWidget>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace mediaplan {

namespace {

// The first three colours each stand for one position the user has to mark: the colour fills the
// label cells while the position is unset and becomes the stripe over the cells once it is set.
const QColor kTimeColor(136, 238, 85);
const QColor kStartColor(255, 136, 85);
const QColor kDayColor(85, 136, 255);
const QColor kFixedColor(228, 228, 228);
const QColor kGreyFill(243, 243, 243);
// Lighter than the text elsewhere, still readable on its fill.
const QColor kGreyText(100, 100, 100);

// The first column and the first two rows hold labels, not plan cells. setFrozen(2, 1) in the form
// has to match this.
bool isFixed(int x, int y) { return x == 0 || y < 2; }

}  // namespace

// The plan's table: a view over the sparse cells, never a matrix of strings.
class TableModel : public QAbstractTableModel {
public:
    // Holds a reference, not a copy, so the logic object has to stay alive for as long as the
    // model is read.
    explicit TableModel(const ImportLogic& logic, QObject* parent) : QAbstractTableModel(parent), logic_(logic) {}
    // A flat table has no children, hence 0 for a valid parent. The counts are read live from the
    // logic object, so the views learn of a new size only through reset.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : logic_.tableRows(); }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : logic_.tableCols();
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const int x = index.column(), y = index.row();
        const bool fixed = isFixed(x, y);
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:  // cells are narrow; the whole text on hover
        case Qt::AccessibleTextRole:
            return fixed ? logic_.labelAt(x, y) : logic_.tableText(x, y);
        case Qt::FontRole:
            return fixed ? QVariant(labelFont) : QVariant();
        case Qt::TextAlignmentRole:
            return fixed ? int(Qt::AlignCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::BackgroundRole:
            if (fixed)
                return fixedColor(x, y);
            return greyed(x, y) ? QVariant(kGreyFill) : QVariant();
        case Qt::ForegroundRole:
            // White text on the strong colours, black on the plain grey of a label with nothing
            // left to ask.
            if (fixed)
                return fixedColor(x, y) == kFixedColor ? QColor(Qt::black) : QColor(Qt::white);
            return greyed(x, y) ? QVariant(kGreyText) : QVariant();
        default:
            return {};
        }
    }
    // There is no data to swap between the two calls; the pair makes the views forget their sizes,
    // selection and current cell and read all again. Needed whenever the number of rows or columns
    // may have changed.
    void reset()
    {
        beginResetModel();
        endResetModel();
    }
    // For a new choice in a table of the same size: it covers the plan cells too, since their
    // greying depends on the choice, and it keeps the selection, which reset would lose.
    void changedLabels() { emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1)); }

    // Small enough for "время?" in a 40 px cell.
    QFont labelFont;

    // A position below 0 is unset. Row 0 then asks for the time column, row 1 for the start
    // column, and column 0 from row 2 down for the date row; the two corner cells stay grey.
    QColor fixedColor(int x, int y) const
    {
        if (y == 0 && x > 0 && logic_.blocksCol < 0)
            return kTimeColor;
        if (y == 1 && x > 0 && logic_.startCol < 0)
            return kStartColor;
        if (x == 0 && y > 1 && logic_.dayRow < 0)
            return kDayColor;
        return kFixedColor;
    }
    // Left of the first day column or above the day row, except the times below the day row.
    bool greyed(int x, int y) const
    {
        // Positions in the logic object are one less than their table column or row. With
        // blocksCol 0, startCol 5 and dayRow 3, these are 1, 6 and 4: cell (1, 5) is a time below
        // the date row and stays clear, (3, 7) is left of column 6 and (7, 3) above row 4, so both
        // are greyed.
        const int T = logic_.blocksCol + 1, S = logic_.startCol + 1, D = logic_.dayRow + 1;
        if (logic_.blocksCol >= 0 && x == T && logic_.dayRow >= 0 && y > D)
            return false;
        return (logic_.startCol >= 0 && x < S) || (logic_.dayRow >= 0 && y < D);
    }

private:
    const ImportLogic& logic_;
};

// The chosen positions' stripes over the cells.
class StripeDelegate : public QStyledItemDelegate {
public:
    StripeDelegate(const ImportLogic& logic, QObject* parent) : QStyledItemDelegate(parent), logic_(logic) {}
    // The stripes are drawn after the base class has painted, so neither a cell's background nor
    // its selection hides them.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QVariant bg = index.data(Qt::BackgroundRole);
        if (bg.isValid())
            p->fillRect(option.rect, bg.value<QColor>());
        const int x = index.column(), y = index.row();
        const QRect r = option.rect;
        // The text of a striped column starts after its stripe, so the stripe covers none of it.
        QStyleOptionViewItem text(option);
        if ((logic_.blocksCol >= 0 && x == logic_.blocksCol + 1) || (logic_.startCol >= 0 && x == logic_.startCol + 1))
            text.rect.setLeft(r.left() + kStripe);
        QStyledItemDelegate::paint(p, text, index);
        if (logic_.blocksCol >= 0 && x == logic_.blocksCol + 1)
            p->fillRect(QRect(r.left(), r.top(), kStripe, r.height()), kTimeColor);
        if (logic_.startCol >= 0 && x == logic_.startCol + 1)
            p->fillRect(QRect(r.left(), r.top(), kStripe, r.height()), kStartColor);
        // bottom() is the last pixel row inside the cell, so bottom() - 2 with height 3 fills
        // exactly the last three: rows 17 to 19 of a 20-pixel cell.
        if (logic_.dayRow >= 0 && y == logic_.dayRow + 1)
            p->fillRect(QRect(r.left(), r.bottom() - 2, r.width(), 3), kDayColor);
    }

private:
    // contentWidth adds the same 5 pixels to a striped column; change both together or the text
    // will no longer fit.
    static constexpr int kStripe = 5;
    const ImportLogic& logic_;
};

}  // namespace mediaplan

namespace {

// Runs a handler and logs a std::exception instead of letting it escape into Qt's event loop,
// which does not support exceptions thrown from slots. The text in what tells the log which step
// failed; other thrown types pass through.
template <class F>
void guarded(const char* what, F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        if (App)
            App->Log(QStringLiteral("TScheduleXLSForm ") + QString::fromLatin1(what) + QStringLiteral(": ") +
                     QString::fromUtf8(e.what()));
    }
}

}  // namespace

TScheduleXLSForm::TScheduleXLSForm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("TScheduleXLSForm"));
    setWindowTitle(QStringLiteral("Распознавание расписания из Excel"));
    resize(900, 560);
    logic.log = [](const QString& line) {
        if (App)
            App->Log(line);
    };

    auto* layout = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("titleBar"));
    calendarItem = new QToolButton(bar);
    calendarItem->setObjectName(QStringLiteral("calendarItem"));
    calendarItem->setText(QStringLiteral("Открыть календарь"));
    calendarItem->setAccessibleName(QStringLiteral("Открыть календарь"));
    calendarItem->setFocusPolicy(Qt::StrongFocus);
    bar->addWidget(calendarItem);
    recognizeButton = new QPushButton(QStringLiteral("Распознать"), bar);
    recognizeButton->setObjectName(QStringLiteral("recognizeButton"));
    recognizeButton->setAccessibleName(QStringLiteral("Распознать"));
    bar->addWidget(recognizeButton);
    listItem = new QToolButton(bar);
    listItem->setObjectName(QStringLiteral("listItem"));
    listItem->setText(QStringLiteral("Список выходов"));
    listItem->setAccessibleName(QStringLiteral("Список выходов"));
    listItem->setFocusPolicy(Qt::StrongFocus);
    bar->addWidget(listItem);
    spinner = new QProgressBar(bar);
    // Equal limits turn the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(80);
    spinner->setAccessibleName(QStringLiteral("Чтение файла"));
    spinner->hide();
    bar->addWidget(spinner);
    layout->addWidget(bar);
    hintLine = new QLabel(this);
    hintLine->setObjectName(QStringLiteral("hintLine"));
    hintLine->setAccessibleName(QStringLiteral("Подсказка"));
    hintLine->setMinimumHeight(22);
    QFont hf = hintLine->font();
    hf.setBold(true);
    hintLine->setFont(hf);
    layout->addWidget(hintLine);

    model_ = new mediaplan::TableModel(logic, this);
    StringGrid = new zctl::FrozenTableView(this);
    StringGrid->setObjectName(QStringLiteral("StringGrid"));
    StringGrid->setAccessibleName(QStringLiteral("Медиаплан"));
    QFont lf = font();
    // Shrinks the label font until this word takes 32 of a cell's 40 pixels, but not below 6
    // points: a width of 48 at 12 points gives 12 * 32 / 48 = 8. A font sized in pixels reports -1
    // points and is left alone.
    const int labelW = QFontMetrics(lf).horizontalAdvance(QStringLiteral("время?"));
    if (labelW > 32 && lf.pointSizeF() > 0)
        lf.setPointSizeF(std::max(6.0, lf.pointSizeF() * 32 / labelW));
    model_->labelFont = lf;
    StringGrid->setModel(model_);
    StringGrid->setItemDelegate(new mediaplan::StripeDelegate(logic, StringGrid));
    StringGrid->setShowGrid(false);
    StringGrid->horizontalHeader()->hide();
    StringGrid->verticalHeader()->hide();
    StringGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    StringGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    StringGrid->horizontalHeader()->setDefaultSectionSize(40);
    StringGrid->verticalHeader()->setDefaultSectionSize(20);
    StringGrid->horizontalHeader()->setMinimumSectionSize(10);
    StringGrid->verticalHeader()->setMinimumSectionSize(10);
    StringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid->setWordWrap(false);
    StringGrid->setFrozen(2, 1);
    // Enabled again by listing, once a file has been read.
    StringGrid->setEnabled(false);
    // Mouse events arrive at the viewports that draw the cells, of which a table with frozen parts
    // has several, while keys arrive at the table itself; eventFilter needs both.
    for (QWidget* cells : StringGrid->cellViewports())
        cells->installEventFilter(this);
    StringGrid->installEventFilter(this);
    layout->addWidget(StringGrid, 1);

    // The list slides in from the left over the table.
    listPanel = new QWidget(this);
    // This panel and the calendar's are children of the dialog but in none of its layouts, so they
    // can lie over the table; their geometry has to be set by hand from panelPlaces.
    listPanel->setObjectName(QStringLiteral("listPanel"));
    listPanel->setAutoFillBackground(true);
    auto* ll = new QVBoxLayout(listPanel);
    ll->setContentsMargins(4, 4, 4, 4);
    sMemo1 = new QPlainTextEdit(listPanel);
    sMemo1->setObjectName(QStringLiteral("sMemo1"));
    sMemo1->setAccessibleName(QStringLiteral("Список выходов"));
    sMemo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    ll->addWidget(sMemo1, 1);
    transferButton = new QPushButton(QStringLiteral("Перенести в ролик!"), listPanel);
    transferButton->setObjectName(QStringLiteral("transferButton"));
    transferButton->setAccessibleName(QStringLiteral("Перенести в ролик!"));
    ll->addWidget(transferButton);
    listPanel->hide();

    calendarPanel = new QWidget(this);
    calendarPanel->setObjectName(QStringLiteral("calendarPanel"));
    calendarPanel->setAutoFillBackground(true);
    auto* cl = new QVBoxLayout(calendarPanel);
    cl->setContentsMargins(4, 4, 4, 4);
    CalendarView1 = new QCalendarWidget(calendarPanel);
    CalendarView1->setObjectName(QStringLiteral("CalendarView1"));
    CalendarView1->setAccessibleName(QStringLiteral("Дата начала кампании"));
    zctl::speakRussian(CalendarView1);
    CalendarView1->setFirstDayOfWeek(Qt::Monday);
    CalendarView1->setGridVisible(true);
    cl->addWidget(CalendarView1);
    auto* closeCalendar = new QPushButton(QStringLiteral("Закрыть"), calendarPanel);
    closeCalendar->setAccessibleName(QStringLiteral("Закрыть календарь"));
    cl->addWidget(closeCalendar);
    calendarPanel->hide();

    // Each entry stands in for a click on a label cell. For a cell in column 3, row 7 they pass
    // (3, 0) for the time column, (3, 1) for the start column and (0, 7) for the date row.
    cellMenu = new QMenu(this);
    QAction* heading = cellMenu->addAction(QStringLiteral("Что здесь? Выберите:"));
    heading->setEnabled(false);
    connect(cellMenu->addAction(QStringLiteral("Это столбец времени (например, 12:20)")), &QAction::triggered, this,
            [this] { guarded("N1Click", [this] { StringGridFixedCellClick(menuCol_, 0); }); });
    connect(cellMenu->addAction(QStringLiteral("Это день, где стартует рекламная кампания (первый выход)")),
            &QAction::triggered, this, [this] { guarded("N2Click", [this] { StringGridFixedCellClick(menuCol_, 1); }); });
    connect(cellMenu->addAction(QStringLiteral("Это строка, где указаны даты (например, 1 ноября)")),
            &QAction::triggered, this, [this] { guarded("N3Click", [this] { StringGridFixedCellClick(0, menuRow_); }); });

    const auto slideOf = [this](QWidget* panel) {
        auto* slide = new QPropertyAnimation(panel, "geometry", this);
        slide->setDuration(kSlideMs);
        slide->setEasingCurve(QEasingCurve::OutCubic);
        return slide;
    };
    listSlide = slideOf(listPanel);
    calendarSlide = slideOf(calendarPanel);

    hintTimer = new QTimer(this);
    // One letter per tick, so a hint of 50 letters takes about half a second.
    hintTimer->setInterval(10);
    connect(hintTimer, &QTimer::timeout, this, [this] { guarded("hint", [this] { typeHint(); }); });
    calendarTimer = new QTimer(this);
    calendarTimer->setSingleShot(true);
    calendarTimer->setInterval(720);
    // stopMe is tested when the wait is over, because the window may have been closed in the
    // meantime.
    connect(calendarTimer, &QTimer::timeout, this, [this] {
        guarded("calendar", [this] {
            if (!stopMe)
                showCalendarPanel(true);
        });
    });

    connect(calendarItem, &QToolButton::clicked, this,
            [this] { guarded("calendarItemClick", [this] { showCalendarPanel(calendarPanel->isHidden()); }); });
    connect(listItem, &QToolButton::clicked, this, [this] {
        guarded("listItemClick", [this] {
            showListPanel(listPanel->isHidden());
            if (!listPanel->isHidden())
                sMemo1->setFocus();
        });
    });
    connect(closeCalendar, &QPushButton::clicked, this, [this] { showCalendarPanel(false); });
    connect(CalendarView1, &QCalendarWidget::clicked, this,
            [this](const QDate& d) { guarded("CalendarView1Change", [this, d] { CalendarView1Change(d); }); });
    // activated covers Enter, but a double click emits it as well as clicked, so
    // CalendarView1Change has to bear two calls for the same date.
    connect(CalendarView1, &QCalendarWidget::activated, this,
            [this](const QDate& d) { guarded("CalendarView1Change", [this, d] { CalendarView1Change(d); }); });
    connect(recognizeButton, &QPushButton::clicked, this,
            [this] { guarded("recognizeButtonClick", [this] { recognizeButtonClick(); }); });
    connect(transferButton, &QPushButton::clicked, this,
            [this] { guarded("transferButtonClick", [this] { transferButtonClick(); }); });
    sMemo1->installEventFilter(this);
    // The program's Esc comes as its close-all message (a global key never reaches this window):
    // it cancels the import, unless a question or the file dialog of the window is open.
    if (App)
        connect(App, &TApp::escMessage, this, [this] {
            guarded("ZRV_ESC_MSG", [this] {
                if (!isVisible() || asking_)
                    return;
                App->Log(QStringLiteral("TScheduleXLSForm ZRV_ESC_MSG"));
                reject();
            });
        });
}

// Set before the base class destructor destroys the child timers and widgets.
TScheduleXLSForm::~TScheduleXLSForm() { stopMe = true; }

// Reads the file in one blocking call. Table and hint are refreshed on failure too, so the hint
// can tell what happened; the caller must go on to listing only when the result is true.
bool TScheduleXLSForm::readXLS(const QString& name)
{
    setWindowTitle(QFileInfo(name).fileName());
    spinner->show();
    // The reading holds the main thread: lay the bar out and paint the spinner before it starts.
    if (QLayout* barLayout = spinner->parentWidget()->layout())
        barLayout->activate();
    // repaint draws at once; update would wait for the event loop, which does not run during the
    // reading.
    spinner->repaint();
    const bool ok = logic.readXLS(name);
    spinner->hide();
    refreshTable();
    setHint(logic.hint);
    return ok;
}

// The reset comes before applyStep, which measures the columns through the model.
void TScheduleXLSForm::listing()
{
    const mediaplan::Step step = logic.listing();
    refreshTable();
    StringGrid->setEnabled(true);
    applyStep(step);
}

// Takes table coordinates, from a click, a key or the cell menu alike. The table keeps its size
// here, so a data change is enough and the selection survives.
void TScheduleXLSForm::StringGridFixedCellClick(int ACol, int ARow)
{
    const mediaplan::Step step = logic.fixedCellClick(ACol, ARow);
    model_->changedLabels();
    applyStep(step);
}

void TScheduleXLSForm::CalendarView1Change(const QDate& date)
{
    if (!date.isValid())
        return;
    calendarItem->setText(QStringLiteral("Старт ") + date.toString(QStringLiteral("dd.MM.yyyy")));
    calendarItem->setAccessibleName(calendarItem->text());
    const mediaplan::Step step = logic.pickStartDate(date);
    // Closed here because applyStep leaves the calendar open when the step is Recognised, which
    // picking a date can lead to.
    showCalendarPanel(false);
    applyStep(step);
}

void TScheduleXLSForm::recognizeButtonClick() { applyStep(logic.recognise()); }

// Writes nothing itself: doSave tells the caller that the list is to be transferred. asking_
// covers the time the question is open, so that an Esc message then does not close the whole
// window. OnAsk, when set, answers in place of the message box.
void TScheduleXLSForm::transferButtonClick()
{
    const QString text = QStringLiteral("Прикрепить МП к ролику?\r\nСтарые выходы сохранятся");
    bool yes = false;
    asking_ = true;
    if (OnAsk)
        yes = OnAsk(text);
    else
        yes = QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    asking_ = false;
    if (!yes)
        return;
    doSave = true;
    accept();
}

// Taken from the text box, so edits made there by hand count. An empty box gives one empty line,
// not an empty list.
QStringList TScheduleXLSForm::lines() const
{
    return sMemo1->toPlainText().split(QLatin1Char('\n'));
}

// The common end of each step: hint, calendar, list and column widths are brought in line with the
// logic object. It closes the calendar at once, and OpenCalendar opens it again after the timer's
// delay.
void TScheduleXLSForm::applyStep(mediaplan::Step step)
{
    if (step != mediaplan::Step::Recognised)
        showCalendarPanel(false);
    setHint(logic.hint);
    if (step == mediaplan::Step::OpenCalendar)
        calendarTimer->start();
    if (step == mediaplan::Step::Recognised) {
        sMemo1->setPlainText(logic.list.join(QLatin1Char('\n')));
        if (logic.listOpen)
            showListPanel(true);
    }
    // 40 px at least, wider where a cell's text needs it (dates, times): no cell is cut.
    for (int x = 1; x < model_->columnCount(); ++x) {
        // A measured 100 stays 100 and 500 is held to 320, while a column measuring 30 gets 40, or
        // 64 if it is the time column.
        const int w = std::clamp(contentWidth(x), x == logic.blocksCol + 1 ? 64 : 40, 320);
        if (StringGrid->columnWidth(x) != w)
            StringGrid->setColumnWidth(x, w);
        // Reached after column x has been handled. With no time column the loop ends at 61; with
        // blocksCol 80, shown in column 81, it goes on to 83, so a time column far to the right
        // still gets its width.
        if (x > 60 && x > logic.blocksCol + 2)
            break;  // only the first columns can have been widened
    }
    // The stripes depend on the logic object, whose changes the views do not see, so they are told
    // to repaint.
    for (QWidget* cells : StringGrid->cellViewports())
        cells->update();
}

// Measures the first 400 rows at most, which bounds the work in a long plan; a wider text further
// down does not count. The 10 pixels are for the cell margins.
int TScheduleXLSForm::contentWidth(int column) const
{
    const QFontMetrics fm(StringGrid->font());
    int widest = 0;
    for (int r = 0, n = std::min(model_->rowCount(), 400); r < n; ++r)
        widest = std::max(widest, fm.horizontalAdvance(model_->index(r, column).data().toString()));
    // The time and first day columns also hold their 5-pixel stripe before the text.
    const bool striped = (logic.blocksCol >= 0 && column == logic.blocksCol + 1) || (logic.startCol >= 0 && column == logic.startCol + 1);
    return widest + 10 + (striped ? 5 : 0);
}

// Replaces a hint still being typed: the new target is set and the label emptied before the timer
// starts over. Screen readers get the whole text at once through the description. An empty text
// just clears the line.
void TScheduleXLSForm::setHint(const QString& text)
{
    hintTarget_ = text;
    hintLine->clear();
    hintLine->setAccessibleDescription(text);
    if (!stopMe && !text.isEmpty())
        hintTimer->start();
}

// The label itself holds the progress: each tick shows one letter more than it has now. For a hint
// of three letters the fourth tick stops the timer. It also stops when the label is no longer the
// beginning of the target.
void TScheduleXLSForm::typeHint()
{
    const QString now = hintLine->text();
    if (stopMe || now.size() >= hintTarget_.size() || !hintTarget_.startsWith(now)) {
        hintTimer->stop();
        return;
    }
    hintLine->setText(hintTarget_.left(now.size() + 1));
}

void TScheduleXLSForm::showListPanel(bool on)
{
    const mediaplan::PanelPlaces p = panelPlaces();
    showPanel(listPanel, listSlide, on, p.listFrom, p.list);
}

void TScheduleXLSForm::showCalendarPanel(bool on)
{
    const mediaplan::PanelPlaces p = panelPlaces();
    showPanel(calendarPanel, calendarSlide, on, p.calendarFrom, p.calendar);
    // Follows showPanel, since a hidden widget cannot take the focus at once.
    if (on)
        CalendarView1->setFocus();
}

// A hidden panel slides in; an open one stays where it is; closing is at once.
void TScheduleXLSForm::showPanel(QWidget* panel, QPropertyAnimation* slide, bool on, const QRect& from, const QRect& to)
{
    // The slide is stopped as well, so it does not go on moving a panel that is closed.
    if (!on) {
        slide->stop();
        panel->hide();
        return;
    }
    // The start place is set before show, otherwise the panel would appear for a moment where it
    // last was. A panel already open skips this, so a second call does not restart its slide.
    if (panel->isHidden()) {
        panel->setGeometry(from);
        panel->show();
        slide->setStartValue(from);
        slide->setEndValue(to);
        slide->start();
    }
    // Whichever panel was asked for last lies on top of the other.
    panel->raise();
}

mediaplan::PanelPlaces TScheduleXLSForm::panelPlaces() const
{
    // As wide as the longest line of the list, so none is cut.
    const QFontMetrics fm = sMemo1->fontMetrics();
    // The least width, one full date and time, which also serves while the list is empty.
    int widest = fm.horizontalAdvance(QStringLiteral("00.00.0000 00:00:00"));
    for (const QString& line : logic.list)
        widest = std::max(widest, fm.horizontalAdvance(line));
    return mediaplan::panelPlaces(StringGrid->geometry(), width(), widest, calendarPanel->sizeHint());
}

// Hidden panels are moved too; it does no harm, as showPanel sets the start place anew on opening.
void TScheduleXLSForm::placePanels()
{
    // A resize puts a panel still sliding straight to its new place.
    listSlide->stop();
    calendarSlide->stop();
    const mediaplan::PanelPlaces p = panelPlaces();
    listPanel->setGeometry(p.list);
    calendarPanel->setGeometry(p.calendar);
}

void TScheduleXLSForm::refreshTable() { model_->reset(); }

void TScheduleXLSForm::openFileOnce()
{
    if (fileAsked_ || stopMe)
        return;
    // Set before the file dialog opens: its own event loop could deliver another queued call,
    // which must not open a second one.
    fileAsked_ = true;
    const QString dir = App && App->Ini ? App->Ini->readString(QStringLiteral("schedule"), QStringLiteral("xlsDir")) : QString();
    asking_ = true;
    const QString name = OnOpenFile ? OnOpenFile(dir)
                                    : QFileDialog::getOpenFileName(this, QStringLiteral("Открыть файл"), dir,
                                                                   QStringLiteral("excel (*.xls);;all (*.*)"));
    asking_ = false;
    // An empty name means the user cancelled; the import ends with it.
    if (name.isEmpty()) {
        reject();
        return;
    }
    if (!QFileInfo(name).isFile()) {
        const QString text = QStringLiteral("Файл не читается! Попробуйте скопировать с другим именем.\n\r") + name;
        if (OnError) {
            OnError(QStringLiteral("Открытие файла"), text);
        } else {
            QMessageBox box(QMessageBox::Critical, QStringLiteral("Открытие файла"), text, QMessageBox::Ok, this);
            box.setWindowFlag(Qt::WindowStaysOnTopHint);
            box.exec();
        }
        // Nothing else can be done here without a file.
        reject();
        return;
    }
    // After a failed read the table stays disabled and the hint left by readXLS stays in view.
    if (readXLS(name))
        listing();
}

// Expects pos in the coordinates of the table's main viewport. A click closes both panels even
// where it hits no cell. A label cell acts at once; for a plan cell the menu asks what it is.
void TScheduleXLSForm::StringGridMouseUp(const QPoint& pos, const QPoint& globalPos)
{
    if (App)
        App->Log(QStringLiteral("StringGridMouseUp: %1/%2").arg(pos.x()).arg(pos.y()));
    showCalendarPanel(false);
    showListPanel(false);
    const QModelIndex idx = StringGrid->indexAt(pos);
    if (!idx.isValid())
        return;
    lastClickedACol = idx.column();
    lastClickedARow = idx.row();
    if (mediaplan::isFixed(idx.column(), idx.row()))
        StringGridFixedCellClick(idx.column(), idx.row());
    else
        popupCellMenu(idx.column(), idx.row(), globalPos);
}

// popup returns before an entry is chosen, so the cell is remembered for the entries' handlers to
// read later.
void TScheduleXLSForm::popupCellMenu(int col, int row, const QPoint& globalPos)
{
    menuCol_ = col;
    menuRow_ = row;
    cellMenu->popup(globalPos);
}

// Turns mouse, key and focus events of the table and the list box into the form's own steps.
// Returning true ends the event here; the rest goes on to the base class. Exceptions are caught
// because Qt calls this directly from its event delivery, outside guarded.
bool TScheduleXLSForm::eventFilter(QObject* watched, QEvent* e)
{
    try {
        if (auto* cells = qobject_cast<QWidget*>(watched); cells && StringGrid->cellViewports().contains(cells)) {
            if (e->type() == QEvent::MouseButtonPress) {
                // The press is noted but not consumed, so the table still makes the cell current;
                // the step itself runs on the release.
                mosedowned = true;
            } else if (e->type() == QEvent::MouseButtonDblClick) {
                // A double click counts as the click it began with. When that click picked a date,
                // the calendar has closed meanwhile and the second press lands on the table: taken
                // as a press it would select the cell under it and scroll the table sideways.
                swallowRelease_ = true;
                return true;
            } else if (e->type() == QEvent::MouseButtonRelease && swallowRelease_) {
                // A double click arrives as press, release, double click, release. The first
                // release has done the work, and dropping this one keeps the step from running
                // twice.
                swallowRelease_ = false;
                return true;
            } else if (e->type() == QEvent::MouseButtonRelease && mosedowned) {
                mosedowned = false;
                auto* me = static_cast<QMouseEvent*>(e);
                // Each viewport counts from its own corner, so the position is converted before a
                // cell is looked up.
                StringGridMouseUp(StringGrid->toViewport(cells, me->position().toPoint()),
                                  me->globalPosition().toPoint());
                return true;
            }
        } else if (watched == StringGrid && e->type() == QEvent::KeyPress) {
            auto* ke = static_cast<QKeyEvent*>(e);
            const QModelIndex idx = StringGrid->currentIndex();
            const bool menuKey = ke->key() == Qt::Key_Menu || (ke->key() == Qt::Key_F10 && ke->modifiers() & Qt::ShiftModifier);
            const bool press = ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter || ke->key() == Qt::Key_Space;
            // The keyboard's counterpart of a click: a label cell acts directly, while on a plan
            // cell both kinds of key open the menu, at the cell's centre for want of a mouse
            // position.
            if (idx.isValid() && (menuKey || press)) {
                if (mediaplan::isFixed(idx.column(), idx.row()))
                    StringGridFixedCellClick(idx.column(), idx.row());
                else
                    popupCellMenu(idx.column(), idx.row(),
                                  StringGrid->viewport()->mapToGlobal(StringGrid->shownRect(idx).center()));
                return true;
            }
        } else if (watched == sMemo1 && e->type() == QEvent::FocusIn) {
            showListPanel(true);
        }
    } catch (const std::exception& ex) {
        if (App)
            App->Log(QStringLiteral("TScheduleXLSForm: ") + QString::fromUtf8(ex.what()));
    }
    return QDialog::eventFilter(watched, e);
}

void TScheduleXLSForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The file dialog opens once the window is on screen.
    if (!fileAsked_)
        QTimer::singleShot(0, this, [this] { guarded("openFile", [this] { openFileOnce(); }); });
}

// stopMe goes first, so that a handler still to run neither starts the hint timer again nor opens
// the calendar.
void TScheduleXLSForm::closeEvent(QCloseEvent* e)
{
    stopMe = true;
    hintTimer->stop();
    calendarTimer->stop();
    QDialog::closeEvent(e);
}

// The panels belong to no layout, so nothing else would move them along with the window.
void TScheduleXLSForm::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    placePanels();
}
