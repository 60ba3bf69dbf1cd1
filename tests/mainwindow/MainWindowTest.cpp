/*
 * Opens the whole main window on a started core and checks its start, saved geometry, remote page
 * texts, autopilot lock and start button. What the window must find at start, such as ini keys and
 * playlist rows, is written before open(), because it is read while the window initialises. open()
 * returns once form->inited is set, and the tests then compare the form's members with the ini,
 * the database and the log. The engine pointer belongs to the form, so it is good only until
 * form.reset().
 */
#include "MainWindowFixture.h"
#include "web/WebUnit.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

class MainWindowTest : public MainWindowFixture {};

TEST_F(MainWindowTest, OpensWhenTheCoreIsReadyAndStartsItsTimers)
{
    // Plays the part of a row that an earlier run left flagged. It has to exist before open(), so
    // that the zero count further down shows the start cleared it.
    App->FDConnectionTracks.exec("insert into playlist (title,startdatetime,onAir) values ('left on air', now(), 1)");
    open();
    EXPECT_EQ(form->objectName(), QStringLiteral("Zorvane_Broadcasting"));
    // The pages and the core find it through App until it goes.
    EXPECT_EQ(App->mainForm(), static_cast<IMainForm*>(form.get()));
    EXPECT_GE(form->minimumWidth(), 800);
    EXPECT_TRUE(form->threeHzTimer.isActive());
    EXPECT_TRUE(form->fastTimer.isActive());
    EXPECT_TRUE(form->hourTimer.isActive());
    EXPECT_TRUE(form->oneSecondTimer.isActive());
    EXPECT_EQ(form->threeHzTimer.interval(), 150);
    EXPECT_EQ(form->fastTimer.interval(), 20);
    EXPECT_EQ(form->currentPlayerNo, 0);
    EXPECT_FALSE(form->playedOnce);
    // No row counts as on air after a start.
    EXPECT_EQ(App->FDConnectionTracks.scalar("select count(*) from playlist where onAir=1").toInt(), 0);
    // Waited for, unlike the timers above: open() only promises that inited is set, not that this
    // timer is already running.
    EXPECT_TRUE(waitFor([this] { return form->CheckTracksTimer.isActive(); }));
    const QString log = logText();
    EXPECT_TRUE(log.contains("Splash: -> Здравствуйте!"));
    // No X11 display under the offscreen platform: one log line, no error.
    EXPECT_TRUE(log.contains("Глобальные горячие клавиши недоступны: нет дисплея X11"));
    // Destroying the window has to take it out of App as well, or mainForm() would hand out a
    // dangling pointer.
    form.reset();
    EXPECT_EQ(App->mainForm(), nullptr);
}

// The window hands the air's labels, the row after next and the pre-listened title to the remote page.
TEST_F(MainWindowTest, TheRemotePageShowsWhatTheWindowShowsOfTheAir)
{
    open();
    auto& core = form->core();
    core.display.playerPrev = QStringLiteral("Песня в эфире");
    core.display.playerNext = QStringLiteral("ДАЛЕЕ: Следующая");
    core.display.countdownPrev = QStringLiteral("-02:41");
    core.display.cutTimeLabel = QStringLiteral("12:00:00");
    core.publish();
    // An ASSERT, because the next two lines call these hooks and the test must end here if the
    // window has not set them.
    ASSERT_TRUE(core.remote.grandNextTrack && core.remote.previewTitle);
    core.remote.grandNextTrack(QStringLiteral("Третья"));
    core.remote.previewTitle(QStringLiteral("Превью"));
    const TWebStatusTexts t = WebDataModule->statusTexts();
    EXPECT_EQ(t.currentLabel, QStringLiteral("Песня в эфире"));
    EXPECT_EQ(t.nextLabel, QStringLiteral("ДАЛЕЕ: Следующая"));
    EXPECT_EQ(t.timeLabel, QStringLiteral("-02:41"));
    EXPECT_EQ(t.cutTimeLabel, QStringLiteral("12:00:00"));
    EXPECT_EQ(t.grandNextTrack, QStringLiteral("Третья"));
    EXPECT_EQ(t.previewTitle, QStringLiteral("Превью"));
}

TEST_F(MainWindowTest, RefusesToCloseWhileTheAutopilotIsOn)
{
    open();
    form->core().autopilot = true;
    // close() returns false when the window rejects the close event. A refusal must leave
    // everything running, so visibility, closed() and inited are checked too.
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->closed());
    EXPECT_TRUE(form->inited);

    form->sTitleBar1Items2Click(form.get());  // the operator switches it off
    EXPECT_FALSE(form->core().autopilot);
    // The default given here is true, so the check passes only if the click really stored false; a
    // missing key would fail it.
    EXPECT_FALSE(App->Ini->readBool("air", "autopilot", true));
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(form->closed());
    EXPECT_FALSE(form->inited);
    EXPECT_FALSE(form->threeHzTimer.isActive());
    EXPECT_FALSE(form->oneSecondTimer.isActive());
    const QString log = logText();
    EXPECT_TRUE(log.contains("Автопилот выставлен в ОТКЛ"));
    EXPECT_TRUE(log.contains("Выход главного окна"));
    EXPECT_TRUE(log.contains("Завершена работа главного окна."));
}

TEST_F(MainWindowTest, AutopilotFromTheSettingsIsAppliedAtStart)
{
    App->Ini->writeBool("air", "autopilot", true);
    open();
    EXPECT_TRUE(form->core().autopilot);
    EXPECT_TRUE(logText().contains("Автопилот выставлен в ВКЛ"));
    EXPECT_FALSE(form->close());
    // Switched off directly, so that teardown does not start with a window that refuses to close.
    form->core().autopilot = false;
}

TEST_F(MainWindowTest, RestoresItsGeometryWithinTheScreen)
{
    // Left at a size larger than this screen and partly above it: it opens as large as the
    // screen's free area allows, wholly on it.
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    App->Ini->writeInteger("ui", "width", room.width() + 100);
    App->Ini->writeInteger("ui", "height", 600);
    App->Ini->writeInteger("ui", "left", 10);
    App->Ini->writeInteger("ui", "top", -30);
    open();
    // frame is what the border and title add around the client area; width() and height() leave it
    // out. With a free area 1200 wide and a frame 10 wide, the saved 1300 comes back as 1190,
    // unless the minimum width is larger.
    const QSize frame = form->frameGeometry().size() - form->size();
    EXPECT_EQ(form->width(), std::max(form->minimumWidth(), room.width() - frame.width()));
    EXPECT_EQ(form->height(), std::min(600, room.height() - frame.height()));
    EXPECT_EQ(form->frameGeometry().top(), room.top());
}

TEST_F(MainWindowTest, OpensAtItsSavedSizeElseFillsTheScreensFreeArea)
{
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    open();
    const QSize frame = form->frameGeometry().size() - form->size();
    // expandedTo() takes the larger value in each direction, so on a small screen the minimum size
    // wins over the free area.
    EXPECT_EQ(form->size(), (room.size() - frame).expandedTo(form->minimumSize()));
    // The first window goes before the keys are written, so the second open() starts alone and
    // reads exactly these values.
    form.reset();

    App->Ini->writeInteger("ui", "width", 800);
    App->Ini->writeInteger("ui", "height", 520);
    App->Ini->writeInteger("ui", "left", 0);
    App->Ini->writeInteger("ui", "top", 40);
    open();
    EXPECT_EQ(form->size(), QSize(800, 520));
    EXPECT_EQ(form->y(), 40);
}

TEST_F(MainWindowTest, StartButtonPutsTheNextRowOnAir)
{
    QDir().mkpath(folder.path() + "audio");
    const QString file = folder.path() + "audio/a.mp3";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Three bytes are enough: the ClockEngine only has to be asked to play the file, and the test
    // reads that call back.
    f.write("ID3");
    f.close();
    // startdatetime counts in days, so 0.0001 puts the row about 8.6 seconds ahead (0.0001 *
    // 86400) and makes it the next one due.
    auto q = App->FDConnectionTracks.query(
        "insert into playlist (title,filename,startdatetime,duration) values ('Песня', :F, now()+0.0001, 300)");
    q.bind(":F", file);
    q.exec();
    open();
    form->NextFloatButton->click();
    EXPECT_EQ(form->currentPlayerNo, 1);
    EXPECT_TRUE(form->playedOnce);
    EXPECT_EQ(form->LabelPlayerPrev->text(), QStringLiteral("Песня"));
    EXPECT_TRUE(logText().contains("PLAYNEXT1Click - вручную"));
    // The size is asserted first because the next line indexes element 0.
    ASSERT_EQ(engine->callsOf("play").size(), 1u);
    EXPECT_EQ(engine->callsOf("play")[0].file, file);
}

TEST_F(MainWindowTest, AbandonedCoreStartLeavesTheWindowUninitialised)
{
    App->inited = false;
    App->stopMe = true;
    // Built by hand instead of through open(), which waits for inited; here that flag must stay
    // false.
    form = std::make_unique<TMainActivityForm>(nullptr, std::make_unique<ClockEngine>());
    form->show();
    ASSERT_TRUE(waitFor([this] { return form->stopMe; }));
    EXPECT_FALSE(form->inited);
    EXPECT_FALSE(form->threeHzTimer.isActive());
    EXPECT_TRUE(logText().contains("Главное окно не будет проинициализировано. Это конец"));
}

// The limit is checked from both sides: with 9 songs updatePrefs() turns noDublicates off and logs
// the count, with the tenth it leaves it on. The count is taken when updatePrefs() runs, so it is
// called again after the insert.
TEST_F(MainWindowTest, DuplicateRemovalNeedsTenSongs)
{
    open();
    App->FDConnectionTracks.exec("insert into tracks (title,type) values ('1',1),('2',1),('3',1),('4',1),('5',1),"
                                 "('6',1),('7',1),('8',1),('9',1)");
    form->updatePrefs();
    EXPECT_FALSE(form->core().noDublicates);
    EXPECT_TRUE(logText().contains("updatePrefsUI: noDublicates отменено, т.к. треков 9"));
    App->FDConnectionTracks.exec("insert into tracks (title,type) values ('10',1)");
    form->updatePrefs();
    EXPECT_TRUE(form->core().noDublicates);
}

}  // namespace
