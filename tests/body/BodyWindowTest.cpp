/*
 * Opens the real main window and checks its body, the windows it opens and what they leave in the
 * settings file, by clicking, moving and resizing real widgets. Tests that need stored values
 * write them before openAt, since the window reads its layout while it opens. Placement reaches
 * the settings with a delay, so settle has to come between a move and a read of its keys, and slid
 * does the same job for the side panel's slide. The tests and the window meet in the shared App
 * object: its settings, its databases and its current frames.
 */
#include "mainwindow/MainWindowFixture.h"
#include "controls/Autosize.h"
#include "controls/PaintBox.h"
#include "controls/UnitZdkComponents.h"
#include "air/SettledPlacement.h"
#include "mainwindow/About.h"
#include "mainwindow/logic/BodyLayout.h"
#include "mainwindow/ClockUnit.h"
#include "mainwindow/FormatsPanelView.h"
#include "mainwindow/MainShell.h"
#include "settings/UnitFrameProfileRights.h"
#include "mainwindow/UnitFrameProfile.h"
#include "mainwindow/onAirUnit.h"
#include "mainwindow/statusbarLogViewer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QMoveEvent>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QUrlQuery>
#include <sys/stat.h>

namespace {

class BodyWindowTest : public MainWindowFixture {
protected:
    void TearDown() override
    {
        // The global only borrows the window that form owns, so it is cleared before the base
        // class takes things down and cannot be left pointing at a destroyed window.
        MainActivityForm = nullptr;
        MainWindowFixture::TearDown();
    }
    // A failed ASSERT in here leaves only this helper, as gtest does for any subroutine; the
    // calling test carries on with its next line.
    void openAt(QSize size)
    {
        // A station with a library: no demo content is made and put on air at the first start.
        App->FDConnectionTracks.exec("insert into tracks (title,type) values ('В корзине',6)");
        open();
        MainActivityForm = form.get();
        form->resize(size);
        // A window system may apply a resize later, so the size is awaited. The settle after it
        // uses up the writes that opening and resizing caused, and a test starts with none
        // pending.
        ASSERT_TRUE(waitFor([&] { return form->size() == size; }));
        settle();
    }
    // Lets the window's moves and resizes arrive and every pending placement write happen.
    void settle()
    {
        // Events go first: the move or resize has to arrive before a placement can become pending.
        // Asking pending() straight away could find nothing to wait for and return too early.
        QCoreApplication::processEvents();
        ASSERT_TRUE(waitFor([this] {
            // The list is fetched again on each poll, so windows created meanwhile are counted
            // too. With no placements at all none_of is true and the wait ends at once.
            const auto placements = form->findChildren<TSettledPlacement*>();
            return std::none_of(placements.begin(), placements.end(), [](auto* p) { return p->pending(); });
        }));
    }
    // Lets a side panel finish sliding and the bar lay itself out at the new width.
    void slid()
    {
        ASSERT_TRUE(waitFor([this] { return !form->shell().sliding(); }));
        // Qt posts layout requests instead of handling them on the spot, so the end of the slide
        // is not enough: they are delivered here before a test reads any geometry.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // A key that was never written reads as -12345, which matches none of the expected positions
    // and sizes, so a missing write fails the comparison.
    int ini(const char* key, int def = -12345) { return App->Ini->readInteger("ui", key, def); }
    // The settings file's identity: every rewrite renames a new file into place.
    ino_t iniInode() const
    {
        struct stat st {};
        // A file that cannot be read gives 0, so its first appearance also shows up as a change of
        // identity.
        return ::stat(App->Ini->fileName().toLocal8Bit().constData(), &st) == 0 ? st.st_ino : 0;
    }
    // Widgets with different parents have positions that cannot be compared directly; this brings
    // them into BodyPanel's coordinates. mapTo requires w to be a descendant of BodyPanel.
    QPoint inBody(QWidget* w) const { return w->mapTo(form->BodyPanel, QPoint(0, 0)); }
};

}  // namespace

// The stored height must win over any default, and the parts below are measured from it: with the
// library 220 high, the search panel starts exactly 220 pixels under the grid's top.
TEST_F(BodyWindowTest, TheBodyFollowsTheStoredLibraryHeightAndTheButtonsSitOnTheStrip)
{
    App->Ini->writeInteger("ui", "trackHeight", 220);
    openAt(QSize(1100, 800));
    EXPECT_EQ(form->zdGridTracks->height(), 220);
    EXPECT_EQ(form->searchPanel->y(), form->zdGridTracks->y() + 220);
    EXPECT_EQ(form->splitterPanel->height(), zbody::kStripHeight);
    EXPECT_EQ(form->currtrackPaintBox->height(), zbody::kPaintBoxHeight);
    const QRect strip(inBody(form->splitterPanel), form->splitterPanel->size());
    const QRect start(inBody(form->NextFloatButton), form->NextFloatButton->size());
    // QRect::center halves whole numbers, so an odd and an even size with the same middle can
    // differ by one pixel; the tolerance covers just that.
    EXPECT_LE(std::abs(start.center().x() - strip.center().x()), 1);
    EXPECT_LE(std::abs(start.center().y() - strip.center().y()), 1);
    // The stop button's offset is taken from the start button's width. A width of 70, for example,
    // gives 66.5, which rounds to the even 66, where rounding half up would give 67.
    EXPECT_EQ(form->stopFloatBtn->x(), form->NextFloatButton->x() + 66) << "0.95 of the start's width, half to even";
    EXPECT_EQ(form->FAB->size(), QSize(50, 50));
    EXPECT_TRUE(form->BodyPanel->rect().contains(QRect(inBody(form->FAB), form->FAB->size())));
}

// Collapsing and expanding both go through sBitBtn3, which has to keep the grid's height, its own
// glyph and the stored height in step.
TEST_F(BodyWindowTest, CollapseGivesTheLibraryOnePixelAndTheSecondClickHalfTheWindow)
{
    openAt(QSize(1100, 900));
    QTest::mouseClick(form->sBitBtn3, Qt::LeftButton);
    // Collapsed means one pixel, not zero, and the same 1 is what gets stored.
    EXPECT_EQ(form->zdGridTracks->height(), 1);
    EXPECT_EQ(form->sBitBtn3->property("glyph").toInt(), zbody::kGlyphCollapsed);
    EXPECT_EQ(ini("trackHeight"), 1);
    EXPECT_EQ(form->FAB->size(), QSize(40, 40)) << "the small library's add button";
    // The keyboard does the same.
    form->sBitBtn3->setFocus();
    // Qt buttons treat Space as a click, but the key must reach a focused widget, hence the
    // setFocus before it.
    QTest::keyClick(form->sBitBtn3, Qt::Key_Space);
    // Expanding does not bring back the height from before the collapse; it takes half of the
    // window, 450 for a window 900 high.
    EXPECT_EQ(form->zdGridTracks->height(), form->height() / 2);
    EXPECT_EQ(form->sBitBtn3->property("glyph").toInt(), zbody::kGlyphExpanded);
    EXPECT_EQ(ini("trackHeight"), form->height() / 2);
}

// Buttons that can be reached only with the mouse would be missing from the collected stops, so
// this walks the real focus chain instead of asking each button for its policy.
TEST_F(BodyWindowTest, EveryBodyButtonIsATabStopAfterTheGridsAndTheSearch)
{
    openAt(QSize(1100, 800));
    std::vector<QWidget*> stops;
    QWidget* w = form->zdGridPlaylist;
    // The focus chain is a ring that starts and ends at the playlist grid. The i == 0 case lets
    // the first step through although w is already the start, and the limit of 400 ends the walk
    // if the ring never comes back.
    for (int i = 0; i < 400 && (i == 0 || w != form->zdGridPlaylist); ++i, w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && form->isAncestorOf(w))
            stops.push_back(w);
    // Gives the place of a widget among the stops, or the number of stops when it is not there.
    // That is why a result below n means that the widget was found.
    const auto at = [&](QWidget* x) { return std::find(stops.begin(), stops.end(), x) - stops.begin(); };
    const auto n = ptrdiff_t(stops.size());
    for (QWidget* b : {static_cast<QWidget*>(form->NextFloatButton), static_cast<QWidget*>(form->stopFloatBtn),
                       static_cast<QWidget*>(form->sBitBtn1), static_cast<QWidget*>(form->sBitBtn3),
                       static_cast<QWidget*>(form->FAB), static_cast<QWidget*>(form->currTrackFloatBtn)})
        EXPECT_LT(at(b), n) << b->objectName().toStdString();
    // The walk began at the playlist grid, so that grid has index 0 and the very next stop must be
    // the library grid.
    EXPECT_EQ(at(form->zdGridTracks), 1) << "Tab goes from grid to grid first";
    EXPECT_LT(at(form->SearchBox2), at(form->currTrackFloatBtn));
    EXPECT_LT(at(form->currTrackFloatBtn), at(form->NextFloatButton));
    EXPECT_LT(at(form->NextFloatButton), at(form->stopFloatBtn));
    EXPECT_LT(at(form->stopFloatBtn), at(form->sBitBtn3));
    EXPECT_LT(at(form->sBitBtn3), at(form->FAB));
}

// Covers three ways a placement gets stored: after a single move, at the end of a drag, and on
// closing before the delay has run out.
TEST_F(BodyWindowTest, TheMainWindowsPlacementRoundTripsAndADragRewritesTheFileOnlyOnceSettled)
{
    openAt(QSize(1000, 700));
    form->move(120, 80);
    settle();
    EXPECT_EQ(ini("left"), 120);
    EXPECT_EQ(ini("top"), 80);
    EXPECT_EQ(ini("width"), 1000);
    EXPECT_EQ(ini("height"), 700);
    // The default is the opposite of the expected value, so the check passes only if false was
    // really stored.
    EXPECT_FALSE(App->Ini->readBool("ui", "fullscreen", true));

    // Thirty small moves a few milliseconds apart, as a drag sends them.
    int rewrites = 0;
    // Taken after settle, so the writes of the first move are not counted as part of the drag.
    ino_t last = iniInode();
    for (int i = 1; i <= 30; ++i) {
        form->move(120 + i * 3, 80 + i);
        QCoreApplication::processEvents();
        if (const ino_t now = iniInode(); now != last) {
            ++rewrites;
            last = now;
        }
    }
    // The write that follows the last move comes after the loop has ended, so it is awaited and
    // counted separately.
    settle();
    if (iniInode() != last)
        ++rewrites;
    // Writing on each move would give up to 30 rewrites. The limit of 8 leaves room for a slow
    // machine on which the delay runs out in the middle of the drag.
    EXPECT_LE(rewrites, 8);
    // The last step is i = 30: 120 + 30 * 3 = 210 and 80 + 30 = 110. The end of the drag must be
    // stored, not some point along it.
    EXPECT_EQ(ini("left"), 210);
    EXPECT_EQ(ini("top"), 110);

    // A move that has not settled yet is written when the window closes.
    App->Ini->writeBool("air", "autopilot", false);
    // There is no settle between the move and the close, so the values read below can only be
    // there if closing wrote the pending placement itself.
    form->move(300, 200);
    form->close();
    EXPECT_EQ(ini("left"), 300);
    EXPECT_EQ(ini("top"), 200);
}

// The stored rectangle is the place of the normal window. If a maximized one overwrote it, the
// window would have no earlier place and size to return to.
TEST_F(BodyWindowTest, MovingAMaximizedWindowChangesOnlyFullscreen)
{
    openAt(QSize(1000, 700));
    form->move(100, 60);
    settle();
    form->showMaximized();
    ASSERT_TRUE(waitFor([this] { return form->isMaximized(); }));
    settle();
    EXPECT_TRUE(App->Ini->readBool("ui", "fullscreen", false));
    // What the window system sends when a maximized window is moved (the offscreen platform
    // would take the maximized state away with a real move).
    QMoveEvent moved(QPoint(5, 7), form->pos());
    // sendEvent calls the handler directly and leaves the window's real state alone, so the
    // handler sees a move to (5, 7) while isMaximized still holds. Neither of those numbers may
    // reach left or top.
    QApplication::sendEvent(form.get(), &moved);
    settle();
    EXPECT_TRUE(App->Ini->readBool("ui", "fullscreen", false));
    EXPECT_EQ(ini("left"), 100);
    EXPECT_EQ(ini("top"), 60);
    EXPECT_EQ(ini("width"), 1000);
    EXPECT_EQ(ini("height"), 700);
}

// Follows one clock window through opening from stored values, moving, changing style, ticking and
// closing, with the settings checked after each stage.
TEST_F(BodyWindowTest, TheClockOpensWhereItWasLeftAndStoresItsNewPlace)
{
    App->Ini->writeInteger("ui", "clockWidth", 320);
    App->Ini->writeInteger("ui", "clockHeight", 210);
    App->Ini->writeInteger("ui", "clockLeft", 40);
    App->Ini->writeInteger("ui", "clockTop", 90);
    App->Ini->writeInteger("ui", "clockView", 2);
    openAt(QSize(1000, 700));
    form->shell().TitleBarItemTime->click();
    ASSERT_TRUE(form->ClockForm);
    TClockForm* clock = form->ClockForm;
    EXPECT_TRUE(clock->isVisible());
    EXPECT_EQ(clock->windowTitle(), QStringLiteral("Часы и Дата"));
    EXPECT_EQ(clock->pos(), QPoint(40, 90));
    EXPECT_EQ(clock->size(), QSize(320, 210));
    EXPECT_TRUE(App->Ini->readBool("ui", "clock", false));
    // The stored view was 2, a text style, so the label shows and the face stays hidden.
    EXPECT_TRUE(clock->ClockLabel->isVisible());
    EXPECT_FALSE(clock->AdvWatch1->isVisible());

    clock->move(70, 100);
    clock->resize(400, 300);
    settle();
    EXPECT_EQ(ini("clockLeft"), 70);
    EXPECT_EQ(ini("clockTop"), 100);
    EXPECT_EQ(ini("clockWidth"), 400);
    EXPECT_EQ(ini("clockHeight"), 300);

    // The styles: only the analogue one shows the face.
    const struct {
        int tag;
        bool face;
    } styles[] = {{1, true}, {0, false}, {2, false}};
    // The clock opened in style 2, so starting with 1 forces a change from text to face, and 0
    // then forces the change back. In each style exactly one of the two widgets is visible.
    for (const auto& s : styles) {
        clock->menuItemClick(s.tag);
        // The style is stored by the click itself; unlike a placement it needs no settle before it
        // is read.
        EXPECT_EQ(ini("clockView"), s.tag);
        EXPECT_EQ(clock->AdvWatch1->isVisible(), s.face) << s.tag;
        EXPECT_EQ(clock->ClockLabel->isVisible(), !s.face) << s.tag;
    }

    // The time is written each second while the clock shows.
    zsys::Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(13, 14, 15)));
    // With the time fixed, whichever tick comes next writes the same text, so the exact comparison
    // does not race the real clock. The wait is for that tick.
    ASSERT_TRUE(waitFor([&] { return clock->ClockLabel->Text() == QStringLiteral("13:14:15"); }));

    clock->close();
    EXPECT_FALSE(clock->isVisible());
    EXPECT_FALSE(App->Ini->readBool("ui", "clock", true));
    EXPECT_TRUE(form->ClockForm) << "closing only hides it";
}

// The window shares its life with sBitBtn1: opening it hides the button, and the button comes back
// after the close, once the mouse moves over the strip.
TEST_F(BodyWindowTest, TheOnAirWindowOpensWhereItWasLeftBlackWithWhiteFittedText)
{
    App->Ini->writeInteger("ui", "onAirPanelWidth", 600);
    App->Ini->writeInteger("ui", "onAirPanelHeight", 330);
    App->Ini->writeInteger("ui", "onAirPanelLeft", 100);
    App->Ini->writeInteger("ui", "onAirPanelTop", 100);
    openAt(QSize(1000, 700));
    form->sBitBtn1->click();
    ASSERT_TRUE(form->onAirForm);
    TonAirForm* air = form->onAirForm;
    EXPECT_EQ(air->pos(), QPoint(100, 100));
    EXPECT_EQ(air->size(), QSize(600, 330));
    EXPECT_TRUE(App->Ini->readBool("ui", "onAirPanel", false));
    EXPECT_TRUE(form->sBitBtn1->isHidden());
    EXPECT_EQ(air->palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_EQ(air->currentLabel->palette().color(QPalette::WindowText), QColor(Qt::white));

    // The window's timers would write the air's own texts over these.
    form->threeHzTimer.stop();
    form->oneSecondTimer.stop();
    air->showTexts(QStringLiteral("Песня"), QStringLiteral("ДАЛЕЕ: другая"), QStringLiteral("-00:03:25"),
                   QStringLiteral("-12:00 срочный выход 13:00:00"));
    air->autosizeLabel();
    // The fitted size is not there at once after autosizeLabel, so it is polled; on a timeout the
    // size actually reached is printed.
    ASSERT_TRUE(waitFor([&] { return air->timeLabel->font().pointSize() == 75; }))
        << air->timeLabel->font().pointSize();
    // The divisor is one less than the text's length: 29 characters give 600 / 28 = 21.4, cut to
    // 21.
    EXPECT_EQ(air->cutTimeLabel->font().pointSize(), 21) << "29 characters: 600 / 28";

    // Its picture is black with white text.
    const QImage shot = air->grab().toImage();
    // One pixel in nine is sampled. The grey edges of smoothed letters fall between the two limits
    // and count as neither black nor white.
    int black = 0, white = 0;
    for (int y = 0; y < shot.height(); y += 3)
        for (int x = 0; x < shot.width(); x += 3) {
            const QColor c = shot.pixelColor(x, y);
            black += c.lightness() < 20;
            white += c.lightness() > 235;
        }
    EXPECT_GT(black, white * 3);
    // Without this floor a completely black window, with no text drawn at all, would pass the
    // comparison above.
    EXPECT_GT(white, 50);

    air->move(230, 150);
    air->resize(640, 360);
    settle();
    EXPECT_EQ(ini("onAirPanelLeft"), 230);
    EXPECT_EQ(ini("onAirPanelTop"), 150);
    EXPECT_EQ(ini("onAirPanelWidth"), 640);
    EXPECT_EQ(ini("onAirPanelHeight"), 360);
    air->close();
    EXPECT_FALSE(App->Ini->readBool("ui", "onAirPanel", true));
    // Moving over the strip offers the button again.
    QTest::mouseMove(form->splitterPanel, QPoint(40, 30));
    // The event is also sent straight to the strip, so its handler sees a move whatever the
    // platform made of the simulated cursor. No button is held: hovering alone must be enough.
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 30), QPointF(40, 30), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(form->splitterPanel, &move);
    EXPECT_FALSE(form->sBitBtn1->isHidden());
}

// Both flags are stored before the window opens and nothing is clicked, so the two windows can
// come only from the start-up steps. Those may still be running when openAt returns, hence the
// wait.
TEST_F(BodyWindowTest, StartUpReopensTheClockAndTheOnAirWindowThatWereOpen)
{
    App->Ini->writeBool("ui", "clock", true);
    App->Ini->writeBool("ui", "onAirPanel", true);
    App->Ini->writeInteger("ui", "clockLeft", 33);
    App->Ini->writeInteger("ui", "clockTop", 44);
    App->Ini->writeInteger("ui", "onAirPanelLeft", 55);
    App->Ini->writeInteger("ui", "onAirPanelTop", 66);
    openAt(QSize(1000, 700));
    ASSERT_TRUE(waitFor([this] { return form->ClockForm && form->onAirForm; }));
    EXPECT_EQ(form->ClockForm->pos(), QPoint(33, 44));
    EXPECT_EQ(form->onAirForm->pos(), QPoint(55, 66));
    EXPECT_TRUE(form->ClockForm->isVisible());
    EXPECT_TRUE(form->onAirForm->isVisible());
}

TEST_F(BodyWindowTest, ASupportRequestWithoutAScreenSaysSoAndStillOpensThePage)
{
    openAt(QSize(1000, 700));
    QList<QUrl> opened;
    // Takes the place of the real browser: it records the address and reports success by returning
    // true.
    form->OnOpenUrl = [&](const QUrl& u) {
        opened << u;
        return true;
    };
    // The answer holds a space, an ampersand and a hash sign. Unencoded, the ampersand would start
    // a new query item and the hash would begin the fragment, so the title would arrive cut short.
    form->OnAskText = [](const QString&, const QString&, const QString&) {
        return std::optional<QString>(QStringLiteral("Пропал звук & #1"));
    };
    App->Ini->writeString("system", "supportPage", "https://example.invalid/issues/new");
    form->MenuItem6->trigger();
    // Fatal on purpose, because first() on an empty list is not allowed.
    ASSERT_EQ(opened.size(), 1);
    const QUrlQuery q(opened.first());
    EXPECT_EQ(q.queryItemValue(QStringLiteral("title"), QUrl::FullyDecoded), QStringLiteral("Пропал звук & #1"));
    EXPECT_TRUE(opened.first().toString().startsWith(QStringLiteral("https://example.invalid/issues/new?")));
    ASSERT_TRUE(waitFor([this] {
        // The toast may not exist yet on the first polls, so its pointer is tested before its text
        // is read.
        return form->shell().toastWindow && form->shell().toastWindow->text().contains(QStringLiteral("Скриншот не сделан"));
    }));
}

TEST_F(BodyWindowTest, AboutShowsTheFoldersAndTheSiteAndAClickHidesIt)
{
    openAt(QSize(1000, 700));
    // The start-up steps are over: their splash lines ("Проверка миссии") would go into the box.
    ASSERT_TRUE(waitFor([&] { return form->CheckTracksTimer.isActive(); }));
    form->MenuItem8->trigger();
    ASSERT_TRUE(AboutBox);
    // The folder lines may come after the box is already shown, so the text is polled, and the
    // pointer is checked again each time in case the box has gone.
    ASSERT_TRUE(waitFor([] { return AboutBox && AboutBox->text().contains(QStringLiteral("Voice, cover data: ")); }));
    EXPECT_TRUE(AboutBox->isVisible());
    EXPECT_EQ(AboutBox->size(), QSize(TAboutBox::kWidth, TAboutBox::kHeight));
    EXPECT_TRUE(AboutBox->text().contains(QStringLiteral("Binary: ")));
    EXPECT_TRUE(AboutBox->text().contains(QStringLiteral("Версия ")));
    EXPECT_TRUE(AboutBox->text().endsWith(App->zorvaneBaseSite));
    QTest::mouseClick(AboutBox->ProgressLabel, Qt::LeftButton);
    EXPECT_FALSE(AboutBox->isVisible());
    // The click hides the box but does not destroy it, so the test deletes it and leaves none
    // behind for the tests that follow.
    delete AboutBox.data();
}

// Needs no main window: the box is built on its own, and the test's thread plays the part of the
// window's thread.
TEST(AboutBoxAlone, ProgressWhileFrozenChangesNothingAndAWorkersLineIsQueued)
{
    TAboutBox box;
    box.clearProgress();
    box.progress(QStringLiteral("один"));
    // While this is set, a line is dropped and not kept for later: "два" is missing from the list
    // and from the label, and it does not turn up after the flag is cleared either.
    box.freezeHint = true;
    box.progress(QStringLiteral("два"));
    EXPECT_EQ(box.lines(), QStringList{QStringLiteral("один")});
    EXPECT_EQ(box.ProgressLabel->text(), QStringLiteral("один"));
    box.freezeHint = false;

    // The lambda holds the local box by reference, which is allowed because the thread is waited
    // for before the box goes out of scope.
    QThread* worker = QThread::create([&box] { box.progress(QStringLiteral("из потока")); });
    worker->start();
    // This wait blocks the window's thread, so a worker that needed an answer from it would never
    // finish in time.
    ASSERT_TRUE(worker->wait(kHungMs)) << "the worker does not wait for the window";
    delete worker;
    // The worker is done but its line is still queued, so the count stays at 1 until events are
    // processed.
    EXPECT_EQ(box.lines().size(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(box.lines().last(), QStringLiteral("из потока"));
    EXPECT_EQ(box.text(), QStringLiteral("один\r\nиз потока"));
}

TEST_F(BodyWindowTest, TheLogViewerShowsTheHintHistoryLineByLine)
{
    openAt(QSize(1000, 700));
    App->statusbarLog2 = {QStringLiteral("первая"), QStringLiteral("вторая"), QStringLiteral("третья")};
    form->shell().openStatusbarLog();
    TstatusbarLogForm* log = form->shell().statusbarLogForm;
    ASSERT_TRUE(log);
    EXPECT_EQ(log->windowTitle(), QStringLiteral("Лог ошибок ротатора и синтезатора эфира"));
    ASSERT_EQ(log->StringGrid1->rowCount(), 3);
    EXPECT_EQ(log->StringGrid1->item(1, 0)->text(), QStringLiteral("вторая"));
    log->resize(500, 300);
    // The column follows the window's width less 20 pixels: 500 - 20 = 480.
    EXPECT_EQ(log->StringGrid1->columnWidth(0), 480);
}

// Plays the watchdog's part by writing the display state by hand; publish then carries that state
// to the window.
TEST_F(BodyWindowTest, AClickHidesTheSilenceAlarmUntilTheWatchdogPlacesItAgain)
{
    openAt(QSize(1000, 700));
    form->core().display.silenceAlarmVisible = true;
    form->core().display.silenceAlarmOffset = 50;
    form->core().publish();
    ASSERT_TRUE(form->silenceAlarmTacFloatBtn->isVisibleTo(form.get()));
    EXPECT_EQ(form->silenceAlarmTacFloatBtn->y(), 50);
    form->silenceAlarmTacFloatBtn->click();
    EXPECT_FALSE(form->silenceAlarmTacFloatBtn->isVisibleTo(form.get()));
    // The dismissal is kept in the shared state as a negative offset, not just on the button.
    // Otherwise the next publish could bring the button straight back.
    EXPECT_LT(form->core().display.silenceAlarmOffset, 0);
    form->core().publish();
    EXPECT_FALSE(form->silenceAlarmTacFloatBtn->isVisibleTo(form.get()));
}

TEST_F(BodyWindowTest, ASkinChangeGivesBothGridsTheNewColour)
{
    openAt(QSize(1000, 700));
    QPalette dark = form->palette();
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    // Only the Base colour differs from the old palette, and it is set on the window alone, so
    // both grids have to pick it up from there.
    form->setPalette(dark);
    EXPECT_EQ(form->zdGridPlaylist->Color(), QColor(0x20, 0x20, 0x20));
    EXPECT_EQ(form->zdGridTracks->Color(), QColor(0x20, 0x20, 0x20));
}

// The user goes into the database before the window opens. The test then walks from the shell's
// button through the profile menu to the rights page, each found through App's current frame
// pointers.
TEST_F(BodyWindowTest, ThePresentersButtonOpensTheRightsPageWithTheUsersByName)
{
    App->FDConnectionUsers.exec(QStringLiteral("insert into users (username, fio) values ('night', 'Борисова Анна')"));
    openAt(QSize(1000, 700));
    form->shell().SpeedButtonProfile->click();
    auto* profile = qobject_cast<TFrameProfile*>(App->CurrentMenuFrame.data());
    // qobject_cast gives null when another kind of frame is current, so this checks the type as
    // well as the presence.
    ASSERT_TRUE(profile);
    profile->ProfileSpeedButtonRights->click();
    auto* page = qobject_cast<TProfileFrameRights*>(App->CurrentWorkFrame.data());
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->inited);
    QStringList shown;
    for (int r = 0; r < page->usersModel().rowCount(); ++r)
        shown << page->usersModel().fio(r);
    EXPECT_TRUE(shown.contains(QStringLiteral("Борисова Анна"))) << shown.join('|').toStdString();
    // Whoever the page puts on air, the main window shows; when all have gone, nobody.
    auto* profileButton = form->shell().SpeedButtonProfile;
    // The database assigns the id, so it is looked up by user name. Locate makes that user the
    // current row, on which the on-air click then acts.
    ASSERT_TRUE(page->usersSource().Locate(int(App->FDConnectionUsers.scalar(
        QStringLiteral("select id from users where username='night'")).toLongLong())));
    page->sBitBtnOnAirClick();
    EXPECT_TRUE(profileButton->toolTip().contains(QStringLiteral("В эфире: Борисова Анна")))
        << profileButton->toolTip().toStdString();
    page->sBitBtnAllOffClick();
    EXPECT_FALSE(profileButton->toolTip().contains(QStringLiteral("В эфире")));
    // A second click on the same button closes what the first one opened, which leaves no work
    // frame.
    profileButton->click();
    EXPECT_FALSE(App->CurrentWorkFrame);
}

TEST_F(BodyWindowTest, TheFormatsPanelFloatsAtTheRightBelowTheStripAndUnfoldsDownToTheBottom)
{
    openAt(QSize(1100, 800));
    auto* panel = form->formatsRollOutPanel;
    const QRect strip(inBody(form->splitterPanel), form->splitterPanel->size());
    EXPECT_EQ(panel->x(), form->BodyPanel->width() - panel->width() - 20);
    // QRect::bottom is the last row inside the rectangle, so the first free row is one further.
    // The same rule gives height() - 1 for the unfolded panel's bottom.
    EXPECT_EQ(panel->y(), strip.bottom() + 1);
    EXPECT_LE(panel->height(), 18) << "folded: only its header";
    panel->setCollapsed(false);
    ASSERT_TRUE(waitFor([&] { return panel->geometry().bottom() == form->BodyPanel->height() - 1; }));
    panel->setCollapsed(true);
    ASSERT_TRUE(waitFor([&] { return panel->height() <= 18; }));
}

// A symbol no installed font has shows as an empty box.
TEST_F(BodyWindowTest, EverySymbolOnTheMainWindowsButtonsHasAGlyph)
{
    openAt(QSize(1100, 800));
    int symbols = 0;
    for (QAbstractButton* b : form->findChildren<QAbstractButton*>()) {
        const QString text = b->text();
        // Captions with a letter or a digit are skipped; what remains are captions made of symbols
        // alone.
        if (text.isEmpty() || std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); }))
            continue;
        const QFontMetrics fm(b->font());
        // A symbol outside the basic plane takes two QChars, so the text is turned into whole code
        // points before the font is asked about each.
        for (const uint c : text.toUcs4())
            if (!QChar::isSpace(c)) {
                ++symbols;
                EXPECT_TRUE(fm.inFontUcs4(c)) << b->objectName().toStdString() << " U+" << std::hex << c;
            }
    }
    // If the filter let nothing through, the loop would check nothing and pass; this demands at
    // least four symbols.
    EXPECT_GT(symbols, 3);
}

// The same check runs at several widths, because the bar gets less room when the side panel opens
// or the window shrinks and has to give way without cutting captions.
TEST_F(BodyWindowTest, TheLibraryBarFitsBesideTheOpenSidePanelWithoutOverlapsOrCutCaptions)
{
    openAt(QSize(1280, 860));
    const auto expectFits = [this](const char* where) {
        SCOPED_TRACE(where);
        QList<QWidget*> parts;
        // Deeper children have positions relative to their own parents, so only direct children of
        // the bar can be compared with each other.
        for (QWidget* w : form->searchPanel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w->isVisibleTo(form->searchPanel))
                parts << w;
        // Once sorted by left edge, each part needs comparing only with the next one to find an
        // overlap.
        std::sort(parts.begin(), parts.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
        ASSERT_FALSE(parts.isEmpty());
        for (qsizetype i = 0; i < parts.size(); ++i) {
            QWidget* w = parts[i];
            EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->objectName().toStdString();
            // right() is the last column the widget covers, so the neighbour has to start strictly
            // after it.
            if (i + 1 < parts.size())
                EXPECT_LT(w->geometry().right(), parts[i + 1]->x()) << w->objectName().toStdString();
        }
        EXPECT_LE(parts.last()->geometry().right(), form->searchPanel->width());
    };
    expectFits("wide, side panel closed");
    EXPECT_EQ(form->sortByABCcheckBox->text(), QStringLiteral("По алфавиту"));
    form->shell().speedButtonTracks->click();
    slid();
    expectFits("side panel open");
    EXPECT_TRUE(form->sortByABCcheckBox->isVisibleTo(form.get()));
    // The caption may be shortened when room is scarce, so the full name must stay available to
    // screen readers and in the tooltip.
    EXPECT_EQ(form->sortByABCcheckBox->accessibleName(), QStringLiteral("По алфавиту"));
    EXPECT_EQ(form->sortByABCcheckBox->toolTip(), QStringLiteral("По алфавиту"));
    for (int width : {1200, 1020}) {
        form->resize(width, 860);
        ASSERT_TRUE(waitFor([&] { return form->width() == width; }));
        slid();
        expectFits(width == 1200 ? "1200, side panel open" : "1020, side panel open");
    }
    form->resize(1280, 860);
    form->shell().speedButtonTracks->click();
    slid();
    expectFits("wide again");
    // The full caption has to return once there is room again, not just disappear when there is
    // not.
    EXPECT_EQ(form->sortByABCcheckBox->text(), QStringLiteral("По алфавиту"));
    EXPECT_TRUE(form->sortByDateCheckBox->isVisibleTo(form.get()));
}
