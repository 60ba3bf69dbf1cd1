#pragma once

#include "settings/WorkFrame.h"

class QListWidget;

// The presenters' page until the users and rights pages come: the list of users by name.
// It opens the users table when shown and lets it go when left.
class TProfileRightsList : public TWorkFrame {
    Q_OBJECT
public:
    explicit TProfileRightsList(QWidget* parent = nullptr);
    void init() override;
    void Inout() override;
    QListWidget* UsersList = nullptr;
};
