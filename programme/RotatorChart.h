#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <array>

class TGeneratorForm;

namespace rotator {

// What the rotator page shows of a clock: the coming songs of the hour as six stacked level
// curves (scale 0 on top), their list lines and the summary label. QtCore only.
struct ChartPoint {
    double x = 0;
    double y = 0;
    int level = 0;
};

struct Chart {
    std::array<QVector<ChartPoint>, 6> series;
    QStringList lines;
    QString html;
    std::array<QString, 6> resultingHints;  // the winners' levels per scale, as averageHint words
    double conformity = 0;                  // 100 - precisionTotal
    double meanWeight = 0;                  // of the winners, 0..1
};

// Ranks the clock's songs from now to the end of the hour with the page's generator.
Chart buildChart(TGeneratorForm& gen, int clockIdx, double now);

}  // namespace rotator
