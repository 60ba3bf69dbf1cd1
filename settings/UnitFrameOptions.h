#pragma once

#include "pagekit/MenuFrame.h"

// The settings section of the side menu: one button per settings page and the error badge on
// the log button. Leaving the section (the menu freed) ends the page it opened.
class TFrameOptions : public TMenuFrame {
    Q_OBJECT
public:
    explicit TFrameOptions(QWidget* parent);
    ~TFrameOptions() override;

    QPushButton *OptionsSpeedButtonUI, *OptionsSpeedButtonAudio, *OptionsSpeedButtonDTMF, *OptionsSpeedButtonKeys,
        *OptionsSpeedButtonTTS, *OptionsSpeedButtonWeb, *OptionsSpeedButtonVideo, *OptionsSpeedButtonHID,
        *OptionsSpeedButtonSystem, *OptionsSpeedButtonLog;
    QPushButton* BugsBadgeBtn;

    void setBugsBadgeBtn(int count);
    // The pedal tool's button, shown only in debug mode; each press opens a pedal tool window
    // owned by this menu unless this is set.
    std::function<void()> onHidClick;

protected:
    void resizeEvent(QResizeEvent* e) override;
};
