/*
 * Works out how a track row should look and which menu items apply, as plain values with no
 * painting. The playlist and the library each have their own row function, while rowBackground and
 * tracksMenuLook serve both through a playlist flag. Times are in days, so now and the start times
 * must use the same day count.
 */
#include "mainwindow/TrackRowLook.h"

#include "core/AppUnit.h"
#include "controls/ZdColor.h"
#include "platform/sys/Clock.h"

#include <cmath>

namespace zmain {

namespace {

// Ten minutes as a fraction of a day: 10 / 1440.
constexpr double kTenMinutes = 0.0069444444444444;

}  // namespace

// Rounds to whole seconds and wraps at 24 hours: 0.5 gives 12:00:00, and a full day gives
// 00:00:00.
QString dayTimeText(double days)
{
    const qint64 secs = std::llround(days * 86400.0);
    return QString::asprintf("%.2lld:%.2lld:%.2lld", (secs / 3600) % 24, (secs / 60) % 60, secs % 60);
}

QString playlistTimeText(double start, double now, bool* withDate)
{
    static const char* const months[] = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                                         "июля",   "августа", "сентября", "октября", "ноября", "декабря"};
    const double day = std::floor(start);
    const double time = start - day;
    // The bare time is enough from about 00:04:19 (0.003 of a day) to 23:55, today or later.
    // Nearer to midnight, or on an earlier day, the date goes on a second line so that the day is
    // not mistaken.
    const bool plain = time >= 0.003 && time <= 0.9965277777777778 && day >= std::floor(now);
    const QString t = dayTimeText(time);
    if (withDate)
        *withDate = !plain;
    if (plain)
        return t;
    const QDate d = zsys::fromDays(start).date();
    return t + QStringLiteral("\r\n") + QString::number(d.day()) + QLatin1Char(' ') + QString::fromUtf8(months[d.month() - 1]);
}

RowLook playlistRowLook(const TrackRow& r, bool selected, double now, const QString& countdown)
{
    RowLook L;
    L.title = r.title;
    if (r.type < 1) {
        L.titleColor = Qt::white;  // markers: only the title, in white
        return L;
    }
    L.timeVisible = true;
    L.durationVisible = true;
    L.propsVisible = selected;
    L.formatText = r.type > 1 ? r.format : QString();
    bool withDate = false;
    L.timeText = playlistTimeText(r.startdatetime, now, &withDate);
    if (withDate) {
        L.timeSize = 8;
        L.timeColor = zctl::fromTColor(0x333399);
    }
    if (r.onAir == 1) {
        L.timeColor = Qt::black;
        L.timeSize = 10;
        L.durationText = countdown;
    } else {
        // Durations are in tenths of a second, 864000 to a day: 1800 gives 00:03:00.
        L.durationText = dayTimeText(double(r.duration) / 864000.0);
    }
    L.protVisible = r.protectedFlag == 2;
    L.airedStripe = r.protectedFlag == 10;
    // Splits rows still to come, or at most ten minutes past their start, from aired and older
    // ones. This runs after the date and on-air settings above, so its sizes and colours override
    // them.
    if (r.protectedFlag != 10 && r.startdatetime >= now - kTenMinutes) {
        if (r.deviation == 0) {
            L.timeColor = Qt::black;
            L.timeUnderline = L.titleUnderline = true;
        } else if (r.deviation < 0.00035) {
            // The limit 0.00035 of a day is about 30 seconds.
            L.timeColor = Qt::black;
            L.timeBold = L.titleBold = true;
        } else if (r.deviation < 1) {
            L.timeColor = Qt::black;
        }
        // Deviation is in days as well, and 1 or more shows no text. From 0.0007, about a minute,
        // it is written as a time: 0.0005 gives "+/- 43с", 0.001 gives "+/- 00:01:26".
        if (r.deviation < 1 && !selected) {
            if (r.deviation == 0)
                L.deviationText = QStringLiteral("точно");
            else if (r.deviation >= 0.0007)
                L.deviationText = QStringLiteral("+/- ") + dayTimeText(r.deviation);
            else
                L.deviationText = QStringLiteral("+/- ") + QString::number(std::llround(r.deviation * 86400.0)) + QStringLiteral("с");
        }
        L.playVisible = selected;
        L.playHint = QStringLiteral("Трек - в эфир!");
        L.decroMark = r.decro == 1;
    } else {
        L.playVisible = selected && r.onAir == 1;
        L.playHint = QStringLiteral("Микс на следующий!");
        L.timeSize = 7;
        if (r.onAir != 1)
            L.timeColor = zctl::fromTColor(0xCCCCCC);
    }
    if (!r.speech.isEmpty())
        L.speech = r.rebuildTTS == 1 ? SpeechMark::Ready : SpeechMark::Pending;
    return L;
}

RowLook libraryRowLook(const TrackRow& r, bool selected)
{
    RowLook L;
    L.title = r.title;
    L.durationVisible = true;
    if (r.id <= 0) {
        // An empty list: one panel says so, without buttons.
        L.title = QStringLiteral("НЕТ ТАКИХ ТРЕКОВ");
        L.durationVisible = false;
        return L;
    }
    L.durationText = dayTimeText(double(r.duration) / 864000.0);
    L.propsVisible = selected;
    L.scheduleVisible = selected || r.scheduleId > 0;
    L.protVisible = r.protectedFlag > 1;
    // One mark at most, in this order: an error hides an unread comment, which hides the unchecked
    // mark. Type 5 never gets the last one.
    if (r.error == 1) {
        L.state = StateIcon::Error;
        L.stateHint = QStringLiteral("Есть ошибки в треке");
    } else if (r.unread == 1) {
        L.state = StateIcon::Unread;
        L.stateHint = QStringLiteral("Непрочитанный комментарий");
    } else if (r.fadeInPos == 0 && r.fadeOutPos == 0 && r.type != 5) {
        L.state = StateIcon::Unchecked;
        L.stateHint = QStringLiteral("Трек ещё не проверен");
    }
    if (r.bpm != 0)
        L.bpmText = QString::number(std::llround(r.bpm)) + QStringLiteral(" BPM");
    if (r.type == 1)
        L.formatSummary = TApp::getFormatSummary(r.format);
    else
        L.formatText = r.format;
    if (!r.speech.isEmpty())
        L.speech = r.rebuildTTS == 1 ? SpeechMark::Ready : SpeechMark::Pending;
    return L;
}

// The first match wins: the on-air bar, then the preview hatch, then the plain ground coloured by
// type.
RowBackground rowBackground(const TrackRow& r, bool playlist, int panelWidth, double pRedGauge, int blinker,
                            const PreviewState& preview)
{
    RowBackground b;
    b.colourType = r.type;
    if (playlist && r.onAir == 1) {
        b.kind = RowBackground::OnAirBar;
        // The gauge is a percentage over the width less a fixed 30: a panel of 430 at 50 gives 200
        // + 30 = 230, plus the blinker.
        b.barWidth = int(std::lround((panelWidth - 30) * pRedGauge / 100.0)) + 30 + blinker;
        return b;
    }
    // The preview must come from the same list as the row, or a track present in both lists would
    // be hatched twice. Id 0 never matches.
    if (preview.playing && r.id != 0 && r.id == preview.id && preview.fromTracks == !playlist) {
        b.kind = RowBackground::PreviewHatch;
        b.forwardHatch = preview.hatchPhase == 1;
        return b;
    }
    if (r.hidden == 1 && r.type != -1)
        b.colourType = 0;
    return b;
}

MenuLook tracksMenuLook(bool playlist, const TrackRow& r, double now, bool deckPlaying)
{
    MenuLook m;
    const bool onAir = playlist && r.onAir == 1;
    const bool notAired = r.protectedFlag < 10;
    m.N5 = onAir;
    m.B1 = m.B2 = !playlist || !onAir;
    m.B1Enabled = !playlist || (notAired && r.startdatetime > now);
    // Differs from B1Enabled in one case: a row not yet aired whose start has passed is still
    // allowed while no deck is playing.
    m.B2Enabled = !playlist || (notAired && (r.startdatetime > now || !deckPlaying));
    m.N3 = playlist && (onAir || r.protectedFlag < 10);
    m.T1 = m.N31 = r.protectedFlag == 0;
    m.D1 = !playlist && r.type == 6;
    m.N1 = playlist && !onAir;
    m.N1Enabled = r.deviation < 1;
    m.N20 = !playlist;
    return m;
}

}  // namespace zmain
