/*
 * Checks the logic behind a track's properties by loading a row with fillData, calling one edit
 * and reading the columns back from the database. What fillData works out is read from logic.view,
 * and requests to the surrounding program are read as strings from host.calls. Edits apply to the
 * row loaded last, so a test loads again before it turns to another row or table. The playlist
 * rows used here are mostly copies of one track in different states: still free, kept, aired or on
 * air.
 */
#include "TrackPropsFixture.h"

#include "programme/TrackRowTables.h"

namespace {

// One second as a fraction of a day, the unit of the date-time and deviation columns: 15 s is
// about 0.000174.
constexpr double kSec = 1.0 / 86400.0;

TEST_F(TrackPropsTest, ATrackRowLoadsWithItsCaptionReportAndPanels)
{
    // The columns are set before fillData, because the view is built from the row as it is at
    // loading.
    auto q = db().query(QStringLiteral("update tracks set format='2103', fadeInPos=1.25, fadeOutPos=170.05, bpm=121.5, "
                                       "speech='Привет', unread=1 where id=:ID"));
    q.bind(QStringLiteral(":ID"), track);
    q.exec();
    ASSERT_TRUE(logic.fillData(track, "tracks"));
    const TTrackPropsView& v = logic.view;
    EXPECT_EQ(v.caption, QStringLiteral("Свойства трека \"Песня\""));
    EXPECT_FALSE(v.findVisible);
    EXPECT_FALSE(v.fileMissing);
    EXPECT_TRUE(v.formatVisible);
    // Each digit of '2103' fills one place: the 3 is shown as -1, and the two places without a
    // digit become 0.
    EXPECT_EQ(v.formatValues, (std::array<int, 6>{2, 1, 0, -1, 0, 0}));
    EXPECT_EQ(v.expanded, TTrackPropsView::Speech);
    // 121.5 is rounded up to a whole number for display.
    EXPECT_EQ(v.bpmText, QStringLiteral("122 BPM"));
    // Between the fades lie 170.05 - 1.25 = 168.8 s, which is 2 min 48 s with the fraction
    // dropped.
    EXPECT_EQ(v.lengthText, QStringLiteral("00:02:48"));
    // 1.25 is printed as 1.2, and 170.05 s is 2.83 min, printed as 2.8.
    EXPECT_TRUE(v.report.contains(QStringLiteral("Fade in 1.2 сек. / fade out 170 сек. (2.8мин.)")));
    EXPECT_TRUE(v.report.contains(QStringLiteral("Громкость 1 = 100%")));
    // Loading is not read-only: it clears the unread mark in the database, and the host is asked
    // to refresh the grid.
    EXPECT_EQ(column("tracks", track, "unread").toInt(), 0);
    EXPECT_TRUE(host.calls.contains(QStringLiteral("refresh:tracks")));
}

TEST_F(TrackPropsTest, APlaylistRowShowsItsAirDateAndAMissingFileIsMarked)
{
    // The file has to be gone before the load, since fileMissing and the report are filled in
    // there.
    QFile::remove(trackFile);
    ASSERT_TRUE(logic.fillData(free1, "playlist"));
    EXPECT_EQ(logic.view.caption, QStringLiteral("ЭФИР: Свойства трека \"Песня\""));
    EXPECT_TRUE(logic.view.findVisible);
    EXPECT_TRUE(logic.view.fileMissing);
    EXPECT_TRUE(logic.view.report.contains(QStringLiteral("ФАЙЛ НЕ НАЙДЕН!")));
    EXPECT_EQ(logic.view.airGroupCaption, QStringLiteral("Время выхода в эфир на дату 10.03.2026"));
    EXPECT_EQ(logic.view.deviationText, QStringLiteral("любое"));
}

TEST_F(TrackPropsTest, AMissingRowAndAForeignTableLoadNothing)
{
    EXPECT_FALSE(logic.fillData(99999, "tracks"));
    EXPECT_TRUE(logic.view.missing);
    EXPECT_EQ(logic.view.caption, QStringLiteral("Трек ИЗЪЯТ"));

    // An SQL fragment, a name in the wrong letter case, another table and an empty name are all
    // turned away alike: rowTable maps them to an empty string.
    for (const QString& name : {QStringLiteral("tracks; drop table tracks"), QStringLiteral("Tracks"), QStringLiteral("users"), QString()}) {
        EXPECT_EQ(zprog::rowTable(name), QString()) << name.toStdString();
        EXPECT_FALSE(logic.fillData(track, name));
        // After a refused load there is no row to edit, so the setters return false, even though
        // the id given was a real track's.
        EXPECT_FALSE(logic.setTitle(QStringLiteral("Другое")));
        EXPECT_FALSE(logic.setSwitch(TTrackPropsLogic::Hidden, true));
    }
    // Shows that the first name's "drop table" part was not run as SQL.
    EXPECT_TRUE(db().tableExists(QStringLiteral("tracks")));
    EXPECT_EQ(column("tracks", track, "title").toString(), QStringLiteral("Песня"));
    EXPECT_EQ(column("tracks", track, "hidden").toInt(), 0);
}

// One edit and where it must arrive: edit picks the setter in the test, column is read in both
// tables, and the four flags say which playlist copies take the new value.
struct MirrorCase {
    const char* edit;
    const char* column;
    QVariant expected;
    bool free, kept, aired, onAir;
};

TEST_F(TrackPropsTest, EditsOfATrackReachItsCopiesByTheMirrorRules)
{
    // A title or file change reaches the free copy and the one on air, volume also the kept one,
    // and talk time even the aired one. Hidden and priority stay with the track alone.
    const MirrorCase cases[] = {
        {"title", "title", QStringLiteral("Новое"), true, false, false, true},
        {"file", "filename", QStringLiteral("/music/new.mp3"), true, false, false, true},
        {"talk time", "talkTime", 25, true, true, true, true},
        {"volume", "volume", 1.5, true, true, false, true},
        {"hidden", "hidden", 1, false, false, false, false},
        {"priority", "priority", 3, false, false, false, false},
    };
    for (const MirrorCase& c : cases) {
        SCOPED_TRACE(c.edit);
        // The cases share one database and earlier edits remain in it, so the old values are read
        // anew for each case.
        const QVariant before[] = {column("playlist", free1, c.column), column("playlist", kept, c.column),
                                   column("playlist", aired, c.column), column("playlist", onAirRow, c.column)};
        ASSERT_TRUE(logic.fillData(track, "tracks"));
        const QString e = QLatin1String(c.edit);
        // The setters take other units than the columns: a talk time of 2.5 is stored as 25, and a
        // volume of 150 percent as 1.5.
        if (e == "title")
            logic.setTitle(c.expected.toString());
        else if (e == "file")
            logic.setFilename(c.expected.toString());
        else if (e == "talk time")
            logic.setTalkTime(2.5);
        else if (e == "volume") {
            // A volume change takes two calls, the live value and then the release; the columns
            // are checked after both.
            logic.volumeLive(150);
            logic.volumeRelease();
        } else if (e == "hidden")
            logic.setSwitch(TTrackPropsLogic::Hidden, true);
        else
            logic.setPriority(QStringLiteral("3"));
        EXPECT_EQ(column("tracks", track, c.column), c.expected);
        const int ids[] = {free1, kept, aired, onAirRow};
        const bool mirrored[] = {c.free, c.kept, c.aired, c.onAir};
        // A copy that must not follow is compared with its own earlier value, so an unwanted write
        // of any other value fails too.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(column("playlist", ids[i], c.column), mirrored[i] ? c.expected : before[i]) << "copy " << i;
    }
}

TEST_F(TrackPropsTest, PriorityOutsideTheRangeOrNotANumberIsNotWritten)
{
    ASSERT_TRUE(logic.fillData(track, "tracks"));
    EXPECT_EQ(logic.setPriority(QStringLiteral("7")), TTrackPropsLogic::PriorityResult::OutOfRange);
    // A lone minus is how a negative number looks while it is being typed, so it counts as ignored
    // and not as out of range.
    EXPECT_EQ(logic.setPriority(QStringLiteral("-")), TTrackPropsLogic::PriorityResult::Ignored);
    EXPECT_EQ(logic.setPriority(QStringLiteral("-5")), TTrackPropsLogic::PriorityResult::Written);
    EXPECT_EQ(column("tracks", track, "priority").toInt(), -5);
}

TEST_F(TrackPropsTest, TheFormatIsStoredAsBoundDigitsKeepingANoCategoryThree)
{
    ASSERT_TRUE(logic.fillData(track, "tracks"));
    // A 3 is stored as it is, although loading shows it as -1; the six values are joined in order
    // into "210300".
    logic.setFormat({2, 1, 0, 3, 0, 0});
    // typeof tells text from a number: as a number, a format that starts with 0 would lose its
    // leading digits.
    auto q = db().query(QStringLiteral("select format, typeof(format) from tracks where id=:ID"));
    q.bind(QStringLiteral(":ID"), track);
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.textAt(0), QStringLiteral("210300"));
    EXPECT_EQ(q.textAt(1), QStringLiteral("text"));
}

TEST_F(TrackPropsTest, MovingTheAirTimeLaterMovesTheLaterRowsButNotTheMarker)
{
    // The marker's start is text, unlike the numeric starts of the other rows. Adding an offset to
    // it in SQL would turn it into a number, so both its type and its value are checked after the
    // move.
    const QVariant markerBefore = column("playlist", marker, "startdatetime");
    ASSERT_EQ(markerBefore.typeId(), QMetaType::QString);
    ASSERT_TRUE(logic.fillData(free1, "playlist"));
    // The time is given in seconds of the day: 36900 is 10:15.
    EXPECT_EQ(logic.changeAirTime(10 * 3600 + 15 * 60), TTrackPropsLogic::AirTimeResult::Moved);

    EXPECT_NEAR(column("playlist", free1, "startdatetime").toDouble(), at(10, 15), 1e-9);
    EXPECT_NEAR(column("playlist", free1, "deviation").toDouble(), 15 * kSec, 1e-12);
    // Later rows keep their distance to the moved one, here 4 and 8 minutes, while the rows at
    // 9:50 and 9:57 stay where they are.
    EXPECT_NEAR(column("playlist", kept, "startdatetime").toDouble(), at(10, 19), 1e-9);
    EXPECT_NEAR(column("playlist", free2, "startdatetime").toDouble(), at(10, 23), 1e-9);
    EXPECT_NEAR(column("playlist", aired, "startdatetime").toDouble(), at(9, 50), 1e-9);
    EXPECT_NEAR(column("playlist", onAirRow, "startdatetime").toDouble(), at(9, 57), 1e-9);
    const QVariant markerAfter = column("playlist", marker, "startdatetime");
    EXPECT_EQ(markerAfter.typeId(), QMetaType::QString);
    EXPECT_EQ(markerAfter.toString(), markerBefore.toString());
    EXPECT_TRUE(host.calls.contains(QStringLiteral("sanitize")));

    // And back earlier: the later rows follow.
    EXPECT_EQ(logic.changeAirTime(10 * 3600 + 12 * 60), TTrackPropsLogic::AirTimeResult::Moved);
    // From 10:15 back to 10:12 is 3 minutes, so this row goes from 10:19 to 10:16.
    EXPECT_NEAR(column("playlist", kept, "startdatetime").toDouble(), at(10, 16), 1e-9);
    EXPECT_EQ(column("playlist", marker, "startdatetime").toString(), markerBefore.toString());
}

TEST_F(TrackPropsTest, AnAirTimeTooSoonOrOfAnAiredRowIsRefused)
{
    struct Case {
        int row;
        int secondsOfDay;
        QString text;
    };
    // The first time is 10:00:05, too soon. The second would be late enough, but the row has
    // aired. In the third both reasons apply and the one about the time is given, so the time is
    // judged first.
    const Case cases[] = {
        {free1, 10 * 3600 + 5, QStringLiteral(" Н Е А К Т У А Л Ь Н О Е   В Р Е М Я ! ")},
        {aired, 11 * 3600, QStringLiteral(" Т Р Е К   У Ж Е   Б Ы Л ")},
        {aired, 9 * 3600, QStringLiteral(" Н Е А К Т У А Л Ь Н О Е   В Р Е М Я ! ")},
    };
    for (const Case& c : cases) {
        const QVariant before = column("playlist", c.row, "startdatetime");
        ASSERT_TRUE(logic.fillData(c.row, "playlist"));
        QString why;
        EXPECT_EQ(logic.changeAirTime(c.secondsOfDay, &why), TTrackPropsLogic::AirTimeResult::Refused);
        EXPECT_EQ(why, c.text);
        EXPECT_EQ(column("playlist", c.row, "startdatetime"), before);
    }
    // Shortly before midnight a from-now step lands on the row's own date: too early.
    zsys::Clock::setFixed(QDateTime(QDate(2026, 3, 10), QTime(23, 59, 50)));
    // The start is written straight to the table, because the logic's own checks would stand in
    // the way of a time this close.
    auto q = db().query(QStringLiteral("update playlist set startdatetime=:T where id=:ID"));
    q.bind(QStringLiteral(":T"), at(23, 59, 55));
    q.bind(QStringLiteral(":ID"), free2);
    q.exec();
    ASSERT_TRUE(logic.fillData(free2, "playlist"));
    // Starts as true so that the false below must come from the call.
    bool tomorrow = true;
    // 30 s after 23:59:50 is 00:00:20 of the next day; put on the row's own date, that is almost a
    // whole day in the past.
    EXPECT_EQ(logic.fromNow(30, &tomorrow), TTrackPropsLogic::AirTimeResult::Refused);
    EXPECT_FALSE(tomorrow);
}

TEST_F(TrackPropsTest, TheDeviationFieldReadsSecondsExactOrAnyTime)
{
    struct Case {
        QString typed;
        double days;
        QString shown;
    };
    // Exact is stored as 0 and any time as one whole day; text that is no number falls back to any
    // time.
    const Case cases[] = {
        {QStringLiteral("30"), 30 * kSec, QStringLiteral("30")},
        {QStringLiteral("точно"), 0, QStringLiteral("точно")},
        {QStringLiteral("любое"), 1, QStringLiteral("любое")},
        {QStringLiteral("abc"), 1, QStringLiteral("любое")},
    };
    ASSERT_TRUE(logic.fillData(free1, "playlist"));
    // Typed but not committed: the first case replaces it, and its commit must store 30 s and not
    // 5.
    logic.typeDeviation(QStringLiteral("5"));
    for (const Case& c : cases) {
        logic.typeDeviation(c.typed);
        logic.commitDeviation();
        EXPECT_NEAR(column("playlist", free1, "deviation").toDouble(), c.days, 1e-12) << c.typed.toStdString();
        EXPECT_EQ(TTrackPropsLogic::deviationText(c.days), c.shown);
    }
    // The button needs no commit: it returns the text for the field and has already written the
    // column.
    EXPECT_EQ(logic.deviationButton(600), QStringLiteral("600"));
    EXPECT_NEAR(column("playlist", free1, "deviation").toDouble(), 600 * kSec, 1e-12);
    // A moved row keeps at most 15 s.
    EXPECT_EQ(logic.changeAirTime(10 * 3600 + 20 * 60), TTrackPropsLogic::AirTimeResult::Moved);
    EXPECT_NEAR(column("playlist", free1, "deviation").toDouble(), 15 * kSec, 1e-12);
}

TEST_F(TrackPropsTest, SavedSpeechReachesEveryCopyButCommentsAloneReachNone)
{
    ASSERT_TRUE(logic.fillData(track, "tracks"));
    // The flag says which memo was edited: false for the comments, true for the speech.
    logic.memoEdited(false);
    logic.ok(QStringLiteral("только комментарий"), QString());
    EXPECT_EQ(column("tracks", track, "comments").toString(), QStringLiteral("только комментарий"));
    EXPECT_NE(column("playlist", aired, "comments").toString(), QStringLiteral("только комментарий"));

    // Every row is marked first, so the zeros checked below can only come from the save.
    auto q = db().query(QStringLiteral("update playlist set rebuildTTS=1"));
    q.exec();
    ASSERT_TRUE(logic.fillData(track, "tracks"));
    logic.memoEdited(true);
    // With the speech edited, the comments travel along to the copies, even to the aired one,
    // which a new title does not reach.
    logic.ok(QStringLiteral("комментарий"), QStringLiteral("Текст диктора"));
    for (int id : {free1, kept, aired, onAirRow}) {
        EXPECT_EQ(column("playlist", id, "speech").toString(), QStringLiteral("Текст диктора"));
        EXPECT_EQ(column("playlist", id, "comments").toString(), QStringLiteral("комментарий"));
        EXPECT_EQ(column("playlist", id, "rebuildTTS").toInt(), 0);
    }
    EXPECT_TRUE(host.calls.contains(QStringLiteral("sanitize")));
}

TEST_F(TrackPropsTest, TheRowOnAirIsNotDeletedAndAnotherIs)
{
    ASSERT_TRUE(logic.fillData(onAirRow, "playlist"));
    // The result is the reason for a refusal; an empty string means the row was deleted.
    EXPECT_EQ(logic.deleteRow(), QStringLiteral("Трек сейчас в эфире — удалить нельзя"));
    EXPECT_TRUE(exists("playlist", onAirRow));
    ASSERT_TRUE(logic.fillData(free2, "playlist"));
    EXPECT_EQ(logic.deleteRow(), QString());
    EXPECT_FALSE(exists("playlist", free2));
    // Deleting a playlist copy leaves its original track in place.
    EXPECT_TRUE(exists("tracks", track));
}

TEST_F(TrackPropsTest, APlaylistRowWithoutAnOriginalKeepsItsVolumeAndFadesToItself)
{
    // A track whose id equals the orphan's own must stay untouched.
    const int orphan = addRow("playlist", {{"originalId", 0}, {"title", "Сирота"}, {"filename", trackFile},
                                           {"type", 2}, {"startdatetime", at(10, 30)}});
    // Filler tracks are added until one has the orphan's id. Without such a track, a write to the
    // wrong table would hit no row and go unnoticed.
    while (!exists("tracks", orphan))
        addRow("tracks", {{"title", "Заполнитель"}});
    const QVariant otherVolume = column("tracks", orphan, "volume");
    const QVariant otherFade = column("tracks", orphan, "fadeInPos");
    ASSERT_TRUE(logic.fillData(orphan, "playlist"));
    // 0 stands for no original, so the edits below have only the playlist row to go to.
    EXPECT_EQ(logic.trackId(), 0);
    logic.volumeLive(70);
    logic.volumeRelease();
    logic.storeFades(2.5, 100);
    EXPECT_DOUBLE_EQ(column("playlist", orphan, "volume").toDouble(), 0.7);
    EXPECT_DOUBLE_EQ(column("playlist", orphan, "fadeInPos").toDouble(), 2.5);
    EXPECT_EQ(column("tracks", orphan, "volume"), otherVolume);
    EXPECT_EQ(column("tracks", orphan, "fadeInPos"), otherFade);
}

TEST_F(TrackPropsTest, FadesOfACopyGoToItsTrackAndTheUnairedCopies)
{
    ASSERT_TRUE(logic.fillData(free1, "playlist"));
    // For a copy, trackId gives the original's id and not the id of the row that was loaded.
    EXPECT_EQ(logic.trackId(), track);
    logic.storeFades(1.5, 160);
    EXPECT_DOUBLE_EQ(column("tracks", track, "fadeOutPos").toDouble(), 160);
    EXPECT_DOUBLE_EQ(column("playlist", kept, "fadeOutPos").toDouble(), 160);
    // The aired copy keeps its 0, while the track and the kept copy take 160.
    EXPECT_DOUBLE_EQ(column("playlist", aired, "fadeOutPos").toDouble(), 0);
}

TEST_F(TrackPropsTest, FindGoesToTheOtherGridAndFlashesIt)
{
    ASSERT_TRUE(logic.fillData(free1, "playlist"));
    logic.find();
    // The whole list is compared, so the order counts: the row is located, the track searched for,
    // and then the other grid flashes.
    EXPECT_EQ(host.calls, (QStringList{"locate:" + QString::number(free1), "search:" + QString::number(track), "blink:tracks"}));
    // Calls add up over the test, and the next comparison is again with the whole list.
    host.calls.clear();
    ASSERT_TRUE(logic.fillData(track, "tracks"));
    logic.find();
    // Starting from the track, the row located is its aired copy, although later copies exist; the
    // search still uses the track's id.
    EXPECT_EQ(host.calls, (QStringList{"locate:" + QString::number(aired), "search:" + QString::number(track), "blink:playlist"}));
}

}  // namespace
