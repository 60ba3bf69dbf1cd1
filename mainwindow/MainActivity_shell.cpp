#include "core/AppUnit.h"
#include "core/Guarded.h"
#include "mainwindow/MainActivity.h"

#include "controls/UnitZdkComponents.h"
#include "mainwindow/MainShell.h"
#include "platform/sys/Clock.h"

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>

// The window shell's operations on the main window. Notices come from any thread: they are
// queued to the main thread in call order, never waited for, so a worker that the main thread
// joins (start completion, shutdown) cannot deadlock on them.

void TMainActivityForm::updateTitlelogo()
{
    if (!inited || !App || !App->Ini)
        return;
    shell_->core.updateTitlelogo(*App->Ini, zsys::Clock::nowDays());
}

void TMainActivityForm::HintsLineShow(int typpe, const QString& err)
{
    onMainQueued(this, "HintsLineShow", [this, typpe, err] { shell_->HintsLineShow(typpe, err); });
}

void TMainActivityForm::updateStatusBar(const QString& text)
{
    onMainQueued(this, "updateStatusBar", [this, text] { shell_->core.updateStatusBar(text); });
}

void TMainActivityForm::BugsBadgeBtnInc(int increment, const QString& err)
{
    onMainQueued(this, "BugsBadgeBtnInc", [this, increment, err] { shell_->core.BugsBadgeBtnInc(increment, err); });
}

void TMainActivityForm::mytoast(const QString& text)
{
    // Shown a moment later, so the caller's own repaint comes first.
    onMainQueued(this, "mytoast", [this, text] {
        QTimer::singleShot(50, this, [this, text] { guarded("mytoast", [&] { shell_->showToast(text); }); });
    });
}

void TMainActivityForm::trayNotification(const QString& title, const QString& text, bool error)
{
    // The key counts as it is when the notice is asked for, not when a queued display runs.
    if (App && App->Ini && !App->Ini->readBool(QStringLiteral("ui"), QStringLiteral("showNotifications"), true))
        return;
    onMainQueued(this, "trayNotification", [this, title, text, error] { shell_->trayNotification(title, text, error); });
}

void TMainActivityForm::WraningTimerTimer(QObject* Sender)
{
    using S = TMainShellCore::WraningSender;
    const S sender = Sender == nullptr                ? S::None
                     : Sender == this                 ? S::Window
                     : Sender == shell_->WraningPanel ? S::Panel
                                                      : S::Timer;
    onMainQueued(this, "WraningTimerTimer", [this, sender] { shell_->core.WraningTimerTimer(sender); });
}

void TMainActivityForm::setWraningExplanation(const QString& text)
{
    onMainQueued(this, "setWraningExplanation", [this, text] { shell_->wraningExplanationLabel->setText(text); });
}

void TMainActivityForm::checkProgressFromAir(bool visible, int total, int left, const QString& line)
{
    auto* spinner = shell_->spinner;
    // An open add-file dialog keeps the spinner for its countdown; the notice still shows the share.
    if (OpenDialog1) {
        showDialogCountdown();
    } else {
        spinner->setVisible(visible);
        if (visible) {
            spinner->setRange(0, total);
            spinner->setValue(left);
        }
    }
    if (!line.isEmpty()) {
        shell_->wraningLabel->setText(line);
        shell_->wraningLabel->repaint();
    }
}

QString TMainActivityForm::statusPanelText() { return shell_->statusPanel1->text(); }

void TMainActivityForm::updateQR() { shell_->updateQR(); }

void TMainActivityForm::SpeedButtonHamburgerClick() { shell_->SpeedButtonHamburgerClick(); }

void TMainActivityForm::SpeedButtonPrefsClick(QObject* Sender) { shell_->SpeedButtonPrefsClick(Sender); }

void TMainActivityForm::OpenSubmenuFrame(MenuSection section) { shell_->core.OpenSubmenuFrame(section); }

void TMainActivityForm::setFloatingButtonsVisible(bool visible)
{
    floatsShown_ = visible;
    for (QWidget* b : {static_cast<QWidget*>(NextFloatButton), static_cast<QWidget*>(stopFloatBtn), static_cast<QWidget*>(FAB)})
        if (b)
            b->setVisible(visible);
    if (!visible && currTrackFloatBtn)
        currTrackFloatBtn->hide();
}

void TMainActivityForm::clearAllPanels()
{
    // Our own windows only: a hung window of another program must not stop this thread.
    if (App)
        emit App->escMessage();
    // The grid used last gets the focus back.
    if (zdGridPlaylist && zdGridTracks && zdGridPlaylist->lastFocused != zdGridTracks->lastFocused) {
        TzdGrid* last = zdGridPlaylist->lastFocused > zdGridTracks->lastFocused ? zdGridPlaylist : zdGridTracks;
        if (!last->hasFocus())
            last->setFocus();
    }
    // The pre-listen and the speech preview stop; a ducked deck on air returns to its volume.
    if (App) {
        if (App->bassIsPlay(0))
            sSpeedButtonMutePreviewClick(sSpeedButtonMutePreview);
        if (App->bassIsPlay(3))
            App->bassStop(3, 200);
    }
    if (SearchBox2 && !SearchBox2->text().isEmpty())
        SearchBox2ButtonClick(nullptr);
    if (sSpeedButtonMuteMaster && sSpeedButtonMuteMaster->isChecked()) {
        sSpeedButtonMuteMaster->setChecked(false);
        sSpeedButtonMutePreviewClick(sSpeedButtonMuteMaster);
    }
    QWidget* modal = QApplication::activeModalWidget();
    shell_->core.clearShellPanels(modal != nullptr, modal ? modal->windowTitle() : QString());
}

void TMainActivityForm::keyPressEvent(QKeyEvent* e)
{
    // Without a global Esc (Wayland, offscreen) the window's own key does it; with one, the
    // global key already ran it for this press.
    if (e->key() == Qt::Key_Escape && !escHotKey_ && !e->isAutoRepeat()) {
        guarded("clearAllPanels", [&] { clearAllPanels(); });
        e->accept();
        return;
    }
    QMainWindow::keyPressEvent(e);
}
