#include "programming/GeneratorTime.h"

#include "platform/sys/Clock.h"

#include <QTime>

namespace gentime {

QString timeText(double d)
{
    const bool negative = ms(d) < 0;
    const qint64 m = msOfDay(negative ? -d : d);
    const QString t = QTime::fromMSecsSinceStartOfDay(static_cast<int>(m)).toString(QStringLiteral("HH:mm:ss"));
    return negative ? QStringLiteral("-") + t : t;
}

qint64 wallMs(double days)
{
    if (days == 0)
        return 0;
    const QDateTime t = zsys::fromDays(days);
    if (t.isValid())
        return t.toMSecsSinceEpoch();
    // A local time the clock skipped: an hour before it, plus that hour.
    return zsys::fromDays(days - 1.0 / 24).toMSecsSinceEpoch() + 3600000;
}

QString dateTimeText(double d) { return zsys::fromDays(d).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")); }

}  // namespace gentime
