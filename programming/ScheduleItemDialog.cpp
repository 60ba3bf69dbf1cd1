/*
 * Shows one airing rule in editable controls and passes the values to and from a logic object that
 * loads and saves them. Showing the dialog runs FormShow, which loads by scheduleID and
 * startdatetime, so both must be set before that. ReadyClick copies the controls back and closes
 * the dialog only when save returns an empty text; any other text is shown and the dialog stays
 * open.
 */
#include "programming/ScheduleItemDialog.h"

#include "controls/RussianLocale.h"
#include "core/AppUnit.h"
#include "core/Guarded.h"
#include "platform/sys/Clock.h"
#include "programme/ScheduleRules.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>

// The controls are made without a parent; the form layout, installed on the dialog, hands them
// over to it as the rows are added.
TScheduleItemDialogForm::TScheduleItemDialogForm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("ScheduleItemDialogForm"));
    setWindowTitle(QStringLiteral("Изменить выход ролика"));
    activeBox = new QCheckBox;
    activeBox->setAccessibleName(QStringLiteral("Выход включён"));
    activeBox->setToolTip(QStringLiteral("Выход включён"));
    AdvDateTimePicker1 = new QDateTimeEdit;
    AdvDateTimePicker1->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm"));
    AdvDateTimePicker1->setCalendarPopup(true);
    zctl::speakRussian(AdvDateTimePicker1);
    AdvDateTimePicker1->setAccessibleName(QStringLiteral("Начало"));
    sSpinEdit2 = new QSpinBox;
    // setValue clamps to this range, so it has to include kEndlessRepeats; a loaded count outside
    // it would be shown, and later saved, as the nearest limit.
    sSpinEdit2->setRange(-1, 999999);
    sSpinEdit2->setAccessibleName(QStringLiteral("Повторов"));
    auto* endless = new QPushButton(QStringLiteral("бесконечно"));
    sSpinEdit1 = new QSpinBox;
    sSpinEdit1->setRange(-1, 999999);
    sSpinEdit1->setAccessibleName(QStringLiteral("Интервал"));
    sComboBox1 = new QComboBox;
    // The order of these names gives logic.unit its meaning, as the index is passed both ways
    // unchanged.
    sComboBox1->addItems(TScheduleItemDialogLogic::unitNames());
    sComboBox1->setAccessibleName(QStringLiteral("Единица интервала"));
    auto* ready = new QPushButton(QStringLiteral("Готово"));
    ready->setDefault(true);

    auto* start = new QHBoxLayout;
    start->addWidget(activeBox);
    start->addWidget(AdvDateTimePicker1, 1);
    auto* rep = new QHBoxLayout;
    rep->addWidget(sSpinEdit2, 1);
    rep->addWidget(endless);
    auto* every = new QHBoxLayout;
    every->addWidget(sSpinEdit1, 1);
    every->addWidget(sComboBox1, 1);
    auto* form = new QFormLayout(this);
    form->addRow(start);
    form->addRow(QStringLiteral("Повторов"), rep);
    form->addRow(QStringLiteral("Интервал"), every);
    form->addRow(ready);
    setMinimumWidth(246);

    connect(endless, &QPushButton::clicked, this, [this] { guarded("sBitBtn1Click", [this] { sBitBtn1Click(); }); });
    connect(ready, &QPushButton::clicked, this, [this] { guarded("ReadyClick", [this] { ReadyClick(); }); });
    App->closeOnEscMessage(this);
}

// Loading on show discards edits left from an earlier closing without "Готово".
void TScheduleItemDialogForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    guarded("ScheduleItemDialogForm.FormShow", [this] { FormShow(); });
}

void TScheduleItemDialogForm::FormShow()
{
    logic.load(scheduleID, startdatetime);
    AdvDateTimePicker1->setDateTime(zsys::fromDays(logic.picked));
    activeBox->setChecked(logic.active);
    sSpinEdit2->setValue(logic.repeats);
    sSpinEdit1->setValue(logic.interval);
    sComboBox1->setCurrentIndex(logic.unit);  // -1: no unit chosen
}

void TScheduleItemDialogForm::sBitBtn1Click() { sSpinEdit2->setValue(zsched::kEndlessRepeats); }

// All five values are copied before save is called, since it takes no arguments and works on the
// logic object's fields.
void TScheduleItemDialogForm::ReadyClick()
{
    logic.picked = zsys::toDays(AdvDateTimePicker1->dateTime());
    logic.active = activeBox->isChecked();
    logic.repeats = sSpinEdit2->value();
    logic.interval = sSpinEdit1->value();
    logic.unit = sComboBox1->currentIndex();
    lastMessage = logic.save();
    if (lastMessage.isEmpty()) {
        accept();
        return;
    }
    // Not modal: the dialog keeps its values for another try.
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), lastMessage, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("ruleDialogMessage"));
    // show returns at once, so the box outlives this method and has to delete itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}
