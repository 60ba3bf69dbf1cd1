/*
 * Holds the main window's shell state and changes it in response to clicks, timers and messages.
 * Handlers update display and then call publish(); one-off effects such as hints, the clipboard
 * and frames go through ui_. The side menu and work panel share currentMenuBtn, menuFrame and
 * workPanelOpen, and SpeedButtonPrefsClick is the one place that opens or closes the panel, so the
 * hamburger button and clearShellPanels go through it. updateQR must have filled the address
 * before the QR handlers have anything to show or copy.
 */
#include "mainwindow/logic/ShellCore.h"

#include "core/Mourning.h"

#include "platform/sys/Clock.h"
#include "platform/sys/IniFile.h"

namespace {
constexpr int kHintHistoryLimit = 300;
constexpr int kQrCopyLockMs = 2800;
}  // namespace

TMainShellCore::TMainShellCore(IShellUi& ui, IStepScheduler& scheduler) : ui_(ui), scheduler_(scheduler) {}

QString TMainShellCore::stationTitle(zsys::IniFile& ini, double nowDays)
{
    QString title = ini.readString(QStringLiteral("main"), QStringLiteral("stationFullTitle"), QStringLiteral("Зорвейн в эфире"));
    if (ini.readBool(QStringLiteral("events"), QStringLiteral("mourning"), false)) {
        // A start date still in the future leaves the title unchanged; one equal to now already
        // counts.
        const double mourningDate = zsys::toDays(mourning::storedStart(ini, zsys::fromDays(nowDays)));
        if (mourningDate <= nowDays)
            title = QStringLiteral("Траур - ") + title;
    }
    return title;
}

void TMainShellCore::updateBadgeTick()
{
    if (!display.updateBadgeVisible)
        return;
    ++display.updateBadgeTag;
    publish();
}

void TMainShellCore::updateTitlelogo(zsys::IniFile& ini, double nowDays)
{
    display.appCaption = stationTitle(ini, nowDays);
    const bool wanted = !ini.readString(QStringLiteral("system"), QStringLiteral("updateUrl")).isEmpty() ||
                        !ini.readString(QStringLiteral("system"), QStringLiteral("updateFile")).isEmpty();
    // Only a change of visibility resets the tag and pops the hint, so repeated calls with the
    // same settings just refresh the caption. Either of the two keys is enough to show the badge.
    if (wanted != display.updateBadgeVisible) {
        display.updateBadgeVisible = wanted;
        display.updateBadgeTag = 0;
        display.hamburgerText = wanted ? QStringLiteral("Есть апдейт!") : QString();
        publish();
        if (wanted)
            ui_.hintAt(IShellUi::HintAt::UpdateBadge, QStringLiteral("Обновление программы!"), 7000);
        return;
    }
    publish();
}

void TMainShellCore::SpeedButtonHamburgerClick()
{
    // Passing the current section makes the call below take its closing branch.
    if (display.workPanelOpen) {
        SpeedButtonPrefsClick(display.currentMenuBtn);
        return;
    }
    display.sideMenuOpen = !display.sideMenuOpen;
    publish();
}

void TMainShellCore::SpeedButtonPrefsClick(MenuSection sender)
{
    display.floatingButtonsVisible = false;
    display.currentMenuBtn = sender;
    // With the panel open, the same section closes it and returns, while a different one falls
    // through: the old work frame is closed, the new section's menu is shown and the floating
    // buttons are hidden again.
    if (display.workPanelOpen) {
        display.floatingButtonsVisible = true;
        if (ui_.workFrameShown())
            ui_.closeWorkFrame();
        if (display.menuFrame == sender || sender == MenuSection::None) {
            // A second click on the open section closes it.
            display.currentMenuBtn = MenuSection::None;
            display.workPanelOpen = false;
            publish();
            return;
        }
    }
    if (sender == MenuSection::None) {
        publish();
        return;
    }
    OpenSubmenuFrame(sender);
    display.workPanelOpen = true;
    display.floatingButtonsVisible = false;
    publish();
}

void TMainShellCore::OpenSubmenuFrame(MenuSection section)
{
    // menuFrame keeps its value when the panel closes, so reopening the same section reuses the
    // frame without another showMenuFrame.
    if (display.menuFrame != section) {
        ui_.showMenuFrame(section);
        display.menuFrame = section;
    }
    // Sent on every opening, since the count may have changed while the frame was kept.
    if (section == MenuSection::Options)
        ui_.setBugsBadgeOnMenuFrame(display.bugsCount);
    publish();
}

void TMainShellCore::HintsLineShow(int typpe, const QString& err, double nowDays)
{
    // While the work panel is open these two types are dropped entirely, neither displayed nor
    // logged.
    if ((typpe == 100 || typpe == 101) && display.workPanelOpen)
        return;
    display.hintText = zsys::fromDays(nowDays).toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(": ") + err;
    // Half the window but at least 100: a width of 1000 gives 500, 150 gives 100.
    display.hintWidth = std::max(100, ui_.windowWidth() / 2);
    display.hintWarning = typpe == 100;
    if (statusbarLog2) {
        // Tested before the append, so the log may pass the limit once; the following call empties
        // it whole and leaves only the new text.
        if (statusbarLog2->size() > kHintHistoryLimit)
            statusbarLog2->clear();
        statusbarLog2->append(err);
    }
    publish();
}

void TMainShellCore::updateStatusBar(const QString& text)
{
    display.statusText = text;
    publish();
}

void TMainShellCore::BugsBadgeBtnInc(int increment, const QString& err)
{
    // A negative increment resets the count instead of subtracting from it.
    display.bugsCount = increment < 0 ? 0 : display.bugsCount + increment;
    display.bugsVisible = display.bugsCount > 0;
    display.bugsHint = err.isEmpty() ? QString() : QStringLiteral("Сбой: ") + err;
    publish();
    if (!err.isEmpty())
        ui_.hintAt(IShellUi::HintAt::BugsBadge, display.bugsHint, 3000);
}

void TMainShellCore::BugsBadgeBtnClick()
{
    // Only hides the badge. The count stays, so after 3 failures and a click the next one shows 4.
    display.bugsVisible = false;
    publish();
}

void TMainShellCore::sStatusBar1MouseUp()
{
    display.hintText.clear();
    display.hintWidth = 100;
    display.hintWarning = false;
    publish();
}

QString TMainShellCore::remoteAddress(const RemoteAccessInfo& info)
{
    // An empty result is the signal for "no remote access" that the QR handlers test.
    if (info.localIP.isEmpty() || info.port <= 0)
        return {};
    return QStringLiteral("http://") + info.localIP + QLatin1Char(':') + QString::number(info.port);
}

void TMainShellCore::updateQR(const RemoteAccessInfo& info)
{
    display.qrAddress = remoteAddress(info);
    // The hint has to begin with the address and a space, because SpeedButtonQRClick cuts the
    // address out at the first space. The last branch is reached with a valid port but no local
    // IP.
    if (!display.qrAddress.isEmpty())
        display.qrHint = display.qrAddress + QStringLiteral(" - нажмите, чтобы скопировать для удалённого доступа через браузер");
    else if (info.port <= 0)
        display.qrHint = QStringLiteral("Удалённый доступ выключен: ") +
                         (info.whyOff.isEmpty() ? QStringLiteral("сервер не слушает ни один порт") : info.whyOff);
    else
        display.qrHint = QStringLiteral("Удалённый доступ выключен: у компьютера нет сетевого адреса IPv4");
    publish();
}

void TMainShellCore::SpeedButtonQRMouseEnter()
{
    // A dead address gets no code to scan; the button's hint says why.
    display.qrPanelVisible = !display.qrAddress.isEmpty();
    publish();
}

void TMainShellCore::SpeedButtonQRMouseLeave()
{
    display.qrPanelVisible = false;
    publish();
}

void TMainShellCore::SpeedButtonQRClick()
{
    if (display.qrAddress.isEmpty())
        return;
    const int space = display.qrHint.indexOf(QLatin1Char(' '));
    const QString address = space < 0 ? display.qrHint : display.qrHint.left(space);
    ui_.setClipboardText(address);
    // Every click copies, but while the tag is -1 no second hint or timer is started; the callback
    // below lifts that lock after kQrCopyLockMs.
    if (display.qrTag == -1)
        return;
    display.qrTag = -1;
    display.qrHintEnabled = false;
    publish();
    ui_.hintAt(IShellUi::HintAt::QRButton, QStringLiteral("Скопировано ") + address, 1200);
    scheduler_.after(kQrCopyLockMs, [this] {
        display.qrTag = 0;
        display.qrHintEnabled = true;
        publish();
    });
}

void TMainShellCore::QRImageClick()
{
    SpeedButtonQRClick();
    SpeedButtonQRMouseLeave();
}

void TMainShellCore::WraningTimerTimer(WraningSender sender)
{
    switch (sender) {
    case WraningSender::Window:
    case WraningSender::Panel:
        // The panel re-arms with the short interval, the window with the long one.
        display.wraningInterval = sender == WraningSender::Panel ? 50 : 2000;
        display.wraningTimerOn = true;
        // Placed again; a hidden panel stays hidden until the timer fires.
        ++display.wraningMoves;
        // Hidden becomes Armed and only the Timer case turns that into Shown; a warning already
        // shown stays shown and is just moved.
        if (display.wraning == ShellDisplay::Wraning::Hidden)
            display.wraning = ShellDisplay::Wraning::Armed;
        break;
    case WraningSender::None:
        display.wraningTimerOn = false;
        display.wraning = ShellDisplay::Wraning::Hidden;
        break;
    case WraningSender::Timer:
        display.wraning = ShellDisplay::Wraning::Shown;
        break;
    }
    publish();
}

void TMainShellCore::clearShellPanels(bool modalActive, const QString& modalCaption)
{
    // The QR panel closes even under a modal window; the work panel does not.
    if (display.qrPanelVisible) {
        display.qrPanelVisible = false;
        publish();
    }
    if (!display.workPanelOpen)
        return;
    if (modalActive) {
        ui_.log(QStringLiteral("clearAllPanels: sSplitView2 нельзя закрыть!") + modalCaption);
        return;
    }
    // Repeating the current section closes the panel, together with any open work frame.
    SpeedButtonPrefsClick(display.currentMenuBtn);
}
