/*
 * Swaps the work page shown over the main window and gives a few small window helpers. OpenFrame
 * keeps the current button and the current frame in step: it either replaces the page or closes
 * the panel. Both ways first call inoutCurrentWorkrame, so the outgoing frame gets its Inout while
 * it is still the current one. A window passed to closeOnEscMessage, such as the box from soon,
 * closes when escMessage is emitted.
 */
#include "core/AppUnit.h"

#include "mainwindow/About.h"
#include "mainwindow/MainActivity.h"
#include "settings/WorkFrame.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPalette>
#include <QRandomGenerator>
#include <QVBoxLayout>

// An empty class name, or the button that is already current, closes the panel; a second click on
// the same button therefore acts as a toggle.
void TApp::OpenFrame(const QString& frameClass, const std::function<TWorkFrame*()>& create, QAbstractButton* SelectBtn)
{
    if (!frameClass.isEmpty() && SelectBtn != CurrentWorkBtn) {
        setSkinSection(CurrentWorkBtn, QStringLiteral("LBTN"));
        CurrentWorkBtn = SelectBtn;
        setSkinSection(SelectBtn, QStringLiteral("SELBTN"));
        // Another button may lead to the same frame class. Then only the highlight moves, and the
        // open frame keeps its state.
        if (CurrentWorkFrame && QString::fromLatin1(CurrentWorkFrame->metaObject()->className()) == frameClass)
            return;
        inoutCurrentWorkrame();
        // The old frame is kept until the new one is shown and initialised, and is deleted last.
        TWorkFrame* old = CurrentWorkFrame;
        TWorkFrame* frame = create ? create() : nullptr;
        CurrentWorkFrame = frame;
        // The host: PanelMain over the window's body, holding PanelContainer.
        if (auto* form = MainActivityForm; form && form->PanelMain) {
            // The container is made on first use and kept for later frames; closing the panel only
            // hides it.
            if (!form->PanelContainer) {
                form->PanelContainer = new QWidget(form->PanelMain);
                form->PanelContainer->setObjectName(QStringLiteral("PanelContainer"));
                auto* l = new QVBoxLayout(form->PanelContainer);
                l->setContentsMargins(0, 0, 0, 0);
                form->PanelMain->layout()->addWidget(form->PanelContainer);
            }
            form->PanelContainer->show();
            form->PanelMain->show();
            form->PanelMain->raise();
            if (frame) {
                frame->setParent(form->PanelContainer);
                // A move under a styled parent keeps the palette the frame was made with; it
                // takes the window's (the theme's) now.
                frame->setPalette(QPalette());
                form->PanelContainer->layout()->addWidget(frame);
                frame->show();
            }
        }
        // Called after the frame has been placed in the container and shown, if there is a host
        // for it.
        if (frame)
            frame->init();
        delete old;
        return;
    }
    inoutCurrentWorkrame();
    setSkinSection(CurrentWorkBtn, QStringLiteral("LBTN"));
    CurrentWorkBtn = nullptr;
    // Deleting null is harmless, so this path also works when no frame is open.
    delete CurrentWorkFrame.data();
    CurrentWorkFrame = nullptr;
    if (auto* form = MainActivityForm) {
        if (form->PanelContainer)
            form->PanelContainer->hide();
        if (form->PanelMain) {
            form->PanelMain->hide();
            form->PanelMain->lower();
        }
    }
}

void TApp::inoutCurrentWorkrame()
{
    if (CurrentWorkFrame)
        CurrentWorkFrame->Inout();
}

void TApp::soon()
{
    // Not modal: the air and its timers go on while the message is open.
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Сообщение от разработчиков"),
                                QStringLiteral("Эта возможность появится в следующей версии"), QMessageBox::Ok);
    box->setObjectName(QStringLiteral("soonMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    closeOnEscMessage(box);
    box->show();
}

QColor TApp::GenerateRandomColor(const QColor& Mix)
{
    // QColor holds RGB values already; a palette role would have been resolved by the caller.
    auto* rnd = QRandomGenerator::global();
    // The mean of a random value from 0 to 255 and the given channel: 200 yields 100 to 227, so
    // the result leans towards Mix.
    const auto mixed = [rnd](int channel) { return (int(rnd->bounded(256)) + channel) / 2; };
    return QColor(mixed(Mix.red()), mixed(Mix.green()), mixed(Mix.blue()));
}

void TApp::SplashMove(bool up)
{
    if (AboutBox)
        AboutBox->FormMove(up);
}

void TApp::closeOnEscMessage(QWidget* window)
{
    if (!window)
        return;
    // With the window as context, Qt drops the connection when the window is destroyed, so the raw
    // pointer captured here is not used after that.
    connect(this, &TApp::escMessage, window, [this, window] {
        Log(QString::fromLatin1(window->metaObject()->className()) + QStringLiteral(" ZRV_ESC_MSG"));
        window->close();
    });
}
