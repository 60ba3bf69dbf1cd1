#pragma once

#include "air/AirPorts.h"
#include "air/FirstRunSteps.h"

#include <QString>
#include <memory>

namespace zsys {
class SqlQuery;
}
class TPlaylistKeeper;
class TPlaylistInserter;
class TAirCommands;
class TTrackChecker;
class TBackgroundChecks;

// The on-air logic of the main window without a window: the transport, the timers' logic and
// the playlist steps around them. It keeps the main window's names; the window reads its
// widgets, calls in here and draws `display`.
//
// Threads: main thread only. Delayed steps go through the scheduler, which runs them there.
class TMainActivityCore {
public:
    TMainActivityCore(IAirUi& ui, IAirEngine& engine, IStepScheduler& scheduler);
    ~TMainActivityCore();

    // State read by other parts.
    int currentPlayerNo = 0;
    bool inited = false;
    bool playedOnce = false;
    // The demo library was made and its air generated before its songs were measured: when the
    // library check ends, a stretch ahead without songs is generated again.
    bool regenerateAfterCheck = false;
    bool stopMe = false;
    double watchdogTresholdSec = 7.0 / 86400.0;
    bool noDublicates = false;
    bool autopilot = false;  // the autopilot switch (air/autopilot)

    // Transport state.
    int coldCut = -1;
    double PlayNextClickedTimeLock = 0;
    double AlarmTime = 0;
    double alarmDeviation = 0;
    int alarmTrackId = 0;
    int alarmDTMF = 0;
    double nextShiftedTime = 0;
    double nextTrackStarttime = 0;
    double lastXfade = 0;
    int lastMetronomSec = 0;
    double silenceSince = 0;
    int silenceAlarmCountdown = 0;
    bool need2refresh = false;
    bool autoFillModeSwitch = true;  // "Автопереключение режима", on after each start

    OnAirDisplay display;

    // Stage 2 of the window's start: the state the air logic starts from.
    void initState();

    // Transport.
    bool PlayButtonClick(int fromId, bool manually);
    void PLAYNEXT1Click();
    // The start's /autoplay: plays without waiting for anyone to answer a question.
    void autoplayOnStart();
    void updateNextTrack();
    void stopEntireAir(int id);
    void stopAllBassPlayers();
    // Looks at the local time's offset: when the clock went back since the last look, the rows of
    // the time before the change are written again in the new offset (the transport's tick, a
    // start and the keeper look first).
    void followClockGoingBack();
    // Pre-listen of a row of "tracks" or "playlist" on the preview player; id 0 stops it.
    void previewTrack(const QString& table, int id);

    // Timers.
    void threeHzTimerTimer();
    void oneSecondTimerTimer();
    void alarmPlayButton(int reason);

    // Playlist upkeep (the keeper, the inserter and regeneration live in classes and files of their own).
    // force: asked by a timer or a control, which resets the keeper's connectivity point.
    void sanitizePlaylist(bool force);
    bool generateAir(bool manual);
    void shiftPlaylistTimes(int id, double timeShift, double newDeviation);
    void hideTrack(const QString& table, const QString& ids, const QString& comment, bool grayOut);
    void InsertRandomTrackAbove(int amount, int id, bool fromRobot, double fromTime, double gap, double deviation);
    int InsertRandomJingleAboveId(int thisId, const QString& format);
    int insertTracksAbove(const QString& targetTable, const QString& sourceTable, int targetId, const QString& sourceIds,
                          bool isCut, bool fromRobot);
    bool checkInsertPosition(const QString& targetTable, const QString& sourceTable, int rowNumber, int targetId,
                             const QString& sourceIds, bool isCut);
    // Measures the library's new tracks in the background (TTrackChecker).
    void sanitizeTracks();
    TTrackChecker& trackChecker();
    // Background work ends: the track check stops before its next row, an analysis is told to stop.
    void stopBackgroundWork();
    // The background check timer's tick (TBackgroundChecks) and the hourly pass.
    void CheckTracksTimerTimer();
    TBackgroundChecks& checks();
    void hourTimerTimer();
    int hourTimerInterval = 10000;
    void sTitleBar1Items7Click();  // rebuild: everything after the row on air goes, then a new run
    void initAllUndoneStuff();
    void regenerateSonglessAir();
    void updateTitlelogo();
    TPlaylistKeeper& keeper();
    TPlaylistInserter& inserter();
    TAirCommands& commands();  // the operator's commands on the air
    TFirstRunSteps firstRun;
    RemoteAirLabels remote;  // what the remote page shows of the air
    // The generator this core creates on first use; empty: the program-wide factory.
    AirGeneratorFactory generatorOverride;
    IAirUi& airUi() { return ui_; }
    void refreshTracks(const QString& table);
    // The autopilot switch: with toggle (a click) it flips, otherwise it applies `autopilot`.
    void sTitleBar1Items2Click(bool toggle);
    // Fill mode chosen by a menu item's tag: 1 songs, 2 relay (line-in), 3 silence, 100 + id a bed.
    void N10Click(int fillMode);

    IAirGenerator& generator();

    // Idle time of the operator, day number of the last activity (App.lastNotIDLE in the program).
    std::function<double()> lastNotIdle;

    // Hands the display to the window and the remote control.
    void publish();

private:
    void retryAirLog();
    int airLogRetry_ = 0;
    friend class TPlaylistKeeper;
    friend class TPlaylistInserter;
    friend class TAirCommands;
    friend class TTrackChecker;
    friend class TBackgroundChecks;
    struct PlayRecord;
    bool startRow(int fromId, bool manually);
    void scheduleSpeech(const std::shared_ptr<PlayRecord>& rec, int talkTimeMs);
    void tidyPassedRows(int fromId, double S, double A);
    // A fixed row due after the clock goes back, with the change less than four seconds ahead.
    bool dueAfterClockGoesBack(double start);
    int measure(double& total);
    bool exactTimeExit(int R);
    void twoDeckGuard();
    void silenceWatchdog();
    void idleAutopilot();
    static QString timeText(double days);
    static QString dateTimeText(double days);
    static QString countdownText(qint64 sec, const char* shortFmt, const char* longFmt);
    // A playlist that ran dry is retried every second; its lines reach the log once, then once a
    // minute, and its end is logged with how long it lasted.
    bool dryAirQuiet() const;
    void transportLog(const QString& line);
    void dryAirRetried();
    void dryAirEnded();

    IAirUi& ui_;
    IAirEngine& engine_;
    IStepScheduler& scheduler_;
    std::unique_ptr<IAirGenerator> generator_;
    std::shared_ptr<TPlaylistKeeper> keeper_;
    std::shared_ptr<TPlaylistInserter> inserter_;
    std::shared_ptr<TAirCommands> commands_;
    std::unique_ptr<TTrackChecker> trackChecker_;
    std::unique_ptr<TBackgroundChecks> checks_;
    void setHourTimerInterval(int ms);
    int speechTicket_ = 0;
    double dryAirSince_ = 0;   // day number the playlist ran dry, 0 while it has rows
    // Planned start of a row that went on air but could not be marked in the playlist (a full
    // disk): the next row is looked for after it, so it is not started again. 0 once a mark holds.
    double unmarkedStart_ = 0;
    double dryAirLogged_ = 0;  // last time that was written to the log
    qint64 clockSeenUtcMs_ = 0;  // the last look at the local time's offset, 0 none yet
    int clockSeenOffset_ = 0;    // seconds east of UTC then
    int dryAirRetries_ = 0;
    bool unattended_ = false;  // no one at the screen: questions take their sensible answer
    bool quietLog_ = false;    // the retry under way keeps its routine lines out of the log
    bool inUpdateNextTrack_ = false;
    bool updateNextTrackAgain_ = false;
};
