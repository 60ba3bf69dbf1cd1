#pragma once

#include "settings/WorkFrame.h"

#include <QDateTime>

class QCheckBox;
class QDateTimeEdit;
class QSpinBox;

// The mourning period's rules, without a window.
namespace mourning {
// The stored duration of a typed text: 24 when it is not a number, at least 1.
int durationFromText(const QString& text);
// The period check: on when now is at or before start + hours and the switch is off. It never
// turns the switch off; the end of the period is the main window's to observe.
bool shouldTurnOn(const QDateTime& now, const QDateTime& start, int hours, bool on);
}  // namespace mourning

// "События, особые дни": the mourning period (a day without adverts) in [events].
class TFrameTracksEvents : public TWorkFrame {
    Q_OBJECT
public:
    explicit TFrameTracksEvents(QWidget* parent = nullptr);
    void init() override;
    void Inout() override;
    void checkMourning();

    QCheckBox* sSlider12;
    QDateTimeEdit* AdvDateTimePicker1;
    QSpinBox* sSpinEdit1;

private:
    void sSlider12Change(bool on);
    void AdvDateTimePicker1Change();
    void sSpinEdit1Change();
};
