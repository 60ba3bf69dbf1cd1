/*
 * Tests the shell's logic with no window at all. TMainShellCore gets a RecordingShellUi and a
 * QueueScheduler; the tests call the handlers a click or a timer would call, and the core answers
 * with a full ShellDisplay through shellChanged() and with single requests such as hints,
 * clipboard texts and menu frames. Time stands at noon until advance() moves it, so the time shown
 * in hints and the delayed unlocking can be checked exactly.
 */
#include "AirHarness.h"
#include "mainwindow/logic/ShellCore.h"
#include "platform/sys/IniFile.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Records what the shell's logic asks of the window.
class RecordingShellUi : public IShellUi {
public:
    // Holds only the newest display, while the lists below keep growing through a test; their
    // sizes therefore count from its start.
    ShellDisplay last;
    QStringList hints, clipboard, logs;
    QList<int> hintMs;
    QList<MenuSection> framesMade;
    int framesClosed = 0;
    // Set by a test to pretend that a page is open in the work area. The core asks for it through
    // workFrameShown(), and closeWorkFrame() clears it as a window would.
    bool workFrame = false;
    int width = 1000;
    QList<int> badgeOnFrame;

    void shellChanged(const ShellDisplay& d) override { last = d; }
    void hintAt(HintAt, const QString& text, int ms) override
    {
        hints << text;
        hintMs << ms;
    }
    void setClipboardText(const QString& text) override { clipboard << text; }
    int windowWidth() override { return width; }
    void showMenuFrame(MenuSection s) override { framesMade << s; }
    void setBugsBadgeOnMenuFrame(int count) override { badgeOnFrame << count; }
    bool workFrameShown() override { return workFrame; }
    void closeWorkFrame() override
    {
        ++framesClosed;
        workFrame = false;
    }
    void log(const QString& s) override { logs << s; }
};

class ShellCoreTest : public ::testing::Test {
protected:
    // The clock is shared by the whole process, so TearDown() has to hand it back to the system;
    // otherwise tests that run later would still stand at noon.
    void SetUp() override { zsys::Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(12, 0, 0))); }
    void TearDown() override { zsys::Clock::useSystem(); }
    double now() const { return zsys::Clock::nowDays(); }
    void advance(int ms)
    {
        // The clock moves first, so that work falling due within these milliseconds is run by this
        // very call.
        zsys::Clock::advanceMs(ms);
        scheduler.runDue();
    }

    QTemporaryDir dir;
    zsys::IniFile ini{dir.path() + QStringLiteral("/zorvane.ini")};
    RecordingShellUi ui;
    QueueScheduler scheduler;
    QStringList history;
    // Declared last so that it is destroyed first: it works on ui and scheduler, and in several
    // tests on history, which must outlive it.
    TMainShellCore shell{ui, scheduler};
};

// The prefix needs both the flag and a date that has come: yesterday and this very moment count,
// tomorrow and an empty date do not, and with the flag off the date has no effect.
TEST_F(ShellCoreTest, MourningPrefixesTheTitleFromItsDateOn)
{
    const QDateTime t = zsys::Clock::now();
    struct Case {
        bool mourning;
        QDateTime date;  // invalid: not written (the period the page shows: from the next midnight)
        bool prefixed;
    } cases[] = {
        {false, t.addDays(-1), false}, {true, t.addDays(1), false}, {true, t.addDays(-1), true},
        {true, t, true},               {true, QDateTime(), false},   {false, QDateTime(), false},
    };
    ini.writeString("main", "stationFullTitle", "Радио Ромашка");
    for (const Case& c : cases) {
        ini.writeBool("events", "mourning", c.mourning);
        if (c.date.isValid())
            ini.writeDateTime("events", "mourningDate", c.date);
        else
            ini.writeString("events", "mourningDate", QString());
        // One shell goes through all the cases, so this also shows that the prefix disappears
        // again: the fourth case has it, the fifth must not.
        shell.updateTitlelogo(ini, now());
        EXPECT_EQ(ui.last.appCaption, c.prefixed ? QStringLiteral("Траур - Радио Ромашка") : QStringLiteral("Радио Ромашка"))
            << c.mourning << " " << c.date.toString().toStdString();
    }
}

TEST_F(ShellCoreTest, AnUpdateFileAloneShowsTheUpdateBadgeOnce)
{
    shell.updateTitlelogo(ini, now());
    EXPECT_EQ(ui.last.appCaption, QStringLiteral("Зорвейн в эфире"));
    EXPECT_FALSE(ui.last.updateBadgeVisible);

    ini.writeString("system", "updateFile", "/tmp/update.run");
    shell.updateTitlelogo(ini, now());
    EXPECT_TRUE(ui.last.updateBadgeVisible);
    EXPECT_EQ(ui.last.hamburgerText, QStringLiteral("Есть апдейт!"));
    // Asserted because first() on the next line needs an entry in the list.
    ASSERT_EQ(ui.hints, QStringList{QStringLiteral("Обновление программы!")});
    EXPECT_EQ(ui.hintMs.first(), 7000);

    shell.updateTitlelogo(ini, now());  // nothing changed: no second hint
    EXPECT_EQ(ui.hints.size(), 1);

    // Emptying the key takes back the badge and the text on the hamburger button; no restart is
    // needed.
    ini.writeString("system", "updateFile", QString());
    shell.updateTitlelogo(ini, now());
    EXPECT_FALSE(ui.last.updateBadgeVisible);
    EXPECT_TRUE(ui.last.hamburgerText.isEmpty());
}

// The history may hold 301 lines. The next one does not push out the oldest: the whole list is
// emptied and the new line stands alone, so the size goes from 301 to 1.
TEST_F(ShellCoreTest, TheHintLineHistoryIsClearedBeforeThe302ndLine)
{
    shell.statusbarLog2 = &history;
    for (int i = 1; i <= 301; ++i)
        shell.HintsLineShow(1, QStringLiteral("hint %1").arg(i), now());
    EXPECT_EQ(history.size(), 301);
    shell.HintsLineShow(1, QStringLiteral("hint 302"), now());
    EXPECT_EQ(history, QStringList{QStringLiteral("hint 302")});
}

// Kind 100 is a warning and 101 an information. The line on screen gets the time in front, while
// the history keeps the bare text, as the last check shows. For a window 1000 wide the hint is 500
// wide, and it shrinks to 100 once the line is cleared.
TEST_F(ShellCoreTest, AWarningIsRedWithTheTimeAndAnInformationFollowsPlain)
{
    shell.statusbarLog2 = &history;
    ui.width = 1000;
    shell.HintsLineShow(100, QStringLiteral("Мало песен"), now());
    EXPECT_EQ(ui.last.hintText, QStringLiteral("12:00:00: Мало песен"));
    EXPECT_TRUE(ui.last.hintWarning);
    EXPECT_EQ(ui.last.hintWidth, 500);
    shell.HintsLineShow(101, QStringLiteral("Готово"), now());
    EXPECT_FALSE(ui.last.hintWarning);
    EXPECT_EQ(ui.last.hintText, QStringLiteral("12:00:00: Готово"));

    // Opening the history counts as having read the line, so it is emptied; the entries in the
    // history stay.
    shell.sStatusBar1MouseUp();  // the history was opened
    EXPECT_TRUE(ui.last.hintText.isEmpty());
    EXPECT_EQ(ui.last.hintWidth, 100);
    EXPECT_EQ(history, (QStringList{QStringLiteral("Мало песен"), QStringLiteral("Готово")}));
}

// While a section is open, kinds 100 and 101 reach neither the line nor the history. Kind 1 is not
// held back.
TEST_F(ShellCoreTest, WarningsAndInformationWaitWhileTheSidePanelIsOpen)
{
    shell.statusbarLog2 = &history;
    shell.SpeedButtonPrefsClick(MenuSection::Options);
    ASSERT_TRUE(ui.last.workPanelOpen);
    shell.HintsLineShow(100, QStringLiteral("a"), now());
    shell.HintsLineShow(101, QStringLiteral("b"), now());
    EXPECT_TRUE(history.isEmpty());
    EXPECT_TRUE(ui.last.hintText.isEmpty());
    shell.HintsLineShow(1, QStringLiteral("c"), now());  // other kinds still show
    EXPECT_EQ(history, QStringList{QStringLiteral("c")});
}

// Follows the count through its life: 1, then 3 after adding 2, still 3 after the click that hides
// the badge, and 0 after the reset.
TEST_F(ShellCoreTest, TheErrorBadgeCountsAndResets)
{
    shell.BugsBadgeBtnInc(1, QStringLiteral("диск полон"));
    EXPECT_EQ(ui.last.bugsCount, 1);
    EXPECT_TRUE(ui.last.bugsVisible);
    EXPECT_EQ(ui.last.bugsHint, QStringLiteral("Сбой: диск полон"));
    EXPECT_EQ(ui.hints, QStringList{QStringLiteral("Сбой: диск полон")});
    EXPECT_EQ(ui.hintMs.last(), 3000);
    // An empty text still adds to the count, but it clears the badge's tooltip and gives no second
    // hint.
    shell.BugsBadgeBtnInc(2, QString());
    EXPECT_EQ(ui.last.bugsCount, 3);
    EXPECT_TRUE(ui.last.bugsHint.isEmpty());
    EXPECT_EQ(ui.hints.size(), 1);
    shell.BugsBadgeBtnClick();  // hidden, the count stays
    EXPECT_FALSE(ui.last.bugsVisible);
    EXPECT_EQ(ui.last.bugsCount, 3);
    // A count of -1 means reset and is not added: 3 becomes 0, not 2.
    shell.BugsBadgeBtnInc(-1, QString());
    EXPECT_EQ(ui.last.bugsCount, 0);
    EXPECT_FALSE(ui.last.bugsVisible);

    // The settings menu shows the count on its log button when it opens.
    shell.BugsBadgeBtnInc(4, QString());
    shell.SpeedButtonPrefsClick(MenuSection::Options);
    EXPECT_EQ(ui.badgeOnFrame, QList<int>{4});
}

// The first click sets qrTag to -1, which silences the notice but not the copying. The second
// click comes 2.0 s later, copies again and does not prolong the lock: at 2.8 s after the first
// click qrTag is back at 0, although the second is only 0.8 s old. The third click then notifies
// again.
TEST_F(ShellCoreTest, TwoQrClicksWithinTheLockCopyTwiceAndNotifyOnce)
{
    shell.updateQR({QStringLiteral("192.168.1.7"), 8080, {}});
    EXPECT_EQ(ui.last.qrAddress, QStringLiteral("http://192.168.1.7:8080"));
    EXPECT_EQ(ui.last.qrHint,
              QStringLiteral("http://192.168.1.7:8080 - нажмите, чтобы скопировать для удалённого доступа через браузер"));
    shell.SpeedButtonQRClick();
    EXPECT_EQ(ui.last.qrTag, -1);
    EXPECT_FALSE(ui.last.qrHintEnabled);
    advance(2000);
    shell.SpeedButtonQRClick();
    EXPECT_EQ(ui.clipboard, QStringList(2, QStringLiteral("http://192.168.1.7:8080")));
    EXPECT_EQ(ui.hints, QStringList{QStringLiteral("Скопировано http://192.168.1.7:8080")});
    EXPECT_EQ(ui.hintMs.first(), 1200);

    advance(800);  // 2.8 s after the first copy
    EXPECT_EQ(ui.last.qrTag, 0);
    EXPECT_TRUE(ui.last.qrHintEnabled);
    shell.SpeedButtonQRClick();
    EXPECT_EQ(ui.clipboard.size(), 3);
    EXPECT_EQ(ui.hints.size(), 2);
}

// An address is offered only when there is both an IP and a port other than 0. Without one of them
// the hint carries the reason, hovering opens no panel and a click copies nothing.
TEST_F(ShellCoreTest, NoListeningPortMeansNoCodeAndAHintThatSaysWhy)
{
    shell.updateQR({QStringLiteral("192.168.1.7"), 0, QStringLiteral("порт 80 недоступен: нет прав")});
    EXPECT_TRUE(ui.last.qrAddress.isEmpty());
    EXPECT_EQ(ui.last.qrHint, QStringLiteral("Удалённый доступ выключен: порт 80 недоступен: нет прав"));
    shell.SpeedButtonQRMouseEnter();
    EXPECT_FALSE(ui.last.qrPanelVisible);
    shell.SpeedButtonQRClick();
    EXPECT_TRUE(ui.clipboard.isEmpty());

    shell.updateQR({QString(), 8080, {}});  // no network address at all
    EXPECT_TRUE(ui.last.qrAddress.isEmpty());
    EXPECT_TRUE(ui.last.qrHint.startsWith(QStringLiteral("Удалённый доступ выключен")));

    // With both parts present the same handlers work again, so the refusal is not remembered.
    shell.updateQR({QStringLiteral("10.0.0.5"), 8080, {}});
    shell.SpeedButtonQRMouseEnter();
    EXPECT_TRUE(ui.last.qrPanelVisible);
    shell.QRImageClick();  // copies and hides the panel
    EXPECT_EQ(ui.clipboard, QStringList{QStringLiteral("http://10.0.0.5:8080")});
    EXPECT_FALSE(ui.last.qrPanelVisible);
}

TEST_F(ShellCoreTest, ASecondClickClosesTheSectionAndAnotherSectionSwaps)
{
    shell.SpeedButtonPrefsClick(MenuSection::Options);
    EXPECT_TRUE(ui.last.workPanelOpen);
    EXPECT_EQ(ui.last.currentMenuBtn, MenuSection::Options);
    EXPECT_FALSE(ui.last.floatingButtonsVisible);

    shell.SpeedButtonPrefsClick(MenuSection::Tracks);  // swaps, the panel stays open
    EXPECT_TRUE(ui.last.workPanelOpen);
    EXPECT_EQ(ui.last.currentMenuBtn, MenuSection::Tracks);
    EXPECT_EQ(ui.framesMade, (QList<MenuSection>{MenuSection::Options, MenuSection::Tracks}));

    // Makes workFrameShown() answer true, so that closing the section has to ask for the page to
    // be closed too.
    ui.workFrame = true;  // a page of the section is open in the work area
    shell.SpeedButtonPrefsClick(MenuSection::Tracks);
    EXPECT_FALSE(ui.last.workPanelOpen);
    EXPECT_EQ(ui.last.currentMenuBtn, MenuSection::None);
    EXPECT_TRUE(ui.last.floatingButtonsVisible);
    EXPECT_EQ(ui.framesClosed, 1);

    // Reopening the same section reuses its frame.
    shell.SpeedButtonPrefsClick(MenuSection::Tracks);
    // Still two frames made: the core remembers which section the last frame belongs to even after
    // the panel was closed.
    EXPECT_EQ(ui.framesMade.size(), 2);
    // The hamburger closes the open section instead of the side menu.
    shell.SpeedButtonHamburgerClick();
    EXPECT_FALSE(ui.last.workPanelOpen);
    EXPECT_FALSE(ui.last.sideMenuOpen);
    // No section is open any more, so from here on the button simply toggles the side menu.
    shell.SpeedButtonHamburgerClick();
    EXPECT_TRUE(ui.last.sideMenuOpen);
    shell.SpeedButtonHamburgerClick();
    EXPECT_FALSE(ui.last.sideMenuOpen);
}

// The first argument says whether a modal window is up, the second is its title, which is put
// directly behind the log text. The QR panel closes in either case; only the section panel is held
// open.
TEST_F(ShellCoreTest, EscUnderAModalWindowLeavesTheSidePanelOpenAndLogsIt)
{
    shell.updateQR({QStringLiteral("10.0.0.5"), 8080, {}});
    shell.SpeedButtonQRMouseEnter();
    shell.SpeedButtonPrefsClick(MenuSection::Profile);
    shell.clearShellPanels(true, QStringLiteral("Вопрос"));
    EXPECT_FALSE(ui.last.qrPanelVisible);
    EXPECT_TRUE(ui.last.workPanelOpen);
    EXPECT_EQ(ui.logs, QStringList{QStringLiteral("clearAllPanels: sSplitView2 нельзя закрыть!Вопрос")});
    shell.clearShellPanels(false, QString());
    EXPECT_FALSE(ui.last.workPanelOpen);
}

TEST_F(ShellCoreTest, TheProgressPanelIsArmedShownAndHidden)
{
    using S = TMainShellCore::WraningSender;
    using W = ShellDisplay::Wraning;
    // A request from the window only arms the panel: it starts a 2000 ms timer, and the panel is
    // shown when that timer fires.
    shell.WraningTimerTimer(S::Window);
    EXPECT_EQ(ui.last.wraning, W::Armed);
    EXPECT_TRUE(ui.last.wraningTimerOn);
    EXPECT_EQ(ui.last.wraningInterval, 2000);
    shell.WraningTimerTimer(S::Timer);
    EXPECT_EQ(ui.last.wraning, W::Shown);
    shell.WraningTimerTimer(S::Panel);  // re-armed: stays shown, ticks faster
    EXPECT_EQ(ui.last.wraning, W::Shown);
    EXPECT_EQ(ui.last.wraningInterval, 50);
    // Ends it from the shown state: the panel is hidden and the timer stopped, so no later tick
    // can bring it back.
    shell.WraningTimerTimer(S::None);
    EXPECT_EQ(ui.last.wraning, W::Hidden);
    EXPECT_FALSE(ui.last.wraningTimerOn);
}

}  // namespace
