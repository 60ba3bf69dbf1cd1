#include "ScheduleFixture.h"

#include "programme/GeneratorTime.h"
#include "programme/GeneratorUnit.h"

namespace {

// The editor writes, the generator's next run places: nothing is handed over but the tables.
class ScheduleToAir : public ScheduleTest {
protected:
    void SetUp() override
    {
        ScheduleTest::SetUp();
        gen = std::make_unique<TGeneratorForm>();
        gen->setRandomSeed(3);
    }
    void TearDown() override
    {
        gen.reset();
        ScheduleTest::TearDown();
    }
    // Minute keys at which the run placed a track.
    QVector<qint64> placed(int trackId)
    {
        QVector<qint64> out;
        auto q = App->FDConnectionTracks.query(
            QStringLiteral("select startdatetime from playlist where originalId=:ID order by startdatetime"));
        q.bind(QStringLiteral(":ID"), trackId);
        while (q.next()) {
            qint64 k = 0;
            EXPECT_TRUE(zsched::keyOfStart(q.value(0).toDouble(), &k)) << q.value(0).toDouble();
            out << k;
        }
        return out;
    }
    void run()
    {
        App->FDConnectionTracks.exec(QStringLiteral("delete from playlist"));
        ASSERT_TRUE(gen->generate(false));
    }

    std::unique_ptr<TGeneratorForm> gen;
};

// The window of a run at 10:40 is 10:40..12:10.
TEST_F(ScheduleToAir, RuleCreatedForATagPlacesTheTaggedItemAtItsMinutes)
{
    const int jingle = addTrack(QStringLiteral("tracks"), QStringLiteral("Отбивка"), QStringLiteral("ЧАС"));
    ASSERT_TRUE(editor.openOrCreateSchedule4format(QStringLiteral("ЧАС")));
    editor.toggleCell(colOf(10), rowOf(11, 0), TTrackScheduleLogic::kFlip);
    editor.toggleCell(colOf(10), rowOf(11, 30), TTrackScheduleLogic::kFlip);
    editor.toggleCell(colOf(10), rowOf(12, 30), TTrackScheduleLogic::kFlip);  // beyond the window
    editor.refressh(false);
    run();
    EXPECT_EQ(placed(jingle), (QVector<qint64>{key(11, 0), key(11, 30)}));

    // Switched off in the editor: the next run leaves it out.
    editor.toggleCell(colOf(10), rowOf(11, 30), TTrackScheduleLogic::kFlip);
    run();
    EXPECT_EQ(placed(jingle), (QVector<qint64>{key(11, 0)}));
}

TEST_F(ScheduleToAir, RuleCreatedForARowPlacesThatRow)
{
    const int advert = addTrack(QStringLiteral("tracks"), QStringLiteral("Реклама"), {}, 0, 3);
    editor.fillData(advert, QStringLiteral("tracks"));
    editor.toggleCell(colOf(10), rowOf(11, 19), TTrackScheduleLogic::kSet);
    editor.refressh(false);
    run();
    EXPECT_EQ(placed(advert), (QVector<qint64>{key(11, 19)}));

    // Moved in the editor: the run follows.
    ASSERT_TRUE(editor.moveCell(colOf(10), rowOf(11, 19), colOf(10), rowOf(11, 35), false).isEmpty());
    run();
    EXPECT_EQ(placed(advert), (QVector<qint64>{key(11, 35)}));
}

// An endless hourly rule made long ago still places every hour: 9999 hours would have run out
// after about 416 days.
TEST_F(ScheduleToAir, EndlessRuleKeepsPlacingYearsLater)
{
    const int jingle = addTrack(QStringLiteral("tracks"), QStringLiteral("Отбивка"), QStringLiteral("ЧАС"));
    zsys::Clock::setFixed(QDateTime(QDate(2025, 9, 10), QTime(9, 0)));
    ASSERT_TRUE(editor.openOrCreateSchedule4format(QStringLiteral("ЧАС")));
    editor.applyTemplate(QStringLiteral("ЧАС"), true);
    editor.applyTemplate(QStringLiteral("каждый час 1 блок"), false);  // 07:19 .. 20:19 daily

    const struct {
        QDateTime now;
        QVector<qint64> expected;
    } cases[] = {
        {QDateTime(QDate(2025, 9, 10), QTime(10, 40)), {key(11, 0, 10, 9, 2025), key(11, 19, 10, 9, 2025), key(12, 0, 10, 9, 2025)}},
        {QDateTime(QDate(2026, 11, 1), QTime(10, 40)), {key(11, 0, 1, 11, 2026), key(11, 19, 1, 11, 2026), key(12, 0, 1, 11, 2026)}},
        {QDateTime(QDate(2027, 3, 10), QTime(10, 40)), {key(11, 0, 10, 3, 2027), key(11, 19, 10, 3, 2027), key(12, 0, 10, 3, 2027)}},
        {QDateTime(QDate(2027, 3, 10), QTime(23, 10)), {key(0, 0, 11, 3, 2027)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now.toString(Qt::ISODate).toStdString());
        zsys::Clock::setFixed(c.now);
        gen->isBusy = 0;
        run();
        EXPECT_EQ(placed(jingle), c.expected);
    }
}

}  // namespace

namespace {

// The opener placed by the tag's schedule closes its block when free time follows; a closer
// placed by a schedule is never closed again.
TEST_F(ScheduleToAir, OpenerPlacedByTheTagScheduleGetsACloser)
{
    const int opener = addTrack(QStringLiteral("tracks"), QStringLiteral("Открывашка"), QStringLiteral("РЕК"));
    const int closer = addTrack(QStringLiteral("tracks"), QStringLiteral("Закрывашка"), QStringLiteral("ТЕЛ"));
    ASSERT_TRUE(editor.openOrCreateSchedule4format(QStringLiteral("РЕК")));
    editor.toggleCell(colOf(10), rowOf(11, 19), TTrackScheduleLogic::kSet);
    // An advert tagged as a closer, at its own time.
    const int taggedAdvert = addTrack(QStringLiteral("tracks"), QStringLiteral("Реклама-ТЕЛ"), QStringLiteral("ТЕЛ"), 0, 3);
    editor.fillData(taggedAdvert, QStringLiteral("tracks"));
    editor.toggleCell(colOf(10), rowOf(11, 40), TTrackScheduleLogic::kSet);
    run();
    EXPECT_EQ(placed(opener), (QVector<qint64>{key(11, 19)}));
    EXPECT_EQ(placed(taggedAdvert), (QVector<qint64>{key(11, 40)}));
    // 10 s of opener, then the closer a second later; none after the tagged advert.
    auto q = App->FDConnectionTracks.query(
        QStringLiteral("select startdatetime from playlist where originalId=:ID order by startdatetime"));
    q.bind(QStringLiteral(":ID"), closer);
    QVector<qint64> closers;
    while (q.next())
        closers << gentime::ms(q.value(0).toDouble());
    EXPECT_EQ(closers, (QVector<qint64>{gentime::ms(at(11, 19)) + 11000}));
}

}  // namespace
