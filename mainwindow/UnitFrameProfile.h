#pragma once

#include "pagekit/MenuFrame.h"

// The presenter section of the side menu: the presenters' rights page and the personal profile.
class TFrameProfile : public TMenuFrame {
    Q_OBJECT
public:
    explicit TFrameProfile(QWidget* parent);
    ~TFrameProfile() override;

    QPushButton *ProfileSpeedButtonRights, *ProfileSpeedButtonMine;
};
