/*
 * Drives the playlist and library grids of the main window through keys, menu actions and drag
 * handlers, then checks the outcome in the database by SQL. A test inserts its rows first and
 * opens the window after; rows changed by SQL once it is open are followed by a refresh, so that
 * the grid shows them. Questions the window asks go to a hook that stores the text and replies
 * with a preset answer, so no dialog blocks the run. Rows are selected by record number in the
 * shown order, while the database is checked by id, and the two must not be mixed up.
 */
#include <QApplication>
#include "MainWindowFixture.h"
#include "controls/UnitZdkComponents.h"
#include "mainwindow/TrackTable.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

namespace {

// The helpers write straight to the tables the window reads, so a row may get states such as
// protected, hidden or already aired without going through the interface.
class EditingWindowTest : public MainWindowFixture {
protected:
    // A file that exists, so that the playlist keeper leaves the rows shown.
    QString file()
    {
        const QString path = folder.path() + "audio/a.mp3";
        // Made on the first call and shared by the rows after it. Three bytes are enough, since
        // these tests need the file to exist, not to play.
        if (!QFile::exists(path)) {
            QDir().mkpath(folder.path() + "audio");
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write("ID3");
        }
        return path;
    }
    // The defaults describe a free, visible track of type 1. The returned row id is what cell()
    // and Locate() take; tests on a fresh table also count on ids running 1, 2, 3 in the order of
    // insertion.
    int addTrack(const QString& title, int type = 1, int prot = 0, int hidden = 0, int duration = 1800)
    {
        auto q = App->FDConnectionTracks.query(
            "insert into tracks (title,type,protected,hidden,duration,filename) values (?,?,?,?,?,?)");
        q.bind(1, title).bind(2, type).bind(3, prot).bind(4, hidden).bind(5, duration).bind(6, file());
        q.exec();
        return int(App->FDConnectionTracks.lastInsertRowId());
    }
    // The start is given in minutes from the clock's present, negative for the past. Clock days
    // are fractions of a day, hence the division by 1440: 5 minutes is about 0.00347 of a day. A
    // non-zero originalId makes the row a copy of that library track.
    int addRow(const QString& title, double minutes, int prot = 0, int originalId = 0, int type = 1)
    {
        auto q = App->FDConnectionTracks.query(
            "insert into playlist (title,type,startdatetime,protected,originalId,duration,filename) values (?,?,?,?,?,1800,?)");
        q.bind(1, title).bind(2, type).bind(3, zsys::Clock::nowDays() + minutes / 1440.0).bind(4, prot).bind(5, originalId);
        q.bind(6, file());
        q.exec();
        return int(App->FDConnectionTracks.lastInsertRowId());
    }
    // Half an hour of rows ahead: the keeper then generates nothing.
    void fillAhead()
    {
        // Starts at 10, 15, 20, 25, 30 and 35 minutes from now, so rows a test puts closer than 10
        // minutes stay ahead of them.
        for (int i = 0; i < 6; ++i)
            addRow(QString("запас %1").arg(i), 10 + 5 * i);
    }
    // An invalid QVariant means the row is gone, which is how the tests tell a deletion from a
    // changed value. Table and column names cannot be bound in SQL and are put into the text; the
    // id is bound.
    QVariant cell(const char* table, int id, const char* column)
    {
        auto q = App->FDConnectionTracks.query(QString("select %1 from %2 where id=?").arg(column, table));
        q.bind(1, id);
        return q.next() ? q.value(0) : QVariant();
    }
    int count(const QString& sql) { return App->FDConnectionTracks.scalar(sql).toInt(); }
    // The hook reads the answer when the question comes, not when the window opens, so a test may
    // change it in between. As long as it stays false, each question is answered No.
    void openWith()
    {
        open();
        form->OnQuestion = [this](const QString& text) {
            questions << text;
            return answer;
        };
    }
    // Takes record numbers counted from 1 in the current sort order, not ids. Earlier selections
    // are dropped first, so exactly the listed rows remain selected.
    void select(TzdGrid* grid, std::initializer_list<int> recNos)
    {
        grid->UnselectAll();
        for (int r : recNos)
            grid->SetRowSelected(true, r);
    }
    // Ctrl with a letter as Qt reports it under a Russian layout alone (QTest cannot type it).
    static void ctrlCyrillic(QWidget* w, int key)
    {
        // The Cyrillic letter is both the key code and the text, so a shortcut that compares with
        // the Latin Qt::Key_ constants alone would not match. sendEvent returns after the event is
        // handled, so results can be checked at once.
        QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier, QString(QChar(key)));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::ControlModifier, QString(QChar(key)));
        QApplication::sendEvent(w, &release);
    }
    QStringList questions;
    bool answer = false;
};

// By start time the rows stand as aired (-10), protected (2), free (4) and on air (8), which makes
// them records 1 to 4. All four are selected, yet only the third may go: each of the others is
// held by its own rule.
TEST_F(EditingWindowTest, DelLeavesRowsOnAirAiredAndProtectedAndDeletesTheFreeOnes)
{
    const int aired = addRow("отыграл", -10, 10);
    const int prot = addRow("защищён", 2, 2);
    const int free1 = addRow("свободный", 4);
    const int free2 = addRow("ещё", 8);
    openWith();
    // The row is put on air behind the window's back, so the refresh below is needed before the
    // key press.
    App->FDConnectionTracks.exec(QString("update playlist set onAir=1 where id=%1").arg(free2));
    form->refreshTracks("playlist");
    form->zdGridPlaylist->setFocus();
    select(form->zdGridPlaylist, {1, 2, 3, 4});
    QTest::keyClick(form->zdGridPlaylist, Qt::Key_Delete);
    EXPECT_TRUE(cell("playlist", aired, "id").isValid());
    EXPECT_TRUE(cell("playlist", prot, "id").isValid());
    EXPECT_FALSE(cell("playlist", free1, "id").isValid());
    EXPECT_TRUE(cell("playlist", free2, "id").isValid());  // on air
    EXPECT_TRUE(questions.isEmpty());
}

// One key press has a different effect on each kind of row: a plain song moves to type 6, a hidden
// one is deleted, a protected one is left alone. The playlist copy is tied to the song by
// originalId and gets hidden along with it.
TEST_F(EditingWindowTest, DelInTheLibraryTrashesHidesCopiesAndDeletesTrashAndHiddenRows)
{
    const int song = addTrack("песня");
    const int hidden = addTrack("скрытая", 1, 0, 1);
    const int protectedSong = addTrack("защищена", 1, 2);
    const int copy = addRow("копия песни", 5, 0, song);
    const int trashProt = addTrack("в корзине", 6, 2);
    openWith();
    form->refreshTracks("all");
    form->zdGridTracks->setFocus();
    select(form->zdGridTracks, {1, 2, 3});
    QTest::keyClick(form->zdGridTracks, Qt::Key_Delete);
    EXPECT_EQ(cell("tracks", song, "type").toInt(), 6);
    EXPECT_FALSE(cell("tracks", hidden, "id").isValid());
    EXPECT_EQ(cell("tracks", protectedSong, "type").toInt(), 1);
    // The copy stays in the playlist table; only its hidden flag changes.
    EXPECT_EQ(cell("playlist", copy, "hidden").toInt(), 1);
    ASSERT_NE(form->easeFlyingPanel, nullptr);
    EXPECT_TRUE(form->easeFlyingPanel->isVisible());
    // In the trash, plain Del deletes even a protected row.
    form->typeTabs[5]->click();
    // Tab buttons count from 0 and types from 1, so typeTabs[5] shows type 6, the trash. Locate
    // makes the row current, and with the selection cleared Del acts on that current row.
    ASSERT_TRUE(form->FDTableTracks->Locate(trashProt));
    form->zdGridTracks->setFocus();
    form->zdGridTracks->UnselectAll();
    QTest::keyClick(form->zdGridTracks, Qt::Key_Delete);
    EXPECT_FALSE(cell("tracks", trashProt, "id").isValid());
    // Shift+Del shows rows again.
    form->typeTabs[0]->click();
    App->FDConnectionTracks.exec(QString("update tracks set hidden=1 where id=%1").arg(protectedSong));
    form->refreshTracks("tracks");
    ASSERT_TRUE(form->FDTableTracks->Locate(protectedSong));
    form->zdGridTracks->setFocus();
    QTest::keyClick(form->zdGridTracks, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(cell("tracks", protectedSong, "hidden").toInt(), 1);  // protected: left as it is
}

TEST_F(EditingWindowTest, ManySelectedLibraryRowsAreDeletedOnlyAfterAQuestionNamingTheirNumber)
{
    // Sixteen rows leave fourteen once two are trashed, enough to select records 1 to 11
    // afterwards.
    for (int i = 0; i < 16; ++i)
        addTrack(QString("трек %1").arg(i));
    openWith();
    form->zdGridTracks->setFocus();
    // Two rows go without a question, eleven bring one up, so the threshold lies somewhere
    // between.
    select(form->zdGridTracks, {14, 15});
    QTest::keyClick(form->zdGridTracks, Qt::Key_Delete);
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(count("select count(*) from tracks where type=6"), 2);
    form->typeTabs[0]->click();
    select(form->zdGridTracks, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    QTest::keyClick(form->zdGridTracks, Qt::Key_Delete);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], "Удалить блок треков (11 шт.)? Внимание, это не плейлист");
    // Still the two from the first deletion: a No must leave the whole block of eleven untouched,
    // not just part of it.
    EXPECT_EQ(count("select count(*) from tracks where type=6"), 2);  // answered No
}

// Copies by the Cyrillic key and pastes by the Latin one, so both ways of typing a shortcut are
// covered in one pass.
TEST_F(EditingWindowTest, ThreeCopiedLibraryRowsPastedTwiceGiveSixPlaylistRows)
{
    addTrack("Первая");
    addTrack("Вторая");
    addTrack("Третья");
    addRow("Сейчас", 3);
    fillAhead();
    openWith();
    form->zdGridTracks->setFocus();
    select(form->zdGridTracks, {1, 2, 3});
    // On the Russian layout this letter shares its key with Latin C, so the press means Ctrl+C.
    ctrlCyrillic(form->zdGridTracks, 0x421);  // С on a Russian layout
    const QString text = QGuiApplication::clipboard()->text();
    // The clipboard holds JSON naming the source table, whether the rows were cut, and the items
    // with their ids as strings. The text ends with a line break, and the first id is 1 because
    // "Первая" was inserted first.
    EXPECT_TRUE(text.startsWith("{\"source\":\"tracks\",\"isCut\":false,\"items\":[{\"id\":\"1\""));
    EXPECT_TRUE(text.endsWith("}]}\r\n"));
    form->refreshTracks("playlist");
    form->VK_F2proc(false, true);
    // The keeper may add generated songs after an insertion: count the pasted titles.
    const QString pasted = "select count(*) from playlist where title in ('Первая','Вторая','Третья')";
    QTest::keyClick(form->zdGridPlaylist, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(form->zdGridPlaylist, Qt::Key_V, Qt::ControlModifier);
    // Two pastes of three rows: the first paste must leave the clipboard usable for the second.
    EXPECT_EQ(count(pasted), 6);
    // Not our JSON: refused, nothing changes.
    QGuiApplication::clipboard()->setText("привет");
    QTest::keyClick(form->zdGridPlaylist, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(count(pasted), 6);
}

// The shortcut is a switch with two outcomes: a non-zero protection drops to 0, and 0 rises to 2.
// The aired row therefore goes 10, 0, 2 and does not get its 10 back.
TEST_F(EditingWindowTest, CtrlPFreesAnAiredRowThenProtectsIt)
{
    const int aired = addRow("отыграл", -10, 10);
    openWith();
    form->refreshTracks("playlist");
    ASSERT_TRUE(form->FDTablePlaylist->Locate(aired));
    form->zdGridPlaylist->setFocus();
    QTest::keyClick(form->zdGridPlaylist, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(cell("playlist", aired, "protected").toInt(), 0);
    // This letter sits on the key of Latin P in the Russian layout.
    ctrlCyrillic(form->zdGridPlaylist, 0x417);  // З
    EXPECT_EQ(cell("playlist", aired, "protected").toInt(), 2);
}

// Guards against tying the shortcut to keyboard focus or to the active window: the row must go
// from 0 to 2 with neither in place.
TEST_F(EditingWindowTest, CtrlPActsWhileAnotherWindowIsTheActiveOne)
{
    const int row = addRow("свободный", 10);
    openWith();
    form->refreshTracks("playlist");
    ASSERT_TRUE(form->FDTablePlaylist->Locate(row));
    form->zdGridPlaylist->setFocus();
    // Without a window manager (or with a tool window up) the keys still reach the grid while
    // the main window is not the active one.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    // Without this check the test could pass while the grid still had the focus, proving nothing.
    ASSERT_FALSE(form->zdGridPlaylist->hasFocus());
    QTest::keyClick(form->zdGridPlaylist, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(cell("playlist", row, "protected").toInt(), 2);
}

// Walks three tracks through the menu: a is hidden and shown again, all three are trashed, b is
// moved out of the trash, and the two left there are deleted for good. Each step starts from the
// state the previous one left, so their order matters.
TEST_F(EditingWindowTest, MenuCommandsCancelTrashRestoreAndEmptyTheTrash)
{
    const int a = addTrack("a"), b = addTrack("b"), c = addTrack("c");
    const int copy = addRow("копия", 5, 0, a);
    openWith();
    form->zdGridTracks->setFocus();
    // The grid gets the focus before the popup handler runs, and the handler then names the table
    // the commands work on, here "tracks".
    form->TracksPopupMenuPopup();
    ASSERT_EQ(form->tablenameMenuItem->text(), "tracks");
    ASSERT_TRUE(form->FDTableTracks->Locate(a));
    form->T1->trigger();
    EXPECT_EQ(cell("tracks", a, "hidden").toInt(), 1);
    EXPECT_EQ(cell("playlist", copy, "hidden").toInt(), 1);
    // The same command undoes itself, and the playlist copy of the track follows in both
    // directions.
    form->T1->trigger();
    EXPECT_EQ(cell("tracks", a, "hidden").toInt(), 0);
    EXPECT_EQ(cell("playlist", copy, "hidden").toInt(), 0);

    select(form->zdGridTracks, {1, 2, 3});
    form->N31->trigger();
    EXPECT_EQ(count("select count(*) from tracks where type=6"), 3);
    // Hidden again, this time because its original went to the trash.
    EXPECT_EQ(cell("playlist", copy, "hidden").toInt(), 1);
    ASSERT_NE(form->easeFlyingPanel, nullptr);
    const QPoint flying = form->easeFlyingPanel->pos();
    form->FlyEaseFlyingPanel();  // a second deletion while it flies starts no second flight
    EXPECT_EQ(form->easeFlyingPanel->pos(), flying);

    form->typeTabs[5]->click();
    form->zdGridTracks->setFocus();
    form->TracksPopupMenuPopup();
    ASSERT_TRUE(form->FDTableTracks->Locate(b));
    form->zdGridTracks->UnselectAll();
    // Stands in for the text prompt. "abc" is not a number, so the track must stay in the trash as
    // type 6.
    form->OnAskText = [](const QString&, const QString&, const QString&) { return std::optional<QString>("abc"); };
    form->D1->trigger();
    EXPECT_EQ(cell("tracks", b, "type").toInt(), 6);
    form->OnAskText = [](const QString&, const QString&, const QString&) { return std::optional<QString>("9"); };
    form->D1->trigger();
    // The answer 9 is stored as type 7, and the window moves to that type's tab, button 6 counted
    // from 0.
    EXPECT_EQ(cell("tracks", b, "type").toInt(), 7);
    EXPECT_EQ(form->currentType, 7);
    EXPECT_TRUE(form->typeTabs[6]->isChecked());

    form->N19Click();
    // Only a and c were left to clear, since b had become type 7; hence the 2 in the log line.
    EXPECT_EQ(count("select count(*) from tracks where type=6"), 0);
    EXPECT_TRUE(cell("tracks", c, "id").isNull());
    EXPECT_TRUE(logText().contains("Очищено из корзины 2"));
    form->N19Click();
    // Emptying a trash that is already empty adds no second line to the log.
    EXPECT_EQ(logText().count("Очищено из корзины"), 1);
}

// Ids follow the order of insertion, so id 3 is "Ежевика". It stays the current row through both
// sorts although its place in the list may change.
TEST_F(EditingWindowTest, SortingKeepsTheCurrentTrackAndTitlesGoInRussianOrder)
{
    for (auto [t, d] : {std::pair{"Яблоко", 100}, {"арбуз", 500}, {"Ежевика", 300}, {"ёжик", 200}, {"Банан", 400}})
        addTrack(QString::fromUtf8(t), 1, 0, 0, d);
    openWith();
    ASSERT_TRUE(form->FDTableTracks->Locate(3));
    form->sortByDurationCheckBox->click();
    EXPECT_FALSE(form->sortByDateCheckBox->isChecked());
    QStringList titles;
    for (int r = 1; r <= form->FDTableTracks->RecordCount(); ++r)
        titles << form->FDTableTracks->Row(r).title;
    // Shortest first: 100, 200, 300, 400, 500.
    EXPECT_EQ(titles, QStringList({"Яблоко", "ёжик", "Ежевика", "Банан", "арбуз"}));
    EXPECT_EQ(form->FDTableTracks->CurrentId(), 3);
    form->sortByABCcheckBox->click();
    EXPECT_FALSE(form->sortByDurationCheckBox->isChecked());
    titles.clear();
    for (int r = 1; r <= form->FDTableTracks->RecordCount(); ++r)
        titles << form->FDTableTracks->Row(r).title;
    // Case is ignored and ё sorts next to е. By bare character codes the capitals would come
    // before "арбуз", and "ёжик" would end up last.
    EXPECT_EQ(titles, QStringList({"арбуз", "Банан", "Ежевика", "ёжик", "Яблоко"}));
    EXPECT_EQ(form->FDTableTracks->CurrentId(), 3);
    form->sortByABCcheckBox->click();  // no box ticked: by id
    EXPECT_EQ(form->FDTableTracks->Row(1).title, "Яблоко");
    EXPECT_EQ(form->FDTableTracks->Row(5).title, "Банан");
}

// Calls the drag handlers directly with record numbers, without moving a mouse. Hovering and
// dropping are checked apart, because a place may accept the hover and still take nothing.
TEST_F(EditingWindowTest, LibraryRowsDroppedOnThePlaylistGoAboveTheRowUnlessItStartedLongAgo)
{
    const int t1 = addTrack("Первая");
    addTrack("Вторая");
    // 31 seconds as a fraction of a minute, since addRow counts in minutes.
    const int late = addRow("начался 31 с назад", -31.0 / 60);
    const int next = addRow("следом", 5);
    fillAhead();
    openWith();
    form->refreshTracks("all");
    form->zdGridTracks->DraggedRows = {{true, t1}};
    form->zdGridTracks->DraggedCopy = true;
    // The handlers want the position in the grid, not the id. Locate also moves the current row,
    // and 0 would mean the row was not found.
    const int lateRec = form->FDTablePlaylist->Locate(late) ? form->FDTablePlaylist->RecNo() : 0;
    const int nextRec = form->FDTablePlaylist->Locate(next) ? form->FDTablePlaylist->RecNo() : 0;
    // Starts as true, so the false below can only come from the handler; the next call likewise
    // has to turn it back to true.
    bool accept = true;
    form->zdGridTracksDragOver(form->zdGridPlaylist, form->zdGridTracks, lateRec, accept);
    EXPECT_FALSE(accept);
    form->zdGridTracksDragOver(form->zdGridPlaylist, form->zdGridTracks, nextRec, accept);
    EXPECT_TRUE(accept);
    const int rows = form->FDTablePlaylist->RecordCount();
    const QString dropped = "select count(*) from playlist where title='Первая'";
    form->zdGridTracksDragOver(form->zdGridPlaylist, form->zdGridTracks, rows + 1, accept);
    EXPECT_TRUE(accept);  // below the last row: accepted...
    form->zdGridTracksDragDrop(form->zdGridPlaylist, form->zdGridTracks, rows + 1);
    EXPECT_EQ(count(dropped), 0);  // ...but nothing goes in
    // Set anew, so the second drop does not depend on what the first one left in the list.
    form->zdGridTracks->DraggedRows = {{true, t1}};
    form->zdGridTracksDragDrop(form->zdGridPlaylist, form->zdGridTracks, nextRec);
    EXPECT_EQ(count(dropped), 1);
    // The grid is to be positioned at the row that was dropped on, not at the new one.
    EXPECT_EQ(form->need2positioningToID, next);
    // "Above" is a matter of time here: the inserted row must start earlier than the row it was
    // dropped on.
    EXPECT_LT(App->FDConnectionTracks.scalar("select startdatetime from playlist where title='Первая'").toDouble(),
              cell("playlist", next, "startdatetime").toDouble());
}

}  // namespace
