#include "MainWindowFixture.h"
#include "controls/UnitZdkComponents.h"
#include "controls/ZdColor.h"
#include "mainwindow/TrackTable.h"

#include <QTest>

namespace {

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
        q.bind(1, title).bind(2, zsys::Clock::nowDays() + minutes / 1440.0).bind(3, prot).bind(4, hidden).bind(5, onAir);
        q.exec();
        return int(App->FDConnectionTracks.lastInsertRowId());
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
    App->Ini->writeInteger("ui", "currentType", 2);
    open();
    EXPECT_TRUE(form->typeTabs[1]->isChecked());
    EXPECT_EQ(libraryTitles(), QStringList({"Джингл"}));
    EXPECT_TRUE(waitFor([this] { return form->zdGridTracks->hasFocus(); }, 2000));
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
    EXPECT_EQ(App->Ini->readInteger("ui", "currentType", -1), -1);  // only a click stores the tab
    EXPECT_TRUE(logText().contains(QString("searchInTracks: ID=%1, result=0").arg(jingle)));
    EXPECT_FALSE(form->searchInTracks(99999));
}

TEST_F(TrackGridsWindowTest, ThePersonalTabShowsTheSharedTracksAndThePresentersOwn)
{
    addTrack("общий", 7, 0);
    addTrack("мой", 7, 5);
    addTrack("чужой", 7, 9);
    App->Ini->writeInteger("main", "deejayId", 5);
    open();
    form->typeTabs[6]->click();
    EXPECT_EQ(form->currentType, 7);
    EXPECT_EQ(App->Ini->readInteger("ui", "currentType", 0), 7);
    EXPECT_EQ(libraryTitles(), QStringList({"общий", "мой"}));
}

TEST_F(TrackGridsWindowTest, EnterSearchesTheBoxAndEnterInAnEmptyBoxRestoresTheTab)
{
    for (const char* t : {"Привет", "ПРИВЕТ всем", "Hello", "Прощай"})
        addTrack(QString::fromUtf8(t), 1);
    open();
    form->SearchBox2->setFocus();
    QTest::keyClicks(form->SearchBox2, "ghbdtn");
    QTest::keyClick(form->SearchBox2, Qt::Key_Return);
    EXPECT_EQ(libraryTitles(), QStringList({"Привет", "ПРИВЕТ всем"}));
    EXPECT_EQ(form->SearchBox2Button->property("glyph").toInt(), 31);
    form->SearchBox2->clear();
    QTest::keyClick(form->SearchBox2, Qt::Key_Return);
    EXPECT_EQ(libraryTitles().size(), 4);
    EXPECT_EQ(form->SearchBox2Button->property("glyph").toInt(), 40);
    EXPECT_TRUE(form->zdGridTracks->hasFocus());
    // A tab click drops the search.
    form->SearchBox2->setText("hello");
    QTest::keyClick(form->SearchBox2, Qt::Key_Return);
    EXPECT_EQ(libraryTitles(), QStringList({"Hello"}));
    form->typeTabs[0]->click();
    EXPECT_EQ(libraryTitles().size(), 4);
    EXPECT_TRUE(form->SearchBox2->text().isEmpty());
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
        const int before = addRow("минуту назад", -1, c.beforeProtected);
        addRow("скрытый", 1, 0, 1);
        const int next = addRow("через 3 минуты", 3);
        addRow("потом", 10);
        if (!form)
            open();
        form->refreshTracks("playlist");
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

TEST_F(TrackGridsWindowTest, F2OnAnEmptyPlaylistCentresTheMarker)
{
    for (int i = 0; i < 40; ++i)
        addRow(QString("отыграл %1").arg(i), -200 + i * 3, 10);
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
    form->FDTablePlaylist->MoveTo(4);
    const int current = form->FDTablePlaylist->CurrentId();
    form->zdGridPlaylist->SetRowSelected(true, 5);
    const int selected = form->FDTablePlaylist->IdAt(5);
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
    form->NextFloatButton->setFocus();
    const int before = form->FDTableTracks->RecordCount();
    form->refreshTracks("");
    EXPECT_EQ(form->FDTableTracks->RecordCount(), before);
    EXPECT_TRUE(logText().contains("refreshTracks: ни одна таблица не в фокусе"));
    form->refreshTracks("playlist,tracks");
    EXPECT_EQ(form->FDTableTracks->RecordCount(), before + 1);
}

TEST_F(TrackGridsWindowTest, TabGoesPlaylistLibrarySearchBoxTabsAndArrowsMoveAlongTheTabs)
{
    addTrack("Песня", 1);
    open();
    form->activateWindow();
    form->zdGridPlaylist->setFocus();
    QWidget* order[] = {form->zdGridPlaylist, form->zdGridTracks, form->SearchBox2, form->typeTabs[0]};
    for (int i = 1; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[i]) << i;
    }
    QTest::keyClick(form->typeTabs[0], Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), form->typeTabs[1]);
    EXPECT_EQ(form->currentType, 2);
    QTest::keyClick(form->typeTabs[1], Qt::Key_Left);
    QTest::keyClick(form->typeTabs[0], Qt::Key_Left);
    EXPECT_EQ(form->currentType, 7);
    form->zdGridTracks->setFocus();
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
    const QRgb bar = zctl::fromTColor(0x4444FF).rgb();
    EXPECT_EQ(img.pixel(20, row), bar);  // the bar is at least 30 pixels wide
    EXPECT_NE(img.pixel(form->zdGridPlaylist->ClientWidth() - 10, row + 12), bar);
    // The next row has its type's colour, or type 0's once the keeper hid it (it has no file).
    const int nextType = form->FDTablePlaylist->Row(2).hidden ? 0 : 1;
    EXPECT_EQ(img.pixel(141, form->zdGridPlaylist->GetSlotRect(1).center().y()), App->tracktypeColors(nextType).rgb());
    EXPECT_EQ(form->FDTablePlaylist->Row(1).onAir, 1);
}

}  // namespace
