#pragma once

#include <QWidget>

// A work frame shown in the main window's container panel: settings pages, profile pages and
// library frames. init fills it from the settings and databases; Inout writes its values back,
// only when it was initialised.
class TWorkFrame : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void init() { initialised = true; }
    virtual void Inout() { initialised = false; }
    bool initialised = false;
};
