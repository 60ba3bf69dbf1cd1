#pragma once

#include <QAbstractButton>
#include <QStyle>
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

// The look of a side-menu button: "SELBTN" while its page or section is shown, "LBTN" otherwise.
// The style sheet of the window picks it up through the property.
inline void setSkinSection(QAbstractButton* button, const QString& section)
{
    if (!button || button->property("skinSection").toString() == section)
        return;
    button->setProperty("skinSection", section);
    button->style()->unpolish(button);
    button->style()->polish(button);
    button->update();
}
