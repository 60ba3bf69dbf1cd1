/*
 * Checks how a track row is turned into what the user sees: the texts, colours and visible parts
 * of a playlist or library row, the background behind it, and the state of its menu. Rows are
 * built in memory and the current time is passed in, so the results do not depend on when the
 * tests run. Where many states are compared, a table puts each input beside its expected result
 * and one loop walks through it.
 */
#include "mainwindow/TrackRowLook.h"
#include "controls/ZdColor.h"
#include "platform/sys/Clock.h"

#include <gtest/gtest.h>

using namespace zmain;

namespace {

// Gives a date and time as a count of days, so in the rows below minutes are n / 1440 and seconds
// n / 86400.
double at(int y, int mo, int d, int h, int mi, int s = 0)
{
    return zsys::toDays(QDateTime(QDate(y, mo, d), QTime(h, mi, s)));
}

// Noon keeps the small offsets used below far from midnight, where the date would join the time.
const double kNow = at(2026, 3, 5, 12, 0);

// The default deviation of 1, a whole day, makes a free row; 0 makes a fixed one. The preview test
// relies on id 7.
TrackRow song(double start, double deviation = 1)
{
    TrackRow r;
    r.id = 7;
    r.title = QStringLiteral("Песня");
    r.startdatetime = start;
    r.deviation = deviation;
    // Tenths of a second: 2150 / 10 = 215 s.
    r.duration = 2150;  // 3:35
    return r;
}

TEST(PlaylistRowLook, TimeTextShowsTheDateNearMidnightAndForEarlierDays)
{
    // The date joins the time when the start is on another day, but also at 00:02 of the same day.
    // It costs font size: 10 without the date, 8 with it. The 23:50 row is 15 minutes past its
    // start, which brings the size down to 7.
    const struct {
        double start;
        double now;
        const char* text;
        int size;
    } cases[] = {
        {at(2026, 3, 5, 0, 2), at(2026, 3, 5, 0, 1), "00:02:00\r\n5 марта", 8},
        {at(2026, 3, 5, 12, 30), kNow, "12:30:00", 10},
        {at(2025, 12, 31, 23, 50), at(2026, 1, 1, 0, 5), "23:50:00\r\n31 декабря", 7},  // aired long ago
        {at(2026, 3, 6, 23, 58), kNow, "23:58:00\r\n6 марта", 8},
    };
    for (const auto& c : cases) {
        const RowLook L = playlistRowLook(song(c.start), false, c.now, QString());
        EXPECT_EQ(L.timeText, QString::fromUtf8(c.text));
        EXPECT_EQ(L.timeSize, c.size) << c.text;
    }
}

TEST(PlaylistRowLook, FixedFreeLateAndAiredRows)
{
    // Black is for a set time still ahead, grey for a free row, light for a late or aired one.
    // CCCCCC has three equal channels, so their order in fromTColor does not matter here.
    const QColor black(Qt::black), grey(Qt::gray), light = zctl::fromTColor(0xCCCCCC);
    // 20.0 / 86400 of a day is 20 s, which gives bold type and a text in seconds; 120 s is written
    // as 00:02:00 and stays plain. Selecting the fixed row removes its deviation text and shows
    // play, but the selected row that is 11 minutes late gets no play.
    const struct {
        const char* name;
        TrackRow row;
        bool selected;
        QColor timeColor;
        int timeSize;
        // The stripe comes with protectedFlag 10, not with lateness: the row 11 minutes past its
        // start has none, the aired one only 86 s past it does.
        bool underline, bold, stripe, play;
        const char* deviation;
    } cases[] = {
        {"fixed in 5 min", song(kNow + 5.0 / 1440, 0), false, black, 10, true, false, false, false, "точно"},
        {"fixed, selected", song(kNow + 5.0 / 1440, 0), true, black, 10, true, false, false, true, ""},
        {"20 s window", song(kNow + 0.01, 20.0 / 86400), false, black, 10, false, true, false, false, "+/- 20с"},
        {"2 min window", song(kNow + 0.01, 120.0 / 86400), false, black, 10, false, false, false, false, "+/- 00:02:00"},
        {"free", song(kNow + 0.01), false, grey, 10, false, false, false, false, ""},
        {"11 min late", song(kNow - 11.0 / 1440), true, light, 7, false, false, false, false, ""},
        {"aired", [] { auto r = song(kNow - 0.001); r.protectedFlag = 10; return r; }(), false, light, 7, false, false,
         true, false, ""},
    };
    for (const auto& c : cases) {
        const RowLook L = playlistRowLook(c.row, c.selected, kNow, QString());
        EXPECT_EQ(L.timeColor, c.timeColor) << c.name;
        EXPECT_EQ(L.timeSize, c.timeSize) << c.name;
        EXPECT_EQ(L.timeUnderline, c.underline) << c.name;
        // The title is underlined together with the time, so one column of the table serves both.
        EXPECT_EQ(L.titleUnderline, c.underline) << c.name;
        EXPECT_EQ(L.timeBold, c.bold) << c.name;
        EXPECT_EQ(L.airedStripe, c.stripe) << c.name;
        EXPECT_EQ(L.playVisible, c.play) << c.name;
        EXPECT_EQ(L.deviationText, QString::fromUtf8(c.deviation)) << c.name;
        EXPECT_EQ(L.propsVisible, c.selected) << c.name;
    }
}

TEST(PlaylistRowLook, OnAirRowShowsTheCountdownInBlackAndMarkersOnlyTheirTitle)
{
    // Being on air outranks the other signs: the start is almost 29 minutes back and protectedFlag
    // is 10, yet the time stays black. Only the size drops to 7, as in a late row.
    TrackRow r = song(kNow - 0.02);
    r.onAir = 1;
    r.protectedFlag = 10;
    const RowLook L = playlistRowLook(r, true, kNow, QStringLiteral("-01:12"));
    EXPECT_EQ(L.durationText, QStringLiteral("-01:12"));
    EXPECT_EQ(L.timeColor, QColor(Qt::black));
    EXPECT_EQ(L.timeSize, 7);
    EXPECT_TRUE(L.playVisible);
    EXPECT_EQ(L.playHint, QStringLiteral("Микс на следующий!"));

    // The marker is passed as selected, so its parts are hidden because of type -1 and not for
    // want of a selection.
    TrackRow marker = song(at(2126, 1, 1, 0, 0));
    marker.type = -1;
    const RowLook M = playlistRowLook(marker, true, kNow, QString());
    EXPECT_FALSE(M.timeVisible || M.durationVisible || M.propsVisible);
    EXPECT_EQ(M.titleColor, QColor(Qt::white));
    // A row that is not on air, given an empty countdown, shows its own length.
    EXPECT_EQ(playlistRowLook(song(kNow + 0.1), false, kNow, {}).durationText, QStringLiteral("00:03:35"));
}

TEST(LibraryRowLook, StateIconFormatAndTheEmptyList)
{
    TrackRow r = song(0);
    r.format = QStringLiteral("032302");
    // Rounded, not cut off: truncation would give 127.
    r.bpm = 127.6;
    EXPECT_EQ(libraryRowLook(r, false).state, StateIcon::Unchecked);
    EXPECT_EQ(libraryRowLook(r, false).formatSummary, QStringLiteral("Редко Весело Неформат Рус"));
    EXPECT_EQ(libraryRowLook(r, false).bpmText, QStringLiteral("128 BPM"));
    // The flags pile up, which tests their rank: unread displaces Unchecked, then error takes over
    // the hint although unread is still 1.
    r.unread = 1;
    EXPECT_EQ(libraryRowLook(r, false).state, StateIcon::Unread);
    r.error = 1;
    EXPECT_EQ(libraryRowLook(r, false).stateHint, QStringLiteral("Есть ошибки в треке"));
    TrackRow jingle = song(0);
    jingle.type = 2;
    jingle.format = QStringLiteral("ЧАС");
    jingle.fadeOutPos = 1;
    EXPECT_EQ(libraryRowLook(jingle, false).formatText, QStringLiteral("ЧАС"));
    EXPECT_EQ(libraryRowLook(jingle, false).state, StateIcon::None);
    EXPECT_FALSE(libraryRowLook(jingle, false).scheduleVisible);
    EXPECT_TRUE(libraryRowLook(jingle, true).scheduleVisible);

    // An id of 0 stands for a list without rows. The row becomes a message, and even being
    // selected does not bring its other parts back.
    const RowLook empty = libraryRowLook(TrackRow{.id = 0}, true);
    EXPECT_EQ(empty.title, QStringLiteral("НЕТ ТАКИХ ТРЕКОВ"));
    EXPECT_FALSE(empty.durationVisible || empty.propsVisible || empty.protVisible || empty.scheduleVisible);
}

TEST(RowBackground, OnAirBarPreviewHatchAndHiddenRows)
{
    TrackRow onAir = song(kNow);
    onAir.onAir = 1;
    // The bar starts 30 wide and the percentage fills the rest: (854 - 30) * 50 / 100 = 412, plus
    // 30, plus the 1 passed as the fifth argument. So 0 percent still gives 30, and 100 percent
    // gives exactly the full 854.
    const RowBackground bar = rowBackground(onAir, true, 854, 50, 1, {});
    EXPECT_EQ(bar.kind, RowBackground::OnAirBar);
    EXPECT_EQ(bar.barWidth, 412 + 30 + 1);
    EXPECT_EQ(rowBackground(onAir, true, 854, 0, 0, {}).barWidth, 30);
    EXPECT_EQ(rowBackground(onAir, true, 854, 100, 0, {}).barWidth, 854);

    // The 7 matches the id from song(). The same row is hatched or keeps its type colour depending
    // on the second argument alone, so a preview marks the row in one grid and not in the other.
    const PreviewState fromTracks{true, 7, true, 1};
    EXPECT_EQ(rowBackground(song(kNow), false, 854, 0, 0, fromTracks).kind, RowBackground::PreviewHatch);
    EXPECT_TRUE(rowBackground(song(kNow), false, 854, 0, 0, fromTracks).forwardHatch);
    EXPECT_EQ(rowBackground(song(kNow), true, 854, 0, 0, fromTracks).kind, RowBackground::TypeColour);

    // Hiding a row turns its colour type into 0, but a marker keeps -1 even when hidden.
    TrackRow hidden = song(kNow);
    hidden.hidden = 1;
    EXPECT_EQ(rowBackground(hidden, false, 854, 0, 0, {}).colourType, 0);
    hidden.type = -1;
    EXPECT_EQ(rowBackground(hidden, true, 854, 0, 0, {}).colourType, -1);
}

}  // namespace

TEST(TracksMenuLook, ItemsFollowTheGridAndTheRow)
{
    const double now = 100.0;
    auto row = [](int onAir, int prot, double start, double deviation, int type = 1) {
        TrackRow r;
        r.id = 3;
        r.onAir = onAir;
        r.protectedFlag = prot;
        r.startdatetime = start;
        r.deviation = deviation;
        r.type = type;
        return r;
    };
    // Fields left out of an expected MenuLook take that struct's own defaults, so changing a
    // default also changes what these entries demand. The named ones must follow its declaration
    // order. The two late rows differ in deckPlaying alone, and B2Enabled is what separates them.
    // The trash row, type 6, asks for D1 where the library row asks for T1 and N31.
    const struct {
        const char* name;
        bool playlist;
        TrackRow r;
        bool deckPlaying;
        MenuLook want;
    } cases[] = {
        {"on air", true, row(1, 10, now - 0.001, 1), true,
         {.N5 = true, .N3 = true, .N1Enabled = false}},
        {"ahead, fixed", true, row(0, 0, now + 0.01, 0), true,
         {.B1 = true, .B1Enabled = true, .B2 = true, .B2Enabled = true, .N3 = true, .T1 = true, .N31 = true,
          .N1 = true, .N1Enabled = true}},
        {"late, decks quiet", true, row(0, 2, now - 0.01, 1), false,
         {.B1 = true, .B2 = true, .B2Enabled = true, .N3 = true, .N1 = true}},
        {"late, a deck plays", true, row(0, 2, now - 0.01, 1), true, {.B1 = true, .B2 = true, .N3 = true, .N1 = true}},
        {"aired", true, row(0, 10, now - 0.1, 1), false, {.B1 = true, .B2 = true, .N1 = true}},
        {"library", false, row(0, 0, 0, 1), true,
         {.B1 = true, .B1Enabled = true, .B2 = true, .B2Enabled = true, .T1 = true, .N31 = true, .N20 = true}},
        {"trash", false, row(0, 3, 0, 1, 6), true,
         {.B1 = true, .B1Enabled = true, .B2 = true, .B2Enabled = true, .D1 = true, .N20 = true}},
    };
    for (const auto& c : cases) {
        const MenuLook m = tracksMenuLook(c.playlist, c.r, now, c.deckPlaying);
        EXPECT_EQ(m.N5, c.want.N5) << c.name;
        EXPECT_EQ(m.B1, c.want.B1) << c.name;
        EXPECT_EQ(m.B1Enabled, c.want.B1Enabled) << c.name;
        EXPECT_EQ(m.B2, c.want.B2) << c.name;
        EXPECT_EQ(m.B2Enabled, c.want.B2Enabled) << c.name;
        EXPECT_EQ(m.N3, c.want.N3) << c.name;
        EXPECT_EQ(m.T1, c.want.T1) << c.name;
        EXPECT_EQ(m.N31, c.want.N31) << c.name;
        EXPECT_EQ(m.D1, c.want.D1) << c.name;
        EXPECT_EQ(m.N1, c.want.N1) << c.name;
        EXPECT_EQ(m.N1Enabled, c.want.N1Enabled) << c.name;
        EXPECT_EQ(m.N20, c.want.N20) << c.name;
    }
}
