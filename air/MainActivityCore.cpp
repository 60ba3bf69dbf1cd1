/*
 * Starts playlist rows on two alternating decks and keeps the playlist table in step with what was
 * aired. PlayButtonClick throttles starts and settles the chosen row; startRow finds a playable
 * row, starts it, retires the old deck and marks the row. updateNextTrack reads that mark to show
 * the coming row and the next fixed one. The database is the shared state: onAir=1 is the current
 * row and protected=10 an aired one. Clock times are doubles in days, and delayed steps go through
 * the scheduler, so nothing here blocks.
 */
#include "air/MainActivityCore.h"

#include "core/AppUnit.h"
#include "air/GeneratorLink.h"
#include "air/BackgroundChecks.h"
#include "air/PlaylistRow.h"
#include "air/RepeatWindowCheck.h"
#include "air/TrackChecks.h"
#include "platform/sys/Clock.h"

#include <QFileInfo>
#include <cmath>
#include <optional>

using zsys::Clock;
using zsys::kSecond;

namespace {

// A static inside the function is built on first use, so a factory can be registered during
// another file's static initialisation without depending on the order of files.
AirGeneratorFactory& generatorFactory()
{
    static AirGeneratorFactory factory;
    return factory;
}

QString num(double v) { return QString::number(v); }

// The limit on failed starts within one startRow call; each failure also hides its row, so this
// bounds how many rows a dead device can take out at once.
constexpr int kMaxFailedStarts = 3;
// A row with exactly this title plays nothing: startRow stops the whole air when it reaches it.
const QString kStopMarker = QStringLiteral("ОСТАНОВКА ЭФИРА");

// An id list of digits and commas only: it goes into an "in (...)" list.
QList<qint64> parseIds(const QString& ids)
{
    // Parts that are not whole numbers are dropped without an error, and spaces around a number
    // are allowed: "12, x,,7" gives 12 and 7.
    QList<qint64> out;
    for (const QString& part : ids.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 v = part.trimmed().toLongLong(&ok);
        if (ok)
            out << v;
    }
    return out;
}

}  // namespace

void setAirGeneratorFactory(AirGeneratorFactory factory) { generatorFactory() = std::move(factory); }

// Gives null both when no factory is registered and when the factory itself returns nothing;
// generator() then builds the default one.
std::unique_ptr<IAirGenerator> createAirGenerator()
{
    if (generatorFactory())
        if (auto g = generatorFactory()())
            return g;
    return nullptr;
}

// The working record of one start, shared with its delayed steps.
struct TMainActivityCore::PlayRecord {
    // Filled by the second speech step, in seconds; stays 0 when the speech did not start.
    double ttsDuration = 0;
    QString format;
    // Milliseconds here, while the playlist column holds tenths of a second.
    int talkTime = 0;
    QString speech;
    int originalId = 0;
    int resTTS = 0;
    int typpe = 1;
    QString title;
    // Checked just before speaking, so a waiting speech can be called off through the shared
    // record.
    bool cancelled = false;
};

TMainActivityCore::TMainActivityCore(IAirUi& ui, IAirEngine& engine, IStepScheduler& scheduler)
    : ui_(ui), engine_(engine), scheduler_(scheduler)
{
    // Without the application object the answer is the present moment, so the idle time counts as
    // zero.
    lastNotIdle = [] { return App ? zsys::toDays(App->lastNotIDLE) : Clock::nowDays(); };
    silenceSince = Clock::nowDays();
    // Set three seconds back, well outside the half-second throttle, so the first start is
    // accepted at once.
    PlayNextClickedTimeLock = Clock::nowDays() - 3 * kSecond;
}

TMainActivityCore::~TMainActivityCore() = default;  // the background work stops first; the track check is waited for

// The generator is created on first use and then kept. The override is asked first, then the
// registered factory, and TGeneratorLink is the fallback when those give nothing, so the reference
// returned is valid.
IAirGenerator& TMainActivityCore::generator()
{
    if (!generator_)
        generator_ = generatorOverride ? generatorOverride() : createAirGenerator();
    if (!generator_)
        generator_ = std::make_unique<TGeneratorLink>(*this, ui_);
    return *generator_;
}

QString TMainActivityCore::timeText(double days) { return zsys::fromDays(days).toString(QStringLiteral("HH:mm:ss")); }

QString TMainActivityCore::dateTimeText(double days)
{
    return zsys::fromDays(days).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// Under an hour the short format gets minutes and seconds; from 3600 on the long one gets hours,
// minutes and seconds. 3725 gives 1, 2 and 5. The formats must take exactly two and three ints,
// since asprintf cannot check them here.
QString TMainActivityCore::countdownText(qint64 sec, const char* shortFmt, const char* longFmt)
{
    if (sec < 3600)
        return QString::asprintf(shortFmt, int(sec / 60), int(sec % 60));
    return QString::asprintf(longFmt, int(sec / 3600), int(sec % 3600 / 60), int(sec % 60));
}

void TMainActivityCore::publish()
{
    // The remote control shows what the window shows.
    if (remote.airLabels)
        remote.airLabels(display.playerPrev, display.playerNext, display.countdownPrev, display.cutTimeLabel);
    ui_.displayChanged(display);
}

// Brings the playlist and the timers to the state of a silent station. Only onAir is cleared:
// protected=10 stays on aired rows, so the next start still finds where the previous session
// ended.
void TMainActivityCore::initState()
{
    auto& db = App->FDConnectionTracks;
    // The setting is in seconds and is kept as a fraction of a day, like the clock times it is
    // compared with: 7 becomes 7 / 86400.
    watchdogTresholdSec = App->Ini->readInteger(QStringLiteral("air"), QStringLiteral("watchdogTresholdSec"), 7) / 86400.0;
    // No row counts as on air after a start.
    db.exec(QStringLiteral("update playlist set onAir=0 where onAir=1"));
    AlarmTime = 0;
    silenceSince = Clock::nowDays();
    coldCut = -1;
    PlayNextClickedTimeLock = Clock::nowDays() - 3 * kSecond;
    need2refresh = false;
    publish();
}

void TMainActivityCore::PLAYNEXT1Click()
{
    App->Log(QStringLiteral("PLAYNEXT1Click - вручную"));
    PlayButtonClick(0, true);
}

// A restart by the watchdog comes with /autoplay and no one to answer: a picked row that already
// played starts the suitable one, as the answer "yes" does, and the log says so.
void TMainActivityCore::autoplayOnStart()
{
    App->Log(QStringLiteral("PLAYNEXT1Click - /autoplay"));
    unattended_ = true;
    // The destructor clears the flag even if the start throws; otherwise later clicks by hand
    // would start a row without asking.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{unattended_};
    PlayButtonClick(0, true);
}

// Chooses what to start and hands it to startRow. False means only that the call came too soon
// after the previous one. True does not promise that something plays: the operator may have
// declined, or startRow may have found nothing.
bool TMainActivityCore::PlayButtonClick(int fromId, bool manually)
{
    followClockGoingBack();
    auto& db = App->FDConnectionTracks;
    // One moment is used for the throttle, the new lock and the log line, so they agree with each
    // other.
    const double now = Clock::nowDays();
    // A lock in the future means the clock went back (daylight saving's end): it no longer holds.
    if (now >= PlayNextClickedTimeLock && now - PlayNextClickedTimeLock < 0.5 * kSecond) {
        App->Log(QStringLiteral("PlayButtonClick: слишком часто, проигнорированО"));
        return false;
    }
    if (fromId > 0)
        App->Log(QStringLiteral("PlayButtonClick: N E X T ! fromId=") + QString::number(fromId));
    PlayNextClickedTimeLock = now;
    // Automatic retries during an empty playlist stay out of the log for a minute at a time.
    // Starts by hand are logged in full, so the early return after the question below leaves this
    // flag false.
    quietLog_ = !manually && dryAirQuiet();
    display.startCooldown = 7;

    if (!playedOnce) {
        QString current;
        if (const int cur = ui_.playlistCurrentId(); cur > 0) {
            auto q = db.query(QStringLiteral("select title from playlist where id=:ID"));
            q.bind(QStringLiteral(":ID"), cur);
            if (q.next())
                current = q.text(QStringLiteral("title"));
        }
        App->Log(QStringLiteral("PlayButtonClick: <<<<< из тишины, а сейчас ") + timeText(now) +
                 QStringLiteral(", стоим на \"") + current + QStringLiteral("\""));
    }

    // The last aired row.
    double A = 0;
    {
        // An aired row is found by either mark: onAir for the current one, protected=10 for those
        // before it. With neither, A stays 0 and no row counts as already played.
        auto q = db.query(QStringLiteral("select startdatetime,title from playlist where onAir=1 or (protected=10 and type>0) "
                                         "order by startdatetime desc limit 1"));
        if (q.next()) {
            A = q.real(QStringLiteral("startdatetime"));
            transportLog(QStringLiteral("PlayButtonClick: <<<<< из сыгранного ") + timeText(A) + QStringLiteral(", ") +
                         q.text(QStringLiteral("title")));
        } else {
            transportLog(QStringLiteral("PlayButtonClick: <<<<< нет сыгранного"));
        }
    }

    // The chosen row.
    double S = 0;
    int typpe = 1, prot = 0, hidden = 0;
    // The row under the cursor counts only for the first start after silence. Later a call without
    // an id leaves the defaults, which pass the check below, and startRow takes the row after the
    // last aired one.
    if (fromId > 0 || !playedOnce) {
        const int id = fromId > 0 ? fromId : ui_.playlistCurrentId();
        auto q = db.query(QStringLiteral("select id,type,hidden,protected,startdatetime,title from playlist where  id=:ID"));
        q.bind(QStringLiteral(":ID"), id);
        if (q.next()) {
            S = q.real(QStringLiteral("startdatetime"));
            fromId = int(q.integer(QStringLiteral("id")));
            typpe = int(q.integer(QStringLiteral("type")));
            prot = int(q.integer(QStringLiteral("protected")));
            hidden = int(q.integer(QStringLiteral("hidden")));
            App->Log(QStringLiteral("PlayButtonClick: >?>?>?>?> ") + timeText(S) + QStringLiteral(", ") +
                     q.text(QStringLiteral("title")));
        }
    }
    // Rejects a cancelled row, a row of a type below 1, an aired row, and on a start by hand one
    // due no more than three seconds after the last aired time. With S at 12:00:00 and A at
    // 11:59:58 the row is taken as played, because A is later than 11:59:57.
    if (hidden != 0 || typpe < 1 || prot == 10 || (manually && S > 0 && A > S - 3 * kSecond)) {
        // Zero turns the start into a search for the next suitable row instead of the rejected
        // one.
        fromId = 0;
        QString M;
        // For a type below 1 the message stays empty, so no question is asked and the next
        // suitable row starts directly.
        if (typpe >= 1) {
            M = hidden != 0 ? QStringLiteral("Трек отменён. Shift-DEL чтобы вернуть")
                            : QStringLiteral("Трек уже сыграл?\r\nВы выбрали ") + timeText(S) +
                                  QStringLiteral(", а эфир был в ") + timeText(A);
        }
        App->Log(QStringLiteral("PlayButtonClick: >x>x>x>x> ") + M);
        // The row under the cursor is looked up again because the rejected id may have come from
        // the caller and be a different row. Type -1 there asks the generator to fill the air
        // before the search runs.
        if (const int cur = ui_.playlistCurrentId(); cur > 0) {
            auto q = db.query(QStringLiteral("select type from playlist where id=:ID"));
            q.bind(QStringLiteral(":ID"), cur);
            if (q.next() && q.integer(QStringLiteral("type")) == -1)
                generateAir(true);
        }
        ui_.VK_F2proc(true, true);
        ui_.blinkCurrentRow(QStringLiteral("playlist"), true);
        if (manually && !M.isEmpty()) {
            if (unattended_)
                App->Log(QStringLiteral("PlayButtonClick: некому ответить (/autoplay), запускаем подходящий"));
            else if (!ui_.askYesNo(M + QStringLiteral("\r\n\r\nЗапустить подходящий?")))
                return true;
        }
    }
    // The result is not needed here: an empty playlist and refused files are reported and retried
    // inside startRow.
    startRow(fromId, manually);
    quietLog_ = false;
    publish();
    return true;
}

// True while an empty-playlist spell is running and its last log line is under a minute old. The
// absolute value matters when the clock goes back an hour: a negative difference would otherwise
// keep the log quiet for that whole hour.
bool TMainActivityCore::dryAirQuiet() const
{
    return dryAirSince_ > 0 && std::abs(Clock::nowDays() - dryAirLogged_) < zsys::kMinute;
}

void TMainActivityCore::transportLog(const QString& line)
{
    if (!quietLog_)
        App->Log(line);
}

// Counts one failed search of an empty playlist. The first opens the spell and logs it; later ones
// only count until transportLog is allowed again, and then one summary line restarts the minute.
void TMainActivityCore::dryAirRetried()
{
    const double now = Clock::nowDays();
    ++dryAirRetries_;
    // A zero start time means no spell is open, so the counter begins again at 1.
    if (dryAirSince_ <= 0) {
        dryAirSince_ = dryAirLogged_ = now;
        dryAirRetries_ = 1;
        App->Log(QStringLiteral("PlayButtonClick: плейлист пуст, эфир ждёт следующий трек; повторяем каждую секунду, "
                                "в лог пишем раз в минуту"));
    } else if (!quietLog_) {
        dryAirLogged_ = now;
        App->Log(QStringLiteral("PlayButtonClick: плейлист всё ещё пуст, ") +
                 QString::number(qint64(std::nearbyint((now - dryAirSince_) * 86400))) + QStringLiteral(" сек, попыток ") +
                 QString::number(dryAirRetries_));
    }
}

// Called as soon as a row is found, before the engine tries it. Outside a spell it does nothing,
// so ordinary starts add no line to the log.
void TMainActivityCore::dryAirEnded()
{
    if (dryAirSince_ <= 0)
        return;
    App->Log(QStringLiteral("PlayButtonClick: следующий трек есть, эфир продолжен после ") +
             QString::number(qint64(std::nearbyint((Clock::nowDays() - dryAirSince_) * 86400))) +
             QStringLiteral(" сек пустого плейлиста, попыток ") + QString::number(dryAirRetries_));
    dryAirSince_ = dryAirLogged_ = 0;
    dryAirRetries_ = 0;
}

// Finds the next playable row from fromId (or the next one after the last aired), starts it on
// the other deck and only then retires the old deck and marks the row: a failed start leaves the
// air as it was, hides the row with its reason and goes on to the next row.
bool TMainActivityCore::startRow(int fromId, bool manually)
{
    auto& db = App->FDConnectionTracks;
    double A = 0;
    {
        auto q = db.query(QStringLiteral("select startdatetime from playlist where onAir=1 or (protected=10 and type>0) "
                                         "order by startdatetime desc limit 1"));
        if (q.next())
            A = q.real(QStringLiteral("startdatetime"));
    }
    // If the previous start could not be written, its row has no mark in the table; the remembered
    // time stands in for the mark and keeps the search from finding that row again.
    A = std::max(A, unmarkedStart_);
    // A dead sound card fails every start: give up after a few rows and leave the rest
    // of the playlist to the silence alarm's retries.
    for (int failures = 0;;) {
        // The strict comparison with A keeps the search moving forward. A given id narrows it to
        // that row, which is still refused when hidden or not later than A.
        const QString sql = QStringLiteral("select * from playlist where hidden=0 and type>0 ") +
                            (fromId >= 1 ? QStringLiteral(" and id=:ID") : QString()) +
                            QStringLiteral(" and startdatetime>:AIREDSTARTDATETIME  order by startdatetime,id");
        auto q = db.query(sql);
        if (fromId >= 1)
            q.bind(QStringLiteral(":ID"), fromId);
        q.bind(QStringLiteral(":AIREDSTARTDATETIME"), A);
        if (!q.next()) {
            ui_.hint(QStringLiteral("Отсутствует следующий трек"), 3000);
            dryAirRetried();
            transportLog(QStringLiteral("PlayButtonClick: Отсутствует следующий трек. Выборка пустая. ") + sql +
                         QStringLiteral(", fromId=") + QString::number(fromId));
            // The picked row could not be used, so half a second later the search runs once more
            // without an id. That second call passes 0 and does not schedule itself again.
            if (fromId > 0) {
                scheduler_.after(500, [this] {
                    App->Log(QStringLiteral("PlayButtonClick: было пусто, пробуем заново сами"));
                    // Cleared so that the throttle cannot refuse this retry when another start
                    // happened a moment ago.
                    PlayNextClickedTimeLock = 0;
                    PlayButtonClick(0, false);
                });
            }
            // The generator is asked only when the library holds at least one visible, error-free
            // track it could use; otherwise each retry would start a run with nothing to choose
            // from.
            const qint64 c = db.scalar(QStringLiteral("select count(id) as c from tracks where type>1 and hidden=0 and "
                                                      "error=0 and duration>10"),
                                       0)
                                 .toLongLong();
            if (c > 0) {
                transportLog(QStringLiteral("PlayButtonClick: Синтез! Синтез!"));
                // False means the generator did not take the job, so a single random track is put
                // in to keep the air going.
                if (!generateAir(false)) {
                    transportLog(QStringLiteral("PlayButtonClick: генератор занят, докинем 1 трек"));
                    InsertRandomTrackAbove(2, -1, false, Clock::nowDays(), 0, 1.0);
                }
            }
            return false;
        }

        const double S = q.real(QStringLiteral("startdatetime"));
        // Applies to fixed rows, with a deviation under a day, on automatic starts. Such a row may
        // be meant for the second pass of an hour that repeats, so it is left in place; a start by
        // hand overrides this.
        if (!manually && q.real(QStringLiteral("deviation")) < 1 && dueAfterClockGoesBack(S)) {
            App->Log(QStringLiteral("PlayButtonClick: ") + q.text(QStringLiteral("title")) +
                     QStringLiteral(" ждёт перевода часов назад"));
            return false;
        }
        dryAirEnded();
        QString title = q.text(QStringLiteral("title"));
        App->Log(QStringLiteral("PlayButtonClick: >>>>> to ") + timeText(S) + QStringLiteral(", ") + title);
        // Done after the log line, so the log keeps the title as stored while the screen, the air
        // log and the broadcast title get spaces.
        title.replace(QLatin1Char('_'), QLatin1Char(' '));
        const int rowId = int(q.integer(QStringLiteral("id")));
        // Shared, because the cover and speech steps run after this function has returned and
        // still need these values.
        auto rec = std::make_shared<PlayRecord>();
        rec->originalId = int(q.integer(QStringLiteral("originalId")));
        rec->title = title;
        rec->typpe = int(q.integer(QStringLiteral("type")));
        rec->format = q.text(QStringLiteral("format"));
        const double fadeInPos = q.real(QStringLiteral("fadeInPos"));
        const double fadeOutPos = q.real(QStringLiteral("fadeOutPos"));
        const double volume = q.real(QStringLiteral("volume"));
        const QString filename = q.text(QStringLiteral("filename"));
        const bool lineIn = q.integer(QStringLiteral("lineIn")) == 1;
        // A volume of exactly 0 marks a silence row, which has no file to verify.
        const bool silent = volume == 0;
        const int rowColdCut = int(q.integer(QStringLiteral("coldCut")));
        // With speech switched off in the settings the text is left empty, and an empty text is
        // what keeps scheduleSpeech from being called below.
        rec->speech = App->Ini->readBool(QStringLiteral("air"), QStringLiteral("ttsEnabled"), true)
                          ? q.text(QStringLiteral("speech"))
                          : QString();
        // Tenths of a second become milliseconds: 35 gives 3500.
        rec->talkTime = int(q.integer(QStringLiteral("talkTime")) * 100);
        const bool stopMarker = title == kStopMarker;
        // The decks take turns: 1 is followed by 2, and both 2 and the initial 0 by 1.
        // currentPlayerNo changes only after a successful start, so a retry in this loop uses the
        // same free deck.
        const int d = currentPlayerNo == 1 ? 2 : 1;

        if (!stopMarker) {
            engine_.setFadeOutSec(d, fadeOutPos);
            const QString err = engine_.bassPlay(d, filename, rowId);
            App->Log(QStringLiteral("PlayButtonClick: запуск[") + QString::number(d) + QStringLiteral("] ") + filename +
                     QStringLiteral(" | ") + err);
            // An empty text means success. Until this point the old deck and its mark are
            // untouched, so a refused file costs the air nothing.
            if (!err.isEmpty()) {
                hideTrack(QStringLiteral("playlist"), QString::number(rowId), err, true);
                // Only a library track with a local file is tested and possibly taken out of
                // rotation. Line-in, silence and network streams have no file whose condition
                // could be judged, and a network failure says nothing lasting about the track.
                if (rec->originalId > 0 && !lineIn && !silent && !filename.startsWith(QLatin1String("http")) &&
                    checkTrackThatFailedToStart(rec->originalId, filename, rec->typpe,
                                                trackChecker().probe ? *trackChecker().probe : audioTrackProbe()))
                    App->Log(QStringLiteral("PlayButtonClick: файл не прошёл проверку, трек убран из ротации: ") + title);
                // A box is shown only to someone who pressed the button; an automatic start uses a
                // passing message, because nobody may be there to close a box.
                if (manually)
                    ui_.errorBox(err, QStringLiteral("Ошибка запуска"));
                else
                    ui_.mytoast(err);
                refreshTracks(QStringLiteral("playlist"));
                // With the limit at 3, two refusals move on to the next row and the third ends the
                // attempt. The counter lives for this call only, so a later retry gets three new
                // tries.
                if (++failures >= kMaxFailedStarts)
                    return false;
                fromId = 0;  // the row is hidden now: the next playable one follows
                continue;
            }
        }

        display.playerPrev = title;
        // The outgoing row's value is saved before the incoming one replaces it, since the fade
        // below depends on both.
        const int C0 = coldCut;
        coldCut = rowColdCut;
        // The row is playing now: a playlist that cannot be written (a full disk) must not undo
        // the deck change, or the same row would be started again and again.
        try {
            // Cleared before the new mark is set, so one row at most carries onAir; the subqueries
            // in updateNextTrack rely on that.
            db.exec(QStringLiteral("update playlist set onAir=0 where onAir=1"));
            // Must come before the mark: it compares other rows with the planned time S, and the
            // marking then replaces the row's own planned time with the present.
            tidyPassedRows(rowId, S, A);
            // From here on startdatetime is the real air time, and protected=10 keeps the row
            // known as aired after onAir moves on.
            auto mark = db.query(QStringLiteral("update playlist set onAir=1,startdatetime=now(),protected=10 where id=:ID"));
            mark.bind(QStringLiteral(":ID"), rowId);
            mark.exec();
            unmarkedStart_ = 0;
        } catch (const zsys::SqlError& e) {
            // The later of the two, so a row started again by hand from the past does not pull the
            // next search backwards.
            unmarkedStart_ = std::max(S, A);
            App->Log(QStringLiteral("PlayButtonClick: запуск не записан в плейлист, эфир идёт дальше: ") + e.message());
        }
        if (currentPlayerNo > 0) {
            // The value 2 asks for a quick cut at a row's end and 1 at its start, with 3 for both.
            // After a row with 2, a row with 0 gives 2 / 2 = 1 and a 500 ms fade; after a row with
            // 1 it gives 0 and the usual 2500 ms. The initial -1 divides to 0 and asks for
            // nothing.
            const bool cold = C0 / 2 == 1 || rowColdCut % 2 == 1;
            engine_.bassStop(currentPlayerNo, cold ? 500 : 2500);
        }
        // Switched only now, because the stop above still needs the number of the outgoing deck.
        currentPlayerNo = d;

        // The marker row went through the same marking as a track, so it counts as aired and the
        // next start goes on after it.
        if (stopMarker) {
            App->Log(QStringLiteral("PlayButtonClick: СТОП! ") + title);
            stopEntireAir(rowId);
        } else {
            // A row that came from the library is known to the deck by its track id, another by
            // its playlist id.
            engine_.setDeckInfo(d, title, rec->typpe, rec->originalId > 0 ? rec->originalId : rowId);
            if (fadeInPos > 0)
                engine_.seekSeconds(d, fadeInPos);
            engine_.bassSetVol(d, volume, lineIn ? 1000 : 0);

            // Read after the start, so it describes the new row. A sounding row fades out the bed
            // on player 6; a silence row brings it in when autostart is set.
            const DeckState deck = engine_.deck(d);
            if (engine_.bassIsPlay(6) && !deck.silence) {
                App->Log(QStringLiteral("остановить плеер подложки"));
                engine_.bassStop(6, 500);
            } else if (!engine_.bassIsPlay(6) && deck.silence &&
                       App->Ini->readBool(QStringLiteral("fx"), QStringLiteral("autostart"), false)) {
                App->Log(ui_.startBedPlayer() ? QStringLiteral("запустить плеер подложки")
                                              : QStringLiteral("открыть плеер подложки"));
            }
            if (!playedOnce)
                display.stopEnabled = true;
            display.masterMuteDown = false;
            display.masterHint = QStringLiteral("В эфире: ") + title + QStringLiteral("<br>Сброс - Ctrl+LClick");
            display.masterPropHint = QStringLiteral("Свойства трека ") + title;
            ui_.trayNotification(QStringLiteral("В эфире"), title, false);
            refreshTracks(QStringLiteral("playlist"));
            ui_.clearWaveStrip();
            // The delayed step holds the record, so the title and type are those of this start
            // even if another follows within the half second.
            scheduler_.after(500, [this, rec] { ui_.coverStep(rec->title, rec->typpe); });
            engine_.toggleBassDTMF();

            // The first start by hand after silence also picks the fill mode: 2 for line-in, 3 for
            // silence, 1 for a type 1 row. A mode that is already set is not clicked again, and
            // other rows leave it alone.
            if (manually && autoFillModeSwitch && !playedOnce) {
                App->Log(QStringLiteral("PlayButtonClick: автопереключение режима"));
                const int F = App->Ini->readInteger(QStringLiteral("air"), QStringLiteral("clockFillBy"), 1);
                if (lineIn && F != 2)
                    N10Click(2);
                else if (silent && F != 3)
                    N10Click(3);
                else if (rec->typpe == 1 && F != 1)
                    N10Click(1);
            }
            // Set last in this branch, because the stop button and the mode switch above use the
            // old value to recognise the first start.
            playedOnce = true;
        }

        // Written for the stop marker too. The time is in UTC, so the order of entries survives a
        // change of the local clock.
        if (!App->airLog().write({rec->originalId, rec->typpe, title, Clock::now().toUTC()}))
            retryAirLog();
        engine_.castSendTitle(title);
        if (!rec->speech.isEmpty())
            scheduleSpeech(rec, rec->talkTime);
        // The cleanup is put off so that it does not delay the start itself. After ten minutes
        // without activity the display also returns to the current row; someone working in the
        // playlist is not moved away.
        scheduler_.after(500, [this] {
            sanitizePlaylist(false);
            if (Clock::nowDays() - lastNotIdle() > 10 * zsys::kMinute)
                ui_.VK_F2proc(false, true);
        });
        return true;
    }
}

// Plays the air log could not take are written once it can again, in the order they aired.
void TMainActivityCore::retryAirLog()
{
    // A nonzero ticket means a retry is already waiting, so many failed writes still share one
    // timer.
    if (airLogRetry_ != 0)
        return;
    airLogRetry_ = scheduler_.after(30000, [this] {
        // Cleared first, or the call below would see a retry still pending and the chain would end
        // after one attempt.
        airLogRetry_ = 0;
        if (!App->airLog().retry())
            retryAirLog();
    });
}

// Free rows that fell due while nobody started them go behind the started row; rows passed over
// (not aired and due before it, or aired and placed after it) are deleted or greyed.
void TMainActivityCore::tidyPassedRows(int fromId, double S, double A)
{
    // S is the started row's planned time and A the last air time before it. Late rows are moved
    // first; after that they lie beyond S, so the search for passed rows does not pick them up.
    auto& db = App->FDConnectionTracks;
    const double now = Clock::nowDays();
    {
        // Fixed rows due at the started row's time or after it (a block stacked on one minute, whose
        // first item started late or on the very moment) would be passed over once the started row
        // takes the present time: they follow it too, as free rows.
        auto late = db.query(QStringLiteral(
            "select * from playlist where (startdatetime<now() or (startdatetime=now() and startdatetime=:STARTDATETIME)) "
            "and ((startdatetime>:STARTDATETIME "
            "and deviation>=1) or (deviation<1 and startdatetime>=:STARTDATETIME and id<>:ID and hidden=0 and type>0 and "
            "protected<10 and onAir=0)) order by startdatetime,id"));
        late.bind(QStringLiteral(":STARTDATETIME"), S);
        late.bind(QStringLiteral(":ID"), fromId);
        // All rows are read out before any is changed, because the loop below updates the same
        // table that the query selects from.
        QVector<TPlaylistRow> rows;
        while (late.next())
            rows << TPlaylistRow::read(late);
        // A song that the move would bring inside its no-repeat window (a whole skipped hour of rows
        // falls due when the clock jumps forward) goes as passed over instead.
        RepeatWindowCheck repeats;
        QStringList inWindow;
        // Counts only the rows really moved, so a row dropped for repetition leaves no gap in the
        // spacing.
        int i = 0;
        for (const TPlaylistRow& r : rows) {
            // Rows line up at two-second steps behind the started one: at 12:00:40 the first goes
            // to 12:00:42 and the second to 12:00:44, which keeps their order.
            const double at = now + 2 * (i + 1) * kSecond;
            const QString text = dateTimeText(r.startdatetime) + QStringLiteral(" ") + r.title;
            // A result of 0 or more is the minutes since the song last aired. A row that may not
            // be removed is moved even then.
            if (const int minutes = repeats.pulledInto(r, at); minutes >= 0 && r.mayRemove()) {
                App->Log(QStringLiteral("PlayButtonClick: -> -> -> не пододвинули, через ") + QString::number(minutes) +
                         QStringLiteral(" мин. после прошлого эфира, внутри окна неповторяемости: ") + text);
                inWindow << QString::number(r.id);
                continue;
            }
            ++i;
            App->Log(QStringLiteral("PlayButtonClick: -> -> -> пододвинули после запускаемого (>") + timeText(S) +
                     QStringLiteral(" <") + timeText(now) + QStringLiteral("): ") + text);
            // Raising the deviation to at least one day makes a fixed row free, so updateNextTrack
            // no longer offers it as the next alarm.
            auto up = db.query(QStringLiteral(
                "update playlist set startdatetime=:STARTDATETIME, deviation=max(deviation,1) where id=:ID"));
            up.bind(QStringLiteral(":STARTDATETIME"), at);
            up.bind(QStringLiteral(":ID"), r.id);
            up.exec();
        }
        if (!inWindow.isEmpty())
            hideTrack(QStringLiteral("playlist"), inWindow.join(QLatin1Char(',')), QString(), false);
    }

    const bool grey = App->Ini->readBool(QStringLiteral("air"), QStringLiteral("hideLateTracks"), false);
    // With nothing aired before, rows sharing the started row's time are passed over too;
    // otherwise only strictly earlier ones are.
    const QString before = A == 0 ? QStringLiteral("startdatetime<=:S") : QStringLiteral("startdatetime<:S");
    // With S at 12:00, an unaired row at 11:58 goes, an aired one at 11:55 stays as history, and
    // an aired one at 12:03 goes because it would stand after the current row.
    auto q = db.query(QStringLiteral("select id,type,hidden,startdatetime,title from playlist where id<>:ID and (") +
                      before + QStringLiteral(" or (protected=10 and startdatetime>:S)) and (protected<10 or startdatetime>:S) "
                                              "order by startdatetime"));
    q.bind(QStringLiteral(":ID"), fromId);
    q.bind(QStringLiteral(":S"), S);
    struct Passed {
        int id, type, hidden;
        QString text;
    };
    QList<Passed> rows;
    while (q.next())
        rows << Passed{int(q.integer(QStringLiteral("id"))), int(q.integer(QStringLiteral("type"))),
                       int(q.integer(QStringLiteral("hidden"))),
                       dateTimeText(q.real(QStringLiteral("startdatetime"))) + QStringLiteral(" ") +
                           q.text(QStringLiteral("title"))};
    QStringList gone, greyed;
    for (int i = 0; i < rows.size(); ++i) {
        const Passed& r = rows[i];
        App->Log(QStringLiteral("PlayButtonClick: скипнули! ") + (grey ? QStringLiteral("серим") : QStringLiteral("удаляем")) +
                 QStringLiteral(" трек (") + QString::number(i + 1) + QStringLiteral("/") + QString::number(rows.size()) +
                 QStringLiteral("): ") + r.text);
        // Greying is for rows whose absence somebody may have to explain. Hidden rows and types 1
        // and 2 are deleted whatever the setting; the others are greyed only when it is on.
        if (r.hidden != 0 || r.type == 1 || r.type == 2 || !grey)
            gone << QString::number(r.id);
        else
            greyed << QString::number(r.id);
    }
    if (!gone.isEmpty())
        hideTrack(QStringLiteral("playlist"), gone.join(QLatin1Char(',')), QString(), false);
    if (!greyed.isEmpty())
        hideTrack(QStringLiteral("playlist"), greyed.join(QLatin1Char(',')), QStringLiteral("не сыграло по времени"), true);
}

// Speaks over the row after its delay. One speech waits at a time: a new one cancels the ticket of
// the previous row's, so a text cannot be read over a later row that has its own.
void TMainActivityCore::scheduleSpeech(const std::shared_ptr<PlayRecord>& rec, int talkTimeMs)
{
    if (speechTicket_)
        scheduler_.cancel(speechTicket_);
    speechTicket_ = scheduler_.after(talkTimeMs, [this, rec] {
        speechTicket_ = 0;
        // If both decks have stopped by now there is nothing to speak over, and the text is
        // dropped.
        if (rec->cancelled || !(engine_.bassIsPlay(1) || engine_.bassIsPlay(2)))
            return;
        rec->resTTS = engine_.speak(false, rec->originalId, rec->speech);
        if (rec->typpe == 3 && rec->format == QStringLiteral("ОБЪ")) {
            // An announcement bed ends 2 s after its speech.
            scheduler_.after(500, [this, rec] {
                // The length is asked half a second after speaking began, and only when speak
                // returned 1; otherwise it counts as 0 and the bed ends about two seconds from
                // now.
                rec->ttsDuration = rec->resTTS == 1 ? engine_.speechLengthSec() : 0;
                const int d = currentPlayerNo;
                qint64 lb = 0, pb = 0;
                double ls = 0, ps = 0;
                // The end is counted from the bed's present position: at 12.4 s with 7.2 s of
                // speech it is 21.6, rounded to 22. A deck without a stream is left alone.
                if ((d == 1 || d == 2) && engine_.streamPosition(d, lb, pb, ls, ps))
                    engine_.setFadeOutSec(d, std::nearbyint(ps + rec->ttsDuration + 2));
            });
        }
    });
}

// Redraws the table, and when the playlist is concerned also works out the next track again, since
// an edit may have changed it.
void TMainActivityCore::refreshTracks(const QString& table)
{
    ui_.refreshTracks(table);
    if (table.contains(QStringLiteral("playlist")) || table == QStringLiteral("all"))
        updateNextTrack();
}

void TMainActivityCore::updateNextTrack()
{
    // Hiding an unplayable next row refreshes the grid, which asks for the next row again:
    // run again here instead of recursing once per missing file.
    if (inUpdateNextTrack_) {
        updateNextTrackAgain_ = true;
        return;
    }
    inUpdateNextTrack_ = true;
    auto& db = App->FDConnectionTracks;
    // Each bad row is hidden before the next round, so the loop moves forward; the bound stops it
    // if refreshes keep asking for more.
    for (int round = 0; round < 1000; ++round) {
        updateNextTrackAgain_ = false;
        struct Unplayable {
            QString id, originalId, comment;
        };
        // The finding is carried out of the block, so the query is closed before hideTrack writes
        // to the same table.
        std::optional<Unplayable> bad;
        {
            // Two rows are asked for: the first is the next track and the second goes to the
            // remote control. With no row on air the subquery is null, nothing matches and the
            // displayed next track stays as it was.
            auto q = db.query(QStringLiteral("select * from playlist where startdatetime>(select startdatetime from "
                                             "playlist where onAir=1)  and hidden=0 and type>0 limit 2"));
            if (q.next()) {
                const QString title = q.text(QStringLiteral("title"));
                display.playerNext = QStringLiteral("ДАЛЕЕ: ") + title;
                nextTrackStarttime = q.real(QStringLiteral("startdatetime"));
                const int type = int(q.integer(QStringLiteral("type")));
                // Silence and this format of type 5 have no length of their own. They show "~" and
                // skip the file check, which L = 0 would otherwise fail.
                const bool openEnded = type == 5 && (q.real(QStringLiteral("volume")) == 0 ||
                                                     q.text(QStringLiteral("format")) == QStringLiteral("ПОД"));
                double L = 0;
                if (openEnded) {
                    display.countdownNext = QStringLiteral("~");
                } else {
                    const double fo = q.real(QStringLiteral("fadeOutPos"));
                    const double fi = q.real(QStringLiteral("fadeInPos"));
                    // Playing time in seconds. The fade-out point wins over the duration, which is
                    // in tenths, and the fade-in point is taken off: duration 2150 with no
                    // fade-out and a fade-in at 5 gives 210, shown as 03:30.
                    L = (fo > 0 ? fo : q.real(QStringLiteral("duration")) / 10.0) - (fi > 0 ? fi : 0);
                    display.countdownNext = countdownText(qint64(std::max(0.0, L)), "%.2d:%.2d", "%dч %.2d:%.2d");
                }
                const QString filename = q.text(QStringLiteral("filename"));
                const bool exists = !filename.isEmpty() && QFileInfo(filename).isFile();
                // 0.2592 s is 0.000003 of a day, the limit named in the log line below.
                const bool tooShort = L < 0.2592;
                if (q.integer(QStringLiteral("lineIn")) == 0 && !openEnded && (filename.isEmpty() || !exists || tooShort)) {
                    App->Log(QStringLiteral("updateNextTrack удалил некондицию (exists?") +
                             (exists ? QStringLiteral("-1") : QStringLiteral("0")) + QStringLiteral(",duration<0.000003?") +
                             (tooShort ? QStringLiteral("-1") : QStringLiteral("0")) + QStringLiteral("): ") + filename);
                    bad = Unplayable{QString::number(q.integer(QStringLiteral("id"))),
                                     QString::number(q.integer(QStringLiteral("originalId"))),
                                     QStringLiteral("Файл не найден или короткий (") + num(L) + QStringLiteral("s)")};
                }
            }
            if (!bad && q.next() && remote.grandNextTrack)
                remote.grandNextTrack(q.text(QStringLiteral("title")));
        }
        // The library track is hidden together with its playlist row, or the generator could
        // choose the same missing file again. The next round then looks at the row that follows.
        if (bad) {
            hideTrack(QStringLiteral("playlist"), bad->id, bad->comment, true);
            hideTrack(QStringLiteral("tracks"), bad->originalId, bad->comment, true);
            sanitizePlaylist(true);
            continue;
        }
        // A refresh arrived while this round was reading, so its result may be out of date.
        if (updateNextTrackAgain_)
            continue;

        // Cleared first, so that no alarm is left over when the playlist has no fixed row ahead.
        AlarmTime = 0;
        display.alarmVisible = false;
        display.countdownAlarmSec = 0;
        auto f = db.query(QStringLiteral("select * from playlist where startdatetime>(select startdatetime from playlist "
                                         "where onAir=1)  and hidden=0 and deviation<1 limit 1"));
        if (f.next()) {
            AlarmTime = f.real(QStringLiteral("startdatetime"));
            alarmDeviation = f.real(QStringLiteral("deviation"));
            alarmTrackId = int(f.integer(QStringLiteral("id")));
            alarmDTMF = int(f.integer(QStringLiteral("decro")));
            display.alarmVisible = true;
            display.playerAlarm = f.text(QStringLiteral("title"));
            display.countdownAlarm = (alarmDTMF > 0 ? QStringLiteral("Врезка") : QStringLiteral("Блок")) +
                                     QStringLiteral(" в ") + timeText(AlarmTime);
            // The deviation is a part of a day: 1/288 is shown as 300 seconds. Zero means an exact
            // start that interrupts the playing track.
            display.countdownAlarmHint =
                (alarmDTMF > 0 ? QStringLiteral("DTMF, ") : QString()) +
                (alarmDeviation != 0 ? QStringLiteral("допустимое отклонение ") +
                                           QString::number(qint64(std::nearbyint(alarmDeviation * 86400))) +
                                           QStringLiteral(" сек.")
                                     : QStringLiteral("точный выход, прервёт трек"));
        }
        break;
    }
    // Lowered before publishing, so a refresh caused by the display change gets a full run instead
    // of only setting a flag that nobody reads any more.
    inUpdateNextTrack_ = false;
    publish();
}

// Covers the pre-listen on 0, the decks 1 and 2 and the bed on 6; effect pads on player 5 play on.
void TMainActivityCore::stopAllBassPlayers()
{
    // The fades run side by side; nothing waits on the main thread.
    for (int p : {0, 1, 2, 6})
        if (engine_.bassIsPlay(p))
            engine_.bassStop(p, 500);
}

// Reached from startRow with the marker row's id, after that row was marked. It removes onAir
// again, but protected=10 remains and keeps the marker among the aired rows.
void TMainActivityCore::stopEntireAir(int id)
{
    ui_.VK_F2proc(false, true);
    App->FDConnectionTracks.exec(QStringLiteral("update playlist set onAir=0 where onAir=1"));
    App->Log(QStringLiteral("ПОЛНЫЙ РУЧНОЙ ОСТАНОВ ЭФИРА"));
    // The autopilot must go off, or it could bring the air back. The flag is changed here, and the
    // call with false only saves and shows it.
    if (autopilot) {
        autopilot = false;
        sTitleBar1Items2Click(false);
    }
    // The next start is again one from silence, so it uses the row under the cursor.
    playedOnce = false;
    stopAllBassPlayers();
    display.countdownPrev = QStringLiteral("ЭФИР ОСТАНОВЛЕН");
    display.playerPrev = QStringLiteral("в ") + timeText(Clock::nowDays());
    ui_.locatePlaylistRow(id, true);
    publish();
}

// Works as a switch on player 0: a second call for the row being heard stops it, and so does an
// unknown id or table.
void TMainActivityCore::previewTrack(const QString& table, int id)
{
    const DeckState preview = engine_.deck(0);
    QString filename;
    bool lineIn = false, silent = false;
    bool found = false;
    int originalId = 0, talkTime = 0;
    double fadeInPos = 0, volume = 1;
    QString speech, title;
    // The table name is joined into the SQL text, where a bound parameter cannot stand, so only
    // these two names are accepted.
    if (id > 0 && (table == QStringLiteral("tracks") || table == QStringLiteral("playlist"))) {
        auto q = App->FDConnectionTracks.query(QStringLiteral("select * from ") + table + QStringLiteral(" where id=:ID"));
        q.bind(QStringLiteral(":ID"), id);
        if ((found = q.next())) {
            filename = q.text(QStringLiteral("filename"));
            lineIn = q.integer(QStringLiteral("lineIn")) == 1;
            volume = q.real(QStringLiteral("volume"));
            silent = volume == 0;
            originalId = int(q.integer(QStringLiteral("originalId")));
            fadeInPos = q.real(QStringLiteral("fadeInPos"));
            speech = q.text(QStringLiteral("speech"));
            title = q.text(QStringLiteral("title"));
            talkTime = int(q.integer(QStringLiteral("talkTime")));
        }
    }
    // The id alone is not enough, because a track and a playlist row can have the same number; the
    // file name tells them apart.
    if (!found || (engine_.bassIsPlay(0) && preview.filename == filename && preview.ID == id)) {
        engine_.bassStop(0, 500);
        if (remote.previewTitle)
            remote.previewTitle(QString());
        refreshTracks(QStringLiteral("tracks"));
        return;
    }
    if (remote.previewTitle)
        remote.previewTitle(title);
    // Line-in and silence have no file on disk, so they skip the existence check.
    if (lineIn || silent || QFileInfo(filename).isFile()) {
        engine_.bassPlay(0, filename, id);
        display.previewFromTracks = table != QStringLiteral("playlist");
        display.previewHint = QStringLiteral("Прослушка: ") + title + QStringLiteral("<br>Сброс - Ctrl+LClick");
        display.previewPropHint = QStringLiteral("Свойства трека ") + title;
        publish();
        if (fadeInPos > 0)
            engine_.seekSeconds(0, fadeInPos);
        engine_.bassSetVol(0, volume, lineIn ? 1000 : 0);
        if (table == QStringLiteral("tracks"))
            refreshTracks(QStringLiteral("tracks"));
        if (!speech.isEmpty()) {
            // The speech belongs to the library track: its own id in the tracks table, originalId
            // for a playlist row.
            const int speakId = table == QStringLiteral("tracks") ? id : originalId;
            scheduler_.after(talkTime * 100, [this, speakId, speech] {
                // The pre-listen may have been stopped during the delay, and then nothing is
                // spoken.
                if (engine_.bassIsPlay(0))
                    engine_.speak(true, speakId, speech);
            });
        }
        return;
    }
    // A missing file hides the row the user picked and, from the playlist, the library track
    // behind it as well.
    hideTrack(table, QString::number(id), QStringLiteral("файл не найден"), true);
    if (table == QStringLiteral("playlist"))
        hideTrack(QStringLiteral("tracks"), QString::number(originalId), QStringLiteral("файл не найден"), true);
    refreshTracks(table);
    ui_.mytoast(QStringLiteral("Файл не найден"));
}

// Takes a comma-separated id list. With grayOut the rows stay, hidden and with the reason in their
// comments; without it they are deleted and the comment is not used. Another table name or an
// empty list changes nothing, and callers refresh the grid themselves.
void TMainActivityCore::hideTrack(const QString& table, const QString& ids, const QString& comment, bool grayOut)
{
    if (table != QStringLiteral("playlist") && table != QStringLiteral("tracks"))
        return;
    auto& db = App->FDConnectionTracks;
    // Hiding keeps the station's own notes: the reason is added below them.
    const QString sql = grayOut ? QStringLiteral("update ") + table +
                                      QStringLiteral(" set hidden=1, comments=case when comments is null or comments='' "
                                                     "then :COMMENTS else comments||char(10)||:COMMENTS end where id=:ID")
                                : QStringLiteral("delete from ") + table + QStringLiteral(" where id=:ID");
    // One transaction covers the whole list, so the rows change together and a long list costs one
    // disk commit.
    zsys::SqlTransaction tr(db);
    for (qint64 id : parseIds(ids)) {
        auto q = db.query(sql);
        if (grayOut)
            q.bind(QStringLiteral(":COMMENTS"), comment);
        q.bind(QStringLiteral(":ID"), id);
        q.exec();
    }
    tr.commit();
}

// Saves and shows the autopilot state. With toggle it flips the state first; without it, it
// applies the value the caller has already set, as stopEntireAir does, and a state of off then
// adds no log line.
void TMainActivityCore::sTitleBar1Items2Click(bool toggle)
{
    if (toggle)
        autopilot = !autopilot;
    App->Ini->writeBool(QStringLiteral("air"), QStringLiteral("autopilot"), autopilot);
    if (toggle || autopilot)
        App->Log(QStringLiteral("Автопилот выставлен в ") + (autopilot ? QStringLiteral("ВКЛ") : QStringLiteral("ОТКЛ")));
    display.autopilot = autopilot;
    publish();
    // The relaunch task exists while the autopilot is on; switching on also checks the watchdog.
    App->SetWindowsSchedule(autopilot);
}
