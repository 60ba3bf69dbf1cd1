/*
 * Runs settings pages inside a real TMainActivityForm, with a ClockEngine passed to it, to check
 * what they do to the window around them. The settings button of the shell opens the menu, a menu
 * button opens a page, and the tests then look at the form, at the log, and at the settings file
 * through a separate reader. The fixture waits first for the core and then for the form, since
 * both report readiness through an inited flag.
 */
#include "PageHarness.h"
#include "mainwindow/FakeEngine.h"
#include "mainwindow/MainActivity.h"
#include "mainwindow/MainShell.h"
#include "settings/UnitFrameOptions.h"
#include "settings/UnitFrameOptionsUI.h"

#include <QApplication>
#include <QKeyEvent>

namespace {

// The pages in the real main window, opened from its settings button.
class PagesInWindowTest : public PageFixture {
protected:
    void SetUp() override
    {
        PageFixture::SetUp();
        ASSERT_TRUE(waitFor([] { return App->inited.load(); }));
        form = std::make_unique<TMainActivityForm>(nullptr, std::make_unique<ClockEngine>());
        // The form is also published through the global pointer, which TearDown clears before the
        // form is destroyed, so the pointer doesn't outlast it.
        MainActivityForm = form.get();
        form->resize(1100, 700);
        form->show();
        ASSERT_TRUE(waitFor([this] { return form->inited; }));
    }
    void TearDown() override
    {
        MainActivityForm = nullptr;
        form.reset();
        PageFixture::TearDown();
    }
    // The click toggles: on an open section it closes it. The cast gives null when the current
    // menu is of another kind, so callers assert the result.
    TFrameOptions* openSettings()
    {
        form->shell().SpeedButtonPrefs->click();
        return qobject_cast<TFrameOptions*>(App->CurrentMenuFrame.data());
    }
    // sendEvent delivers straight to the widget and returns when it is handled, so no active
    // window is needed. The release matters as well: a Qt check box toggles on the release of
    // Space.
    static void press(QWidget* w, int key)
    {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(w, &up);
    }
    std::unique_ptr<TMainActivityForm> form;
};

TEST_F(PagesInWindowTest, TheInterfacePageSetsTheWindowsSilenceAlarmAndTheme)
{
    auto* menu = openSettings();
    ASSERT_TRUE(menu);
    press(menu->OptionsSpeedButtonUI, Qt::Key_Return);
    auto* page = qobject_cast<TFrameOptionsUI*>(App->CurrentWorkFrame.data());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->parentWidget(), form->PanelContainer);
    page->watchdogTresholdSecEdit->setText(QStringLiteral("12"));
    // The form holds the threshold as a fraction of a day, 12 / 86400, while the settings file
    // keeps whole seconds.
    EXPECT_DOUBLE_EQ(form->core().watchdogTresholdSec, 12 / 86400.0);
    EXPECT_EQ(freshIni()->readInteger("air", "watchdogTresholdSec", -1), 12);

    page->darkCheck->setFocus();
    press(page->darkCheck, Qt::Key_Space);
    EXPECT_TRUE(freshIni()->readBool("ui", "dark", false));
    EXPECT_TRUE(form->darkTheme);
}

TEST_F(PagesInWindowTest, LeavingTheSettingsSectionEndsThePageItOpened)
{
    auto* menu = openSettings();
    ASSERT_TRUE(menu);
    menu->OptionsSpeedButtonVideo->click();
    ASSERT_TRUE(App->CurrentWorkFrame);
    form->shell().SpeedButtonPrefs->click();  // the section closes
    EXPECT_FALSE(App->CurrentWorkBtn);
    EXPECT_TRUE(logText().contains("TFrameOptionsVideo.Inout"));
}

TEST_F(PagesInWindowTest, TheExampleNoticeShowsFromTheOpenPageWhileNoticesAreOff)
{
    App->Ini->writeBool("ui", "showNotifications", false);
    auto* menu = openSettings();
    ASSERT_TRUE(menu);
    menu->OptionsSpeedButtonUI->click();
    auto* page = qobject_cast<TFrameOptionsUI*>(App->CurrentWorkFrame.data());
    ASSERT_TRUE(page);
    // An ordinary notice sent first, as the counterpart: its text must be missing from the log
    // even after the example has come through.
    form->trayNotification(QStringLiteral("Нет"), QStringLiteral("не показывать"), false);
    page->showExampleButton->click();
    // Without a notification area, and with the side panel open, a toast shows it.
    ASSERT_TRUE(waitFor([this] { return logText().contains("Пример уведомления: Зорвейн - Система умного автономного радиовещания"); }));
    EXPECT_FALSE(logText().contains("не показывать"));
    // The fallback is true, so this passes on a stored false and not on a missing key. Showing the
    // example must not switch notices on.
    EXPECT_FALSE(freshIni()->readBool("ui", "showNotifications", true));
}

}  // namespace
