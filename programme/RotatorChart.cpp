/*
 * Runs the generator's song ranking for one clock and turns the winners into what the rotator page
 * draws: curve points, list lines and a summary. The ranking leaves its results in the generator
 * object, and buildChart reads them from there, so nothing else may run on that generator in
 * between.
 */
#include "programme/RotatorChart.h"

#include "core/AppUnit.h"
#include "platform/sys/Clock.h"
#include "programme/GeneratorTime.h"
#include "programme/GeneratorUnit.h"
#include "programme/RotatorEditor.h"

#include <QDateTime>

namespace rotator {

using gentime::roundHalfEven;

namespace {
QString big(const QString& text, const QString& colour = {})
{
    return QStringLiteral("<span style=\"font-size:16pt") + (colour.isEmpty() ? QString() : QStringLiteral("; color:") + colour) +
           QStringLiteral("\">") + text + QStringLiteral("</span>");
}
}  // namespace

// A negative clockIdx is taken as the first clock. When no songs or no winners are found, the
// chart holds only the message in html.
Chart buildChart(TGeneratorForm& gen, int clockIdx, double now)
{
    Chart c;
    gen.fillSongWinners(std::max(0, clockIdx), now, 0, false, QString());
    if (gen.candidates.isEmpty()) {
        c.html = QStringLiteral("<font color=red><b>Песен не найдено</b></font>");
        return c;
    }
    if (gen.songWinners.isEmpty()) {
        c.html = QStringLiteral("<font color=red><b>Не удалось подобрать песен</b></font>");
        return c;
    }
    std::array<TatPositions, 6> levels;
    bool anyFormat = false;
    double weightSum = 0;
    for (int i = 0; i < gen.songWinners.size(); ++i) {
        const TCandidate& w = gen.songWinners[i];
        for (int j = 0; j < 6; ++j) {
            const int level = std::clamp<int>(w.formats[j], 0, 2);
            // Each scale has a band of its own, 4 units apart and 2 high, so curves never touch.
            // Scale 0 at level 2 lies at 22, scale 5 at level 0 lies at 0.
            c.series[j].append({double(i), double(level + 20 - 4 * j), level});
            levels[j].append(qint8(level));
        }
        anyFormat = anyFormat || !w.format.isEmpty();
        // The sum is divided by the number of winners below, which the early return above keeps
        // from being 0.
        weightSum += w.weight;
        // The winner's own minutes since the play it was ranked against.
        const int repeat = w.previousPlay > 0 ? roundHalfEven((w.startdatetime - w.previousPlay) * 1440) : 0;
        c.lines << QString::number(i + 1) + QStringLiteral(". ") +
                       zsys::fromDays(w.startdatetime).toString(QStringLiteral("HH:mm")) + QLatin1Char(' ') + w.title +
                       QStringLiteral(" (ID ") + QString::number(w.id) + QLatin1Char(')');
        c.lines << QStringLiteral("  ") + QString::number(roundHalfEven(w.weight * 100)) + QStringLiteral("% ") +
                       QStringLiteral(" повтор ") + QString::number(repeat) + QStringLiteral("м. ") + QStringLiteral(" (") +
                       TApp::getFormatSummary(w.format) + QLatin1Char(')');
    }
    for (int j = 0; j < 6; ++j)
        c.resultingHints[j] = averageHint(levels[j], j);
    c.conformity = 100 - gen.precisionTotal;
    c.meanWeight = weightSum / gen.songWinners.size();
    // Only the summary text is replaced here; the curves, lines and figures are already filled in
    // and are returned with it.
    if (!anyFormat) {
        c.html = QStringLiteral("<br>") + big(QStringLiteral("Внимание, вы не назначили формат ни одному треку"), QStringLiteral("red"));
        return c;
    }
    c.html = QStringLiteral("Соответствие клока формату<br>") +
             big(QStringLiteral("<b>") + QString::number(roundHalfEven(c.conformity)) + QStringLiteral("%</b>")) +
             QStringLiteral("<br>Среднее попадание песен<br>") +
             big(QStringLiteral("<b>") + QString::number(roundHalfEven(c.meanWeight * 100)) + QStringLiteral("%</b>")) +
             QStringLiteral("<br>посчитано по вашим песням (") + QString::number(gen.candidates.size()) +
             QStringLiteral(" шт.)");
    return c;
}

}  // namespace rotator
