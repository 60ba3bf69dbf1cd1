// The jingle machine as the main window opens and drives it.
#include "core/AppUnit.h"
#include "mainwindow/FxUnit.h"
#include "core/Guarded.h"
#include "mainwindow/MainActivity.h"

#include "controls/ScreenFit.h"
#include "mainwindow/MainShell.h"
#include "settings/UnitFrameOptions.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace {

QRect screenRect()
{
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry() : QRect(0, 0, 1280, 1024);
}

}  // namespace

void TMainActivityForm::sSpeedButtonFXClick(QObject*)
{
    if (!FxForm) {
        FxForm = new TFxForm(this, FxAir{[this] { return core_->currentPlayerNo; }, [this] { return core_->playedOnce; }});
        FxForm->onShowQR = [this] {
            activate();
            shell_->core.SpeedButtonQRMouseEnter();
        };
        FxForm->onEditEffects = [this] {
            const ShellDisplay& d = shell_->core.display;
            if (!(d.workPanelOpen && d.menuFrame == MenuSection::Options))
                SpeedButtonPrefsClick(shell_->SpeedButtonPrefs);
            // The settings menu's own page button opens the effects, keys and pedals page.
            if (auto* options = qobject_cast<TFrameOptions*>(App->CurrentMenuFrame.data());
                options && shell_->core.display.workPanelOpen)
                options->OptionsSpeedButtonKeys->click();
            // The editor gets the room the machine covered; its button brings the machine back.
            FxForm->close();
        };
    }
    auto* ini = App->Ini.get();
    FxForm->setPalette(palette());
    FxForm->allowSavePos = false;
    // Shown off the screen first, so it does not flash at its old place.
    FxForm->move(-FxForm->width(), FxForm->y());
    FxForm->show();
    FxForm->CategoryPanel1->SetCollapsed(ini->readBool(QStringLiteral("ui"), QStringLiteral("FxPanel1Collapsed"), false));
    FxForm->CategoryPanel2->SetCollapsed(ini->readBool(QStringLiteral("ui"), QStringLiteral("FxPanel2Collapsed"), false));
    FxForm->resize(ini->readInteger(QStringLiteral("ui"), QStringLiteral("FxWindowWidth"), 600),
                   ini->readInteger(QStringLiteral("ui"), QStringLiteral("FxWindowHeight"), 600));
    // First time: beside the side menu, not over it.
    const QPoint besideMenu = shell_->SideMenuSplitView->mapToGlobal(QPoint(shell_->SideMenuSplitView->width() + 10, 50));
    FxForm->move(ini->readInteger(QStringLiteral("ui"), QStringLiteral("FxWindowLeft"), besideMenu.x()),
                 ini->readInteger(QStringLiteral("ui"), QStringLiteral("FxWindowTop"), besideMenu.y()));
    zui::keepOnScreen(FxForm);
    FxForm->layoutPanels();
    FxForm->allowSavePos = true;
    FxForm->raise();
}

void TMainActivityForm::sSpeedButtonFXMouseUp(Qt::KeyboardModifiers Shift)
{
    if (!(Shift & Qt::ControlModifier) || !FxForm)
        return;
    // A window lost off the screen comes back where the next click places it.
    const QRect screen = screenRect();
    const int top = std::max(0, std::min(FxForm->y(), screen.height() - FxForm->height()));
    const int left = std::max(0, std::min(FxForm->x(), screen.width() - FxForm->width()));
    App->Ini->writeInteger(QStringLiteral("ui"), QStringLiteral("FxWindowTop"), top);
    App->Ini->writeInteger(QStringLiteral("ui"), QStringLiteral("FxWindowLeft"), left);
}

bool TMainActivityForm::startBedPlayer()
{
    if (FxForm && FxForm->isVisible()) {
        FxForm->startBedFromAir();
        return true;
    }
    // Opened, and the chosen bed started at once: left to the window's clock, it would start only
    // when the bed repeats.
    sSpeedButtonFXClick(nullptr);
    FxForm->startBedFromAir();
    return false;
}
