// Two hours of the whole air chain (generator, keeper, transport, audio library, on-air log) from
// an empty playlist, with broken files and a locked library thrown in.
#include "bench/day_of_air/DayOfAir.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

TEST(ShortRehearsal, TwoHoursWithFaultsKeepTheAirGoingWithoutDeadAirOrLostRows)
{
    if (QProcess::execute("sox", {"--version"}) != 0)
        GTEST_SKIP() << "no sox";
    rehearsal::DayOptions o;
    o.hours = 2;
    o.songs = 320;
    o.noRepeatHours = 1;
    o.audioCache = QStringLiteral(ZRV_REHEARSAL_AUDIO);
    QString error;
    ASSERT_TRUE(rehearsal::prepareAudio(o, &error)) << error.toStdString();

    const rehearsal::DayResult r = rehearsal::runDay(o);
    for (const auto& f : r.figures)
        std::printf("%s: %g %s\n", f.name.toUtf8().constData(), f.value, f.unit.toUtf8().constData());

    EXPECT_TRUE(r.faultProblems.isEmpty()) << r.faultProblems.join("; ").toStdString();
    EXPECT_GT(r.starts, 150);
    EXPECT_EQ(r.value("dead_air_s"), 0);
    EXPECT_LT(r.value("longest_silence_s"), 2);
    EXPECT_EQ(r.value("air_stopped"), 0);
    EXPECT_EQ(r.value("exceptions"), 0);
    EXPECT_EQ(r.value("hour_signals_missed"), 0);
    // Within the row's deviation, give or take one transport tick and the decoder's lead-in.
    EXPECT_LE(r.value("hour_signal_late_max_s"), r.value("hour_signal_deviation_s") + 0.2);
    // Early by the deviation plus the shortage the keeper leaves unfilled (under 2.6 s).
    EXPECT_LE(r.value("hour_signal_early_max_s"), r.value("hour_signal_deviation_s") + 2.6 + 0.2);
    EXPECT_EQ(r.value("adverts_missed"), 0);
    EXPECT_EQ(r.value("repeats_inside_window"), 0);
    EXPECT_EQ(r.value("rows_aired_twice"), 0);
    EXPECT_DOUBLE_EQ(r.value("airlog_rows_vs_aired"), 1.0);
    EXPECT_LT(r.value("log_mb_per_day"), 20);
}

// The wall clock goes back an hour in the middle of the air (the end of daylight saving, or a
// clock corrected by hand): the air neither stops nor waits for the hour to come round again.
TEST(ShortRehearsal, AClockSetBackAnHourNeitherStopsNorStallsTheAir)
{
    if (QProcess::execute("sox", {"--version"}) != 0)
        GTEST_SKIP() << "no sox";
    rehearsal::DayOptions o;
    o.hours = 1.5;
    o.songs = 320;
    o.noRepeatHours = 1;
    o.faults = false;
    o.clockBackAtHour = 1.2;
    o.audioCache = QStringLiteral(ZRV_REHEARSAL_AUDIO);
    QString error;
    ASSERT_TRUE(rehearsal::prepareAudio(o, &error)) << error.toStdString();

    const rehearsal::DayResult r = rehearsal::runDay(o);
    EXPECT_EQ(r.value("dead_air_s"), 0);
    EXPECT_LT(r.value("longest_silence_s"), 2);
    EXPECT_EQ(r.value("air_stopped"), 0);
    EXPECT_EQ(r.value("exceptions"), 0);
    EXPECT_EQ(r.value("rows_aired_twice"), 0);
    EXPECT_DOUBLE_EQ(r.value("airlog_rows_vs_aired"), 1.0);
}

}  // namespace
