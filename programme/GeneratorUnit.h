#pragma once

#include "programme/GeneratorHost.h"
#include "programme/GeneratorTime.h"
#include "programme/RotationClocks.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace zsys {
class SqlQuery;
}

// One ranked track: a song of the rotation, a jingle or a filler.
struct TCandidate {
    int id = 0;
    std::array<qint8, 6> formats{1, 1, 1, 1, 1, 1};  // level per song scale: 0 low, 1 normal, 2 high
    std::array<double, 6> weights{};                 // score per scale in the latest slot
    double weight = 0;
    int diffHM = 0;            // minutes from the nearest play to the slot; negative when that play comes later
    bool forbidden = false;    // a hidden playlist copy lies within 2 hours
    bool explored = false;
    double startdatetime = 0;  // nearest play (0 none); for a winner, the start of its slot
    double durationTime = 0;   // playable length, days
    double previousPlay = 0;   // for a winner: the nearest play it was ranked against (0 none)
    // The nearest play's moment when known exactly, else 0: in the hour the clock repeats, a day
    // number names two moments and the zone's rules read it as the second.
    qint64 playMs = 0;
    // For the run log.
    QString title;
    QString format;
    qint64 duration = 0;       // tenths of a second
};

// A track that a schedule can place, with the rules attached to it.
struct TSchedulePriority {
    int scheduleId = 0;
    int priority = 0;
    QVector<int> recNos;
};

// The playlist generator. It fills the playlist ahead of the air: schedule items at their times,
// advert-block closers, and songs, jingles and fillers in the free time.
//
// Threads: main thread only (it owns the database connections it borrows from App). The windows it
// talks to are reached through TGeneratorHost.
class TGeneratorForm : public QObject {
    Q_OBJECT
public:
    explicit TGeneratorForm(QObject* parent = nullptr);
    ~TGeneratorForm() override;

    // One run; false only when refused because a run is under way.
    bool generate(bool manual);
    // The last run ended in an error (logged) before its rows were written whole.
    bool lastRunFailed() const { return lastRunFailed_; }

    // Ids (in air order, with repeats) of the tracks that fill a gap; amount > 0 asks for that many.
    QString fillGapByTracksAndReturnIDs(int amount, double gap, double startdatetime, double deviation,
                                        bool airGenerating);
    // Ranks songs from a moment to the end of its hour (or, for a gap of 45..400 s, by length).
    void fillSongWinners(int clockIdx, double startdatetime, double gap, bool airGenerating, const QString& usedIDs);
    // Ranks jingles of a tag into jingleWinners, or for "ДОБ" the best filler into decroWinners.
    void fillJingleWinners(int clockIdx, double startdatetime, double gap, bool airGenerating, const QString& usedIDs,
                           const QString& format);

    void loadOrder();
    void saveOrder();

    void setHost(TGeneratorHost* host);
    TGeneratorHost* host() const { return host_; }
    // Tests: a fixed seed for the per-run draws; by default each run seeds from the clock.
    void setRandomSeed(quint32 seed) { fixedSeed_ = seed; }

    QStringList airGenerateLog;
    double isBusy = 0;  // until this moment a new run is refused
    double precisionTotal = 0;  // 100 x how far the latest ranking's winners miss the clock (0 without winners)
    QVector<TCandidate> candidates;
    QVector<TCandidate> songWinners;
    QVector<TCandidate> jingleWinners;
    QVector<TCandidate> decroWinners;
    TformatClocks formatClocks;
    QString lastRunLogFile;  // the file the last run's log went to

    // Figures of the latest run, for the benchmark and the log.
    struct RunStats {
        int songRankings = 0;
        int jingleRankings = 0;
        qint64 expandNs = 0, closersNs = 0, fillNs = 0, writeNs = 0;
    } stats;

private:
    bool lastRunFailed_ = false;
    struct Occurrence;
    struct TraxRow {
        int trackId = 0;
        double start = 0;
        double deviation = 0;
        qint64 duration = 0;
        int type = 0;
        QString format;
    };

    void hint(int kind, const QString& text);
    void runLog(bool on, const QString& line);

    bool traxExists();
    void ensureTrax();
    QVector<TraxRow> traxRows();
    void insertTrax(int trackId, int scheduleId, double start, double deviation, qint64 duration, int type,
                    const QString& format, bool full);

    void expandSchedules(double start, double end);
    void addClosers(double end);
    void fillFreeTime(double start, double end);
    void writePlaylist();
    void writeRunLog();

    int findOrCreateSilence();
    // A candidate from a row of "select id, title, format, duration, fadeInPos, fadeOutPos".
    static TCandidate candidateOfRow(const zsys::SqlQuery& q);
    // Positions of the entries it changes go to changed when given.
    void rankNearestPlays(QVector<TCandidate>& list, const QHash<int, int>& index, double at, int type,
                          bool withAirlog, bool forbidHidden, const QString& usedIDs, bool airGenerating,
                          const QString& logPrefix, int& replacements, std::vector<int>* changed);

    // Plays the rankings look at. During a run nothing else writes the library, the playlist or the
    // on-air log (the run holds the main thread), so they are read once a run; trax is mirrored.
    struct PlayRow {
        int trackId = 0;
        double time = 0;
        bool hidden = false;
        int type = 0;
        qint64 atMs = 0;  // the moment itself when known (the air log's UTC text), else 0
    };
    // The nearest play of a candidate in one source.
    struct NearestPlay {
        double time = 0;
        qint64 distMs = std::numeric_limits<qint64>::max();
        bool hidden = false;
        qint64 atMs = 0;
    };
    // What a song ranking looks at per candidate and slot, packed tight for its inner loop.
    struct SongArrays {
        std::vector<quint16> levels;  // outside a run; a run's are in songLevels
        std::vector<qint64> playMs;
        std::vector<int> diffHM;
        std::vector<double> weight;
        std::vector<char> forbidden;
    };
    struct RunCache {
        // Eligible songs without ([0]) and with ([1]) the songs that have no format, and their positions by id.
        bool songsLoaded[2] = {false, false};
        QVector<TCandidate> songs[2];
        QHash<int, int> songIndex[2];
        // Per song of songs[]: its six scale levels as one base-3 number, and the mean of the
        // lengths' fractions of a day: what every ranking reads and nothing in a run changes.
        std::vector<quint16> songLevels[2];
        double songAverage[2] = {0, 0};
        QHash<int, QVector<PlayRow>> playlist;
        bool airlogLoaded = false;
        double airlogFrom = 0;
        QVector<PlayRow> airlog;
        QVector<PlayRow> trax;
        // The slots of the day numbers seen, and the list of the last song ranking kept for the next
        // (spareOf: 1 + the songs[] it was made from, 0 none).
        QHash<double, gentime::Slot> slotTimes;
        QVector<TCandidate> spare;
        int spareOf = 0;
        // Positions in the kept song list (candidates or spare) whose entries a ranking changed:
        // the next ranking restores only these.
        std::vector<int> changed;
        // Work arrays of the rankings, one entry per candidate, kept across rankings: a fresh
        // allocation of this size per ranking costs the kernel's page faults each time.
        std::vector<NearestPlay> nearest;  // all unset between rankings
        std::vector<int> touched;
        SongArrays songArrays;
        bool clocksLoaded = false;
        // Jingle and filler lists as read, by tag.
        QHash<QString, QVector<TCandidate>> jingles;
        // The two inserts into trax (gap fill, full row), prepared once a run.
        std::unique_ptr<zsys::SqlQuery> traxInsert[2];
    };
    // Fills candidates and the index from id to position.
    void eligibleSongs(bool takeRaw, QHash<int, int>& index);
    // Empties candidates; in a run a song list is kept for the next ranking.
    void recycleCandidates();
    // gentime::slotMs, looked up once a run per day number.
    qint64 slotMsOf(double days);
    int candidatesOf_ = 0;  // 1 + the run's songs[] that candidates holds in its order, 0 none
    QVector<PlayRow> playlistPlays(int type);
    QVector<PlayRow> airlogPlays(double from);
    QVector<PlayRow> traxPlays(int type);
    std::unique_ptr<RunCache> run_;

    TGeneratorHost* host_;
    std::optional<quint32> fixedSeed_;
    std::mt19937 rng_;
    QElapsedTimer runTimer_;
};
