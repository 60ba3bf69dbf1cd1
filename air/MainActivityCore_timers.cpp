/*
 * Drives the air from two periodic handlers. threeHzTimerTimer measures what is left of the
 * current deck, starts the next row when that runs out, hands the pending fixed-time row to
 * exactTimeExit and fills the countdown; oneSecondTimerTimer runs the idle autopilot, the guards
 * against overlapping decks and silence, and the blinking. They share the alarm fields,
 * silenceSince and display, which publish hands on at the end of a tick. Times are fractions of a
 * day, hence the factor 86400. The remaining seconds must be measured before the fixed-time row is
 * judged, and the silence watchdog must run before the title is chosen.
 */
#include "core/AppUnit.h"
#include "air/MainActivityCore.h"
#include "platform/sys/Clock.h"

#include <cmath>

using zsys::Clock;
using zsys::kSecond;

namespace {
qint64 rnd(double x) { return qint64(std::nearbyint(x)); }
const QString kMutedSuffix = QStringLiteral(" ПРИГЛУШЕН");
}  // namespace

// Remaining whole seconds of the row on air up to its end point (86400 with no deck yet,
// -1 when the deck stopped by itself); total is the row's length for the gauge.
int TMainActivityCore::measure(double& total)
{
    const int d = currentPlayerNo;
    qint64 R = 86400;
    // Both early returns leave total as the caller set it. threeHzTimerTimer passes 1e-7, so its
    // test for rows longer than 30 seconds fails and no metronome sounds.
    if (d != 1 && d != 2)
        return int(R);
    if (!engine_.bassIsPlay(d))
        return -1;
    const DeckState deck = engine_.deck(d);
    const double now = Clock::nowDays();
    // A line-in or a silence has no stream length to read, so its progress is the time since the
    // deck started.
    if (deck.lineIn || deck.silence) {
        const qint64 E = rnd((now - deck.startedDateTime) * 86400);
        const qint64 V = std::max<qint64>(10, rnd(alarmDeviation * 86400));
        // With a fixed row pending, the length runs to that row plus its deviation, at least 10
        // seconds: started at 12:00, alarm at 12:05, deviation 0 gives 310. Otherwise it is
        // rounded up to whole hours with over a minute to spare: 3539 seconds elapsed give 3600,
        // 3540 give 7200, so such a row does not run out by itself.
        total = AlarmTime > 0 ? double(rnd((AlarmTime - deck.startedDateTime) * 86400) + V)
                              : double(((E + 60) / 3600 + 1) * 3600);
        display.pRedGauge = E * 100.0 / total;
        display.currtrackProgress = int(std::floor(display.pRedGauge * 100));
        R = rnd(total - E);
    } else {
        qint64 L = 0, P = 0;
        double lenSec = 0, posSec = 0;
        engine_.streamPosition(d, L, P, lenSec, posSec);
        const qint64 Ls = rnd(lenSec), Ps = rnd(posSec);
        // The row ends at its fade-out point if it has one, otherwise at the stream's end. Length
        // 200, fade-out 190 and position 185 leave 5 seconds; past the fade-out the result turns
        // negative.
        const qint64 Es = deck.fadeOutSec > 0 ? rnd(deck.fadeOutSec) : Ls;
        if (L > 0) {
            display.currtrackProgress = int(P * 10000 / L);
            if (Es > 0) {
                total = double(Es);
                display.pRedGauge = Ps * 100.0 / total;
            }
        }
        R = Es - Ps;
    }
    return int(R);
}

// One tick ends in one of three ways: a mix into the next row, an exit for the fixed-time row, or
// a normal redraw. The first two publish and return early, so the code after them can assume that
// the current row goes on.
void TMainActivityCore::threeHzTimerTimer()
{
    if (!inited)
        return;
    followClockGoingBack();
    const double now = Clock::nowDays();
    display.blinkPhase ^= 1;
    // The countdown is not rewritten on every tick (nothing played yet, the row's end passed): the
    // blinking word of the master MUTE is taken off first so that it never piles up.
    if (display.countdownPrev.endsWith(kMutedSuffix))
        display.countdownPrev.chop(kMutedSuffix.size());
    // Cleared first because measure does not write it for a missing or stopped deck, or for a
    // stream of zero length.
    display.pRedGauge = 0;
    double T = 1e-7;
    const int R = measure(T);
    const int d = currentPlayerNo;

    // The locks hold for a second; one further ahead was set before the clock went back.
    if (R <= 0 && playedOnce && (now > lastXfade || lastXfade - now > kSecond) &&
        std::abs(now - engine_.deck(d).inMixSince) > kSecond) {
        // R stays at or below zero for several ticks, and so would start several rows. Two locks
        // prevent this: lastXfade for the whole player and inMixSince for the deck. After a mix at
        // 12:00:00 the first holds until 12:00:01; should the clock jump back to 11:59:00, it lies
        // 61 seconds ahead and is ignored.
        display.countdownPrev = QStringLiteral("микс!");
        engine_.setInMixSince(d, now);
        if (!dryAirQuiet())
            App->Log(QStringLiteral("threeHzTimer: xfade MIX! diff=") + QString::number(R) + QStringLiteral(", играет ") +
                     engine_.deck(d).filename);
        // Both locks are set before PlayButtonClick, so they already hold while the next row is
        // being started.
        lastXfade = now + kSecond;
        PlayButtonClick(0, false);
        publish();
        return;
    }
    if (exactTimeExit(R)) {
        publish();
        return;
    }

    if (R != 86400) {
        // Rows of 30 seconds or less get no metronome. Several ticks see the same R, so
        // lastMetronomSec keeps it to one sound per second.
        if (R <= 30 && T > 30 && App->Ini->readBool(QStringLiteral("air"), QStringLiteral("metronom"), true) &&
            R != lastMetronomSec) {
            static const QList<int> ticks{30, 29, 20, 10, 5, 4, 3, 2, 1};
            if (R % 10 == 0 || ticks.contains(R)) {
                lastMetronomSec = R;
                engine_.metronom();
            }
        }
        if (R <= 15) {
            display.countdownColor = OnAirDisplay::CountdownColor::Red;
            display.taskbarTag = 1;
        } else if (R < 60) {
            // Tag 2, for 16 to 59 seconds left, is what oneSecondTimerTimer looks for when it
            // alternates the title with the next row's name.
            display.countdownColor = OnAirDisplay::CountdownColor::Yellow;
            display.taskbarTag = 2;
        } else {
            display.countdownColor = OnAirDisplay::CountdownColor::White;
            display.taskbarTag = 0;
        }
        if (R > 0 && playedOnce) {
            display.countdownPrev = countdownText(R, "-%.2d:%.2d", "-%dч %.2d:%.2d");
            // 0.0003 of a day is about 26 seconds, the same window in which exactTimeExit
            // announces a cut.
            const bool cut = AlarmTime > 0 && alarmDeviation == 0 && AlarmTime - now > 0 && AlarmTime - now < 0.0003;
            if (cut && !engine_.deck(d).silence)
                display.countdownPrev += QStringLiteral(" [обрыв]");
        }
    }

    // Stretches the start of the scale: the first 20 percent take 40 units and the other 80 share
    // 60. So 10 gives 20, 20 gives 40 from either branch, and 100 stays 100. The next line keeps
    // at least 1.
    double g = display.pRedGauge < 20 ? display.pRedGauge * 2 : (display.pRedGauge - 20) * 3 / 4 + 40;
    display.pRedGauge = std::max(1.0, g);

    // While titleBlinker is 1 the title belongs to oneSecondTimerTimer and is left alone here.
    if (display.countdownPrev.isEmpty())
        display.title = QStringLiteral("Зорвейн в эфире");
    else if (display.titleBlinker == 0)
        display.title = display.countdownPrev + QStringLiteral(" ") + display.playerPrev + QStringLiteral(" - Зорвейн");

    // A ducked deck blinks its countdown.
    if (display.masterMuteDown) {
        // The phase runs from 0 to 9 and the word shows for 6 to 9, four ticks in ten. It is added
        // after the title is built, so the title stays without it.
        display.masterMuteBlink = (display.masterMuteBlink + 1) % 10;
        if (display.masterMuteBlink > 5)
            display.countdownPrev += kMutedSuffix;
    }

    // Counted in ticks of this handler: a value of 3 keeps the button disabled for two published
    // ticks and enables it on the third.
    if (display.startCooldown > 0) {
        display.startEnabled = false;
        if (--display.startCooldown == 0)
            display.startEnabled = true;
    }
    publish();
}

// The pending fixed-time row: count down, move it while its deviation lasts, cut in when it is used
// up. True when the tick ends here.
bool TMainActivityCore::exactTimeExit(int R)
{
    // Zero means that no fixed-time row is pending; alarmPlayButton puts it back to zero when it
    // starts the row.
    if (AlarmTime <= 0)
        return false;
    const double now = Clock::nowDays();
    const double t = AlarmTime - now;
    qint64 s = rnd(t * 86400);
    bool cut = false;
    if (t < 0.0003) {
        if (t > 0 && alarmDeviation != 0) {
            // The current row may end by itself before the deviation is used up, so the nearer
            // moment is shown: alarm in 10 seconds, deviation 60, R 40 gives 40.
            s = std::min<qint64>(rnd((t + alarmDeviation) * 86400), R);
            display.countdownAlarm = QStringLiteral("выход -") + QString::number(s) + QStringLiteral(" сек");
        } else if (t > 0) {
            display.countdownAlarm = QStringLiteral("обрыв! -") + QString::number(s) + QStringLiteral(" сек");
            cut = true;
        } else if (t + alarmDeviation > 0) {
            s = rnd((t + alarmDeviation) * 86400);
            display.countdownAlarm = QStringLiteral("выход -") + QString::number(s) + QStringLiteral(" сек.");
            // Limits the move to one in two seconds, though the handler ticks faster. A lock
            // further ahead than that was set before the clock went back and is ignored.
            if (now >= nextShiftedTime || nextShiftedTime - now > 2 * kSecond) {
                nextShiftedTime = now + 2 * kSecond;
                // The start gains what the deviation loses, so the latest permitted moment stays
                // put: 12:00:00 with 60 seconds becomes 12:00:02 with 58. The floor of zero
                // matters, since shiftPlaylistTimes takes a negative deviation as no change.
                shiftPlaylistTimes(alarmTrackId, 2 * kSecond, std::max(0.0, alarmDeviation - 2 * kSecond));
            }
        } else {
            const int d = currentPlayerNo;
            const int typpe = (d == 1 || d == 2) ? engine_.deck(d).typpe : 0;
            if (typpe == 3 || typpe == 4) {
                // An advert or a programme is never cut: the block follows it as a free row.
                AlarmTime = 0;
                display.countdownAlarm = QStringLiteral("блок ждёт окончания");
                shiftPlaylistTimes(alarmTrackId, 0, 1.0);
            } else {
                if (playedOnce)
                    alarmPlayButton(0);
                return true;
            }
        }
    }
    // Read by oneSecondTimerTimer to choose how fast the exit label blinks.
    display.countdownAlarmSec = int(s);
    const qint64 as = std::abs(s);
    display.cutTimeLabel = countdownText(as, "-%.2d:%.2d", "-%dч %.2d:%.2d") + QStringLiteral(" ") +
                           (cut ? QStringLiteral("обрыв") : QStringLiteral("срочный выход")) + QStringLiteral(" ") +
                           timeText(AlarmTime);
    return false;
}

// Reason 1 is a request by DTMF and has to pass the checks below; other reasons start the row at
// once.
void TMainActivityCore::alarmPlayButton(int reason)
{
    const QString head = QStringLiteral("alarmPlayButton(reason ") + QString::number(reason) + QStringLiteral("): ");
    if (reason == 1) {
        if (AlarmTime <= 0 || alarmTrackId <= 0 || alarmDTMF == 0) {
            App->Log(head + QStringLiteral("не срочный или нет DTMF"));
            return;
        }
        // The signal counts only within the deviation before the start: with 60 seconds of
        // deviation it is refused 90 seconds ahead and accepted 45 seconds ahead.
        if (alarmDeviation < AlarmTime - Clock::nowDays()) {
            App->Log(head + QStringLiteral("слишком ранний сигнал (ждём ") + timeText(AlarmTime) +
                     QStringLiteral(" с отклонением =") + timeText(alarmDeviation) + QStringLiteral(")"));
            return;
        }
    }
    const QString X = reason != 0 ? QStringLiteral("врезка DTMF!") : QStringLiteral("срочный выход!");
    App->Log(head + X + QStringLiteral(", alarmTrackId=") + QString::number(alarmTrackId));
    // Cleared before the row starts, so exactTimeExit does not cut in for the same row on the next
    // tick.
    AlarmTime = 0;
    display.countdownAlarm = X;
    PlayButtonClick(alarmTrackId, false);
}

void TMainActivityCore::oneSecondTimerTimer()
{
    idleAutopilot();

    // Exit label blink, faster as the exit comes near.
    const int tag = display.countdownAlarmSec;
    if (tag > 0) {
        bool shown = true;
        // Above 1200 seconds the label is steady, then it drops out on every tenth, fifth and
        // third second, and below 151 it alternates on each call. So it hides at 700 and shows at
        // 701. The last 15 seconds are steady again.
        if (tag > 1200)
            shown = true;
        else if (tag > 600)
            shown = tag % 10 != 0;
        else if (tag > 300)
            shown = tag % 5 != 0;
        else if (tag > 150)
            shown = tag % 3 != 0;
        else if (tag > 15)
            shown = !display.countdownAlarmShown;
        display.countdownAlarmShown = shown;
    }

    twoDeckGuard();
    // Must precede the title below: while a deck plays it sets silenceSince to now, which keeps
    // the difference under the limit of about 2.6 seconds.
    silenceWatchdog();
    App->retryUnsavedSettings();

    const double now = Clock::nowDays();
    if (now - silenceSince <= 0.00003) {
        if (display.taskbarTag == 2) {
            const int was = display.titleBlinker;
            display.titleBlinker = 1 - display.titleBlinker;
            if (was == 0) {
                QString next = display.playerNext.mid(7);
                next.remove(QLatin1Char(' '));
                display.title = QStringLiteral(">") + next + QStringLiteral(" - Зорвейн");
            }
        } else {
            display.titleBlinker = 0;
        }
    } else {
        display.countdownPrev = timeText(now - silenceSince);
    }

    // A silence placeholder that outlived the next row's start: let the keeper look again.
    const int d = currentPlayerNo;
    if ((d == 1 || d == 2) && engine_.bassIsPlay(d) && engine_.deck(d).silence && nextTrackStarttime > 0 &&
        now > nextTrackStarttime + 10 * kSecond) {
        // Cleared before the keeper runs, so this does not fire again each second unless a new
        // start time is set.
        nextTrackStarttime = 0;
        sanitizePlaylist(false);
    }
    publish();
}

void TMainActivityCore::idleAutopilot()
{
    const double now = Clock::nowDays();
    const bool idle = now - lastNotIdle() > App->IDLEinterval;
    // Goes on only when the idle state changes or a count is running. Once the autopilot is on the
    // count is 0, so switching it off by hand while still idle starts no new count until somebody
    // has been active.
    if (idle == display.idleVisible && !(idle && display.idleSeconds > 0))
        return;
    display.idleVisible = idle;
    if (idle && !autopilot && App->Ini->readBool(QStringLiteral("ui"), QStringLiteral("autoAutopilot"), true)) {
        ++display.idleSeconds;
        const int limit = App->autopilotIntervalSec;
        if (display.idleSeconds >= limit) {
            display.idleSeconds = 0;
            autopilot = true;
            sTitleBar1Items2Click(false);
        } else if (display.idleSeconds % 30 == 0 || display.idleSeconds > limit - 30) {
            // With a limit of 120 the notice comes at 30, 60 and 90 seconds and then on each
            // second from 91 to 119.
            ui_.mytoast(QStringLiteral("Никого нет. Автопилот включится через ") +
                        QString::number(limit - display.idleSeconds) + QStringLiteral(" сек"));
        }
    } else {
        display.idleSeconds = 0;
    }
}

// Two decks playing over each other well past their end points: stop the one further past.
void TMainActivityCore::twoDeckGuard()
{
    if (!engine_.bassIsPlay(1) || !engine_.bassIsPlay(2))
        return;
    const double now = Clock::nowDays();
    // Seconds beyond the fade-out point, negative before it: fade-out 180 and position 184 give 4,
    // enough for the log but not for the stop. A line-in or silence has no such point and counts
    // from its start.
    auto pastEnd = [&](int p) -> qint64 {
        const DeckState deck = engine_.deck(p);
        if (deck.lineIn || deck.silence)
            return rnd((now - deck.startedDateTime) * 86400);
        qint64 L = 0, P = 0;
        double ls = 0, ps = 0;
        engine_.streamPosition(p, L, P, ls, ps);
        return qint64(ps) - rnd(deck.fadeOutSec);
    };
    const qint64 K1 = pastEnd(1), K2 = pastEnd(2);
    if (K1 > 3 && K2 > 3)
        App->Log(QStringLiteral("сторож: играют два трека"));
    if (K1 > 5 && K2 > 5) {
        // On a tie deck 1 is stopped. The decks are numbered 1 and 2, so 3 minus one gives the
        // other.
        const int stop = K1 >= K2 ? 1 : 2;
        const int other = 3 - stop;
        App->Log(QStringLiteral("сторож: экстренный останов плеера ") + QString::number(stop) +
                 QStringLiteral(" из-за наложения ") + engine_.deck(stop).filename);
        engine_.bassStop(stop, 250);
        // The remaining deck may be caught in the middle of a volume slide; it is set to its own
        // row's volume.
        if (engine_.isVolumeSliding(other))
            engine_.bassSetVol(other, engine_.deck(other).volume, 0);
    }
}

// While a deck plays, or before anything has played without the autopilot, silenceSince follows
// the clock; once that stops, the difference is the length of the silence. oneSecondTimerTimer
// uses the same field for its display.
void TMainActivityCore::silenceWatchdog()
{
    const double now = Clock::nowDays();
    if ((!playedOnce && !autopilot) || engine_.bassIsPlay(1) || engine_.bassIsPlay(2)) {
        if (display.silenceAlarmVisible) {
            display.silenceAlarmVisible = false;
            display.silenceAlarmOffset = 50;
        }
        if (display.playerPrev.contains(QStringLiteral("ТИШИНА В ЭФИРЕ"), Qt::CaseInsensitive)) {
            display.playerPrev = QStringLiteral("???");
            display.playerNext = QStringLiteral("???");
        }
        silenceSince = now;
        return;
    }
    // The threshold is compared with a difference in days. A negative offset suppresses the alarm.
    if (now - silenceSince <= watchdogTresholdSec || display.silenceAlarmOffset < 0)
        return;
    if (silenceAlarmCountdown < 1) {
        display.playerPrev = QStringLiteral("ТИШИНА В ЭФИРЕ!");
        display.playerNext = QStringLiteral("Молчим");
        // The blend flips between 255 and 5 each time the alarm is raised, so the notification and
        // the trumpet come on every other raise.
        if (display.silenceAlarmBlend != 255 &&
            App->Ini->readBool(QStringLiteral("air"), QStringLiteral("watchdogTrumpet"), true)) {
            ui_.trayNotification(QStringLiteral("Зорвейн"), QStringLiteral("ТИШИНА В ЭФИРЕ!"), true);
            engine_.trumpet();
        }
        display.silenceAlarmVisible = true;
        display.silenceAlarmBlend = display.silenceAlarmBlend > 200 ? 5 : 255;
        silenceAlarmCountdown = 5;
    }
    const int was = silenceAlarmCountdown;
    --silenceAlarmCountdown;
    // Raising sets the countdown to 5 and the same call takes it to 4, so the autopilot tries to
    // start a row on the fifth call, and the call after that raises the alarm again if silence
    // lasts.
    if (was == 1 && silenceAlarmCountdown == 0 && autopilot) {
        if (!dryAirQuiet())
            App->Log(QStringLiteral("сторож: тишина в эфире! а у нас автопилот!"));
        PlayButtonClick(0, false);
    }
}
