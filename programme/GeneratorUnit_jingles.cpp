/*
 * Ranks the jingles of one format, or the short fillers for a gap, by how well each fits the gap
 * and, for jingles, how far it is from its nearest play. Candidates come from the library or the
 * current run's kept list, rankNearestPlays stamps them with play times, and weighting and sorting
 * then order them. Jingles end up in jingleWinners as a full ranked list, while fillers put a
 * single track in decroWinners. The shared candidates list is scratch space, left in ranked order.
 */
#include "core/AppUnit.h"
#include "platform/sys/Clock.h"
#include "programme/GeneratorTime.h"
#include "programme/GeneratorUnit.h"

#include <algorithm>
#include <cmath>

using namespace gentime;

namespace {
const QString kFiller = QStringLiteral("ДОБ");

// Gives 1 for an exact fit, falling to 0 when the gap is empty or at least twice the length: a 30
// s track in a 45 s gap scores 1 - |1 - 1.5| = 0.5.
double lengthFit(double gap, double durationTime)
{
    if (durationTime <= 0)
        return 0;
    return std::max(0.0, 1.0 - std::abs(1.0 - gap / durationTime));
}
}  // namespace

void TGeneratorForm::fillJingleWinners(int clockIdx, double startdatetime, double gap, bool airGenerating,
                                       const QString& usedIDs, const QString& format)
{
    (void)clockIdx;
    ++stats.jingleRankings;
    // Must come before loading: it hands a run's song list back for reuse and empties candidates,
    // to which the query loop only appends.
    recycleCandidates();
    const bool filler = format == kFiller;
    const int sweeperGap = App->Ini->readInteger(QStringLiteral("rotator"), QStringLiteral("useSweeperGap"), 15);

    QString sql = QStringLiteral("select id, title, format, duration, fadeInPos, fadeOutPos from tracks where hidden=0 and ");
    if (filler) {
        decroWinners.clear();
        // The ifnull keeps tracks with a NULL format, which NOT IN would otherwise drop.
        sql += QStringLiteral("(format=:DOB or (type=2 and duration<:SHORT and "
                              "ifnull(format,'') not in ('РЕК','ТЕЛ','ЧАС'))) order by id");
    } else {
        jingleWinners.clear();
        sql += QStringLiteral("type=2 and ifnull(format,'')=:FORMAT order by id");
    }
    // A run reads each list once: nothing writes the library while it holds the main thread.
    const QString key = filler ? format + QLatin1Char('<') + QString::number(sweeperGap) : format;
    const QVector<TCandidate>* kept = nullptr;
    if (run_) {
        const auto it = run_->jingles.constFind(key);
        if (it != run_->jingles.constEnd())
            kept = &*it;
    }
    if (kept) {
        candidates = *kept;
    } else {
        auto q = App->FDConnectionTracks.query(sql);
        if (filler) {
            q.bind(QStringLiteral(":DOB"), kFiller);
            // Durations are stored in tenths of a second, so the default 15 becomes 150.
            q.bind(QStringLiteral(":SHORT"), sweeperGap * 10);
        } else {
            q.bind(QStringLiteral(":FORMAT"), format);
        }
        while (q.next()) {
            candidates.push_back(candidateOfRow(q));
        }
        // Stored before ranking, so the kept list carries no play times or weights into the next
        // call.
        if (run_)
            run_->jingles.insert(key, candidates);
    }
    // The winner list for this kind is already cleared, so no stale winners remain.
    if (candidates.isEmpty())
        return;

    // Maps ids to positions, so it holds only until the sorts below.
    QHash<int, int> index;
    for (int i = 0; i < candidates.size(); ++i)
        index.insert(candidates[i].id, i);
    int replacements = 0;
    rankNearestPlays(candidates, index, startdatetime, 2, false, false, usedIDs, airGenerating, QString(),
                     replacements, nullptr);

    if (airGenerating || App->debug_mode)
        runLog(true, QStringLiteral("джинглов-кандидатов формата ") + format + QStringLiteral(": ") +
                         QString::number(candidates.size()));

    const qint64 gapMs = ms(gap);
    const bool lengthMatters = gapMs > 0 && gapMs < kDayMs;
    const qint64 startMs = ms(startdatetime);
    for (TCandidate& c : candidates) {
        if (filler) {
            c.diffHM = 0;
            c.weight = ms(c.durationTime) >= gapMs - 1000 ? lengthFit(gap, c.durationTime) : 0.0;
        } else {
            // A track in usedIDs is stamped with the slot's own time, so its penalty is 1 and its
            // weight 0. At 60 minutes the penalty is 0.5, at 120 it is 0.25.
            const double base = lengthMatters ? lengthFit(gap, c.durationTime) : 1.0;
            c.diffHM = std::abs(roundHalfEven(static_cast<double>(startMs - ms(c.startdatetime)) / 60000.0));
            // The penalty halves with every hour since the nearest play.
            c.weight = std::max(0.0, base - std::pow(0.5, c.diffHM / 60.0));
        }
    }

    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const TCandidate& a, const TCandidate& b) { return a.weight > b.weight; });
    // Weights are never negative, so a zero in first place means all are zero; the farthest from
    // their plays then lead.
    if (lengthMatters && candidates.first().weight == 0) {
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const TCandidate& a, const TCandidate& b) { return a.diffHM > b.diffHM; });
        runLog(airGenerating,
               QStringLiteral("Невозможно соблюсти неповторяемость: добивки кончились. Берем по удалению"));
        hint(100, QStringLiteral("Мало добивок в ") + dateTimeText(zsys::Clock::nowDays()) + QStringLiteral("!"));
    }

    if (filler)
        decroWinners = {candidates.first()};
    else
        jingleWinners = candidates;

    if (airGenerating) {
        runLog(true, QStringLiteral("найдены подходящие джинглы формата ") + format + QStringLiteral(" в этом часе (") +
                         dateTimeText(startdatetime) + QStringLiteral("): "));
        for (int i = 0; i < std::min<int>(6, candidates.size()); ++i) {
            const TCandidate& c = candidates[i];
            QString line;
            if (!c.format.isEmpty())
                line += QStringLiteral(" [") + c.format + QLatin1Char(']');
            line += QLatin1Char(' ') + c.title + QStringLiteral(" (совп. ") +
                    QString::number(roundHalfEven(c.weight * 100)) + QStringLiteral("%) ") +
                    timeText(c.duration / 864000.0);
            // A zero start means no play was found.
            if (c.startdatetime > 0)
                line += QStringLiteral(" звучал ") + QString::number(c.diffHM) + QStringLiteral(" мин. назад (") +
                        dateTimeText(c.startdatetime) + QLatin1Char(')');
            runLog(true, line);
        }
    }
}
