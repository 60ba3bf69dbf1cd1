/*
 * Lets the user edit one clock's name and its first and last active hour, and offers a second,
 * larger state that lists playlist rows to take a reference hour from. setData fills the controls
 * and returns the dialog to its small state; sSpeedButton2Click loads the rows and grows it,
 * sBitBtn2Click shrinks it and drops the chosen row. The save button starts hidden and comes up on
 * an edit or a row choice. Saving and deleting both end in sBitBtn1Click, which copies the
 * controls into the public result fields and accepts, so the caller reads those fields after the
 * dialog closes.
 */
#include "programming/ClockDialogUnit.h"

#include "core/AppUnit.h"
#include "platform/sys/Clock.h"
#include "pagekit/WorkFrame.h"

#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QHeaderView>
#include <QLayout>

#include "controls/ScreenFit.h"
#include <cmath>

namespace {
// Drops the whole days and scales the rest to hours: 45000.5 gives 12. The 1e-6 lifts a product
// such as 6.9999999999, left by storing 7/24 as a double, to 7 instead of 6; % 24 turns a time
// just short of midnight, lifted to 24, into 0.
int hourOf(double days) { return int(std::floor(std::fmod(days, 1.0) * 24 + 1e-6)) % 24; }
}  // namespace

TClockDialogForm::TClockDialogForm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("TClockDialogForm"));
    setWindowTitle(QStringLiteral("Настройка клока"));
    setAccessibleName(QStringLiteral("Настройка клока"));
    auto* g = new QGridLayout(this);

    auto* nameLabel = new QLabel(QStringLiteral("Название"), this);
    sEdit1 = new QLineEdit(QStringLiteral("название"), this);
    sEdit1->setObjectName(QStringLiteral("sEdit1"));
    nameLabel->setBuddy(sEdit1);
    sEdit1->setAccessibleName(QStringLiteral("Название"));
    g->addWidget(nameLabel, 0, 0, 1, 4);
    g->addWidget(sEdit1, 1, 0, 1, 4);

    auto* hoursLabel = new QLabel(QStringLiteral("Часы активности этого клока"), this);
    g->addWidget(hoursLabel, 2, 0, 1, 4);
    // Items are added in hour order, so an item's index is its hour; setData and sBitBtn1Click
    // rely on that and never read the item text.
    const auto picker = [this](const char* name, const QString& accessible) {
        auto* c = new QComboBox(this);
        c->setObjectName(QString::fromLatin1(name));
        for (int h = 0; h < 24; ++h)
            c->addItem(QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0')));
        c->setMaxVisibleItems(15);
        c->setAccessibleName(accessible);
        return c;
    };
    TimePicker3 = picker("TimePicker3", QStringLiteral("Первый час"));
    TimePicker4 = picker("TimePicker4", QStringLiteral("Последний час"));
    g->addWidget(TimePicker3, 3, 0);
    g->addWidget(new QLabel(QStringLiteral("-"), this), 3, 1, Qt::AlignCenter);
    g->addWidget(TimePicker4, 3, 2);

    sDBGrid1 = new QTableWidget(0, 2, this);
    sDBGrid1->setObjectName(QStringLiteral("sDBGrid1"));
    sDBGrid1->setAccessibleName(QStringLiteral("Плейлист"));
    sDBGrid1->setHorizontalHeaderLabels({QStringLiteral("Время"), QStringLiteral("Название")});
    // The time column holds a whole date and time on one line.
    sDBGrid1->setWordWrap(false);
    // 130 pixels, or the width of a full date and time plus 16 for the cell margins when the font
    // is larger.
    sDBGrid1->setColumnWidth(0, std::max(130, sDBGrid1->fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000 00:00:00")) + 16));
    sDBGrid1->setColumnWidth(1, 500);
    sDBGrid1->horizontalHeader()->setStretchLastSection(true);
    sDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    sDBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    sDBGrid1->verticalHeader()->hide();
    g->addWidget(sDBGrid1, 4, 0, 1, 4);
    gridHint = new QLabel(QStringLiteral("Найдите нужный час, выделите его и нажмите \"Сохранить\""), this);
    gridHint->setWordWrap(true);
    g->addWidget(gridHint, 5, 0, 1, 3);
    sBitBtn2 = new QPushButton(QStringLiteral("Не брать"), this);
    sBitBtn2->setObjectName(QStringLiteral("sBitBtn2"));
    // Push buttons in a QDialog are auto-default unless told otherwise; with this off here and on
    // the two below, Enter in the name field cannot start a deletion or open the list.
    sBitBtn2->setAutoDefault(false);
    g->addWidget(sBitBtn2, 5, 3);

    sSpeedButton1 = new QPushButton(QStringLiteral("Удалить"), this);
    sSpeedButton1->setObjectName(QStringLiteral("sSpeedButton1"));
    sSpeedButton1->setToolTip(QStringLiteral("Удалить"));
    sSpeedButton1->setAutoDefault(false);
    sSpeedButton2 = new QPushButton(QStringLiteral("Взять эталонный час из плейлиста"), this);
    sSpeedButton2->setObjectName(QStringLiteral("sSpeedButton2"));
    sSpeedButton2->setToolTip(QStringLiteral("Создать клок по эталонному часу из эфирного плейлиста"));
    sSpeedButton2->setAutoDefault(false);
    g->addWidget(sSpeedButton1, 6, 0);
    g->addWidget(sSpeedButton2, 6, 2, 1, 2);
    sBitBtn1 = new QPushButton(QStringLiteral("Сохранить"), this);
    sBitBtn1->setObjectName(QStringLiteral("sBitBtn1"));
    sBitBtn1->setDefault(true);  // Enter saves once it shows
    g->addWidget(sBitBtn1, 7, 0, 1, 4);
    g->setRowStretch(4, 1);

    connect(sEdit1, &QLineEdit::textChanged, this, [this] { TimePicker3Change(); });
    connect(TimePicker3, &QComboBox::currentIndexChanged, this, [this] { TimePicker3Change(); });
    connect(TimePicker4, &QComboBox::currentIndexChanged, this, [this] { TimePicker3Change(); });
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { sBitBtn1Click(); });
    connect(sSpeedButton1, &QPushButton::clicked, this, [this] { sSpeedButton1Click(); });
    connect(sSpeedButton2, &QPushButton::clicked, this, [this] { sSpeedButton2Click(); });
    connect(sBitBtn2, &QPushButton::clicked, this, [this] { sBitBtn2Click(); });
    // cellClicked also comes for a row that is already current, which currentCellChanged would not
    // report.
    connect(sDBGrid1, &QTableWidget::cellClicked, this, [this] { sDBGrid1MouseUp(); });
    // The row is -1 when the grid is emptied, and a change made while the focus is elsewhere is
    // not the user's choice; both are passed over.
    connect(sDBGrid1, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (row >= 0 && sDBGrid1->hasFocus())
            sDBGrid1MouseUp();  // the keyboard picks a row as a click does
    });
    setMinimumSize(330, 215);
    sBitBtn1->hide();
    // Must follow the creation of all widgets: it hides the list part and sizes the dialog by what
    // is left.
    sBitBtn2Click();
}

// setCurrentIndex and setText emit their change signals at once, so filling_ has to surround them;
// otherwise filling the form would bring up the save button as if the user had edited something.
// The minutes of t3 and t4 are dropped. Both flags are cleared so that an earlier result is not
// read again.
void TClockDialogForm::setData(double t3, double t4, const QString& name)
{
    changed = false;
    deleted = false;
    filling_ = true;
    TimePicker3->setCurrentIndex(hourOf(t3));
    TimePicker4->setCurrentIndex(hourOf(t4));
    sEdit1->setText(name);
    filling_ = false;
    sBitBtn2Click();
}

void TClockDialogForm::TimePicker3Change()
{
    if (!filling_)
        sBitBtn1->show();
}

// An hour goes out as a fraction of a day: index 6 gives 0.25, which hourOf turns back into 6.
// accept comes last because the caller reads the fields once the dialog has ended.
void TClockDialogForm::sBitBtn1Click()
{
    changed = true;
    time3 = TimePicker3->currentIndex() / 24.0;
    time4 = TimePicker4->currentIndex() / 24.0;
    title = sEdit1->text();
    accept();
}

// Goes through sBitBtn1Click, so changed is true as well after a deletion; a caller has to test
// deleted first.
void TClockDialogForm::sSpeedButton1Click()
{
    if (!pageDialogs().askYesNo(this, QStringLiteral("Удалить? Это нельзя будет отменить"), QStringLiteral("Удалить")))
        return;
    deleted = true;
    sBitBtn1Click();
}

// The widgets are shown before fitTo, which measures what the layout needs with them. A dialog
// already wider than 600 keeps its width.
void TClockDialogForm::sSpeedButton2Click()
{
    loadPlaylist();
    sDBGrid1->show();
    gridHint->show();
    sBitBtn2->show();
    setSizeGripEnabled(true);
    fitTo(QSize(std::max(width(), 600), 600));
}

// Takes the start from the item's user data rather than from its text, which is cut to whole
// seconds. With no current row the earlier choice stays.
void TClockDialogForm::sDBGrid1MouseUp()
{
    const int row = sDBGrid1->currentRow();
    if (row < 0 || !sDBGrid1->item(row, 0))
        return;
    startdatetime = sDBGrid1->item(row, 0)->data(Qt::UserRole).toDouble();
    sBitBtn1->show();  // the hint under the grid says: pick the hour and press "Сохранить"
    if (App)
        App->Log(QStringLiteral("startdatetime=") +
                 zsys::fromDays(startdatetime).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
}

// Zero in startdatetime tells the caller that no reference row was taken. The save button is left
// as it is, since the name or hours may have been edited.
void TClockDialogForm::sBitBtn2Click()
{
    sDBGrid1->hide();
    gridHint->hide();
    sBitBtn2->hide();
    setSizeGripEnabled(false);
    fitTo(QSize(330, 215));
    startdatetime = 0;
}

// Activating the layout makes minimumSizeHint count widgets just shown or hidden. The screen bound
// is applied last and so wins: 330x215 with a hint of 360x240 gives 360x240, unless the screen is
// smaller. A hidden dialog is only resized; showEvent places it.
void TClockDialogForm::fitTo(const QSize& wanted)
{
    // The 100 % size where the texts fit in it, else as much as they need; never past the screen.
    if (QLayout* l = layout())
        l->activate();
    resize(wanted.expandedTo(minimumSizeHint()).boundedTo(zui::availableFor(this).size()));
    if (isVisible())
        zui::keepOnScreen(this);
}

void TClockDialogForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    zui::keepOnScreen(this);
}

// Starts from an empty grid, so repeated calls add no duplicates; without App it stays empty.
void TClockDialogForm::loadPlaylist()
{
    sDBGrid1->setRowCount(0);
    if (!App)
        return;
    auto q = App->FDConnectionTracks.query(
        QStringLiteral("select startdatetime, title from playlist where hidden = 0 and type = 1 and format <> '' "
                       "order by startdatetime"));
    int row = 0;
    while (q.next()) {
        const double start = q.real(QStringLiteral("startdatetime"));
        sDBGrid1->insertRow(row);
        auto* t = new QTableWidgetItem(zsys::fromDays(start).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
        // The unrounded start travels with the item in column 0, where sDBGrid1MouseUp looks for
        // it.
        t->setData(Qt::UserRole, start);
        sDBGrid1->setItem(row, 0, t);
        sDBGrid1->setItem(row, 1, new QTableWidgetItem(q.text(QStringLiteral("title"))));
        ++row;
    }
}
