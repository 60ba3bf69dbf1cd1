// The command controls of the main window: menus from the keyboard, the fill-mode menu and
// caption, the panic button, the MUTE buttons and the "снять" button.
#include "MainWindowFixture.h"
#include "core/AppUnit.h"
#include "air/AirCommands.h"
#include "mainwindow/MainShell.h"

#include <QApplication>
#include <QMenu>
#include <QTest>

namespace {

class CommandControlsWindowTest : public MainWindowFixture {
protected:
    // An open menu is a top-level window of its own and could stay up into the next test. The
    // menus are hidden while the main window still exists, before the base class takes it down.
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMenu*>(w))
                m->hide();
        MainWindowFixture::TearDown();
    }
    static void shot(QWidget* w, const char* name)
    {
        // Pictures are saved only when ZRV_SHOTS names a folder. A normal run writes none.
        if (qEnvironmentVariableIsSet("ZRV_SHOTS"))
            w->grab().save(QString::fromLocal8Bit(qgetenv("ZRV_SHOTS")) + "/" + name + ".png");
    }
    // Adds a library track with the type and format that the fill-mode menu lists as beds, and
    // returns its id.
    int bed(const QString& title)
    {
        auto q = App->FDConnectionTracks.query("insert into tracks (title,type,format,duration) values (:T,5,'ПОД',600)");
        q.bind(":T", title);
        q.exec();
        return int(App->FDConnectionTracks.lastInsertRowId());
    }
};

TEST_F(CommandControlsWindowTest, TheStopButtonOpensItsMenuFromTheKeyboardAndArrowsChoose)
{
    open();
    App->FDConnectionTracks.exec("insert into playlist (title,startdatetime,type,volume) values ('A',now(),1,1)");
    form->stopFloatBtn->setEnabled(true);
    form->stopFloatBtn->setFocus();
    // Space presses the focused button, as a mouse click would.
    QTest::keyClick(form->stopFloatBtn, Qt::Key_Space);
    ASSERT_TRUE(waitFor([this] { return form->stopPopupMenu->isVisible(); }));
    EXPECT_EQ(form->stopPopupMenu->defaultAction(), form->MenuItem13);
    EXPECT_TRUE(form->x1->isChecked());
    shot(form->stopPopupMenu, "stop_menu");
    // The menu opens with no entry active, so the first Down lands on the first entry. Four more
    // reach the jingle option.
    QTest::keyClick(form->stopPopupMenu, Qt::Key_Down);
    EXPECT_EQ(form->stopPopupMenu->activeAction(), form->MenuItem13);
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(form->stopPopupMenu, Qt::Key_Down);
    ASSERT_EQ(form->stopPopupMenu->activeAction(), form->x1);
    QTest::keyClick(form->stopPopupMenu, Qt::Key_Return);
    // The default here is true, so false can only come from the value the menu has just stored.
    EXPECT_FALSE(App->Ini->readBool("air", "alwaysJingleSilence", true));
    // The jingle option keeps the menu open where it was, with the new mark.
    ASSERT_TRUE(waitFor([this] { return form->stopPopupMenu->isVisible(); }));
    EXPECT_FALSE(form->x1->isChecked());
    EXPECT_EQ(form->stopPopupMenu->pos().x(), form->stopPopupMenuX);
}

TEST_F(CommandControlsWindowTest, TheFillModeMenuShowsTheStoredModeAndItsBeds)
{
    const int b = bed("Вечерняя подложка");
    bed("Утренняя");
    // A bed is stored as 100 plus its track id, so a bed with id 5 would be 105. Smaller numbers
    // stand for the fixed modes, such as 2 below.
    App->Ini->writeInteger("air", "clockFillBy", 100 + b);
    App->Ini->writeInteger("air", "clockFillLimit", 2);
    // The settings are written first because the window takes its caption and marks from them when
    // it opens.
    open();
    QPushButton* fill = form->shell().TacTitleBarFillMode;
    EXPECT_EQ(fill->text(), "РЕЖИМ: Вечерняя подложка");
    ASSERT_EQ(form->G2->actions().size(), 2);
    EXPECT_TRUE(form->G2->menuAction()->isChecked());
    EXPECT_TRUE(form->G2->actions()[0]->isChecked());
    EXPECT_FALSE(form->G2->actions()[1]->isChecked());
    EXPECT_TRUE(form->G3->isChecked());
    EXPECT_TRUE(form->N30->isChecked());
    QAction* n13 = form->FillModePopupMenu->findChild<QAction*>("N13");
    ASSERT_NE(n13, nullptr);
    EXPECT_TRUE(n13->isChecked());

    // The button's menu runs its own loop: it is looked at and closed from inside it.
    bool shown = false;
    // Must be set before the key is pressed: the press does not return until the menu closes, so
    // without this timer the test would hang.
    QTimer::singleShot(0, form.get(), [&] {
        shown = form->FillModePopupMenu->isVisible();
        shot(form->FillModePopupMenu, "fill_menu");
        form->FillModePopupMenu->close();
    });
    fill->setFocus();
    QTest::keyClick(fill, Qt::Key_Space);
    // By now the menu has been closed from the timer, so shown already holds its answer.
    EXPECT_TRUE(shown);

    form->G3->trigger();  // off: a choice changes only the setting and the caption
    EXPECT_FALSE(form->commands().rebuildOnFillMode);
    form->FillModePopupMenu->findChild<QAction*>("N9")->trigger();
    EXPECT_EQ(App->Ini->readInteger("air", "clockFillBy", 1), 2);
    EXPECT_EQ(fill->text(), "РЕЖИМ: Трансляция");
    // Once a fixed mode is chosen, both the submenu and the bed inside it must lose their marks.
    EXPECT_FALSE(form->G2->menuAction()->isChecked());
    EXPECT_FALSE(form->G2->actions()[0]->isChecked());
    shot(form->shell().sTitleBar1, "title_bar");
}

TEST_F(CommandControlsWindowTest, ThePanicButtonRaisesTheFlagAndOpensTheRestartMenu)
{
    open();
    form->SpeedButton2->setFocus();
    QTest::keyClick(form->SpeedButton2, Qt::Key_Space);
    // Read straight after the key press, before the event loop turns again, because the flag falls
    // back by itself, as the last line of the test checks.
    EXPECT_TRUE(form->core().stopMe);
    ASSERT_TRUE(waitFor([this] { return form->panicPopupMenu->isVisible(); }));
    EXPECT_EQ(form->panicPopupMenu->actions()[0]->text(), "Перезапуск");
    shot(form.get(), "window");
    ASSERT_TRUE(waitFor([this] { return !form->core().stopMe; }));
}

TEST_F(CommandControlsWindowTest, EscPutsAPressedMasterMuteUp)
{
    open();
    form->sSpeedButtonMuteMaster->click();
    EXPECT_TRUE(form->sSpeedButtonMuteMaster->isChecked());
    // The handler is called directly, without sending a key. It must release the master button and
    // also leave the preview one disabled.
    form->clearAllPanels();
    EXPECT_FALSE(form->sSpeedButtonMuteMaster->isChecked());
    EXPECT_FALSE(form->sSpeedButtonMutePreview->isEnabled());

    // isHidden looks at the button's own state, so the result does not depend on whether its
    // parent is visible.
    EXPECT_TRUE(form->AlarmBitBtn->isHidden());  // no exact exit pending
    EXPECT_EQ(form->AlarmBitBtn->text(), "снять");
}

}  // namespace
