#include "core/AppUnit.h"
#include "platform/sys/Clock.h"
#include "programme/AirLogRows.h"
#include "programme/GeneratorTime.h"
#include "programme/GeneratorUnit.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <limits>

using namespace gentime;

namespace {

const QString kRotator = QStringLiteral("rotator");

QVector<int> parseIds(const QString& usedIDs)
{
    QVector<int> ids;
    for (const QString& part : usedIDs.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int id = part.trimmed().toInt(&ok);
        if (ok)
            ids.push_back(id);
    }
    return ids;
}

constexpr double kFarFuture = 2.0e6;  // a day number past any play

// A song's six scale levels (clamped to 0..2) as one base-3 number, the first scale lowest.
quint16 levelCode(const std::array<qint8, 6>& formats)
{
    int code = 0;
    for (int i = 5; i >= 0; --i)
        code = code * 3 + std::clamp<int>(formats[i], 0, 2);
    return static_cast<quint16>(code);
}

// The mean of the songs' lengths, fractions of a day past whole days.
double averageLength(const QVector<TCandidate>& songs)
{
    double sum = 0;
    for (const TCandidate& c : songs)
        sum += c.durationTime - std::floor(c.durationTime);
    return sum / songs.size();
}

}  // namespace

TCandidate TGeneratorForm::candidateOfRow(const zsys::SqlQuery& q)
{
    TCandidate c;
    c.id = static_cast<int>(q.value(0).toLongLong());
    c.title = q.value(1).toString();
    c.format = q.value(2).toString();
    c.duration = q.value(3).toLongLong();
    c.durationTime = playableDays(c.duration, q.value(4).toDouble(), q.value(5).toDouble());
    return c;
}

void TGeneratorForm::eligibleSongs(bool takeRaw, QHash<int, int>& index)
{
    auto load = [&](QVector<TCandidate>& out, QHash<int, int>& byId) {
        out.clear();
        byId.clear();
        auto q = App->FDConnectionTracks.query(
            QStringLiteral("select id, title, format, duration, fadeInPos, fadeOutPos from tracks "
                           "where hidden=0 and type=1 and error=0 and duration>10") +
            (takeRaw ? QString() : QStringLiteral(" and ifnull(format,'')<>''")) + QStringLiteral(" order by id"));
        while (q.next()) {
            TCandidate c = candidateOfRow(q);
            c.formats = rotation::formatLevels(c.format);
            byId.insert(c.id, static_cast<int>(out.size()));
            out.push_back(c);
        }
    };
    if (!run_) {
        load(candidates, index);
        return;
    }
    const int k = takeRaw ? 1 : 0;
    if (!run_->songsLoaded[k]) {
        load(run_->songs[k], run_->songIndex[k]);
        run_->songsLoaded[k] = true;
        std::vector<quint16>& levels = run_->songLevels[k];
        levels.clear();
        levels.reserve(run_->songs[k].size());
        for (const TCandidate& c : run_->songs[k])
            levels.push_back(levelCode(c.formats));
        run_->songAverage[k] = run_->songs[k].isEmpty() ? 0.0 : averageLength(run_->songs[k]);
    }
    const QVector<TCandidate>& songs = run_->songs[k];
    if (run_->spareOf == k + 1 && run_->spare.size() == songs.size()) {
        // The last ranking's list, in the same order: only the entries a ranking changed go back
        // (the texts stay, no copy of 20,000 titles per ranking).
        candidates = std::move(run_->spare);
        TCandidate* const list = candidates.data();
        for (int i : run_->changed) {
            TCandidate& c = list[i];
            const TCandidate& s = songs[i];
            c.id = s.id;
            c.formats = s.formats;
            c.weights = s.weights;
            c.weight = s.weight;
            c.diffHM = s.diffHM;
            c.forbidden = s.forbidden;
            c.explored = s.explored;
            c.startdatetime = s.startdatetime;
            c.durationTime = s.durationTime;
            c.previousPlay = s.previousPlay;
            c.playMs = s.playMs;
            c.duration = s.duration;
        }
    } else {
        candidates = songs;
    }
    run_->changed.clear();
    run_->spare.clear();
    run_->spareOf = 0;
    candidatesOf_ = k + 1;
    index = run_->songIndex[k];
}

void TGeneratorForm::recycleCandidates()
{
    if (run_ && candidatesOf_ > 0) {
        run_->spare = std::move(candidates);
        run_->spareOf = candidatesOf_;
    }
    candidates.clear();
    candidatesOf_ = 0;
}

qint64 TGeneratorForm::slotMsOf(double days)
{
    if (!run_)
        return slotMs(days);
    auto it = run_->slotTimes.constFind(days);
    if (it == run_->slotTimes.constEnd())
        it = run_->slotTimes.insert(days, slotOf(days));
    return slotMs(*it);
}

QVector<TGeneratorForm::PlayRow> TGeneratorForm::playlistPlays(int type)
{
    if (run_) {
        const auto it = run_->playlist.constFind(type);
        if (it != run_->playlist.constEnd())
            return *it;
    }
    QVector<PlayRow> rows;
    auto q = App->FDConnectionTracks.query(
        QStringLiteral("select originalId, startdatetime, hidden from playlist where type=:TYPE"));
    q.bind(QStringLiteral(":TYPE"), type);
    while (q.next())
        rows.push_back(PlayRow{static_cast<int>(q.value(0).toLongLong()), zsys::sqlDays(q.value(1)),
                               q.value(2).toInt() == 1, type});
    if (run_)
        run_->playlist.insert(type, rows);
    return rows;
}

QVector<TGeneratorForm::PlayRow> TGeneratorForm::airlogPlays(double from)
{
    auto load = [](double after) {
        QVector<PlayRow> rows;
        for (const airlog::Row& r : airlog::rowsBetween(App->FDConnectionLog, after, kFarFuture, 1))
            if (ms(r.start) > ms(after))
                rows.push_back(PlayRow{static_cast<int>(r.trackId), r.start, false, 1, r.utcMs});
        return rows;
    };
    if (!run_)
        return load(from);
    if (!run_->airlogLoaded || ms(from) < ms(run_->airlogFrom)) {
        run_->airlog = load(from);
        run_->airlogFrom = from;
        run_->airlogLoaded = true;
    }
    QVector<PlayRow> rows;
    for (const PlayRow& r : run_->airlog)
        if (ms(r.time) > ms(from))
            rows.push_back(r);
    return rows;
}

QVector<TGeneratorForm::PlayRow> TGeneratorForm::traxPlays(int type)
{
    // Rows placed by gap filling carry no type: jingles see only the scheduled ones.
    QVector<PlayRow> rows;
    if (run_) {
        for (const PlayRow& r : run_->trax)
            if (type == 1 || r.type == type)
                rows.push_back(r);
        return rows;
    }
    if (!traxExists())
        return rows;
    auto q = App->FDConnectionTracks.query(
        QStringLiteral("select trackId, startdatetime, ifnull(type,0) from trax"));
    while (q.next()) {
        const PlayRow r{static_cast<int>(q.value(0).toLongLong()), zsys::sqlDays(q.value(1)), false, q.value(2).toInt()};
        if (type == 1 || r.type == type)
            rows.push_back(r);
    }
    return rows;
}

void TGeneratorForm::rankNearestPlays(QVector<TCandidate>& list, const QHash<int, int>& index, double at, int type,
                                      bool withAirlog, bool forbidHidden, const QString& usedIDs, bool airGenerating,
                                      const QString& logPrefix, int& replacements, std::vector<int>* changed)
{
    const qint64 atMs = ms(at);
    // Near the slot, distances on the wall clock's own axis, as the window counts them: a play in
    // the first pass of the hour the clock repeats is nearer than its day number says. (The
    // playlist's aired rows, written an hour back when the clock went back, read an hour older
    // than they were: the air log's exact moment of the same play is the nearer one.)
    const qint64 atWallMs = slotMsOf(at);
    auto distance = [&](double t, qint64 exactMs) {
        const qint64 d = std::llabs(ms(t) - atMs);
        if (d >= 3 * 3600000)
            return d;
        return std::llabs((exactMs != 0 ? exactMs : slotMsOf(t)) - atWallMs);
    };
    // Only the candidates a source names are visited, in buffers a run keeps: a ranking of 20,000
    // songs against a few hundred plays stays a few hundred steps.
    std::vector<NearestPlay> ownBest;
    std::vector<int> ownTouched;
    std::vector<NearestPlay>& best = run_ ? run_->nearest : ownBest;
    std::vector<int>& touched = run_ ? run_->touched : ownTouched;
    if (best.size() < static_cast<size_t>(list.size()))
        best.assign(list.size(), NearestPlay{});
    touched.clear();
    constexpr qint64 kUnset = std::numeric_limits<qint64>::max();
    // One pass per source: only the nearest row of each track counts, and it replaces the time
    // held when it is nearer.
    auto pass = [&](const QVector<PlayRow>& rows) {
        for (const PlayRow& r : rows) {
            const auto it = index.constFind(r.trackId);
            if (it == index.constEnd())
                continue;
            const qint64 d = distance(r.time, r.atMs);
            NearestPlay& b = best[*it];
            if (b.distMs == kUnset)
                touched.push_back(*it);
            if (d < b.distMs)
                b = NearestPlay{r.time, d, r.hidden, r.atMs};
        }
        for (int i : touched) {
            NearestPlay& b = best[i];
            TCandidate& c = list[i];
            if (forbidHidden && b.hidden) {
                // A hidden copy is never aired; near the slot it still keeps the song out.
                if (b.distMs < 2 * 3600000) {
                    c.forbidden = true;
                    if (changed)
                        changed->push_back(i);
                }
            } else if (c.startdatetime == 0 || b.distMs < distance(c.startdatetime, c.playMs)) {
                c.startdatetime = b.time;
                c.playMs = b.atMs;
                ++replacements;
                if (changed)
                    changed->push_back(i);
            }
            b = NearestPlay{};
        }
        touched.clear();
    };

    pass(playlistPlays(type));
    if (withAirlog) {
        const int depth = App->Ini->readInteger(kRotator, QStringLiteral("historicalDepth"), 3);
        const double from = at - depth;
        const QVector<PlayRow> rows = airlogPlays(from);
        pass(rows);
        runLog(airGenerating, logPrefix + QStringLiteral("Поиск в логах за ") + QString::number(depth) +
                                  QStringLiteral(" дней назад (с ") + dateTimeText(from) + QStringLiteral("), найдено ") +
                                  QString::number(rows.size()) + QStringLiteral(" записей"));
    }
    pass(traxPlays(type));

    for (int id : parseIds(usedIDs)) {
        const auto it = index.constFind(id);
        if (it == index.constEnd())
            continue;
        list[*it].startdatetime = at;
        list[*it].playMs = 0;
        ++replacements;
        if (changed)
            changed->push_back(*it);
    }
}

void TGeneratorForm::fillSongWinners(int clockIdx, double startdatetime, double gap, bool airGenerating,
                                     const QString& usedIDs)
{
    const qint64 gapMs = ms(gap);
    const bool idealFit = gapMs > 45000 && gapMs < 400000;
    ++stats.songRankings;
    // The clocks cannot change while a run holds the main thread.
    if (!run_ || !run_->clocksLoaded) {
        loadOrder();
        if (run_)
            run_->clocksLoaded = true;
    }
    recycleCandidates();
    songWinners.clear();
    precisionTotal = 0;

    const zsys::IniFile& ini = *App->Ini;
    const rotation::RepeatWindows windows = rotation::RepeatWindows::read(ini);
    const bool takeRaw = ini.readBool(kRotator, QStringLiteral("rotationGetRaw"), true) || idealFit;

    int clock = clockIdx;
    if (idealFit) {
        clock = 0;
    } else if (clockIdx < 0) {
        if (startdatetime <= 0)
            startdatetime = zsys::Clock::nowDays();
        clock = rotation::clockOfHour(formatClocks, hourOf(startdatetime));
        if (clock < 0) {
            App->Log(QStringLiteral("GeneratorForm.fillSongWinners почему-то не вышло найти клок! clockIdx=") +
                     QString::number(clockIdx));
            hint(100, QStringLiteral("В Ротаторе нет клока на время ") + dateTimeText(startdatetime));
            clock = 0;
        }
    }
    if (clock >= formatClocks.size())
        return;
    const TformatClock& fc = formatClocks[clock];

    QHash<int, int> index;
    eligibleSongs(takeRaw, index);
    if (candidates.isEmpty()) {
        App->Log(QStringLiteral("fillSongWinners: imm ret 3"));
        return;
    }

    const QString prefix = idealFit ? QStringLiteral("Идеальный подгон: ") : QString();
    int replacements = 0;
    std::vector<int>* const changed = run_ ? &run_->changed : nullptr;
    rankNearestPlays(candidates, index, startdatetime, 1, true, true, usedIDs, airGenerating, prefix, replacements,
                     changed);
    runLog(airGenerating, prefix + QStringLiteral("песен-кандидатов ") + QString::number(candidates.size()) +
                              QStringLiteral(", некоторые недавно звучали ") + QString::number(replacements) +
                              QStringLiteral(" раз"));

    const double average = run_ ? run_->songAverage[candidatesOf_ - 1] : averageLength(candidates);
    const qint64 averageMs = ms(average) % 3600000;
    if (ms(average) < 10000) {
        hint(100, QStringLiteral("Ошибка предобработки песен. Все песни нулевой длины. Перезагрузите мр3"));
        return;
    }

    // Position in the hour, counted in average song lengths.
    // (Songs averaging whole hours start at the first position.)
    const int firstSlot =
        averageMs > 0 ? static_cast<int>((msOfDay(startdatetime) % 3600000) / averageMs) : 0;
    bool warned = false;
    bool resortedLast = false;
    double moment = startdatetime;
    double scaleScore[6][3] = {};
    auto scoreScales = [&](TCandidate& c) {
        for (int i = 0; i < 6; ++i)
            c.weights[i] = idealFit ? 0.0 : scaleScore[i][std::clamp<int>(c.formats[i], 0, 2)];
    };
    // Per candidate, what the slots read, packed once a ranking so the slot loop walks a few small
    // arrays instead of the candidates. In a run the list is the run's songs but for the entries
    // changed since they were loaded: only those are read.
    SongArrays ownArrays;
    SongArrays& a = run_ ? run_->songArrays : ownArrays;
    const int n = static_cast<int>(candidates.size());
    a.playMs.resize(n);
    a.diffHM.resize(n);
    a.weight.resize(n);
    a.forbidden.resize(n);
    const qint64 neverMs = slotMsOf(0);
    auto pack = [&](int k) {
        const TCandidate& c = std::as_const(candidates)[k];
        a.playMs[k] = c.playMs != 0 ? c.playMs : (c.startdatetime == 0 ? neverMs : slotMsOf(c.startdatetime));
        a.diffHM[k] = c.diffHM;
        a.forbidden[k] = c.forbidden;
    };
    const quint16* levels = nullptr;
    if (run_) {
        // A loaded song has no play, no ban and no distance yet.
        std::fill(a.playMs.begin(), a.playMs.end(), neverMs);
        std::fill(a.diffHM.begin(), a.diffHM.end(), 0);
        std::fill(a.forbidden.begin(), a.forbidden.end(), 0);
        for (int k : run_->changed)
            pack(k);
        levels = run_->songLevels[candidatesOf_ - 1].data();
    } else {
        a.levels.resize(n);
        for (int k = 0; k < n; ++k) {
            pack(k);
            a.levels[k] = levelCode(std::as_const(candidates)[k].formats);
        }
        levels = a.levels.data();
    }
    int limitByLevel[3];
    for (int l = 0; l < 3; ++l)
        limitByLevel[l] = windows.limitMinutes(l);
    // The scale score of each combination of levels (3^6), summed scale by scale as for one song.
    constexpr int kCombinations = 729;
    double levelScore[kCombinations];
    // At most 31 slots from the first: songs shorter than two minutes have later positions in
    // the hour too, and must still be ranked there (no winners would leave the gap to silence).
    for (int j = firstSlot; j <= firstSlot + 30; ++j) {
        // What the clock asks at this position, per scale and level.
        for (int i = 0; i < 6; ++i) {
            const TatPositions& p = fc.formats[i].atPosition;
            const int u = p.isEmpty() ? 1 : p[j % p.size()];
            for (int f = 0; f < 3; ++f)
                scaleScore[i][f] = u < 3 ? (2.0 - std::abs(u - f)) / 2.0 : (f == u % 3 ? 1.0 : 0.0);
        }
        if (!idealFit)
            for (int code = 0; code < kCombinations; ++code) {
                double w = 0;
                for (int i = 0, rest = code; i < 6; ++i, rest /= 3)
                    w += scaleScore[i][rest % 3];
                levelScore[code] = w;
            }
        const qint64 momentMs = slotMsOf(moment);
        int best = -1;
        double bestWeight = 0;
        for (int k = 0; k < n; ++k) {
            if (a.forbidden[k]) {
                a.weight[k] = 0;
                continue;
            }
            double w = 0;
            if (!idealFit)
                w = levelScore[levels[k]];
            else if (const double length = std::as_const(candidates)[k].durationTime; length > 0)
                w += std::max(0.0, 1.0 - std::abs(1.0 - gap / length));
            // The window judges the whole score, the length fit included: a good length must not
            // bring back a song that has just played.
            const int diff = minutesHalfEven(momentMs - a.playMs[k]);
            a.diffHM[k] = diff;
            if (diff <= limitByLevel[levels[k] % 3]) {
                if (windows.strict || diff < 120)
                    w = 0;
                else
                    w -= 2;
            }
            w /= 6.0;
            a.weight[k] = w;
            if (best < 0 || w > bestWeight) {
                best = k;
                bestWeight = w;
            }
        }
        if (best < 0)
            best = 0;
        // Only the first place matters per slot (the first of equals wins).
        resortedLast = a.weight[best] == 0;
        if (resortedLast) {
            if (!warned) {
                warned = true;
                runLog(airGenerating,
                       QStringLiteral("Невозможно соблюсти неповторяемость: песни кончились. Берем по удалению"));
                hint(100, QStringLiteral("Мало песен в ") + dateTimeText(zsys::Clock::nowDays()) +
                              QStringLiteral("! Упростите Ротатор"));
            }
            // The first of the farthest from their plays.
            best = static_cast<int>(std::max_element(a.diffHM.begin(), a.diffHM.end()) - a.diffHM.begin());
        }
        TCandidate& winner = candidates[best];
        const int hourBefore = hourOf(moment);
        scoreScales(winner);
        winner.weight = a.weight[best];
        winner.previousPlay = winner.startdatetime;
        winner.startdatetime = moment;
        winner.playMs = momentMs;
        a.playMs[best] = momentMs;
        winner.diffHM = 0;
        a.diffHM[best] = 0;
        if (changed)
            changed->push_back(best);
        songWinners.push_back(winner);
        moment += winner.durationTime;
        if (idealFit || hourOf(moment) > hourBefore)
            break;
    }
    // Outside a run the candidates are shown as the last slot left them; a run only needs the
    // winners (and restores the entries it changed).
    if (!run_) {
        TCandidate* const left = candidates.data();
        for (int k = 0; k < n; ++k) {
            left[k].weight = a.weight[k];
            left[k].diffHM = a.diffHM[k];
        }
    }

    // How far the winners miss the clock, by their scale scores before the no-repeat windows.
    double match = 0;
    for (const TCandidate& w : songWinners)
        for (double x : w.weights)
            match += x;
    precisionTotal = songWinners.isEmpty() ? 0.0 : 100.0 * (1.0 - match / (6.0 * songWinners.size()));

    // The full order of the last slot, for those who show it; a run only needs the winners.
    if (!run_) {
        for (TCandidate& c : candidates)
            scoreScales(c);
        std::stable_sort(candidates.begin(), candidates.end(), [&](const TCandidate& a, const TCandidate& b) {
            return resortedLast ? a.diffHM > b.diffHM : a.weight > b.weight;
        });
    }

    if (airGenerating) {
        runLog(true, QStringLiteral("найдены подходящие по формату в этом часе: "));
        for (const TCandidate& w : songWinners) {
            QString line = timeText(w.startdatetime) + QLatin1Char(' ') + w.title + QStringLiteral(", совп.") +
                           QString::number(roundHalfEven(w.weight * 100)) + QStringLiteral("% ");
            if (!w.format.isEmpty())
                line += QStringLiteral(" (формат ") + w.format + QLatin1Char(' ') + TApp::getFormatSummary(w.format) +
                        QLatin1Char(')');
            runLog(true, line);
        }
    }
}
