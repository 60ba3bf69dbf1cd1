#pragma once

#include "mainwindow/logic/ShellCore.h"

#include <QString>
#include <functional>
#include <vector>

class QWidget;
class TMainActivityForm;

namespace zwin {

// Called with each window while it is shown; the opener closes it after.
using Visit = std::function<void(QWidget* window)>;

// A window or dialog of the program and how a user reaches it from the main window. An entry
// with a side-menu section stands for every page that section's menu opens (its page buttons).
struct WindowEntry {
    QString name;       // the caption a user knows it by
    QString className;  // the widget class it shows
    MenuSection pages = MenuSection::None;
    bool overMainWindow = false;  // its look depends on the main window's side menu
    std::function<void(TMainActivityForm&, const Visit&)> open;
};

// A media plan the import window opens when walked (the layout test's sample); empty: none.
extern QString sampleMediaPlan;

// Every top-level window, dialog and page set of the program, in menu order. The layout test and
// the gallery walk this list; a window not listed here is not looked at.
const std::vector<WindowEntry>& windowCatalog();

// The pages of one side-menu section: opens the section, each page in turn, and visits the main
// window with that page open. name gets the page's caption.
// only: the objectName of one page button, else every page.
void visitPages(TMainActivityForm& form, MenuSection section, const std::function<void(const QString& name)>& visit,
                const QString& only = {});

}  // namespace zwin
