// The window under the offscreen platform: its sections, controls, keys and the main window's opener.
#include "FxHarness.h"
#include "controls/UnitZdkComponents.h"
#include "mainwindow/FakeEngine.h"
#include "pagekit/WorkFrame.h"
#include "mainwindow/FxUnit.h"
#include "mainwindow/MainActivity.h"
#include "mainwindow/MainShell.h"

#include <QApplication>
#include <QBuffer>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

namespace {

// Two ways to get the window: openForm builds it alone in form, openMain builds the main window,
// whose opener creates the global FxForm. A test uses one or the other, so the settings it writes
// first are already in place when the window reads them.
class FxFormTest : public AppFixture {
protected:
    void SetUp() override
    {
        // The settings and databases are reached through App, so no test body runs until its
        // start-up has reported inited.
        AppFixture::SetUp();
        ASSERT_TRUE(waitFor([] { return App->inited.load(); }));
    }
    void TearDown() override
    {
        // Both windows go before the base teardown runs, so no widget or timer of theirs is still
        // alive while it works.
        form.reset();
        main.reset();
        AppFixture::TearDown();
    }
    void openForm()
    {
        // An empty FxAir leaves the window without the on-air side's callbacks, which is enough
        // for tests that never ask about the player.
        form = std::make_unique<TFxForm>(nullptr, FxAir{});
        form->resize(600, 600);
        form->show();
        // Delivers the show and layout events; sizes and positions read before this would not yet
        // be those of the 600 by 600 window.
        QCoreApplication::processEvents();
    }
    void openMain()
    {
        // The raw pointer is taken before the move, since main owns the engine afterwards and the
        // local pointer is left empty.
        auto e = std::make_unique<ClockEngine>();
        engine = e.get();
        main = std::make_unique<TMainActivityForm>(nullptr, std::move(e));
        main->show();
        ASSERT_TRUE(waitFor([this] { return main->inited; }));
    }
    // Adds a row of type 8, the type the bed list shows without any box ticked, whose file does
    // not exist. Returns its id, which has to be read before another insert on the same
    // connection.
    int addBed(const QString& title)
    {
        auto q = App->FDConnectionTracks.query("insert into tracks (filename,title,type) values ('/nowhere.mp3',:T,8)");
        q.bind(":T", title);
        q.exec();
        return int(App->FDConnectionTracks.lastInsertRowId());
    }

    std::unique_ptr<TFxForm> form;
    std::unique_ptr<TMainActivityForm> main;
    // Not owned: points into main, so it is null before openMain and must not be used once main is
    // reset.
    ClockEngine* engine = nullptr;
};

TEST_F(FxFormTest, TheSectionsKeepTheirMinimumHeightsAt600By600)
{
    openForm();
    // The rows span the list (its scroll bar aside) once the layout has placed it.
    EXPECT_EQ(form->zdGridPlayer->PanelWidth(), form->zdGridPlayer->width() - 16);
    // Shows that the list really got its width, so the equality above was not met by a list still
    // waiting for its layout.
    EXPECT_GT(form->zdGridPlayer->PanelWidth(), 200);
    const struct {
        bool padCollapsed, bedCollapsed;
        int minHeight;
    } cases[] = {{false, false, 600}, {true, false, 330}, {false, true, 330}, {true, true, 100}};
    // Each case sets both sections, so none depends on the one before. With both open in a window
    // 600 high, 260 for the pads and 300 for the beds make 560, and the other 40 pixels lie
    // outside the sections.
    for (const auto& c : cases) {
        form->CategoryPanel1->SetCollapsed(c.padCollapsed);
        form->CategoryPanel2->SetCollapsed(c.bedCollapsed);
        QCoreApplication::processEvents();
        EXPECT_EQ(form->minimumHeight(), c.minHeight) << c.padCollapsed << c.bedCollapsed;
        if (!c.padCollapsed && !c.bedCollapsed) {
            EXPECT_EQ(form->CategoryPanel2->height(), 300);
            EXPECT_EQ(form->CategoryPanel1->height(), 260);
        }
        // A collapsed section keeps only its header, so its height is checked against a bound and
        // not an exact number of pixels.
        if (c.bedCollapsed)
            EXPECT_LT(form->CategoryPanel2->height(), 40);
    }
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Зорвейн!"));
    EXPECT_EQ(form->CategoryPanel1->header()->text(), QStringLiteral("Джингл-машина"));
    EXPECT_EQ(form->CategoryPanel2->header()->text(), QStringLiteral("Бесконечный плеер подложек"));
}

TEST_F(FxFormTest, CtrlClickOnTheVolumeBarPutsItBackTo100)
{
    // Stored as a fraction and shown as a percentage: 0.5 gives 50. It has to be written before
    // the window is created, which is when the bar picks it up.
    App->Ini->writeFloat("fx", "playerVolume", 0.5);
    openForm();
    EXPECT_EQ(form->AdvTrackBar31->value(), 50);
    // The centre of the bar stands for about the value it already has, so only the Ctrl reset can
    // take it to 100 from there.
    QTest::mouseClick(form->AdvTrackBar31, Qt::LeftButton, Qt::ControlModifier, form->AdvTrackBar31->rect().center());
    EXPECT_EQ(form->AdvTrackBar31->value(), 100);
    // The default of 0 differs from the expected 1.0, so a value that was never stored cannot
    // pass. The same volume must also reach the core.
    EXPECT_DOUBLE_EQ(App->Ini->readFloat("fx", "playerVolume", 0), 1.0);
    EXPECT_DOUBLE_EQ(form->core().volume, 1.0);
    // From the keyboard: an arrow changes it and stores it, Ctrl+Space resets it.
    form->AdvTrackBar31->setFocus();
    QTest::keyClick(form->AdvTrackBar31, Qt::Key_Down);
    QCoreApplication::processEvents();
    // One arrow press is one step: 100 becomes 99 and is stored as 0.99.
    EXPECT_EQ(form->AdvTrackBar31->value(), 99);
    EXPECT_DOUBLE_EQ(App->Ini->readFloat("fx", "playerVolume", 0), 0.99);
    QTest::keyClick(form->AdvTrackBar31, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(form->AdvTrackBar31->value(), 100);
}

TEST_F(FxFormTest, PadsAreButtonsNamedInOrderAndTheEmptyAreaSaysHowToAddThem)
{
    openForm();
    form->rebuildPads();
    EXPECT_TRUE(form->pads.empty());
    EXPECT_EQ(form->FlowPanel1Caption->text(), QStringLiteral("Эффекты не найдены, добавьте новые"));
    EXPECT_TRUE(form->FlowPanel1Caption->isVisible());

    // A pad is made only for a file that exists, but the file is not decoded when pads are built,
    // so an empty one will do.
    const QString file = folder.path() + "pad.mp3";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Twice as wide as it is high, so the icon is scaled along the tile's width and the width
    // check below applies.
    QImage pic(100, 50, QImage::Format_RGB32);
    pic.fill(Qt::red);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    pic.save(&buf, "PNG");
    for (int i = 0; i < 5; ++i) {
        auto q = App->FDConnectionFx.query("insert into fx (title,filename,active,avatara) values (:T,:F,1,:A)");
        q.bind(":T", QStringLiteral("Эффект %1").arg(i));
        q.bind(":F", file);
        // Only the first pad gets a picture; the other four store null and must still become
        // buttons.
        q.bind(":A", i == 0 ? QVariant(png) : QVariant());
        q.exec();
    }
    form->rebuildPads();
    ASSERT_EQ(form->pads.size(), 5u);
    EXPECT_FALSE(form->FlowPanel1Caption->isVisible());
    // Names carry the pad's index, counted from 0 in the order the rows come back, so five pads
    // run from btn0 to btn4.
    EXPECT_EQ(form->pads[0]->objectName(), QStringLiteral("btn0"));
    EXPECT_EQ(form->pads[4]->objectName(), QStringLiteral("btn4"));
    EXPECT_EQ(form->pads[2]->text(), QStringLiteral("Эффект 2"));
    EXPECT_EQ(form->pads[2]->toolTip(), file);
    EXPECT_EQ(form->pads[2]->accessibleName(), QStringLiteral("Эффект 2"));
    // 3 columns over the pad area; the picture is 0.35 of the tile's width.
    const int tileW = form->FlowPanel1->width() / 3;
    // Neighbours stand one whole tile apart while the button itself is 7 pixels narrower, which
    // leaves the gap between them. A tile 180 wide gives a button of 173 and an icon of 63.
    EXPECT_EQ(form->pads[1]->x() - form->pads[0]->x(), tileW);
    EXPECT_EQ(form->pads[0]->width(), tileW - 7);
    EXPECT_EQ(form->pads[0]->iconSize().width(), int(std::nearbyint(0.35 * tileW)));
    // The pads come right after the header in the Tab order.
    EXPECT_EQ(form->headerRebuild->nextInFocusChain(), form->pads[0]);
}

TEST_F(FxFormTest, TheListsKeysDeleteAndPreListenFromTheKeyboard)
{
    // The insertion order matters: the first bed is listed above the second, so Up from b lands on
    // a.
    const int a = addBed("Первая");
    const int b = addBed("Вторая");
    openForm();
    form->zdGridPlayer->setFocus();
    ASSERT_TRUE(form->core().bedSource.Locate(b));
    QTest::keyClick(form->zdGridPlayer, Qt::Key_Up);
    EXPECT_EQ(form->core().bedSource.CurrentId(), a);
    QTest::keyClick(form->zdGridPlayer, Qt::Key_Delete);
    auto q = App->FDConnectionTracks.query("select type from tracks where id=:ID");
    q.bind(":ID", a);
    ASSERT_TRUE(q.next());
    // Delete does not remove the row from the table: it changes the type from 8 to 6, and the
    // list's filter then leaves it out.
    EXPECT_EQ(q.integer("type"), 6);
    EXPECT_EQ(form->core().bedSource.RecordCount(), 1);
    // Rows are counted from 1. The second bed has moved up into the place of the deleted one.
    EXPECT_EQ(form->zdGridPlayer->RowText(1), QStringLiteral("Вторая"));
    QTest::keyClick(form->zdGridPlayer, Qt::Key_Space);
    // Nothing selects b again after the deletion, so this also shows that the current row passed
    // to the bed that was left.
    EXPECT_EQ(form->core().previewID, b);
}

TEST_F(FxFormTest, ThePlayButtonShowsTheNotFoundCaptionForABedWithoutAFile)
{
    const int a = addBed("Первая");
    openForm();
    ASSERT_TRUE(form->core().bedSource.Locate(a));
    QTest::mouseClick(form->sPlayBitBtn, Qt::LeftButton);
    // The header names the file without its folder, not the track's title. The button keeps its
    // start label and the cassette stands still, since nothing went on air.
    EXPECT_EQ(form->CategoryPanel2->header()->text(), QStringLiteral("Плеер [не найден] nowhere.mp3"));
    EXPECT_EQ(form->sPlayBitBtn->accessibleName(), QStringLiteral("В эфир!"));
    EXPECT_FALSE(form->cassette->running());
}

TEST_F(FxFormTest, ClosingHidesTheWindowAndStopsItsClock)
{
    openForm();
    // The clock belongs to the shown window, so it is awaited after openForm and not assumed to
    // run from construction.
    ASSERT_TRUE(waitFor([this] { return form->TLClockGenRelaxed.isActive(); }));
    EXPECT_EQ(form->TLClockGenRelaxed.interval(), 200);
    // Closing only hides the window: the object stays in form, so its timer can still be asked
    // about.
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->TLClockGenRelaxed.isActive());
    // Longer than one 200 ms period, so a clock started again by a late event would be noticed.
    QTest::qWait(300);
    EXPECT_FALSE(form->TLClockGenRelaxed.isActive());
}

TEST_F(FxFormTest, TheOpenerPlacesTheWindowAndCtrlReleaseBringsALostOneBack)
{
    // The place, size and collapsed state are read when the opener creates the window, so they are
    // stored before the click. 620 is above the 330 minimum with the bed section collapsed, so the
    // height is not raised.
    App->Ini->writeInteger("ui", "FxWindowWidth", 500);
    App->Ini->writeInteger("ui", "FxWindowHeight", 620);
    App->Ini->writeInteger("ui", "FxWindowTop", 70);
    App->Ini->writeInteger("ui", "FxWindowLeft", 30);
    App->Ini->writeBool("ui", "FxPanel2Collapsed", true);
    openMain();
    QPushButton* opener = main->shell().sSpeedButtonFX;
    EXPECT_TRUE(opener->isVisible());
    opener->click();
    ASSERT_NE(FxForm, nullptr);
    EXPECT_TRUE(FxForm->isVisible());
    EXPECT_EQ(FxForm->size(), QSize(500, 620));
    EXPECT_EQ(FxForm->pos(), QPoint(30, 70));
    EXPECT_FALSE(FxForm->CategoryPanel1->Collapsed());
    EXPECT_TRUE(FxForm->CategoryPanel2->Collapsed());
    // Set once the window has been placed; the move further down relies on it to be stored.
    EXPECT_TRUE(FxForm->allowSavePos);

    // Moved off the screen: Ctrl on the opener's release stores a place inside it.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Beyond the right edge and above the top, so both coordinates have to be brought back.
    FxForm->move(screen.width() + 400, -300);
    EXPECT_TRUE(waitFor([&] { return App->Ini->readInteger("ui", "FxWindowLeft", 0) == screen.width() + 400; }))
        << "moves are stored once they settle";
    // The left edge is limited to the screen's width less the window's 500, and the top to 0. On a
    // screen 800 wide, a left of 1200 becomes 300.
    QTest::mouseClick(opener, Qt::LeftButton, Qt::ControlModifier);
    // Its frame is kept on the screen too, which can take a few pixels off the place asked for.
    EXPECT_NEAR(FxForm->pos().x(), screen.width() - 500, 8);
    EXPECT_EQ(FxForm->pos().y(), 0);
    // The stored place is exact, unlike the position of the window itself.
    EXPECT_EQ(App->Ini->readInteger("ui", "FxWindowLeft", -1), screen.width() - 500);
    EXPECT_EQ(App->Ini->readInteger("ui", "FxWindowTop", -1), 0);
}

TEST_F(FxFormTest, ASilenceRowOpensTheHiddenJingleMachineAndItsBedStartIsPressedWhenShown)
{
    if (!haveSoxMp3())
        GTEST_SKIP() << "sox cannot write mp3 here";
    const QString bedFile = folder.path() + "bed.mp3";
    ASSERT_TRUE(makeTone(bedFile, 5));
    auto bed = App->FDConnectionTracks.query("insert into tracks (filename,title,type) values (:F,'Подложка',8)");
    bed.bind(":F", bedFile);
    bed.exec();
    App->Ini->writeBool("fx", "autostart", true);
    App->Ini->writeBool("fx", "repeat", false);
    // Read before the playlist insert below, which goes through the same connection and would
    // change the last row id.
    App->Ini->writeInteger("fx", "playerID", int(App->FDConnectionTracks.lastInsertRowId()));
    openMain();
    // The main window does not create the jingle window by itself, so the silence row must be what
    // opens it.
    ASSERT_EQ(FxForm, nullptr);
    auto q = App->FDConnectionTracks.query(
        "insert into playlist (startdatetime,deviation,filename,title,type,volume,duration) values (now(),1,'silence','ТИШИНА',5,0,300)");
    q.exec();
    ASSERT_TRUE(main->PlayButtonClick(0, false));
    EXPECT_TRUE(logText().contains("открыть плеер подложки"));
    ASSERT_NE(FxForm, nullptr);
    EXPECT_TRUE(FxForm->isVisible());
    // Started at once, also without repeating.
    EXPECT_TRUE(App->bassIsPlay(6));
    EXPECT_EQ(FxForm->CategoryPanel2->header()->text(), QStringLiteral("Плеер [В ЭФИРЕ] Подложка"));
    // The two log lines tell the paths apart: a window just opened starts its bed through
    // autostart, while one already shown has its start button pressed.
    EXPECT_FALSE(logText().contains("запустить плеер подложки"));

    // The next silence row finds the window shown and presses its bed start.
    FxForm->sSpeedButton2Click(FxForm->sPlayBitBtn);
    EXPECT_EQ(FxForm->CategoryPanel2->header()->text(), QStringLiteral("Плеер [стоп] Подложка"));
    zsys::Clock::advanceMs(2000);
    App->FDConnectionTracks.exec(
        "insert into playlist (startdatetime,deviation,filename,title,type,volume,duration) values (now(),1,'silence','ТИШИНА 2',5,0,300)");
    ASSERT_TRUE(main->PlayButtonClick(0, true));
    EXPECT_TRUE(logText().contains("запустить плеер подложки"));
    EXPECT_EQ(FxForm->CategoryPanel2->header()->text(), QStringLiteral("Плеер [В ЭФИРЕ] Подложка"));
    // Channel 6 carries the bed; it is stopped here so that it does not play on into the teardown.
    App->bassStop(6, 0);
}

TEST_F(FxFormTest, TheBedBadgeBlinksWhileTheBedPlays)
{
    openMain();
    // From here on the handler runs only when the test calls it, so the phase of the blinking does
    // not depend on real time.
    main->oneSecondTimer.stop();
    QPushButton* badge = main->shell().bedPlayerBadgeBtn;
    const QString bed = folder.path() + "bed.mp3";
    QFile f(bed);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // bassPlay returns an error text, and an empty one means the bed has started. The fake engine
    // accepts an empty file.
    ASSERT_TRUE(engine->bassPlay(6, bed, 1).isEmpty());
    QList<bool> shown;
    for (int i = 0; i < 6; ++i) {
        main->oneSecondTimerTimer();
        shown << badge->isVisible();
    }
    // The badge has a period of three ticks: hidden on the first, shown on the next two, then the
    // same again.
    EXPECT_EQ(shown, (QList<bool>{false, true, true, false, true, true}));
    EXPECT_EQ(badge->text(), QStringLiteral("играет"));
    engine->bassStop(6, 0);
    main->oneSecondTimerTimer();
    EXPECT_FALSE(badge->isVisible());
}

TEST_F(FxFormTest, EditEffectsOpensTheSettingsMenuAndItsEffectsPage)
{
    openMain();
    main->sSpeedButtonFXClick(nullptr);
    ASSERT_NE(FxForm, nullptr);
    // The button sits in the jingle window but acts on the main window's shell, which opens its
    // work panel at the options section.
    FxForm->headerEdit->click();
    const ShellDisplay& d = main->shell().core.display;
    EXPECT_TRUE(d.workPanelOpen);
    EXPECT_EQ(d.menuFrame, MenuSection::Options);
    // The effects, keys and pedals page is shown in the work area.
    ASSERT_NE(App->CurrentWorkFrame, nullptr);
    EXPECT_EQ(App->CurrentWorkFrame->objectName(), QStringLiteral("TFrameOptionsKeys"));
    // A second press keeps the menu open.
    FxForm->headerEdit->click();
    EXPECT_TRUE(main->shell().core.display.workPanelOpen);
}

TEST_F(FxFormTest, TheEffectsButtonFollowsTheSetting)
{
    App->Ini->writeBool("air", "fxEnabled", false);
    openMain();
    EXPECT_FALSE(main->shell().sSpeedButtonFX->isVisible());
    App->Ini->writeBool("air", "fxEnabled", true);
    // The setting is applied when the main window is built; a later change shows only after this
    // call.
    main->updatePrefsUI();
    EXPECT_TRUE(main->shell().sSpeedButtonFX->isVisible());
}

TEST_F(FxFormTest, EveryControlHasAnAccessibleName)
{
    openForm();
    // Walks every nested widget and passes over those that cannot take the focus or are hidden
    // inside the window. A failure prints the class and object name, so a new control without a
    // name is easy to find.
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (w->focusPolicy() == Qt::NoFocus || !w->isVisibleTo(form.get()))
            continue;
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className() << " " << w->objectName().toStdString();
    }
}

}  // namespace
