#include "core/AppUnit.h"
#include "core/FormatScales.h"

QString TApp::getFormatSummary(const QString& format)
{
    // Only songs carry codes, but a tag or a typo must not break a caller (a generator run logs this):
    // characters that are not digits are skipped.
    QString out;
    const int n = std::min<int>(format.size(), kSongScaleCount);
    for (int i = 0; i < n; ++i) {
        const QChar c = format.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            continue;
        const int level = c.unicode() - '0';
        if (level != 0 && level != 2)
            continue;
        if (!out.isEmpty())
            out += QLatin1Char(' ');
        out += QString::fromUtf8(songScales()[i].levelNames[level]);
    }
    return out;
}

int TApp::IndexOf(const QList<int>& List, int Value)
{
    return static_cast<int>(List.indexOf(Value));
}
