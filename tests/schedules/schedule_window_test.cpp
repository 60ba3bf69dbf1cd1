/*
 * Drives the real schedule window with mouse and key events and checks what a user and the
 * database would see: rules, captions, row heights, pixels and settings. Each test loads a row
 * with fillData, acts on grid cells addressed by day and minute, and reads the rule table back.
 * Dialogs reach the tests through the OnModal hook, which stands in for the person answering. The
 * clock, settings and notice object come from the base fixture and are shared with the window.
 */
#include "ScheduleFixture.h"

#include "controls/RxGrids.h"
#include "platform/sys/IniFile.h"
#include "programming/ScheduleItemDialog.h"
#include "programming/ScheduleWelcome.h"
#include "programming/TrackScheduleWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>
#include <memory>

namespace {

// Owns the window for one test. The base fixture must be set up first and torn down last, because
// the window uses its settings and holds a pointer to its notice object.
class ScheduleWindowTest : public ScheduleTest {
protected:
    void SetUp() override
    {
        ScheduleTest::SetUp();
        // 679 and 695 are 11:19 and 11:35, the two minutes of hour 11 that the tests can click
        // without unfolding it. A filled list also keeps the offer of advert windows from
        // appearing.
        App->Ini->writeString(QStringLiteral("scheduler"), QStringLiteral("pinnedTime"), QStringLiteral("679,695"));
        // Most tests load a row without rules, which would otherwise raise the question about the
        // schedule's source.
        App->Ini->writeBool(QStringLiteral("scheduler"), QStringLiteral("noWelcomeScreen"), true);
        window = std::make_unique<TTrackScheduleWindowForm>(nullptr, &notice);
        window->show();
        // Mouse positions and grabbed pixels need a window that is really laid out. A failure here
        // ends the test before its body runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kHungMs));
    }
    void TearDown() override
    {
        window.reset();
        ScheduleTest::TearDown();
    }

    TRxDrawGrid* grid() { return window->GridSh; }
    QPoint centre(int c, int r)
    {
        // Scrolls the row into view, two rows below the top where possible; row 0 is the header,
        // hence the minimum of 1. Points taken before this call may no longer match their cells. A
        // folded row has no height and fails the check below.
        grid()->SetTopRow(std::max(1, r - 2));
        const QRect rect = grid()->CellRect(c, r);
        EXPECT_FALSE(rect.isEmpty()) << c << "," << r;
        return rect.center();
    }
    void send(QEvent::Type type, Qt::MouseButton b, Qt::MouseButtons held, QPoint at, Qt::KeyboardModifiers mods)
    {
        // The event is delivered directly and handled before the call returns, so results can be
        // checked at once without running the event loop. Here "at" is the point, which hides the
        // time helper of the same name.
        QMouseEvent e(type, at, grid()->mapToGlobal(at), b, held, mods);
        QApplication::sendEvent(grid(), &e);
    }
    // A press on one cell, moves over the way and a release on another, as a hand does it.
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier, Qt::MouseButton b = Qt::LeftButton)
    {
        const QPoint a = centre(from.x(), from.y());
        // The press has to go out before the target's centre is computed, because that computation
        // may scroll the grid and leave the first point over another row.
        send(QEvent::MouseButtonPress, b, b, a, mods);
        const QPoint z = centre(to.x(), to.y());
        // Move events carry no button of their own, just the held one; the release names its
        // button and holds none. This is how Qt reports a real drag.
        send(QEvent::MouseMove, Qt::NoButton, b, (a + z) / 2, mods);
        send(QEvent::MouseMove, Qt::NoButton, b, z, mods);
        send(QEvent::MouseButtonRelease, b, Qt::NoButton, z, mods);
    }
    // A click is a drag that ends where it began, so it too sends moves between press and release.
    void click(int c, int r, Qt::MouseButton b = Qt::LeftButton) { drag(QPoint(c, r), QPoint(c, r), Qt::NoModifier, b); }
    // Counts rules that begin at this minute; repeats of other rules are not seen. The times are
    // compared exactly, so a start stored even slightly off the minute would not count.
    int activeAt(int h, int m, int day)
    {
        int n = 0;
        for (const StoredRule& r : rules())
            n += r.active == 1 && r.start == zsched::startOfKey(key(h, m, day));
        return n;
    }

    std::unique_ptr<TTrackScheduleWindowForm> window;
};

TEST_F(ScheduleWindowTest, AClickOnAnEmptyCellOfATrackWithoutScheduleCreatesAndLinksOne)
{
    const int track = addTrack(QStringLiteral("tracks"), QStringLiteral("Ролик"), {}, 0, 3);
    window->fillData(track, QStringLiteral("tracks"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Ролик"));
    click(colOf(11), rowOf(11, 19));
    ASSERT_GT(rowSchedule(QStringLiteral("tracks"), track), 0);
    // The window must adopt the new schedule's id; otherwise the next click would work on a
    // different schedule from the one linked to the track.
    EXPECT_EQ(window->logic.scheduleID, rowSchedule(QStringLiteral("tracks"), track));
    EXPECT_EQ(activeAt(11, 19, 11), 1);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Ролик, сохранено"));
    EXPECT_EQ(notice.calls, QStringList{QStringLiteral("refresh:tracks")});
    EXPECT_EQ(window->ListBox1propSh->count(), 1);
    EXPECT_EQ(window->ListBox1Caption->text(), QStringLiteral("Выходов 1"));
    // A second click on the same cell switches it off, the rule stays.
    click(colOf(11), rowOf(11, 19));
    // Zero active rules with one stored rule shows that switching off clears the active flag and
    // does not delete the row.
    EXPECT_EQ(activeAt(11, 19, 11), 0);
    EXPECT_EQ(rules().size(), 1);
    EXPECT_EQ(window->ListBox1Caption->text(), QStringLiteral("Здесь будут выходы"));
}

TEST_F(ScheduleWindowTest, TheCurrentCellShowsItsStateUnderItsFrame)
{
    const int track = addTrack(QStringLiteral("tracks"), QStringLiteral("Ролик"), {}, 0, 3);
    window->fillData(track, QStringLiteral("tracks"));
    const int c = colOf(11), r = rowOf(11, 19);
    // The steps build on each other: the second click finds the rule made by the first, so their
    // order matters.
    const struct {
        const char* after;
        int active;
    } steps[] = {{"first click", 1}, {"second click", 0}};
    for (const auto& s : steps) {
        click(c, r);
        ASSERT_EQ(activeAt(11, 19, 11), s.active) << s.after;
        // Taken after the click, because clicking may have scrolled the grid.
        const QRect cell = grid()->CellRect(c, r);
        ASSERT_TRUE(grid()->Selection().contains(c, r)) << s.after;
        const QImage img = grid()->grab().toImage();
        // The middle of the clicked cell: green when it airs, the empty cell's grey when not.
        const QColor seen = img.pixelColor(cell.center());
        // The clicked cell is also the selected one, so a selection painted over it would hide the
        // state colour and fail here.
        EXPECT_EQ(seen, s.active ? QColor(60, 179, 113) : QColor(241, 241, 241)) << s.after << " " << seen.name().toStdString();
    }
}

TEST_F(ScheduleWindowTest, ADragMovesARuleAndAnAltDragCopiesIt)
{
    const int schedule = addSchedule(QStringLiteral("s"));
    const int track = addTrack(QStringLiteral("tracks"), QStringLiteral("Ролик"), {}, schedule, 3);
    addRule(schedule, at(11, 19, 11));
    window->fillData(track, QStringLiteral("tracks"));

    // With Alt the source stays, so the rule is active on both the 11th and the 12th.
    drag(QPoint(colOf(11), rowOf(11, 19)), QPoint(colOf(12), rowOf(11, 19)), Qt::AltModifier);
    EXPECT_EQ(activeAt(11, 19, 11), 1);
    EXPECT_EQ(activeAt(11, 19, 12), 1);

    // Without Alt the rule changes day and minute in one go. The total of 2 below shows that no
    // switched-off rule is left at the old place.
    drag(QPoint(colOf(12), rowOf(11, 19)), QPoint(colOf(13), rowOf(11, 35)));
    EXPECT_EQ(activeAt(11, 19, 12), 0);
    EXPECT_EQ(activeAt(11, 35, 13), 1);
    EXPECT_EQ(rules().size(), 2);

    // Onto an active rule: refused with the message, nothing written.
    drag(QPoint(colOf(11), rowOf(11, 19)), QPoint(colOf(13), rowOf(11, 35)));
    EXPECT_EQ(window->lastRefusal, QStringLiteral("Ошибка. На 13.03.2026 11:35:00 уже назначен другой выход"));
    EXPECT_EQ(activeAt(11, 19, 11), 1);
    // A drag that starts on a rule is a move even when it is refused, so it must not end in the
    // cell menu as a drag over empty cells does.
    EXPECT_FALSE(window->PopupMenu1->isVisible());
}

TEST_F(ScheduleWindowTest, ADragOverEmptyCellsOpensTheCellMenuAndItsItemsActOnTheSelection)
{
    const int track = addTrack(QStringLiteral("tracks"), QStringLiteral("Ролик"), {}, 0, 3);
    window->fillData(track, QStringLiteral("tracks"));
    drag(QPoint(colOf(11), rowOf(11, 19)), QPoint(colOf(13), rowOf(11, 35)), Qt::ControlModifier);
    EXPECT_TRUE(window->PopupMenu1->isVisible());
    // The fixed clock makes an exact comparison possible. This stamp is what later delays closing
    // the window.
    EXPECT_EQ(window->popupmenuOpened, zsys::Clock::nowDays());
    EXPECT_TRUE(rules().isEmpty());
    window->PopupMenu1->actions()[1]->trigger();  // "Поставить"
    // Three days by the two shown minutes make 6 rules. The folded minutes between 11:19 and 11:35
    // lie inside the selection too but get none.
    for (int day : {11, 12, 13}) {
        EXPECT_EQ(activeAt(11, 19, day), 1) << day;
        EXPECT_EQ(activeAt(11, 35, day), 1) << day;
    }
    EXPECT_EQ(rules().size(), 6);

    // A right click outside the selection drops it: the menu then acts on that cell alone.
    window->PopupMenu1->hide();
    click(colOf(15), rowOf(11, 19), Qt::RightButton);
    EXPECT_TRUE(window->PopupMenu1->isVisible());
    window->PopupMenu1->actions()[1]->trigger();
    EXPECT_EQ(activeAt(11, 19, 15), 1);
    // One more rule, not seven: the earlier selection of six cells no longer takes part.
    EXPECT_EQ(rules().size(), 7);
}

TEST_F(ScheduleWindowTest, CloseAllLeavesTheWindowOpenForAMinuteAfterTheCellMenuOpened)
{
    window->fillData(addTrack(QStringLiteral("tracks"), QStringLiteral("Ролик")), QStringLiteral("tracks"));
    const QDateTime t0 = zsys::fromDays(zsys::Clock::nowDays());
    click(colOf(11), rowOf(11, 19), Qt::RightButton);
    // The menu is hidden so that the elapsed time alone, and not an open menu, keeps the window on
    // screen.
    window->PopupMenu1->hide();
    // Ten seconds after the menu opened the request is ignored; at 61 seconds the minute is over
    // and the window hides.
    zsys::Clock::setFixed(t0.addSecs(10));
    emit App->escMessage();
    EXPECT_TRUE(window->isVisible());
    zsys::Clock::setFixed(t0.addSecs(61));
    emit App->escMessage();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(logText().contains("TTrackScheduleWindowForm ZRV_ESC_MSG"));
    // Only hidden: it opens again for the next row.
    window->show();
    window->fillData(addTrack(QStringLiteral("tracks"), QStringLiteral("Другой")), QStringLiteral("tracks"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Другой"));
}

TEST_F(ScheduleWindowTest, PinStripClicksWriteThePinnedMinutesAndTimeClicksUnfoldTheHour)
{
    window->fillData(addTrack(QStringLiteral("tracks"), QStringLiteral("Ролик")), QStringLiteral("tracks"));
    const int r = rowOf(11, 19);
    // The comma operator calls centre for its scrolling and drops the point; the rectangle is read
    // afterwards, when the row is in view.
    const QRect rect = (centre(0, r), grid()->CellRect(0, r));
    // The pin strip lies at the right edge of the time column. click() would hit the middle of the
    // cell, which belongs to the time part, so press and release are sent by hand.
    const QPoint pin(rect.right() - 8, rect.center().y());
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, pin, Qt::NoModifier);
    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, pin, Qt::NoModifier);
    // 11:19 was pinned, so the click removes 679 and leaves 695.
    EXPECT_EQ(App->Ini->readString(QStringLiteral("scheduler"), QStringLiteral("pinnedTime")), QStringLiteral("695"));

    // 08:00 with 09:00 next: 08:20 and 08:40 unfold after the animation.
    click(0, rowOf(8, 0));
    // The grid is disabled while rows are being resized, so heights are final once it is enabled
    // again.
    QTRY_VERIFY_WITH_TIMEOUT(grid()->isEnabled(), kHungMs);
    EXPECT_EQ(grid()->RowHeights(rowOf(8, 20)), 20);
    EXPECT_EQ(grid()->RowHeights(rowOf(8, 40)), 20);
    // The gap of 60 minutes opens in steps of 20, so 08:10 stays folded until a further click.
    EXPECT_EQ(grid()->RowHeights(rowOf(8, 10)), 0);
}

TEST_F(ScheduleWindowTest, TheGridWorksFromTheKeyboard)
{
    const int track = addTrack(QStringLiteral("tracks"), QStringLiteral("Ролик"), {}, 0, 3);
    window->fillData(track, QStringLiteral("tracks"));
    grid()->setFocus();
    grid()->SetCol(colOf(11));
    // Starts on the hour row 11:00; the pinned 11:19 and 11:35 are the next rows with any height.
    grid()->SetRow(rowOf(11, 0));
    // The arrows pass over the folded minutes to the next shown one.
    QTest::keyClick(grid(), Qt::Key_Down);
    EXPECT_EQ(grid()->Row(), rowOf(11, 19));
    QTest::keyClick(grid(), Qt::Key_Down);
    EXPECT_EQ(grid()->Row(), rowOf(11, 35));
    QTest::keyClick(grid(), Qt::Key_Up);
    EXPECT_EQ(grid()->Row(), rowOf(11, 19));
    // Space flips the cell as a click does, Enter flips it back.
    QTest::keyClick(grid(), Qt::Key_Space);
    EXPECT_EQ(activeAt(11, 19, 11), 1);
    QTest::keyClick(grid(), Qt::Key_Return);
    EXPECT_EQ(activeAt(11, 19, 11), 0);
    // The menu key opens the cell menu for the current cell.
    QTest::keyClick(grid(), Qt::Key_Menu);
    ASSERT_TRUE(window->PopupMenu1->isVisible());
    window->PopupMenu1->actions()[1]->trigger();  // "Поставить"
    window->PopupMenu1->hide();
    EXPECT_EQ(activeAt(11, 19, 11), 1);
    // The menu item switched the existing rule back on; a second rule at the same minute would
    // make this 2.
    EXPECT_EQ(rules().size(), 1);
    // Ctrl+P unpins the minute, Ctrl+Enter on 08:00 unfolds that hour as a click on its time.
    QTest::keyClick(grid(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(App->Ini->readString(QStringLiteral("scheduler"), QStringLiteral("pinnedTime")), QStringLiteral("695"));
    // Ctrl+Enter acts on the current row, so the cursor goes to 08:00 first. The column stays on
    // the 11th, where a plain Enter would flip a cell.
    grid()->SetRow(rowOf(8, 0));
    QTest::keyClick(grid(), Qt::Key_Return, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(grid()->isEnabled(), kHungMs);
    EXPECT_EQ(grid()->RowHeights(rowOf(8, 20)), 20);
    EXPECT_EQ(rules().size(), 1) << "Ctrl+Enter flips nothing";
}

TEST_F(ScheduleWindowTest, TheRuleDialogOpensForACellAndWritesThroughItsChecks)
{
    const int track = addTrack(QStringLiteral("tracks"), QStringLiteral("Ролик"), {}, 0, 3);
    window->fillData(track, QStringLiteral("tracks"));
    QStringList messages;
    // The hook runs inside openScheduleItemDialogForm and uses the locals by reference, so the
    // messages are complete when that call returns.
    window->OnModal = [&](QDialog* d) {
        auto* dlg = qobject_cast<TScheduleItemDialogForm*>(d);
        ASSERT_NE(dlg, nullptr);
        dlg->show();
        // The dialog opens with the cell's own time and no interval unit chosen, which is why
        // three repeats alone are refused below.
        EXPECT_EQ(dlg->AdvDateTimePicker1->dateTime(), QDateTime(QDate(2026, 3, 12), QTime(11, 19)));
        EXPECT_EQ(dlg->sComboBox1->currentIndex(), -1);
        dlg->sSpinEdit2->setValue(3);
        dlg->ReadyClick();  // repeats without an interval
        messages << dlg->lastMessage;
        // A refusal keeps the dialog open so the input can be corrected and confirmed again.
        EXPECT_TRUE(dlg->isVisible());
        dlg->sSpinEdit1->setValue(2);
        dlg->sComboBox1->setCurrentIndex(TScheduleItemDialogLogic::kHours);
        dlg->ReadyClick();
        messages << dlg->lastMessage;
    };
    window->openScheduleItemDialogForm(at(11, 19, 12));
    // The empty second message means the corrected input was accepted. Two hours are stored as 120
    // minutes.
    EXPECT_EQ(messages, (QStringList{QStringLiteral("Ошибка. Не указан интервал повторов"), QString()}));
    ASSERT_EQ(rules().size(), 1);
    EXPECT_EQ(rules()[0].repeatCount, 3);
    EXPECT_EQ(rules()[0].repeatMinutes, 120);
    EXPECT_GT(rowSchedule(QStringLiteral("tracks"), track), 0);
    EXPECT_EQ(window->ListBox1propSh->count(), 1);
}

TEST_F(ScheduleWindowTest, FirstUseWithoutPinnedMinutesOffersTheAdvertWindowsASecondAfterTheLoad)
{
    // Overrides the list from SetUp, so loading falls back to the built-in pins, the condition for
    // the offer. The noWelcomeScreen flag set there does not hold this offer back.
    App->Ini->writeString(QStringLiteral("scheduler"), QStringLiteral("pinnedTime"), QString());
    int offered = 0;
    window->OnModal = [&](QDialog* d) {
        auto* w = qobject_cast<TScheduleWelcomeForm*>(d);
        ASSERT_NE(w, nullptr);
        ++offered;
        // The save button appears after a time has been changed, so the test has to edit a picker
        // before it can click.
        EXPECT_FALSE(w->SaveBtn->isVisibleTo(w));
        w->TimePicker4->setTime(QTime(8, 0));
        EXPECT_TRUE(w->SaveBtn->isVisibleTo(w));
        w->SaveBtn->click();
    };
    window->fillData(addTrack(QStringLiteral("tracks"), QStringLiteral("Ролик")), QStringLiteral("tracks"));
    EXPECT_TRUE(window->rows.builtInPins);
    // The offer comes from a timer and not from fillData itself, so nothing has been shown yet;
    // the wait below runs the event loop until it fires.
    EXPECT_EQ(offered, 0);
    QTRY_COMPARE_WITH_TIMEOUT(offered, 1, kHungMs);
    // Moving the last hour to 8 leaves hours 7 and 8 with the default minutes 19 and 35: 439, 455,
    // 499 and 515, the last being 08:35.
    EXPECT_EQ(App->Ini->readString(QStringLiteral("scheduler"), QStringLiteral("pinnedTime")),
              QStringLiteral("439,455,499,515"));
    EXPECT_FALSE(window->rows.builtInPins);
    EXPECT_TRUE(window->rows.clockStates[rowOf(8, 35)].pinned);
    // Once per window life.
    App->Ini->writeString(QStringLiteral("scheduler"), QStringLiteral("pinnedTime"), QString());
    window->fillData(window->logic.ID, QStringLiteral("tracks"));
    // Longer than the one-second delay, so a second offer would have had time to appear.
    QTest::qWait(1200);
    EXPECT_EQ(offered, 1);
}

TEST_F(ScheduleWindowTest, AScheduleWithoutRulesAsksForItsSourceUntilToldNotTo)
{
    // Turns the question back on, since SetUp switches it off for the other tests.
    App->Ini->writeBool(QStringLiteral("scheduler"), QStringLiteral("noWelcomeScreen"), false);
    int asked = 0;
    window->OnModal = [&](QDialog* d) {
        auto* box = qobject_cast<QMessageBox*>(d);
        ASSERT_NE(box, nullptr);
        ++asked;
        EXPECT_EQ(box->text(), QStringLiteral("Каким будет источник вашего нового расписания?"));
        // The box is ticked before a button is pressed, because the press ends the question and
        // its state is then stored as noWelcomeScreen.
        box->checkBox()->setChecked(true);
        for (QAbstractButton* b : box->buttons())
            if (b->text() == QStringLiteral("Вручную"))
                b->click();
    };
    window->fillData(addTrack(QStringLiteral("tracks"), QStringLiteral("Ролик")), QStringLiteral("tracks"));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(App->Ini->readBool(QStringLiteral("scheduler"), QStringLiteral("noWelcomeScreen")));
    window->fillData(window->logic.ID, QStringLiteral("tracks"));
    // The schedule still has no rules, so it is the stored flag that prevents a second question.
    EXPECT_EQ(asked, 1);

    // Without a hook on a display nobody sees, the question is logged and skipped.
    window->OnModal = nullptr;
    // The tick above set the flag to true; without this reset the question would be skipped for
    // that reason and the log line would not appear.
    App->Ini->writeBool(QStringLiteral("scheduler"), QStringLiteral("noWelcomeScreen"), false);
    window->fillData(window->logic.ID, QStringLiteral("tracks"));
    EXPECT_TRUE(logText().contains("некому ответить"));
}

}  // namespace
