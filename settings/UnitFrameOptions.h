#pragma once

#include "settings/MenuFrame.h"

// The settings section of the side menu: one button per settings page and the error badge on
// the log button.
class TFrameOptions : public TMenuFrame {
    Q_OBJECT
public:
    explicit TFrameOptions(QWidget* parent);

    QPushButton *OptionsSpeedButtonUI, *OptionsSpeedButtonAudio, *OptionsSpeedButtonDTMF, *OptionsSpeedButtonKeys,
        *OptionsSpeedButtonTTS, *OptionsSpeedButtonWeb, *OptionsSpeedButtonVideo, *OptionsSpeedButtonSystem,
        *OptionsSpeedButtonLog;
    QPushButton* BugsBadgeBtn;

    void setBugsBadgeBtn(int count);

protected:
    void resizeEvent(QResizeEvent* e) override;
};
