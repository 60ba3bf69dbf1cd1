/*
 * Checks that requests from the remote control and from the options and log pages reach the main
 * window registered with App, and are dropped when there is none. The same set of calls is made
 * before a window exists, while one does and after it is gone. FakeMainForm records what arrives
 * as text, in order.
 */
#include "web/WebRemote.h"
#include "settings/logic/OptionsUiLogic.h"
#include "settings/UnitFrameOptionsLog.h"
#include "support/AppFixture.h"
#include "support/FakeMainForm.h"

#include <optional>

namespace {

class MainFormPortTest : public AppFixture {
protected:
    // Everything the remote control and the pages' main-window sides ask of the window.
    static bool askAll()
    {
        auto remote = createAppWebRemote();
        const bool played = remote->PlayButtonClick(42, true);
        remote->mytoast("тост");
        zset::IOptionsUiHost& ui = zset::mainWindowOptionsHost();
        ui.updateTitlelogo();
        ui.updatePrefsUI();
        ui.updatePrefs();
        // The threshold is passed as a fraction of a day: 9 / 86400 is nine seconds, which the
        // fake lists as "treshold 9".
        ui.setWatchdogTreshold(9.0 / 86400.0);
        ui.trayNotification("Заголовок", "текст", true);
        zset::ILogPageHost& log = zset::mainWindowLogHost();
        log.BugsBadgeBtnInc(-1, "ошибка");
        log.refreshTracks("playlist");
        log.sanitizeTracks();
        return played;
    }
};

TEST_F(MainFormPortTest, TheRemoteAndThePagesReachTheRegisteredWindowAndNothingWithoutOne)
{
    EXPECT_FALSE(askAll());  // no window yet: refused, nothing called

    // The optional lets the test destroy the window midway; creating and destroying it are what
    // register and unregister it.
    std::optional<FakeMainForm> form(std::in_place);
    EXPECT_EQ(App->mainForm(), &*form);
    EXPECT_TRUE(askAll());
    EXPECT_EQ(form->calls, (QStringList{"play 42 manually", "toast тост", "titlelogo", "prefsUI", "prefs", "treshold 9",
                                        "tray Заголовок/текст/error", "badge -1 ошибка", "refresh playlist",
                                        "sanitize"}));
    // The window is still reached, but its refusal has to travel back to the caller.
    form->playAccepted = false;
    form->calls.clear();
    EXPECT_FALSE(createAppWebRemote()->PlayButtonClick(7, false));
    EXPECT_EQ(form->calls, QStringList{"play 7"});

    form.reset();
    EXPECT_EQ(App->mainForm(), nullptr);
    EXPECT_FALSE(askAll());
}

}  // namespace
