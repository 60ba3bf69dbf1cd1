#pragma once

#include "pagekit/WorkFrame.h"

// The video page: a placeholder with no controls of its own that logs its start and end.
class TFrameOptionsVideo : public TWorkFrame {
    Q_OBJECT
public:
    explicit TFrameOptionsVideo(QWidget* parent = nullptr);
    void init() override;
    void Inout() override;
};
