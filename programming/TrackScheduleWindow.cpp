/*
 * Builds and runs the schedule editor: a grid with days across and minutes down, a side panel with
 * a calendar and the list of launches, menus, and the import from Excel. The data lives in logic;
 * the window turns clicks into calls on it and then shows the outcome. fillData is the full load:
 * it reads the schedule, lays out the minute rows and returns the grid and the calendar to the
 * present. refressh is the light path after an edit and leaves the row layout and the scrolling
 * alone. Dialogs pass through runModal, so the window also works where nobody can answer.
 */
#include "programming/TrackScheduleWindow.h"

#include "controls/RussianLocale.h"
#include "controls/RxGrids.h"
#include "core/AppUnit.h"
#include "core/Guarded.h"
#include "platform/sys/Clock.h"
#include "platform/sys/IniFile.h"
#include "platform/sys/MainThread.h"
#include "programming/ScheduleItemDialog.h"
#include "controls/ScreenFit.h"
#include "programming/ScheduleXLSparser.h"
#include "programming/ScheduleWelcome.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

namespace {

const QString kScheduler = QStringLiteral("scheduler");
constexpr int kTimeColWidth = 60;
constexpr int kDayColWidth = 27;
// These Qt platforms draw no real windows, so a modal dialog there would wait for an answer that
// can't come. Both runModal and the import ask this before showing anything.
bool headless()
{
    const QString p = QGuiApplication::platformName();
    return p == QLatin1String("offscreen") || p == QLatin1String("minimal");
}

}  // namespace

TTrackScheduleWindowForm::TTrackScheduleWindowForm(QWidget* owner, TScheduleLinkNotice* notice)
    : QWidget(owner, Qt::Window), logic(notice)
{
    App->Log(QStringLiteral("TTrackScheduleWindowForm.FormCreate"));
    setObjectName(QStringLiteral("TrackScheduleWindowForm"));
    setMinimumSize(800, 500);
    // 994×812 at 100 %; a smaller screen gets all of its free area instead.
    resize(QSize(994, 812).boundedTo(zui::availableFor(this).size()));

    GridSh = new TRxDrawGrid(this);
    GridSh->setObjectName(QStringLiteral("GridSh"));
    GridSh->setAccessibleName(QStringLiteral("Расписание"));
    GridSh->setToolTip(QStringLiteral("Расписание"));
    GridSh->SetColor(Qt::white);
    GridSh->SetGridLineWidth(0);
    // A hollow frame marks the current cell: a dot or a filled box would hide whether it airs.
    GridSh->CursorType = 1;
    GridSh->SetColCount(TScheduleDayColumns::kColCount);
    GridSh->SetRowCount(TScheduleMinuteRows::kRows);
    GridSh->SetDefaultColWidth(kDayColWidth);
    // Column 0 holds the times and row 0 the header, so each gets a size of its own; the other
    // columns share the default width. Code that maps a cell to a day or a minute must start at 1.
    GridSh->SetColWidths(0, kTimeColWidth);
    GridSh->SetRowHeights(0, TScheduleMinuteRows::kHeaderHeight);

    // A child of the grid, not of the window: it lies exactly over the corner cell, where the time
    // column and the header row meet. Its text is set in fillData, because it shows today's date.
    todaySpeedButton = new QPushButton(GridSh);
    todaySpeedButton->setGeometry(0, 0, kTimeColWidth, TScheduleMinuteRows::kHeaderHeight);
    todaySpeedButton->setToolTip(QStringLiteral("Вернуться в настоящее"));
    todaySpeedButton->setAccessibleName(QStringLiteral("Сегодня"));
    plusButton = new QPushButton(QStringLiteral("+"), this);
    plusButton->setToolTip(QStringLiteral("Распознать расписание из Excel"));
    plusButton->setAccessibleName(QStringLiteral("Распознать расписание из Excel"));
    plusButton->setFixedSize(48, 48);
    // The radius is half of the fixed 48 pixels, which makes the button round; change both
    // together.
    plusButton->setStyleSheet(QStringLiteral("QPushButton{border-radius:24px;background:#2a7d4f;color:white;"
                                             "font-size:22pt;font-weight:bold}"));

    CalendarView1 = new QCalendarWidget;
    zctl::speakRussian(CalendarView1);
    CalendarView1->setFirstDayOfWeek(Qt::Monday);
    CalendarView1->setAccessibleName(QStringLiteral("Календарь"));
    ListBox1propSh = new QListWidget;
    ListBox1propSh->setToolTip(QStringLiteral("Редактировать выход - даблклик"));
    ListBox1propSh->setAccessibleName(QStringLiteral("Список всех выходов"));
    auto* side = new QWidget;
    side->setObjectName(QStringLiteral("sidePanel"));
    auto* sv = new QVBoxLayout(side);
    sv->setContentsMargins(0, 0, 0, 0);
    ListBox1Caption = new QLabel(QStringLiteral("Здесь будут выходы"));
    ListBox1Caption->setObjectName(QStringLiteral("ListBox1Caption"));
    sv->addWidget(CalendarView1);
    sv->addWidget(ListBox1Caption);
    sv->addWidget(ListBox1propSh, 1);
    side->setFixedWidth(310);  // the longest list line, "дд.ММ.гггг чч:мм:сс с 9999 повторами", whole
    // The panel starts hidden, in step with the unchecked tool bar action that shows it.
    side->hide();

    // Has to come before the tool bar, whose menu button takes PopupMenu2.
    buildMenus();
    titleBar = new QToolBar;
    // A hint, not a control: a label in a readable grey rather than a greyed-out button.
    auto* hint = new QLabel(QStringLiteral("Совет: копируй с Alt, выделяй с Ctrl"));
    hint->setStyleSheet(QStringLiteral("color:#505050; padding: 0 6px"));
    titleBar->addWidget(hint);
    titleBar->addSeparator();
    auto* menuButton = new QToolButton;
    menuButton->setText(QStringLiteral("Расписание трека"));
    menuButton->setMenu(PopupMenu2);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    titleBar->addWidget(menuButton);
    connect(titleBar->addAction(QStringLiteral("Рекламные окна")), &QAction::triggered, this,
            [this] { guarded("openScheduleWelcomeForm", [this] { openScheduleWelcomeForm(); }); });
    QAction* sideAction = titleBar->addAction(QStringLiteral("Календарь и список выходов"));
    sideAction->setCheckable(true);
    connect(sideAction, &QAction::toggled, this, [this, side](bool on) {
        side->setVisible(on);
        placePlusButton();
    });
    // A tool bar's buttons take no focus of their own: these are reached with Tab like the rest.
    for (QAction* a : titleBar->actions())
        if (auto* b = qobject_cast<QToolButton*>(titleBar->widgetForAction(a)))
            b->setFocusPolicy(Qt::TabFocus);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->addWidget(GridSh, 1);
    body->addWidget(side);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(titleBar);
    v->addLayout(body, 1);
    // The round "+" has a strip of its own under the grid, so it never covers a cell.
    auto* foot = new QHBoxLayout;
    foot->setContentsMargins(4, 4, 28, 4);
    foot->addStretch(1);
    foot->addWidget(plusButton);
    v->addLayout(foot);

    resizedOneShotTimer = new QTimer(this);
    resizedOneShotTimer->setSingleShot(true);
    // Each scroll of the grid restarts this timer, so a burst of scroll steps ends in a single
    // edgeTimer call, 100 ms after the last one.
    resizedOneShotTimer->setInterval(100);
    connect(resizedOneShotTimer, &QTimer::timeout, this, [this] { guarded("resizedOneShotTimer", [this] { edgeTimer(); }); });

    GridSh->OnDrawCell = [this](TDrawGrid*, int c, int r, QRect rect, TGridDrawState) { GridShDrawCell(c, r, rect); };
    GridSh->OnMouseDown = [this](TDrawGrid*, Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
        guarded("GridShMouseDown", [&] { GridShMouseDown(b, x, y); });
    };
    GridSh->OnMouseUp = [this](TDrawGrid*, Qt::MouseButton b, Qt::KeyboardModifiers s, int x, int y) {
        guarded("GridShMouseUp", [&] { GridShMouseUp(b, s, x, y); });
    };
    GridSh->OnMouseMove = [this](TDrawGrid*, Qt::KeyboardModifiers s, int x, int y) {
        guarded("GridShMouseMove", [&] { GridShMouseMove(s, x, y); });
    };
    GridSh->OnKeyDown = [this](TDrawGrid*, int& key, Qt::KeyboardModifiers s) {
        guarded("GridShKeyDown", [&] { GridShKeyDown(key, s); });
    };
    GridSh->OnTopLeftChanged = [this](TDrawGrid*) {
        const TGridRect sel = GridSh->Selection();
        App->Log(QStringLiteral("GridShTopLeftChanged LeftCol=%1, ColCount=%2, VisibleColCount=%3, sel=%4/%5")
                     .arg(GridSh->LeftCol())
                     .arg(GridSh->ColCount())
                     .arg(GridSh->VisibleColCount())
                     .arg(sel.Left)
                     .arg(sel.Right));
        resizedOneShotTimer->start();
    };
    GridSh->OnSelectCell = [this](TDrawGrid*, int c, int, bool&) {
        if (c >= 1) {
            // Without the blocker the new date would fire selectionChanged and run
            // calendarChanged, as if the user had picked the day in the calendar. Column 0 has no
            // day and is left out by the test above.
            const QSignalBlocker block(CalendarView1);
            CalendarView1->setSelectedDate(zsys::fromDays(double(days.dayOfCol(c))).date());
        }
    };
    connect(todaySpeedButton, &QPushButton::clicked, this, [this] {
        guarded("todaySpeedButtonClick", [this] {
            CalendarView1->setSelectedDate(zsys::fromDays(zsys::Clock::nowDays()).date());
            // Called by hand because the calendar emits nothing when today is already the selected
            // date, while the grid may have been scrolled far away from it.
            calendarChanged();
        });
    });
    connect(plusButton, &QPushButton::clicked, this, [this] {
        guarded("plusClick", [this] {
            dontCloseMe = true;
            // A handler in OnImport replaces the built-in import altogether.
            if (OnImport)
                OnImport();
            else
                importXLS();
            dontCloseMe = false;
        });
    });
    connect(CalendarView1, &QCalendarWidget::selectionChanged, this,
            [this] { guarded("CalendarView1Change", [this] { calendarChanged(); }); });
    connect(ListBox1propSh, &QListWidget::itemChanged, this, [this](QListWidgetItem* it) {
        guarded("ListBox1propShClickCheck", [this, it] {
            // The row number in the list serves as the index of the rule, so the list must keep
            // the order of logic's rules. The handlers below use the same number for
            // startdatetimes.
            logic.toggleRule(ListBox1propSh->row(it));
            refressh(false);
        });
    });
    connect(ListBox1propSh, &QListWidget::currentRowChanged, this, [this](int i) {
        // The row is -1 when nothing is current, hence the range test. The calendar's signal is
        // not blocked here: the selected launch is meant to run calendarChanged as well.
        if (i >= 0 && i < logic.startdatetimes.size())
            CalendarView1->setSelectedDate(zsys::fromDays(logic.startdatetimes[i].startdatetime).date());
    });
    connect(ListBox1propSh, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* it) {
        guarded("ListBox1propShDblClick", [this, it] {
            const int i = ListBox1propSh->row(it);
            if (i >= 0 && i < logic.startdatetimes.size())
                openScheduleItemDialogForm(logic.startdatetimes[i].startdatetime);
        });
    });
    ListBox1propSh->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListBox1propSh, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu2->popup(ListBox1propSh->mapToGlobal(p)); });
    // The connection has this window as its context, so Qt removes it when the window is destroyed
    // and App can outlive the window.
    connect(App, &TApp::escMessage, this, [this] { guarded("ZRV_ESC_MSG", [this] { escMessage(); }); });
}

void TTrackScheduleWindowForm::buildMenus()
{
    PopupMenu1 = new QMenu(this);
    // casse is captured by value, since the action fires long after this helper has returned. The
    // three cell actions differ only in this number, which cellMenuToggle receives.
    auto cellItem = [this](const QString& text, int casse) {
        connect(PopupMenu1->addAction(text), &QAction::triggered, this,
                [this, casse] { guarded("PopupMenu1", [this, casse] { cellMenuToggle(casse); }); });
    };
    cellItem(QStringLiteral("Отменить"), TTrackScheduleLogic::kClear);
    cellItem(QStringLiteral("Поставить"), TTrackScheduleLogic::kSet);
    cellItem(QStringLiteral("Инвертировать"), TTrackScheduleLogic::kFlip);
    connect(PopupMenu1->addAction(QStringLiteral("Редактировать")), &QAction::triggered, this, [this] {
        // The cell is read from prevMouseCell when the item is chosen, not when the menu is built.
        // fillData resets it to (-1, -1), so it refers to a cell of the current load only after
        // the mouse has set it again.
        guarded("Редактировать", [this] { openScheduleItemDialogForm(logic.cellTime(prevMouseCell.x(), prevMouseCell.y())); });
    });

    PopupMenu2 = new QMenu(this);
    QMenu* templates = PopupMenu2->addMenu(QStringLiteral("Шаблоны"));
    for (const auto& t : TTrackScheduleLogic::kMenuTemplates) {
        // Copied into a string of its own, which the handler keeps for as long as the menu item
        // exists.
        const QString preset = t[1];
        connect(templates->addAction(t[0]), &QAction::triggered, this, [this, preset] {
            guarded("N1Click", [this, preset] {
                // The question is put only when a saved schedule already has launches. Yes
                // replaces them; any other answer leaves replace false and still applies the
                // template. If the question can't be shown, nothing is applied.
                bool replace = false;
                if (logic.scheduleID > 0 && !logic.startdatetimes.isEmpty()) {
                    QMessageBox box(QMessageBox::Question, windowTitle(), QStringLiteral("Заменить, удалив старое?"),
                                    QMessageBox::Yes | QMessageBox::No, this);
                    if (!runModal(&box, QStringLiteral("Заменить, удалив старое?")))
                        return;
                    replace = box.result() == QMessageBox::Yes;
                }
                logic.applyTemplate(preset, replace);
                refressh(false);
            });
        });
    }
    connect(PopupMenu2->addAction(QStringLiteral("Удалить всё")), &QAction::triggered, this,
            [this] { guarded("Удалить всё", [this] { deleteAll(); }); });
    QMenu* settings = PopupMenu2->addMenu(QStringLiteral("Настройки"));
    QAction* N6 = settings->addAction(QStringLiteral("Свернуть все ненужные минуты"));
    // fillData finds the action by this name to set its check mark, so the two names must match.
    N6->setObjectName(QStringLiteral("N6"));
    N6->setCheckable(true);
    // Listens to triggered, not toggled: fillData sets the check mark from the settings, and
    // toggled would answer that by writing the setting and calling fillData again.
    connect(N6, &QAction::triggered, this, [this](bool on) {
        guarded("N6Click", [this, on] {
            App->Ini->writeBool(kScheduler, QStringLiteral("hideUnused"), on);
            // A full reload, because hiding unused minutes changes the row heights, which refressh
            // doesn't touch.
            fillData(logic.ID, logic.tablename);
        });
    });
    connect(settings->addAction(QStringLiteral("Редактировать время рекламных блоков")), &QAction::triggered, this,
            [this] { guarded("openScheduleWelcomeForm", [this] { openScheduleWelcomeForm(); }); });
}

bool TTrackScheduleWindowForm::runModal(QDialog* d, const QString& what)
{
    // True means that the dialog was handled, not that it was accepted, so callers still look at
    // its result. OnModal comes first and therefore works on a platform without real windows too;
    // there, without it, the call logs what was skipped and answers false.
    if (OnModal) {
        OnModal(d);
        return true;
    }
    if (headless()) {
        App->Log(QStringLiteral("TTrackScheduleWindowForm: пропускаем ") + what + QStringLiteral(" (некому ответить)"));
        return false;
    }
    d->exec();
    return true;
}

void TTrackScheduleWindowForm::importXLS()
{
    // The writing reports its end through a callback, so a second click could come in between. The
    // flag is raised just before the writing begins and lowered in that callback; a second request
    // in that time is only logged.
    if (importRunning) {
        App->Log(QStringLiteral("XLS: предыдущий план ещё записывается"));
        return;
    }
    TScheduleXLSForm form(this);
    form.setWindowModality(Qt::ApplicationModal);
    // Both conditions count: the dialog must have been shown and must have left doSave set.
    // Closing it without saving changes nothing, not even the last summary.
    if (!runModal(&form, QStringLiteral("\"Распознавание расписания из Excel\"")) || !form.doSave)
        return;
    importRunning = true;
    lastImportSummary.clear();
    // A QPointer, because the bar deletes itself when it is closed, and a plain pointer would then
    // dangle in the callbacks below. Minimum and maximum both start at 0, which Qt shows as a busy
    // bar until the first progress report brings a total.
    QPointer<QProgressDialog> bar;
    if (!headless()) {
        bar = new QProgressDialog(QStringLiteral("Запись выходов"), QString(), 0, 0, this);
        bar->setWindowModality(Qt::NonModal);
        bar->setMinimumDuration(0);
        bar->setAttribute(Qt::WA_DeleteOnClose);
        bar->show();
    }
    QPointer<TTrackScheduleWindowForm> self(this);
    auto progress = [self, bar](int done, int total) {
        // The numbers are passed to the main thread, where widgets have to be touched. The job is
        // queued and may run after the window or the bar has gone, so each is tested before use.
        // With 3 of 40 done the text ends in "3 из 40".
        zsys::runOnMainQueued([self, bar, done, total] {
            if (self)
                self->importProgress = QStringLiteral("Запись выходов %1 из %2").arg(done).arg(total);
            if (bar) {
                bar->setMaximum(total);
                bar->setValue(done);
                bar->setLabelText(self ? self->importProgress : QString());
            }
        });
    };
    mediaplan::writeToEditor(logic, form.lines(), this, progress, [this, bar](const mediaplan::WriteSummary& sum) {
        // Lowered first, so that a new import is possible even while the summary is on screen.
        importRunning = false;
        if (bar)
            bar->close();
        lastImportSummary = sum.message();
        App->Log(QStringLiteral("XLS: ") + lastImportSummary);
        // Reloads the same schedule, so that the grid, the list and the row heights take in the
        // launches just written.
        fillData(logic.ID, logic.tablename);
        if (!headless()) {
            // Made on the heap and shown without waiting, so the callback returns at once; the box
            // deletes itself when closed. Errors, or nothing saved at all, turn the information
            // icon into a warning. Without a screen the summary is still in the log and in
            // lastImportSummary.
            auto* box = new QMessageBox(sum.nothingSaved || !sum.errors.isEmpty() ? QMessageBox::Warning
                                                                                    : QMessageBox::Information,
                                        windowTitle(), lastImportSummary, QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->show();
        }
    });
}

void TTrackScheduleWindowForm::fillData(int ID, const QString& tablename)
{
    // Stays false until the grid is filled again, which marks the state in between as unfinished.
    // The remembered cells are cleared too, as they belong to the former schedule.
    inited = false;
    prevHoveredCell = prevMouseCell = QPoint(-1, -1);
    logic.fillData(ID, tablename);
    setWindowTitle(logic.title);
    const QString pinned = App->Ini->readString(kScheduler, QStringLiteral("pinnedTime"));
    const int parts = rows.loadPinned(pinned);
    App->Log(QStringLiteral("fillData: SL.Count=") + QString::number(parts));
    if (parts > 0) {
        QString list;
        // Row 0 is the header, so the minutes start at row 1.
        for (int r = 1; r < TScheduleMinuteRows::kRows; ++r)
            if (rows.clockStates[r].pinned)
                list += QString::number(TScheduleMinuteRows::minuteOfRow(r)) + QLatin1Char(',');
        App->Log(QStringLiteral("fillData: loaded from ") + pinned + QStringLiteral(" = ") + list);
    }
    // The order matters: the pinned minutes and the launches have to be in rows before fill works
    // out the heights, and applyHeights then passes these to the grid.
    rows.load(logic.startdatetimes);
    const bool hideUnused = App->Ini->readBool(kScheduler, QStringLiteral("hideUnused"));
    if (auto* n6 = PopupMenu2->findChild<QAction*>(QStringLiteral("N6")))
        n6->setChecked(hideUnused);
    rows.fill(GridSh->ClientHeight(), hideUnused);
    applyHeights();
    logic.leftDay = zsys::Clock::nowDays() - 2;
    GridSh->SetLeftCol(2);
    {
        // Blocked so that setting today's date doesn't run calendarChanged in the middle of the
        // load.
        const QSignalBlocker block(CalendarView1);
        CalendarView1->setSelectedDate(zsys::fromDays(zsys::Clock::nowDays()).date());
    }
    todaySpeedButton->setText(QStringLiteral("Сегодня\n") +
                              zctl::russianLocale().toString(zsys::fromDays(zsys::Clock::nowDays()).date(), QStringLiteral("d MMM")));
    fillRuleList();
    GridSh->update();
    inited = true;
    // Comes last because it may open a dialog or start an import, which itself ends in fillData;
    // by now the window is filled and inited is true.
    firstUse();
}

bool TTrackScheduleWindowForm::openOrCreateSchedule4format(const QString& format)
{
    // When logic refuses, the window keeps what it shows. On success the usual full load follows,
    // so a schedule opened by its format looks like one opened by ID.
    if (!logic.openOrCreateSchedule4format(format))
        return false;
    fillData(-1, QString());
    return true;
}

void TTrackScheduleWindowForm::firstUse()
{
    // fillData runs again after an import or a change of settings, so firstTime lets the welcome
    // form open only once. The early return keeps the question below from appearing together with
    // it.
    if (rows.builtInPins && firstTime) {
        firstTime = false;
        // The delay lets the load finish first. With this window as context, the call is dropped
        // if the window is destroyed within that second.
        QTimer::singleShot(1000, this, [this] { guarded("openScheduleWelcomeForm", [this] { openScheduleWelcomeForm(); }); });
        return;
    }
    // Asked only for a schedule with no launches, and not after the user has ticked the box that
    // turns the question off.
    if (!logic.startdatetimes.isEmpty() || App->Ini->readBool(kScheduler, QStringLiteral("noWelcomeScreen")))
        return;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Добро пожаловать в Редактор расписаний"),
                    QStringLiteral("Каким будет источник вашего нового расписания?"), QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("welcomeQuestion"));
    QPushButton* xls = box.addButton(QStringLiteral("XLS"), QMessageBox::AcceptRole);
    QPushButton* templ = box.addButton(QStringLiteral("Шаблон"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Вручную"), QMessageBox::RejectRole);
    box.setEscapeButton(QMessageBox::Cancel);
    auto* never = new QCheckBox(QStringLiteral("Больше не спрашивать"));
    box.setCheckBox(never);
    if (!runModal(&box, QStringLiteral("\"Каким будет источник вашего нового расписания?\"")))
        return;
    // Saved whichever button was pressed, so the tick also counts when the schedule is to be made
    // by hand.
    if (never->isChecked())
        App->Ini->writeBool(kScheduler, QStringLiteral("noWelcomeScreen"), true);
    // The import goes through the "+" button's own handler, so dontCloseMe and OnImport work as
    // for a real click. The manual choice needs no action: the empty grid is ready.
    if (box.clickedButton() == xls)
        plusButton->click();
    else if (box.clickedButton() == templ)
        PopupMenu2->popup(QCursor::pos());
}

void TTrackScheduleWindowForm::applyHeights()
{
    // One relayout for all the minute rows, not one per row.
    GridSh->SetRowHeightsFrom(1, rows.heights.mid(1, TScheduleMinuteRows::kRows - 1));
}

void TTrackScheduleWindowForm::fillRuleList()
{
    // Setting flags and check marks fires itemChanged, whose handler toggles the rule and calls
    // refressh, which comes back here. The blocker keeps filling the list from changing the
    // schedule.
    const QSignalBlocker block(ListBox1propSh);
    ListBox1Caption->setText(logic.totalsCaption);
    ListBox1propSh->clear();
    for (int i = 0; i < logic.ruleLines.size(); ++i) {
        auto* it = new QListWidgetItem(logic.ruleLines[i], ListBox1propSh);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        // value(i) gives false when there are fewer check marks than lines, so such a line is
        // shown unchecked.
        it->setCheckState(logic.ruleChecked.value(i) ? Qt::Checked : Qt::Unchecked);
    }
}

void TTrackScheduleWindowForm::refressh(bool withPlaylist)
{
    // logic goes first, since the caption, the list and the cells painted afterwards are all taken
    // from it. Row heights, the calendar and the scroll position stay as they are; a change that
    // affects those needs fillData.
    logic.refressh(withPlaylist);
    setWindowTitle(logic.caption);
    fillRuleList();
    GridSh->update();
}
