#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// "Настройка клока": one rotation clock's name and active hours, its deletion, or a reference
// hour picked from the playlist. The rotator page fills it with setData, shows it modally and
// reads the result fields.
class TClockDialogForm : public QDialog {
    Q_OBJECT
public:
    explicit TClockDialogForm(QWidget* owner);
    void setData(double time3, double time4, const QString& title);

    bool changed = false;
    bool deleted = false;
    double time3 = 0;  // first active hour (time of day, days)
    double time4 = 0;  // last active hour
    QString title;
    double startdatetime = 0;  // start of the reference row; 0 when none

    QLineEdit* sEdit1;
    QComboBox *TimePicker3, *TimePicker4;
    QTableWidget* sDBGrid1;
    QLabel* gridHint;
    QPushButton *sBitBtn1, *sBitBtn2, *sSpeedButton1, *sSpeedButton2;

    void TimePicker3Change();
    void sBitBtn1Click();
    void sSpeedButton1Click();
    void sSpeedButton2Click();
    void sDBGrid1MouseUp();
    void sBitBtn2Click();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void loadPlaylist();
    void fitTo(const QSize& wanted);
    bool filling_ = false;
};
