#pragma once

#include <QColor>
#include <QString>

// What a playlist or library row shows, decided without widgets: the grids only draw it.
namespace zmain {

// One row of the playlist or tracks table as the grids keep it (read once per refresh).
struct TrackRow {
    int id = 0;
    int type = 1;
    int onAir = 0;
    int hidden = 0;
    int protectedFlag = 0;  // the column "protected"
    int error = 0;
    int unread = 0;
    int scheduleId = 0;
    int rebuildTTS = 0;
    int decro = 0;
    int originalId = 0;  // playlist: the library track the row was copied from
    qint64 duration = 0;  // tenths of a second
    double startdatetime = 0;  // days
    double deviation = 1;      // days; 1 or more: a free row
    double fadeInPos = 0;
    double fadeOutPos = 0;
    double bpm = 0;
    QString title;
    QString format;
    QString speech;
};

enum class StateIcon { None, Error, Unread, Unchecked };
enum class SpeechMark { None, Ready, Pending };

struct RowLook {
    bool timeVisible = false;
    QString timeText;
    int timeSize = 10;
    bool timeBold = false;
    bool timeUnderline = false;
    QColor timeColor = Qt::gray;
    QString deviationText;  // empty: hidden

    QString title;
    QColor titleColor = Qt::black;
    bool titleBold = false;
    bool titleUnderline = false;

    bool durationVisible = false;
    QString durationText;
    QString bpmText;        // empty: hidden
    QString formatText;     // the format tag, empty: hidden
    QString formatSummary;  // a song's level words (library), shown instead of the tag

    bool playVisible = false;
    QString playHint;
    bool protVisible = false;
    bool propsVisible = false;
    bool scheduleVisible = false;
    bool airedStripe = false;  // the hatched stripe of an aired row
    bool decroMark = false;    // started by a DTMF code
    StateIcon state = StateIcon::None;
    QString stateHint;
    SpeechMark speech = SpeechMark::None;
};

// now: the current time in days; countdown: the on-air countdown text.
RowLook playlistRowLook(const TrackRow& r, bool selected, double now, const QString& countdown);
RowLook libraryRowLook(const TrackRow& r, bool selected);

// The start time as the playlist shows it: the time alone for today's and later rows away from
// midnight, else the time, a line break and the day with the month's genitive name.
QString playlistTimeText(double start, double now, bool* withDate = nullptr);
// A length or deviation in days as a time of day.
QString dayTimeText(double days);

// The row's background: a type colour, or the on-air bar, or the pre-listen hatch.
struct RowBackground {
    enum Kind { TypeColour, OnAirBar, PreviewHatch } kind = TypeColour;
    int colourType = 1;  // the type whose colour fills the row (also under the on-air bar)
    int barWidth = 0;
    bool forwardHatch = false;
};
struct PreviewState {
    bool playing = false;
    int id = 0;
    bool fromTracks = false;  // the pre-listened row came from the library
    int hatchPhase = 0;       // flips with the transport timer
};
RowBackground rowBackground(const TrackRow& r, bool playlist, int panelWidth, double pRedGauge, int blinker,
                            const PreviewState& preview);

// Which items of the row menu show and work for the current row of the playlist or the library.
struct MenuLook {
    bool N5 = false;  // next track (the row on air)
    bool B1 = false, B1Enabled = false;  // play next
    bool B2 = false, B2Enabled = false;  // on air now
    bool N3 = false;  // stop, pause, bed
    bool T1 = false, N31 = false;  // cancel, delete
    bool D1 = false;  // restore from the trash
    bool N1 = false, N1Enabled = false;  // drop the exact time
    bool N20 = false;  // track properties
};
// deckPlaying: one of the two on-air decks plays.
MenuLook tracksMenuLook(bool playlist, const TrackRow& r, double now, bool deckPlaying);

}  // namespace zmain
