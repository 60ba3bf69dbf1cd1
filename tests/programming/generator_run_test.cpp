/*
 * Runs whole generations through gen->generate and checks what reaches the playlist and trax
 * tables, the log and the calls recorded by the host. A test first builds a library, schedules and
 * rules with the fixture's helpers, then runs once or twice and reads the rows back with its own
 * queries. Results depend on a clock standing at 10:40 on 10.03.2026, which opens a window of an
 * hour and a half up to 12:10. WholeRun puts a full station library on top of the common fixture
 * and keeps the ids, so that its tests can tell songs, jingles and scheduled items apart in the
 * result.
 */
#include "GeneratorFixture.h"

namespace {

// Times are in two units here: start is in days, duration in tenths of a second. A 30 s advert has
// duration 300, and 300 / 864000 is its length in days, ready to be added to start.
struct Row {
    int originalId;
    double start;
    QString title;
    QString format;
    int type;
    qint64 duration;
};

// Sorting by start and then by row id gives rows that share a moment a stable order. Callers rely
// on first() and last() being the two ends of the air, and on a later run's rows following an
// earlier run's. The select list must keep the order of the value(n) indexes below.
QVector<Row> playlistRows()
{
    QVector<Row> rows;
    auto q = App->FDConnectionTracks.query(
        "select originalId, startdatetime, title, format, type, duration from playlist order by startdatetime, id");
    while (q.next())
        rows.push_back(Row{q.value(0).toInt(), q.value(1).toDouble(), q.value(2).toString(), q.value(3).toString(),
                           q.value(4).toInt(), q.value(5).toLongLong()});
    return rows;
}

// Most clock times have no exact binary value as a fraction of a day, so two routes to the same
// moment can differ in the last bits. Comparing whole milliseconds removes that noise.
qint64 msOf(double d) { return gentime::ms(d); }

TEST_F(GeneratorTest, BusyGeneratorRefusesARun)
{
    // isBusy is a moment, not a flag: the generator counts as busy while it lies ahead of the
    // clock. The time left, 15 seconds here, is what the hint shows.
    gen->isBusy = zsys::Clock::nowDays() + seconds(15);
    EXPECT_FALSE(gen->generate(true));
    EXPECT_TRUE(host.hinted(100, QStringLiteral("Генератор эфира занят, подождите... 15s")));
    // Hints are recorded apart from calls, so a refused run must leave this list empty although it
    // did show a hint.
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_EQ(tracksDb().scalar("select count(*) from playlist").toInt(), 0);
}

// Placed occurrences of one rule in a window of 10:40..12:10.
TEST_F(GeneratorTest, RulesAirAtTheirRepetitionsInsideTheWindow)
{
    struct Case {
        const char* name;
        double start;
        int repeatMinutes;
        int repeatCount;
        QVector<double> expected;
    };
    // repeatCount counts airings after the first: 9:10 with 2 x 60 gives 9:10, 10:10 and 11:10,
    // and the last alone falls inside. The window is open at its start and closed at its end: 8:40
    // plus two hours is 10:40 and is dropped, while 12:10 is kept. With a zero interval the count
    // has no effect, and a negative count gives no airing at all, not even the first.
    const Case cases[] = {
        {"1.5 h before, 2 x 60", at(9, 10), 60, 2, {at(11, 10)}},
        {"last airing on the window start", at(8, 40), 60, 2, {}},
        {"airing on the window end", at(12, 10), 60, 0, {at(12, 10)}},
        {"once", at(11, 0), 60, 0, {at(11, 0)}},
        {"no interval", at(11, 30), 0, 5, {at(11, 30)}},
        {"negative count", at(11, 0), 60, -1, {}},
        {"started before, lasting into the window", at(9, 0), 60, 3, {at(11, 0), at(12, 0)}},
        {"inactive", at(11, 0), 60, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tables live through all the cases of the loop. Without this a rule or placement of
        // an earlier case would be counted in the next one.
        App->FDConnectionSchedule.exec("delete from sheduler_rulez; delete from schedules");
        tracksDb().exec("delete from tracks; delete from playlist");
        const int schedule = addSchedule("s");
        addRule(schedule, c.start, c.repeatMinutes, c.repeatCount, std::string(c.name) == "inactive" ? 0 : 1);
        addScheduled("promo", 4, 30, schedule, 30);
        ASSERT_TRUE(gen->generate(false));
        QVector<double> placed;
        auto q = tracksDb().query("select startdatetime from trax where scheduleID=:S order by startdatetime");
        q.bind(":S", schedule);
        while (q.next())
            placed << q.value(0).toDouble();
        // Must be an assertion: the loop below indexes both lists with the same i and would run
        // past the shorter one.
        ASSERT_EQ(placed.size(), c.expected.size());
        for (int i = 0; i < placed.size(); ++i)
            EXPECT_EQ(msOf(placed[i]), msOf(c.expected[i]));
    }
}

// A station's hour: hour signals, an advert block with its opener, adverts and closers, songs between.
class WholeRun : public GeneratorTest {
protected:
    // The base set-up has to come first, because everything below writes into the settings and
    // databases of the common fixture.
    void SetUp() override
    {
        GeneratorTest::SetUp();
        // Ten codes go round three times over thirty songs. Full six-digit codes are mixed with
        // short ones, an empty one, one with digits above 2 and one that starts with a letter, so
        // the run has to cope with all of them. Lengths rise from 200 s to 403 s, about 9000 s in
        // total, enough to fill the 5400 s window without repeating a song.
        const char* formats[] = {"021101", "111111", "2", "0", "121212", "101010", "", "3333", "А1", "211"};
        for (int i = 0; i < 30; ++i)
            songs << addSong(QStringLiteral("song%1").arg(i), formats[i % 10], 200 + 7 * i);
        for (int i = 0; i < 4; ++i)
            jingles << addJingle(QStringLiteral("jingle%1").arg(i), 6 + i);
        fillers << addJingle("filler5", 5, "ДОБ") << addJingle("filler9", 9, "ДОБ") << addJingle("filler13", 13, "ДОБ");
        closers << addJingle("closer", 4, "ТЕЛ") << addJingle("closer2", 5, "ТЕЛ");

        const int hourSchedule = addSchedule("ЧАС");
        // This key ties the tag to a schedule. The hour signals carry the tag alone and no
        // schedule of their own, so without the key no rule would place them. Starting at midnight
        // and repeating hourly, the rule gives 11:00 and 12:00 inside the window.
        ini().writeInteger("schedule", "formatЧАС", hourSchedule);
        addRule(hourSchedule, at(0, 0), 60, 9999);
        hourSignals << addJingle("hour A", 10, "ЧАС") << addJingle("hour B", 12, "ЧАС");
        for (int id : hourSignals)
            tracksDb().exec(QStringLiteral("update tracks set deviation=0 where id=%1").arg(id));

        const int blockSchedule = addSchedule("РЕК");
        ini().writeInteger("schedule", "formatРЕК", blockSchedule);
        // 1440 minutes make a daily rule. It starts on the 9th, so the airing at 11:20 on the 10th
        // is its first repeat and not its start.
        addRule(blockSchedule, at(11, 20, 0, 9), 1440, 9999);
        opener = addJingle("opener", 5, "РЕК");  // priority 0: raised by the run

        const int advertSchedule = addSchedule("adverts");
        // The first advert begins just as the 5 s opener of 11:20:00 ends. The second lasts from
        // 11:45:00 to 11:45:30, the moment at which the programme below starts.
        addRule(advertSchedule, at(11, 20, 5), 0, 0);
        addRule(advertSchedule, at(11, 45), 0, 0);
        advertId = addScheduled("advert", 3, 30, advertSchedule, 10);

        // A programme straight after the second advert: no free time, no closer there.
        const int programmeSchedule = addSchedule("programme");
        addRule(programmeSchedule, at(11, 45, 30), 0, 0);
        programmeId = addScheduled("programme", 4, 300, programmeSchedule, 5);

        // History in both stored forms.
        addAirlog(songs[0], at(10, 0));
        // With a no-repeat time of three hours at least, plays at 10:00 and 9:30 bar these two
        // songs until 13:00 and 12:30, both past the window end at 12:10.
        addAirlog(songs[1], at(9, 30), true);
    }

    // Ids in order of creation, so songs[0] and songs[1] are the two with a history.
    QVector<int> songs, jingles, fillers, closers, hourSignals;
    int opener = 0, advertId = 0, programmeId = 0;
};

TEST_F(WholeRun, FillsTheWindowAroundTheFixedItems)
{
    host.currentId = 0;
    ASSERT_TRUE(gen->generate(true));
    const QVector<Row> rows = playlistRows();
    ASSERT_FALSE(rows.isEmpty());
    // With an empty playlist the air starts at the clock's own time.
    EXPECT_EQ(msOf(rows.first().start), msOf(at(10, 40)));

    QVector<double> hourStarts;
    QSet<int> hourIds;
    int closersAfterAdverts = 0;
    for (int i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        if (r.format == QStringLiteral("ЧАС")) {
            hourStarts << r.start;
            hourIds << r.originalId;
        }
        if (r.originalId == advertId) {
            // A closer is looked for one second after the advert ends. The advert of 11:20:05 ends
            // at 11:20:35, so its closer is due at 11:20:36. For the advert of 11:45 that moment
            // would be 11:45:31, already inside the programme, hence the opposite expectation.
            const double end = r.start + r.duration / 864000.0;
            bool closed = false;
            for (const Row& o : rows)
                closed = closed || (o.format == QStringLiteral("ТЕЛ") && msOf(o.start) == msOf(end) + 1000);
            if (msOf(r.start) == msOf(at(11, 20, 5))) {
                EXPECT_TRUE(closed) << "advert with free time after it";
                ++closersAfterAdverts;
            } else {
                EXPECT_FALSE(closed) << "advert followed at once by the programme";
            }
        }
    }
    // Without this count the checks in the loop would pass even if no advert had been placed at
    // 11:20:05.
    EXPECT_EQ(closersAfterAdverts, 1);
    ASSERT_EQ(hourStarts.size(), 2);
    EXPECT_EQ(msOf(hourStarts[0]), msOf(at(11, 0)));
    EXPECT_EQ(msOf(hourStarts[1]), msOf(at(12, 0)));
    EXPECT_EQ(hourIds.size(), 1);  // one signal drawn for the whole run

    // The opener at its time, raised in priority; the programme at its time.
    bool openerPlaced = false, programmePlaced = false;
    for (const Row& r : rows) {
        openerPlaced = openerPlaced || (r.originalId == opener && msOf(r.start) == msOf(at(11, 20)));
        programmePlaced = programmePlaced || (r.originalId == programmeId && msOf(r.start) == msOf(at(11, 45, 30)));
    }
    EXPECT_TRUE(openerPlaced);
    EXPECT_TRUE(programmePlaced);
    // The run writes the raised priority back to the library row, so later runs find it there as
    // well.
    EXPECT_EQ(tracksDb().scalar(QStringLiteral("select priority from tracks where id=%1").arg(opener)).toInt(), 2);

    // No song twice inside its no-repeat window (3 hours at least), none played just before.
    QSet<int> songSet(songs.begin(), songs.end());
    // The run covers an hour and a half, less than the shortest no-repeat window, so a second
    // appearance anywhere in it is a breach and one set for the whole playlist is enough.
    QSet<int> seen;
    for (const Row& r : rows) {
        if (!songSet.contains(r.originalId))
            continue;
        EXPECT_FALSE(seen.contains(r.originalId)) << r.title.toStdString();
        seen << r.originalId;
    }
    EXPECT_FALSE(seen.contains(songs[0]));
    EXPECT_FALSE(seen.contains(songs[1]));
    // Songs fill the free time up to the window end.
    EXPECT_GE(msOf(rows.last().start + rows.last().duration / 864000.0), msOf(at(12, 10)) - 1000);

    // Copies of the library rows.
    auto q = tracksDb().query(
        "select count(*) from playlist p join tracks t on t.id=p.originalId where p.title=t.title and p.updated=:U");
    // An exact match on a floating-point time works because the clock stands still: nowDays()
    // gives the same value here as during the run. Ids in tracks are unique, so the join can't
    // count a row twice, and equality with rows.size() means each row has its original, its title
    // and this stamp.
    q.bind(":U", zsys::Clock::nowDays() - 1);
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), rows.size());

    // A finished run leaves isBusy behind the clock, by a day and a second at most, which lets the
    // next run start at once.
    EXPECT_GE(gen->isBusy, zsys::Clock::nowDays() - 1 - seconds(1));
    EXPECT_LT(gen->isBusy, zsys::Clock::nowDays());
    EXPECT_EQ(host.calls.first(), QStringLiteral("explain:Синтез эфира с 10.03.2026 10:40:00 до 12:10:00"));
    // The order matters as much as the calls: the notice goes up before the playlist is refreshed
    // and comes down after everything else.
    EXPECT_EQ(host.calls.mid(1), (QStringList{"notice:on", "refresh:playlist", "VK_F2proc", "sanitize", "notice:off"}));
    EXPECT_TRUE(host.hinted(101, QStringLiteral("Синтез эфира завершён за ")));
}

TEST_F(WholeRun, LeavesItsLogInAFile)
{
    ASSERT_TRUE(gen->generate(false));
    // Delivers the events queued during the run before the name and content of the log are looked
    // at.
    QCoreApplication::processEvents();
    ASSERT_FALSE(gen->lastRunLogFile.isEmpty());
    // The name is built from the start of the window. Comparing the beginning leaves the rest of
    // the name open.
    EXPECT_TRUE(gen->lastRunLogFile.startsWith(App->ZorvanePath + QStringLiteral("Logs/air_generator/10_03_2026_10_40_00")));
    QFile f(gen->lastRunLogFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("Старт генератора\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral(": +закрывашка. IDs=")));
    EXPECT_TRUE(text.contains(QStringLiteral("Внимание! были найдены рекламные открывашки с низким приоритетом")));
    EXPECT_TRUE(text.contains(QStringLiteral("в плейлист! 10.03.2026 10:40:00 ")));
    EXPECT_TRUE(host.hinted(101, QStringLiteral("Лог генератора: ")));
}

// Hours of air as the wall clock counts them: at 01:30 on the night the clock skips from 02:00 to
// 03:00 (Moscow, 27 March 2011) an hour and a half of air reaches 04:00, so the items of 03:00 to
// 04:00 are placed by this run, not left behind the rows of the skipped hour.
TEST_F(WholeRun, TheRunCoversHoursOfAirOverASkippedHour)
{
    // Half an hour passes up to 02:00, the clock then shows 03:00, and the remaining hour ends at
    // 04:00. Adding 1.5 hours to the date alone would give 03:00.
    zsys::Clock::setFixed(QDateTime(QDate(2011, 3, 27), QTime(1, 30)));
    gen->isBusy = 0;  // set when the generator was made, fifteen years later
    ASSERT_TRUE(gen->generate(false));
    EXPECT_TRUE(logHas(QStringLiteral("Генерировать на 1.5 часов (с 27.03.2011 01:30:00 до 27.03.2011 04:00:00)")));
}

TEST_F(WholeRun, NextRunStartsAtTheEndOfThePlaylist)
{
    ASSERT_TRUE(gen->generate(false));
    const QVector<Row> first = playlistRows();
    // The clock has not moved, so the second run can find its start in the stored rows alone: the
    // last start plus its duration.
    const double end = first.last().start + first.last().duration / 864000.0;
    ASSERT_TRUE(gen->generate(false));
    EXPECT_TRUE(logHas(QStringLiteral("Генерировать на 1.5 часов (с ") + gentime::dateTimeText(end)));
    // The no-repeat windows see the songs of the first run in the playlist.
    QSet<int> songSet(songs.begin(), songs.end());
    QSet<int> firstSongs;
    for (const Row& r : first)
        if (songSet.contains(r.originalId))
            firstSongs << r.originalId;
    const int fresh = songs.size() - firstSongs.size() - 2;  // two more played before, in the on-air log
    ASSERT_GE(fresh, 5);
    const QVector<Row> all = playlistRows();
    int checked = 0;
    // The second window opens where the first ended, so in start order its rows begin at
    // first.size(). Five songs are checked and no more, because two runs need about 10800 s of air
    // and the library has about 9000 s: later rows may have to repeat.
    for (int i = first.size(); i < all.size() && checked < 5; ++i) {
        if (!songSet.contains(all[i].originalId))
            continue;
        ++checked;
        EXPECT_FALSE(firstSongs.contains(all[i].originalId)) << all[i].title.toStdString();
    }
    // Fails when the second run placed fewer than five songs, a case the loop alone would let
    // pass.
    EXPECT_EQ(checked, 5);
}

TEST_F(GeneratorTest, EmptyHourScheduleIsReported)
{
    addSong("a", "111111");
    // The key points to a schedule without rules. That is worth a warning but must not stop the
    // run, which still fills the window with the song.
    ini().writeInteger("schedule", "formatЧАС", addSchedule("empty"));
    ASSERT_TRUE(gen->generate(false));
    EXPECT_TRUE(logHas(QStringLiteral("Внимание! найден формат часового ролика, но расписание пустое!")));
    EXPECT_GT(tracksDb().scalar("select count(*) from playlist").toInt(), 0);
}

TEST_F(GeneratorTest, FailedRunIsLoggedAndReleasesTheLock)
{
    addSong("a", "111111");
    tracksDb().exec("drop table playlist");
    // True means that the run was not refused, not that it succeeded. The database error stays
    // inside generate: it goes to the daily log, and the lock and the notice are still released.
    EXPECT_TRUE(gen->generate(true));
    EXPECT_TRUE(dailyLog().contains(QStringLiteral("generate: error: ")));
    EXPECT_LT(gen->isBusy, zsys::Clock::nowDays());
    EXPECT_EQ(host.calls.last(), QStringLiteral("notice:off"));
    EXPECT_FALSE(host.hinted(101, QStringLiteral("Синтез эфира завершён")));
}

}  // namespace

namespace {

TEST_F(GeneratorTest, RelayFillIsWrittenCopyByCopy)
{
    ini().writeInteger("air", "clockFillBy", 2);
    TrackSpec relay;
    relay.title = "relay";
    relay.type = 5;
    relay.lineIn = 1;
    relay.seconds = 3600;
    const int id = addTrack(relay);
    ASSERT_TRUE(gen->generate(false));
    QVector<qint64> starts;
    auto q = tracksDb().query("select originalId, startdatetime from playlist order by startdatetime");
    while (q.next()) {
        EXPECT_EQ(q.value(0).toInt(), id);
        starts << msOf(q.value(1).toDouble());
    }
    // Copies follow end to end: 3600 s from 10:40 puts the second at 11:40. That one lasts until
    // 12:40, past the window end at 12:10, so there is no third.
    EXPECT_EQ(starts, (QVector<qint64>{msOf(at(10, 40)), msOf(at(11, 40))}));
}

TEST_F(WholeRun, RankingsBetweenRunsSeeTheLastRun)
{
    ASSERT_TRUE(gen->generate(false));
    // With the playlist emptied, the last run is known through trax alone, which must therefore
    // keep its rows after generate returns.
    tracksDb().exec("delete from playlist");
    auto q = tracksDb().query(
        "select x.trackId from trax x join tracks t on t.id=x.trackId where t.type=1 order by x.startdatetime limit 1");
    ASSERT_TRUE(q.next());
    const int placed = q.value(0).toInt();
    gen->fillSongWinners(-1, at(12, 10), 0, false, QString());
    const TCandidate* c = candidate(placed);
    ASSERT_NE(c, nullptr);
    // The placed song has no play in the on-air log within this window, so a start after 10:39 can
    // come from no source but the run itself.
    EXPECT_GT(c->startdatetime, at(10, 39));
}

}  // namespace

namespace {

TEST_F(GeneratorTest, TwoRulesAtOneMomentGiveTwoRows)
{
    const int schedule = addSchedule("s");
    addRule(schedule, at(11, 0), 0, 0);
    // An interval with a repeat count of 0 still gives one airing, so both rules fall on 11:00
    // once. Equal moments are not merged: each rule gives its own row.
    addRule(schedule, at(11, 0), 60, 0);
    const int promo = addScheduled("promo", 4, 30, schedule, 30);
    ASSERT_TRUE(gen->generate(false));
    EXPECT_EQ(tracksDb().scalar(QStringLiteral("select count(*) from playlist where originalId=%1").arg(promo)).toInt(), 2);
}

TEST_F(GeneratorTest, GapOfOneSecondBeforeAFixedItemStaysEmpty)
{
    addSong("a", "111111");
    const int schedule = addSchedule("s");
    // Leaves one second free, from 10:40:00 to 10:40:01. A song is available, yet it must not be
    // started for so short a gap, so the first row is the promo.
    addRule(schedule, at(10, 40, 1), 0, 0);
    const int promo = addScheduled("promo", 4, 30, schedule, 0);
    ASSERT_TRUE(gen->generate(false));
    auto q = tracksDb().query("select originalId, startdatetime from playlist order by startdatetime limit 1");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), promo);
    EXPECT_EQ(msOf(q.value(1).toDouble()), msOf(at(10, 40, 1)));
}

}  // namespace
