/*
 * Fills one gap with tracks and returns their ids as a comma-separated list. A fill mode from the
 * settings repeats a single track; otherwise a loop picks, round by round, a filler for a short
 * remainder, a jingle after a song, or a song. The winner lists are members shared with the
 * ranking methods: they are used up here and ranked again when empty. acc and cursor advance
 * together, so each choice is made for the moment at which its track would start. If nothing was
 * placed, a silent track is returned.
 */
#include "core/AppUnit.h"
#include "platform/sys/Clock.h"
#include "programme/GeneratorTime.h"
#include "programme/GeneratorUnit.h"

#include <algorithm>

using namespace gentime;

namespace {

// length is in days: the library's tenths of a second divided by 864000.
struct ModeTrack {
    int id = 0;
    double length = 0;
};

// The track of a fill mode (relay, silence, a chosen bed), or none.
std::optional<ModeTrack> modeTrack(int clockFillBy)
{
    QString sql;
    if (clockFillBy == 2)
        sql = QStringLiteral("select id, duration from tracks where type=5 and lineIn=1 and hidden=0 order by id limit 1");
    else if (clockFillBy == 3)
        sql = QStringLiteral("select id, duration from tracks where type=5 and volume=0 and hidden=0 order by id limit 1");
    else if (clockFillBy > 100)
        sql = QStringLiteral("select id, duration from tracks where id=:ID");
    else
        return std::nullopt;
    auto q = App->FDConnectionTracks.query(sql);
    // Values above 100 carry a track id: 137 asks for track 37. An id that is not in the library
    // gives no mode track, and the gap is then filled from the rankings.
    if (clockFillBy > 100)
        q.bind(QStringLiteral(":ID"), clockFillBy - 100);
    if (!q.next())
        return std::nullopt;
    return ModeTrack{static_cast<int>(q.value(0).toLongLong()), q.value(1).toLongLong() / 864000.0};
}

void appendId(QString& result, int id)
{
    if (!result.isEmpty())
        result += QLatin1Char(',');
    result += QString::number(id);
}

}  // namespace

// Gives the gap fill a last resort. The silent track with the lowest id is taken; if there is
// none, a row of 360000 tenths, ten hours, is inserted and its new id returned.
int TGeneratorForm::findOrCreateSilence()
{
    {
        auto q = App->FDConnectionTracks.query(
            QStringLiteral("select id from tracks where type=5 and volume=0 and hidden=0 order by id limit 1"));
        if (q.next())
            return static_cast<int>(q.value(0).toLongLong());
    }
    App->Log(QStringLiteral("fillGapByTracksAndReturnIDs: создадим аварийную тишину"));
    auto q = App->FDConnectionTracks.query(
        QStringLiteral("insert into tracks (filename, title, type, volume, duration, updated) "
                       "values ('silence', :TITLE, 5, 0, 360000, now())"));
    q.bind(QStringLiteral(":TITLE"), QStringLiteral("аварийная тишина"));
    q.exec();
    return static_cast<int>(App->FDConnectionTracks.lastInsertRowId());
}

QString TGeneratorForm::fillGapByTracksAndReturnIDs(int amount, double gap, double startdatetime, double deviation,
                                                    bool airGenerating)
{
    QString result;
    const zsys::IniFile& ini = *App->Ini;
    const bool alwaysJingle = ini.readBool(QStringLiteral("air"), QStringLiteral("alwaysJingle"), true);
    bool lastWasSong = false;
    const qint64 gapMs = ms(gap);

    // Under two seconds with no amount asked for, the answer is an empty string rather than
    // silence, so callers must expect one. With an amount, even a zero gap goes on.
    if (gapMs < 2000 && amount == 0) {
        App->Log(QStringLiteral("TGeneratorForm.fillGapByTracks imm ret cuz gap=") + timeText(gap) +
                 QStringLiteral(" and amount=") + QString::number(amount));
        return result;
    }

    double acc = 0;
    double cursor = startdatetime;
    int placed = 0;

    const int clockFillBy = ini.readInteger(QStringLiteral("air"), QStringLiteral("clockFillBy"), 1);
    if (const auto mode = modeTrack(clockFillBy)) {
        // Copies until the gap is covered. One that would start exactly at the end of the gap would lie
        // entirely over the item after it, so it is not added; a track without a length is placed once.
        do {
            // A 100 s gap and a 40 s track give three copies; an 80 s gap gives two, as the third
            // would start at its end. amount is not looked at here, and a filled result skips the
            // rankings below.
            appendId(result, mode->id);
            acc += mode->length;
            ++placed;
        } while (mode->length > 0 && gapMs > ms(acc));
    }

    const rotation::RepeatWindows windows = rotation::RepeatWindows::read(ini);
    // Tells whether a winner may air at another moment than its own slot. A play at 10:00 and a
    // cursor at 12:30 pass 150 minutes to the windows; a play after the cursor passes a negative
    // number. Without a known play there is nothing to repeat.
    auto windowClearAt = [&](const TCandidate& w, double when) {
        return w.previousPlay == 0 ||
               windows.allows(w.formats[0], roundHalfEven(static_cast<double>(wallMs(when) - wallMs(w.previousPlay)) / 60000.0));
    };

    if (result.isEmpty()) {
        // Winners left over from an earlier ranking were chosen for their own slots, perhaps an hour
        // after this gap and next to their own plays there: a gap outside a run is ranked anew.
        if (!airGenerating)
            songWinners.clear();
        const int sweeperGapMs = ini.readInteger(QStringLiteral("rotator"), QStringLiteral("useSweeperGap"), 15) * 1000;
        const bool idealFitOn = ini.readBool(QStringLiteral("rotator"), QStringLiteral("rotationIdealFit"), true);
        const qint64 deviationMs = ms(deviation);
        int hour = hourOf(cursor);
        // The bound ends the loop even when tracks without a length leave acc where it is.
        for (int round = 0; round <= 1000; ++round) {
            const double rem = gap - acc;
            const qint64 remMs = ms(rem);
            bool done = false;
            double length = 0;

            // A filler is meant for a remainder below the sweeper gap but above the tolerated
            // deviation. With 15 s and 5 s, a remainder of 10 s asks for one, while 4 s falls
            // through to the jingle or song. Finding no filler falls through as well.
            if (remMs > 0 && remMs < sweeperGapMs && remMs > deviationMs) {
                fillJingleWinners(-1, cursor, rem, airGenerating, result, QStringLiteral("ДОБ"));
                if (!decroWinners.isEmpty()) {
                    appendId(result, decroWinners.first().id);
                    length = decroWinners.first().durationTime;
                    lastWasSong = false;
                    done = true;
                    runLog(airGenerating, timeText(cursor) + QStringLiteral(": +добивка, остаток ") + timeText(rem) +
                                              QStringLiteral(", длина кандидата ") + timeText(length) +
                                              QStringLiteral(". IDs=") + result);
                }
            }

            if (!done && alwaysJingle && lastWasSong) {
                // Jingles are taken from the front and ranked again only when the list is empty,
                // so those left by an earlier call are used first.
                if (jingleWinners.isEmpty())
                    fillJingleWinners(-1, cursor, rem, airGenerating, result, QString());
                if (!jingleWinners.isEmpty()) {
                    const TCandidate j = jingleWinners.takeFirst();
                    appendId(result, j.id);
                    length = j.durationTime;
                    lastWasSong = false;
                    done = true;
                }
            }

            if (!done) {
                // A single requested track is ranked by length against the remainder. Otherwise 0
                // asks for songs for the slots up to the end of the hour.
                if (songWinners.isEmpty())
                    fillSongWinners(-1, cursor, amount == 1 ? rem : 0, airGenerating, result);
                if (songWinners.isEmpty()) {
                    App->Log(QStringLiteral("fillGapByTracksAndReturnIDs: Нет песен. Ошибка 7651"));
                    runLog(airGenerating, QStringLiteral("Нет песен. Ошибка 7651"));
                    // What has been placed so far stands; with nothing placed, the silence below
                    // takes over.
                    break;
                }
                // By default the first winner is taken, since the list follows the order of the
                // slots.
                int pick = 0;
                qint64 diffMs = kDayMs;  // a day: no fit kept
                if (remMs > 60000 && remMs < 240000 && deviationMs < 240000) {
                    qint64 longest = 0;
                    for (const TCandidate& w : songWinners)
                        longest = std::max(longest, ms(w.durationTime));
                    // If even the longest winner falls more than 10 s short, another track must
                    // follow anyway, so the planned order is kept.
                    if (remMs <= longest + 10000) {
                        bool first = true;
                        for (int i = 0; i < songWinners.size(); ++i) {
                            // A winner ranked for a later slot would air earlier than planned:
                            // only one whose no-repeat window is already over at the cursor may.
                            if (i > 0 && !windowClearAt(songWinners[i], cursor))
                                continue;
                            // The closest length wins, and the earlier winner on a tie. For 200 s,
                            // winners of 180, 230 and 210 s differ by 20, 30 and 10 s, so the
                            // third is picked if its window is clear.
                            const qint64 d = std::llabs(remMs - ms(songWinners[i].durationTime));
                            if (first || d < diffMs) {
                                first = false;
                                pick = i;
                                diffMs = d;
                            }
                        }
                        // A pick shorter than the remainder is no fit, as something must still
                        // follow it. 198 s for 200 s puts diffMs back to a day, which skips the
                        // fit ranking below; the pick itself stays.
                        if (remMs > ms(songWinners[pick].durationTime))
                            diffMs = kDayMs;
                    }
                }
                TCandidate chosen = songWinners[pick];
                int winnersCount = static_cast<int>(songWinners.size());
                songWinners.removeAt(pick);
                // Only an overrun of more than 10 s is worth a ranking by length: 230 s for 200 s
                // gets one, 210 s does not.
                if (diffMs < kDayMs && diffMs > 10000 && idealFitOn) {
                    runLog(airGenerating, QStringLiteral("Отдельно подгоняем песню под ") + timeText(rem) +
                                              QStringLiteral(" (лучшая разница была ") + timeText(days(diffMs)) +
                                              QLatin1Char(')'));
                    fillSongWinners(-1, cursor, rem, airGenerating, result);
                    // Should the fit ranking find nothing, the pick made before stands.
                    if (!songWinners.isEmpty()) {
                        chosen = songWinners.takeFirst();
                        pick = 0;
                        winnersCount = 1;
                        diffMs = std::llabs(remMs - ms(chosen.durationTime));
                    }
                }
                appendId(result, chosen.id);
                length = chosen.durationTime;
                if (airGenerating) {
                    QString line = timeText(cursor) + QStringLiteral(": +песня, остаток ") + timeText(rem) +
                                   QStringLiteral(", кандидат[") + QString::number(pick) + QLatin1Char('/') +
                                   QString::number(winnersCount) + QStringLiteral("] ") + timeText(length);
                    if (diffMs < kDayMs)
                        line += QStringLiteral(" - подогнан с разницей ") + timeText(days(diffMs));
                    if (diffMs < kDayMs && diffMs > 45000)
                        line += QStringLiteral(" БОЛЬШАЯ РАЗНИЦА! надо найти короче из любых!");
                    runLog(true, line);
                }
                lastWasSong = alwaysJingle;
            }

            ++placed;
            acc += length;
            cursor += length;
            const int newHour = hourOf(cursor);
            if (newHour != hour) {
                runLog(airGenerating, QStringLiteral("на песне №") + QString::number(round) +
                                          QStringLiteral(" сменился клок. Прошлый час ") + QString::number(hour) +
                                          QStringLiteral(", новый час ") + QString::number(newHour));
                hour = newHour;
                // Song winners are ranked for slots within one hour, so the rest of the list is
                // dropped once the cursor enters another.
                songWinners.clear();
            }
            // Reaching the end of the gap exactly is enough: another song would start on the fixed item.
            if ((gapMs > 0 && ms(acc) >= gapMs) || (amount > 0 && placed >= amount))
                break;
        }
    }

    // Past the early return above, the caller gets at least one id.
    if (result.isEmpty())
        result = QString::number(findOrCreateSilence());
    runLog(airGenerating, QStringLiteral("--> генератор выдал серию треков с ID: ") + result);
    return result;
}
