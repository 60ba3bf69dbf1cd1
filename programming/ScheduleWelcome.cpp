/*
 * Asks for the two advert minutes of the hour and the first and last advert hour, starting from
 * the stored values. The constructor reads them into four time pickers; the first change swaps the
 * button that keeps the values for the one that saves them. Both buttons end in SaveBtnClick,
 * which writes what picked collects from the pickers and accepts.
 */
#include "programming/ScheduleWelcome.h"

#include "core/AppUnit.h"
#include "core/Guarded.h"
#include "platform/sys/IniFile.h"
#include "programming/logic/ScheduleWelcome_logic.h"

#include <QGridLayout>
#include <QLabel>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// The format leaves a single section to edit, so just the minute or the hour of t is of use;
// picked reads back that part alone.
QTimeEdit* picker(const QString& format, const QString& name, const QTime& t)
{
    auto* p = new QTimeEdit(t);
    p->setDisplayFormat(format);
    p->setAccessibleName(name);
    return p;
}

QLabel* note(const QString& text)
{
    auto* l = new QLabel(text);
    l->setStyleSheet(QStringLiteral("color: #505050"));  // grey, yet readable on the dialog's grey
    return l;
}

}  // namespace

TScheduleWelcomeForm::TScheduleWelcomeForm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("ScheduleWelcomeForm"));
    setWindowTitle(QStringLiteral("Настройка рекламных окон"));
    zsched::AdvertWindows w;
    // When reading throws, the assignment does not happen, so one unreadable key puts all four
    // values back to their defaults: 19, 35, 7 and 20.
    try {
        w = zsched::readAdvertWindows(*App->Ini);
    } catch (const std::exception& e) {
        // A broken value: the defaults are offered and "Запомнить" writes good ones.
        App->Log(QStringLiteral("TScheduleWelcomeForm: ") + QString::fromUtf8(e.what()));
    }
    // The stored minute may count from midnight: 7:19 is 439, and 439 % 60 gives 19.
    TimePicker1 = picker(QStringLiteral("mm"), QStringLiteral("Первая минута рекламы"), QTime(0, w.firstMinute % 60));
    TimePicker2 = picker(QStringLiteral("mm"), QStringLiteral("Вторая минута рекламы"), QTime(0, w.secondMinute % 60));
    TimePicker3 = picker(QStringLiteral("HH"), QStringLiteral("Первый час рекламы"), QTime(w.firstHour, 0));
    TimePicker4 = picker(QStringLiteral("HH"), QStringLiteral("Последний час рекламы"), QTime(w.lastHour, 0));
    SaveBtn = new QPushButton(QStringLiteral("Запомнить"));
    SaveBtn->setDefault(true);
    SaveBtn->hide();
    // Until something changes, the values shown can be taken as they are.
    KeepBtn = new QPushButton(QStringLiteral("Оставить как есть"));
    KeepBtn->setObjectName(QStringLiteral("KeepBtn"));
    KeepBtn->setAutoDefault(false);

    auto* grid = new QGridLayout;
    grid->addWidget(TimePicker1, 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("и")), 0, 1, Qt::AlignCenter);
    grid->addWidget(TimePicker2, 0, 2);
    auto* hours = new QGridLayout;
    hours->addWidget(TimePicker3, 0, 0);
    hours->addWidget(new QLabel(QStringLiteral("-")), 0, 1, Qt::AlignCenter);
    hours->addWidget(TimePicker4, 0, 2);
    auto* heading = new QLabel(QStringLiteral("На какой минуте часа у вас выходит реклама?"));
    QFont f = heading->font();
    f.setBold(true);
    heading->setFont(f);
    auto* v = new QVBoxLayout(this);
    v->addWidget(heading);
    v->addWidget(note(QStringLiteral("Каждый час в :ММ минут")));
    v->addLayout(grid);
    v->addWidget(note(QStringLiteral("В какие часы ожидается реклама? (с ЧЧ: по ЧЧ:)")));
    v->addLayout(hours);
    v->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(KeepBtn);
    buttons->addWidget(SaveBtn);
    v->addLayout(buttons);
    setMinimumSize(394, 229);

    // Connected after the pickers have their first values, so filling them does not count as a
    // change.
    for (QTimeEdit* p : {TimePicker1, TimePicker2, TimePicker3, TimePicker4})
        connect(p, &QTimeEdit::timeChanged, this, [this] { guarded("TScheduleWelcomeForm.Change", [this] { FormChange(); }); });
    connect(SaveBtn, &QPushButton::clicked, this, [this] { guarded("TScheduleWelcomeForm.Save", [this] { SaveBtnClick(); }); });
    // Writes too, which matters after a failed read: the defaults on show then replace the broken
    // value.
    connect(KeepBtn, &QPushButton::clicked, this, [this] { guarded("TScheduleWelcomeForm.Keep", [this] { SaveBtnClick(); }); });
    App->closeOnEscMessage(this);
}

// The order must follow the fields of AdvertWindows; all are int, so a swap would compile
// unnoticed. Minutes come back as 0 to 59, so a stored 439 is returned as 19.
zsched::AdvertWindows TScheduleWelcomeForm::picked() const
{
    return zsched::AdvertWindows{TimePicker1->time().minute(), TimePicker2->time().minute(), TimePicker3->time().hour(),
                                 TimePicker4->time().hour()};
}

// One way: setting a picker back to its old value does not bring the other button back.
void TScheduleWelcomeForm::FormChange()
{
    KeepBtn->hide();
    SaveBtn->show();
}

// If the write throws, saved stays false and the dialog stays open.
void TScheduleWelcomeForm::SaveBtnClick()
{
    zsched::saveAdvertWindows(*App->Ini, picked());
    saved = true;
    accept();
}
