// Playlist upkeep of the core: the keeper and the inserter, regeneration, the time shift and the
// first-run steps.
#include "core/AppUnit.h"
#include "air/MainActivityCore.h"
#include "air/PlaylistInserter.h"
#include "air/PlaylistKeeper.h"
#include "platform/sys/Clock.h"


using zsys::Clock;

// Built on first use and kept in keeper_, so later calls share one object and whatever state it
// holds. It is given a reference back to this core and must not be used after the core is gone.
TPlaylistKeeper& TMainActivityCore::keeper()
{
    if (!keeper_)
        keeper_ = std::make_shared<TPlaylistKeeper>(*this);
    return *keeper_;
}

TPlaylistInserter& TMainActivityCore::inserter()
{
    if (!inserter_) {
        inserter_ = std::make_shared<TPlaylistInserter>(*this);
        // The setting is read once, when the inserter is built; a later change of the key does not
        // reach an inserter that already exists. The value becomes the type of rows copied into
        // the tracks table.
        inserter_->currentType = App->Ini->readInteger(QStringLiteral("ui"), QStringLiteral("currentType"), 1);
    }
    return *inserter_;
}

void TMainActivityCore::sanitizePlaylist(bool force) { keeper().sanitizePlaylist(force); }

void TMainActivityCore::updateTitlelogo() { ui_.updateTitlelogo(); }

int TMainActivityCore::insertTracksAbove(const QString& targetTable, const QString& sourceTable, int targetId,
                                         const QString& sourceIds, bool isCut, bool fromRobot)
{
    return inserter().insertTracksAbove(targetTable, sourceTable, targetId, sourceIds, isCut, fromRobot);
}

void TMainActivityCore::InsertRandomTrackAbove(int amount, int id, bool fromRobot, double fromTime, double gap,
                                               double deviation)
{
    inserter().InsertRandomTrackAbove(amount, id, fromRobot, fromTime, gap, deviation);
}

int TMainActivityCore::InsertRandomJingleAboveId(int thisId, const QString& format)
{
    return inserter().InsertRandomJingleAboveId(thisId, format);
}

bool TMainActivityCore::checkInsertPosition(const QString& targetTable, const QString& sourceTable, int rowNumber,
                                            int targetId, const QString& sourceIds, bool isCut)
{
    return inserter().checkInsertPosition(targetTable, sourceTable, rowNumber, targetId, sourceIds, isCut);
}

bool TMainActivityCore::generateAir(bool manual) { return generator().generate(manual); }

// Rebuilds the air behind the row now playing: unaired rows after it are deleted, the generator
// fills the stretch again, and the deletion stands only if that run succeeds.
// regenerateSonglessAir takes the same path without an operator.
void TMainActivityCore::sTitleBar1Items7Click()
{
    display.statusBar = Clock::now().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(": Переделываем");
    publish();
    auto& db = App->FDConnectionTracks;
    // With no row on air the cut-off lies 365 days back, so old unaired rows of that year are
    // deleted along with the coming ones.
    double P = Clock::nowDays() - 365;
    {
        auto q = db.query(QStringLiteral("select startdatetime from playlist where onAir=1 limit 1"));
        if (q.next())
            P = zsys::sqlDays(q.value(0));
    }
    // The rows ahead go and the new ones come in one transaction: a stop in between, or a run
    // that fails, leaves the air ahead as it was.
    zsys::SqlTransaction tr(db);
    auto del = db.query(QStringLiteral("delete from playlist where startdatetime>:STARTDATETIME1 and onAir=0"));
    del.bind(QStringLiteral(":STARTDATETIME1"), P);
    del.exec();
    App->Log(QStringLiteral("Нажато Переделай! удалено все позднее ") +
             zsys::fromDays(P).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    // A true result alone does not commit: the run must not be marked as failed either.
    if (generateAir(true) && !generator().lastRunFailed()) {
        tr.commit();
        return;
    }
    // Rolled back before the refresh, so that refreshTracks runs when the deleted rows are back in
    // the table.
    db.rollback();
    App->Log(QStringLiteral("Переделай не удалось: плейлист оставлен прежним"));
    refreshTracks(QStringLiteral("playlist"));
}

// timeShift is in days. A shift of zero or less, or a negative newDeviation, leaves that part
// untouched. exactTimeExit uses it both ways: a two-second shift with less deviation, or no shift
// with deviation 1, which turns a fixed row into a free one.
void TMainActivityCore::shiftPlaylistTimes(int id, double timeShift, double newDeviation)
{
    auto& db = App->FDConnectionTracks;
    // The row and the free rows behind it move together, or none does.
    zsys::SqlTransaction tr(db);
    if (timeShift > 0) {
        double A = Clock::nowDays();
        {
            auto q = db.query(QStringLiteral("select startdatetime from playlist where id=:ID"));
            q.bind(QStringLiteral(":ID"), id);
            if (q.next())
                A = zsys::sqlDays(q.value(0));
        }
        // The next row with deviation below 1 is a fixed point and ends the range; without one the
        // range ends a day from now. With the row at 12:00, free rows at 12:03 and 12:06 and a
        // fixed one at 13:00, the first three move and 13:00 stays.
        double B = Clock::nowDays() + 1;
        {
            auto q = db.query(QStringLiteral("select startdatetime from playlist where startdatetime>:A and deviation<1 "
                                             "order by startdatetime limit 1"));
            q.bind(QStringLiteral(":A"), A);
            if (q.next())
                B = zsys::sqlDays(q.value(0));
        }
        // Rows of the same minute (a block a schedule stacked there) move with the row.
        auto up = db.query(QStringLiteral("update playlist set startdatetime=(startdatetime+:TIMESHIFT)  where id=:ID "
                                          "or (startdatetime>=:STARTDATETIME and startdatetime<:ENDDATETIME)"));
        up.bind(QStringLiteral(":TIMESHIFT"), timeShift);
        // The id is matched separately because the range can be empty: a row more than a day ahead
        // with no fixed row behind it has B before A, and still has to move.
        up.bind(QStringLiteral(":ID"), id);
        up.bind(QStringLiteral(":STARTDATETIME"), A);
        up.bind(QStringLiteral(":ENDDATETIME"), B);
        up.exec();
    }
    if (newDeviation >= 0) {
        auto up = db.query(QStringLiteral("update playlist set deviation=:DEVIATION where id=:ID"));
        up.bind(QStringLiteral(":DEVIATION"), newDeviation);
        up.bind(QStringLiteral(":ID"), id);
        up.exec();
    }
    tr.commit();
    refreshTracks(QStringLiteral("playlist"));
}

// The air ahead holds no song (generated while the library had none measured): made again, as
// the operator's "Переделай" does. A stretch with songs, the operator's own among them, stays.
void TMainActivityCore::regenerateSonglessAir()
{
    auto& db = App->FDConnectionTracks;
    // One visible, unaired row of type 1 ahead is enough to keep the air as it is. An empty
    // playlist counts 0 and is built as well.
    auto q = db.query(QStringLiteral("select count(*) from playlist where type=1 and onAir=0 and hidden=0 and startdatetime>:NOW"));
    q.bind(QStringLiteral(":NOW"), Clock::nowDays());
    if (!q.next() || q.value(0).toInt() > 0)
        return;
    App->Log(QStringLiteral("Демо-треки проверены: эфир без песен строим заново"));
    sTitleBar1Items7Click();
}

// Each step runs when its setting is still missing, so a skipped one comes up again on the next
// call as long as the key stays unset. The air is generated after the questions, because their
// answers and the demo tracks feed it.
void TMainActivityCore::initAllUndoneStuff()
{
    auto& ini = *App->Ini;
    // Modal steps wait for an answer; on a display no one sees, the air starts with what it has.
    const bool headless = !firstRun.someoneAnswers || !firstRun.someoneAnswers();
    // True means that the step was run, not that it was answered. An empty callback is skipped and
    // logged instead of being called, which would throw.
    auto modal = [&](const std::function<void()>& step, const QString& what) {
        if (!step || headless) {
            App->Log(QStringLiteral("initAllUndoneStuff: пропускаем ") + what +
                     (headless ? QStringLiteral(" (некому ответить)") : QStringLiteral(" (нет окна)")));
            return false;
        }
        step();
        return true;
    };
    // A stop asked for while a question was open ends the first run there, unanswered.
    auto stopping = [] {
        if (!App->stopMe)
            return false;
        App->Log(QStringLiteral("initAllUndoneStuff: программа завершается, первый запуск не доделан"));
        return true;
    };
    // A missing key and a stored -1 both count as no device chosen.
    if (ini.readInteger(QStringLiteral("audio"), QStringLiteral("outputDeviceIdx1"), -1) == -1)
        modal(firstRun.showAudioDevicesDialog, QStringLiteral("\"Настройка звукового тракта\""));
    if (stopping())
        return;
    bool profileStep = false;
    auto profile = [&](int casse, const QString& what) {
        // An unset callback has to become an empty function here; wrapped in the lambda it would
        // look set to modal and fail when called.
        const auto& make = firstRun.createStationProfile;
        return modal(make ? std::function<void()>([&make, casse] { make(casse); }) : std::function<void()>(), what);
    };
    if (ini.readString(QStringLiteral("main"), QStringLiteral("stationFullTitle")).isEmpty())
        profileStep = profile(2, QStringLiteral("анкету станции")) || profileStep;
    // The call stands left of the || on purpose: with profileStep first, a station form already
    // shown would short-circuit this one away.
    if (ini.readString(QStringLiteral("scheduler"), QStringLiteral("TimePicker1.Time")).isEmpty())
        profileStep = profile(1, QStringLiteral("\"Настройка рекламных окон\"")) || profileStep;
    if (stopping())
        return;
    bool demo = false;
    // Called directly and not through modal, so demo tracks are made on a headless display too.
    if (firstRun.createDemoTracks)
        demo = firstRun.createDemoTracks(false);
    else
        App->Log(QStringLiteral("initAllUndoneStuff: пропускаем демо-треки (нет модуля)"));
    if (stopping())
        return;
    if (demo || profileStep) {
        generateAir(true);
        // Set only when demo tracks were made in this run; a run with just a profile step clears
        // it.
        regenerateAfterCheck = demo;
        // Read after the profile steps, so a name stored by them counts.
        if (ini.readString(QStringLiteral("main"), QStringLiteral("stationName")).isEmpty()) {
            if (firstRun.setupTTSvoices)
                firstRun.setupTTSvoices();
            profile(0, QStringLiteral("голосовые джинглы станции"));
        }
    }
}
