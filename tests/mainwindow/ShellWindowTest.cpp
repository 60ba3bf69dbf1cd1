/*
 * Drives the shell through its real widgets: pages in the work area, section menus, status bar, QR
 * panel, keyboard use and notices from another thread. App->OpenFrame() gets a class name, a
 * factory and a button, and puts the page into the window; the recording frames write their calls
 * into the shared frameCalls() list, which shows the order of saving, starting and freeing. Key
 * presses are sent straight to a widget by press(), and results that need the event loop are
 * awaited with waitFor().
 */
#include "AirHarness.h"
#include "FakeEngine.h"
#include "RecordingFrames.h"
#include "mainwindow/MainActivity.h"
#include "web/WebUnit.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/statusbarLogViewer.h"
#include "mainwindow/UnitFrameProfile.h"
#include "programming/UnitFrameTracks.h"
#include "settings/UnitFrameOptions.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QKeyEvent>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <thread>

namespace {

// A section with a page that is not built.
class UnbuiltPageMenu : public TMenuFrame {
public:
    explicit UnbuiltPageMenu(QWidget* parent) : TMenuFrame(parent)
    {
        // The last argument is left empty, so there is nothing to create a page with, and pressing
        // the button brings up the "soon" message instead.
        button = addPageButton(QStringLiteral("unbuilt"), QStringLiteral("Не готово"), 61, QStringLiteral("TUnbuiltPage"), {});
        finish();
    }
    QPushButton* button;
};

class ShellWindowTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_TRUE(waitFor([] { return App->inited.load(); }));
        // The list is a static shared by all tests in the process, so calls left by an earlier one
        // have to go before the order is compared.
        frameCalls().clear();
    }
    void TearDown() override
    {
        // The message boxes are top-level windows that may outlive the form. They are deleted here
        // so that soonBox() in a later test cannot find an old one. topLevelWidgets() returns its
        // own list, so deleting while walking it does no harm.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("soonMessage"))
                delete w;
        // The global goes first so that nothing can reach a half-destroyed window through it, and
        // the base class comes last because the form still uses App while it is being destroyed.
        MainActivityForm = nullptr;
        form.reset();
        AppFixture::TearDown();
    }
    void open()
    {
        form = std::make_unique<TMainActivityForm>(nullptr, std::make_unique<ClockEngine>());
        // The global has to be set before show(), so that it already points to the window while
        // that initialises.
        MainActivityForm = form.get();
        form->resize(1100, 700);
        form->show();
        ASSERT_TRUE(waitFor([this] { return form->inited; }));
    }
    TMainShell& shell() { return form->shell(); }
    // Sends both halves of a key stroke: Qt's buttons react to Space only on release. sendEvent()
    // delivers at once, so the effect can be checked right after the call, and the widget does not
    // need to hold the focus.
    void press(QWidget* w, int key)
    {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(w, &up);
    }
    static QWidget* soonBox()
    {
        // Asks for a visible box, because a closed one may still exist for a while before it is
        // deleted.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("soonMessage") && w->isVisible())
                return w;
        return nullptr;
    }

    std::unique_ptr<TMainActivityForm> form;
    // Serve as page buttons. The skinSection property carries the highlight: SELBTN for the button
    // of the open page, LBTN for one that was released.
    QPushButton btnA{"A"}, btnA2{"A2"}, btnB{"B"};
};

TEST_F(ShellWindowTest, OpeningAnotherPageSavesTheOldInitialisesTheNewThenFreesTheOld)
{
    open();
    App->OpenFrame("RecFrameA", [] { return new RecFrameA(); }, &btnA);
    ASSERT_TRUE(App->CurrentWorkFrame);
    EXPECT_TRUE(form->PanelMain->isVisible());
    EXPECT_EQ(App->CurrentWorkFrame->parentWidget(), form->PanelContainer);
    EXPECT_EQ(btnA.property("skinSection").toString(), QStringLiteral("SELBTN"));

    App->OpenFrame("RecFrameB", [] { return new RecFrameB(); }, &btnB);
    // The old page is saved before the new one starts, so B.init can already read what A.Inout
    // stored; A is freed only after B has taken over.
    EXPECT_EQ(frameCalls(), (QStringList{"A.init", "A.Inout", "B.init", "A.freed"}));
    EXPECT_EQ(btnA.property("skinSection").toString(), QStringLiteral("LBTN"));
    EXPECT_EQ(btnB.property("skinSection").toString(), QStringLiteral("SELBTN"));
}

TEST_F(ShellWindowTest, ThePageButtonPressedAgainSavesAndClosesThePage)
{
    open();
    App->OpenFrame("RecFrameA", [] { return new RecFrameA(); }, &btnA);
    App->OpenFrame("RecFrameA", [] { return new RecFrameA(); }, &btnA);
    // One A.init and one A.freed: a second page built and thrown away would leave another A.freed
    // in the list.
    EXPECT_EQ(frameCalls(), (QStringList{"A.init", "A.Inout", "A.freed"}));
    EXPECT_FALSE(App->CurrentWorkFrame);
    EXPECT_FALSE(App->CurrentWorkBtn);
    EXPECT_FALSE(form->PanelMain->isVisible());
    EXPECT_EQ(btnA.property("skinSection").toString(), QStringLiteral("LBTN"));
}

// A page is recognised by its class, not by its button. Pressing another button for the class
// already open keeps the page as it is, without saving or starting it again.
TEST_F(ShellWindowTest, TwoButtonsOfOnePageOnlyMoveTheHighlight)
{
    open();
    App->OpenFrame("RecFrameA", [] { return new RecFrameA(); }, &btnA);
    // A QPointer turns null if the page is freed, so the comparison below also shows that the page
    // survived.
    QPointer<TWorkFrame> page = App->CurrentWorkFrame;
    App->OpenFrame("RecFrameA", [] { return new RecFrameA(); }, &btnA2);
    EXPECT_EQ(frameCalls(), QStringList{"A.init"});
    EXPECT_EQ(App->CurrentWorkFrame, page);
    EXPECT_EQ(btnA.property("skinSection").toString(), QStringLiteral("LBTN"));
    EXPECT_EQ(btnA2.property("skinSection").toString(), QStringLiteral("SELBTN"));
}

TEST_F(ShellWindowTest, SectionButtonsOpenSwapAndCloseTheirMenuFrames)
{
    open();
    shell().SpeedButtonPrefs->click();
    auto* options = qobject_cast<TFrameOptions*>(App->CurrentMenuFrame.data());
    ASSERT_TRUE(options);
    EXPECT_EQ(options->parentWidget(), shell().sSplitView2);
    EXPECT_EQ(App->CurrentMenuBtn, shell().SpeedButtonPrefs);
    EXPECT_EQ(shell().SpeedButtonPrefs->property("skinSection").toString(), QStringLiteral("SELBTN"));
    // isVisibleTo() asks whether the button would show when the form does, so the check does not
    // depend on the form's own state on screen.
    EXPECT_FALSE(form->NextFloatButton->isVisibleTo(form.get()));
    // Turns null when the first frame is deleted, which the swap below must do before the click
    // returns.
    QPointer<QWidget> first = options;

    shell().speedButtonTracks->click();  // another section swaps the frame
    EXPECT_TRUE(qobject_cast<TFrameTracks*>(App->CurrentMenuFrame.data()));
    EXPECT_FALSE(first);
    EXPECT_EQ(shell().SpeedButtonPrefs->property("skinSection").toString(), QStringLiteral("LBTN"));
    EXPECT_TRUE(shell().core.display.workPanelOpen);

    shell().speedButtonTracks->click();  // the same section again closes the panel
    EXPECT_FALSE(shell().core.display.workPanelOpen);
    EXPECT_FALSE(App->CurrentMenuBtn);
    EXPECT_TRUE(form->NextFloatButton->isVisibleTo(form.get()));
    // The logic's state changes with the click, but the panel widget may take a moment longer to
    // hide, so this is awaited.
    EXPECT_TRUE(waitFor([this] { return !shell().sSplitView2->isVisible(); }));
}

TEST_F(ShellWindowTest, ThePersonalProfilePageLogsItsStartAndEnd)
{
    open();
    shell().SpeedButtonProfile->click();
    auto* profile = qobject_cast<TFrameProfile*>(App->CurrentMenuFrame.data());
    ASSERT_TRUE(profile);
    profile->ProfileSpeedButtonMine->click();
    ASSERT_TRUE(App->CurrentWorkFrame);
    // The class is called TProfileFrameMine but writes its log lines as TFrameProfileMine, so a
    // search for one name does not find the other.
    EXPECT_STREQ(App->CurrentWorkFrame->metaObject()->className(), "TProfileFrameMine");
    EXPECT_TRUE(App->CurrentWorkFrame->inited);
    EXPECT_TRUE(form->PanelMain->isVisible());
    // Closing the section also closes its page, and the page's Inout runs on the way out; that is
    // where the second log line comes from.
    shell().SpeedButtonProfile->click();  // the section closes and the page with it
    EXPECT_FALSE(App->CurrentWorkFrame);
    EXPECT_FALSE(form->PanelMain->isVisible());
    const QString log = logText();
    EXPECT_TRUE(log.contains("TFrameProfileMine.init"));
    EXPECT_TRUE(log.contains("TFrameProfileMine.Inout"));
}

TEST_F(ShellWindowTest, APageNotBuiltYetSaysSoonAndEscClosesTheMessage)
{
    open();
    shell().SpeedButtonPrefs->click();
    auto* options = qobject_cast<TFrameOptions*>(App->CurrentMenuFrame.data());
    ASSERT_TRUE(options);
    // Lives on the stack although options is its Qt parent, so options must still exist when the
    // test ends; a parent that goes first deletes its children, and this one would then be
    // destroyed twice.
    UnbuiltPageMenu menu(options);
    press(menu.button, Qt::Key_Return);  // Enter presses the focused button
    QWidget* box = soonBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Сообщение от разработчиков"));
    EXPECT_EQ(static_cast<QMessageBox*>(box)->text(), QStringLiteral("Эта возможность появится в следующей версии"));

    int escapes = 0;
    QObject::connect(App, &TApp::escMessage, [&] { ++escapes; });
    // The key goes to the form, not to the box. A single press has to close the message and the
    // section panel together and emit escMessage once.
    press(form.get(), Qt::Key_Escape);
    EXPECT_EQ(escapes, 1);  // one press, one run
    EXPECT_FALSE(soonBox());
    EXPECT_FALSE(shell().core.display.workPanelOpen);
    EXPECT_TRUE(logText().contains("QMessageBox ZRV_ESC_MSG"));
}

TEST_F(ShellWindowTest, UnderAModalDialogEscKeepsTheSidePanelAndLogsIt)
{
    open();
    shell().SpeedButtonPrefs->click();
    QDialog dialog(form.get());
    dialog.setWindowTitle(QStringLiteral("Вопрос"));
    dialog.setModal(true);
    // show() returns at once even for a modal dialog, unlike exec(), so the test can go on while
    // the dialog blocks the form.
    dialog.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
    form->clearAllPanels();
    EXPECT_TRUE(shell().core.display.workPanelOpen);
    EXPECT_TRUE(logText().contains("clearAllPanels: sSplitView2 нельзя закрыть!Вопрос"));
    dialog.close();
    // The same call as before, now with no modal window in the way, so the refusal above came from
    // the dialog alone.
    form->clearAllPanels();
    EXPECT_FALSE(shell().core.display.workPanelOpen);
}

// While join() runs, the main thread handles no events, so a notice that waited for it would hang
// both threads. The calls may only queue their work; it is carried out later, when waitFor() lets
// the event loop run, and the results are checked after that.
TEST_F(ShellWindowTest, NoticesFromAWorkerTheMainThreadJoinsDoNotDeadlock)
{
    open();
    App->Ini->writeBool("ui", "showNotifications", true);
    std::thread worker([this] {
        form->HintsLineShow(1, QStringLiteral("первая"));
        form->updateStatusBar(QStringLiteral("Сканирование 5%"));
        form->BugsBadgeBtnInc(1, QString());
        // The form as sender arms the progress panel, which is why the state is Armed and its
        // timer active below.
        form->WraningTimerTimer(form.get());
        form->trayNotification(QStringLiteral("Зорвейн"), QStringLiteral("ТИШИНА В ЭФИРЕ!"), true);
        form->mytoast(QStringLiteral("тост"));
    });
    worker.join();  // the main thread waits for the worker: the notices must not wait for it
    ASSERT_TRUE(waitFor([this] { return shell().core.display.bugsCount == 1 && App->statusbarLog2.size() >= 2; }))
        << shell().core.display.bugsCount << " " << App->statusbarLog2.join('|').toStdString();
    EXPECT_EQ(shell().statusPanel0->text(), QStringLiteral("Сканирование 5%"));
    // Without a notification area the tray notice goes to the hint line, as a warning.
    EXPECT_EQ(App->statusbarLog2.mid(App->statusbarLog2.size() - 2),
              (QStringList{QStringLiteral("первая"), QStringLiteral("Зорвейн: ТИШИНА В ЭФИРЕ!")}));
    // The tray notice was sent with true as its last argument and came after the plain hint, so it
    // is the one the line shows, marked as a warning.
    EXPECT_TRUE(shell().statusPanel2->warning());
    EXPECT_EQ(shell().core.display.wraning, ShellDisplay::Wraning::Armed);
    EXPECT_TRUE(shell().WraningTimer.isActive());
    EXPECT_TRUE(waitFor([this] { return logText().contains("тост"); }));
}

TEST_F(ShellWindowTest, NotificationsSwitchedOffShowNothing)
{
    App->Ini->writeBool("ui", "showNotifications", false);
    open();
    // Opening the window may itself write hints, so the test compares with the count taken here
    // and not with zero.
    const int before = App->statusbarLog2.size();
    form->trayNotification(QStringLiteral("В эфире"), QStringLiteral("Песня"), false);
    EXPECT_EQ(App->statusbarLog2.size(), before);
}

TEST_F(ShellWindowTest, ClickingTheStatusBarOpensTheHintHistory)
{
    open();
    form->HintsLineShow(100, QStringLiteral("Мало добивок"));
    EXPECT_TRUE(shell().statusPanel2->warning());
    // The handler wants an x position within the status bar; the middle of the first panel is
    // used.
    shell().sStatusBar1MouseUp(shell().statusPanel0->geometry().center().x());
    ASSERT_TRUE(shell().statusbarLogForm);
    EXPECT_TRUE(shell().statusbarLogForm->isVisible());
    // An exact match: the history row holds the text without the time that the hint line puts in
    // front.
    EXPECT_TRUE(shell().statusbarLogForm->StringGrid1->findItems(QStringLiteral("Мало добивок"), Qt::MatchExactly).size() == 1);
    EXPECT_TRUE(shell().statusPanel2->text().isEmpty());
    EXPECT_FALSE(shell().statusPanel2->warning());
    form->clearAllPanels();  // the log viewer is not one of the panels Esc clears
    EXPECT_TRUE(shell().statusbarLogForm->isVisible());
    QTest::keyClick(shell().statusbarLogForm->StringGrid1, Qt::Key_Escape);  // its own Esc closes it
    EXPECT_FALSE(shell().statusbarLogForm->isVisible());
}

TEST_F(ShellWindowTest, TheQrPanelShowsACodeThatScansToTheAddress)
{
    App->Ini->writeInteger("ui", "remotePort", 18080);
    open();
    // Replaces the source of the address, so that the code does not depend on the network of the
    // machine; updateQR() has to follow, since it asks for the address anew.
    shell().remoteAccessInfo = [] { return RemoteAccessInfo{QStringLiteral("192.168.7.21"), 18080, {}}; };
    form->updateQR();
    // No real mouse is involved, so the hover that opens the panel is sent as an event.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(shell().SpeedButtonQR, &enter);
    ASSERT_TRUE(shell().QRPanel->isVisible());
    EXPECT_GT(shell().QRPanel->x(), form->width() / 2);  // top right
    EXPECT_LT(shell().QRPanel->y(), 100);

    const QImage shot = shell().QRPanel->grab().toImage();
    // Whole multiples only: every pixel is black or white.
    for (int y = 0; y < shot.height(); y += 3)
        for (int x = 40; x < shot.width() - 40; x += 3) {
            // The mask drops the alpha byte, so black compares as 0 and white as 0xffffff. Every
            // third pixel is looked at, and 40 pixels along each side are left out, so the panel's
            // border does not count.
            const QRgb c = shot.pixel(x, y) & 0xffffff;
            if (y > 40 && y < shot.height() - 40)
                ASSERT_TRUE(c == 0 || c == 0xffffff) << x << "," << y;
        }
    const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    // Without this tool the test ends here as skipped, and the clipboard and Esc checks below do
    // not run.
    if (zbar.isEmpty())
        GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    const QString png = folder.root() + QStringLiteral("/qr.png");
    ASSERT_TRUE(shot.save(png));
    QProcess p;
    p.start(zbar, {QStringLiteral("--raw"), QStringLiteral("-q"), png});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), QStringLiteral("http://192.168.7.21:18080"));

    shell().SpeedButtonQR->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("http://192.168.7.21:18080"));
    press(form.get(), Qt::Key_Escape);
    EXPECT_FALSE(shell().QRPanel->isVisible());
}

// The port in the code is the one the server is really bound to. The ini says 80, but while
// nothing listens there the address stays empty, the hint names port 80 with the reason, and no
// panel opens.
TEST_F(ShellWindowTest, TheCodeCarriesThePortTheServerListensOnAndNoneWhileItListensOnNone)
{
    App->Ini->writeInteger("ui", "remotePort", 80);
    open();
    form->updateQR();  // the server is not listening
    EXPECT_TRUE(shell().core.display.qrAddress.isEmpty());
    EXPECT_TRUE(shell().core.display.qrHint.startsWith(QStringLiteral("Удалённый доступ выключен: сервер не слушает порт 80 (")));
    EXPECT_TRUE(shell().qrCode.isNull());
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(shell().SpeedButtonQR, &enter);
    EXPECT_FALSE(shell().QRPanel->isVisible());

    const QString ip = TWebDataModule::LocalIP();
    if (ip.isEmpty())
        GTEST_SKIP() << "this machine has no non-loopback IPv4 address";
    // Port 0 lets the system pick one, which avoids a clash with another program. boundPort()
    // tells which it was, and that number, not the 80 from the ini, must appear in the address.
    WebDataModule->IdHTTPServer.setPort(0);  // any free port
    ASSERT_TRUE(WebDataModule->IdHTTPServer.start());
    const int port = WebDataModule->IdHTTPServer.boundPort();
    form->updateQR();
    EXPECT_EQ(shell().core.display.qrAddress, QStringLiteral("http://%1:%2").arg(ip).arg(port));
    EXPECT_FALSE(shell().qrCode.isNull());
    WebDataModule->IdHTTPServer.stop();
}

TEST_F(ShellWindowTest, EveryShellControlTakesTheFocusAndHasAName)
{
    open();
    auto& s = shell();
    for (QWidget* w : std::initializer_list<QWidget*>{
             s.SpeedButtonHamburger, s.SpeedButtonProfile, s.sSpeedButtonFX, s.SpeedButtonQR, s.speedButtonTracks,
             s.SpeedButtonPrefs, s.TitleBarItemTime, s.TacTitleBarFillMode, s.TacTitleBarRebuildAir,
             s.TacTitleBarAutopilot, s.TacTitleBarAppCaption, s.statusPanel2}) {
        // focusPolicy() is a set of bits, so the test for TabFocus also accepts wider policies
        // such as StrongFocus. The accessible name is what a screen reader reads out; buttons that
        // show only an icon would have nothing to say without it.
        EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus) << w->objectName().toStdString();
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    }
    // Space on the hamburger opens the side menu.
    press(s.SpeedButtonHamburger, Qt::Key_Space);
    EXPECT_TRUE(s.core.display.sideMenuOpen);
    // The logic reports the menu open at once, while the widget reaches its width of 150 only
    // later, so the width is awaited.
    EXPECT_TRUE(waitFor([&] { return s.SideMenuSplitView->width() == 150; }));
    EXPECT_TRUE(s.SpeedButtonPrefs->text().contains(QStringLiteral("Настройки")));

    // Enter opens the settings section; Tab then goes from its button into the section's pages.
    press(s.SpeedButtonPrefs, Qt::Key_Return);
    auto* options = qobject_cast<TFrameOptions*>(App->CurrentMenuFrame.data());
    ASSERT_TRUE(options);
    // nextInFocusChain() is the order Tab follows. The section's first page button has to come
    // directly after the button that opened it, or keyboard users would have to pass through other
    // controls first.
    EXPECT_EQ(s.SpeedButtonPrefs->nextInFocusChain(), options->OptionsSpeedButtonUI);
    EXPECT_EQ(options->OptionsSpeedButtonUI->nextInFocusChain(), options->OptionsSpeedButtonAudio);
}

}  // namespace
