/*
 * Builds the columns of flat buttons that make up a side menu. Page buttons hand their page class
 * and factory to App->OpenFrame, and action buttons run a given function; both log exceptions
 * instead of letting them reach Qt. Buttons stack in the order they are added, and finish() closes
 * the column.
 */
#include "pagekit/MenuFrame.h"

#include "core/AppUnit.h"
#include "pagekit/WorkFrame.h"

QPushButton* makeShellButton(QWidget* parent, const QString& name, const QString& caption, const QString& hint)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setFlat(true);
    b->setAutoDefault(true);  // Enter presses it as Space does
    b->setFocusPolicy(Qt::StrongFocus);
    b->setToolTip(hint);
    // A button without a caption is announced by its hint.
    b->setAccessibleName(caption.isEmpty() ? hint : caption);
    b->setProperty("skinSection", QStringLiteral("LBTN"));
    return b;
}

TMenuFrame::TMenuFrame(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this))
{
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}

QPushButton* TMenuFrame::addPageButton(const QString& name, const QString& caption, int height, const QString& pageClass,
                                       PageFactory factory, const QString& hint)
{
    // The empty action leaves the click unconnected there, so the handler below is the only one.
    auto* b = addActionButton(name, caption, height, {}, hint);
    b->setProperty("pageClass", pageClass);  // the window catalog finds the pages by it
    connect(b, &QPushButton::clicked, this, [b, pageClass, factory] {
        if (!App)
            return;
        try {
            // A page without a factory shows the "coming soon" message instead.
            if (factory)
                App->OpenFrame(pageClass, factory, b);
            else
                App->soon();
        } catch (const std::exception& e) {
            App->Log(QStringLiteral("OpenFrame ") + pageClass + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        }
    });
    return b;
}

QPushButton* TMenuFrame::addActionButton(const QString& name, const QString& caption, int height,
                                         std::function<void()> action, const QString& hint)
{
    auto* b = makeShellButton(this, name, caption, hint);
    b->setProperty("menuButton", true);
    b->setMinimumHeight(height);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout_->addWidget(b);
    if (action)
        connect(b, &QPushButton::clicked, this, [action = std::move(action)] {
            try {
                action();
            } catch (const std::exception& e) {
                if (App)
                    App->Log(QStringLiteral("TMenuFrame: ") + QString::fromUtf8(e.what()));
            }
        });
    return b;
}

// Call it after the last button: the stretch takes the spare height and keeps the buttons at the
// top, and a button added later would land below it.
void TMenuFrame::finish() { layout_->addStretch(1); }

void TMenuFrame::leaveOpenPage(const QString& who)
{
    if (!App)
        return;
    try {
        App->inoutCurrentWorkrame();
    } catch (const std::exception& e) {
        App->Log(who + QStringLiteral(".Destroy: ") + QString::fromUtf8(e.what()));
    } catch (...) {
    }
    // The page stays open but no longer points to a button of this menu. When the menu is built
    // again, a click on the page's new button makes OpenFrame select it without recreating the
    // page.
    App->CurrentWorkBtn = nullptr;
}
