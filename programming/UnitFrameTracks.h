#pragma once

#include "pagekit/MenuFrame.h"

// The library section of the side menu: the air logs, special days and the song rotator pages,
// demo tracks and the restart.
class TFrameTracks : public TMenuFrame {
    Q_OBJECT
public:
    explicit TFrameTracks(QWidget* parent);
    // The page open at that moment is left through its Inout.
    ~TFrameTracks() override;

    QPushButton *TracksSpeedButtonLog, *TracksSpeedButtonEvents, *TracksSpeedButtonRotator2;
    QPushButton *sSpeedButton2, *sSpeedButtontest;

    void sSpeedButton2Click();
    void sSpeedButtontestClick();
};
