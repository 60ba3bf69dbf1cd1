/*
 * Stands in for the audio engine with eight decks that make no sound and move only as zsys::Clock
 * does, so a test that advances the clock advances playback. A start resets a deck and notes the
 * time; position, end and fade-out are worked out from that moment when asked for. Nothing runs in
 * the background: a deck that has reached its end is marked as stopped only by the next
 * bassIsPlay. Starts, stops and volume changes are also kept in a list for tests to examine.
 */
#pragma once

#include "air/AirPorts.h"
#include "platform/sys/Clock.h"

#include <QFileInfo>
#include <QSet>
#include <array>
#include <map>

// Decks whose positions follow the program clock. Lengths come from `lengths` (by file name);
// a file listed in `failing` fails to start with that error. For logic that does not depend on
// real decoding; the air tests on the audio library use the real engine.
class ClockEngine : public IAirEngine {
public:
    // One logged request. The ms field is the time passed to a stop or volume change and 0 for a
    // start.
    struct Call {
        QString what;
        int player;
        QString file;
        int ms;
        double atSec;  // clock seconds since t0 (set by the test)
    };

    // Keys must equal the name given to bassPlay exactly; a file not listed lasts 30 seconds.
    std::map<QString, double> lengths;
    std::map<QString, QString> failing;
    std::vector<Call> calls;
    int trumpets = 0;
    int metronoms = 0;
    QStringList castTitles;
    // In clock days, like nowDays().
    double t0 = 0;

    QString bassPlay(int p, const QString& filename, int id) override
    {
        // at() throws for a deck number outside 0 to 7 instead of touching foreign memory.
        auto& d = decks_.at(p);
        // The transport's own fields survive a start, as in the engine's player record.
        const double fadeOutSec = d.state.fadeOutSec, inMixSince = d.state.inMixSince;
        d.state = DeckState{};
        d.state.fadeOutSec = fadeOutSec;
        d.state.inMixSince = inMixSince;
        d.state.filename = filename;
        d.state.lineIn = filename == QStringLiteral("linein") || filename.startsWith(QStringLiteral("http"));
        d.state.silence = filename == QStringLiteral("silence");
        d.stopAt = 0;
        d.seek = 0;
        // Logged before the checks below, so failed starts are counted as well.
        calls.push_back({QStringLiteral("play"), p, filename, 0, sec()});
        if (auto it = failing.find(filename); it != failing.end()) {
            d.state.error = it->second;
            d.playing = false;
            return d.state.error;
        }
        // Line-in, network streams and silence have no file on disk and skip this check.
        if (!d.state.lineIn && !d.state.silence && !QFileInfo(filename).isFile()) {
            d.state.error = QStringLiteral("Не работает карта воспроизведения");
            d.playing = false;
            return d.state.error;
        }
        d.playing = true;
        d.state.ID = id;
        d.state.startedDateTime = zsys::Clock::nowDays();
        d.startedMs = zsys::Clock::now().toMSecsSinceEpoch();
        auto len = lengths.find(filename);
        d.length = len != lengths.end() ? len->second : 30.0;
        return {};
    }
    void bassStop(int p, int ms) override
    {
        calls.push_back({QStringLiteral("stop"), p, decks_.at(p).state.filename, ms, sec()});
        auto& d = decks_.at(p);
        // Only sets a deadline; the deck plays on until then. The first stop wins: one of 2000 ms
        // at second 10 followed by one of 500 ms at 10.5 still ends at 12. A stop on an idle deck
        // is logged and does nothing else.
        if (d.playing && d.stopAt == 0)
            d.stopAt = zsys::Clock::now().toMSecsSinceEpoch() + ms;
    }
    void bassSetVol(int p, double v, int ms) override
    {
        // The new volume applies at once, which agrees with isVolumeSliding being false.
        decks_.at(p).state.volume = v;
        calls.push_back({QStringLiteral("vol"), p, decks_.at(p).state.filename, ms, sec()});
    }
    bool bassIsPlay(int p) override
    {
        auto& d = decks_.at(p);
        if (!d.playing)
            return false;
        // A file ends at its length or at the stop deadline, whichever comes first. Line-in and
        // silence have no end of their own and need a stop.
        if ((d.stopAt > 0 && zsys::Clock::now().toMSecsSinceEpoch() >= d.stopAt) ||
            (!d.state.lineIn && !d.state.silence && position(p) >= d.length)) {
            d.playing = false;
            return false;
        }
        return true;
    }
    DeckState deck(int p) override { return decks_.at(p).state; }
    void setFadeOutSec(int p, double s) override { decks_.at(p).state.fadeOutSec = s; }
    void setInMixSince(int p, double d) override { decks_.at(p).state.inMixSince = d; }
    void setDeckInfo(int p, const QString& title, int typpe, int originalId) override
    {
        auto& s = decks_.at(p).state;
        s.title = title;
        s.typpe = typpe;
        s.originalId = originalId;
    }
    void seekSeconds(int p, double s) override { decks_.at(p).seek = s; }
    bool streamPosition(int p, qint64& lb, qint64& pb, double& ls, double& ps) override
    {
        const auto& d = decks_.at(p);
        ls = d.length;
        // Capped, so a finished deck reports its full length and one never started reports 0.
        ps = std::min(position(p), d.length);
        lb = qint64(ls * 176400);
        pb = qint64(ps * 176400);
        return true;
    }
    bool isVolumeSliding(int) override { return false; }
    double speechLengthSec() override { return 0; }
    void trumpet() override { ++trumpets; }
    void metronom() override { ++metronoms; }
    void castSendTitle(const QString& t) override { castTitles << t; }
    void toggleBassDTMF() override {}
    int speak(bool, int, const QString&) override { return 3; }

    std::vector<Call> callsOf(const QString& what) const
    {
        std::vector<Call> out;
        for (const auto& c : calls)
            if (c.what == what)
                out.push_back(c);
        return out;
    }

private:
    struct Deck {
        DeckState state;
        bool playing = false;
        // A deck plays on by the elapsed time, whatever the wall clock's day numbers do.
        qint64 startedMs = 0;
        // Clock milliseconds; 0 means no stop was requested.
        qint64 stopAt = 0;
        double seek = 0;
        double length = 0;
    };
    double position(int p) const
    {
        const auto& d = decks_.at(p);
        // Seconds since the start plus the seek offset; dividing by 1000.0 keeps the fraction.
        return d.seek + (zsys::Clock::now().toMSecsSinceEpoch() - d.startedMs) / 1000.0;
    }
    double sec() const { return (zsys::Clock::nowDays() - t0) * 86400.0; }
    std::array<Deck, 8> decks_;
};
