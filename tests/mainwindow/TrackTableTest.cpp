#include "mainwindow/TrackTable.h"
#include "support/AppFixture.h"

namespace {

class TrackTableTest : public AppFixture {
protected:
    void addTrack(const QString& title, int type, double start = 0)
    {
        auto q = App->FDConnectionTracks.query("insert into tracks (title,type,startdatetime) values (?,?,?)");
        q.bind(1, title).bind(2, type).bind(3, start);
        q.exec();
    }
};

TEST_F(TrackTableTest, TypeFilterAndSearchInAnyCaseAndLayout)
{
    for (const char* t : {"Привет, мир", "ПРИВЕТ", "Hello", "пРиВеТ sunshine", "Прощай"})
        addTrack(QString::fromUtf8(t), 1);
    addTrack("Привет-джингл", 2);
    TTrackTable tracks("tracks", App->FDConnectionTracks, true);
    tracks.SetFilter("type=?", {1});
    tracks.Refresh();
    EXPECT_EQ(tracks.RecordCount(), 5);
    App->doSearch("ghbdtn");
    tracks.Refresh();
    QStringList titles;
    for (int r = 1; r <= tracks.RecordCount(); ++r)
        titles << tracks.Row(r).title;
    EXPECT_EQ(titles, QStringList({"Привет, мир", "ПРИВЕТ", "пРиВеТ sunshine"}));
    App->doSearch("field:nosuch x");
    tracks.Refresh();
    EXPECT_EQ(tracks.RecordCount(), 0);
    EXPECT_EQ(tracks.Current().id, 0);
}

TEST_F(TrackTableTest, ARefreshAfterRowsInsertedAboveKeepsTheCurrentRow)
{
    for (int i = 0; i < 5; ++i)
        addTrack(QString("t%1").arg(i), 1, 100 + i);
    TTrackTable list("tracks", App->FDConnectionTracks, false);
    list.SetOrder("startdatetime,id");
    list.Refresh();
    list.MoveTo(3);
    const int id = list.CurrentId();
    addTrack("early", 1, 1);
    addTrack("earlier", 1, 0.5);
    list.Refresh();
    EXPECT_EQ(list.CurrentId(), id);
    EXPECT_EQ(list.RecNo(), 5);
    App->FDConnectionTracks.exec(QString("delete from tracks where id=%1").arg(id));
    list.Refresh();
    EXPECT_EQ(list.RecNo(), 5);  // the row now at its place
}

TEST_F(TrackTableTest, AMarkerStoredAsTextKeepsItsDate)
{
    App->FDConnectionTracks.exec("insert into tracks (title,type,startdatetime) values ('конец',-1,'2126-01-01 00:00:00')");
    TTrackTable list("tracks", App->FDConnectionTracks, false);
    list.Refresh();
    ASSERT_EQ(list.RecordCount(), 1);
    EXPECT_GT(list.Row(1).startdatetime, zsys::toDays(QDateTime(QDate(2100, 1, 1), QTime(0, 0))));
}

}  // namespace
