#pragma once

#include <QString>
#include <QStringList>

#include <QList>

#include <array>

// What the track properties window needs of the main window. The defaults do nothing, so the
// window also works (and tests run) without one. Main thread only.
class TTrackPropsHost {
public:
    virtual ~TTrackPropsHost() = default;
    virtual void refreshTracks(const QString& tablename) { (void)tablename; }
    virtual void sanitizePlaylist() {}
    virtual bool searchInTracks(int id) { return (void)id, false; }
    virtual void locatePlaylistRow(int id) { (void)id; }
    virtual void blinkCurrentRow(const QString& tablename, bool longBlink) { (void)tablename, (void)longBlink; }
    virtual int currentPlayerNo() { return 1; }
    virtual bool darkTheme() { return false; }
};

namespace zprog {
// The main window registers itself here while it lives; without it, a do-nothing host.
void setTrackPropsHost(TTrackPropsHost* host);
TTrackPropsHost& trackPropsHost();
}  // namespace zprog

// The loaded row as the window shows it (published by the logic, never read back from widgets).
struct TTrackPropsView {
    bool missing = false;  // no such row: "Трек ИЗЪЯТ", the red mark and the close
    QString caption;
    QString titleText;
    QString filename;
    bool fileMissing = false;  // the red title-bar item "ФАЙЛ НЕ НАЙДЕН!"
    bool findVisible = false;
    bool readOnly = false;
    QString readOnlyCaption;
    bool hidden = false, coldStart = false, coldMix = false, cutByTTS = false, lineIn = false, silence = false;
    bool played = false, playedVisible = false, decro = false, error = false;
    QString comments, speech, voiceText;
    bool formatVisible = false;
    std::array<int, 6> formatValues{};  // 0..2, or -1: no category
    QStringList report;
    enum Panel { Options, Comments, Speech, Deviation };
    Panel expanded = Options;
    bool commentsRed = false;
    QString lengthText, bpmText;
    bool airTimeEnabled = false;
    double startdatetime = 0;
    QString airGroupCaption = QStringLiteral("Время выхода в эфир");
    QString deviationText;
    int priority = 0;
    double talkTimeSec = 0;
    int volumePos = 100;
    double fadeOutPos = 0;
    int rebuildTTS = 0;
};

// The track properties window without its window: loading one row of tracks or playlist, the
// writes of every field, their mirror into the playlist copies, the air-time move, the deviation,
// OK, deletion and find. Every value reaches SQL as a bound parameter; the table name only from
// the fixed pair "tracks"/"playlist".
//
// Threads: main thread only (it borrows App's tracks connection).
class TTrackPropsLogic {
public:
    explicit TTrackPropsLogic(TTrackPropsHost* host = nullptr);
    void setHost(TTrackPropsHost* host) { host_ = host; }
    TTrackPropsHost& host() { return host_ ? *host_ : zprog::trackPropsHost(); }

    // Loads the row; false (and view.missing) when there is no such row or the table is not one
    // of ours (then nothing is run at all).
    bool fillData(int ID, const QString& tablename);

    // Immediate writes; each returns true when it wrote (callers then flash the caption).
    bool setTitle(const QString& text);
    bool setFilename(const QString& text);
    enum Switch { ReadOnly, Hidden, Decro, CutByTTS, LineIn, Played, Silence, Error };
    bool setSwitch(Switch which, bool on);
    bool setColdCut(bool coldStart, bool coldMix);
    enum class PriorityResult { Written, Ignored, OutOfRange };
    PriorityResult setPriority(const QString& text);
    bool setTalkTime(double seconds);
    // values: one per scale, 0..2 or 3 (no category), written as their digits.
    bool setFormat(const QList<int>& values);

    // Air time of a playlist row: the picker's time of day joined to the row's own date.
    enum class AirTimeResult { Moved, Unchanged, Refused };
    AirTimeResult changeAirTime(int secondsOfDay, QString* refusal = nullptr);
    // A from-now button: deviation 15 s, the picker at now + seconds. tomorrow: "Трек выйдет завтра!".
    AirTimeResult fromNow(int seconds, bool* tomorrow, QString* refusal = nullptr);
    // Typed deviation (seconds, "точно", anything else a day); true when it changed.
    bool typeDeviation(const QString& text);
    // Leaving the field: writes a changed deviation.
    bool commitDeviation();
    // A deviation button; returns the field's text.
    QString deviationButton(int seconds);
    static QString deviationText(double days);

    // The memos: edits mark them, OK writes them (and orders the speech).
    void memoEdited(bool speech);
    void ok(const QString& comments, const QString& speech);

    // Deletion: empty when deleted, else the reason shown to the user.
    QString deleteRow();
    // Find in the main window's grids.
    void find();

    // Volume slider: live on the player that holds the row, written on release.
    void volumeLive(int position);
    void volumeRelease();
    // Fade points in seconds, stored for the track (or for a playlist row without one, the row alone).
    void storeFades(double fadeInSec, double fadeOutSec);
    // The track the analysis and the fades are for; 0 for a playlist row without an original.
    int trackId() const;
    // The id the speech is ordered for: the row's own for a tracks row, else its original.
    int speechId() const;
    bool isPlaylist() const { return tablename == QLatin1String("playlist"); }

    TTrackPropsView view;

    // The window's state (names as the window uses them).
    int ID = 0;
    QString tablename;
    int originalID = 0;
    int protectedd = 0;
    int onAir = 0;
    int type = 0;
    QString title;
    QString filename;
    bool lineIn = false;
    bool silence = false;
    double startdatetime = 0;
    double newStartdatetime = 0;
    double deviation = 1;
    bool inited = false;
    bool refreshTracks = false;
    bool synchPlaylist = false;
    bool speechEdited = false;
    bool deviationChanged = false;
    double fadeInPos = 0;
    double fadeOutPos = 0;
    double volume = 1;
    double bpmValue = 0;
    double talkTimeSec = 0;
    QString format;

private:
    bool writeColumn(const char* column, const QVariant& value, bool touchUpdated = true);
    void mirror(const char* column, const QVariant& value, bool unprotectedOnly);
    void airTimeWritten();

    TTrackPropsHost* host_;
};
