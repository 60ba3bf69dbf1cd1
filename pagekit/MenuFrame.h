#pragma once

#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>

class TWorkFrame;

// A button of the window shell and its menus: flat, reachable with Tab, pressed with Space or
// Enter, named for screen readers by its caption (else its hint).
QPushButton* makeShellButton(QWidget* parent, const QString& name, const QString& caption, const QString& hint = {});

// A side-menu frame: a column of flat page buttons in the work side panel. A page button opens
// its page in the work area; a page that is not built yet answers with App.soon.
class TMenuFrame : public QWidget {
    Q_OBJECT
public:
    using PageFactory = std::function<TWorkFrame*()>;
    explicit TMenuFrame(QWidget* parent);

protected:
    QPushButton* addPageButton(const QString& name, const QString& caption, int height, const QString& pageClass,
                               PageFactory factory, const QString& hint = {});
    QPushButton* addActionButton(const QString& name, const QString& caption, int height, std::function<void()> action,
                                 const QString& hint = {});
    void finish();  // the column ends; the rest of the panel stays empty
    // For a menu's destructor: the page open at that moment is left with its Inout and no button
    // stays selected; errors there are logged and go no further.
    static void leaveOpenPage(const QString& who);

private:
    QVBoxLayout* layout_;
};
