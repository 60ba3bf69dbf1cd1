// The formats panel beside the library: which categories a tab shows, their counts, what a drop
// of library rows writes, the highlighting search, and the panel in the window.
#include "MainWindowFixture.h"
#include "controls/UnitZdkComponents.h"
#include "mainwindow/logic/FormatsPanel.h"
#include "mainwindow/FormatsPanelView.h"
#include "mainwindow/TrackTable.h"
#include "programming/TrackScheduleWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QToolButton>

using zmain::TFormatsPanelCore;

namespace {

// The first tests call the panel's logic on the database without opening a window; the later ones
// open it and work the real widgets.
class FormatsPanelTest : public MainWindowFixture {
protected:
    // The format is a QVariant so that a test can store NULL, which the panel counts differently
    // from an empty string.
    int addTrack(const QString& title, int type, const QVariant& format, int priority = 0)
    {
        auto q = App->FDConnectionTracks.query(
            "insert into tracks (title,type,format,priority,duration) values (:T,:TY,:F,:P,1800)");
        q.bind(":T", title).bind(":TY", type).bind(":F", format).bind(":P", priority);
        q.exec();
        return int(App->FDConnectionTracks.lastInsertRowId());
    }
    // Throws on an unknown tag, so a mistyped one fails the test at that point.
    static const zmain::FormatCategory& category(const QString& format)
    {
        for (const auto& c : TFormatsPanelCore::formatCategories())
            if (c.format == format)
                return c;
        throw std::runtime_error("no such category");
    }
    // Captions in the order the panel shows them. A category with tracks carries " - N" after its
    // name, so bare names are to be expected only on an empty table.
    QStringList shownCaptions(int type)
    {
        QStringList out;
        for (const auto& look : TFormatsPanelCore::fill(App->FDConnectionTracks, type))
            out << look.caption;
        return out;
    }
    QPair<QString, int> row(int id)
    {
        auto q = App->FDConnectionTracks.query("select format,priority from tracks where id=:ID");
        q.bind(":ID", id);
        q.next();
        return {q.text("format"), int(q.integer("priority"))};
    }
};

// No tracks are added, hence captions without counts. The lists are compared whole, so the order
// of the categories is fixed here too.
TEST_F(FormatsPanelTest, EachTabShowsItsCategoriesTheTrashShowsAllAndThePersonalTabNone)
{
    EXPECT_EQ(shownCaptions(2), QStringList({"Добивки", "Часовой", "Реклама начало", "Конец рекламы", "Данные СМИ"}));
    EXPECT_EQ(shownCaptions(1), QStringList({"Форматные", "Без формата", "Добивки"}));
    EXPECT_EQ(shownCaptions(5), QStringList({"Добивки", "Подложки"}));
    EXPECT_TRUE(shownCaptions(7).isEmpty());
    EXPECT_EQ(shownCaptions(6).size(), 14);
}

// Type 1 has 3 rows of "1111", 2 of "2203", 3 empty, one "ДОБ" and one NULL. Formatted makes 3 + 2
// + 1 = 6 and unformatted 3; the NULL row is in neither, and the jingle belongs to another type.
TEST_F(FormatsPanelTest, SongCountsSplitIntoFormattedAndUnformattedAndNullCountsNowhere)
{
    for (int i = 0; i < 3; ++i)
        addTrack("a", 1, "1111");
    for (int i = 0; i < 2; ++i)
        addTrack("b", 1, "2203");
    for (int i = 0; i < 3; ++i)
        addTrack("c", 1, "");
    addTrack("d", 1, "ДОБ");
    addTrack("n", 1, QVariant());
    addTrack("jingle", 2, "ЧАС");
    const auto looks = TFormatsPanelCore::fill(App->FDConnectionTracks, 1);
    ASSERT_EQ(looks.size(), 3);
    EXPECT_EQ(looks[0].caption, "Форматные - 6");  // "ДОБ" is a format too
    EXPECT_EQ(looks[1].caption, "Без формата - 3");
    EXPECT_EQ(looks[1].countText, "треков: 3");
    // The same track is counted twice, here and among the formatted ones.
    EXPECT_EQ(looks[2].caption, "Добивки - 1");
    const auto jingles = TFormatsPanelCore::fill(App->FDConnectionTracks, 2);
    EXPECT_EQ(jingles[1].caption, "Часовой - 1");
    // A count of zero is left out of the caption and put into words in the count text instead.
    EXPECT_EQ(jingles[2].caption, "Реклама начало");
    EXPECT_EQ(jingles[2].countText, "нет треков");
    EXPECT_TRUE(jingles[4].countText.isEmpty());  // "Данные СМИ" has no count
}

// Dropping on "РЕК" also raises the priority from 0 to 2, while other tags write the format alone.
// The third jingle is not in the dropped list and must keep both its values.
TEST_F(FormatsPanelTest, ADropWritesTheTagAndTheAdvertOpenerGetsPriorityTwo)
{
    const int j1 = addTrack("j1", 2, "", 0), j2 = addTrack("j2", 2, "ЧАС", 0), other = addTrack("j3", 2, "", 0);
    EXPECT_TRUE(TFormatsPanelCore::drop(App->FDConnectionTracks, category("РЕК"), 2, {j1, j2}).changed);
    EXPECT_EQ(row(j1), qMakePair(QString("РЕК"), 2));
    EXPECT_EQ(row(j2), qMakePair(QString("РЕК"), 2));
    EXPECT_EQ(row(other), qMakePair(QString(""), 0));
    TFormatsPanelCore::drop(App->FDConnectionTracks, category("ТЕЛ"), 2, {j1});
    EXPECT_EQ(row(j1), qMakePair(QString("ТЕЛ"), 2));  // the priority stays
    // A tag that names a column is still written as text.
    App->FDConnectionTracks.exec("alter table tracks add column \"ОБЪ\" text default 'колонка'");
    // If the tag got into the SQL as a name rather than a value, the row would receive the new
    // column's default, "колонка".
    TFormatsPanelCore::drop(App->FDConnectionTracks, category("ОБЪ"), 3, {other});
    EXPECT_EQ(row(other).first, "ОБЪ");
}

// A song's format cannot be chosen by a drop, since "formatted" stands for many possible values.
// Clearing it is unambiguous, so category B is accepted and leaves an empty string.
TEST_F(FormatsPanelTest, OnTheSongsTabOnlyTheUnformattedCategoryChangesAnything)
{
    const int s = addTrack("s", 1, "1111");
    const auto formatted = TFormatsPanelCore::drop(App->FDConnectionTracks, category("A"), 1, {s});
    EXPECT_FALSE(formatted.changed);
    EXPECT_EQ(formatted.toast, "Здесь не так. Выставьте форматы в свойствах трека");
    EXPECT_FALSE(TFormatsPanelCore::drop(App->FDConnectionTracks, category("ДОБ"), 1, {s}).changed);
    EXPECT_EQ(row(s).first, "1111");
    EXPECT_TRUE(TFormatsPanelCore::drop(App->FDConnectionTracks, category("B"), 1, {s}).changed);
    EXPECT_EQ(row(s).first, "");
}

// A and B are not stored tags, so they are searched for by whether the column is filled. The
// others are searched for by the tag itself.
TEST_F(FormatsPanelTest, HighlightingSearchesTheFormatColumn)
{
    EXPECT_EQ(TFormatsPanelCore::highlightText(category("A"), 1), "field:format \"nonempty\"");
    EXPECT_EQ(TFormatsPanelCore::highlightText(category("B"), 1), "field:format \"empty\"");
    EXPECT_EQ(TFormatsPanelCore::highlightText(category("ДОБ"), 1), "field:format \"ДОБ\"");
    EXPECT_EQ(TFormatsPanelCore::highlightText(category("ЧАС"), 2), "field:format \"ЧАС\"");
}

// Follows one panel through its states: folded, unfolded with counts, searching, search cleared,
// one category open at a time, folded again by a tab change.
TEST_F(FormatsPanelTest, ThePanelUnfoldsWithCountsAClickHighlightsAndASecondClickClearsTheSearch)
{
    addTrack("Позывной", 2, "ЧАС");
    addTrack("Реклама", 2, "РЕК");
    addTrack("Свипер", 2, "");
    // Written before open(), so the window comes up on the jingles tab, type 2.
    App->Ini->writeInteger("ui", "currentType", 2);
    open();
    auto* panel = form->formatsRollOutPanel;
    ASSERT_TRUE(panel->collapsed());
    QTest::mouseClick(panel->toggle, Qt::LeftButton);
    ASSERT_FALSE(panel->collapsed());
    TCategoryPanel* hour = form->findChild<TCategoryPanel*>("CategoryPanel6");
    ASSERT_TRUE(hour && hour->isVisible());
    EXPECT_EQ(hour->header->text(), "Часовой - 1");
    // This category is not among those of type 2, so its widget exists but stays hidden.
    EXPECT_FALSE(form->findChild<TCategoryPanel*>("CategoryPanel4")->isVisible());

    hour->setFocus();
    // Space on a focused category does what a click does. The list narrows from three rows to the
    // one tagged "ЧАС", and the second press brings all three back.
    QTest::keyClick(hour, Qt::Key_Space);
    EXPECT_EQ(form->FDTableTracks->RecordCount(), 1);
    EXPECT_EQ(form->FDTableTracks->Current().title, "Позывной");
    QTest::keyClick(hour, Qt::Key_Space);
    EXPECT_EQ(form->FDTableTracks->RecordCount(), 3);

    // Unfolding one category folds the others; a tab click folds the panel.
    TCategoryPanel* advert = form->findChild<TCategoryPanel*>("CategoryPanel8");
    QTest::mouseClick(advert->header, Qt::LeftButton);
    EXPECT_TRUE(advert->expanded());
    QTest::mouseClick(hour->header, Qt::LeftButton);
    EXPECT_TRUE(hour->expanded());
    EXPECT_FALSE(advert->expanded());
    form->typeTabs[0]->click();
    EXPECT_TRUE(panel->collapsed());
}

// The drop handlers are called directly, with the category as target and a grid as source. The
// playlist grid is refused as a source.
TEST_F(FormatsPanelTest, ADropFromTheLibraryTagsTheDraggedRowsAndOnlyTheLibraryIsAccepted)
{
    const int j1 = addTrack("j1", 2, ""), j2 = addTrack("j2", 2, "");
    addTrack("j3", 2, "");
    App->Ini->writeInteger("ui", "currentType", 2);
    open();
    form->formatsRollOutPanel->setCollapsed(false);
    TCategoryPanel* advert = form->findChild<TCategoryPanel*>("CategoryPanel8");
    EXPECT_FALSE(form->CategoryPanel4DragOver(advert, form->zdGridPlaylist));
    EXPECT_TRUE(form->CategoryPanel4DragOver(advert, form->zdGridTracks));
    // The first member marks whether an entry is a real row; the false one in the middle has no
    // track and must not disturb its neighbours.
    form->zdGridTracks->DraggedRows = {{true, j1}, {false, 0}, {true, j2}};
    form->CategoryPanel4DragDrop(advert, form->zdGridTracks);
    EXPECT_EQ(row(j1), qMakePair(QString("РЕК"), 2));
    EXPECT_EQ(row(j2), qMakePair(QString("РЕК"), 2));
    // Waited for, because the caption need not be up to date when the drop handler returns.
    EXPECT_TRUE(waitFor([&] { return advert->header->text() == "Реклама начало - 2"; }));
}

// The category panel's own settings button opens the window, which is reached through the form's
// pointer to it.
TEST_F(FormatsPanelTest, TheHourSignalsLinkOpensTheScheduleEditorOnItsTag)
{
    App->Ini->writeBool("scheduler", "noWelcomeScreen", true);
    App->Ini->writeInteger("ui", "currentType", 2);
    open();
    form->formatsRollOutPanel->setCollapsed(false);
    TCategoryPanel* hour = form->findChild<TCategoryPanel*>("CategoryPanel6");
    ASSERT_TRUE(hour->settingsButton);
    hour->settingsButton->click();
    ASSERT_TRUE(form->TrackScheduleWindow);
    EXPECT_TRUE(form->TrackScheduleWindow->isVisible());
    form->TrackScheduleWindow->close();
}

// Starts from the row menu's command for a jingle on the focused library grid, with the formats
// panel still folded.
TEST_F(FormatsPanelTest, FormatOfAJingleFromTheRowMenuUnfoldsThePanel)
{
    addTrack("Позывной", 2, "ЧАС");
    App->Ini->writeInteger("ui", "currentType", 2);
    open();
    form->refreshTracks("tracks");
    form->zdGridTracks->setFocus();
    form->A1Click();
    // Still folded right after the command: the unfolding comes later, from the event loop, so the
    // next check has to wait for it.
    EXPECT_TRUE(form->formatsRollOutPanel->collapsed());
    EXPECT_TRUE(waitFor([this] { return !form->formatsRollOutPanel->collapsed(); }));
    // The hint window is found by its object name, as the test has no pointer to it.
    // topLevelWidgets() returns a list of its own, so closing a window inside the loop does not
    // upset the iteration.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "formatByDragMessage")
            w->close();
}

}  // namespace
