#pragma once

#include "programme/ScheduleStore.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTimeEdit;

// "Настройка рекламных окон": the two advert minutes of each hour and the hours they run in.
// "Запомнить" (shown after a change) stores them and the pinned minutes; "Оставить как есть" (until a
// change) stores the values shown the same way; closing otherwise keeps everything as it was.
class TScheduleWelcomeForm : public QDialog {
    Q_OBJECT
public:
    explicit TScheduleWelcomeForm(QWidget* owner);

    zsched::AdvertWindows picked() const;
    void FormChange();
    void SaveBtnClick();

    QTimeEdit* TimePicker1;
    QTimeEdit* TimePicker2;
    QTimeEdit* TimePicker3;
    QTimeEdit* TimePicker4;
    QPushButton* SaveBtn;
    QPushButton* KeepBtn;
    bool saved = false;
};
