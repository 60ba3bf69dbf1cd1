#pragma once

#include "core/Mourning.h"
#include "pagekit/WorkFrame.h"

#include <QDateTime>

class QCheckBox;
class QDateTimeEdit;
class QSpinBox;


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
    void storeShownPeriod();
};
