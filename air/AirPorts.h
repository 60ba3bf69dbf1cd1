#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// What the on-air logic (TMainActivityCore) needs from outside, as small interfaces:
// real ones in the program, fakes in tests. Everything here is called on the main thread.

// "Wait N ms, then do this on the main thread", with cancel.
class IStepScheduler {
public:
    virtual ~IStepScheduler() = default;
    virtual int after(int ms, std::function<void()> step) = 0;  // returns a ticket > 0
    virtual void cancel(int ticket) = 0;
};

// The displays of the air: the labels and counters that the window draws.
// The logic reads this struct back as its state, never a widget.
struct OnAirDisplay {
    enum class CountdownColor { White, Yellow, Red };

    QString playerPrev;         // title on air (or the silence alarm text)
    QString playerNext;         // "ДАЛЕЕ: " + next title
    QString countdownPrev;      // remaining time of the row on air
    CountdownColor countdownColor = CountdownColor::White;
    QString countdownNext;      // length of the next row

    // Pending exact-time exit.
    bool alarmVisible = false;  // LabelPlayerAlarm, LabelCountdownAlarm and the "снять" button
    QString playerAlarm;
    QString countdownAlarm;
    QString countdownAlarmHint;
    int countdownAlarmSec = 0;  // seconds to the exit (the label's counter)
    bool countdownAlarmShown = true;  // blink phase of the exit label
    QString cutTimeLabel;

    int taskbarTag = 0;          // 0 normal, 1 under 15 s left or nothing playing, 2 under 60 s left
    double pRedGauge = 0;        // per cent played, reshaped for display
    int currtrackProgress = 0;   // progress of the row on air in 1/10000
    int blinkPhase = 0;          // flips every transport tick
    int startCooldown = 0;       // ticks the "старт" button stays disabled
    bool startEnabled = true;
    bool stopEnabled = false;
    bool masterMuteDown = false; // the master MUTE button is pressed; a new row puts it up
    int masterMuteBlink = 0;     // 0..9: " ПРИГЛУШЕН" shows in the upper half
    QString title = QStringLiteral("Зорвейн в эфире");  // application and window title
    int titleBlinker = 0;

    bool idleVisible = false;    // idle marker of the title bar
    int idleSeconds = 0;         // idle seconds counted towards the autopilot

    bool silenceAlarmVisible = false;  // "Тишина в эфире!" button
    int silenceAlarmOffset = 50;       // negative once the operator has hidden it
    int silenceAlarmBlend = 200;

    bool autopilot = false;
    int fillMode = 1;            // air/clockFillBy
    QString fillModeCaption;     // "РЕЖИМ: ..." of the title bar
    QString masterHint;          // hint of the master volume bar
    QString masterPropHint;      // hint of the on-air row's properties button; empty: its own
    QString previewHint;         // hint of the pre-listen volume bar
    QString previewPropHint;     // hint of the pre-listened row's properties button; empty: its own
    bool previewFromTracks = false;  // the pre-listened row is the library's (else the playlist's)
    QString statusBar;
};

// The window's side: grid, hints, notices and questions. A test records and answers them.
class IAirUi {
public:
    virtual ~IAirUi() = default;
    virtual int playlistCurrentId() = 0;                                  // 0 when none
    virtual void refreshTracks(const QString& table) = 0;
    virtual void VK_F2proc(bool fromRestart, bool andFocus) = 0;
    virtual void blinkCurrentRow(const QString& table, bool longBlink) = 0;
    virtual void locatePlaylistRow(int id, bool andNext) = 0;
    virtual void hint(const QString& text, int ms) = 0;
    virtual void mytoast(const QString& text) = 0;
    virtual void trayNotification(const QString& title, const QString& text, bool alarm) = 0;
    virtual bool askYesNo(const QString& text) = 0;
    virtual void errorBox(const QString& text, const QString& caption) = 0;
    virtual void displayChanged(const OnAirDisplay& d) = 0;
    // A row went on air: the wave strip of the last one is forgotten at once.
    virtual void clearWaveStrip() {}
    // The row on air changed: cover and picture of the row (after the cover step's delay).
    virtual void coverStep(const QString& title, int typpe) { (void)title, (void)typpe; }
    // The title's logo and mourning mark, after a settings change.
    virtual void updateTitlelogo() {}
    // The hint line (kind 100 warning, 101 information) and the progress panel of long work.
    virtual void HintsLineShowFromAir(int typpe, const QString& err)
    {
        (void)typpe;
        hint(err, 3000);
    }
    virtual void WraningTimerFromAir(bool arm) { (void)arm; }
    virtual void setWraningExplanationFromAir(const QString& text) { (void)text; }
    // The timers the background work paces; the check timer's interval as the window's timer has it (-1 unknown).
    virtual void setCheckTracksTimerInterval(int ms) { (void)ms; }
    virtual int checkTracksTimerInterval() { return -1; }
    virtual void setHourTimerInterval(int ms) { (void)ms; }
    // The second panel of the status bar (the load figures), for the hourly state line.
    virtual QString statusPanelText() { return {}; }
    // The playlist grid's current row as a place on the screen (0 the top row), and back after a refresh.
    virtual int playlistRowOnScreen() { return 0; }
    virtual void keepPlaylistRowOnScreen(int id, int rowOnScreen)
    {
        (void)rowOnScreen;
        locatePlaylistRow(id, false);
    }
    // The library check's gauge (rows left of total) and the progress panel's line; hidden when not visible.
    virtual void checkProgressFromAir(bool visible, int total, int left, const QString& line)
    {
        (void)visible, (void)total, (void)left, (void)line;
    }
    // Silence placeholder with bed autostart: true when the open jingle machine started its bed
    // player, false when the jingle machine had to be opened.
    virtual bool startBedPlayer() { return false; }
    // Panels and our own windows close, the pre-listen stops (the panic button).
    virtual void clearAllPanels() {}
};

// The remote control page's copy of the air: the labels of the window, the row after next and
// the pre-listened title. A hook left empty: no remote page to tell.
struct RemoteAirLabels {
    std::function<void(const QString& current, const QString& next, const QString& time, const QString& cutTime)> airLabels;
    std::function<void(const QString& title)> grandNextTrack;
    std::function<void(const QString& title)> previewTitle;
};

// What the transport reads and writes of a player (the engine's player record).
struct DeckState {
    QString filename;
    QString title;
    QString error;
    bool lineIn = false;
    bool silence = false;
    double fadeOutSec = 0;
    double startedDateTime = 0;  // day number
    double inMixSince = 0;       // day number
    int typpe = 0;
    int originalId = 0;
    int ID = 0;
    double volume = 0;
    double volumeOrig = 0;  // the first volume set after the start
};

// The player calls of the audio engine that the transport uses.
class IAirEngine {
public:
    virtual ~IAirEngine() = default;
    virtual QString bassPlay(int player, const QString& filename, int id) = 0;  // the player's error, empty = started
    virtual void bassStop(int player, int fadeOutMs) = 0;
    virtual void bassSetVol(int player, double volume, int fadeInMs) = 0;
    // Slides from the level it has now (bassSetVol with a fade starts from silence).
    virtual void slideVolume(int player, double volume, int ms) { bassSetVol(player, volume, ms); }
    virtual bool bassIsPlay(int player) = 0;
    virtual DeckState deck(int player) = 0;
    virtual void setFadeOutSec(int player, double sec) = 0;
    virtual void setInMixSince(int player, double days) = 0;
    virtual void setDeckInfo(int player, const QString& title, int typpe, int originalId) = 0;
    virtual void seekSeconds(int player, double sec) = 0;
    // Length and position of the player's stream: bytes and seconds; false without a stream.
    virtual bool streamPosition(int player, qint64& lenBytes, qint64& posBytes, double& lenSec, double& posSec) = 0;
    virtual bool isVolumeSliding(int player) = 0;
    virtual double speechLengthSec() = 0;  // the speech on air (player 4)
    virtual void trumpet() = 0;
    virtual void metronom() = 0;
    virtual void castSendTitle(const QString& title) = 0;
    virtual void toggleBassDTMF() = 0;
    // Speech announcement on air; 1 when it plays.
    virtual int speak(bool preview, int id, const QString& text) = 0;
};

// The generator as the main window uses it; the generator window is wired to it.
class IAirGenerator {
public:
    virtual ~IAirGenerator() = default;
    virtual double isBusy() = 0;  // day number until which it refuses a run
    virtual bool generate(bool manual) = 0;
    // The last run met an error before its rows were written whole.
    virtual bool lastRunFailed() { return false; }
    virtual QString fillGapByTracksAndReturnIDs(int amount, double gap, double startdatetime, double deviation,
                                                bool airGenerating) = 0;
    virtual void fillJingleWinners(int clockIdx, double startdatetime, double gap, bool airGenerating,
                                   const QString& usedIDs, const QString& format) = 0;
    virtual std::vector<int> jingleWinners() = 0;  // tracks ids, best first
};

// A generator that refuses every run and chooses nothing.
class TNoAirGenerator : public IAirGenerator {
public:
    double isBusy() override { return 0; }
    bool generate(bool) override { return false; }
    QString fillGapByTracksAndReturnIDs(int, double, double, double, bool) override { return {}; }
    void fillJingleWinners(int, double, double, bool, const QString&, const QString&) override {}
    std::vector<int> jingleWinners() override { return {}; }
};

// Another generator in place of the generator unit (tests); none set: the generator unit.
using AirGeneratorFactory = std::function<std::unique_ptr<IAirGenerator>()>;
void setAirGeneratorFactory(AirGeneratorFactory factory);
std::unique_ptr<IAirGenerator> createAirGenerator();
