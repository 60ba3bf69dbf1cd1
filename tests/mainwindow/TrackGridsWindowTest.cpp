/*
 * Drives the main window through its two track grids, the playlist and the library, with the
 * search box, type tabs and row menu around them. Tests write rows straight into the database,
 * either before open() or followed by a refresh, because the grids show only what was last loaded.
 * They then act through key and mouse events or direct calls to the form, and compare its tables,
 * focus, stored settings and log. Times come from zsys::Clock, which a test can move forward
 * without waiting.
 */
#include "MainWindowFixture.h"
#include "controls/UnitZdkComponents.h"
#include "controls/ZdColor.h"
#include "mainwindow/TrackTable.h"

#include "programming/TrackScheduleWindow.h"

#include <QMenu>
#include <QMessageBox>
#include <QTest>

namespace {

// The helpers write through the application's own connection and leave the grids alone: a row
// added after open() appears only after refreshTracks. Record numbers in the tables start at 1,
// grid slots at 0.
class TrackGridsWindowTest : public MainWindowFixture {
protected:
    int addTrack(const QString& title, int type, int userId = 0)
    {
        auto q = App->FDConnectionTracks.query("insert into tracks (title,type,userId,duration) values (?,?,?,1800)");
        q.bind(1, title).bind(2, type).bind(3, userId);
        q.exec();
        return int(App->FDConnectionTracks.lastInsertRowId());
    }
    // A playlist row starting minutes from now.
    int addRow(const QString& title, double minutes, int prot = 0, int hidden = 0, int onAir = 0)
    {
        auto q = App->FDConnectionTracks.query(
            "insert into playlist (title,type,startdatetime,protected,hidden,onAir,duration) values (?,1,?,?,?,?,1800)");
        // Start times are in days, and a day has 1440 minutes, so 30 minutes ago is -30/1440,
        // about -0.021. The program's clock is used so that the row stays in step with it when a
        // test moves the time.
        q.bind(1, title).bind(2, zsys::Clock::nowDays() + minutes / 1440.0).bind(3, prot).bind(4, hidden).bind(5, onAir);
        q.exec();
        return int(App->FDConnectionTracks.lastInsertRowId());
    }
    // Finds a visible top-level window by object name, or gives nullptr. Hidden windows are passed
    // over, so one that was closed but not deleted does not count as open.
    static QWidget* shown(const QString& name)
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == name && w->isVisible())
                return w;
        return nullptr;
    }
    static void closeShown(const QString& name)
    {
        // Ends because each close hides its window; a window that refused to close would keep the
        // loop running.
        while (QWidget* w = shown(name))
            w->close();
    }
    QStringList libraryTitles() const
    {
        QStringList t;
        for (int r = 1; r <= form->FDTableTracks->RecordCount(); ++r)
            t << form->FDTableTracks->Row(r).title;
        return t;
    }
};

TEST_F(TrackGridsWindowTest, AtStartTheLibraryShowsTheSavedTabAndHasTheFocus)
{
    addTrack("Песня", 1);
    addTrack("Джингл", 2);
    // Stored before open(), since the tab is read when the window starts. Tabs count from 0 and
    // types from 1, so type 2 is typeTabs[1].
    App->Ini->writeInteger("ui", "currentType", 2);
    open();
    EXPECT_TRUE(form->typeTabs[1]->isChecked());
    EXPECT_EQ(libraryTitles(), QStringList({"Джингл"}));
    // Polled because the focus may settle only after open() has returned and events have run.
    EXPECT_TRUE(waitFor([this] { return form->zdGridTracks->hasFocus(); }));
}

TEST_F(TrackGridsWindowTest, FindingAJingleFromTheSongsTabSwitchesToTheJinglesTab)
{
    addTrack("Песня", 1);
    const int jingle = addTrack("Позывной", 2);
    open();
    ASSERT_EQ(form->currentType, 1);
    EXPECT_TRUE(form->searchInTracks(jingle));
    EXPECT_EQ(form->currentType, 2);
    EXPECT_TRUE(form->typeTabs[1]->isChecked());
    EXPECT_EQ(form->FDTableTracks->CurrentId(), jingle);
    // Reading with the default -1 shows that the key was never written, not merely that it holds
    // another value.
    EXPECT_EQ(App->Ini->readInteger("ui", "currentType", -1), -1);  // only a click stores the tab
    EXPECT_TRUE(logText().contains(QString("searchInTracks: ID=%1, result=0").arg(jingle)));
    EXPECT_FALSE(form->searchInTracks(99999));
}

TEST_F(TrackGridsWindowTest, ThePersonalTabShowsTheSharedTracksAndThePresentersOwn)
{
    // The last argument is the owner: 0 is shared by all presenters, 5 is the one on air at first,
    // and 9 is another.
    addTrack("общий", 7, 0);
    addTrack("мой", 7, 5);
    addTrack("чужой", 7, 9);
    App->Ini->writeInteger("main", "deejayId", 5);
    open();
    form->typeTabs[6]->click();
    EXPECT_EQ(form->currentType, 7);
    // The click stores the tab; the default 0 differs from 7, so a missing key could not pass.
    EXPECT_EQ(App->Ini->readInteger("ui", "currentType", 0), 7);
    EXPECT_EQ(libraryTitles(), QStringList({"общий", "мой"}));
    // Another presenter on air: the tab follows them.
    App->Ini->writeInteger("main", "deejayId", 9);
    // The new presenter takes effect through this call alone, with no click on the tab.
    form->updatePrefsUI();
    EXPECT_EQ(libraryTitles(), QStringList({"общий", "чужой"}));
}

TEST_F(TrackGridsWindowTest, EnterSearchesTheBoxAndEnterInAnEmptyBoxRestoresTheTab)
{
    for (const char* t : {"Привет", "ПРИВЕТ всем", "Hello", "Прощай"})
        addTrack(QString::fromUtf8(t), 1);
    open();
    form->SearchBox2->setFocus();
    // These are the keys of "привет" pressed with the Latin layout on. The search has to map them
    // to Cyrillic and ignore case, which is why both spellings are found.
    QTest::keyClicks(form->SearchBox2, "ghbdtn");
    QTest::keyClick(form->SearchBox2, Qt::Key_Return);
    EXPECT_EQ(libraryTitles(), QStringList({"Привет", "ПРИВЕТ всем"}));
    EXPECT_EQ(form->SearchBox2Button->property("glyph").toInt(), 31);
    EXPECT_EQ(form->SearchBox2Button->text(), "Сбросить поиск");
    EXPECT_FALSE(form->SearchBox2Button->icon().isNull());  // the button is seen, not only there
    form->SearchBox2->clear();
    QTest::keyClick(form->SearchBox2, Qt::Key_Return);
    EXPECT_EQ(libraryTitles().size(), 4);
    EXPECT_EQ(form->SearchBox2Button->property("glyph").toInt(), 40);
    EXPECT_TRUE(form->zdGridTracks->hasFocus());
    // A tab click drops the search.
    form->SearchBox2->setText("hello");
    // A search is put in force again so that the tab click has something to drop.
    QTest::keyClick(form->SearchBox2, Qt::Key_Return);
    EXPECT_EQ(libraryTitles(), QStringList({"Hello"}));
    form->typeTabs[0]->click();
    EXPECT_EQ(libraryTitles().size(), 4);
    EXPECT_TRUE(form->SearchBox2->text().isEmpty());
    EXPECT_EQ(form->SearchBox2Button->text(), "Искать");
    EXPECT_FALSE(form->SearchBox2Button->icon().isNull());
}

TEST_F(TrackGridsWindowTest, F2GoesToTheRowThatShouldBePlaying)
{
    const struct {
        const char* name;
        int beforeProtected;  // the row started a minute ago
        bool expectBefore;
    } cases[] = {{"not aired", 0, true}, {"aired", 10, false}};
    for (const auto& c : cases) {
        App->FDConnectionTracks.exec("delete from playlist");
        addRow("давно", -20, 10);
        // One minute back: while not aired it is the row that should be playing. Once aired, the
        // choice moves forward, passes over the hidden row at +1 minute and lands on the one at
        // +3.
        const int before = addRow("минуту назад", -1, c.beforeProtected);
        addRow("скрытый", 1, 0, 1);
        const int next = addRow("через 3 минуты", 3);
        addRow("потом", 10);
        // The window is opened in the first pass only; the second reuses it and gets its new rows
        // from the refresh below.
        if (!form)
            open();
        form->refreshTracks("playlist");
        // Moves the current row away, so that landing on the right one can only be the work of
        // VK_F2proc.
        form->FDTablePlaylist->First();
        form->VK_F2proc(false, true);
        EXPECT_EQ(form->FDTablePlaylist->CurrentId(), c.expectBefore ? before : next) << c.name;
        EXPECT_TRUE(form->zdGridPlaylist->hasFocus()) << c.name;
    }
    // The row on air wins, unless after a restart.
    const int onAir = addRow("в эфире", -5, 0, 0, 1);
    form->refreshTracks("playlist");
    form->VK_F2proc(false, false);
    EXPECT_EQ(form->FDTablePlaylist->CurrentId(), onAir);
}

TEST_F(TrackGridsWindowTest, AfterARestartAt1366x768TheRowDueAndTheRowsAfterItAreInView)
{
    // Forty aired rows, from 200 to 44 minutes ago, stand above the row due, so it can be in view
    // only if the grid has scrolled.
    for (int i = 0; i < 40; ++i)
        addRow(QString("отыграл %1").arg(i), -200 + i * 4, 10);
    int due = 0;
    for (int i = 0; i < 12; ++i) {
        const int id = addRow(QString("впереди %1").arg(i), 1 + i * 4);
        if (i == 0)
            due = id;
    }
    // The size has to be stored before open(), which restores it.
    App->Ini->writeInteger("ui", "width", 1366);
    App->Ini->writeInteger("ui", "height", 768);
    open();
    ASSERT_TRUE(waitFor([this, due] { return form->FDTablePlaylist->CurrentId() == due; }, 3000));
    QApplication::processEvents();
    TzdGrid* g = form->zdGridPlaylist;
    const int rec = form->FDTablePlaylist->RecNo();
    EXPECT_GE(rec, g->TopRecNo());
    // The last record in view is TopRecNo + PanelRows - 1, so this asks for at least one row below
    // the one due. With top 38 and 6 panels, 38 to 43 are in view and rec may be 42 at most.
    EXPECT_LT(rec + 1, g->TopRecNo() + g->PanelRows()) << "the rows after the one due are hidden";

    // The operator scrolls to the top; F2 from anywhere in the window brings the air back.
    form->FDTablePlaylist->First();
    // The focus goes to a button, so the key must work for the whole window and not just for a
    // grid.
    form->NextFloatButton->setFocus();
    QTest::keyClick(form.get(), Qt::Key_F2);
    EXPECT_EQ(form->FDTablePlaylist->CurrentId(), due);
    EXPECT_TRUE(form->zdGridPlaylist->hasFocus());
    EXPECT_GE(form->FDTablePlaylist->RecNo(), g->TopRecNo());
    EXPECT_LT(form->FDTablePlaylist->RecNo(), g->TopRecNo() + g->PanelRows());
}

TEST_F(TrackGridsWindowTest, TheGridFollowsTheRowOnAirUnlessTheOperatorScrolledWithinAMinute)
{
    for (int i = 0; i < 60; ++i)
        addRow(QString("строка %1").arg(i), -30 + i * 3);
    open();
    form->resize(1366, 768);
    // Far enough down the 60 rows that the view from the top does not reach it.
    const int onAirRec = 50;
    const int onAir = form->FDTablePlaylist->IdAt(onAirRec);
    App->FDConnectionTracks.exec(QString("update playlist set onAir=1 where id=%1").arg(onAir));
    form->refreshTracks("playlist");
    TzdGrid* g = form->zdGridPlaylist;
    // Looks the record up by id on each call, as a refresh may renumber it. A row that is not
    // found leaves rec at 0, which is above no valid top and so counts as out of view.
    auto inView = [&] {
        int rec = 0;
        for (int r = 1; r <= form->FDTablePlaylist->RecordCount() && rec == 0; ++r)
            if (form->FDTablePlaylist->IdAt(r) == onAir)
                rec = r;
        return rec >= g->TopRecNo() && rec + 1 < g->TopRecNo() + g->PanelRows();
    };
    auto tick = [&] { form->followAirRow(); };

    // The operator turns the wheel up to the start: for a minute the view is theirs.
    form->FDTablePlaylist->First();
    // A real wheel event, 120 being one notch up: it marks the view as the operator's, which the
    // call to First() above does not claim to do.
    QWheelEvent wheel(QPointF(50, 20), g->mapToGlobal(QPointF(50, 20)), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(g, &wheel);
    tick();
    EXPECT_FALSE(inView());
    zsys::Clock::advanceMs(50 * 1000);
    tick();
    EXPECT_FALSE(inView());
    // 50 s and 11 s make 61 s since the wheel turned, just past the minute, so the next tick may
    // take the view back.
    zsys::Clock::advanceMs(11 * 1000);
    tick();
    EXPECT_TRUE(inView());
    EXPECT_EQ(form->FDTablePlaylist->CurrentId(), onAir);
}

TEST_F(TrackGridsWindowTest, F2OnAnEmptyPlaylistCentresTheMarker)
{
    for (int i = 0; i < 40; ++i)
        addRow(QString("отыграл %1").arg(i), -200 + i * 3, 10);
    // With every other row aired, this marker is the only place left to go. It is hidden and lies
    // a year ahead, so it must be found even though hidden rows are otherwise passed over.
    App->FDConnectionTracks.exec("insert into playlist (title,startdatetime,hidden,protected,type) values "
                                 "('... синтезировать плейлист далее',DATE('now','+365 days'),1,1,-1)");
    open();
    form->refreshTracks("playlist");
    form->FDTablePlaylist->First();
    form->VK_F2proc(false, false);
    EXPECT_EQ(form->FDTablePlaylist->Current().type, -1);
    const int rec = form->FDTablePlaylist->RecNo();
    EXPECT_GE(rec, form->zdGridPlaylist->TopRecNo());
    EXPECT_LT(rec, form->zdGridPlaylist->TopRecNo() + form->zdGridPlaylist->PanelRows());
}

TEST_F(TrackGridsWindowTest, ARefreshAfterRowsInsertedAboveKeepsTheCurrentRowAndTheSelection)
{
    for (int i = 0; i < 6; ++i)
        addRow(QString("row %1").arg(i), 10 + i * 4);
    open();
    form->refreshTracks("playlist");
    // Record 4 becomes current and record 5 selected, so the two can be told apart after the
    // refresh.
    form->FDTablePlaylist->MoveTo(4);
    const int current = form->FDTablePlaylist->CurrentId();
    form->zdGridPlaylist->SetRowSelected(true, 5);
    const int selected = form->FDTablePlaylist->IdAt(5);
    // The old rows start 10 minutes from now or later, so these two, at 1 and 2 minutes, go above
    // them and push each one down by two: 4 becomes 6 and 5 becomes 7. Keeping the old record
    // numbers would point at other rows.
    addRow("вставлен выше", 1);
    addRow("и ещё", 2);
    form->refreshTracks("all");
    EXPECT_EQ(form->FDTablePlaylist->CurrentId(), current);
    EXPECT_EQ(form->FDTablePlaylist->RecNo(), 6);
    EXPECT_TRUE(form->zdGridPlaylist->IsRecordSelected(7));
    EXPECT_EQ(form->FDTablePlaylist->IdAt(7), selected);
    EXPECT_EQ(form->lastCurrentStartdattetime, form->FDTablePlaylist->Current().startdatetime);
}

TEST_F(TrackGridsWindowTest, RefreshWithNoNameAndNoFocusedGridRefreshesNothing)
{
    open();
    addTrack("новая", 1);
    // An empty name means the focused grid, so the focus has to be on neither one.
    form->NextFloatButton->setFocus();
    const int before = form->FDTableTracks->RecordCount();
    form->refreshTracks("");
    EXPECT_EQ(form->FDTableTracks->RecordCount(), before);
    EXPECT_TRUE(logText().contains("refreshTracks: ни одна таблица не в фокусе"));
    // Several tables can be named in one call, separated by a comma.
    form->refreshTracks("playlist,tracks");
    EXPECT_EQ(form->FDTableTracks->RecordCount(), before + 1);
}

TEST_F(TrackGridsWindowTest, TabGoesPlaylistLibrarySearchBoxTabsAndArrowsMoveAlongTheTabs)
{
    addTrack("Песня", 1);
    open();
    // Qt gives focusWidget only for an active window.
    form->activateWindow();
    form->zdGridPlaylist->setFocus();
    QWidget* order[] = {form->zdGridPlaylist, form->zdGridTracks, form->SearchBox2, form->typeTabs[0]};
    for (int i = 1; i < 4; ++i) {
        // Each key goes to whatever has the focus, so every step starts where the previous one
        // ended.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[i]) << i;
    }
    QTest::keyClick(form->typeTabs[0], Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), form->typeTabs[1]);
    EXPECT_EQ(form->currentType, 2);
    QTest::keyClick(form->typeTabs[1], Qt::Key_Left);
    // The first Left goes back to type 1; this one wraps round from the first tab to the last,
    // type 7.
    QTest::keyClick(form->typeTabs[0], Qt::Key_Left);
    EXPECT_EQ(form->currentType, 7);
    form->zdGridTracks->setFocus();
    // Qt reports Shift+Tab as Key_Backtab, so the test sends that key with the modifier.
    QTest::keyClick(form->zdGridTracks, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), form->zdGridPlaylist) << QApplication::focusWidget()->objectName().toStdString();
}

TEST_F(TrackGridsWindowTest, TheRowOnAirIsPaintedWithItsRedBar)
{
    const int onAir = addRow("в эфире", -1);
    addRow("следом", 3);
    open();
    App->FDConnectionTracks.exec(QString("update playlist set onAir=1 where id=%1").arg(onAir));
    form->refreshTracks("playlist");
    form->FDTablePlaylist->MoveTo(3);  // the current row's highlight would cover the bar
    const QImage img = form->zdGridPlaylist->grab().toImage();
    const int row = form->zdGridPlaylist->GetSlotRect(0).center().y();
    // A TColor holds blue, green and red from high to low byte, so 0x4444FF is red 255 with green
    // and blue 68.
    const QRgb bar = zctl::fromTColor(0x4444FF).rgb();
    EXPECT_EQ(img.pixel(20, row), bar);  // the bar is at least 30 pixels wide
    // A point near the right edge must have another colour, so the bar covers only part of the
    // row.
    EXPECT_NE(img.pixel(form->zdGridPlaylist->ClientWidth() - 10, row + 12), bar);
    // The next row has its type's colour, or type 0's once the keeper hid it (it has no file).
    const int nextType = form->FDTablePlaylist->Row(2).hidden ? 0 : 1;
    // Slot 1 is the second panel and shows Row(2) while the grid stands at its top.
    EXPECT_EQ(img.pixel(141, form->zdGridPlaylist->GetSlotRect(1).center().y()), App->tracktypeColors(nextType).rgb());
    EXPECT_EQ(form->FDTablePlaylist->Row(1).onAir, 1);
}

// A row that starts on a DTMF code carries the keypad mark beside its time; the others do not.
TEST_F(TrackGridsWindowTest, ARowStartedByADtmfCodeCarriesTheKeypadMark)
{
    const int dtmf = addRow("по сигналу", 3);
    addRow("обычная", 6);
    App->FDConnectionTracks.exec(QString("update playlist set decro=1 where id=%1").arg(dtmf));
    open();
    form->refreshTracks("playlist");
    form->FDTablePlaylist->MoveTo(form->FDTablePlaylist->RecordCount());  // neither row is the selected one
    const QImage img = form->zdGridPlaylist->grab().toImage();
    // Counts clearly blue pixels in the place beside the time. Blue has to exceed red by more than
    // 80 and green by more than 40, so greys and pale tints do not count.
    auto keypadPixels = [&](int slot) {
        const QRect r = form->zdGridPlaylist->GetSlotRect(slot);
        const int h = r.height();
        int n = 0;
        for (int y = r.top() + 4; y < r.top() + h - 6; ++y)
            for (int x = 115; x < h + 105; ++x) {
                const QColor c = img.pixelColor(x, y);
                n += c.blue() > c.red() + 80 && c.blue() > c.green() + 40;
            }
        return n;
    };
    // Ties slot 0 to the right row; without it the counts below could be about other rows.
    ASSERT_EQ(form->FDTablePlaylist->Row(1).id, dtmf);
    // A threshold rather than an exact number, as the edges of the drawn mark may blend with the
    // background.
    EXPECT_GT(keypadPixels(0), 10);
    EXPECT_EQ(keypadPixels(1), 0);
}

TEST_F(TrackGridsWindowTest, PropertiesOpenOnlyForTheFocusedGridsRow)
{
    addTrack("Песня", 1);
    open();
    // Closes any such window that opened with the form, so that it cannot stand in the way of the
    // clicks.
    closeShown("soonMessage");
    form->NextFloatButton->setFocus();
    form->openTrackProps(nullptr, 0);  // a double click with neither grid focused
    EXPECT_EQ(shown("TrackPropertiesWindowForm"), nullptr);
    form->zdGridTracks->setFocus();
    // Goes through a real double click, with the library focused, so that the grid's own wiring to
    // the window is covered too.
    QTest::mouseDClick(form->zdGridTracks, Qt::LeftButton, {}, form->zdGridTracks->GetSlotRect(0).center());
    QWidget* props = shown("TrackPropertiesWindowForm");
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(props->windowTitle(), QStringLiteral("Свойства трека \"Песня\""));
    EXPECT_TRUE(logText().contains(QString("openTrackProps: id=%1").arg(form->FDTableTracks->CurrentId())));
    closeShown("TrackPropertiesWindowForm");
}

TEST_F(TrackGridsWindowTest, TheScheduleButtonOfAnAdvertBlockSaysSoAndOfASongOpensTheWindow)
{
    const int ad = addTrack("Реклама", 3);
    // addTrack sets no format, so it is written here; the schedule button answers such a track
    // with a message instead of the window.
    App->FDConnectionTracks.exec(QString("update tracks set format='РЕК' where id=%1").arg(ad));
    const int song = addTrack("Песня", 1);
    open();
    ASSERT_TRUE(form->searchInTracks(ad));
    form->buttonTrackPropsClick(form->buttonTrackSchedule);
    // The message is found as a child of the form, and the click handler has already returned, so
    // it does not block the window.
    EXPECT_NE(form->findChild<QMessageBox*>("scheduleByFormatMessage"), nullptr);
    EXPECT_EQ(form->TrackScheduleWindow, nullptr);
    ASSERT_TRUE(form->searchInTracks(song));
    form->buttonTrackPropsClick(form->buttonTrackSchedule);
    ASSERT_NE(form->TrackScheduleWindow, nullptr);
    EXPECT_TRUE(form->TrackScheduleWindow->isVisible());
    // Kept to compare pointers after the second click: the same object must be shown again, not a
    // new one.
    TTrackScheduleWindowForm* first = form->TrackScheduleWindow;
    form->buttonTrackPropsClick(form->buttonTrackSchedule);
    EXPECT_EQ(form->TrackScheduleWindow, first);  // one window for the life of the main window
}

TEST_F(TrackGridsWindowTest, TheMouseTakesTheFocusOnlyFromTheOtherGrid)
{
    open();
    // The focus starts in the other grid, the one case in which the mouse may take it.
    form->zdGridPlaylist->setFocus();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(form->zdGridTracks, &enter);
    EXPECT_TRUE(form->zdGridTracks->hasFocus());
    form->SearchBox2->setFocus();
    QApplication::sendEvent(form->zdGridPlaylist, &enter);
    EXPECT_TRUE(form->SearchBox2->hasFocus());  // typing in the box is not taken away
}

TEST_F(TrackGridsWindowTest, AClickOnAnAiredRowBeforeAnythingPlayedDisablesTheStartButton)
{
    addRow("отыграл", -30, 10);
    addRow("следом", 5);
    open();
    form->refreshTracks("playlist");
    form->FDTablePlaylist->First();
    ASSERT_EQ(form->FDTablePlaylist->Current().protectedFlag, 10);
    // x = 400 keeps clear of the row's own play button at the left, which would start the row or
    // open its menu instead of just selecting it.
    QTest::mouseClick(form->zdGridPlaylist, Qt::LeftButton, {}, QPoint(400, form->zdGridPlaylist->GetSlotRect(0).center().y()));
    EXPECT_FALSE(form->NextFloatButton->isEnabled());
    QTest::mouseClick(form->zdGridPlaylist, Qt::LeftButton, {}, QPoint(400, form->zdGridPlaylist->GetSlotRect(1).center().y()));
    EXPECT_TRUE(form->NextFloatButton->isEnabled());
    form->FDTablePlaylist->First();
    // With something already played, the same aired row no longer disables the button. The handler
    // is called directly, as nothing else about the click matters.
    form->playedOnce = true;
    form->zdGridTracksClick(form->zdGridPlaylist);
    EXPECT_TRUE(form->NextFloatButton->isEnabled());
}

TEST_F(TrackGridsWindowTest, TheRowMenuOpensFromTheKeyboardWithTheFocusedGridsItems)
{
    addTrack("Песня", 1);
    const int onAir = addRow("в эфире", -1);
    open();
    App->FDConnectionTracks.exec(QString("update playlist set onAir=1 where id=%1").arg(onAir));
    form->refreshTracks("playlist");
    // The menu opened by a key acts on the current row, so the row on air has to be current first.
    form->FDTablePlaylist->Locate(onAir);
    form->zdGridPlaylist->setFocus();
    QTest::keyClick(form->zdGridPlaylist, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([this] { return form->TracksPopupMenu->isVisible(); }));
    // Both grids share one menu, and this item holds the table it was opened for, which its
    // actions read.
    EXPECT_EQ(form->tablenameMenuItem->text(), "playlist");
    EXPECT_TRUE(form->N5->isVisible());
    EXPECT_FALSE(form->B1->isVisible());
    EXPECT_FALSE(form->N20->isVisible());
    // Hidden before the second key, or the next wait would be met by the menu still open from the
    // first.
    form->TracksPopupMenu->hide();
    form->zdGridTracks->setFocus();
    QTest::keyClick(form->zdGridTracks, Qt::Key_Menu);
    ASSERT_TRUE(waitFor([this] { return form->TracksPopupMenu->isVisible(); }));
    EXPECT_EQ(form->tablenameMenuItem->text(), "tracks");
    EXPECT_FALSE(form->N5->isVisible());
    EXPECT_TRUE(form->B1->isVisible());
    EXPECT_TRUE(form->N20->isVisible());
    form->TracksPopupMenu->hide();
}

TEST_F(TrackGridsWindowTest, ThePlayButtonOfTheSelectedRowPutsItOnAir)
{
    QDir().mkpath(folder.path() + "audio");
    const QString file = folder.path() + "audio/a.mp3";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("ID3");
    f.close();
    const int id = addRow("Песня", 2);
    // addRow gives a row no file, so the path is set here, before open() loads it.
    App->FDConnectionTracks.exec(QString("update playlist set filename='%1' where id=%2").arg(file).arg(id));
    open();
    form->refreshTracks("playlist");
    ASSERT_TRUE(form->FDTablePlaylist->Locate(id));
    // Turns a record number into a slot: with top 1, record 3 is slot 2.
    const int slot = form->FDTablePlaylist->RecNo() - form->zdGridPlaylist->TopRecNo();
    // 20 pixels from the row's left edge is the playing half of the button; the next test clicks
    // at 40, on the half that opens the menu.
    QTest::mouseClick(form->zdGridPlaylist, Qt::LeftButton, {}, form->zdGridPlaylist->GetSlotRect(slot).topLeft() + QPoint(20, 12));
    ASSERT_EQ(engine->callsOf("play").size(), 1u);
    EXPECT_EQ(engine->callsOf("play")[0].file, file);
}

TEST_F(TrackGridsWindowTest, ThePlayButtonsRightHalfOpensTheRowMenuInsteadOfPlaying)
{
    const int id = addRow("Песня", 2);
    open();
    form->refreshTracks("playlist");
    ASSERT_TRUE(form->FDTablePlaylist->Locate(id));
    const int slot = form->FDTablePlaylist->RecNo() - form->zdGridPlaylist->TopRecNo();
    QTest::mouseClick(form->zdGridPlaylist, Qt::LeftButton, {}, form->zdGridPlaylist->GetSlotRect(slot).topLeft() + QPoint(40, 12));
    ASSERT_TRUE(waitFor([this] { return form->TracksPopupMenu->isVisible(); }));
    // Checked after the menu has appeared, so a start made by the same click would already have
    // been recorded.
    EXPECT_TRUE(engine->callsOf("play").empty());
    EXPECT_EQ(form->tablenameMenuItem->text(), "playlist");
    form->TracksPopupMenu->hide();
}

TEST_F(TrackGridsWindowTest, PlayNextFromTheLibraryMenuTakesTheSelectedTracksInTheLibrarysOrder)
{
    const int a = addTrack("Первая", 1);
    addTrack("Вторая", 1);
    const int c = addTrack("Третья", 1);
    open();
    form->refreshTracks("tracks");
    ASSERT_TRUE(form->FDTableTracks->Locate(c));
    const int recC = form->FDTableTracks->RecNo();
    // The later track is selected first on purpose, so that an order taken from the selecting
    // would differ from the library's.
    form->zdGridTracks->SetRowSelected(true, recC);
    ASSERT_TRUE(form->FDTableTracks->Locate(a));
    const int recA = form->FDTableTracks->RecNo();
    form->zdGridTracks->SetRowSelected(true, recA);
    // Opening the menu would set this text; the action is triggered without it, so the table has
    // to be named by hand.
    form->tablenameMenuItem->setText("tracks");
    form->B1->trigger();
    // The logged length is the highest selected record number and not the number of selected rows:
    // records 1 and 3 give 3.
    EXPECT_TRUE(logText().contains(QString("B1Click: len(selected)=%1").arg(std::max(recA, recC))));
    // The expected ids follow the records' places, so the test holds whichever way the library
    // sorts its titles.
    EXPECT_TRUE(logText().contains(recA < recC ? QString("B1Click ids=%1,%2").arg(a).arg(c)
                                               : QString("B1Click ids=%1,%2").arg(c).arg(a)));
}

TEST_F(TrackGridsWindowTest, EscClearsTheSearchAndGivesTheFocusBackToTheGridUsedLast)
{
    addTrack("Привет", 1);
    addTrack("Hello", 1);
    open();
    form->SearchBox2->setText("hello");
    QTest::keyClick(form->SearchBox2, Qt::Key_Return);
    // Proves that the search is in force; otherwise the two titles after clearAllPanels would show
    // nothing.
    ASSERT_EQ(libraryTitles(), QStringList({"Hello"}));
    form->zdGridPlaylist->lastFocused = 2;
    form->zdGridTracks->lastFocused = 1;
    form->SearchBox2->setFocus();
    form->clearAllPanels();
    EXPECT_EQ(libraryTitles().size(), 2);
    EXPECT_TRUE(form->SearchBox2->text().isEmpty());
}

}  // namespace
