#pragma once

#include "pagekit/WorkFrame.h"

// The personal profile page of a presenter; a placeholder page that only logs.
class TProfileFrameMine : public TWorkFrame {
    Q_OBJECT
public:
    explicit TProfileFrameMine(QWidget* parent = nullptr);
    void init() override;
    void Inout() override;
};
