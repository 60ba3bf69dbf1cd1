// Short days of the whole air chain (generator, keeper, transport, audio library, on-air log) from
// an empty playlist, with the faults a station meets thrown in.
#include "bench/day_of_air/DayOfAir.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

void print(const rehearsal::DayResult& r)
{
    for (const auto& f : r.figures)
        std::printf("%s: %g %s\n", f.name.toUtf8().constData(), f.value, f.unit.toUtf8().constData());
}

// A short day on the 320-song library with a one-hour no-repeat window, its sound made once.
rehearsal::DayOptions shortDay(double hours, bool faults)
{
    rehearsal::DayOptions o;
    o.hours = hours;
    o.songs = 320;
    o.noRepeatHours = 1;
    o.faults = faults;
    o.audioCache = QStringLiteral(ZRV_REHEARSAL_AUDIO);
    return o;
}

// The air never silent or stopped, every hour signal heard in time, no song inside its window,
// every start on the air log once.
void expectSoundAir(const rehearsal::DayResult& r)
{
    EXPECT_EQ(r.value("dead_air_s"), 0);
    EXPECT_LT(r.value("longest_silence_s"), 2);
    EXPECT_EQ(r.value("air_stopped"), 0);
    EXPECT_EQ(r.value("exceptions"), 0);
    EXPECT_EQ(r.value("hour_signals_missed"), 0);
    // Within the row's deviation, give or take one transport tick and the decoder's lead-in.
    EXPECT_LE(r.value("hour_signal_late_max_s"), r.value("hour_signal_deviation_s") + 0.2);
    // Early by the deviation plus the shortage the keeper leaves unfilled (under 2.6 s).
    EXPECT_LE(r.value("hour_signal_early_max_s"), r.value("hour_signal_deviation_s") + 2.6 + 0.2);
    EXPECT_EQ(r.value("repeats_inside_window"), 0);
    EXPECT_EQ(r.value("rows_aired_twice"), 0);
    EXPECT_DOUBLE_EQ(r.value("airlog_rows_vs_aired"), 1.0);
}

TEST(ShortRehearsal, TwoHoursWithFaultsKeepTheAirGoingWithoutDeadAirOrLostRows)
{
    if (QProcess::execute("sox", {"--version"}) != 0)
        GTEST_SKIP() << "no sox";
    rehearsal::DayOptions o = shortDay(2, true);
    QString error;
    ASSERT_TRUE(rehearsal::prepareAudio(o, &error)) << error.toStdString();

    const rehearsal::DayResult r = rehearsal::runDay(o);
    print(r);

    EXPECT_TRUE(r.faultProblems.isEmpty()) << r.faultProblems.join("; ").toStdString();
    EXPECT_GT(r.starts, 150);
    expectSoundAir(r);
    EXPECT_EQ(r.value("adverts_missed"), 0);
    EXPECT_LT(r.value("log_mb_per_day"), 20);
}

// The wall clock is set back an hour by hand in the middle of the air (the zone's offset stays, so
// the playlist keeps its numbers): the air neither stops nor waits for the hour to come round again.
TEST(ShortRehearsal, AClockSetBackAnHourNeitherStopsNorStallsTheAir)
{
    if (QProcess::execute("sox", {"--version"}) != 0)
        GTEST_SKIP() << "no sox";
    rehearsal::DayOptions o = shortDay(1.5, false);
    o.clockBackAtHour = 1.2;
    QString error;
    ASSERT_TRUE(rehearsal::prepareAudio(o, &error)) << error.toStdString();

    const rehearsal::DayResult r = rehearsal::runDay(o);
    print(r);
    EXPECT_EQ(r.value("dead_air_s"), 0);
    EXPECT_LT(r.value("longest_silence_s"), 2);
    EXPECT_EQ(r.value("air_stopped"), 0);
    EXPECT_EQ(r.value("exceptions"), 0);
    EXPECT_EQ(r.value("rows_aired_twice"), 0);
    EXPECT_DOUBLE_EQ(r.value("airlog_rows_vs_aired"), 1.0);
}

// The clocks go back (Moscow, 31 October 2010: 03:00 summer time becomes 02:00 winter time) in
// the middle of the air: the repeated hour is aired with songs ranked for it, and the hour signal
// planned for 03:00 sounds at 03:00 of the winter offset, an hour after the change.
TEST(ShortRehearsal, WhenTheClocksGoBackTheRepeatedHourHasNoRepeatsAndTheNextHourSignalIsOnTime)
{
    if (QProcess::execute("sox", {"--version"}) != 0)
        GTEST_SKIP() << "no sox";
    rehearsal::DayOptions o = shortDay(2.25, false);  // to 03:05 winter time
    o.date = QDate(2010, 10, 31);
    o.from = QTime(1, 50);
    QString error;
    ASSERT_TRUE(rehearsal::prepareAudio(o, &error)) << error.toStdString();

    const rehearsal::DayResult r = rehearsal::runDay(o);
    print(r);
    // 02:00 summer time and 03:00 winter time.
    EXPECT_EQ(r.value("hour_signals_expected"), 2);
    expectSoundAir(r);
}

// A station left alone: its disk full for ten minutes (low for twenty before), its settings file
// unwritable for twenty minutes, and a second station beside it asking its own watchdog for
// restarts, once through settings that point at this station's watchdog by mistake.
TEST(ShortRehearsal, AFullDiskALockedSettingsFileAndASecondStationLeaveTheAirTheSettingsAndTheAirLogWhole)
{
    if (QProcess::execute("sox", {"--version"}) != 0)
        GTEST_SKIP() << "no sox";
    rehearsal::DayOptions o = shortDay(1.5, false);
    o.diskFullAtHour = 0.5;
    o.settingsLockedAtHour = 0.9;
    o.settingsLockedHours = 1.0 / 3;
    o.secondStation = true;
    o.secondStationEveryMin = 10;
    QString error;
    ASSERT_TRUE(rehearsal::prepareAudio(o, &error)) << error.toStdString();

    const rehearsal::DayResult r = rehearsal::runDay(o);
    print(r);

    EXPECT_TRUE(r.faultProblems.isEmpty()) << r.faultProblems.join("; ").toStdString();
    // On air throughout, each start once on the air log. (While the playlist cannot be written
    // either, the transport's writes fail: the hour signal and the no-repeat window are not held
    // to the minute then.)
    EXPECT_EQ(r.value("dead_air_s"), 0);
    EXPECT_LT(r.value("longest_silence_s"), 2);
    EXPECT_EQ(r.value("air_stopped"), 0);
    EXPECT_EQ(r.value("restarts_asked"), 0);
    EXPECT_EQ(r.value("hour_signals_missed"), 0);
    EXPECT_EQ(r.value("rows_aired_twice"), 0);
    EXPECT_DOUBLE_EQ(r.value("airlog_rows_vs_aired"), 1.0);
    EXPECT_EQ(r.value("settings_intact"), 1);
    EXPECT_GT(r.value("disk_full_starts_heard"), 5);
    EXPECT_DOUBLE_EQ(r.value("airlog_rows_vs_aired_disk_full"), 1.0);
    EXPECT_EQ(r.value("airlog_kept_at_end"), 0);
    EXPECT_GT(r.value("low_space_shown_before_full_s"), 0);
    EXPECT_EQ(r.value("restarts_of_other_station"), 0);
    EXPECT_GE(r.value("second_station_restarts_asked"), 5);
    EXPECT_EQ(r.value("second_station_restarts_heard"), r.value("second_station_restarts_asked"));
}

}  // namespace
