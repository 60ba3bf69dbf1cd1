#pragma once

#include "programming/logic/ScheduleItemDialog_logic.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QSpinBox;

// "Изменить выход ролика": one rule of a schedule. "Готово" checks and writes; a refusal shows its
// message and keeps the values; any other closing writes nothing.
class TScheduleItemDialogForm : public QDialog {
    Q_OBJECT
public:
    explicit TScheduleItemDialogForm(QWidget* owner);

    // Handed over by the editor before showing.
    int scheduleID = 0;
    double startdatetime = 0;

    void FormShow();
    void sBitBtn1Click();  // "бесконечно"
    void ReadyClick();     // "Готово"

    TScheduleItemDialogLogic logic;
    QString lastMessage;  // the last refusal shown

    QDateTimeEdit* AdvDateTimePicker1;
    QCheckBox* activeBox;
    QSpinBox* sSpinEdit2;  // repeats
    QSpinBox* sSpinEdit1;  // interval
    QComboBox* sComboBox1;

protected:
    void showEvent(QShowEvent* e) override;
};
